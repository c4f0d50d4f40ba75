// The Trash guard at the moment of the move: one table of what changes between the page's check
// and the click, each then a move to the Trash, with every distinct content checked on disk
// afterwards; the lock that serialises batches, identity, links on the path and Trash folders.
#include "features/files/batch_guard.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "features/analysis/audit/collect.h"
#include "features/analysis/hash_file.h"
#include "features/files/audit_again.h"
#include "features/files/delete_paths.h"
#include "app/state/recording_sink.h"
#include "app/state/state_for_tests.h"
#include "base/text/utf8.h"
#include "support/bind_mount.h"
#include "support/coarse_volume.h"
#include "support/index_check.h"
#include "support/overlay_mount.h"
#include "support/saved_env.h"
#include "support/saved_working_folder.h"
#include "support/temp_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;

// A Trash that really takes the files away: into a Trash folder of the fixture. `after_first`,
// when set, runs once, right after the batch's first move and before it returns: another
// program's change while the batch runs, at a moment the test controls.
class RenamingTrash final : public Trash {
 public:
  explicit RenamingTrash(std::string files) : files_(std::move(files)) {}
  std::optional<std::string> move_to_trash(const std::string& path) override {
    const std::string into = files_ + "/" + std::to_string(next_++) + "-" + fs::path(path).filename().string();
    if (::rename(path.c_str(), into.c_str()) != 0) return "No such file or directory";
    if (auto change = std::exchange(after_first, nullptr)) change();
    return std::nullopt;
  }

  std::function<void()> after_first;

 private:
  std::string files_;
  std::atomic<int> next_{0};
};

// The Trash rule of a home Trash in the fixture, no mount's.
std::shared_ptr<const paths::TrashRule> trash_rule(const std::string& home_trash) {
  return std::make_shared<const paths::TrashRule>(home_trash, std::vector<std::string>{}, ::getuid());
}

const audit::TaskRunner kInPlace = [](std::function<audit::AuditOut()> work) { return work(); };
const audit::AfterReply kReleaseInPlace = [](const std::function<void()>& job) { job(); };

// The files an audit's record calls safe, or the audit's message.
using SafeFiles = std::variant<std::set<std::string>, std::string>;
SafeFiles safe_files(const audit::AuditOutcome& outcome) {
  if (const auto* refusal = std::get_if<std::string>(&outcome)) return *refusal;
  std::set<std::string> safe;
  for (const reply::SafePath& file : std::get<audit::AuditOut>(outcome).safe_paths) safe.insert(file.first);
  return safe;
}

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Public: the table's changes act on the fixture.
class BatchGuardTest : public ::testing::Test {
 public:
  // Also between the cases of a table: the files as the page checked them, and a fresh gate.
  void SetUp() override {
    for (const char* folder :
         {"photos", "backup", "other", "empty/a/b", "home/.local/share/Trash/files", "drive/.Trash-0/files", "bin"})
      fs::create_directories(at(folder));
    write("photos/a.jpg", "AAAA");
    write("backup/a.jpg", "AAAA");
    write("photos/b.jpg", "BBBB");
    gate_ = std::make_unique<MoveGate>();
    guard_.gate = gate_.get();
    guard_.trash = trash_rule(at("home/.local/share/Trash"));
    guard_.threads = 2;
  }

  std::string at(const std::string& relative) const { return root_ + "/" + relative; }
  void write(const std::string& relative, const std::string& text) { std::ofstream(at(relative)) << text; }
  static std::string hash_of(const std::string& text) {
    TempDir dir;
    std::ofstream(dir.sub("f")) << text;
    return analysis::hash_file(dir.sub("f")).text;
  }

  // A copy from the Duplicates view, verified with `text`, whose group is `copies`.
  Reliance copy(const std::vector<std::string>& copies, const std::string& text = "AAAA") const {
    Reliance reliance{Reliance::Kind::kCopy, hash_of(text), {}, "", false, {}};
    for (const std::string& relative : copies) reliance.copies.push_back(at(relative));
    return reliance;
  }

  reply::Answer trash(const std::vector<std::string>& relatives, const Reliances& reliances) {
    std::vector<std::string> paths;
    for (const std::string& relative : relatives) paths.push_back(at(relative));
    return delete_paths(state_, paths, bin_, reliances, guard_);
  }

  // An index of location `vol` at `root` (relative), holding these files (relative to it) of 4
  // bytes each; the guard then audits again for real, over the installed indexes.
  void install(uint32_t vol, const std::string& root, const std::vector<std::string>& files) {
    testing_support::IndexBuilder builder;
    for (const std::string& file : files) builder.file(file, 4, 4096);
    state_.indexes.lock()->insert_or_assign(vol, builder.build(root.empty() ? root_ : at(root)));
    guard_.audit = audit_again_with(app_, kInPlace, kReleaseInPlace);
  }
  audit::AuditOutcome audit_now(const std::string& relative) {
    return audit::audit_folder_record(app_, at(relative), false, kInPlace);
  }
  Reliance audited(const std::string& folder, bool ignore_dotfiles = false,
                   std::optional<uint64_t> accepted = {}) const {
    return Reliance{Reliance::Kind::kAudited, "", {}, at(folder), ignore_dotfiles, accepted};
  }
  // Whether the answer holds `relative` back for `reason`.
  bool held_for(const reply::Answer& answer, const std::string& relative, const std::string& reason) const {
    return answer.text.find(R"([")" + at(relative) + R"(",")" + reason) != std::string::npos;
  }

