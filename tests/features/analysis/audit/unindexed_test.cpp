// The disk listing of an audited folder and its check against the audited items.
#include "features/analysis/audit/unindexed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "base/text/utf8.h"
#include "base/text/lower.h"
#include "doc_fixtures.h"
#include "support/temp_dir.h"

namespace audit {
namespace {

void put(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  fixtures::write_file(path, "x");
}

TEST(AuditListing, FoldersSharedOutToThreadsListEveryFileOnce) {
  // More folders than the top levels list alone, so the deeper ones go to the listing threads.
  const TempDir tree;
  std::set<std::string> expected;
  for (const char* file : {"top.txt", "a/one.txt"}) expected.insert(tree.sub(file));
  for (int i = 0; i < 40; ++i)
    for (const char* file : {"/f.txt", "/deep/er/g.txt"}) expected.insert(tree.sub("d" + std::to_string(i) + file));
  for (const std::string& path : expected) put(path);
  ASSERT_EQ(::mkfifo(tree.sub("d3/pipe").c_str(), 0600), 0);  // not a regular file: not listed

  const std::atomic<bool> never{false};
  const DiskListing listing = list_disk_files(tree.path(), never);
  EXPECT_EQ(std::set<std::string>(listing.files.begin(), listing.files.end()), expected);
  EXPECT_EQ(listing.files.size(), expected.size());
  ASSERT_EQ(listing.hashes.size(), listing.files.size());
  for (size_t i = 0; i < listing.files.size(); ++i) EXPECT_EQ(listing.hashes[i], path_hash(listing.files[i]));
  EXPECT_TRUE(listing.unlisted.empty());

  const DiskListing capped = list_disk_files(tree.path(), never, {.files = 10});
  EXPECT_GE(capped.files.size(), 10u);
  EXPECT_LT(capped.files.size(), expected.size());
}

// Names that are not UTF-8 are listed as the index spells them, so the indexed file is known and
// audited once; one the index lacks is listed by that spelling (folders too), and an audited
// folder whose own spelling two folders share has unknown files.
TEST(AuditListing, NamesThatAreNotUtf8AreListedAsTheIndexSpellsThem) {
  const TempDir tree;
  for (const char* file : {"d\xe9/caf\xe9.jpg", "d\xe9/new\xff.txt", "x\xfe/a", "x\xff/a"}) put(tree.sub(file));
  const std::string indexed = text::from_utf8_lossy(tree.sub("d\xe9/caf\xe9.jpg"));
  const std::vector<Item> items = {{indexed, text::lower(text::from_utf8_lossy("caf\xe9.jpg")), 1}};
  const std::atomic<bool> never{false};

  const DiskListing listing = list_disk_files(text::from_utf8_lossy(tree.sub("d\xe9")), never);
  EXPECT_EQ(std::set<std::string>(listing.files.begin(), listing.files.end()),
            (std::set<std::string>{indexed, text::from_utf8_lossy(tree.sub("d\xe9/new\xff.txt"))}));
  const DiskOnly unknown = unindexed_files(listing, KnownPaths(items, {path_hash(indexed)}), {}, false);
  ASSERT_EQ(unknown.files.size(), 1u);
  EXPECT_EQ(unknown.files[0].path, text::from_utf8_lossy(tree.sub("d\xe9/new\xff.txt")));
  EXPECT_EQ(unknown.files[0].size, 1u);

  const std::string shared = text::from_utf8_lossy(tree.sub("x\xff"));
  const DiskListing unknowable = list_disk_files(shared, never);
  EXPECT_TRUE(unknowable.files.empty());
  EXPECT_EQ(unknowable.unlisted, std::vector<std::string>{shared});
}

TEST(AuditListing, KnownPathsAreConfirmedByteForByte) {
  // Every item with the same hash: only a path equal to an item's is known.
  const std::vector<Item> items = {{"/f/a", "a", 1}, {"/f/b", "b", 1}, {"/f/c", "c", 1}};
  const std::vector<uint64_t> same(items.size(), 7);
  const KnownPaths known(items, same);
  const std::vector<std::pair<std::string, bool>> table = {
      {"/f/a", true}, {"/f/b", true}, {"/f/c", true}, {"/f/d", false}, {"/f/a/", false}};
  for (const auto& [path, in] : table) EXPECT_EQ(known.contains(path, 7), in) << path;
  EXPECT_FALSE(known.contains("/f/a", 8));
}

}  // namespace
}  // namespace audit
