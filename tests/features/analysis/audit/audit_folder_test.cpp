// The audit_folder command over real files in a temporary folder, with an index built to match
// them (so a test can leave a file out of the index or record an old size).
#include "features/analysis/audit/audit_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "features/analysis/audit/audit_cancel.h"
#include "features/analysis/audit/collect.h"
#include "app/state/recording_sink.h"
#include "app/state/state_for_tests.h"
#include "doc_fixtures.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace audit {
namespace {

// Writes a file, making its folders first.
void put(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  fixtures::write_file(path, bytes);
}

const TaskRunner kInPlace = [](std::function<AuditOut()> work) { return work(); };

// Holds every hash of one path until released, and tells when one is waiting.
class Gate {
 public:
  void wait_here() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_until_waiting() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false, open_ = false;
};

class AuditFolder : public ::testing::Test {
 protected:
  // A file on disk and its row in the index (with the recorded size, the real one by default).
  void file(const std::string& relative, const std::string& bytes, std::optional<uint64_t> indexed_size = {}) {
    put(tree_.sub(relative), bytes);
    builder_.file(relative, indexed_size.value_or(bytes.size()), 4096);
  }
  void index_only(const std::string& relative, uint64_t size) { builder_.file(relative, size, 4096); }
  void install() { state_.indexes.lock()->emplace(1, builder_.build(tree_.path())); }

  reply::Answer audit(const std::string& relative, bool ignore_dotfiles = false, FolderAudit setup = {}) {
    setup.not_copy.trash = std::make_shared<const paths::TrashRule>("", std::vector<std::string>{}, ::getuid());
    return audit_folder(app_, tree_.sub(relative), ignore_dotfiles, kInPlace, setup);
  }
  nlohmann::json ok(const std::string& relative, bool ignore_dotfiles = false, FolderAudit setup = {}) {
    const reply::Answer answer = audit(relative, ignore_dotfiles, std::move(setup));
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text) : nlohmann::json::object();
  }
  static std::set<std::string> paths(const nlohmann::json& list) {
    std::set<std::string> out;
    for (const auto& entry : list) out.insert(entry.is_array() ? entry[0] : entry);  // safe_paths: [path, size]
    return out;
  }
  std::set<std::string> subs(std::initializer_list<const char*> relative) {
    std::set<std::string> out;
    for (const char* r : relative) out.insert(tree_.sub(r));
    return out;
  }

  TempDir tree_;
  testing_support::IndexBuilder builder_;
  std::unique_ptr<state::AppState> owned_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_;
  testing_support::RecordingSink sink_;
  state::App app_{state_, sink_};
};

TEST_F(AuditFolder, EveryFileWithACopyElsewhereIsSafe) {
  file("keep/a.txt", "alpha");
  file("keep/sub/b.txt", "bravo");
  file("keep/empty", "");
  file("copies/a.txt", "alpha");
  file("copies/B.TXT", "bravo");
  install();
  const nlohmann::json out = ok("keep/");
  EXPECT_EQ(out["total"], 3);
  EXPECT_EQ(out["total_bytes"], 10);
  EXPECT_EQ(out["covered"], 3);
  EXPECT_EQ(out["damaged_covered"], 0);
  EXPECT_TRUE(out["unique"].empty() && out["mismatched"].empty() && out["lost"].empty());
  EXPECT_EQ(paths(out["safe_paths"]), subs({"keep/a.txt", "keep/sub/b.txt", "keep/empty"}));
  EXPECT_EQ(out["skipped_dotfiles"], 0);
  EXPECT_TRUE(out["elapsed_ms"].is_number());
}

TEST_F(AuditFolder, WhatIsNotACopy) {
  file("keep/only.txt", "only here");
  file("keep/twin1/t.txt", "twin");
  file("keep/twin2/t.txt", "twin");
  file("keep/linked.txt", "linked");
  file("keep/pointed.txt", "pointed");
  file("keep/changed.txt", "mine");
  file("copies/changed.txt", "your");
  std::filesystem::create_directories(tree_.sub("copies"));
  ASSERT_EQ(::link(tree_.sub("keep/linked.txt").c_str(), tree_.sub("copies/linked.txt").c_str()), 0);
  ASSERT_EQ(::symlink(tree_.sub("keep/pointed.txt").c_str(), tree_.sub("copies/pointed.txt").c_str()), 0);
  index_only("copies/linked.txt", 6);
  index_only("copies/pointed.txt", 7);  // as a scan that followed the link would record it
  install();
  const nlohmann::json out = ok("keep");
  EXPECT_EQ(out["covered"], 0);
  EXPECT_EQ(paths(out["unique"]), subs({"keep/only.txt", "keep/twin1/t.txt", "keep/twin2/t.txt"}));
  EXPECT_EQ(paths(out["mismatched"]), subs({"keep/linked.txt", "keep/pointed.txt", "keep/changed.txt"}));
  EXPECT_TRUE(out["safe_paths"].empty());
}

