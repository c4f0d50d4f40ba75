/*
 * Exercises the cache layer end to end against a temporary application folder set by DataHome.
 * save, and prepare_save followed by write_save, encode a VolumeIndex and write it under a name
 * derived from its root; load_all reads every cache file back, settling repeated frns, links,
 * labels and devices; delete_cache removes one root's file. file_bytes builds raw cache bytes by
 * hand so the loader can be fed files that save itself would not write, such as repeated rows or
 * odd labels. Tests that replace HOME or the log sink put them back before returning, because
 * later tests read the same process-wide state.
 */
#include "core/persist/persist.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <span>
#include <fstream>
#include <sstream>

#include "core/persist/format.h"
#include "core/persist/test_env.h"
#include "support/index_check.h"

namespace persist {
namespace {

namespace fs = std::filesystem;
using testing_support::CapturedLines;
using testing_support::DataHome;
using testing_support::IndexBuilder;

// Reads the whole file as raw bytes through its stream buffer, so tests can compare cache contents
// byte for byte.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary ofstream is flushed and closed at the end of this statement, so the file is
// complete before the next line reads or loads it.
void write_bytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Masking with 07777 drops the file-type bits and keeps only the permission bits, so a private
  // folder compares equal to 0700 and a private file to 0600.
  return st.st_mode & 07777;
}

// A cache file's bytes with this root, label and rows (frn, name, parent).
std::string file_bytes(std::string_view root, std::string_view label,
                       const std::vector<std::tuple<uint64_t, std::string, uint64_t>>& rows) {
  IndexBuilder b;
  // Each row becomes a file, not a folder, with 4096 bytes allocated, placed under the given
  // parent frn.
  for (const auto& [frn, name, parent] : rows) b.raw(frn, name, parent, false, 4096);
  mft::RawMap raw = b.take();
  // Encode in the given order, duplicates included: build the bytes from an unfinished index.
  mft::VolumeIndex index;
  index.root = root;
  index.method = label;
  for (const mft::Entry& e : raw.rows()) index.append_row(e, raw.name(e));
  // encode returns a byte container; it is copied into a string so it can go straight to
  // write_bytes.
  const auto bytes = encode(index);
  return std::string(bytes.data(), bytes.size());
}

// Three files and one folder: Docs, Docs/a.txt, Docs/b.txt and zeta. Allocations add up to 4096 +
// 8192 + 4096 = 16384, the total the round trip expects, and one mtime is negative.
mft::VolumeIndex sample(const std::string& root) {
  IndexBuilder b;
  b.dir("Docs");
  b.file("Docs/a.txt", 5, 4096, -1500);
  b.file("Docs/b.txt", 7, 8192, 1700000000000);
  b.file("zeta", 1, 4096);
  return b.build(root);
}

// Two roots that differ only in case get the same name. The exact name for "/" is pinned so that
// any change to how names are derived shows up here.
TEST(PersistTest, FileNamesComeFromTheLowerCaseRoot) {
  DataHome home;
  EXPECT_EQ(file_for("/"), home.index_dir() / "cf1d3eb93fcb5a7a.idx");
  EXPECT_EQ(file_for("/Users/Someone"), file_for("/users/someone"));
  EXPECT_NE(file_for("/users/someone"), file_for("/users/someone2"));
  EXPECT_EQ(index_dir(), home.index_dir());
}

TEST(PersistTest, NoHomeMeansNoFolderAndSaveFails) {
  DataHome home;
  const char* home_var = ::getenv("HOME");
  // HOME is copied before the unset, because the pointer getenv returned may no longer be valid
  // once the environment changes.
  const std::optional<std::string> old_home = home_var ? std::optional<std::string>(home_var) : std::nullopt;
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(index_dir(), std::nullopt);
  EXPECT_EQ(file_for("/"), std::nullopt);
  EXPECT_EQ(save(sample("/r")).error, "no app-data directory");
  EXPECT_TRUE(load_all().empty());
  delete_cache("/r");  // nothing to do, and no failure
  // XDG_DATA_HOME comes back through DataHome's destructor; HOME is restored only here.
  if (old_home) ::setenv("HOME", old_home->c_str(), 1);
}

TEST(PersistTest, SaveIsPrivateAndLeavesNoTemporaryFile) {
  DataHome home;
  ASSERT_TRUE(save(sample("/r")).ok());
  EXPECT_EQ(mode_of(home.index_dir()), 0700u);
  EXPECT_EQ(mode_of(*file_for("/r")), 0600u);
  // Exactly one entry remains in the folder, so the temporary file of the save did not outlive it.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.index_dir()), fs::directory_iterator()), 1);
  const auto want = encode(sample("/r"));
  EXPECT_EQ(read_bytes(*file_for("/r")), std::string(want.data(), want.size()));
}

TEST(PersistTest, RoundTripRestoresRowsJournalPositionAndRestoredFlag) {
  DataHome home;
  mft::VolumeIndex index = sample("/home/ann");
  index.journal = {{0xabcdef, 10}};
  // The loaded journal pairs the saved id with 250 rather than the 10 recorded at the scan: the
  // saved position becomes the journal's restart point.
  index.position = 250;  // live updates moved on since the scan
  index.method = "USN";
  ASSERT_TRUE(save(index).ok());

  std::vector<mft::VolumeIndex> loaded = load_all();
  ASSERT_EQ(loaded.size(), 1u);
  const mft::VolumeIndex& back = loaded[0];
  testing_support::expect_index_invariants(back);
  EXPECT_EQ(back.root, "/home/ann");
  EXPECT_EQ(back.method, "USN");
  // restored is set by the loader, not stored from the saved index.
  EXPECT_TRUE(back.restored);
  EXPECT_EQ(back.journal, (std::pair<uint64_t, uint64_t>{0xabcdef, 250}));
  EXPECT_EQ(back.position, 250u);
  EXPECT_EQ(back.files, 3u);
  EXPECT_EQ(back.dirs, 1u);
  EXPECT_EQ(back.total_bytes, 16384u);
  ASSERT_EQ(back.rows.size(), index.rows.size());
  for (uint32_t i = 0; i < back.rows.size(); ++i) {
    EXPECT_EQ(back.full_path(i), index.full_path(i));
    EXPECT_EQ(back.rows[i].size, index.rows[i].size);
    EXPECT_EQ(back.rows[i].mtime, index.rows[i].mtime);
    EXPECT_EQ(back.rows[i].is_dir, index.rows[i].is_dir);
  }
}

// A restored index knows which of its rows are one file, also where the loader settles a
// repeated frn before the finishing pass.
TEST(PersistTest, TheRowsOfOneFileComeBackAsSuch) {
  DataHome home;
  const platform::FileKey file{9, 4242};
  mft::VolumeIndex index = sample("/r");
  const uint64_t a = *testing_support::frn_at(index, "/r/Docs/a.txt");
  const uint64_t zeta = *testing_support::frn_at(index, "/r/zeta");
  // Two names linked to one file key must come back listed under that same key.
  index.links.add(a, file);
  index.links.add(zeta, file);
  ASSERT_TRUE(save(index).ok());
  std::vector<mft::VolumeIndex> loaded = load_all();
  ASSERT_EQ(loaded.size(), 1u);
  std::span<const uint64_t> names = loaded[0].links.names_of(file);
  EXPECT_EQ(std::set<uint64_t>(names.begin(), names.end()), (std::set<uint64_t>{a, zeta}));

  // The second half writes a file by hand in which frn 100 appears twice. The loader keeps the
  // later row, and the link made through frn 100 still resolves, so names_of lists 100 and 101.
  mft::VolumeIndex repeated;
  repeated.root = "/r";
  IndexBuilder b;
  for (const auto& [frn, name] : {std::pair<uint64_t, const char*>{100, "first"}, {101, "other"}, {100, "second"}})
    b.raw(frn, name, mft::kRootFrn, false, 4096);
  mft::RawMap raw = b.take();
  for (const mft::Entry& e : raw.rows()) repeated.append_row(e, raw.name(e));
  repeated.links.add(100, file);
  repeated.links.add(101, file);
  const auto bytes = encode(repeated);
  write_bytes(*file_for("/r"), std::string_view(bytes.data(), bytes.size()));
  loaded = load_all();
  ASSERT_EQ(loaded.size(), 1u);
  names = loaded[0].links.names_of(file);
  EXPECT_EQ(std::set<uint64_t>(names.begin(), names.end()), (std::set<uint64_t>{100, 101}));
}

// Device numbers are handed out as file systems are mounted: where the root's device has another
// number than at the save, the links on it take the new one, and those of other devices go.
TEST(PersistTest, LinksFollowTheRootsDeviceToItsNumberNow) {
  DataHome home;
  fs::create_directories(home.index_dir());
  const std::string root = home.index_dir().string();
  struct stat st {};
  ASSERT_EQ(::stat(root.c_str(), &st), 0);
  // Adding one guarantees that the device recorded at the save differs from the device the root is
  // on now.
  const dev_t then = st.st_dev + 1;
  mft::VolumeIndex index = sample(root);
  const uint64_t a = *testing_support::frn_at(index, root + "/Docs/a.txt");
  const uint64_t b = *testing_support::frn_at(index, root + "/Docs/b.txt");
  const uint64_t zeta = *testing_support::frn_at(index, root + "/zeta");
  index.root_device = then;
  index.links.add(a, {then, 4242});
  index.links.add(zeta, {then, 4242});
  index.links.add(b, {then + 1, 4243});  // on a file system mounted inside
  ASSERT_TRUE(save(index).ok());
  std::vector<mft::VolumeIndex> loaded = load_all();
  ASSERT_EQ(loaded.size(), 1u);
  // The loader replaces the saved device with the one stat reports for the root today, and moves
  // the links of the old number onto it.
  EXPECT_EQ(loaded[0].root_device, uint64_t(st.st_dev));
  const std::span<const uint64_t> names = loaded[0].links.names_of({st.st_dev, 4242});
  EXPECT_EQ(std::set<uint64_t>(names.begin(), names.end()), (std::set<uint64_t>{a, zeta}));
  // b's link was on another device, so it is dropped: only the two links of a and zeta remain.
  EXPECT_EQ(loaded[0].links.file_of(b), std::nullopt);
  EXPECT_EQ(loaded[0].links.size(), 2u);
}

TEST(PersistTest, WithoutJournalNothingIsRestoredOfIt) {
  DataHome home;
  ASSERT_TRUE(save(sample("/r")).ok());
  std::vector<mft::VolumeIndex> loaded = load_all();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].journal, std::nullopt);
  // With no journal saved, the position comes back as 0 as well.
  EXPECT_EQ(loaded[0].position, 0u);
}

