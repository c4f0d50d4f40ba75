#include "features/analysis/dupes/find_duplicates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/reply/json.h"
#include "app/state/state_for_tests.h"
#include "support/bind_mount.h"
#include "support/index_check.h"
#include "support/saved_env.h"
#include "support/saved_working_folder.h"
#include "support/temp_dir.h"

namespace dupes {
namespace {

using analysis::FileIdentity;
using analysis::FileKey;
using analysis::PathIdentity;
using testing_support::IndexBuilder;

// No path of these indexes exists on disk, so no two members are one file.
std::optional<FileKey> nothing_on_disk(const std::string&) { return std::nullopt; }

class FindDuplicatesTest : public ::testing::Test {
 protected:
  void install(uint32_t vol, IndexBuilder& builder, const std::string& root) {
    state_.indexes.lock()->emplace(vol, builder.build(root));
  }

  mft::Entry& row_of(uint32_t vol, const std::string& path, IndexBuilder& builder) {
    auto indexes = state_.indexes.lock();
    mft::VolumeIndex& index = indexes->at(vol);
    return index.rows[index.frn_index.find(builder.frn_of(path))];
  }

  DupResult find(DupRequest request = {}) { return find_duplicates(state_, request, nothing_on_disk); }

  std::unique_ptr<state::AppState> owned_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_;
};

std::vector<std::string> paths_of(const DupGroup& group) {
  std::vector<std::string> paths;
  for (const DupFile& file : group.files) paths.push_back(file.path);
  return paths;
}

TEST_F(FindDuplicatesTest, NamesGroupIgnoringCaseAtEqualSizesOnly) {
  IndexBuilder b;
  b.file("a/Report.PDF", 1000, 4096, 7);
  b.file("b/report.pdf", 1000, 4096, 9);
  b.file("c/report (1).pdf", 1000, 4096);
  b.file("d/report.pdf", 999, 4096);
  b.file("e/empty.txt", 0, 0);
  b.file("f/empty.txt", 0, 0);
  install(1, b, "/data");

  const DupResult result = find();
  ASSERT_EQ(result.groups.size(), 1u);
  const DupGroup& group = result.groups[0];
  EXPECT_EQ(group.name, "Report.PDF");
  EXPECT_EQ(group.size, 1000u);
  EXPECT_EQ(group.count, 2u);
  EXPECT_EQ(group.reclaimable, 1000u);
  EXPECT_EQ(paths_of(group), (std::vector<std::string>{"/data/a/Report.PDF", "/data/b/report.pdf"}));
  EXPECT_EQ(group.files[1].mtime_ms, 9);
  EXPECT_EQ(group.files[0].vol, 1u);
  EXPECT_EQ(group.files[0].frn, b.frn_of("a/Report.PDF"));
  EXPECT_EQ(result.total_groups, 1u);
  EXPECT_EQ(result.total_reclaimable, 1000u);
  EXPECT_EQ(result.scanned, 4u);  // the empty files are below the size floor
}

TEST_F(FindDuplicatesTest, SizeFloorIsAtLeastOneByte) {
  IndexBuilder b;
  for (const char* path : {"a/zero", "b/zero", "a/one", "b/one", "a/two", "b/two"})
    b.file(path, std::string(path).ends_with("zero") ? 0 : std::string(path).ends_with("one") ? 1 : 2, 4096);
  install(1, b, "/data");
  const std::map<uint64_t, std::pair<size_t, uint64_t>> cases = {{0, {2, 4}}, {1, {2, 4}}, {2, {1, 2}}, {3, {0, 0}}};
  for (const auto& [min_bytes, expected] : cases) {
    const DupResult result = find({false, min_bytes, std::nullopt});
    EXPECT_EQ(result.groups.size(), expected.first) << min_bytes;
    EXPECT_EQ(result.scanned, expected.second) << min_bytes;
  }
}

TEST_F(FindDuplicatesTest, FoldersTombstonesExcludedAndSystemRowsAreNoMembers) {
  IndexBuilder b;
  for (const char* folder : {"a", "b", "c", "d", "e"}) b.file(std::string(folder) + "/same.bin", 50, 4096);
  b.dir("f/same.bin");
  install(1, b, "/data");
  row_of(1, "b/same.bin", b).deleted = true;
  row_of(1, "c/same.bin", b).excluded = true;
  row_of(1, "d/same.bin", b).system = true;

  EXPECT_EQ(paths_of(find().groups.at(0)), (std::vector<std::string>{"/data/a/same.bin", "/data/e/same.bin"}));
  EXPECT_EQ(paths_of(find({true, 1, std::nullopt}).groups.at(0)),
            (std::vector<std::string>{"/data/a/same.bin", "/data/d/same.bin", "/data/e/same.bin"}));
}

TEST_F(FindDuplicatesTest, ScopeNamesIndexesAndAnEmptyScopeMeansAll) {
  IndexBuilder one, two;
  one.file("x.bin", 10, 4096);
  two.file("x.bin", 10, 4096);
  install(1, one, "/one");
  install(2, two, "/two");
  EXPECT_EQ(find({false, 1, std::vector<uint32_t>{}}).groups.size(), 1u);
  EXPECT_EQ(find({false, 1, std::vector<uint32_t>{1, 2}}).groups.size(), 1u);
  EXPECT_EQ(find({false, 1, std::vector<uint32_t>{2}}).scanned, 1u);
  const DupResult none = find({false, 1, std::vector<uint32_t>{7}});
  EXPECT_EQ(none.scanned, 0u);
  EXPECT_TRUE(none.groups.empty());
}

TEST_F(FindDuplicatesTest, ALargeGroupListsAHundredAndCountsAll) {
  IndexBuilder b;
  for (int i = 0; i < 150; ++i) b.file("d" + std::to_string(i) + "/copy.bin", 1000, 4096);
  install(1, b, "/data");
  const DupGroup group = find().groups.at(0);
  EXPECT_EQ(group.count, 150u);
  EXPECT_EQ(group.files.size(), 100u);
  EXPECT_EQ(group.files.back().path, "/data/d99/copy.bin");  // scan order is row order
  EXPECT_EQ(group.reclaimable, 149u * 1000);
}

TEST_F(FindDuplicatesTest, StoreCopiesAreKeptByTheirStore) {
  IndexBuilder b;
  b.file("steamapps/common/Portal/data.pak", 100, 4096);
  b.file("backup/data.pak", 100, 4096);
  b.file("old/data.pak", 100, 4096);
  b.file("WindowsApps/A/app.dll", 300, 4096);
  b.file("windowsapps/B/app.dll", 300, 4096);
  b.file("x/plain.txt", 1, 4096);
  b.file("y/plain.txt", 1, 4096);
  install(1, b, "/data");

  const DupResult result = find();
  ASSERT_EQ(result.groups.size(), 3u);
  EXPECT_EQ(result.groups[0].name, "data.pak");
  EXPECT_EQ(result.groups[0].reclaimable, 200u);  // both free copies can go
  EXPECT_EQ(result.groups[0].files[0].managed, "Steam · Portal");
  EXPECT_EQ(result.groups[0].files[1].managed, std::nullopt);
  EXPECT_EQ(result.groups[1].name, "plain.txt");
  EXPECT_EQ(result.groups[2].name, "app.dll");  // nothing to free sorts last
  EXPECT_EQ(result.groups[2].reclaimable, 0u);
  EXPECT_EQ(result.groups[2].files[1].managed, "Microsoft Store");
}

TEST_F(FindDuplicatesTest, GroupsAreCutByReclaimableWithTotalsOverAll) {
  IndexBuilder b;
  uint64_t total = 0;
  for (int g = 0; g < 2500; ++g) {
    const uint64_t size = 1 + uint64_t(g * 7919 % 2500);  // every size once, in scrambled order
    total += size;
    for (const char* folder : {"a/", "b/"}) b.file(folder + std::to_string(g) + ".bin", size, 4096);
  }
  install(1, b, "/data");
  const DupResult result = find();
  EXPECT_EQ(result.total_groups, 2500u);
  EXPECT_EQ(result.total_reclaimable, total);
  ASSERT_EQ(result.groups.size(), 2000u);
  EXPECT_EQ(result.groups.front().reclaimable, 2500u);
  EXPECT_EQ(result.groups.back().reclaimable, 501u);  // the 500 smallest are dropped
  for (size_t i = 1; i < result.groups.size(); ++i)
    ASSERT_GE(result.groups[i - 1].reclaimable, result.groups[i].reclaimable);
}

// Real files: hard links, and one folder reached through two overlapping locations, are one
// file each; only the real copy makes a group.
TEST_F(FindDuplicatesTest, OnePhysicalFileIsNoDuplicateOfItself) {
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  for (const char* folder : {"a", "b", "c", "d"}) std::filesystem::create_directories(root + "/" + folder);
  std::ofstream(root + "/a/photo.jpg") << "0123456789";
  std::ofstream(root + "/d/photo.jpg") << "0123456789";
  ASSERT_EQ(::link((root + "/a/photo.jpg").c_str(), (root + "/b/photo.jpg").c_str()), 0);
  std::ofstream(root + "/a/song.mp3") << "abc";
  ASSERT_EQ(::link((root + "/a/song.mp3").c_str(), (root + "/c/song.mp3").c_str()), 0);

  IndexBuilder whole;
  for (const char* path : {"a/photo.jpg", "b/photo.jpg", "d/photo.jpg"}) whole.file(path, 10, 4096);
  for (const char* path : {"a/song.mp3", "c/song.mp3"}) whole.file(path, 3, 4096);
  install(1, whole, root);
  IndexBuilder inner;  // the same folder "a" once more, as a location of its own
  inner.file("photo.jpg", 10, 4096);
  install(2, inner, root + "/a");

  const DupResult result = find_duplicates(state_, {}, analysis::system_file_identity());
  ASSERT_EQ(result.groups.size(), 1u);
  const std::vector<std::string> paths = paths_of(result.groups[0]);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1], root + "/d/photo.jpg");  // the one real copy, after the first path of the linked file
  EXPECT_EQ(result.groups[0].count, 2u);
  EXPECT_EQ(result.groups[0].reclaimable, 10u);
  EXPECT_EQ(result.total_groups, 1u);
  EXPECT_EQ(result.total_reclaimable, 10u);
}

