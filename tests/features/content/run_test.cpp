// content::run over candidate files that each test writes.
#include "features/content/run.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

#include <signal.h>
#include <unistd.h>

#include "base/spelled_path.h"
#include "features/content/pdf_text.h"
#include "features/content/worker_pool.h"
#include "doc_fixtures.h"
#include "support/memory_cap.h"
#include "support/temp_dir.h"

namespace {

using content::Candidate;
using content::Ref;

class ContentRun : public ::testing::Test {
 protected:
  // A candidate for a new file with these bytes, numbered by its place.
  Candidate add(const std::string& name, std::string_view bytes) {
    const std::string path = dir_.sub(name);
    fixtures::write_file(path, bytes);
    return add_path(path, bytes.size());
  }
  Candidate add_path(const std::string& path, uint64_t size) {
    candidates_.push_back({path, size, 7, uint32_t(candidates_.size())});
    return candidates_.back();
  }
  content::Outcome run(std::string_view text, content::RunOptions options = {}) {
    if (options.pdf.helper.empty()) options.pdf.helper = SEEKWELL_PDF_HELPER;
    return content::run(candidates_, text, cancel_, options);
  }

  TempDir dir_;
  std::vector<Candidate> candidates_;
  std::atomic<bool> cancel_{false};
};

TEST_F(ContentRun, EachKindIsReadItsOwnWayAndHitsComeInCandidateOrder) {
  add("notes.txt", "some Secret Phrase here");                                             // 0 hit (raw)
  add("text.pdf", fixtures::make_pdf({"cover", "THE SECRET PHRASE"}));                      // 1 hit (text)
  add("bytes-only.pdf", fixtures::make_pdf({"nothing to see"}, "secret phrase"));          // 2 miss
  add("broken.pdf", "%PDF-1.4 garbage with secret phrase");                                 // 3 hit (raw)
  add("plain.docx", "not an archive: secret phrase");                                        // 4 hit (raw)
  const std::string docx = dir_.sub("doc.docx");
  fixtures::write_docx(docx, {"a Secret", "Phrase"});  // the paragraph break splits it
  add_path(docx, 1);                                                                          // 5 miss
  const std::string joined = dir_.sub("joined.docx");
  fixtures::write_docx(joined, {"the secret phrase, in Word"});
  add_path(joined, 1);                                                                        // 6 hit
  add("empty.txt", "");                                                                      // 7 miss
  add_path(dir_.sub("vanished.txt"), 10);                                                    // 8 miss

  const content::Outcome outcome = run("secret phrase");
  EXPECT_EQ(outcome.hits, (std::vector<Ref>{{7, 0}, {7, 1}, {7, 3}, {7, 4}, {7, 6}}));
  EXPECT_EQ(outcome.scanned, candidates_.size());
  EXPECT_EQ(outcome.skipped + outcome.skipped_cloud, 0u);

  content::RunOptions exact;
  exact.case_sensitive = true;
  EXPECT_EQ(run("secret phrase", exact).hits, (std::vector<Ref>{{7, 3}, {7, 4}, {7, 6}}));
}

TEST_F(ContentRun, NonAsciiNeedleMatchesRawBytesAndDocumentTextInAnyCase) {
  add("upper.txt", "CAF\xC3\x89 NOIR");
  add("lower.txt", "caf\xC3\xA9 noir");
  add("upper.docx", "");
  fixtures::write_docx(candidates_.back().path, {"CAF\xC3\x89 NOIR"});
  add("other.txt", "CAFE NOIR");
  EXPECT_EQ(run("Caf\xC3\x89 noir").hits, (std::vector<Ref>{{7, 0}, {7, 1}, {7, 2}}));
  content::RunOptions exact;
  exact.case_sensitive = true;
  EXPECT_EQ(run("CAF\xC3\x89 NOIR", exact).hits, (std::vector<Ref>{{7, 0}, {7, 2}}));
}

TEST_F(ContentRun, SizeLimitAndOnlineOnlyFilesAreSkippedUnopened) {
  add("at-limit.txt", "needle");
  candidates_.back().size = content::kMaxScannedBytes;
  add("over-limit.txt", "needle");
  candidates_.back().size = content::kMaxScannedBytes + 1;
  add("cloud.txt", "needle");

  std::mutex mutex;
  std::set<std::string> asked;
  content::RunOptions options;
  options.online_only = [&](const std::string& path) {
    const std::lock_guard lock(mutex);
    asked.insert(path);
    return path.ends_with("cloud.txt");
  };
  const content::Outcome outcome = run("needle", options);
  EXPECT_EQ(outcome.hits, (std::vector<Ref>{{7, 0}}));
  EXPECT_EQ(outcome.scanned, 1u);
  EXPECT_EQ(outcome.skipped, 1u);
  EXPECT_EQ(outcome.skipped_cloud, 1u);
  EXPECT_EQ(asked.count(candidates_[1].path), 0u);  // the size test comes first
}

// Hostile files cost their own bounds and never the search: a PDF bomb is a document without
// text once its helper reaches its limit (and is then read raw), and a link is searched as the
// regular file it leads to, of any kind, but never as an endless /proc file.
TEST_F(ContentRun, HostileFilesAreMissesWithinTheirBoundsAndLinksAreTheirFiles) {
  add("bomb.pdf", fixtures::make_pdf_bomb(size_t(4) << 20));
  const Candidate notes = add("notes.txt", "a secret");
  const Candidate text_pdf = add("text.pdf", fixtures::make_pdf({"the secret"}));
  const std::string docx = dir_.sub("doc.docx");
  fixtures::write_docx(docx, {"secret words"});
  const std::pair<std::string, std::string> links[] = {
      {"link.txt", notes.path}, {"link.pdf", text_pdf.path}, {"link.docx", docx}, {"x.txt", "/proc/self/pagemap"}};
  for (const auto& [name, target] : links) {
    ASSERT_EQ(::symlink(target.c_str(), dir_.sub(name).c_str()), 0);
    add_path(dir_.sub(name), 33);
  }
  content::RunOptions options;
  options.pdf.limits.cpu_seconds = 1;
  const content::Outcome outcome = run("secret", options);
  EXPECT_EQ(outcome.hits, (std::vector<Ref>{{7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}}));
  EXPECT_EQ(outcome.scanned, candidates_.size());
  EXPECT_TRUE(outcome.unread.empty());
}

// A worker of a pool reads the next search's PDFs with the helper it kept from the last one; a
// search that is stopped leaves no helper behind: it is reaped before the search returns.
TEST_F(ContentRun, APoolsWorkerKeepsItsHelperForTheNextSearchButNotPastACancel) {
  add("text.pdf", fixtures::make_pdf({"the secret"}));
  content::WorkerPool pool(2);
  std::mutex mutex;
  std::vector<pid_t> started;
  content::RunOptions options;
  options.pool = &pool;
  options.pdf.started = [&](pid_t pid) {
    const std::lock_guard lock(mutex);
    started.push_back(pid);
  };
  EXPECT_EQ(run("secret", options).hits.size(), 1u);
  EXPECT_EQ(run("secret", options).hits.size(), 1u);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(::kill(started[0], 0), 0);  // kept, alive
  cancel_ = true;
  run("secret", options);
  EXPECT_EQ(::kill(started[0], 0), -1);  // neither running nor a zombie: reaped
}

// Files that are there but could not be read are counted by their reason; a file that is gone is
// a plain miss.
TEST_F(ContentRun, FilesThatCouldNotBeReadAreCountedByTheirReason) {
  fixtures::write_file(dir_.sub("dup\xFF.txt"), "needle");
  fixtures::write_file(dir_.sub("dup\xFE.txt"), "needle");
  add("plain.txt", "needle");
  for (int row = 0; row < 2; ++row) add_path(dir_.sub("dup\xEF\xBF\xBD.txt"), 6);  // both names' spelling
  add_path(dir_.sub("gone.txt"), 6);
  const content::Outcome outcome = run("needle");
  EXPECT_EQ(outcome.hits, (std::vector<Ref>{{7, 0}}));
  EXPECT_EQ(outcome.scanned, 4u);
  EXPECT_EQ(outcome.unread, (std::vector<content::Unread>{{platform::kSharedSpelling, 2}}));
}

// One case rule for every kind of file: a phrase matches a plain file's bytes, a PDF's text and
// a Word document's text alike, the way text::lower lower-cases the phrase and each text.
TEST_F(ContentRun, EveryKindOfFileFollowsTheOneCaseRule) {
  const struct {
    const char* text;
    const char* phrase;
    bool found;
  } cases[] = {
      {"Gr\xC3\x9C\xC3\x9F aus K\xC3\x96LN", "gr\xC3\xBC\xC3\x9F aus k\xC3\xB6ln", true},  // GRÜß, Ö
      {"die STRASSE", "stra\xC3\x9F" "e", false},                                                   // ß is no ss
      {"die STRA\xE1\xBA\x9E" "E", "stra\xC3\x9F" "e", true},                                      // ẞ is ß
      {"lo\xC5\xBF" "t words", "lost words", false},                                                // ſ is no s
      {"273 \xE2\x84\xAA today", "273 k today", true},                                              // the Kelvin sign
      {"\xC4\xB0STANBUL today", "\xC4\xB0stanbul", true},                                           // İ, İ
      {"\xC4\xB0STANBUL today", "istanbul", false},                                                 // İ is i and a dot
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xBA\xCE\xB1\xCE\xB9", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 ", true},  // ΟΔΟΣ, final ς
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xBA\xCE\xB1\xCE\xB9", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83 ", false},  // not σ
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86", true},   // ΣΟΦΙΑ, σοφ
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2 all", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true},  // ПРИВЕТ
  };
  for (const auto& c : cases) {
    candidates_.clear();
    const std::string stem = "case" + std::to_string(&c - cases);
    add(stem + ".txt", c.text);
    add(stem + ".pdf", fixtures::make_pdf({c.text}));
    const std::string docx = dir_.sub(stem + ".docx");
    fixtures::write_docx(docx, {c.text});
    add_path(docx, 1);
    const std::vector<Ref> all{{7, 0}, {7, 1}, {7, 2}};
    EXPECT_EQ(run(c.phrase).hits, c.found ? all : std::vector<Ref>{}) << c.text << " / " << c.phrase;
  }
}