TEST(PersistTest, LabelsOtherThanMftAndUsnComeBackAsWalk) {
  DataHome home;
  const std::pair<const char*, const char*> cases[] = {
      {"MFT", "MFT"}, {"USN", "USN"}, {"WALK", "WALK"}, {"walk", "WALK"}, {"usn", "WALK"}, {"", "WALK"}};
  // The folder is created by hand because these files are written directly, not through save.
  fs::create_directories(home.index_dir());
  for (const auto& [stored, want] : cases) {
    write_bytes(*file_for("/r"), file_bytes("/r", stored, {{100, "a", 5}}));
    std::vector<mft::VolumeIndex> loaded = load_all();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].method, want) << stored;
  }
}

TEST(PersistTest, StoredRootWinsOverTheFileName) {
  DataHome home;
  fs::create_directories(home.index_dir());
  // The file sits under the name of /elsewhere but holds /r, and it loads as /r: the root is read
  // from the contents.
  write_bytes(*file_for("/elsewhere"), file_bytes("/r", "WALK", {{100, "a", 5}}));
  std::vector<mft::VolumeIndex> loaded = load_all();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].root, "/r");
}

TEST(PersistTest, TheLaterRowOfARepeatedFrnWins) {
  DataHome home;
  fs::create_directories(home.index_dir());
  // Rows are 100 "first", 101 "other", 100 "second". The later 100 wins, leaving two files, one
  // per distinct frn.
  write_bytes(*file_for("/r"), file_bytes("/r", "WALK", {{100, "first", 5}, {101, "other", 5}, {100, "second", 5}}));
  std::vector<mft::VolumeIndex> loaded = load_all();
  ASSERT_EQ(loaded.size(), 1u);
  testing_support::expect_index_invariants(loaded[0]);
  ASSERT_NE(loaded[0].find(100), nullptr);
  EXPECT_EQ(loaded[0].name(*loaded[0].find(100)), "second");
  EXPECT_EQ(loaded[0].files, 2u);
}

