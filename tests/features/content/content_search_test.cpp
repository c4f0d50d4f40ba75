// The command content_search over a scanned fixture folder installed in a test state.
#include "features/content/content_search.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../search/installed_state.h"
#include "features/content/candidates.h"
#include "features/content/content_cancel.h"
#include "features/search/search.h"
#include "app/state/index_set.h"
#include "app/state/recording_sink.h"
#include "core/walk/scan_path.h"
#include "doc_fixtures.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace {

using content::ScanRunner;

// Runs the work on the calling thread, so a search answers only after its scan has finished and
// each test sees the stored set at once.
const ScanRunner kDirect = [](std::function<content::Outcome()> work) { return work(); };

class ContentSearch : public testing_support::InstalledState {
 protected:
  // Writes four files, three holding "quick" in some case (plain text, a Word document and a PDF),
  // scans the folder and installs the index as volume 1.
  ContentSearch() {
    fixtures::write_file(tree_.sub("a.txt"), "the quick brown fox");
    fixtures::write_file(tree_.sub("b.txt"), "nothing here");
    fixtures::write_docx(tree_.sub("c.docx"), {"Quick thinking"});
    fixtures::write_file(tree_.sub("d.pdf"), fixtures::make_pdf({"a quick look"}));
    mft::ScanProgress progress;
    auto scanned = mft::scan_path(tree_.path(), progress);
    install(1, std::get<mft::VolumeIndex>(std::move(scanned)));
  }

  // Finds the frn of a fixture file by its path, then its row through the frn index; the lock is
  // held only for this lookup.
  uint32_t row(const std::string& name) {
    auto indexes = state_.indexes.lock();
    const mft::VolumeIndex& index = indexes->at(1);
    return index.frn_index.find(*testing_support::frn_at(index, tree_.sub(name)));
  }
  state::ResultSet refs(const std::vector<std::string>& names) {
    state::ResultSet out;
    for (const std::string& name : names) out.emplace_back(1, row(name));
    return out;
  }
  // Fills in the PDF helper built for the tests unless the options already name one, so a test can
  // supply its own helper.
  reply::Answer search(const std::string& text, const ScanRunner& runner = kDirect, bool case_sensitive = false,
                       content::RunOptions options = {}) {
    if (options.pdf.helper.empty()) options.pdf.helper = SEEKWELL_PDF_HELPER;
    return content::content_search(app_, text, case_sensitive, runner, options);
  }
  static reply::Answer failure(const std::string& message) { return reply::Answer::failure(message); }

  TempDir tree_;
  testing_support::RecordingSink sink_;
  state::App app_{state_, sink_};
};

TEST_F(ContentSearch, NarrowsTheStoredSetToTheHitsInTheirOrder) {
  // The set is stored in an order that the hits must keep: d.pdf, c.docx, a.txt, not the order of
  // the folder.
  set_results(refs({"d.pdf", "b.txt", "c.docx", "a.txt"}));
  const uint64_t version = stored().version;
  // Surrounding spaces are trimmed, and without case sensitivity the phrase matches quick, Quick
  // and QUICK: 3 hits among 4 files scanned.
  const reply::Answer answer = search("  QUICK ");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_TRUE(answer.text.starts_with(R"({"total":3,"scanned":4,"skipped":0,"skipped_cloud":0,"unread":[],"elapsed_ms":)"))
      << answer.text;
  EXPECT_EQ(stored().refs, refs({"d.pdf", "c.docx", "a.txt"}));
  EXPECT_GT(stored().version, version);

  const auto events = sink_.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().first, "content-progress");
  EXPECT_TRUE(events.front().second.starts_with(R"({"done":)")) << events.front().second;
  EXPECT_NE(events.front().second.find(R"(,"hits":)"), std::string::npos);
  EXPECT_TRUE(events.front().second.ends_with(R"(,"total":4})")) << events.front().second;

  // With case sensitivity, only "the quick brown fox" and "a quick look" match, so the docx's
  // "Quick" drops out of the set.
  EXPECT_EQ(search("quick", kDirect, true).text.substr(0, 10), R"({"total":2)");
  EXPECT_EQ(stored().refs, refs({"d.pdf", "a.txt"}));
}

