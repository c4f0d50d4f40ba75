// Files with more than one hard link: a write through one name shows at every name of the file,
// as a walk of the disk would show it, however the names came to be.
#include "live/linked_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "live/diff_dir.h"
#include "live/handle_event.h"
#include "live_fixture.h"

namespace {

namespace fs = std::filesystem;
using live_testing::Tree;

class LinkedNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { live_testing::use_private_settings(); }

  void index_tree() {
    ix = live_testing::scan(tree.root());
    state = monitor_mac::build_diff_state(ix);
  }

  // One event for the folder `rel`, the pending folders worked off as a replay does.
  void event(const std::string& rel) {
    monitor_mac::PendingDirs pending;
    const monitor_mac::ChangeSink sink = [this](std::string line) { lines.push_back(std::move(line)); };
    monitor_mac::handle_event(ix, state, tree.at(rel), 0, pending, sink);
    monitor_mac::diff_pending(ix, state, pending, sink);
  }

  void link(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(tree.at(to)).parent_path());
    fs::create_hard_link(tree.at(from), tree.at(to));
  }

  void append(const std::string& rel, size_t bytes) {
    const int fd = ::open(tree.at(rel).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0) << rel;
    const std::string data(bytes, 'y');
    ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
    ::close(fd);
  }

  uint64_t frn(const std::string& rel) const {
    const std::optional<mft::VolumeIndex::Resolved> found = ix.resolve(tree.at(rel));
    return found ? found->frn : 0;
  }

  void expect_as_walked() {
    const mft::VolumeIndex walked = live_testing::scan(tree.root());
    live_testing::expect_same_content(ix, walked);
    live_testing::expect_same_times(ix, walked);
  }

  Tree tree;
  mft::VolumeIndex ix;
  monitor_mac::DiffState state;
  std::vector<std::string> lines;
};

// `cp -al` of a tree, then appends through the original names: only the originals' folders are
// told of, and every copy shows the new size and time.
TEST_F(LinkedNames, AppendsThroughTheOriginalNamesReachTheCopies) {
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) tree.write("orig/" + std::string(i % 2 ? "sub/" : "") + "f" + std::to_string(i), 100);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(tree.at("orig"))) {
    const std::string rel = fs::relative(e.path(), tree.root()).string();
    if (e.is_regular_file()) link(rel, "copy" + rel.substr(4));
  }
  index_tree();
  ASSERT_EQ(ix.links.size(), size_t(2 * kFiles));

  for (int i = 0; i < kFiles; ++i) append("orig/" + std::string(i % 2 ? "sub/" : "") + "f" + std::to_string(i), 5000);
  event("orig");
  event("orig/sub");
  expect_as_walked();
  size_t copy_lines = 0;
  for (const std::string& line : lines) copy_lines += line.starts_with("~ " + tree.at("copy/"));
  EXPECT_EQ(copy_lines, size_t(kFiles));
}

// A second name made while the index is live: the new name and the first one (whose link count
// the kernel reports as a change of its own folder) are each followed from the other.
TEST_F(LinkedNames, NamesLinkedLiveFollowEachOther) {
  tree.write("a.txt", 10);
  index_tree();
  EXPECT_TRUE(ix.links.empty());
  link("a.txt", "d/b.txt");
  event("");
  event("d");
  EXPECT_EQ(ix.links.size(), 2u);

  append("d/b.txt", 3000);
  event("d");
  expect_as_walked();
  append("a.txt", 3000);
  event("");
  expect_as_walked();
}

// A name that became another file (saved over by rename) takes nothing from the file it was a
// name of, and no longer counts as one of its names; its own folder's diff then brings it in line.
TEST_F(LinkedNames, ANameSavedOverIsNoLongerTheFilesName) {
  tree.write("a.txt", 10);
  link("a.txt", "copy/a.txt");
  index_tree();
  tree.write("copy/new.tmp", 20);
  tree.rename("copy/new.tmp", "copy/a.txt");
  const uint64_t copy = frn("copy/a.txt");

  append("a.txt", 4000);
  event("");
  EXPECT_EQ(ix.find(copy)->size, 10u);
  EXPECT_NE(ix.links.file_of(copy), ix.links.file_of(frn("a.txt")));
  event("copy");
  expect_as_walked();
}

// Names removed leave the links; the last name, seen again with one link, leaves them too.
TEST_F(LinkedNames, RemovedNamesLeaveTheLinks) {
  tree.write("keep/a.txt", 10);
  link("keep/a.txt", "copy/deep/a.txt");
  link("keep/a.txt", "b.txt");
  index_tree();
  ASSERT_EQ(ix.links.size(), 3u);
  tree.remove("copy");
  tree.remove("b.txt");
  event("");
  EXPECT_EQ(ix.links.size(), 1u);
  append("keep/a.txt", 100);
  event("keep");
  EXPECT_TRUE(ix.links.empty());
  expect_as_walked();
}

}  // namespace