TEST_F(AuditFolder, WhatTheIndexDoesNotKnowIsNeverSafe) {
  file("keep/grown", "now full", 0);   // empty when scanned
  file("copies/grown", "now full");
  put(tree_.sub("keep/new.txt"), "added later");  // on disk, not in the index
  put(tree_.sub("copies/new.txt"), "added later");
  index_only("keep/gone", 0);          // in the index, no longer on disk
  ASSERT_EQ(::mkfifo(tree_.sub("keep/pipe").c_str(), 0600), 0);  // a FIFO never hangs a worker
  index_only("keep/pipe", 5);
  file("copies/pipe", "fifo!");
  install();
  const nlohmann::json out = ok("keep");
  EXPECT_EQ(out["total"], 4);
  EXPECT_EQ(paths(out["unique"]), subs({"keep/grown", "keep/new.txt"}));
  EXPECT_EQ(paths(out["lost"]), subs({"keep/gone", "keep/pipe"}));
  EXPECT_TRUE(out["safe_paths"].empty());
}

// Links elsewhere that point into the folder would lend each file the bytes of its twin, so
// deleting the folder would leave only the links: a link is never read as a copy.
TEST_F(AuditFolder, ALinkIsNoCopyOfWhatItPointsAt) {
  file("keep/a/x.txt", "same bytes");
  file("keep/b/x.txt", "same bytes");
  std::filesystem::create_directories(tree_.sub("o1"));
  std::filesystem::create_directories(tree_.sub("o2"));
  ASSERT_EQ(::symlink(tree_.sub("keep/b/x.txt").c_str(), tree_.sub("o1/x.txt").c_str()), 0);
  ASSERT_EQ(::symlink(tree_.sub("keep/a/x.txt").c_str(), tree_.sub("o2/x.txt").c_str()), 0);
  index_only("o1/x.txt", 10);  // as if each link's text were as long as the file
  index_only("o2/x.txt", 10);
  install();
  const nlohmann::json out = ok("keep");
  EXPECT_EQ(out["covered"], 0);
  EXPECT_EQ(paths(out["mismatched"]), subs({"keep/a/x.txt", "keep/b/x.txt"}));
  EXPECT_TRUE(out["safe_paths"].empty());
}

// A candidate link stands for the file it leads to: a copy when that file lies outside the
// audited folder and outside every Trash.
TEST_F(AuditFolder, ALinkStandsForTheFileItLeadsTo) {
  file("keep/a/x.txt", "same bytes");
  file("keep/b/y.txt", "same bytes");
  put(tree_.sub("elsewhere/x.txt"), "same bytes");
  put(tree_.sub(".Trash-0/files/y.txt"), "same bytes");
  std::filesystem::create_directories(tree_.sub("o"));
  ASSERT_EQ(::symlink("../elsewhere/x.txt", tree_.sub("o/x.txt").c_str()), 0);
  ASSERT_EQ(::symlink(tree_.sub(".Trash-0/files/y.txt").c_str(), tree_.sub("o/y.txt").c_str()), 0);
  index_only("o/x.txt", 10);  // as if each link's text were as long as the file
  index_only("o/y.txt", 10);
  install();
  const nlohmann::json out = ok("keep");
  EXPECT_EQ(paths(out["safe_paths"]), subs({"keep/a/x.txt"}));
  EXPECT_EQ(paths(out["mismatched"]), subs({"keep/b/y.txt"}));
}

// A file only the disk knows shares its key with a known one: the known file keeps its copy.
TEST_F(AuditFolder, AnUnindexedFileLeavesTheCandidatesOfItsKeyAlone) {
  file("keep/a/report.txt", "kept");
  file("copies/report.txt", "kept");
  put(tree_.sub("keep/b/REPORT.txt"), "mine");  // same lower-case name and size, on disk only
  put(tree_.sub("copies/REPORT.TXT"), "mine");
  install();
  const nlohmann::json out = ok("keep");
  EXPECT_EQ(out["covered"], 1);
  EXPECT_EQ(paths(out["safe_paths"]), subs({"keep/a/report.txt"}));
  EXPECT_EQ(paths(out["unique"]), subs({"keep/b/REPORT.txt"}));
}

