#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/walk/bulk_reader.h"
#include "core/walk/listing_reader.h"
#include "live/delete_subtree.h"
#include "live/diff_dir.h"
#include "live/handle_event.h"
#include "live_fixture.h"
#include "support/index_check.h"

namespace {

using live_testing::expect_same_content;
using live_testing::Tree;
using live::kMustScanSubDirs;

// A tree on disk, its index, and the diffing's state, with the change lines collected.
class LiveDiff : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { live_testing::use_private_settings(); }

  void index_tree() {
    ix = live_testing::scan(tree.root());
    state = monitor_mac::build_diff_state(ix);
  }

  // One event for the folder `rel`, with the pending folders worked off as a replay does.
  monitor_mac::EventOutcome event(const std::string& rel, uint32_t flags = 0) {
    monitor_mac::PendingDirs pending;
    monitor_mac::EventOutcome out = monitor_mac::handle_event(ix, state, tree.at(rel), flags, pending, sink());
    out.changes += monitor_mac::diff_pending(ix, state, pending, sink());
    return out;
  }

  monitor_mac::ChangeSink sink() {
    return [this](std::string line) { lines.push_back(std::move(line)); };
  }

  void expect_current() { expect_same_content(ix, live_testing::scan(tree.root())); }

  // Folders whose path is in `refused` open with `error` (the seam that plays what root never sees).
  void refuse(std::vector<std::string> refused, int error) {
    state.open_folder = [this, refused, error](std::string_view root, std::string_view rest) {
      for (const std::string& rel : refused)
        if (rest == rel) {
          errno = error;
          return live::OpenedFolder{live::UniqueFd(), live::classify_errno(error)};
        }
      return live::open_folder(root, rest);
    };
  }

  Tree tree;
  mft::VolumeIndex ix;
  monitor_mac::DiffState state;
  std::vector<std::string> lines;
};

// The program's standard error written to a file in the tree: its changes reach the index, but
// a line for them would change the file again.
TEST_F(LiveDiff, TheUnreportedFileChangesTheIndexWithoutALine) {
  tree.write("logs/stderr.txt", 10);
  tree.write("logs/other.txt", 10);
  index_tree();
  struct stat st;
  ASSERT_EQ(::stat(tree.at("logs/stderr.txt").c_str(), &st), 0);
  state.unreported = monitor_mac::FileIdentity{st.st_dev, st.st_ino};
  tree.write("logs/stderr.txt", 5000);
  tree.write("logs/other.txt", 20);
  EXPECT_EQ(event("logs").changes, 2u);
  EXPECT_EQ(lines, std::vector<std::string>{"~ " + tree.at("logs/other.txt") + " (20 bytes)"});
  expect_current();

  // Moved elsewhere in the tree, it arrives without a line; where it left is reported once.
  lines.clear();
  tree.rename("logs/stderr.txt", "stderr.txt");
  event("logs");
  event("");
  EXPECT_EQ(lines, std::vector<std::string>{"- " + tree.at("logs/stderr.txt")});
  expect_current();
}

TEST_F(LiveDiff, UnchangedFolderGivesNothing) {
  tree.write("d/f", 10);
  index_tree();
  EXPECT_EQ(event("d").changes, 0u);
  EXPECT_EQ(event("").changes, 0u);
  EXPECT_TRUE(lines.empty());
}