// A link frees nothing when deleted and its bytes are the file it points at: never a member,
// wherever it points.
TEST_F(FindDuplicatesTest, ASymbolicLinkIsNoCopy) {
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  for (const char* folder : {"a", "b", "c", "x"}) std::filesystem::create_directories(root + "/" + folder);
  std::ofstream(root + "/a/notes.txt") << "0123456789";
  std::ofstream(root + "/c/notes.txt") << "0123456789";
  std::ofstream(root + "/x/other.txt") << "9876543210";
  ASSERT_EQ(::symlink((root + "/x/other.txt").c_str(), (root + "/b/notes.txt").c_str()), 0);
  std::ofstream(root + "/a/solo.txt") << "0123456789";
  ASSERT_EQ(::symlink((root + "/a/solo.txt").c_str(), (root + "/b/solo.txt").c_str()), 0);
  IndexBuilder b;
  for (const char* path : {"a/notes.txt", "b/notes.txt", "c/notes.txt", "x/other.txt", "a/solo.txt", "b/solo.txt"})
    b.file(path, 10, 4096);  // the links recorded at their targets' size, as a group needs
  install(1, b, root);

  const DupResult result = find_duplicates(state_, {}, analysis::system_file_identity());
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(paths_of(result.groups[0]), (std::vector<std::string>{root + "/a/notes.txt", root + "/c/notes.txt"}));
  EXPECT_EQ(result.groups[0].count, 2u);
  EXPECT_EQ(result.total_groups, 1u);
  EXPECT_EQ(result.total_reclaimable, 10u);
}