// The listing of the disk counts the files the audit classifies: dot files left out never use
// up the limit, so a file the index does not know is found behind them; more files than the
// limit are refused, never called safe.
TEST_F(AuditFolder, TheLimitCountsWhatTheAuditClassifies) {
  for (int i = 0; i < 10; ++i) put(tree_.sub("keep/.dot" + std::to_string(i)), "dot");
  file("keep/a.txt", "alpha");
  file("copies/a.txt", "alpha");
  put(tree_.sub("keep/sub/new.txt"), "not in the index");
  install();
  FolderAudit small;
  small.max_files = 3;
  const nlohmann::json out = ok("keep", true, small);
  EXPECT_EQ(paths(out["unique"]), subs({"keep/sub/new.txt"}));
  EXPECT_EQ(out["skipped_dotfiles"], 10);

  for (int i = 0; i < 3; ++i) put(tree_.sub("keep/sub/more" + std::to_string(i)), "more");
  small.max_files = 4;
  EXPECT_EQ(audit("keep", true, small), reply::Answer::failure(too_many_message(5)));
  const reply::Answer stopped = audit("keep", false, small);  // the listing stopped among the dot files
  EXPECT_FALSE(stopped.ok);
  EXPECT_TRUE(stopped.text.ends_with(" files is too many for one audit — audit subfolders instead")) << stopped.text;
}

// Once the run is cancelled the system's reads open nothing more.
TEST_F(AuditFolder, TheSystemReadsStopWhenCancelled) {
  put(tree_.sub("f"), "bytes");
  const FileProbe system = FileProbe::system();
  const std::atomic<bool> cancelled{true};
  for (const ReadOf what : {ReadOf::kAudited, ReadOf::kCopy})
    EXPECT_EQ(system.read(tree_.sub("f"), what, cancelled).hash, (analysis::HashOutcome{false, "cancelled"}));
}

TEST_F(AuditFolder, AnUnreadableFileIsNeverSafe) {
  file("keep/locked.txt", "secret");
  file("copies/locked.txt", "secret");
  install();
  FolderAudit setup;
  const FileProbe system = FileProbe::system();
  setup.task.probe.read = [&](const std::string& path, ReadOf what, const std::atomic<bool>& cancel) {
    if (path == tree_.sub("keep/locked.txt")) return Probed{{false, "access denied — try running as administrator"}, {}};
    return system.read(path, what, cancel);
  };
  const nlohmann::json out = ok("keep", false, setup);
  EXPECT_EQ(paths(out["lost"]), subs({"keep/locked.txt"}));
  EXPECT_EQ(out["damaged_covered"], 0);
  EXPECT_TRUE(out["safe_paths"].empty());
}

TEST_F(AuditFolder, SkippedDotFilesAreCounted) {
  file("keep/.hidden", "dot");
  file("keep/.cache/data", "data");
  file("copies/data", "data");
  put(tree_.sub("keep/.unindexed"), "dot");
  install();
  const nlohmann::json skipping = ok("keep", true);
  EXPECT_EQ(skipping["total"], 1);
  EXPECT_EQ(skipping["covered"], 1);
  EXPECT_EQ(skipping["skipped_dotfiles"], 2);
  const nlohmann::json all = ok("keep", false);
  EXPECT_EQ(all["total"], 3);
  EXPECT_EQ(all["skipped_dotfiles"], 0);
  EXPECT_EQ(paths(all["unique"]), subs({"keep/.hidden", "keep/.unindexed"}));
}

TEST_F(AuditFolder, ProgressAfterEveryTenthFileAndTheLast) {
  for (int i = 0; i < 25; ++i) file("keep/f" + std::to_string(i), "x" + std::to_string(i));
  install();
  FolderAudit setup;
  setup.task.workers = 3;
  ok("keep", false, setup);
  std::multiset<std::string> payloads;
  for (const auto& [name, payload] : sink_.events()) {
    EXPECT_EQ(name, "audit-progress");
    payloads.insert(payload);
  }
  EXPECT_EQ(payloads, (std::multiset<std::string>{R"({"done":10,"total":25})", R"({"done":20,"total":25})",
                                                  R"({"done":25,"total":25})"}));
}

