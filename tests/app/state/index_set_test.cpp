/*
 * Tests the index set. The cases cover how install_index numbers volumes, replaces a reinstalled
 * root and absorbs indexes whose roots it covers, as well as stop_monitor, update_excludes and the
 * JSON of ScanStats. A global environment points the process-wide settings store at one temporary
 * folder before any test runs, because the store keeps the folder of its first use. Each test
 * still gets its own data home and state from IndexSetTest. Tests about letter case and links
 * build real folders, because whether two spellings name one location is decided on disk.
 */
#include "app/state/index_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "base/coverage.h"
#include "base/settings.h"
#include "features/scan/index_commands.h"
#include "app/state/index_set_fixture.h"
#include "core/persist/persist.h"
#include "core/persist/test_env.h"
#include "support/index_check.h"

namespace state {
namespace {

namespace fs = std::filesystem;
using testing_support::IndexBuilder;
using testing_support::RecordingSink;

// The settings store binds to the folder of its first use for the rest of the process: give it
// one that outlives every test, so that no later save writes into a removed test folder.
class SettingsHome : public ::testing::Environment {
 public:
  // Runs once before every test. The variable must be set before the store is first used, because
  // settings::store() binds it to this folder from then on.
  void SetUp() override {
    dir_.emplace();
    ::setenv("XDG_DATA_HOME", dir_->path().c_str(), 1);
    // Read after the variable is set, so the recorded path lies inside the temporary folder.
    file_ = *settings::file();
    settings::store();
  }
  // Removes the temporary folder once all tests have run.
  void TearDown() override { dir_.reset(); }  // the framework never deletes its environments

  // The file the process-wide settings store writes.
  static const fs::path& file() { return file_; }

