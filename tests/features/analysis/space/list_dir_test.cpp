/*
 * Tests list_dir, which lists one folder of an indexed volume as JSON. The answer holds the
 * folder's children with size and mtime, a total, crumbs from the top, a truncated flag, and disk
 * figures from a capacity callback. Children are ordered by size, then name bytes, then row order,
 * and capped at 400. Filters draw on the aggregate and leave out entries with no passing bytes.
 * Without filters, zero-size entries are shown and, at a file-system root, capacity and free are
 * filled in. Generations, unknown volumes and FRNs, by-age listing, live deletion and trashing are
 * covered too.
 */
#include "features/analysis/space/list_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "features/files/delete_paths.h"
#include "features/files/fake_trash.h"
#include "space_fixture.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::IndexBuilder;
using testing_support::kDayMs;

class ListDirTest : public testing_support::SpaceTest {
 protected:
  // `fs_root`: the location is the root of its file system (a disk of 1000 bytes, 400 free).
  json list(space::ViewRequest request, bool fs_root = true) {
    // The callback answers every path with 1000 bytes of capacity, 400 free and the given fs_root
    // flag.
    return ok(space::list_dir(state_, request, clock_, [fs_root](const std::string&) {
      return std::optional<space::DiskCapacity>({1000, 400, fs_root});
    }));
  }
  static space::ViewRequest with_min_bytes(uint64_t frn, uint64_t min_bytes) {
    // Fields in order: volume 1, the FRN, filters with only min_bytes set, by_age off, and no
    // generation.
    return {1, frn, {{}, {}, min_bytes}, false, std::nullopt};
  }
};

TEST_F(ListDirTest, RootWithoutFiltersListsZeroSizesAndTheDisk) {
  IndexBuilder b;
  b.file("big", 1, 300, 11);
  b.dir("empty", 22);
  b.file("zero", 0, 0, 33);
  b.file("sub/f", 1, 200, 44);
  install(1, b.build("/r"));
  // The two size-0 entries tie and are ordered by name bytes, "empty" before "zero". The total is
  // 300 + 200, and fs_free is null because the location is a file-system root.
  const json root = list(at(1));
  EXPECT_EQ(root.dump(),
            json::parse(R"({"vol":1,"frn":5,"path":"/r","total":500,"items":[)"
                        R"({"frn":100,"name":"big","is_dir":false,"size":300,"mtime_ms":11},)"
                        R"({"frn":103,"name":"sub","is_dir":true,"size":200,"mtime_ms":0},)"
                        R"({"frn":101,"name":"empty","is_dir":true,"size":0,"mtime_ms":22},)"
                        R"({"frn":102,"name":"zero","is_dir":false,"size":0,"mtime_ms":33}],)"
                        R"("truncated":false,"crumbs":[{"frn":5,"name":"/r"}],"capacity":1000,"free":400,"fs_free":null})")
                .dump());
  // Any filter leaves out what has no passing bytes, and the disk is not asked.
  const json filtered = list(with_min_bytes(5, 0));
  // min_bytes 0 counts as a filter, so empty and zero drop out and the disk figures are null. The
  // total stays 300 + 200.
  EXPECT_EQ(names(filtered.at("items")), (std::vector<std::string>{"big", "sub"}));
  EXPECT_TRUE(filtered.at("capacity").is_null());
  EXPECT_TRUE(filtered.at("free").is_null());
  EXPECT_EQ(filtered.at("total"), 500);
}