// Caches are kept only in the user's own folders: with a link in place of the application folder
// or of its cache folder, a cache planted where the link points is neither loaded nor deleted,
// and a save writes nothing there.
TEST(PersistTest, APlantedCacheFolderIsNeitherReadNorWritten) {
  // Each pass replaces either the cache folder itself or the application folder above it with a
  // symlink into the planted tree.
  for (const bool link_the_cache_folder : {false, true}) {
    DataHome home;
    ASSERT_TRUE(save(sample("/r")).ok());
    const std::string cache = read_bytes(*file_for("/r"));
    const fs::path name = file_for("/r")->filename();
    // planted lies two levels above the cache folder, inside the same temporary tree, outside the
    // folders that get replaced.
    const fs::path planted = home.index_dir().parent_path().parent_path() / "planted";
    fs::create_directories(planted / "indexes");
    write_bytes(planted / "indexes" / name, cache);
    const fs::path replaced = link_the_cache_folder ? home.index_dir() : home.index_dir().parent_path();
    fs::remove_all(replaced);
    fs::create_directory_symlink(link_the_cache_folder ? planted / "indexes" : planted, replaced);

    // With either link in place the cache folder is not used at all, so every entry point behaves
    // as if there were none.
    EXPECT_EQ(index_dir(), std::nullopt);
    EXPECT_TRUE(load_all().empty());
    EXPECT_FALSE(save(sample("/s")).ok());
    delete_cache("/r");
    // The planted folder still holds only its one file with unchanged bytes, so the load, the save
    // of /s and the deletion all left it alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(planted / "indexes"), fs::directory_iterator()), 1);
    EXPECT_EQ(read_bytes(planted / "indexes" / name), cache);
  }
}