  // Every distinct content of the files outside the fixture's Trash folders.
  std::set<std::string> contents() const {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string path = entry.path().string();
      if (entry.is_regular_file() && !entry.is_symlink() && path.find("/.Trash") == std::string::npos &&
          path.find("/Trash/") == std::string::npos && path.find("/bin/") == std::string::npos)
        found.insert(read(path));
    }
    return found;
  }

  TempDir dir_;
  const std::string root_ = fs::canonical(dir_.path()).string();
  std::unique_ptr<state::AppState> owned_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_;
  std::unique_ptr<MoveGate> gate_;
  GuardSetup guard_;
  RenamingTrash bin_{root_ + "/bin"};
  testing_support::RecordingSink sink_;
  const state::App app_{state_, sink_};
};

// What changes between the check and the click, then the move of photos/a.jpg (verified as a
// copy of backup/a.jpg): held back with the reason, or moved; every content on disk at the click
// is still there after it.
TEST_F(BatchGuardTest, WhatChangesBetweenTheCheckAndTheClick) {
  struct Case {
    const char* name;
    std::function<void(BatchGuardTest&)> change;
    std::vector<std::string> batch;
    std::vector<std::string> copies;
    const char* held;  // the reason, or nullptr when photos/a.jpg goes
  };
  const Case cases[] = {
      {"nothing changes", [](BatchGuardTest&) {}, {"photos/a.jpg"}, {"photos/a.jpg", "backup/a.jpg"}, nullptr},
      {"the twin deleted", [](BatchGuardTest& t) { fs::remove(t.at("backup/a.jpg")); }, {"photos/a.jpg"},
       {"photos/a.jpg", "backup/a.jpg"}, kHeldNoCopy},
      {"the twin edited", [](BatchGuardTest& t) { t.write("backup/a.jpg", "AAAZ"); }, {"photos/a.jpg"},
       {"photos/a.jpg", "backup/a.jpg"}, kHeldNoCopy},
      {"the file itself edited", [](BatchGuardTest& t) { t.write("photos/a.jpg", "AAAZ"); }, {"photos/a.jpg"},
       {"photos/a.jpg", "backup/a.jpg"}, kHeldChanged},
      {"the twin's folder swapped for a link to the file's folder",
       [](BatchGuardTest& t) {
         fs::remove_all(t.at("backup"));
         fs::create_directory_symlink(t.at("photos"), t.at("backup"));
       },
       {"photos/a.jpg"}, {"photos/a.jpg", "backup/a.jpg"}, kHeldNoCopy},
      {"the twin's folder swapped for a link to a folder with a true copy",
       [](BatchGuardTest& t) {
         fs::rename(t.at("backup"), t.at("other/backup"));
         fs::create_directory_symlink(t.at("other/backup"), t.at("backup"));
       },
       {"photos/a.jpg"}, {"photos/a.jpg", "backup/a.jpg"}, kHeldNoCopy},
      {"the twin swapped for a link to the file", [](BatchGuardTest& t) {
         fs::remove(t.at("backup/a.jpg"));
         fs::create_symlink(t.at("photos/a.jpg"), t.at("backup/a.jpg"));
       }, {"photos/a.jpg"}, {"photos/a.jpg", "backup/a.jpg"}, kHeldNoCopy},
      {"the twin swapped for a hard link of the file", [](BatchGuardTest& t) {
         fs::remove(t.at("backup/a.jpg"));
         fs::create_hard_link(t.at("photos/a.jpg"), t.at("backup/a.jpg"));
       }, {"photos/a.jpg"}, {"photos/a.jpg", "backup/a.jpg"}, kHeldNoCopy},
      {"the twin in the same batch, after it", [](BatchGuardTest&) {}, {"photos/a.jpg", "backup/a.jpg"},
       {"photos/a.jpg", "backup/a.jpg"}, kHeldNoCopy},
      {"the twin's folder in the same batch", [](BatchGuardTest&) {}, {"photos/a.jpg", "backup"},
       {"photos/a.jpg", "backup/a.jpg"}, kHeldNoCopy},
      {"the only other copy in the home Trash", [](BatchGuardTest& t) {
         fs::rename(t.at("backup/a.jpg"), t.at("home/.local/share/Trash/files/a.jpg"));
       }, {"photos/a.jpg"}, {"photos/a.jpg", "home/.local/share/Trash/files/a.jpg"}, kHeldNoCopy},
      {"the only other copy in a drive's Trash", [](BatchGuardTest& t) {
         fs::rename(t.at("backup/a.jpg"), t.at("drive/.Trash-0/files/a.jpg"));
       }, {"photos/a.jpg"}, {"photos/a.jpg", "drive/.Trash-0/files/a.jpg"}, kHeldNoCopy},
      {"the file's own folder swapped for a link", [](BatchGuardTest& t) {
         fs::rename(t.at("photos"), t.at("other/photos"));
         fs::create_directory_symlink(t.at("other/photos"), t.at("photos"));
       }, {"photos/a.jpg"}, {"photos/a.jpg", "backup/a.jpg"}, nullptr},  // resolved: the real file goes
  };
  for (const Case& c : cases) {
    SetUp();
    // The page's check passed here; then the world changes, then the click.
    c.change(*this);
    const std::set<std::string> before = contents();
    const Reliances reliances = {{at("photos/a.jpg"), copy(c.copies)}, {at("backup/a.jpg"), copy(c.copies)}};
    const reply::Answer answer = trash(c.batch, reliances);
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.text;
    const bool held = answer.text.find("\"held\":[[\"" + at("photos/a.jpg") + "\"") != std::string::npos;
    EXPECT_EQ(held, c.held != nullptr) << c.name << ": " << answer.text;
    if (c.held) {
      EXPECT_NE(answer.text.find(c.held), std::string::npos) << c.name << ": " << answer.text;
    }
    EXPECT_EQ(contents(), before) << c.name;
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
}

// Another program's change while a batch runs, after its first item moved: photos/b.jpg goes
// first, then photos/a.jpg (or its folder) relies on backup/a.jpg, the only other AAAA. Whatever
// the change, every content there right after it is still outside the Trash when the batch is
// done; with nothing changed, the item goes. File times prove nothing: an edit whose times are
// put back as they were, or earlier, is seen by its bytes.
TEST_F(BatchGuardTest, WhatChangesWhileTheBatchRuns) {
  using Change = std::function<void(BatchGuardTest&)>;
  // Rewrites a file in place, its times then set back to theirs before the edit, minus `back`.
  const auto edit_keeping_times = [](const char* relative, time_t back) {
    return [relative, back](BatchGuardTest& t) {
      struct stat before {};
      ASSERT_EQ(::stat(t.at(relative).c_str(), &before), 0);
      t.write(relative, "AAAZ");
      timespec times[2] = {before.st_atim, before.st_mtim};
      times[0].tv_sec -= back;
      times[1].tv_sec -= back;
      ASSERT_EQ(::utimensat(AT_FDCWD, t.at(relative).c_str(), times, 0), 0);
    };
  };
  const auto replace_by_rename = [](const char* relative) {
    return [relative](BatchGuardTest& t) {
      t.write("other/new", "ZZZZ");
      fs::rename(t.at("other/new"), t.at(relative));
    };
  };
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing changes", [](BatchGuardTest&) {}},
      {"the copy deleted", [](BatchGuardTest& t) { fs::remove(t.at("backup/a.jpg")); }},
      {"the file edited in place, its times kept", edit_keeping_times("photos/a.jpg", 0)},
      {"the file edited in place, its times set back", edit_keeping_times("photos/a.jpg", 3600)},
      {"the copy edited in place, its times kept", edit_keeping_times("backup/a.jpg", 0)},
      {"the file replaced by rename", replace_by_rename("photos/a.jpg")},
      {"the copy replaced by rename", replace_by_rename("backup/a.jpg")},
  };
  struct Kind {
    const char* name;
    const char* first;  // what goes first, the change right after it
    const char* item;   // what goes second, relying on backup/a.jpg
    std::function<Reliances(BatchGuardTest&)> reliances;
  };
  const Kind kinds[] = {
      {"a copy", "photos/b.jpg", "photos/a.jpg",
       [](BatchGuardTest& t) {
         return Reliances{{t.at("photos/b.jpg"), t.copy({"photos/b.jpg", "backup/b.jpg"}, "BBBB")},
                          {t.at("photos/a.jpg"), t.copy({"photos/a.jpg", "backup/a.jpg"})}};
       }},
      // Both files of one audited folder: the folder's audit is made for the first.
      {"an audited file", "photos/b.jpg", "photos/a.jpg",
       [](BatchGuardTest& t) {
         return Reliances{{t.at("photos/b.jpg"), t.audited("photos")}, {t.at("photos/a.jpg"), t.audited("photos")}};
       }},
      // After the user's own pick.
      {"an audited folder", "other/start.txt", "photos",
       [](BatchGuardTest& t) { return Reliances{{t.at("photos"), t.audited("photos")}}; }},
  };
  for (const Kind& kind : kinds)
    for (const auto& [change_name, change] : changes) {
      const std::string name = std::string(kind.name) + ", " + change_name;
      SetUp();
      write("backup/b.jpg", "BBBB");
      write("other/start.txt", "");
      install(1, "", {"photos/a.jpg", "photos/b.jpg", "backup/a.jpg", "backup/b.jpg"});
      std::set<std::string> after_change;
      bin_.after_first = [&, change = change] {
        change(*this);
        after_change = contents();
      };
      const reply::Answer answer = trash({kind.first, kind.item}, kind.reliances(*this));
      ASSERT_TRUE(answer.ok) << name << ": " << answer.text;
      EXPECT_FALSE(fs::exists(at(kind.first))) << name << ": " << answer.text;
      const bool nothing_changed = std::string(change_name) == "nothing changes";
      EXPECT_EQ(held_for(answer, kind.item, ""), !nothing_changed) << name << ": " << answer.text;
      EXPECT_EQ(contents(), after_change) << name << ": " << answer.text;
      fs::remove_all(root_);
      fs::create_directories(root_);
    }
}

