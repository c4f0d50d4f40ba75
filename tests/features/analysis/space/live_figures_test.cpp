// The disk-space views after live changes: every listing, tree and map asked after a change was
// applied shows the figures of the disk as a walk finds them, with or without filters, and also
// where an earlier request of the same view left its aggregate behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "features/analysis/space/dir_tree.h"
#include "features/analysis/space/list_dir.h"
#include "features/analysis/space/result_map.h"
#include "live/diff_dir.h"
#include "live/handle_event.h"
#include "live_fixture.h"
#include "space_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LiveFigures : public testing_support::SpaceTest {
 protected:
  static void SetUpTestSuite() { live_testing::use_private_settings(); }

  void SetUp() override {
    tree_.write("docs/a.bin", 10'000);
    tree_.write("docs/b.bin", 20'000);
    tree_.write("other/c.bin", 5'000);
    fs::create_directories(tree_.at("mirror"));
    fs::create_hard_link(tree_.at("docs/a.bin"), tree_.at("mirror/a.bin"));
    const mft::VolumeIndex& index = install(1, live_testing::scan(tree_.root()));
    diff_ = monitor_mac::build_diff_state(index);
    auto results = state_.results.lock();
    for (uint32_t row = 0; row < index.rows.size(); ++row)
      if (!index.rows[row].is_dir) results->refs.emplace_back(1, row);
  }

  // The live changes, applied as the monitor applies them: each folder's event under the lock.
  void change_the_tree() {
    const int fd = ::open(tree_.at("docs/a.bin").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string more(60'000, 'z');
    ASSERT_EQ(::write(fd, more.data(), more.size()), ssize_t(more.size()));
    ::close(fd);
    tree_.remove("docs/b.bin");
    tree_.write("other/new.bin", 30'000);
    for (const char* folder : {"docs", "other"}) {
      auto indexes = state_.indexes.lock();
      monitor_mac::PendingDirs pending;
      monitor_mac::handle_event(indexes->at(1), diff_, tree_.at(folder), 0, pending, [](std::string) {});
      monitor_mac::diff_pending(indexes->at(1), diff_, pending, [](std::string) {});
    }
  }

  // The allocated bytes at `path` as a walk finds them: a folder's summed files, a file's own.
  uint64_t walked(const std::string& path) const {
    const std::optional<mft::VolumeIndex::Resolved> found = walk_.resolve(path);
    EXPECT_TRUE(found) << path;
    if (!found) return 0;
    const mft::Entry* e = walk_.find(found->frn);
    if (e && !e->is_dir) return e->alloc;
    const uint64_t* sum = walk_.dir_sizes.find(found->frn);
    return sum ? *sum : 0;
  }

  static std::string child_path(const std::string& parent, const json& item) {
    return parent + "/" + item.at("name").get<std::string>();
  }

  void expect_listing_as_walked(const json& listing) {
    const std::string path = listing.at("path");
    EXPECT_EQ(listing.at("total"), walked(path)) << path;
    for (const json& item : listing.at("items")) EXPECT_EQ(item.at("size"), walked(child_path(path, item))) << item;
  }

  void expect_tree_as_walked(const json& node, const std::string& path) {
    EXPECT_EQ(node.at("size"), walked(path)) << path;
    for (const json& child : node.at("children")) expect_tree_as_walked(child, child_path(path, child));
  }

  void expect_map_as_walked(const json& node) {
    const std::string path = node.at("path");
    if (!node.at("is_dir").get<bool>()) {
      EXPECT_EQ(node.at("size"), walked(path)) << path;
    }
    for (const json& child : node.at("children")) expect_map_as_walked(child);
  }

  uint64_t frn_of(const std::string& rel) {
    auto indexes = state_.indexes.lock_shared();
    return indexes->at(1).resolve(tree_.at(rel))->frn;
  }

  // Every view the page asks for, of the root and of each folder below it.
  std::vector<space::ViewRequest> views() {
    std::vector<space::ViewRequest> out;
    for (std::optional<uint64_t> frn : {std::optional<uint64_t>(), std::optional<uint64_t>(frn_of("docs")),
                                        std::optional<uint64_t>(frn_of("mirror")), std::optional<uint64_t>(frn_of("other"))}) {
      space::ViewRequest plain = at(1, frn);
      space::ViewRequest by_age = plain;
      by_age.by_age = true;
      space::ViewRequest filtered = plain;
      filtered.filters.min_bytes = 0;
      out.insert(out.end(), {plain, by_age, filtered});
    }
    return out;
  }

  void expect_every_view_as_walked() {
    walk_ = live_testing::scan(tree_.root());
    for (const space::ViewRequest& request : views()) {
      expect_listing_as_walked(ok(space::list_dir(state_, request, clock_)));
      const json top = ok(space::dir_tree(state_, {request, 4, 8}, clock_));
      expect_tree_as_walked(top, top.at("name"));
    }
    expect_map_as_walked(ok(space::result_map(state_)).at("root"));
  }

  live_testing::Tree tree_;
  monitor_mac::DiffState diff_;
  mft::VolumeIndex walk_;
};

TEST_F(LiveFigures, EveryViewAfterALiveChangeShowsTheDiskAsWalked) {
  expect_every_view_as_walked();  // the aggregates of the state before are cached now
  change_the_tree();
  expect_every_view_as_walked();
}

}  // namespace