TEST(PersistTest, RejectedFilesAreLoggedAndDeleted) {
  DataHome home;
  CapturedLines lines;
  mft::VolumeIndex all_gone = sample("/gone");
  for (mft::Entry& e : all_gone.rows) e.deleted = true;  // written with N = 0
  ASSERT_TRUE(save(all_gone).ok());
  ASSERT_TRUE(save(sample("/good")).ok());
  // Any file ending in .idx is read, whether or not its name belongs to a known root.
  const fs::path bad = home.index_dir() / "0000000000000001.idx";
  std::string truncated = read_bytes(*file_for("/good"));
  truncated.resize(truncated.size() - 1);
  write_bytes(bad, truncated);
  ASSERT_EQ(::mkfifo((home.index_dir() / "fifo.idx").c_str(), 0600), 0);  // must not hang

  // Of the four files, only /good is accepted. The empty index, the truncated copy and the fifo
  // are each rejected, logged once and removed.
  std::vector<mft::VolumeIndex> loaded = load_all();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].root, "/good");
  EXPECT_FALSE(fs::exists(*file_for("/gone")));
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_FALSE(fs::exists(home.index_dir() / "fifo.idx"));
  std::vector<std::string> got = lines.lines();
  // The order in which files are listed is not fixed, so both lists are sorted before comparing.
  std::sort(got.begin(), got.end());
  // Each rejection line is this prefix followed by the file's full path.
  const std::string prefix = "index cache from an older Seekwell version — will rescan: ";
  std::vector<std::string> want = {prefix + file_for("/gone")->string(), prefix + bad.string(),
                                   prefix + (home.index_dir() / "fifo.idx").string()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(PersistTest, ListingRulesAndLeftoverTemporaryFiles) {
  DataHome home;
  ASSERT_TRUE(save(sample("/r")).ok());
  const std::string good = read_bytes(*file_for("/r"));
  const fs::path dir = home.index_dir();
  // These names carry valid cache bytes, yet none is loaded, as the count of one shows, and none
  // is deleted.
  for (const char* name : {"abc.tmp", "notes.txt", ".idx", "a.IDX", "a.idx.tmp"}) write_bytes(dir / name, good);
  fs::path leftover = *file_for("/r");
  leftover.replace_extension("tmp");
  write_bytes(leftover, good.substr(0, 10));  // an interrupted save of an earlier process
  // A timestamp far before this process started marks the file as a leftover rather than a save in
  // progress.
  const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), long_ago, 0), 0);

  EXPECT_EQ(load_all().size(), 1u);
  for (const char* name : {"abc.tmp", "notes.txt", ".idx", "a.IDX", "a.idx.tmp"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_FALSE(fs::exists(leftover));
}

TEST(PersistTest, FailedSaveLeavesThePreviousFile) {
  DataHome home;
  ASSERT_TRUE(save(sample("/r")).ok());
  const std::string before = read_bytes(*file_for("/r"));
  fs::path temp = *file_for("/r");
  temp.replace_extension("tmp");
  // A folder at the temporary name makes the save fail before anything is renamed over the cache.
  fs::create_directory(temp);  // the temporary file cannot be opened for writing
  mft::VolumeIndex changed = sample("/r");
  changed.position = 9;
  SaveResult failed = save(changed);
  EXPECT_FALSE(failed.ok());
  // The error carries the system's message for the failed call, unchanged.
  EXPECT_EQ(failed.error, "File exists");  // a folder cannot be unlinked to make room
  // The earlier file keeps its bytes: a failed save never replaces it.
  EXPECT_EQ(read_bytes(*file_for("/r")), before);
}

TEST(PersistTest, DeleteCacheRemovesTheFileOfExactlyThatRoot) {
  DataHome home;
  ASSERT_TRUE(save(sample("/a")).ok());
  ASSERT_TRUE(save(sample("/b")).ok());
  const fs::path a = *file_for("/a");
  // "/A" maps to the same file name as "/a", but deletion checks the root stored in the file, so
  // /a's cache stays.
  delete_cache("/A");  // another location on a case-sensitive disk, with no cache of its own
  delete_cache("/never");
  EXPECT_TRUE(fs::exists(a));
  delete_cache("/a");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(*file_for("/b")));
}