// A file in a Trash is on its way out: never a member, never the copy that stays, whatever the
// system-areas setting says.
TEST_F(FindDuplicatesTest, AFileInATrashIsNoCopy) {
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  for (const char* folder : {"a", "b", ".Trash-1000/files", ".Trash/1000/files"})
    std::filesystem::create_directories(root + "/" + folder);
  const char* const paths[] = {"a/pic.jpg", "b/pic.jpg", ".Trash-1000/files/pic.jpg", "a/solo.jpg",
                               ".Trash/1000/files/solo.jpg"};
  IndexBuilder b;
  for (const char* path : paths) {
    std::ofstream(root + "/" + path) << "0123456789";
    b.file(path, 10, 4096);
  }
  install(1, b, root);

  DupRequest request;
  request.include_system = true;
  const DupResult result = find_duplicates(state_, request, analysis::system_file_identity());
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(paths_of(result.groups[0]), (std::vector<std::string>{root + "/a/pic.jpg", root + "/b/pic.jpg"}));
  EXPECT_EQ(result.groups[0].reclaimable, 10u);
  EXPECT_EQ(result.total_groups, 1u);
}

// The home Trash is where the environment puts it at each search: under a relative
// XDG_DATA_HOME, taken against the working folder as GIO takes it, and under one set since the
// search before. A file there is no member; a folder merely named "Trash" elsewhere holds copies.
TEST_F(FindDuplicatesTest, TheHomeTrashIsWhereTheEnvironmentPutsItAtEachSearch) {
  const testing_support::SavedEnv data_home("XDG_DATA_HOME");
  const testing_support::SavedWorkingFolder working_folder;
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  IndexBuilder b;
  for (const char* path : {"a/pic.jpg", "one/Trash/files/pic.jpg", "two/Trash/files/pic.jpg"}) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
    std::ofstream(root + "/" + path) << "0123456789";
    b.file(path, 10, 4096);
  }
  install(1, b, root);
  std::filesystem::current_path(root);
  const std::vector<std::pair<std::string, std::string>> table = {
      {"one", root + "/two/Trash/files/pic.jpg"},         // relative: against the working folder
      {root + "/two", root + "/one/Trash/files/pic.jpg"},  // changed since the search before
  };
  for (const auto& [data, copy] : table) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const DupResult result = find_duplicates(state_, {}, analysis::system_file_identity());
    ASSERT_EQ(result.groups.size(), 1u) << data;
    EXPECT_EQ(paths_of(result.groups[0]), (std::vector<std::string>{root + "/a/pic.jpg", copy})) << data;
  }
}