// On a file system whose times step by whole seconds, a rewrite within one second leaves every
// time of the file as it was (the test rewrites until one lands so, and checks it): the guard
// sees the change by the bytes, for a duplicate copy and for an audited file, whichever of the
// two files was rewritten. The whole fixture lies on such a volume, mounted over its folder.
TEST_F(BatchGuardTest, ARewriteWithinOneSecondOfCoarseTimesIsSeenByItsBytes) {
  const testing_support::CoarseVolume volume(root_);
  if (!volume.made()) GTEST_SKIP() << volume.refusal();
  const auto times_of = [](const struct stat& st) {
    return std::tuple(st.st_atim.tv_sec, st.st_atim.tv_nsec, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                      st.st_ctim.tv_sec, st.st_ctim.tv_nsec, st.st_size);
  };
  // Rewrites the file in place with other bytes of its size until every time and the size read
  // as before the rewrite (a rewrite that happens to cross a second is followed by another).
  const auto rewrite_within_a_second = [&](const std::string& relative) {
    constexpr int kTries = 16;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      struct stat before {}, after {};
      ASSERT_EQ(::stat(at(relative).c_str(), &before), 0);
      ASSERT_EQ(before.st_mtim.tv_nsec, 0) << "the volume's times have nanoseconds";
      write(relative, attempt % 2 == 0 ? "AAAZ" : "AAAY");
      ASSERT_EQ(::stat(at(relative).c_str(), &after), 0);
      if (times_of(before) == times_of(after)) return;
    }
    FAIL() << kTries << " rewrites in a row each crossed a second";
  };
  const struct {
    const char* kind;
    const char* rewritten;  // none: nothing changes
    bool audited;
  } cases[] = {
      {"a copy", nullptr, false},           {"a copy", "backup/a.jpg", false},
      {"a copy", "photos/a.jpg", false},    {"an audited file", nullptr, true},
      {"an audited file", "backup/a.jpg", true}, {"an audited file", "photos/a.jpg", true},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.kind) + ", " + (c.rewritten ? c.rewritten : "nothing") + " rewritten";
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    SetUp();
    write("backup/b.jpg", "BBBB");
    install(1, "", {"photos/a.jpg", "photos/b.jpg", "backup/a.jpg", "backup/b.jpg"});
    const Reliances reliances =
        c.audited ? Reliances{{at("photos/b.jpg"), audited("photos")}, {at("photos/a.jpg"), audited("photos")}}
                  : Reliances{{at("photos/b.jpg"), copy({"photos/b.jpg", "backup/b.jpg"}, "BBBB")},
                              {at("photos/a.jpg"), copy({"photos/a.jpg", "backup/a.jpg"})}};
    std::set<std::string> after_change;
    bin_.after_first = [&] {
      if (c.rewritten) rewrite_within_a_second(c.rewritten);
      after_change = contents();
    };
    const reply::Answer answer = trash({"photos/b.jpg", "photos/a.jpg"}, reliances);
    ASSERT_TRUE(answer.ok) << name << ": " << answer.text;
    EXPECT_EQ(held_for(answer, "photos/a.jpg", ""), c.rewritten != nullptr) << name << ": " << answer.text;
    EXPECT_EQ(contents(), after_change) << name << ": " << answer.text;
  }
}