// Saves are written after their bytes were made, in the order they were made: one overtaken by a
// later save or by the deletion of the cache writes nothing and tells nothing.
TEST(PersistTest, APreparedSaveOvertakenByALaterSaveOrADeletionWritesNothing) {
  DataHome home;
  mft::VolumeIndex older = sample("/r"), newer = sample("/r");
  newer.position = 42;
  // Both saves are prepared before either is written, so first is the older of the two.
  const PreparedSave first = prepare_save(older), second = prepare_save(newer);
  int told = 0;
  // Success adds 1 and failure 100, so told shows both how many results were reported and whether
  // any failed.
  const auto tell = [&told](const SaveResult& saved) { told += saved.ok() ? 1 : 100; };
  EXPECT_FALSE(write_save(second, tell).superseded);
  // first was prepared before second, which has already been written, so it is dropped; tell is
  // not called for it.
  const WriteResult late = write_save(first, tell);
  EXPECT_TRUE(late.superseded);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(read_bytes(*file_for("/r")), std::string(second.bytes.data(), second.bytes.size()));

  // Preparing before the deletion makes this save older than the deletion, so it must not bring
  // the file back.
  const PreparedSave before_deletion = prepare_save(newer);
  delete_cache("/r");
  EXPECT_TRUE(write_save(before_deletion, tell).superseded);
  EXPECT_FALSE(fs::exists(*file_for("/r")));
  EXPECT_EQ(told, 1);

  // Saves made after the deletion write again, one after the other.
  EXPECT_TRUE(write_save(prepare_save(older), tell).saved.ok());
  EXPECT_TRUE(write_save(prepare_save(newer), tell).saved.ok());
  // Two more successful reports bring told from 1 to 3.
  EXPECT_EQ(told, 3);
  // newer is unchanged since second was prepared, so its encoding matches second's bytes.
  EXPECT_EQ(read_bytes(*file_for("/r")), std::string(second.bytes.data(), second.bytes.size()));
}

// /d/Data and /d/data share the documented name; whichever saves second gets a name of its own.
TEST(PersistTest, CaseVariantRootsKeepTwoCaches) {
  // Both orders are run, so the outcome does not depend on which case variant saves first.
  const std::pair<const char*, const char*> orders[] = {{"/d/Data", "/d/data"}, {"/d/data", "/d/Data"}};
  for (const auto& [first, second] : orders) {
    DataHome home;
    ASSERT_TRUE(save(sample(first)).ok());
    const fs::path documented = *file_for(first);
    ASSERT_TRUE(save(sample(second)).ok());
    EXPECT_EQ(file_for(first), documented) << first;
    EXPECT_NE(file_for(second), documented) << second;
    ASSERT_TRUE(save(sample(first)).ok());  // saving again keeps each in its file
    ASSERT_TRUE(save(sample(second)).ok());
    // Saving each root again reuses its own file: there are two files, not three.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.index_dir()), fs::directory_iterator()), 2) << first;

    std::vector<std::string> roots;
    for (const mft::VolumeIndex& index : load_all()) roots.push_back(index.root);
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, (std::vector<std::string>{"/d/Data", "/d/data"})) << first;

    delete_cache(first);  // the documented file goes; the second root's stays where it is
    EXPECT_FALSE(fs::exists(documented)) << first;
    const fs::path own = *file_for(second);
    EXPECT_NE(own, documented);
    EXPECT_TRUE(fs::exists(own)) << second;
    ASSERT_TRUE(save(sample(second)).ok());
    EXPECT_FALSE(fs::exists(documented)) << "one root, one file";
    delete_cache(second);
    // Deleting the second root removes its own file, leaving the folder empty.
    EXPECT_TRUE(fs::is_empty(home.index_dir())) << first;
  }
}