TEST_F(ContentSearch, RefusesPhrasesAndResultSetsItCannotScan) {
  set_results(refs({"a.txt"}));
  // A single character is left once the spaces and tab are trimmed, so the phrase is refused.
  EXPECT_EQ(search(" a\t"), failure("enter at least 2 characters"));
  EXPECT_EQ(search(std::string(content::kMaxPhraseBytes + 1, 'x')),
            failure("the phrase is too long \xE2\x80\x94 enter at most 1024 bytes"));
  EXPECT_TRUE(search("\xC3\xA9").ok);  // one character of two bytes is enough

  const std::string no_files =
      "Search by name or filters first \xE2\x80\x94 content search scans the files matched above.";
  set_results({});
  EXPECT_EQ(search("quick"), failure(no_files));
  auto indexes = state_.indexes.lock();
  // Folders and rows outside any installed index give no file to scan, so a set made only of them
  // is refused like an empty one.
  std::vector<std::pair<uint32_t, uint32_t>> folders_and_strays;
  for (uint32_t r = 0; r < indexes->at(1).rows.size(); ++r)
    if (indexes->at(1).rows[r].is_dir) folders_and_strays.emplace_back(1, r);
  folders_and_strays.emplace_back(1, 1'000'000);  // no such row
  folders_and_strays.emplace_back(9, 0);          // no such volume
  // The guard is let go here; otherwise it would still hold the indexes while the search runs.
  indexes.unlock();
  set_results(folders_and_strays);
  EXPECT_EQ(search("quick"), failure(no_files));
}

TEST_F(ContentSearch, AcceptsAtMost250000Candidates) {
  // This runner never calls the work, so only the check on the candidate count runs and 250000
  // copies of one row cost no reads.
  const ScanRunner unrun = [](std::function<content::Outcome()>) { return content::Outcome{}; };
  set_results(state::ResultSet(content::kMaxCandidates, {1, row("a.txt")}));
  EXPECT_TRUE(search("quick", unrun).ok);
  set_results(state::ResultSet(content::kMaxCandidates + 1, {1, row("a.txt")}));
  EXPECT_EQ(search("quick", unrun),
            failure("250001 files is too many to scan \xE2\x80\x94 narrow the search with name, ext: or size: "
                    "filters first."));
}

TEST_F(ContentSearch, ANewerSearchCancelsTheRunningOne) {
  set_results(refs({"a.txt", "b.txt", "c.docx"}));
  reply::Answer newer;
  // Starts a second search before doing the first one's work, so the first has been replaced by
  // the time it scans and answers cancelled.
  const ScanRunner start_newer_first = [&](std::function<content::Outcome()> work) {
    newer = search("nothing");  // starts while the first one is under way
    return work();
  };
  EXPECT_EQ(search("quick", start_newer_first), failure("cancelled"));
  ASSERT_TRUE(newer.ok) << newer.text;
  // The newer search's hits stand; the cancelled one stored nothing over them.
  EXPECT_EQ(stored().refs, refs({"b.txt"}));
}

TEST_F(ContentSearch, ContentCancelStopsTheRunAndEmptiesTheToken) {
  set_results(refs({"a.txt"}));
  // The cancel comes after the run has started but before its work, as a user's cancel would.
  const ScanRunner cancel_first = [&](std::function<content::Outcome()> work) {
    content::content_cancel(state_);
    return work();
  };
  EXPECT_EQ(search("quick", cancel_first), failure("cancelled"));
  EXPECT_EQ(stored().refs, refs({"a.txt"}));
  // After the cancel the token is empty, and the set that was searched is left as it was.
  EXPECT_EQ(*state_.content_token.lock(), nullptr);
  ASSERT_TRUE(search("quick").ok);
  EXPECT_NE(*state_.content_token.lock(), nullptr);  // the finished search's flag stays
}

TEST_F(ContentSearch, HitsAreNeverStoredOverANewerResultSet) {
  set_results(refs({"a.txt", "b.txt"}));
  // A name search replaces the result set while the scan is pending. The hits would belong to a
  // set that is gone, so the search answers cancelled and the new set stays.
  const ScanRunner name_search_meanwhile = [&](std::function<content::Outcome()> work) {
    state::replace_results(*state_.results.lock(), refs({"c.docx", "d.pdf"}));
    return work();
  };
  EXPECT_EQ(search("quick", name_search_meanwhile), failure("cancelled"));
  EXPECT_EQ(stored().refs, refs({"c.docx", "d.pdf"}));
}