 private:
  // Optional, so the folder is made in SetUp rather than when the environment object is built, and
  // can be removed in TearDown.
  std::optional<TempDir> dir_;
  static inline fs::path file_;
};
// The environment is registered while the program starts, before the tests run.
const auto* const kSettingsHome = ::testing::AddGlobalTestEnvironment(new SettingsHome);

TEST_F(IndexSetTest, InstallAbsorbsCoveredIndexes) {
  // Volumes are numbered 1, 2, 3 in install order.
  EXPECT_EQ(install("/home/ann/Documents"), 1u);
  EXPECT_EQ(install("/home/ann/Music"), 2u);
  // This root only shares a prefix with the coming root's name, so it is not inside that folder
  // and is never absorbed.
  EXPECT_EQ(install("/home/anna"), 3u);
  // Cache files for the two covered roots, so the test can see absorption delete them.
  for (const char* root : {"/home/ann/Documents", "/home/ann/Music"}) ASSERT_TRUE(persist::save(index_at(root)).ok());
  // Volume 1 gets a monitor that absorption must stop.
  auto [flag, loop] = add_monitor(1);

  const Installation done = install_index(state_, index_at("/home/ann"));

  // The new root takes the next id, 4; freed ids 1 and 2 are not reused.
  EXPECT_EQ(done.vol, 4u);
  EXPECT_EQ(done.absorbed, (AbsorbedList{{1, "/home/ann/Documents"}, {2, "/home/ann/Music"}}));
  EXPECT_EQ(roots(), (std::vector<std::string>{"3 /home/anna", "4 /home/ann"}));
  // Absorbing volume 1 set its stop flag, stopped its loop and erased both bookkeeping entries.
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(loop->stopped());
  EXPECT_TRUE(state_.monitors.lock()->empty());
  EXPECT_TRUE(state_.run_loops.lock()->empty());
  EXPECT_FALSE(fs::exists(*persist::file_for("/home/ann/Documents")));
  EXPECT_FALSE(fs::exists(*persist::file_for("/home/ann/Music")));
  EXPECT_EQ(lines_.lines(), (std::vector<std::string>{
                                "[/home/ann/Documents] absorbed into /home/ann (index + cache removed)",
                                "[/home/ann/Music] absorbed into /home/ann (index + cache removed)"}));
  // install_index only prints; the index-removed events come from emit_absorbed, one per absorbed
  // volume.
  EXPECT_TRUE(events_.events().empty());  // announcing is the caller's

  emit_absorbed(app_, done.absorbed);
  EXPECT_EQ(events_.events(), (std::vector<RecordingSink::Event>{
                                  {"index-removed", R"({"root":"/home/ann/Documents","vol":1})"},
                                  {"index-removed", R"({"root":"/home/ann/Music","vol":2})"}}));
}

TEST_F(IndexSetTest, ReinstallingARootKeepsItsIdAndStopsItsMonitor) {
  ASSERT_EQ(install("/r", 1), 1u);
  ASSERT_EQ(install("/s"), 2u);
  // The monitor is on the root about to be reinstalled.
  auto [flag, loop] = add_monitor(1);
  const Installation again = install_index(state_, index_at("/r", 3));
  EXPECT_EQ(again.vol, 1u);
  EXPECT_TRUE(again.absorbed.empty());
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(loop->stopped());
  // Three files instead of one shows that the new index replaced the old one under the same id.
  EXPECT_EQ(state_.indexes.lock()->at(1).files, 3u);  // the new index replaced the old one
  // The reinstall used no new id, so the next root gets 3.
  EXPECT_EQ(install("/t"), 3u);
}

TEST_F(IndexSetTest, RootsDifferingOnlyInCaseAreDifferentFoldersOnACaseSensitiveDisk) {
  TempDir t;
  for (const char* dir : {"Data", "data/x"}) fs::create_directories(t.sub(dir));
  EXPECT_EQ(install(t.sub("data/x")), 1u);
  EXPECT_EQ(install(t.sub("Data")), 2u);  // does not hold data/x
  // Installing "data" covers the case-sensitive "data/x" (volume 1) and absorbs it, but "Data" is
  // a separate folder and keeps id 2.
  EXPECT_EQ(install(t.sub("data")), 3u);  // not Data's id; absorbs data/x
  EXPECT_EQ(roots(), (std::vector<std::string>{"2 " + t.sub("Data"), "3 " + t.sub("data")}));
  EXPECT_EQ(install(t.sub("Data")), 2u);
  EXPECT_EQ(install(t.sub("data")), 3u);
}

TEST_F(IndexSetTest, RootsDifferingOnlyInCaseNamingOneFolderAreOneLocation) {
  TempDir t;
  fs::create_directories(t.sub("data/x"));
  // "DATA" is a link to "data", so the two spellings name one folder.
  fs::create_directory_symlink("data", t.sub("DATA"));
  EXPECT_EQ(install(t.sub("data")), 1u);
  // Same location as volume 1, so this is a reinstall that keeps id 1.
  EXPECT_EQ(install(t.sub("DATA")), 1u);
  EXPECT_EQ(install(t.sub("data/x")), 2u);
  // Reinstalling through the link absorbs "data/x" (volume 2), and the root's stored spelling
  // becomes the newer one.
  const Installation over = install_index(state_, index_at(t.sub("DATA")));
  EXPECT_EQ(over.vol, 1u);
  EXPECT_EQ(over.absorbed, (AbsorbedList{{2, t.sub("data/x")}}));
  EXPECT_EQ(roots(), (std::vector<std::string>{"1 " + t.sub("DATA")}));
}

// Every change empties the stored results and stops the content search begun on them.
TEST_F(IndexSetTest, ResultsAreEmptiedAfterEveryChange) {
  // Volume 1 exists, so "forget found" removes something, while volume 99 never exists.
  install("/r");
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"install", [&] { install("/s"); }},
      {"reinstall", [&] { install("/s"); }},
      {"update_excludes", [&] { update_excludes(state_, {}); }},
      {"forget found", [&] { scan::forget_volume(state_, 1); }},
      {"forget not found", [&] { scan::forget_volume(state_, 99); }},
  };
  for (const auto& [what, change] : changes) {
    // Before each change, the results are refilled and given a fresh narrowing flag, so each
    // change is checked on its own.
    state_.results.lock()->refs = {{1, 0}, {2, 0}};
    const state::SharedFlag narrowing = state::make_flag();
    state_.results.lock()->narrowing = narrowing;
    const uint64_t before = state_.results.lock()->version;
    change();
    EXPECT_TRUE(state_.results.lock()->refs.empty()) << what;
    // The version rises even when the change finds nothing, as with forgetting volume 99.
    EXPECT_GT(state_.results.lock()->version, before) << what;
    EXPECT_TRUE(narrowing->load()) << what;
    EXPECT_EQ(state_.results.lock()->narrowing, nullptr) << what;
  }
}

TEST_F(IndexSetTest, StopMonitorWithoutMonitorDoesNothing) {
  auto [flag, loop] = add_monitor(7);
  // Volume 8 has no monitor, so volume 7's flag, loop and entry stay untouched.
  stop_monitor(state_, 8);
  EXPECT_FALSE(flag->load());
  EXPECT_FALSE(loop->stopped());
  EXPECT_EQ(state_.monitors.lock()->size(), 1u);
}

