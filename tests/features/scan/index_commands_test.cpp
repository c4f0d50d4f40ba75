#include "features/scan/index_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/reply/json.h"
#include "app/state/index_set_fixture.h"
#include "core/persist/persist.h"

namespace state {
namespace {

namespace fs = std::filesystem;

TEST_F(IndexSetTest, ForgetVolume) {
  install("/r");
  ASSERT_TRUE(persist::save(index_at("/r")).ok());
  auto [flag, loop] = add_monitor(1);
  EXPECT_EQ(scan::forget_volume(state_, 1), reply::Answer::null());
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(loop->stopped());
  EXPECT_TRUE(state_.indexes.lock()->empty());
  EXPECT_FALSE(fs::exists(*persist::file_for("/r")));
  EXPECT_EQ(lines_.lines(), (std::vector<std::string>{"[/r] forgotten (index + cache removed)"}));
  EXPECT_EQ(scan::forget_volume(state_, 1), reply::Answer::failure("volume not found"));
  EXPECT_EQ(install("/r"), 2u);  // ids are never handed out twice
}

TEST_F(IndexSetTest, HasCachesLooksForTheIdxExtension) {
  EXPECT_FALSE(scan::has_caches());  // no folder yet
  fs::create_directories(home_.index_dir());
  for (const char* name : {"a.IDX", ".idx", "a.idx.tmp"}) std::ofstream(home_.index_dir() / name) << "x";
  EXPECT_FALSE(scan::has_caches());
  fs::create_directory(home_.index_dir() / "d.idx");  // the entry's type is not looked at
  EXPECT_TRUE(scan::has_caches());
}

// A listing that plays steps: "?" an entry that cannot be read, "" the end, else a name. After
// its script it fails every read.
class ScriptedListing final : public FolderListing {
 public:
  explicit ScriptedListing(std::vector<std::string> script) : script_(std::move(script)) {}
  Step next(std::string& name) override {
    if (at_ == script_.size()) return Step::kUnreadable;
    const std::string& step = script_[at_++];
    if (step == "?") return Step::kUnreadable;
    if (step.empty()) return Step::kEnd;
    name = step;
    return Step::kName;
  }

 private:
  std::vector<std::string> script_;
  size_t at_ = 0;
};

TEST(HasCacheEntryTest, UnreadableEntriesArePassedOver) {
  const struct {
    std::vector<std::string> script;
    bool found;
  } cases[] = {
      {{"?", "notes.txt", "?", "?", "a.idx"}, true},
      {{"?", "a.IDX", "?", ""}, false},
      {{"a.txt"}, false},  // then nothing but failed reads: the listing is given up
      {{"?", "?", "?", "?", "?", "?", "?", "a.idx"}, true},  // fewer failures in a row than the limit
  };
  for (const auto& c : cases) {
    ScriptedListing listing(c.script);
    EXPECT_EQ(scan::has_cache_entry(listing), c.found) << ::testing::PrintToString(c.script);
  }
}

TEST_F(IndexSetTest, ListIndexedSortsByRootBytesAndReportsLive) {
  EXPECT_EQ(reply::encode(scan::list_indexed(state_)), "[]");
  install("/opt");
  install("/Volumes/Data", 2);
  install("/Users");
  add_monitor(2);
  const std::vector<ScanStats> list = scan::list_indexed(state_);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].root, "/Users");
  EXPECT_EQ(list[1].root, "/Volumes/Data");
  EXPECT_EQ(list[2].root, "/opt");
  EXPECT_EQ(list[1], (ScanStats{2, "/Volumes/Data", 2, 0, 8192, list[1].elapsed_ms, "WALK", true, false, std::nullopt}));
  EXPECT_FALSE(list[0].live);
}

}  // namespace
}  // namespace state