// A folder is a Trash folder by its device and inode whatever its path says: the home Trash's
// files/ bind-mounted elsewhere inside a location holds no member, at its top or deeper down.
TEST_F(FindDuplicatesTest, TheHomeTrashMountedElsewhereHoldsNoCopy) {
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  const std::string home_trash = root + "/home/.local/share/Trash";
  for (const char* folder : {"home/.local/share/Trash/files/deep", "home/.local/share/Trash/info", "data/a", "data/mirror"})
    std::filesystem::create_directories(root + "/" + folder);
  for (const char* path : {"data/a/pic.jpg", "home/.local/share/Trash/files/pic.jpg", "data/a/solo.jpg",
                           "home/.local/share/Trash/files/deep/solo.jpg"})
    std::ofstream(root + "/" + path) << "0123456789";
  const testing_support::BindMount mirror(home_trash + "/files", root + "/data/mirror");
  if (!mirror.made()) GTEST_SKIP() << mirror.refusal();
  IndexBuilder b;
  for (const char* path : {"a/pic.jpg", "mirror/pic.jpg", "a/solo.jpg", "mirror/deep/solo.jpg"}) b.file(path, 10, 4096);
  install(1, b, root + "/data");

  const auto trash = std::make_shared<const paths::TrashRule>(home_trash, std::vector<std::string>{}, ::getuid());
  const DupResult result = find_duplicates(state_, {}, analysis::file_identity(trash, platform::OverlayLayers::system()));
  EXPECT_TRUE(result.groups.empty());
  EXPECT_EQ(result.total_groups, 0u);
}