// Each change of one folder, made on disk after the index was built; the event names the folder.
struct Change {
  const char* name;
  std::function<void(const Tree&)> before;
  std::function<void(const Tree&)> change;
  const char* event;
  std::vector<std::string> lines;  // relative to the root
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class LiveDiffChange : public LiveDiff, public ::testing::WithParamInterface<Change> {};

TEST_P(LiveDiffChange, IndexEqualsAFreshScan) {
  const Change& c = GetParam();
  c.before(tree);
  index_tree();
  c.change(tree);
  const monitor_mac::EventOutcome out = event(c.event);
  EXPECT_FALSE(out.rescan);
  std::vector<std::string> expected;
  for (const std::string& line : c.lines) {
    const size_t space = line.find(' ');
    const size_t end = line.find(' ', space + 1);
    expected.push_back(line.substr(0, space + 1) + tree.at(line.substr(space + 1, end - space - 1)) +
                       (end == std::string::npos ? "" : line.substr(end)));
  }
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(out.changes, expected.size());
  expect_current();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LiveDiffChange,
    ::testing::Values(
        Change{"CreateFile", [](const Tree& t) { t.mkdir("d"); }, [](const Tree& t) { t.write("d/new", 5000); },
               "d", {"+ d/new"}},
        Change{"DeleteFile", [](const Tree& t) { t.write("d/old", 5000); }, [](const Tree& t) { t.remove("d/old"); },
               "d", {"- d/old"}},
        Change{"GrowFile", [](const Tree& t) { t.write("d/f", 10); }, [](const Tree& t) { t.write("d/f", 9000); },
               "d", {"~ d/f (9000 bytes)"}},
        Change{"RenameFile", [](const Tree& t) { t.write("d/a", 10); }, [](const Tree& t) { t.rename("d/a", "d/b"); },
               "d", {"- d/a", "+ d/b"}},
        Change{"CaseOnlyRenameOfAFolder", [](const Tree& t) { t.write("d/sub/f", 4096); },
               [](const Tree& t) { t.rename("d/sub", "d/SUB"); }, "d", {"- d/sub", "+ d/SUB"}},
        Change{"FileTurnedIntoFolder", [](const Tree& t) { t.write("d/x", 10); },
               [](const Tree& t) {
                 t.remove("d/x");
                 t.write("d/x/inner", 100);
               },
               "d", {"~ d/x (kind changed)", "+ d/x/inner"}},
        Change{"FolderTurnedIntoFile", [](const Tree& t) { t.write("d/x/inner", 100); },
               [](const Tree& t) {
                 t.remove("d/x");
                 t.write("d/x", 10);
               },
               "d", {"~ d/x (kind changed)"}},
        Change{"FolderGoneAndAFileOfAnotherCaseCome", [](const Tree& t) { t.write("d/a/inner", 100); },
               [](const Tree& t) {
                 t.remove("d/a");
                 t.write("d/A", 10);
               },
               "d", {"- d/a", "+ d/A"}},
        Change{"DeletedFolderIsOneLine", [](const Tree& t) { t.write("d/gone/a/b", 100); },
               [](const Tree& t) { t.remove("d/gone"); }, "d", {"- d/gone"}},
        Change{"FolderSwappedForALinkIsAFileNeverFollowed", [](const Tree& t) { t.write("d/sub/f", 100); },
               [](const Tree& t) {
                 t.remove("d/sub");
                 t.symlink("/usr", "d/sub");
               },
               "d", {"~ d/sub (kind changed)"}}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST_F(LiveDiff, BothSpellingsOfANameKeepTheirOwnRows) {
  tree.write("d/a", 10);
  tree.write("d/A", 20);
  index_tree();
  tree.write("d/a", 5000);
  EXPECT_EQ(event("d").changes, 1u);
  EXPECT_EQ(lines, std::vector<std::string>{"~ " + tree.at("d/a") + " (5000 bytes)"});
  expect_current();
}

TEST_F(LiveDiff, CaseOnlyRenameKeepsTheFolderNumberAndItsChildren) {
  tree.write("d/sub/f", 4096);
  index_tree();
  const uint64_t sub = *testing_support::frn_at(ix, tree.at("d/sub"));
  tree.rename("d/sub", "d/Sub");
  event("d");
  EXPECT_EQ(ix.path_of_frn(sub), tree.at("d/Sub"));
  EXPECT_EQ(ix.find(*testing_support::frn_at(ix, tree.at("d/Sub/f")))->parent, sub);
  tree.write("d/Sub/g", 10);
  EXPECT_EQ(event("d/Sub").changes, 1u);
  expect_current();
}

TEST_F(LiveDiff, DeepRescanOfASmallFolderFindsNestedChanges) {
  tree.write("big", 1 << 20);
  tree.write("d/a/b/c", 10);
  index_tree();
  tree.write("d/a/b/new", 10);
  tree.remove("d/a/b/c");
  const monitor_mac::EventOutcome out = event("d", kMustScanSubDirs);
  EXPECT_FALSE(out.rescan);
  EXPECT_EQ(out.changes, 2u);
  expect_current();
}

TEST_F(LiveDiff, DeepRescanOfTheRootOrALargeFolderAsksForARescan) {
  tree.write("d/big", 1 << 20);
  tree.write("small", 10);
  index_tree();
  EXPECT_TRUE(event("", kMustScanSubDirs).rescan);
  EXPECT_TRUE(event("d", kMustScanSubDirs).rescan);
  EXPECT_TRUE(lines.empty());
}

TEST_F(LiveDiff, EventsOutsideTheRootOrForUnknownFoldersAreIgnored) {
  tree.write("d/f", 10);
  index_tree();
  tree.write("d/g", 10);
  for (std::string path : {std::string("/elsewhere"), tree.root() + "x", tree.at("nope"), tree.at("d/f")}) {
    monitor_mac::PendingDirs pending;
    const auto out = monitor_mac::handle_event(ix, state, path, 0, pending, sink());
    EXPECT_EQ(out.changes, 0u) << path;
  }
  EXPECT_TRUE(lines.empty());
}

TEST_F(LiveDiff, EventPathsMatchFoldersExactlyBeforeIgnoringCase) {
  tree.write("x/f", 10);
  tree.write("X/f", 10);
  index_tree();
  tree.write("X/g", 10);
  EXPECT_EQ(event("X").changes, 1u);
  EXPECT_EQ(lines, std::vector<std::string>{"+ " + tree.at("X/g")});
}

// Where no row has the event's name, a row whose name is the same in lower case stands for it
// (the index has yet to learn a rename); with two such rows neither is diffed, since giving one
// the other's listing would lose its content. The parent's event then brings both right.
TEST_F(LiveDiff, AnEventNamesARowOfAnotherCaseOnlyWhenItIsTheOne) {
  const struct {
    std::vector<std::string> folders;
    std::string renamed, event;
    uint64_t changes;
  } cases[] = {
      {{"qx", "QX"}, "qx", "Qx", 0},
      {{"qx", "QX"}, "QX", "Qx", 0},
      {{"\xc3\xa9t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9", 1},  // été renamed Été
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renamed + " renamed " + c.event);
    Tree fresh;
    for (const std::string& folder : c.folders) fresh.write(folder + "/own", 10);
    ix = live_testing::scan(fresh.root());
    state = monitor_mac::build_diff_state(ix);
    fresh.rename(c.renamed, c.event);
    fresh.write(c.event + "/new", 10);
    monitor_mac::PendingDirs pending;
    EXPECT_EQ(monitor_mac::handle_event(ix, state, fresh.at(c.event), 0, pending, sink()).changes, c.changes);
    monitor_mac::handle_event(ix, state, fresh.root(), 0, pending, sink());
    monitor_mac::handle_event(ix, state, fresh.at(c.event), 0, pending, sink());
    expect_same_content(ix, live_testing::scan(fresh.root()));
  }
}

TEST_F(LiveDiff, SystemAreasOfTheSlashRootAreNeverLookedAt) {
  testing_support::IndexBuilder b;
  b.file("proc/x", 1, 1);
  b.file("home/f", 1, 1);
  mft::VolumeIndex root_ix = b.build("/");
  monitor_mac::DiffState st = monitor_mac::build_diff_state(root_ix);
  for (const char* path : {"/proc", "/proc/1", "/dev", "/sys/kernel", "/run/user", "/media/usb", "/mnt/x"}) {
    monitor_mac::PendingDirs pending;
    const auto out = monitor_mac::handle_event(root_ix, st, path, kMustScanSubDirs, pending, sink());
    EXPECT_EQ(out.changes, 0u) << path;
    EXPECT_FALSE(out.rescan) << path;
  }
}

TEST_F(LiveDiff, AMovedInSubtreeIsIndexedWhole) {
  tree.mkdir("d");
  index_tree();
  TempDir elsewhere;
  tree.write("../" + elsewhere.path().substr(elsewhere.path().rfind('/') + 1) + "/sub/deeper/f", 100);
  ASSERT_EQ(::rename((elsewhere.path() + "/sub").c_str(), tree.at("d/in").c_str()), 0);
  EXPECT_EQ(event("d").changes, 3u);
  EXPECT_EQ(lines, (std::vector<std::string>{"+ " + tree.at("d/in"), "+ " + tree.at("d/in/deeper"),
                                             "+ " + tree.at("d/in/deeper/f")}));
  expect_current();
}

// Lines of a folder's subtree come right after its own line, before its next sibling's.
TEST_F(LiveDiff, ANewSubtreeIsReportedInTheOrderOfARecursiveWalk) {
  tree.mkdir("d");
  index_tree();
  for (const char* rel : {"d/in/a/x", "d/in/a/y/z", "d/in/b/w", "d/in/c", "d/in/e/f/g/h"}) tree.write(rel, 10);
  std::vector<std::string> walk_order{"+ " + tree.at("d/in")};
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {  // readdir: directory order
      walk_order.push_back("+ " + entry.path().string());
      if (entry.is_directory()) walk(entry.path().string());
    }
  };
  walk(tree.at("d/in"));
  EXPECT_EQ(event("d").changes, walk_order.size());
  EXPECT_EQ(lines, walk_order);
  expect_current();
}

TEST_F(LiveDiff, AFolderThatMayNotBeReadIsKeptEmptyAsAScanRecordsIt) {
  tree.write("big", 1 << 20);
  tree.write("d/locked/a/b", 100);
  tree.write("d/locked/c", 100);
  tree.write("d/open", 100);
  index_tree();
  refuse({"d/locked"}, EACCES);
  event("d", kMustScanSubDirs);

  // The walker, told the same, lists the folder as a childless row.
  struct Refusing final : walk::FolderReader {
    std::string path;
    walk_portable::ListingReader listing;
    walk_mac::BulkReader bulk{listing};
    std::optional<walk::OpenFolder> read(const walk::FolderRef& f, walk::FolderListing& out) const override {
      if (f.path == path) return std::nullopt;
      return bulk.read(f, out);
    }
  } reader;
  reader.path = tree.at("d/locked");
  expect_same_content(ix, live_testing::scan(tree.root(), reader));
  ASSERT_TRUE(testing_support::frn_at(ix, tree.at("d/locked")));
}

TEST_F(LiveDiff, APassingFailureLeavesTheSubtreeAlone) {
  tree.write("big", 1 << 20);
  tree.write("d/busy/a/b", 100);
  index_tree();
  const mft::VolumeIndex before = live_testing::scan(tree.root());
  for (int error : {EMFILE, ENFILE, ENOMEM, EINTR, EIO}) {
    refuse({"d/busy", "d/busy/a"}, error);
    EXPECT_EQ(event("d/busy").changes, 0u);
    EXPECT_EQ(event("d", kMustScanSubDirs).changes, 0u);
  }
  EXPECT_TRUE(lines.empty());
  expect_same_content(ix, before);
}

// A folder's row takes its own time from the disk when the folder is read again (a change of its
// entries moved it), and a subfolder's row the time its listing shows (a program set it); neither
// is a change line.
TEST_F(LiveDiff, FoldersTakeTheirTimesFromTheDisk) {
  tree.write("d/sub/f", 10);
  index_tree();
  tree.write("d/new", 10);
  const struct timespec long_ago[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tree.at("d/sub").c_str(), long_ago, 0), 0);
  EXPECT_EQ(event("d").changes, 1u);
  EXPECT_EQ(lines, std::vector<std::string>{"+ " + tree.at("d/new")});
  live_testing::expect_same_times(ix, live_testing::scan(tree.root()));
}

// Another folder took the name of an indexed one between two reads (moved there): the name pairs
// it with the old row, so only the stream's MovedIn has it read whole. A folder that the batch
// added from the disk already is not read twice.
TEST_F(LiveDiff, AFolderMovedInIsReadWholeUnlessThisBatchAddedIt) {
  tree.write("d/x/sub/f", 10);
  index_tree();
  tree.remove("d/x");
  tree.write("d/x/sub/g", 20);
  monitor_mac::begin_batch(state);
  event("d");
  EXPECT_EQ(event("d/x", live::kMovedIn).changes, 2u);  // - d/x/sub/f, + d/x/sub/g
  expect_current();

  std::vector<std::string> opened;
  state.open_folder = [&opened](std::string_view root, std::string_view rest) {
    opened.emplace_back(rest);
    return live::open_folder(root, rest);
  };
  monitor_mac::begin_batch(state);
  tree.write("d/y/sub/h", 5);
  event("d");  // adds y whole
  opened.clear();
  EXPECT_EQ(event("d/y", live::kMovedIn).changes, 0u);
  EXPECT_EQ(opened, std::vector<std::string>{"d/y"});
  expect_current();
}

TEST_F(LiveDiff, AFolderThatIsGoneIsRemovedWithItsSubtree) {
  tree.write("d/sub/a/b", 100);
  index_tree();
  tree.remove("d/sub");
  EXPECT_EQ(event("d/sub").changes, 1u);
  EXPECT_EQ(lines, std::vector<std::string>{"- " + tree.at("d/sub") + " (subtree)"});
  expect_current();
}

TEST_F(LiveDiff, TheRootIsNeverRemoved) {
  tree.write("f", 10);
  index_tree();
  refuse({""}, ENOENT);
  EXPECT_EQ(event("").changes, 0u);
  EXPECT_EQ(ix.files, 1u);
}

TEST_F(LiveDiff, ANameThatIsNotUtf8KeepsItsSubtree) {
  const std::string bad = "caf\xE9";  // Latin-1, not UTF-8
  tree.write(bad + "/inner/f", 100);
  tree.write("ok", 1 << 20);
  index_tree();
  tree.write(bad + "/inner/g", 200);
  tree.write(bad + "/h", 300);
  const std::string lossy = "caf\xEF\xBF\xBD";
  EXPECT_EQ(event(lossy).changes, 1u);
  EXPECT_EQ(event(lossy + "/inner").changes, 1u);
  EXPECT_EQ(event("", 0).changes, 0u);
  EXPECT_FALSE(event(lossy, kMustScanSubDirs).rescan);
  expect_current();
  EXPECT_EQ(ix.files, 4u);
}

// "dup\xff" and "dup\xfe" are both spelled "dup\uFFFD" in the index: an event for that path may
// be about either folder, and each must keep its own content, also in a folder of the same name
// below them.
TEST_F(LiveDiff, FoldersWhoseNamesDecodeAlikeKeepTheirOwnContent) {
  const std::string lossy = "dup\xEF\xBF\xBD";
  struct Change {
    const char* what;
    std::function<void(const Tree&)> change;
    std::string event;
  };
  const std::vector<Change> changes = {
      {"a file in the first", [](const Tree& t) { t.write("dup\xFF/new", 30); }, lossy},
      {"a file in the second", [](const Tree& t) { t.write("dup\xFE/new", 40); }, lossy},
      {"a file in a subfolder of each",
       [](const Tree& t) {
         t.write("dup\xFF/sub/x2", 50);
         t.write("dup\xFE/sub/y2", 60);
       },
       lossy + "/sub"},
      {"the first removed", [](const Tree& t) { t.remove("dup\xFF"); }, ""},
      {"a third made", [](const Tree& t) { t.write("dup\xFD/z", 70); }, ""},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    tree.remove("");
    tree.write("dup\xFF/a", 10);
    tree.write("dup\xFF/sub/x", 11);
    tree.write("dup\xFE/b", 20);
    tree.write("dup\xFE/sub/y", 21);
    index_tree();
    c.change(tree);
    event(c.event);
    expect_current();
    // Every name was learned on the way: a later change is found directly.
    tree.write("dup\xFE/sub/later", 80);
    event(lossy + "/sub");
    expect_current();
  }
}

TEST_F(LiveDiff, ANewFolderOfAThousandFilesIsAThousandAndOneLines) {
  tree.mkdir("d");
  index_tree();
  for (int i = 0; i < 1000; ++i) tree.write("d/new/f" + std::to_string(i), 1);
  EXPECT_EQ(event("d").changes, 1001u);
  EXPECT_EQ(lines.size(), 1001u);
  lines.clear();
  tree.remove("d/new");
  EXPECT_EQ(event("d").changes, 1u);
  expect_current();
}

TEST_F(LiveDiff, DeletingASubtreeCorrectsTheAncestorsOnce) {
  testing_support::IndexBuilder b;
  b.file("a/b/c/f", 1, 4096);
  b.file("a/b/g", 1, 8192);
  b.file("a/h", 1, 100);
  mft::VolumeIndex index = b.build("/r");
  monitor_mac::DiffState st = monitor_mac::build_diff_state(index);
  monitor_mac::delete_subtree_fast(index, st, b.frn_of("a/b"));
  EXPECT_EQ(index.files, 1u);
  EXPECT_EQ(index.dirs, 1u);
  EXPECT_EQ(index.total_bytes, 100u);
  testing_support::expect_index_invariants(index);
  monitor_mac::delete_subtree_fast(index, st, b.frn_of("a/b"));  // a second time changes nothing
  EXPECT_EQ(index.files, 1u);
}

TEST_F(LiveDiff, NewFrnsLieAboveEveryFrnTheIndexHeld) {
  testing_support::IndexBuilder b;
  b.file("a", 1, 1);
  b.file("b", 1, 1);
  mft::VolumeIndex index = b.build("/r");
  index.apply_delete(b.frn_of("b"));
  EXPECT_EQ(monitor_mac::build_diff_state(index).next_frn, b.frn_of("b") + 1);
  EXPECT_EQ(monitor_mac::build_diff_state(mft::VolumeIndex{}).next_frn, 6u);
}

}  // namespace