TEST(PersistTest, SaveMakesAnOlderFolderAndTemporaryFilePrivate) {
  DataHome home;
  fs::create_directories(home.index_dir());
  // The folder and a stale temporary file are given wider modes here, as a folder and file made
  // earlier might have.
  ASSERT_EQ(::chmod(home.index_dir().c_str(), 0755), 0);
  fs::path temp = *file_for("/r");
  temp.replace_extension("tmp");
  write_bytes(temp, "old");
  ASSERT_EQ(::chmod(temp.c_str(), 0644), 0);
  ASSERT_TRUE(save(sample("/r")).ok());
  // save tightens the existing folder to 0700, and the new cache is 0600 even though the stale
  // temporary file was 0644.
  EXPECT_EQ(mode_of(home.index_dir()), 0700u);
  EXPECT_EQ(mode_of(*file_for("/r")), 0600u);
  EXPECT_FALSE(fs::exists(temp));
}

TEST(PersistTest, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
  DataHome home;
  TempDir elsewhere;
  const fs::path victim = elsewhere.sub("victim");
  write_bytes(victim, "keep");
  fs::create_directories(home.index_dir());
  fs::path temp = *file_for("/r");
  temp.replace_extension("tmp");
  // The temporary name is a symlink to a file outside the cache folder.
  fs::create_symlink(victim, temp);
  ASSERT_TRUE(save(sample("/r")).ok());
  // The save replaced the link instead of writing through it, so the target keeps its bytes and
  // the cache still loads.
  EXPECT_EQ(read_bytes(victim), "keep");
  EXPECT_EQ(load_all().size(), 1u);
}

// Temporary files of a save: those last written before this process started are leftovers;
// a newer one may be a save in flight.
TEST(PersistTest, OnlyTemporaryFilesOlderThanTheProcessAreSwept) {
  DataHome home;
  fs::create_directories(home.index_dir());
  const fs::path old_temp = home.index_dir() / "0123456789abcdef.tmp";
  const fs::path new_temp = home.index_dir() / "fedcba9876543210.tmp";
  write_bytes(old_temp, "x");
  write_bytes(new_temp, "x");
  // Only the old file gets a timestamp before the process start; the new one keeps the time of its
  // write.
  const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old_temp.c_str(), long_ago, 0), 0);
  load_all();
  EXPECT_FALSE(fs::exists(old_temp));
  EXPECT_TRUE(fs::exists(new_temp));
}

// The sink sees the line of a rejected file before it is deleted: it stands in for a save that
// renames a fresh cache over the file in that moment.
TEST(PersistTest, ARejectedFileReplacedAfterItWasReadStays) {
  DataHome home;
  ASSERT_TRUE(save(sample("/r")).ok());
  const fs::path path = *file_for("/r");
  const std::string good = read_bytes(path);
  write_bytes(path, good.substr(0, good.size() - 1));  // truncated: rejected
  const fs::path fresh = home.index_dir() / "fresh";
  write_bytes(fresh, good);
  // The sink runs while the loader logs the rejection, and renames a good cache over the rejected
  // path in that moment.
  const stderr_log::Sink previous = stderr_log::set_sink([&](std::string_view) { fs::rename(fresh, path); });
  // The truncated copy that was read is rejected, so nothing loads, yet the file now at the path
  // is not deleted.
  EXPECT_TRUE(load_all().empty());
  stderr_log::set_sink(previous);
  EXPECT_EQ(read_bytes(path), good);
  // The next load finds the good cache that the sink put in place.
  EXPECT_EQ(load_all().size(), 1u);
}

}  // namespace
}  // namespace persist