// Every member is checked, not only the listed ones: 150 paths that are links or paths of two
// files are a group of two, and the files listed are the first hundred that are copies.
TEST_F(FindDuplicatesTest, EveryMemberIsCheckedAndTheFirstCopiesAreListed) {
  IndexBuilder b;
  for (int i = 0; i < 150; ++i) b.file("d" + std::to_string(1000 + i) + "/lib.so", 31, 4096);
  for (int i = 0; i < 150; ++i) b.file("e" + std::to_string(1000 + i) + "/app.bin", 7, 4096);
  install(1, b, "/data");
  const FileIdentity identity = [](const std::string& path) -> PathIdentity {
    const int i = std::stoi(path.substr(7, 4)) - 1000;
    if (path.starts_with("/data/e")) return i < 30 ? PathIdentity::symbolic_link() : PathIdentity(FileKey{2, ino_t(i)});
    if (i % 3 == 0) return PathIdentity::symbolic_link();
    return FileKey{1, ino_t(i % 3)};  // hard links to two files
  };
  const DupResult result = find_duplicates(state_, {}, identity);
  ASSERT_EQ(result.groups.size(), 2u);
  const DupGroup& apps = result.groups[0];
  EXPECT_EQ(apps.count, 120u);
  EXPECT_EQ(apps.reclaimable, 119u * 7);
  ASSERT_EQ(apps.files.size(), 100u);
  EXPECT_EQ(apps.files.front().path, "/data/e1030/app.bin");
  EXPECT_EQ(apps.files.back().path, "/data/e1129/app.bin");
  const DupGroup& libs = result.groups[1];
  EXPECT_EQ(libs.count, 2u);
  EXPECT_EQ(libs.reclaimable, 31u);
  EXPECT_EQ(paths_of(libs), (std::vector<std::string>{"/data/d1001/lib.so", "/data/d1002/lib.so"}));
  EXPECT_EQ(result.total_reclaimable, 119u * 7 + 31);
}

// Identity of the test's paths "{folder}/{size}.bin": the copies of every size in `one_file`
// are one file, the others exist nowhere.
FileIdentity one_file_at_sizes(std::set<uint64_t> one_file) {
  return [one_file](const std::string& path) -> std::optional<FileKey> {
    const std::string name = std::filesystem::path(path).stem().string();
    const uint64_t size = std::stoull(name);
    if (!one_file.contains(size)) return std::nullopt;
    return FileKey{1, size};
  };
}

// Groups that the same-file check removes give their places to groups past the cut.
TEST_F(FindDuplicatesTest, GroupsOfOneFileAreMadeUpFromPastTheCut) {
  IndexBuilder b;
  std::set<uint64_t> linked;
  uint64_t total = 0;
  for (uint64_t size = 1; size <= 2500; ++size) {
    if (size > 2400) linked.insert(size);  // the 100 most reclaimable are one file each
    else total += size;
    for (const char* folder : {"a/", "b/"}) b.file(folder + std::to_string(size) + ".bin", size, 4096);
  }
  install(1, b, "/data");
  const DupResult result = find_duplicates(state_, {}, one_file_at_sizes(linked));
  EXPECT_EQ(result.total_groups, 2400u);
  EXPECT_EQ(result.total_reclaimable, total);
  ASSERT_EQ(result.groups.size(), 2000u);
  EXPECT_EQ(result.groups.front().reclaimable, 2400u);
  EXPECT_EQ(result.groups.back().reclaimable, 401u);
}

// The totals count only what deleting would free, past the cut too: groups of links and of one
// file under several names (hard links) are no groups there either.
TEST_F(FindDuplicatesTest, TotalsPastTheCutLeaveOutLinksAndOneFile) {
  IndexBuilder b;
  uint64_t total = 0;
  for (uint64_t size = 1; size <= 2500; ++size) {
    if (size > 300) total += size;
    for (const char* folder : {"a/", "b/"}) b.file(folder + std::to_string(size) + ".bin", size, 4096);
  }
  install(1, b, "/data");
  const FileIdentity identity = [](const std::string& path) -> PathIdentity {
    const uint64_t size = std::stoull(std::filesystem::path(path).stem().string());
    if (size <= 150) return path.starts_with("/data/b/") ? PathIdentity::symbolic_link() : PathIdentity(FileKey{1, size});
    if (size <= 300) return FileKey{2, size};  // both names one file
    return PathIdentity();
  };
  const DupResult result = find_duplicates(state_, {}, identity);
  EXPECT_EQ(result.total_groups, 2200u);
  EXPECT_EQ(result.total_reclaimable, total);
  ASSERT_EQ(result.groups.size(), 2000u);
  EXPECT_EQ(result.groups.back().reclaimable, 501u);
}