// The workers start before the disk's listing is in; the files only the disk knows join them
// later, and the last report, sent once, counts them.
TEST_F(AuditFolder, TheDisksUnknownFilesCountInTheLastReport) {
  for (int i = 0; i < 12; ++i) file("keep/f" + std::to_string(i), "x" + std::to_string(i));
  for (int i = 0; i < 3; ++i) put(tree_.sub("keep/new" + std::to_string(i)), "new" + std::to_string(i));
  install();
  FolderAudit setup;
  setup.task.workers = 2;
  const nlohmann::json out = ok("keep", false, setup);
  EXPECT_EQ(out["total"], 15);
  EXPECT_EQ(paths(out["unique"]).size(), 15u);
  std::vector<nlohmann::json> reports;
  for (const auto& [name, payload] : sink_.events()) reports.push_back(nlohmann::json::parse(payload));
  ASSERT_EQ(reports.size(), 2u);
  std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a["done"] < b["done"]; });
  EXPECT_EQ(reports[0]["done"], 10);
  EXPECT_EQ(reports[1], nlohmann::json::parse(R"({"done":15,"total":15})"));
}

// A folder asked for in another case than the index spells it is audited as the index spells
// it, and what only the disk holds is read from that spelling too.
TEST_F(AuditFolder, AFolderAskedForInAnotherCaseIsReadAsTheIndexSpellsIt) {
  file("Keep/a.txt", "only here");
  put(tree_.sub("Keep/new.txt"), "added later");
  install();
  const nlohmann::json out = ok("keep");
  EXPECT_EQ(out["total"], 2);
  EXPECT_EQ(paths(out["unique"]), subs({"Keep/a.txt", "Keep/new.txt"}));
}

// An audit is refused by its listing after its workers started: the audit that was running
// keeps its flag, unset, in the token.
TEST_F(AuditFolder, AnAuditTheListingRefusesLeavesTheRunningOneAlone) {
  file("keep/a", "a");
  for (int i = 0; i < 3; ++i) put(tree_.sub("keep/new" + std::to_string(i)), "new");
  install();
  const state::SharedFlag running = state::replace_flag(state_.audit_token);
  FolderAudit small;
  small.max_files = 2;
  const reply::Answer refused = audit("keep", false, small);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.ends_with(" files is too many for one audit — audit subfolders instead")) << refused.text;
  EXPECT_FALSE(running->load());
  EXPECT_EQ(*state_.audit_token.lock(), running);
}

TEST_F(AuditFolder, AFailingWorkerFailsTheAudit) {
  file("keep/a", "a");
  file("copies/a", "a");
  install();
  FolderAudit setup;
  setup.task.probe.read = [](const std::string&, ReadOf, const std::atomic<bool>&) -> Probed {
    throw std::runtime_error("boom");
  };
  EXPECT_EQ(audit("keep", false, setup), reply::Answer::failure("audit failed: boom"));
}

TEST_F(AuditFolder, CancelAndANewerAuditStopTheRunningOne) {
  for (int i = 0; i < 50; ++i) {
    file("keep/f" + std::to_string(i), "x" + std::to_string(i));
    file("copies/f" + std::to_string(i), "x" + std::to_string(i));
  }
  install();
  for (const bool by_newer_audit : {false, true}) {
    Gate gate;
    std::atomic<int> reads{0};
    FolderAudit slow;
    slow.task.workers = 1;
    const FileProbe system = FileProbe::system();
    slow.task.probe.read = [&](const std::string& path, ReadOf what, const std::atomic<bool>& cancel) {
      if (reads.fetch_add(1) == 0) gate.wait_here();
      return system.read(path, what, cancel);
    };
    auto first = std::async(std::launch::async, [&] { return audit("keep", false, slow); });
    gate.wait_until_waiting();
    if (by_newer_audit) {
      EXPECT_TRUE(audit("keep").ok);
    } else {
      EXPECT_EQ(audit::audit_cancel(state_), reply::Answer::null());
    }
    gate.open();
    EXPECT_EQ(first.get(), reply::Answer::failure("cancelled")) << by_newer_audit;
    EXPECT_LE(reads.load(), 2) << "cancel is seen before the next read";
  }
  EXPECT_EQ(audit::audit_cancel(state_), reply::Answer::null());  // nothing running: only answers
}

TEST_F(AuditFolder, AFailedCollectionLeavesTheRunningAuditAlone) {
  file("keep/a", "a");
  install();
  const state::SharedFlag running = state::replace_flag(state_.audit_token);
  EXPECT_EQ(audit("nope"), reply::Answer::failure(kNotFoundMessage));
  EXPECT_FALSE(running->load());
}

}  // namespace
}  // namespace audit
