// The command content_search over a scanned fixture folder installed in a test state.
#include "features/content/content_search.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "../search/installed_state.h"
#include "features/content/candidates.h"
#include "features/content/content_cancel.h"
#include "app/state/index_set.h"
#include "app/state/recording_sink.h"
#include "core/walk/scan_path.h"
#include "doc_fixtures.h"
#include "support/index_check.h"
#include "support/temp_dir.h"

namespace {

using content::ScanRunner;

const ScanRunner kDirect = [](std::function<content::Outcome()> work) { return work(); };

class ContentSearch : public testing_support::InstalledState {
 protected:
  ContentSearch() {
    fixtures::write_file(tree_.sub("a.txt"), "the quick brown fox");
    fixtures::write_file(tree_.sub("b.txt"), "nothing here");
    fixtures::write_docx(tree_.sub("c.docx"), {"Quick thinking"});
    fixtures::write_file(tree_.sub("d.pdf"), fixtures::make_pdf({"a quick look"}));
    mft::ScanProgress progress;
    auto scanned = mft::scan_path(tree_.path(), progress);
    install(1, std::get<mft::VolumeIndex>(std::move(scanned)));
  }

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
  set_results(refs({"d.pdf", "b.txt", "c.docx", "a.txt"}));
  const uint64_t version = stored().version;
  const reply::Answer answer = search("  QUICK ");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_TRUE(answer.text.starts_with(R"({"total":3,"scanned":4,"skipped":0,"skipped_cloud":0,"elapsed_ms":)"))
      << answer.text;
  EXPECT_EQ(stored().refs, refs({"d.pdf", "c.docx", "a.txt"}));
  EXPECT_GT(stored().version, version);

  const auto events = sink_.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().first, "content-progress");
  EXPECT_TRUE(events.front().second.starts_with(R"({"done":)")) << events.front().second;
  EXPECT_NE(events.front().second.find(R"(,"hits":)"), std::string::npos);
  EXPECT_TRUE(events.front().second.ends_with(R"(,"total":4})")) << events.front().second;

  EXPECT_EQ(search("quick", kDirect, true).text.substr(0, 10), R"({"total":2)");
  EXPECT_EQ(stored().refs, refs({"d.pdf", "a.txt"}));
}

TEST_F(ContentSearch, RefusesPhrasesAndResultSetsItCannotScan) {
  set_results(refs({"a.txt"}));
  EXPECT_EQ(search(" a\t"), failure("enter at least 2 characters"));
  EXPECT_EQ(search(std::string(content::kMaxPhraseBytes + 1, 'x')),
            failure("the phrase is too long \xE2\x80\x94 enter at most 1024 bytes"));
  EXPECT_TRUE(search("\xC3\xA9").ok);  // one character of two bytes is enough

  const std::string no_files =
      "Search by name or filters first \xE2\x80\x94 content search scans the files matched above.";
  set_results({});
  EXPECT_EQ(search("quick"), failure(no_files));
  auto indexes = state_.indexes.lock();
  std::vector<std::pair<uint32_t, uint32_t>> folders_and_strays;
  for (uint32_t r = 0; r < indexes->at(1).rows.size(); ++r)
    if (indexes->at(1).rows[r].is_dir) folders_and_strays.emplace_back(1, r);
  folders_and_strays.emplace_back(1, 1'000'000);  // no such row
  folders_and_strays.emplace_back(9, 0);          // no such volume
  indexes.unlock();
  set_results(folders_and_strays);
  EXPECT_EQ(search("quick"), failure(no_files));
}

TEST_F(ContentSearch, AcceptsAtMost250000Candidates) {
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
  const ScanRunner cancel_first = [&](std::function<content::Outcome()> work) {
    content::content_cancel(state_);
    return work();
  };
  EXPECT_EQ(search("quick", cancel_first), failure("cancelled"));
  EXPECT_EQ(stored().refs, refs({"a.txt"}));
  EXPECT_EQ(*state_.content_token.lock(), nullptr);
  ASSERT_TRUE(search("quick").ok);
  EXPECT_NE(*state_.content_token.lock(), nullptr);  // the finished search's flag stays
}

TEST_F(ContentSearch, HitsAreNeverStoredOverANewerResultSet) {
  set_results(refs({"a.txt", "b.txt"}));
  const ScanRunner name_search_meanwhile = [&](std::function<content::Outcome()> work) {
    state::replace_results(*state_.results.lock(), refs({"c.docx", "d.pdf"}));
    return work();
  };
  EXPECT_EQ(search("quick", name_search_meanwhile), failure("cancelled"));
  EXPECT_EQ(stored().refs, refs({"c.docx", "d.pdf"}));
}

TEST_F(ContentSearch, ARunWhoseWorkersAllFailAnswersTheFailure) {
  set_results(refs({"a.txt", "b.txt"}));
  content::RunOptions options;
  options.online_only = [](const std::string&) -> bool { throw std::runtime_error("status query broke"); };
  EXPECT_EQ(search("quick", kDirect, false, options), failure("content scan failed: status query broke"));
  EXPECT_EQ(stored().refs, refs({"a.txt", "b.txt"}));
}

}  // namespace
