// Collecting an audit over indexes built in memory: no path of them exists on disk.
#include "features/analysis/audit/collect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/index_check.h"

namespace audit {
namespace {

using testing_support::IndexBuilder;

// The Trash rule of a home Trash of /home/u, no mount's.
std::shared_ptr<const paths::TrashRule> rule() {
  return std::make_shared<const paths::TrashRule>("/home/u/.local/share/Trash", std::vector<std::string>{}, 1000);
}

class AuditCollect : public ::testing::Test {
 protected:
  void install(uint32_t vol, IndexBuilder& builder, const std::string& root) {
    indexes_.emplace(vol, builder.build(root));
  }
  std::variant<Collection, std::string> run(const std::string& path, bool ignore_dotfiles = false) {
    return collect(indexes_, path, ignore_dotfiles, not_copy_);
  }
  Collection ok(const std::string& path, bool ignore_dotfiles = false) {
    auto got = run(path, ignore_dotfiles);
    if (auto* message = std::get_if<std::string>(&got)) ADD_FAILURE() << path << ": " << *message;
    return std::get<Collection>(std::move(got));
  }
  static std::vector<std::string> item_paths(const Collection& c) {
    std::vector<std::string> paths;
    for (const Item& item : c.items) paths.push_back(item.path);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  static std::vector<std::string> candidates_of(const Collection& c, const std::string& name, uint64_t size) {
    const std::span<const std::string> found = c.candidates.candidates(name, size);
    return {found.begin(), found.end()};
  }

  state::AppState::IndexMap indexes_;
  NotACopy not_copy_{rule()};
};

TEST_F(AuditCollect, PathsResolveAsLinuxNames) {
  IndexBuilder b;
  b.file("Docs/a.txt", 5, 4096);
  b.file("docs/b.txt", 5, 4096);
  b.file("x\\y/c.txt", 5, 4096);
  install(1, b, "/data");
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"/data/Docs", {"/data/Docs/a.txt"}},
      {"/data/Docs///", {"/data/Docs/a.txt"}},
      {"/data/docs/", {"/data/docs/b.txt"}},            // the exact name wins over the folded one
      {"/data/x\\y", {"/data/x\\y/c.txt"}},             // a backslash is a name byte
      {"/DATA/x\\y", {"/data/x\\y/c.txt"}},
  };
  for (const auto& [path, expected] : table) EXPECT_EQ(item_paths(ok(path)), expected) << path;
}

TEST_F(AuditCollect, Refusals) {
  IndexBuilder b;
  b.file("docs/a.txt", 5, 4096);
  install(1, b, "/data");
  const std::vector<std::pair<std::string, std::string>> table = {
      {"/other", kNotScannedMessage},
      {"/database", kNotScannedMessage},        // a root covers only at a separator
      {"/", kNotScannedMessage},                // only separators: trimmed to nothing
      {"/data\\docs", kNotScannedMessage},      // "\" is no separator after the root
      {"/data/nope", kNotFoundMessage},
      {"/data/docs/a.txt", kNotFoundMessage},   // a file is no folder to audit
  };
  for (const auto& [path, message] : table) {
    auto got = run(path);
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << path;
    EXPECT_EQ(std::get<std::string>(got), message) << path;
  }
}

TEST_F(AuditCollect, EmptyFolderAndTheRootItself) {
  IndexBuilder b;
  b.dir("empty");
  b.file("top.txt", 3, 4096);
  install(1, b, "/data");
  const Collection empty = ok("/data/empty");
  EXPECT_TRUE(empty.items.empty());
  EXPECT_TRUE(empty.candidates.empty());
  EXPECT_EQ(item_paths(ok("/data/")), std::vector<std::string>{"/data/top.txt"});
}

TEST_F(AuditCollect, DotFilesAreLeftOutAndCountedButDotFoldersAreWalked) {
  IndexBuilder b;
  b.file("f/.DS_Store", 5, 4096);
  b.file("f/.config/settings.ini", 5, 4096);
  b.file("f/plain", 5, 4096);
  install(1, b, "/data");
  const Collection skipping = ok("/data/f", true);
  EXPECT_EQ(item_paths(skipping), (std::vector<std::string>{"/data/f/.config/settings.ini", "/data/f/plain"}));
  EXPECT_EQ(skipping.dotfiles, std::unordered_set<std::string>{"/data/f/.DS_Store"});
  const Collection all = ok("/data/f", false);
  EXPECT_EQ(all.items.size(), 3u);
  EXPECT_TRUE(all.dotfiles.empty());
}

TEST_F(AuditCollect, AtMostTwoHundredThousandFiles) {
  for (const uint64_t files : {kMaxFiles, kMaxFiles + 1}) {
    indexes_.clear();
    IndexBuilder b;
    for (uint64_t i = 0; i < files; ++i) b.file("big/d" + std::to_string(i % 100) + "/f" + std::to_string(i), 1, 4096);
    install(1, b, "/data");
    auto got = run("/data/big");
    if (files == kMaxFiles) {
      ASSERT_TRUE(std::holds_alternative<Collection>(got));
      EXPECT_EQ(std::get<Collection>(got).items.size(), kMaxFiles);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      EXPECT_EQ(std::get<std::string>(got), "200001 files is too many for one audit — audit subfolders instead");
    }
  }
}

TEST_F(AuditCollect, CandidatesComeFromOutsideTheFolderOnly) {
  IndexBuilder a;
  a.file("f/twin.txt", 7, 4096);
  a.file("f/sub/twin.txt", 7, 4096);   // a twin inside the folder covers nothing
  a.file("f/Report.PDF", 10, 4096);
  a.file("g/report.pdf", 10, 4096);    // names equal ignoring case are candidates
  a.file("g/report.pdf2", 10, 4096);
  a.file("h/REPORT.pdf", 11, 4096);    // another size never is
  a.file("f/empty", 0, 0);
  a.file("g/empty", 0, 0);             // size 0 has no candidates
  install(1, a, "/data");
  IndexBuilder other;
  other.file("copy/report.pdf", 10, 4096);
  other.file(".local/share/Trash/files/report.pdf", 10, 4096);  // in the Trash: no copy
  other.file("usb/.Trash-1000/files/report.pdf", 10, 4096);
  install(2, other, "/home/u");
  IndexBuilder inside;  // a second location inside the audited folder: its files go with it
  inside.file("report.pdf", 10, 4096);
  install(3, inside, "/data/f/sub");

  const Collection c = ok("/data/f");
  EXPECT_TRUE(candidates_of(c, "twin.txt", 7).empty());
  EXPECT_EQ(candidates_of(c, "report.pdf", 10), (std::vector<std::string>{"/data/g/report.pdf", "/home/u/copy/report.pdf"}));
  EXPECT_TRUE(candidates_of(c, "empty", 0).empty());
  EXPECT_EQ(c.candidates.size(), 1u);
  EXPECT_EQ(c.folder, "/data/f");
}

TEST_F(AuditCollect, AKeyKeepsTheFirstFourCandidates) {
  IndexBuilder b;
  b.file("f/x.bin", 3, 4096);
  for (int i = 1; i <= 5; ++i) b.file("c" + std::to_string(i) + "/x.bin", 3, 4096);
  install(1, b, "/data");
  const std::vector<std::string> got = candidates_of(ok("/data/f"), "x.bin", 3);
  EXPECT_EQ(got, (std::vector<std::string>{"/data/c1/x.bin", "/data/c2/x.bin", "/data/c3/x.bin", "/data/c4/x.bin"}));
}

// Past a full list, an item still gets the copy at its own place below another folder: the most
// folders named as its own, from its parent up; an item whose place is in the list gets none.
TEST_F(AuditCollect, AKeyBeyondItsListGivesEachItemTheCopyAtItsPlace) {
  IndexBuilder b;
  for (const char* folder : {"backup/doc/p1", "backup/doc/p7"}) b.file(std::string(folder) + "/x.bin", 3, 4096);
  for (int i = 1; i <= 4; ++i) b.file("doc/p" + std::to_string(i) + "/x.bin", 3, 4096);
  b.file("other/p7/x.bin", 3, 4096);  // first of the rows past the list, and one folder alike
  for (int i = 5; i <= 7; ++i) b.file("doc/p" + std::to_string(i) + "/x.bin", 3, 4096);
  install(1, b, "/data");
  const Collection c = ok("/data/backup");
  EXPECT_EQ(candidates_of(c, "x.bin", 3),
            (std::vector<std::string>{"/data/doc/p1/x.bin", "/data/doc/p2/x.bin", "/data/doc/p3/x.bin", "/data/doc/p4/x.bin"}));
  std::map<std::string, std::string> mirrors;
  for (const Item& item : c.items) mirrors[item.path] = item.mirror;
  EXPECT_EQ(mirrors, (std::map<std::string, std::string>{{"/data/backup/doc/p1/x.bin", ""},
                                                          {"/data/backup/doc/p7/x.bin", "/data/doc/p7/x.bin"}}));
}

TEST_F(AuditCollect, StretchesOnSeveralThreadsCollectWhatOneThreadDoes) {
  // Six keys (name, size); each has more copies outside the folder than a key keeps.
  auto name = [](int i) { return "n" + std::to_string(i % 3) + ".bin"; };
  auto size = [](int i) { return uint64_t(1 + i % 2); };
  IndexBuilder b;
  for (int i = 0; i < 6; ++i) b.file("f/d" + std::to_string(i) + "/" + name(i), size(i), 4096);
  b.file("f/unique.bin", 9, 4096);
  b.file("f/.hidden", 2, 4096);
  for (int i = 0; i < 30; ++i) b.file("c" + std::to_string(i) + "/" + name(i), size(i), 4096);
  b.file(".local/share/Trash/files/n1.bin", 2, 4096);
  install(1, b, "/home/u");
  IndexBuilder other;
  for (int i = 0; i < 12; ++i) other.file("k" + std::to_string(i) + "/" + name(i), size(i), 4096);
  install(2, other, "/mnt/usb");

  auto collected = [&](CollectSplit split) {
    auto got = collect(indexes_, "/home/u/f", true, not_copy_, split);
    EXPECT_TRUE(std::holds_alternative<Collection>(got));
    return std::get<Collection>(std::move(got));
  };
  const Collection one = collected({1, 1u << 20});
  size_t full = 0;
  for (const auto& [key, paths] : one.candidates) full += paths.size() == kMaxCandidates;
  ASSERT_GT(full, 0u);  // some keys reach the cap, so the order of the stretches counts
  for (const CollectSplit split : {CollectSplit{4, 1}, CollectSplit{4, 3}, CollectSplit{3, 16}}) {
    const Collection many = collected(split);
    EXPECT_EQ(many.folder, one.folder);
    EXPECT_EQ(many.items, one.items) << split.stretch_rows;
    EXPECT_EQ(many.candidates, one.candidates) << split.stretch_rows;
    EXPECT_EQ(many.dotfiles, one.dotfiles);
  }
}

// The audit's "no copy" asks the one Trash rule and, beside it, what is on its way out.
TEST(AuditNotACopy, TheTrashRuleAndWhatIsLeaving) {
  const NotACopy not_copy{rule(), [](std::string_view path) { return path.starts_with("/going/"); }};
  const std::vector<std::pair<std::string, bool>> table = {
      {"/home/u/.local/share/Trash/files/a", true}, {"/media/usb/.Trash-1000/files/a", true},
      {"/media/usb/.Trash/1000/files/a", true},     {"/home/u/Trash/a", false},
      {"/home/u/.local/share/Trashcan/a", false},   {"/home/u/.Trash-notes", false},
      {"/going/a", true},                           {"/staying/a", false},
  };
  for (const auto& [path, in] : table) EXPECT_EQ(not_copy.at(path), in) << path;
  EXPECT_FALSE(not_copy.leaving(platform::FileKey{1, 2}));  // no identity is leaving unless told
}

}  // namespace
}  // namespace audit