// A name search that replaces the set stops the content search over it: its worker claims no
// further file once the set is gone.
TEST_F(ContentSearch, ANameSearchThatReplacesTheSetStopsTheReads) {
  set_results(state::ResultSet(50, {1, row("a.txt")}));
  content::RunOptions options;
  // With one worker, files are claimed one at a time, so the count of claims is exact.
  options.workers = 1;
  int claimed = 0;
  // On the first claimed file, this starts a name search for b.txt that replaces the 50-row set.
  // claimed staying at 1 shows that no later file was claimed.
  options.online_only = [&](const std::string&) {
    if (++claimed == 1) search::search(state_, {.query = "b.txt", .scope = std::nullopt});
    return false;
  };
  EXPECT_EQ(search("quick", kDirect, false, options), failure("cancelled"));
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(stored().refs, refs({"b.txt"}));
}

// A replaced search's PDF helper is killed and reaped before the search answers: a helper that
// never answers would otherwise hold its worker until its deadline, an hour away here.
TEST_F(ContentSearch, AReplacedSearchsHelpersAreGoneWhenItAnswers) {
  const std::string silent = tree_.sub("silent-helper");
  // The helper sleeps and never answers, so within the hour-long wall limit only a kill can end
  // it.
  fixtures::write_file(silent, "#!/bin/sh\nexec sleep 100000\n");
  ASSERT_EQ(::chmod(silent.c_str(), 0755), 0);
  set_results(refs({"d.pdf", "a.txt"}));
  content::RunOptions options;
  options.workers = 1;
  options.pdf.helper = silent;
  options.pdf.limits.wall = std::chrono::hours(1);
  std::mutex mutex;
  std::condition_variable changed;
  pid_t helper = 0;
  // Called with the helper's pid once it starts; the test thread waits for this before replacing
  // the set.
  options.pdf.started = [&](pid_t pid) {
    const std::lock_guard lock(mutex);
    helper = pid;
    changed.notify_all();
  };
  reply::Answer answer;
  std::thread content_search([&] { answer = search("quick", kDirect, false, options); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return helper != 0; });
  }
  // Replaces the set while the helper is running, which must end the content search.
  search::search(state_, {.query = "b.txt", .scope = std::nullopt});
  content_search.join();
  EXPECT_EQ(answer, failure("cancelled"));
  EXPECT_EQ(::kill(helper, 0), -1);  // neither running nor a zombie: reaped
  EXPECT_EQ(errno, ESRCH);
}

// The files that could not be read are counted in the reply by their reason, in the words that
// hashing and the Trash use: here two names that read alike.
TEST_F(ContentSearch, TheReplyCountsTheFilesThatCouldNotBeRead) {
  // Both names hold a byte that is not valid UTF-8. The index shows each with the same replacement
  // character, as the ends_with check on full_path shows, so the two paths read alike.
  fixtures::write_file(tree_.sub("dup\xFF.txt"), "quick");
  fixtures::write_file(tree_.sub("dup\xFE.txt"), "quick");
  mft::ScanProgress progress;
  install(1, std::get<mft::VolumeIndex>(mft::scan_path(tree_.path(), progress)));
  state::ResultSet both;
  {
    auto indexes = state_.indexes.lock();
    const mft::VolumeIndex& index = indexes->at(1);
    for (uint32_t r = 0; r < index.rows.size(); ++r)
      if (!index.rows[r].is_dir && index.full_path(r).ends_with("dup\xEF\xBF\xBD.txt")) both.emplace_back(1, r);
  }
  ASSERT_EQ(both.size(), 2u);
  // With a.txt added there are three candidates, all counted as scanned; the two that read alike
  // are listed as unread for one reason.
  both.emplace_back(1, row("a.txt"));
  set_results(both);
  const reply::Answer answer = search("quick");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_NE(answer.text.find(R"("scanned":3,"skipped":0,"skipped_cloud":0,"unread":[{"files":2,"reason":"ambiguous name )"
                             "\xE2\x80\x94 several files here have names that are not valid UTF-8 and read alike; "
                             R"(rename them to tell them apart"}],)"),
            std::string::npos)
      << answer.text;
}

TEST_F(ContentSearch, ARunWhoseWorkersAllFailAnswersTheFailure) {
  set_results(refs({"a.txt", "b.txt"}));
  content::RunOptions options;
  // Every claim throws, so no worker completes. The answer carries the exception's message, and
  // the stored set stays as it was.
  options.online_only = [](const std::string&) -> bool { throw std::runtime_error("status query broke"); };
  EXPECT_EQ(search("quick", kDirect, false, options), failure("content scan failed: status query broke"));
  EXPECT_EQ(stored().refs, refs({"a.txt", "b.txt"}));
}

}  // namespace