// A group that loses a copy to the check competes again with the groups past the cut.
TEST_F(FindDuplicatesTest, AShrunkGroupIsComparedWithGroupsPastTheCut) {
  IndexBuilder b;
  for (uint64_t size = 1001; size <= 3000; ++size)
    for (const char* folder : {"a/", "b/"}) b.file(folder + std::to_string(size) + ".bin", size, 4096);
  // Three names for 1000 bytes, two of them one file: 2000 reclaimable before the check, 1000 after.
  b.file("a/1000.bin", 1000, 4096);
  b.file("b/1000.bin", 1000, 4096);
  b.file("c/1000.bin", 1000, 4096);
  install(1, b, "/data");
  const FileIdentity identity = [](const std::string& path) -> std::optional<FileKey> {
    if (path == "/data/a/1000.bin" || path == "/data/b/1000.bin") return FileKey{1, 1};
    return std::nullopt;
  };
  const DupResult result = find_duplicates(state_, {}, identity);
  EXPECT_EQ(result.total_groups, 2001u);
  ASSERT_EQ(result.groups.size(), 2000u);
  EXPECT_EQ(result.groups.back().reclaimable, 1001u);
  for (const DupGroup& group : result.groups) ASSERT_NE(group.size, 1000u);
}

// Copies deeper than a rebuilt path reaches (it keeps the innermost 128 names) are labelled by
// their folders all the same, and a dropped copy leaves the count it was counted in.
TEST_F(FindDuplicatesTest, DeepStoreCopiesKeepTheirLabelWhenOneIsDropped) {
  std::string deep;
  for (int i = 0; i < 124; ++i) deep += "d/";  // 128 folders in all: "steamapps" is not in the path
  IndexBuilder b;
  for (const char* copy : {"a1", "a2", "a3"}) b.file("steamapps/common/Game/" + deep + copy + "/x.bin", 10, 4096);
  install(1, b, "/data");
  const FileIdentity identity = [](const std::string& path) -> std::optional<FileKey> {
    if (path.find("/a3/") != std::string::npos) return std::nullopt;
    return FileKey{1, 1};  // a1 and a2 are one file
  };
  const DupResult result = find_duplicates(state_, {}, identity);
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(result.groups[0].count, 2u);
  EXPECT_EQ(result.groups[0].reclaimable, 0u);  // every copy belongs to the store
  for (const DupFile& file : result.groups[0].files) EXPECT_EQ(file.managed, "Steam · Game");
  EXPECT_EQ(result.total_reclaimable, 0u);
}

TEST_F(FindDuplicatesTest, ReplyKeysInDeclaredOrder) {
  IndexBuilder b;
  b.file("a/x.bin", 5, 4096, 3);
  b.file("b/x.bin", 5, 4096, 4);
  install(1, b, "/d");
  DupResult result = find();
  result.elapsed_ms = 1.5;
  EXPECT_EQ(reply::encode(result),
            R"({"groups":[{"name":"x.bin","size":5,"count":2,"reclaimable":5,"files":[)"
            R"({"vol":1,"frn":)" + std::to_string(b.frn_of("a/x.bin")) +
                R"(,"path":"/d/a/x.bin","mtime_ms":3,"managed":null},)"
                R"({"vol":1,"frn":)" + std::to_string(b.frn_of("b/x.bin")) +
                R"(,"path":"/d/b/x.bin","mtime_ms":4,"managed":null}]}],)"
                R"("total_groups":1,"total_reclaimable":5,"scanned":2,"elapsed_ms":1.5})");
}

}  // namespace
}  // namespace dupes