// Memory that runs out inside one document is that document's loss, not the search's failure.
TEST(ContentRunDeathTest, NoMemoryForADocumentsTextFailsOnlyThatDocument) {
  TempDir dir;
  const std::string docx = dir.sub("huge.docx");
  fixtures::write_docx(docx, {std::string(size_t(60) << 20, 'w') + " secret"});
  const std::string notes = dir.sub("notes.txt");
  fixtures::write_file(notes, "a secret");
  const std::vector<Candidate> candidates{{docx, 1, 7, 0}, {notes, 8, 7, 1}};
  EXPECT_EXIT(
      {
        testing_support::leave_little_memory(48);
        std::atomic<bool> cancel = false;
        content::RunOptions options;
        options.workers = 1;
        const content::Outcome outcome = content::run(candidates, "secret", cancel, options);
        std::_Exit(outcome.scanned == 2 && outcome.hits == std::vector<Ref>{{7, 1}} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ContentRun, ACancelledRunClaimsNothingMore) {
  for (int i = 0; i < 50; ++i) add("f" + std::to_string(i), "needle");
  cancel_ = true;
  const content::Outcome outcome = run("needle");
  EXPECT_TRUE(outcome.hits.empty());
  EXPECT_EQ(outcome.scanned, 0u);
}

TEST_F(ContentRun, WorkersThatAllEndAbnormallyFailTheRunInsteadOfHangingIt) {
  for (int i = 0; i < 40; ++i) add("f" + std::to_string(i), "needle");
  content::RunOptions options;
  options.online_only = [](const std::string&) -> bool { throw std::runtime_error("status query broke"); };
  try {
    run("needle", options);
    FAIL() << "the run should have failed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "status query broke");
  }
}

TEST_F(ContentRun, ReportsProgressWithinTheTotal) {
  for (int i = 0; i < 20; ++i) add("f" + std::to_string(i), i % 2 ? "needle" : "hay");
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::array<uint64_t, 3>> reports;
  content::RunOptions options;
  options.progress = [&](uint64_t done, uint64_t total, uint64_t hits) {
    const std::lock_guard lock(mutex);
    reports.push_back({done, total, hits});
    reported.notify_all();
  };
  // The workers wait for the first report, so the run cannot end before one was made.
  options.online_only = [&](const std::string&) {
    std::unique_lock lock(mutex);
    reported.wait_for(lock, std::chrono::seconds(10), [&] { return !reports.empty(); });
    return false;
  };
  EXPECT_EQ(run("needle", options).hits.size(), 10u);
  ASSERT_FALSE(reports.empty());
  for (const auto& [done, total, hits] : reports) {
    EXPECT_EQ(total, 20u);
    EXPECT_LE(done, total);
    EXPECT_LE(hits, 10u);
  }
}

TEST(ContentNeedle, FullUnicodeLowerCaseUnlessCaseSensitive) {
  EXPECT_EQ(content::needle_of("\xCE\xA3\xCE\x91\xCE\xA3", false), "\xCF\x83\xCE\xB1\xCF\x82");  // final sigma
  EXPECT_EQ(content::needle_of("ABC", true), "ABC");
}

}  // namespace