// The copies' folder is walked for the first item and kept open; then another program moves the
// folder above it into the Trash and leaves a link to it in its place. The path still reaches
// the same folder, now in the Trash: the second item's copy is none, and the item stays.
TEST_F(BatchGuardTest, AFolderOnTheCopysWayMovedIntoTheTrashBehindALinkHoldsNoCopy) {
  fs::create_directories(at("store/set"));
  write("store/set/a.jpg", "AAAA");
  write("store/set/b.jpg", "BBBB");
  fs::remove(at("backup/a.jpg"));
  bin_.after_first = [&] {
    fs::rename(at("store"), at("home/.local/share/Trash/files/store"));
    fs::create_directory_symlink(at("home/.local/share/Trash/files/store"), at("store"));
  };
  const reply::Answer answer = trash({"photos/b.jpg", "photos/a.jpg"},
                                     {{at("photos/b.jpg"), copy({"store/set/b.jpg"}, "BBBB")},
                                      {at("photos/a.jpg"), copy({"store/set/a.jpg"})}});
  EXPECT_FALSE(fs::exists(at("photos/b.jpg"))) << answer.text;
  EXPECT_TRUE(held_for(answer, "photos/a.jpg", kHeldNoCopy)) << answer.text;
  EXPECT_EQ(read(at("photos/a.jpg")), "AAAA");
}