// A folder inside a file system shares it with its neighbours: the disk's capacity, and so the
// space the index cannot account for, are not the folder's. Only the free space there is given.
TEST_F(ListDirTest, AFolderLocationGetsOnlyTheFreeSpaceOfItsFileSystem) {
  IndexBuilder b;
  b.file("big", 1, 300);
  b.file("sub/f", 1, 200);
  install(1, b.build("/home/me"));
  struct Case {
    const char* what;
    space::ViewRequest request;
    json capacity, free, fs_free;
  };
  // At a folder location, only the listing of the location's root gets fs_free 400; capacity and
  // free stay null in every case.
  const Case cases[] = {
      {"root", at(1), nullptr, nullptr, 400},
      {"below the root", at(1, b.frn_of("sub")), nullptr, nullptr, nullptr},
      {"a filter", with_min_bytes(5, 0), nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const json listing = list(c.request, false);
    EXPECT_EQ(listing.at("capacity"), c.capacity) << c.what;
    EXPECT_EQ(listing.at("free"), c.free) << c.what;
    EXPECT_EQ(listing.at("fs_free"), c.fs_free) << c.what;
  }
  // The total is the index's 300 + 200 bytes whether or not the location is a file-system root.
  EXPECT_EQ(list(at(1), false).at("total"), 500);
}

// The real file systems: "/" is the root of one; a folder made inside the test's temporary
// folder is not.
TEST(DiskCapacity, TheRootIsAFileSystemRootAFolderIsNot) {
  const std::optional<space::DiskCapacity> root = space::statvfs_capacity("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->fs_root);
  ::TempDir dir;
  const std::string folder = dir.path() + "/inside";
  std::filesystem::create_directory(folder);
  // A folder inside the temp directory reports fs_root false, yet its file system's capacity is
  // still read.
  const std::optional<space::DiskCapacity> inside = space::statvfs_capacity(folder);
  ASSERT_TRUE(inside.has_value());
  EXPECT_FALSE(inside->fs_root);
  EXPECT_GT(inside->capacity, 0u);
}

TEST_F(ListDirTest, At400EntriesNothingIsTruncatedAt401TheSmallestGoes) {
  // 400 is the cap: at 401 the 1000-byte file is dropped and truncated is set. For example, with
  // 401 files the first item is 1400 and the last is 1001.
  for (const int count : {400, 401}) {
    IndexBuilder b;
    for (int i = 0; i < count; ++i) b.file("d/f" + std::to_string(i), 1, uint64_t(1000 + i));
    install(1, b.build("/r"));
    const json listing = list(at(1, b.frn_of("d")));
    EXPECT_EQ(listing.at("items").size(), 400u) << count;
    EXPECT_EQ(listing.at("truncated"), count == 401) << count;
    EXPECT_EQ(listing.at("items")[0].at("size"), 1000 + count - 1) << count;
    EXPECT_EQ(listing.at("items")[399].at("size"), 1000 + count - 400) << count;
  }
}

TEST_F(ListDirTest, EqualSizesByNameBytesThenRowOrder) {
  IndexBuilder b;
  for (const char* name : {"alpha", "Zeta", "abcd", "abc", "b"}) b.file(std::string("d/") + name, 1, 10);
  b.file("d/big", 1, 99);
  install(1, b.build("/r"));
  // The five 10-byte files sort by raw bytes, so "Zeta" precedes the lowercase names and "abc"
  // precedes "abcd".
  EXPECT_EQ(names(list(at(1, b.frn_of("d"))).at("items")),
            (std::vector<std::string>{"big", "Zeta", "abc", "abcd", "alpha", "b"}));
}

TEST_F(ListDirTest, CrumbsRunFromTheTopAndStopAt256) {
  IndexBuilder b;
  b.file("a/B/c/f", 1, 1);
  std::string deep = "x";
  for (int i = 1; i < 300; ++i) deep += "/x";
  b.dir(deep);
  install(1, b.build("/r"));
  // Crumbs start at the location root and end at the listed folder.
  EXPECT_EQ(list(at(1, b.frn_of("a/B/c"))).at("crumbs"),
            json::parse(R"([{"frn":5,"name":"/r"},{"frn":)" + std::to_string(b.frn_of("a")) +
                        R"(,"name":"a"},{"frn":)" + std::to_string(b.frn_of("a/B")) + R"(,"name":"B"},{"frn":)" +
                        std::to_string(b.frn_of("a/B/c")) + R"(,"name":"c"}])"));
  const json crumbs = list(at(1, b.frn_of(deep))).at("crumbs");
  // With 300 folders plus the root, only the last 256 crumbs are kept: FRN 5 is gone and the final
  // crumb is the folder itself.
  EXPECT_EQ(crumbs.size(), 256u);
  EXPECT_NE(crumbs[0].at("frn"), 5);
  EXPECT_EQ(crumbs[255].at("frn"), b.frn_of(deep));
}

TEST_F(ListDirTest, AFileAnUnknownFrnAndByAge) {
  IndexBuilder b;
  const uint64_t file = b.file("d/f", 1, 40, now_ms_ - 50 * kDayMs);
  b.file("d/e/g", 1, 2, now_ms_ - 3 * kDayMs);
  b.dir("d/empty", 77);
  install(1, b.build("/r"));

  const json of_file = list(at(1, file));
  // Without a filter, a file lists no items and a total of 0; with min_bytes 0 its own 40 bytes
  // count.
  EXPECT_TRUE(of_file.at("items").empty());
  EXPECT_EQ(of_file.at("total"), 0);
  EXPECT_EQ(list(with_min_bytes(file, 0)).at("total"), 40);

  // An FRN missing from the index gives one crumb with an empty name and a path ending in
  // <orphan>, not a failure.
  const json unknown = list(at(1, 999'999));
  EXPECT_TRUE(unknown.at("items").empty());
  EXPECT_EQ(unknown.at("crumbs"), json::parse(R"([{"frn":999999,"name":""}])"));
  EXPECT_EQ(unknown.at("path"), "/r/<orphan>");

  space::ViewRequest by_age = at(1, b.frn_of("d"));
  by_age.by_age = true;
  const json aged = list(by_age);
  EXPECT_EQ(names(aged.at("items")), (std::vector<std::string>{"f", "e", "empty"}));
  EXPECT_EQ(aged.at("items")[1].at("mtime_ms"), now_ms_ - 3 * kDayMs);  // newest file below
  EXPECT_EQ(aged.at("items")[2].at("mtime_ms"), 77);                    // none below: its own
  // Without an FRN the listing is of the root, and by_age alone does not hide the disk figures.
  by_age.frn.reset();
  EXPECT_EQ(list(by_age).at("capacity"), 1000);
}

TEST_F(ListDirTest, AnOlderGenerationIsSupersededBeforeRowZeroEvenOnAnEmptyIndex) {
  install(1, IndexBuilder().build("/r"));
  install(2, [] {
    IndexBuilder b;
    b.file("f", 1, 1);
    return b.build("/s");
  }());
  state_.space_gen = 5;
  // Volume 2's file gives a row to check, so generation 4 below space_gen 5 fails while generation
  // 5 passes.
  EXPECT_EQ(space::list_dir(state_, {2, std::nullopt, {}, false, 4}), reply::Answer::failure("superseded"));
  EXPECT_TRUE(space::list_dir(state_, {2, std::nullopt, {}, false, 5}).ok);
  EXPECT_TRUE(space::list_dir(state_, {1, std::nullopt, {}, false, 4}).ok);  // no row, no check
  // Volume 3 was never installed.
  EXPECT_EQ(space::list_dir(state_, at(3)), reply::Answer::failure("volume not scanned"));
}

// Deleting keeps the row count (tombstones); the next filtered listing must still see it.
TEST_F(ListDirTest, ALiveDeletionAndAMoveToTheTrashChangeTheNextFilteredListing) {
  const TempDir tree;  // the Trash step resolves its paths on disk
  // The canonical root makes the index paths match the paths the trash step resolves on disk.
  const std::string root = std::filesystem::canonical(tree.path()).string();
  std::filesystem::create_directories(root + "/d");
  std::ofstream(root + "/d/trashed") << "x";
  IndexBuilder b;
  const uint64_t live_gone = b.file("d/live_gone", 1, 300);
  b.file("d/trashed", 1, 200);
  b.file("d/kept", 1, 100);
  install(1, b.build(root));
  const uint64_t d = b.frn_of("d");
  // min_bytes 0 makes this a filtered listing, which must reflect each change that follows.
  EXPECT_EQ(names(list(with_min_bytes(d, 0)).at("items")), (std::vector<std::string>{"live_gone", "trashed", "kept"}));

  state_.indexes.lock()->at(1).apply_delete(live_gone);
  EXPECT_EQ(names(list(with_min_bytes(d, 0)).at("items")), (std::vector<std::string>{"trashed", "kept"}));

  files::testing::FakeTrash trash;
  // After delete_paths moves the file into FakeTrash, the filtered listing must no longer count
  // its 200 bytes.
  ASSERT_TRUE(files::delete_paths(state_, {root + "/d/trashed"}, trash).ok);
  const json after = list(with_min_bytes(d, 0));
  EXPECT_EQ(names(after.at("items")), std::vector<std::string>{"kept"});
  EXPECT_EQ(after.at("total"), 100);
}

TEST_F(ListDirTest, SiblingsFooAndFooInOtherCaseAreTwoFolders) {
  IndexBuilder b;
  b.file("Foo/upper", 1, 30);
  b.file("foo/lower", 1, 20);
  install(1, b.build("/r"));
  // Names that differ only in case are separate rows: both appear, and each lists only its own
  // file.
  EXPECT_EQ(names(list(at(1)).at("items")), (std::vector<std::string>{"Foo", "foo"}));
  EXPECT_EQ(names(list(at(1, b.frn_of("foo"))).at("items")), std::vector<std::string>{"lower"});
  EXPECT_EQ(names(list(with_min_bytes(b.frn_of("Foo"), 0)).at("items")), std::vector<std::string>{"upper"});
}

}  // namespace
