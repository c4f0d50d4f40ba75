/*
 * Checks how cached indexes come back at start. restore_caches reads the saved caches,
 * restore_indexes installs a given list in its order, and restore_caches_thread starts that work
 * through a thread launcher. The caches built here are one-file indexes marked restored, with an
 * optional journal pair. The first value of the pair is compared with the volume identity the
 * journal source reports, and the second is the stored position. A match resumes live replay from
 * that position, while a mismatch or a missing pair leaves the index not live. The tests also fix
 * how covered, enclosing, duplicate and already scanned locations resolve.
 */
#include "features/scan/restore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "features/scan/index_commands.h"
#include "app/state/index_set.h"
#include "core/persist/persist.h"
#include "live/event_ids.h"
#include "scan_fixture.h"
#include "support/index_check.h"

namespace scan {
namespace {

using scan_testing::eventually;

// Position is set to the pair's second value, which a same-volume restore is expected to resume
// from. Without a pair the index has no journal and position keeps its default.
mft::VolumeIndex cached(const std::string& root, std::optional<std::pair<uint64_t, uint64_t>> journal = {}) {
  testing_support::IndexBuilder b;
  b.file("f", 1, 4096);
  mft::VolumeIndex index = b.build(root);
  index.restored = true;
  index.elapsed_ms = 7;  // as load_all measured the rebuild
  index.journal = journal;
  if (journal) index.position = journal->second;
  return index;
}

std::vector<mft::VolumeIndex> list_of(std::vector<std::string> roots) {
  std::vector<mft::VolumeIndex> out;
  for (const std::string& root : roots) out.push_back(cached(root));
  return out;
}

class Restore : public scan_testing::ScanFixture {
 protected:
  std::vector<std::string> installed_roots() {
    std::vector<std::string> out;
    for (const auto& [vol, index] : *state.indexes.lock()) out.push_back(index.root);
    return out;
  }
};

TEST_F(Restore, NoCachesNoLinesNoEvents) {
  restore_caches(app, history(7));
  EXPECT_TRUE(lines.all().empty());
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(state.indexes.lock()->empty());
}

// The root comes first here, so the folder's cache is dropped on arrival. The result is one
// restore event, no removal event, and the deletion of the folder's cache file saved just before.
TEST_F(Restore, RootAndAFolderUnderItLeaveOneIndexOfTheRootInEitherOrder) {
  ASSERT_TRUE(persist::save(cached("/home/ann")).ok());
  restore_indexes(app, list_of({"/", "/home/ann"}), history(7));
  EXPECT_EQ(installed_roots(), (std::vector<std::string>{"/"}));
  EXPECT_EQ(lines.count("[/home/ann] cache covered by / — removed"), 1u);
  EXPECT_FALSE(std::filesystem::exists(*persist::file_for("/home/ann")));
  EXPECT_EQ(emitted("index-restored"), 1u);
  EXPECT_EQ(emitted("index-removed"), 0u);
}

// Here the folder is installed first as volume 1 and is then absorbed by the root. The root
// announces this with index-removed and gets volume 2 rather than the freed id.
TEST_F(Restore, AFolderThenItsRootIsAbsorbed) {
  restore_indexes(app, list_of({"/home/ann", "/"}), history(7));
  EXPECT_EQ(installed_roots(), (std::vector<std::string>{"/"}));
  EXPECT_EQ(payloads("index-removed"), (std::vector<std::string>{R"({"root":"/home/ann","vol":1})"}));
  EXPECT_EQ(lines.count("[/home/ann] absorbed into / (index + cache removed)"), 1u);
  ASSERT_EQ(emitted("index-restored"), 2u);
  EXPECT_EQ(payloads("index-restored")[1].substr(0, 19), R"({"vol":2,"root":"/")");
}

// The journal source reports identity 6 while the cache stored 5, so no monitor starts and the
// payload says live is false.
TEST_F(Restore, ACacheOfAnotherVolumeIsInstalledStale) {
  restore_indexes(app, {cached("/data", std::pair<uint64_t, uint64_t>{5, 900})}, history(6));
  EXPECT_EQ(lines.count("[/data] inotify history unavailable (volume changed) — index is stale until the next rescan"),
            1u);
  EXPECT_EQ(lines.count("[/data] restored from cache: 1 files, rebuilt in 7 ms"), 1u);
  ASSERT_EQ(emitted("index-restored"), 1u);
  EXPECT_NE(payloads("index-restored")[0].find(R"("live":false,"restored":true})"), std::string::npos);
  EXPECT_TRUE(state.monitors.lock()->empty());
}

TEST_F(Restore, ACacheWithoutAJournalGetsNoMonitorAndNoHistoryLine) {
  restore_indexes(app, {cached("/share")}, history(6));
  EXPECT_EQ(lines.all(), (std::vector<std::string>{"[/share] restored from cache: 1 files, rebuilt in 7 ms"}));
  EXPECT_TRUE(state.monitors.lock()->empty());
}

// The identities are equal, so the monitor starts and the stream is asked for events since 900,
// the stored position.
TEST_F(Restore, TheSameVolumeResumesFromTheStoredPosition) {
  restore_indexes(app, {cached("/data", std::pair<uint64_t, uint64_t>{5, 900})}, history(5));
  EXPECT_EQ(lines.count("[/data] restored from cache: 1 files, rebuilt in 7 ms (journal replay resumed)"), 1u);
  EXPECT_NE(payloads("index-restored").at(0).find(R"("live":true)"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return count_suffix("] live monitoring started (inotify)") == 1; }));
  EXPECT_EQ(streams.since(), 900u);
}

// A scan that installs before the restore comes to its location is newer than the cache, however
// the two interleave: the cache is dropped without a line, its file left for the scan's save.
TEST_F(Restore, NeverReplacesAScanOfThisRun) {
  testing_support::IndexBuilder b;
  b.file("new", 1, 4096);
  b.file("newer", 1, 4096);
  state::install_index(state, b.build("/data"));
  restore_indexes(app, {cached("/data", std::pair<uint64_t, uint64_t>{5, 900})}, history(5));
  // The scan's two-file index stays under volume 1 and is not marked restored.
  EXPECT_EQ(state.indexes.lock()->at(1).files, 2u);
  EXPECT_FALSE(state.indexes.lock()->at(1).restored);
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(lines.all().empty());
  EXPECT_TRUE(state.monitors.lock()->empty());
}

// Without a history, both caches of /data are installed and announced, the second in place of the
// first, so one index remains.
TEST_F(Restore, ALaterCacheOfTheSameLocationReplacesARestoredOne) {
  restore_indexes(app, list_of({"/data", "/data"}), history(std::nullopt));
  EXPECT_EQ(payloads("index-restored").size(), 2u);
  EXPECT_EQ(state.indexes.lock()->size(), 1u);
}

// The launcher throws as a failed thread start would. The failure becomes one log line, and
// nothing escapes the call.
TEST_F(Restore, NoThreadLeavesTheCachesForTheNextStart) {
  const state::ThreadLauncher refuse = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  restore_caches_thread(app, refuse);
  ASSERT_EQ(lines.all().size(), 1u);
  EXPECT_TRUE(lines.all()[0].starts_with("cache restore could not start: "));
}

// Files changed while the program was not running: the restored index replays them from its
// stored position through the real event stream and ends equal to a fresh scan.
TEST_F(Restore, ChangesMadeWhileStoppedAreCurrentAfterTheRestore) {
  live_testing::Tree tree;
  tree.write("d/keep", 10);
  tree.write("d/gone", 10);
  tree.write("e/f", 10);
  mft::VolumeIndex index = live_testing::scan(tree.root());
  // The pair holds identity 42 and the current event id as the stored position. The changes made
  // after the save therefore lie past that position and must be replayed.
  index.journal = std::pair<uint64_t, uint64_t>{42, live::current_event_id()};
  index.position = index.journal->second;
  ASSERT_TRUE(persist::save(index).ok());

  tree.write("d/new", 3000);
  tree.remove("d/gone");
  tree.rename("e", "moved");

  // Only the identity is set, matching the saved 42. The rest of the source keeps its defaults.
  JournalSource same_volume;
  same_volume.identity = [](std::string_view) { return std::optional<uint64_t>(42); };
  restore_caches(app, same_volume);
  ASSERT_EQ(emitted("index-restored"), 1u);
  EXPECT_NE(payloads("index-restored")[0].find(R"("live":true,"restored":true})"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return count_suffix(" change(s) applied while away") == 1; }));
  // The comparison waits until the index is listed as live, after the replay has been applied.
  ASSERT_TRUE(eventually([&] { return scan::list_indexed(state).at(0).live; }));
  const mft::VolumeIndex fresh = live_testing::scan(tree.root());
  live_testing::expect_same_content(state.indexes.lock()->at(1), fresh);
}

}  // namespace
}  // namespace scan
