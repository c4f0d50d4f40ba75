/*
 * Exercises console::run_restore on a SmallTree and compares its whole output after times are
 * masked. Each test starts and ends with no cache files, so the restore sees only what the test
 * saved, either directly through persist::save with a chosen journal or through the bench's save
 * mode. Expected sizes are computed from the files' allocated blocks, the same way the scan counts
 * them.
 */
#include "main/console/restore_mode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>

#include "main/console/bench_mode.h"
#include "console_fixture.h"
#include "core/persist/persist.h"
#include "core/walk/scan_path.h"
#include "live/uuid_hash.h"

namespace {

using console_testing::size_of;
using console_testing::without_times;

class RestoreMode : public ::testing::Test {
 protected:
  // Removing caches before and after keeps leftovers from other tests or earlier runs out of the
  // restore's count.
  void SetUp() override { console_testing::remove_all_caches(); }
  void TearDown() override { console_testing::remove_all_caches(); }

  std::string restore() {
    std::ostringstream out;
    console::run_restore(out);
    return without_times(out.str());
  }

  // Caches the tree's index with this journal.
  void save(std::optional<std::pair<uint64_t, uint64_t>> journal) {
    mft::ScanProgress progress;
    auto scanned = mft::scan_path(tree.root(), progress);
    ASSERT_TRUE(std::holds_alternative<mft::VolumeIndex>(scanned));
    mft::VolumeIndex& index = std::get<mft::VolumeIndex>(scanned);
    // The pair's first value is compared with the root's uuid_hash as its volume, and the second
    // becomes the position a replay starts from.
    index.journal = journal;
    if (journal) index.position = journal->second;
    ASSERT_TRUE(persist::save(index).ok());
  }

  std::string restored_line(const std::string& journal_note) const {
    // The expected restore line for the two-file tree; journal_note follows the masked rebuild
    // time.
    return "[" + tree.root() + "] restored: 2 files + 1 dirs, " + size_of({tree.at("a.txt"), tree.at("sub/b.bin")}) +
           ", rebuilt in # ms" + journal_note + "\n";
  }

  console_testing::SmallTree tree;
};

TEST_F(RestoreMode, WithoutCachesOnlyTheTotal) { EXPECT_EQ(restore(), "0 cache(s) restored in # ms total\n"); }

TEST_F(RestoreMode, AnIndexIsReplayedOnlyWithAJournalOfItsVolume) {
  // The volume hash of the tree's root; a journal with any other first value is treated as another
  // volume.
  const uint64_t here = *monitor_mac::uuid_hash(tree.root());
  const struct {
    const char* what;
    std::optional<std::pair<uint64_t, uint64_t>> journal;
    std::string after_restored;
  } cases[] = {
      {"no journal", std::nullopt, ""},
      {"another volume", std::pair{here + 1, uint64_t(1)},
       "[" + tree.root() + "] inotify history unavailable — stale until rescan\n"},
      // Replayed from 0, which no stream can vouch for: the rescan line, not a wait for the present.
      {"a position no event id can be", std::pair{here, UINT64_MAX},
       "  (deep re-check too large — rescan needed; skipping)\n"
       "[" + tree.root() + "] replayed 0 change(s); now 2 files + 1 dirs, " +
           size_of({tree.at("a.txt"), tree.at("sub/b.bin")}) + "\n"},
  };
  // Each case saves over the same tree's cache, so every restore sees exactly one cache.
  for (const auto& c : cases) {
    save(c.journal);
    EXPECT_EQ(restore(), restored_line(c.journal ? " (journal position saved)" : "") + c.after_restored +
                             "1 cache(s) restored in # ms total\n")
        << c.what;
  }
}

// A location cached by the bench, changed while nothing watched: the restore shows each change
// of the replay and the counts after it. The replayed index is not written back, so a second
// restore shows the same again.
TEST_F(RestoreMode, AReplayShowsWhatChangedSinceTheBenchSavedTheIndex) {
  std::ostringstream bench_out, bench_err;
  // The bench's save word caches the index with a journal position, as the expected "(journal
  // position saved)" note shows.
  console::run_bench({"seekwell", "--bench", tree.root(), "save"}, bench_out, bench_err);
  ASSERT_EQ(bench_err.str(), "");
  const std::string restored = restored_line(" (journal position saved)");
  // Changed after the save and before any restore: one removal and one new file make the two
  // replayed changes.
  tree.remove("sub/b.bin");
  tree.write("sub/new.txt", 300);
  const std::string expected = restored +
                               "  - " + tree.at("sub/b.bin") + "\n"
                               "  + " + tree.at("sub/new.txt") + "\n"
                               "[" + tree.root() + "] replayed 2 change(s); now 2 files + 1 dirs, " +
                               size_of({tree.at("a.txt"), tree.at("sub/new.txt")}) + "\n"
                               "1 cache(s) restored in # ms total\n";
  EXPECT_EQ(restore(), expected);
  // A second restore must print the same text, because the replayed index is not saved back.
  EXPECT_EQ(restore(), expected);
}

}  // namespace