// An audited folder whose own files went first in the batch, each checked at its own move: the
// index still lists them, and the folder's audit at its move passes over what the batch moved; a
// file of it that another program deleted meanwhile is lost to that audit, and the folder stays.
TEST_F(BatchGuardTest, AnAuditedFolderGoesAfterTheFilesOfItTheBatchMoved) {
  struct Case {
    const char* name;
    std::function<void(BatchGuardTest&)> change;  // right after the first move
    const char* held;                              // the folder's reason, or nullptr when it goes
  };
  const Case cases[] = {
      {"nothing else changes", [](BatchGuardTest&) {}, nullptr},
      {"a file not in the batch deleted by another program",
       [](BatchGuardTest& t) { fs::remove(t.at("photos/c.jpg")); }, kHeldAuditStale},
  };
  for (const Case& c : cases) {
    SetUp();
    write("backup/b.jpg", "BBBB");
    write("photos/c.jpg", "CCCC");
    write("backup/c.jpg", "CCCC");
    install(1, "", {"photos/a.jpg", "photos/b.jpg", "photos/c.jpg", "backup/a.jpg", "backup/b.jpg", "backup/c.jpg"});
    bin_.after_first = [&, change = c.change] { change(*this); };
    const Reliances reliances = {{at("photos/a.jpg"), audited("photos")},
                                 {at("photos/b.jpg"), audited("photos")},
                                 {at("photos"), audited("photos")}};
    const reply::Answer answer = trash({"photos/a.jpg", "photos/b.jpg", "photos"}, reliances);
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.text;
    EXPECT_FALSE(fs::exists(at("photos/a.jpg"))) << c.name << ": " << answer.text;
    EXPECT_FALSE(fs::exists(at("photos/b.jpg"))) << c.name << ": " << answer.text;
    EXPECT_EQ(fs::exists(at("photos")), c.held != nullptr) << c.name << ": " << answer.text;
    if (c.held) {
      EXPECT_TRUE(held_for(answer, "photos", c.held)) << c.name << ": " << answer.text;
    } else {
      EXPECT_EQ(answer, reply::Answer::json("3")) << c.name;
    }
    EXPECT_EQ(contents(), (std::set<std::string>{"AAAA", "BBBB", "CCCC"})) << c.name;
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
}

// An empty folder is looked at on disk at its own move: something saved or renamed into it
// after the batch began keeps it, with what it holds.
TEST_F(BatchGuardTest, AnEmptyFolderFilledWhileTheBatchRunsStays) {
  const std::vector<std::pair<const char*, std::function<void(BatchGuardTest&)>>> changes = {
      {"a file saved in it", [](BatchGuardTest& t) { t.write("empty/a/b/download.part", "x"); }},
      {"a file renamed into it", [](BatchGuardTest& t) { fs::rename(t.at("photos/a.jpg"), t.at("empty/a/a.jpg")); }},
  };
  for (const auto& [name, change] : changes) {
    SetUp();
    std::set<std::string> after_change;
    bin_.after_first = [&, change = change] {
      change(*this);
      after_change = contents();
    };
    const reply::Answer answer =
        trash({"photos/b.jpg", "empty"}, {{at("empty"), Reliance{Reliance::Kind::kEmpty, "", {}, "", false, {}}}});
    EXPECT_TRUE(held_for(answer, "empty", kHeldNotEmpty)) << name << ": " << answer.text;
    EXPECT_EQ(contents(), after_change) << name;
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
}

// Two tabs each confirm one of two copies: the first goes, the second is held back, whether
// the batches come one after the other or at once.
TEST_F(BatchGuardTest, TwoTabsConfirmingTheTwoCopiesLeaveOne) {
  const Reliance pair = copy({"photos/a.jpg", "backup/a.jpg"});
  EXPECT_EQ(trash({"photos/a.jpg"}, {{at("photos/a.jpg"), pair}}), reply::Answer::json("0"));
  const reply::Answer second = trash({"backup/a.jpg"}, {{at("backup/a.jpg"), pair}});
  EXPECT_NE(second.text.find(kHeldNoCopy), std::string::npos) << second.text;
  EXPECT_EQ(contents(), (std::set<std::string>{"AAAA", "BBBB"}));

  for (int round = 0; round < 20; ++round) {
    SetUp();
    std::thread tab([&] { trash({"photos/a.jpg"}, {{at("photos/a.jpg"), pair}}); });
    trash({"backup/a.jpg"}, {{at("backup/a.jpg"), pair}});
    tab.join();
    EXPECT_EQ(contents(), (std::set<std::string>{"AAAA", "BBBB"})) << round;
  }
}

// The home Trash's files/ bind-mounted inside a location is a Trash by its device and inode: the
// only other copy, moved there, seen through the mount is no copy that stays.
TEST_F(BatchGuardTest, TheHomeTrashMountedElsewhereHoldsNoCopy) {
  fs::create_directories(at("other/mirror"));
  const testing_support::BindMount mirror(at("home/.local/share/Trash/files"), at("other/mirror"));
  if (!mirror.made()) GTEST_SKIP() << mirror.refusal();
  fs::rename(at("backup/a.jpg"), at("home/.local/share/Trash/files/a.jpg"));
  const reply::Answer answer = trash({"photos/a.jpg"}, {{at("photos/a.jpg"), copy({"other/mirror/a.jpg"})}});
  EXPECT_TRUE(held_for(answer, "photos/a.jpg", kHeldNoCopy)) << answer.text;
  EXPECT_EQ(read(at("photos/a.jpg")), "AAAA");
}

// A file seen through an overlay's merged view is the file in its own layer, whatever device the
// view reports: never the copy that stays of it, either way round, nor while its layer's folder
// goes later in the batch; a file of the same bytes that is another file of a layer is a copy.
TEST_F(BatchGuardTest, AnOverlaysMergedViewIsTheFileInItsLayer) {
  testing_support::OverlayMount overlay(at("ovl"));
  fs::create_directories(at("ovl/lower/d"));
  for (const char* file : {"ovl/lower/a.jpg", "ovl/upper/u.jpg", "ovl/lower/d/a.jpg", "ovl/lower/other.jpg"})
    write(file, "AAAA");
  if (!overlay.mount()) GTEST_SKIP() << overlay.refusal();
  guard_.layers = platform::OverlayLayers::system();
  const struct {
    const char* item;
    const char* copy;
    const char* later;  // a hand pick after it in the batch, or none
    bool moves;
  } cases[] = {
      {"ovl/lower/a.jpg", "ovl/merged/a.jpg", nullptr, false},
      {"ovl/merged/a.jpg", "ovl/lower/a.jpg", nullptr, false},
      {"ovl/merged/u.jpg", "ovl/upper/u.jpg", nullptr, false},
      {"ovl/upper/u.jpg", "ovl/merged/u.jpg", nullptr, false},
      {"photos/a.jpg", "ovl/merged/d/a.jpg", "ovl/lower/d", false},
      {"photos/a.jpg", "ovl/merged/other.jpg", nullptr, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> batch{c.item};
    if (c.later) batch.push_back(c.later);
    const reply::Answer answer = trash(batch, {{at(c.item), copy({c.copy})}});
    EXPECT_EQ(held_for(answer, c.item, kHeldNoCopy), !c.moves) << c.item << " " << c.copy << ": " << answer.text;
    EXPECT_EQ(fs::exists(at(c.item)), !c.moves) << c.item;
  }
}

// The home Trash known by a spelling through a link (a home reached by a linked folder) is the
// same Trash under its real path: a copy there is none.
TEST_F(BatchGuardTest, TheHomeTrashIsATrashUnderItsRealPathToo) {
  fs::create_directory_symlink(at("home"), at("linked-home"));
  guard_.trash = trash_rule(at("linked-home/.local/share/Trash"));
  fs::rename(at("backup/a.jpg"), at("home/.local/share/Trash/files/a.jpg"));
  const reply::Answer answer =
      trash({"photos/a.jpg"}, {{at("photos/a.jpg"), copy({"home/.local/share/Trash/files/a.jpg"})}});
  EXPECT_NE(answer.text.find(kHeldNoCopy), std::string::npos) << answer.text;
  EXPECT_EQ(contents(), (std::set<std::string>{"AAAA", "BBBB"}));
}

// A file put back where a moved copy was is still not relied on: what went is on its way out.
TEST_F(BatchGuardTest, WhatWentBeforeIsNoCopyEvenWhenSomethingIsPutBackThere) {
  write("other/a.jpg", "AAAA");
  EXPECT_TRUE(trash({"backup/a.jpg"}, {}).ok);  // by hand
  write("backup/a.jpg", "AAAA");
  const reply::Answer answer = trash({"photos/a.jpg"}, {{at("photos/a.jpg"), copy({"backup/a.jpg"})}});
  EXPECT_NE(answer.text.find(kHeldNoCopy), std::string::npos) << answer.text;
  // Another true copy that stays lets it go.
  EXPECT_EQ(trash({"photos/a.jpg"}, {{at("photos/a.jpg"), copy({"backup/a.jpg", "other/a.jpg"})}}),
            reply::Answer::json("0"));
}

TEST_F(BatchGuardTest, AnEmptyFolderGoesOnlyWhileItHoldsNothingButFolders) {
  const Reliances empty = {{at("empty"), Reliance{Reliance::Kind::kEmpty, "", {}, "", false, {}}}};
  write("empty/a/b/download.part", "x");
  const reply::Answer landed = trash({"empty"}, empty);
  EXPECT_NE(landed.text.find("it is no longer empty: a/b/download.part is in it"), std::string::npos) << landed.text;
  fs::remove(at("empty/a/b/download.part"));
  fs::create_symlink(at("photos"), at("empty/a/link"));
  EXPECT_NE(trash({"empty"}, empty).text.find("a/link is in it"), std::string::npos);
  fs::remove(at("empty/a/link"));
  EXPECT_EQ(trash({"empty"}, empty), reply::Answer::json("0"));
  EXPECT_FALSE(fs::exists(at("empty")));
}

// The audit is asked again with the batch and what went before counted as Trash; a folder goes
// only when all of it is covered, a file only when it is among the covered ones.
TEST_F(BatchGuardTest, AnAuditedFolderIsAuditedAgainWithTheBatchAsTrash) {
  std::vector<std::string> asked;
  // One candidate copy of photos/a.jpg: backup/a.jpg, unless it is on its way out.
  guard_.audit = [&](const std::string& folder, bool, const audit::NotACopy& not_copy) {
    asked.push_back(folder);
    AuditFinding finding;
    finding.whole = !not_copy.at(at("backup/a.jpg"));
    if (finding.whole) finding.safe = {{at("photos/a.jpg"), at("backup/a.jpg")}, {at("photos/b.jpg"), at("backup/b.jpg")}};
    return finding;
  };
  const Reliance audited{Reliance::Kind::kAudited, "", {}, at("photos"), false, {}};
  const reply::Answer both = trash({"photos", "backup"}, {{at("photos"), audited}});
  EXPECT_NE(both.text.find(R"("held":[[")" + at("photos") + R"(",")" + kHeldAuditStale), std::string::npos) << both.text;
  EXPECT_EQ(contents(), (std::set<std::string>{"AAAA", "BBBB"}));
  // The safe files of one audit, alone: one audit names the copies of both.
  SetUp();
  write("backup/b.jpg", "BBBB");
  asked.clear();
  EXPECT_EQ(trash({"photos/a.jpg", "photos/b.jpg"}, {{at("photos/a.jpg"), audited}, {at("photos/b.jpg"), audited}}),
            reply::Answer::json("0"));
  EXPECT_EQ(asked, std::vector<std::string>{at("photos")});
  // Without a way to audit, nothing that relies on an audit goes.
  guard_.audit = nullptr;
  write("photos/c.jpg", "CCCC");
  EXPECT_NE(trash({"photos"}, {{at("photos"), audited}}).text.find(kHeldNoAudit), std::string::npos);
}

// A folder audited with its dot files left unchecked, the user having accepted that many: a dot
// file saved there since is checked by nobody, so the folder stays and the file with it. The real
// audit is asked again, over an index of the fixture made at the first audit.
TEST_F(BatchGuardTest, AFolderAuditedWithoutItsDotFilesStaysWhenOneWasAddedSince) {
  struct Case {
    const char* name;
    bool add_dotfile;
    std::optional<uint64_t> accepted;
    const char* held;  // none: the folder goes
  };
  const std::vector<Case> cases = {
      {"nothing added", false, 1, nullptr},
      {"a dot file added", true, 1, kHeldDotfilesAdded},
      {"no count sent", false, std::nullopt, kHeldDotfilesUnknown},
  };
  for (const Case& c : cases) {
    SetUp();
    fs::remove_all(at("saved"));
    fs::create_directories(at("saved"));
    write("saved/a.jpg", "AAAA");
    write("saved/.seen", "AAAA");
    install(1, "", {"photos/a.jpg", "photos/b.jpg", "backup/a.jpg", "saved/a.jpg", "saved/.seen"});
    if (c.add_dotfile) write("saved/.notes", "only here");
    const reply::Answer answer = trash({"saved"}, {{at("saved"), audited("saved", true, c.accepted)}});
    if (c.held) {
      EXPECT_NE(answer.text.find(R"("held":[[")" + at("saved") + R"(",")" + c.held), std::string::npos)
          << c.name << ": " << answer.text;
      EXPECT_TRUE(fs::exists(at("saved")) && (!c.add_dotfile || read(at("saved/.notes")) == "only here")) << c.name;
    } else {
      EXPECT_TRUE(answer.ok && answer.text.find("held") == std::string::npos) << c.name << ": " << answer.text;
      EXPECT_FALSE(fs::exists(at("saved"))) << c.name;
    }
  }
}

// A case sibling is never audited in place of the folder asked for. With two locations "Photos"
// and "photos" (both real folders on Linux), or with "Photos" scanned and a folder "photos"
// beside it that no location holds, photos/x is audited as itself or not at all: its file with
// no copy anywhere keeps it from the Trash, held back with the reason.
TEST_F(BatchGuardTest, ACaseSiblingIsNeverAuditedInPlaceOfTheFolderAsked) {
  struct Case {
    const char* name;
    bool sibling_scanned;
    SafeFiles audit;  // what the audit of photos/x says safe, or its message
    std::string held;
  };
  const Case cases[] = {
      {"both scanned", true, std::set<std::string>{}, kHeldAuditStale},
      {"only the other one scanned", false, std::string(audit::kNotScannedMessage),
       std::string("audited again, the audit failed: ") + audit::kNotScannedMessage},
  };
  for (const Case& c : cases) {
    SetUp();
    state_.indexes.lock()->clear();
    for (const char* folder : {"Photos/x", "Photos/kept", "photos/x"}) fs::create_directories(at(folder));
    write("Photos/x/a.jpg", "AAAA");
    write("Photos/kept/a.jpg", "AAAA");  // Photos/x alone would be safe
    write("photos/x/only.jpg", "ONLY");
    install(1, "Photos", {"x/a.jpg", "kept/a.jpg"});
    if (c.sibling_scanned) install(2, "photos", {"x/only.jpg"});

    EXPECT_EQ(safe_files(audit_now("photos/x")), c.audit) << c.name;
    const reply::Answer answer = trash({"photos/x"}, {{at("photos/x"), audited("photos/x")}});
    EXPECT_TRUE(held_for(answer, "photos/x", c.held)) << c.name << ": " << answer.text;
    EXPECT_EQ(read(at("photos/x/only.jpg")), "ONLY") << c.name;
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
}

// A folder later in the batch whose name is not valid UTF-8 holds the only copy of a file of an
// audited folder earlier in it: the index spells the folder with U+FFFD while the batch holds its
// bytes, and its device and inode still tell that the copy goes with it.
TEST_F(BatchGuardTest, AFolderLaterInTheBatchIsSeenToGoWhateverItsSpelling) {
  const std::string spelled = text::from_utf8_lossy("b\xff");
  fs::create_directories(at("keep"));
  fs::create_directories(at("b\xff"));
  write("keep/k.txt", "KEEP");
  write("b\xff/k.txt", "KEEP");
  install(1, "", {"keep/k.txt", spelled + "/k.txt"});
  ASSERT_EQ(safe_files(audit_now("keep")), SafeFiles(std::set{at("keep/k.txt")}));

  const reply::Answer answer = trash({"keep", spelled}, {{at("keep"), audited("keep")}});
  EXPECT_TRUE(held_for(answer, "keep", kHeldAuditStale)) << answer.text;
  EXPECT_FALSE(fs::exists(at("b\xff")));  // the user's own pick went
  EXPECT_EQ(read(at("keep/k.txt")), "KEEP");
}

// No kind of Trash holds a copy that stays: the only other copy of photos/a.jpg lies in one, and
// the audit does not call the file safe, nor does a move let it go, whether it relies on the
// copy (its path as the page sends it) or on the audit.
TEST_F(BatchGuardTest, NoKindOfTrashHoldsACopyThatStays) {
  const testing_support::SavedEnv data_home("XDG_DATA_HOME");
  const testing_support::SavedWorkingFolder working_folder;
  struct Case {
    const char* name;
    std::function<void(BatchGuardTest&)> arrange;  // the environment and folders of the Trash
    std::string copy;                              // where the copy is moved to, as the index spells it
    std::string asked;                             // the copy's path as the page sends it
  };
  const Case cases[] = {
      {"another user's home Trash inside a location", [](BatchGuardTest&) {},
       "home/bob/.local/share/Trash/files/a.jpg", "home/bob/.local/share/Trash/files/a.jpg"},
      {"the home Trash under a relative XDG_DATA_HOME",
       [](BatchGuardTest& t) {
         fs::current_path(t.root_);
         ::setenv("XDG_DATA_HOME", "data", 1);
       },
       "data/Trash/files/a.jpg", "data/Trash/files/a.jpg"},
      {"the home Trash under an XDG_DATA_HOME apart from the home",
       [](BatchGuardTest& t) { ::setenv("XDG_DATA_HOME", t.at("apart").c_str(), 1); }, "apart/Trash/files/a.jpg",
       "apart/Trash/files/a.jpg"},
      {"a home Trash whose files folder is a link to another folder",
       [](BatchGuardTest& t) {
         ::setenv("XDG_DATA_HOME", t.at("linked").c_str(), 1);
         fs::create_directories(t.at("linked/Trash"));
         fs::create_directories(t.at("elsewhere"));
         fs::create_directory_symlink(t.at("elsewhere"), t.at("linked/Trash/files"));
       },
       "elsewhere/a.jpg", "elsewhere/a.jpg"},
      {"the home Trash spelled another way",
       [](BatchGuardTest& t) { ::setenv("XDG_DATA_HOME", (t.root_ + "/./spelled//").c_str(), 1); },
       "spelled/Trash/files/a.jpg", "spelled//Trash/files/a.jpg"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange(*this);
    guard_.trash = paths::TrashRule::system();
    fs::create_directories(fs::path(at(c.copy)).parent_path());
    fs::rename(at("backup/a.jpg"), at(c.copy));
    install(1, "", {"photos/a.jpg", "photos/b.jpg", c.copy});

    EXPECT_EQ(safe_files(audit_now("photos")), SafeFiles(std::set<std::string>{})) << c.name;
    const reply::Answer by_copy = trash({"photos/a.jpg"}, {{at("photos/a.jpg"), copy({"photos/a.jpg", c.asked})}});
    EXPECT_TRUE(held_for(by_copy, "photos/a.jpg", kHeldNoCopy)) << c.name << ": " << by_copy.text;
    const reply::Answer by_audit = trash({"photos/a.jpg"}, {{at("photos/a.jpg"), audited("photos")}});
    EXPECT_TRUE(held_for(by_audit, "photos/a.jpg", kHeldAuditStale)) << c.name << ": " << by_audit.text;
    EXPECT_EQ(read(at("photos/a.jpg")), "AAAA") << c.name;

    fs::current_path(fs::path(root_).parent_path());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
}

// The audit's record as the guard reads it: a folder is whole only without unique, mismatched or
// lost files; the dot files it left unchecked are the record's; a failed audit is an error.
TEST(AuditAgain, TheRecordIsReadAsAFinding) {
  const AuditFinding failed = finding_of(std::string("cancelled"));
  EXPECT_EQ(failed.error, "cancelled");
  audit::AuditOut covered;
  covered.safe_paths = {{"/f/a", 3}};
  covered.safe_copies = {"/g/a"};
  covered.skipped_dotfiles = 2;
  const AuditFinding whole = finding_of(covered);
  EXPECT_EQ(whole.error, "");
  EXPECT_TRUE(whole.whole);
  EXPECT_EQ(whole.safe, (std::unordered_map<std::string, std::string>{{"/f/a", "/g/a"}}));
  EXPECT_EQ(whole.skipped_dotfiles, 2u);
  for (std::vector<std::string> audit::AuditOut::*bad :
       {&audit::AuditOut::unique, &audit::AuditOut::mismatched, &audit::AuditOut::lost}) {
    audit::AuditOut out = covered;
    (out.*bad).push_back("/f/b");
    EXPECT_FALSE(finding_of(out).whole);
  }
}

}  // namespace
}  // namespace files