TEST_F(IndexSetTest, UpdateExcludesStoresSavesAndReflagsEveryRow) {
  IndexBuilder b;
  b.file("build/out.o", 1, 4096);
  b.file("src/main.cpp", 1, 4096);
  b.file("src/old.cpp", 1, 4096);
  b.file(".git/config", 1, 4096);
  install_index(state_, b.build("/r"));
  const auto path_of = [](const mft::VolumeIndex& ix, const mft::Entry& e) { return ix.path_of_frn(e.frn); };
  {
    auto indexes = state_.indexes.lock();
    mft::VolumeIndex& ix = indexes->at(1);
    for (mft::Entry& e : ix.rows) {
      // Flipping the system flag on every row means a stale value cannot pass; the update must
      // recompute it.
      e.system = !e.system;  // wrong everywhere: the update must compute the flag afresh
      // The deleted row is still expected to be reflagged like the others.
      e.deleted = path_of(ix, e) == "/r/src/old.cpp";
    }
  }
  state_.results.lock()->refs = {{1, 0}};

  update_excludes(state_, {"/r/build", "/r/src"});

  EXPECT_EQ(settings::excludes(), (std::vector<std::string>{"/r/build", "/r/src"}));
  // Reading the settings file back shows the list was saved, not only held in memory.
  EXPECT_EQ(settings::load_settings(SettingsHome::file()).excludes, (std::vector<std::string>{"/r/build", "/r/src"}));
  EXPECT_TRUE(state_.results.lock()->refs.empty());
  auto indexes = state_.indexes.lock();
  const mft::VolumeIndex& ix = indexes->at(1);
  for (const mft::Entry& e : ix.rows) {
    const std::string path = path_of(ix, e);
    EXPECT_EQ(e.excluded, path.starts_with("/r/build") || path.starts_with("/r/src")) << path;
    // Only rows under .git are expected to be system rows.
    EXPECT_EQ(e.system, path.starts_with("/r/.git")) << path;
  }
  // The file count stays at 4, including the deleted row, because reflagging leaves the counters
  // alone.
  EXPECT_EQ(ix.files, 4u);  // counters and totals stay
}

TEST_F(IndexSetTest, UpdateExcludesClearsFlagsItNoLongerNames) {
  IndexBuilder b;
  b.file("build/out.o", 1, 4096);
  install_index(state_, b.build("/r"));
  update_excludes(state_, {"/r/build"});
  // An empty list clears the excluded flags that the first update set.
  update_excludes(state_, {});
  for (const mft::Entry& e : state_.indexes.lock()->at(1).rows) EXPECT_FALSE(e.excluded);
}

TEST_F(IndexSetTest, UpdateExcludesWithoutAnIndexStillStoresAndSaves) {
  state_.results.lock()->refs = {{1, 0}};
  update_excludes(state_, {"/elsewhere"});
  EXPECT_EQ(settings::excludes(), (std::vector<std::string>{"/elsewhere"}));
  EXPECT_EQ(settings::load_settings(SettingsHome::file()).excludes, (std::vector<std::string>{"/elsewhere"}));
  EXPECT_TRUE(state_.results.lock()->refs.empty());
  // Resets the process-wide excludes so that later tests start without them.
  update_excludes(state_, {});
}

// "/" leaves out a pseudo file system mounted below it: its index is not absorbed.
TEST_F(IndexSetTest, RootDoesNotAbsorbAnIndexInsideAPseudoFileSystem) {
  using platform::MountPoints;
  // Swaps in a single pseudo mount point and keeps the system's list to put back.
  const auto previous = platform::replace_pseudo_mount_points(std::make_shared<const MountPoints>(MountPoints{"/srv/cg"}));
  install("/srv/cg/x");
  install("/home/ann");
  const Installation root = install_index(state_, index_at("/"));
  // Restored right after the install, so later tests see the system's list again.
  platform::replace_pseudo_mount_points(previous);
  // "/" absorbs volume 2 but leaves the index under the pseudo mount, and the new root gets id 3.
  EXPECT_EQ(root.absorbed, (AbsorbedList{{2, "/home/ann"}}));
  EXPECT_EQ(roots(), (std::vector<std::string>{"1 /srv/cg/x", "3 /"}));
}

TEST(ScanStatsTest, JsonHasEveryFieldInOrder) {
  // The elapsed value is 2^64 + 5 = 18446744073709551621, which checks that 128-bit numbers print
  // in full. The quotes in the root must come out escaped, and the empty cache error must add no
  // field.
  const ScanStats stats{3, "/home/\"ann\"", 10, 2, 40960, (reply::uint128{1} << 64) + 5, "WALK", true, false, std::nullopt};
  EXPECT_EQ(reply::encode(stats),
            R"({"vol":3,"root":"/home/\"ann\"","files":10,"dirs":2,"total_bytes":40960,)"
            R"("elapsed_ms":18446744073709551621,"method":"WALK","live":true,"restored":false})");
}

}  // namespace
}  // namespace state
