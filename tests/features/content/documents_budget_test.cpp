// The one memory budget of a content search's helpers and extractions, held over whole runs:
// PDF bombs read by runs that replace each other, and Office text in a run.
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/memory_budget.h"
#include "doc_fixtures.h"
#include "features/content/run.h"
#include "pdf_helper.h"
#include "support/helper_memory.h"
#include "support/temp_dir.h"

namespace {

using content::Candidate;
constexpr uint64_t kMiB = uint64_t(1) << 20;

class DocumentsBudget : public ::testing::Test {
 protected:
  void add(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.sub(name);
    fixtures::write_file(path, bytes);
    candidates_.push_back({path, bytes.size(), 1, uint32_t(candidates_.size())});
  }
  TempDir dir_;
  std::vector<Candidate> candidates_;
};

// Eight workers each want a helper for a PDF that would inflate it to hundreds of MiB, while
// each run is replaced by the next one as soon as it has started a helper: the replaced runs'
// helpers are still dying as the next run starts its own. The helpers alive at any moment never
// sum past the budget, by the ledger and as /proc shows them, and every share goes back.
TEST_F(DocumentsBudget, PdfBombsAndAFloodOfReplacingSearchesStayWithinTheBudget) {
  constexpr uint64_t kHelperBound = 48 * kMiB;
  const std::string bomb = fixtures::make_pdf_bomb(size_t(64) << 20);
  for (int i = 0; i < 8; ++i) add("bomb" + std::to_string(i) + ".pdf", bomb);
  memory_budget::Budget budget(3 * kHelperBound);
  content::PdfLimits limits;
  limits.memory = kHelperBound;
  testing_support::HelperMemory memory(content::kPdfHelperName);

  constexpr size_t kRuns = 4;
  std::array<std::atomic<bool>, kRuns> cancel{};
  std::array<std::atomic<int>, kRuns> helpers{};
  std::vector<std::thread> runs;
  for (size_t i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      content::RunOptions options;
      options.workers = 8;
      options.pdf = testing_support::test_pdf_reader(limits);
      options.pdf.budget = &budget;
      options.pdf.started = [&, i](pid_t pid) {
        memory.started(pid);
        ++helpers[i];
      };
      content::run(candidates_, "bomb words", cancel[i], options);
    });
    if (i + 1 == kRuns) break;
    while (helpers[i] == 0) std::this_thread::yield();
    cancel[i] = true;  // replaced by the next search; its helpers go while the next one starts
  }
  for (std::thread& run : runs) run.join();

  EXPECT_LE(budget.peak(), budget.total());
  const testing_support::HelperFootprint highest = memory.highest();
  EXPECT_LE(highest.address_space, budget.total());
  EXPECT_GT(highest.resident, 0u);
  EXPECT_EQ(budget.in_use(), 0u);
}

// A run's Office text draws from the same budget as its PDF helpers: with no room for the whole
// text, the phrase at its end is not found; with room, it is.
TEST_F(DocumentsBudget, OfficeTextInARunDrawsFromTheSameBudget) {
  const std::string docx = dir_.sub("long.docx");
  fixtures::write_docx(docx, {std::string(kMiB, 'a'), "the phrase at the end"});
  candidates_.push_back({docx, 1, 1, 0});
  for (const bool room : {false, true}) {
    memory_budget::Budget budget(room ? 64 * kMiB : kMiB);
    content::RunOptions options;
    options.pdf = testing_support::test_pdf_reader();
    options.pdf.budget = &budget;
    std::atomic<bool> cancel{false};
    EXPECT_EQ(content::run(candidates_, "phrase at the end", cancel, options).hits.size(), room ? 1u : 0u) << room;
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_GT(budget.peak(), room ? 3 * kMiB : kMiB / 2);
  }
}

}  // namespace
