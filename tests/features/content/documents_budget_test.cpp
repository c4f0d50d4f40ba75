// The one memory budget of a content search's helpers and extractions, held over whole runs:
// PDF bombs read by runs that replace each other, and Office text in a run.
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/memory_budget.h"
#include "doc_fixtures.h"
#include "features/content/run.h"
#include "pdf_helper.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using content::Candidate;
constexpr uint64_t kMiB = uint64_t(1) << 20;

// The address space of the process `pid`, if it is a running PDF text helper started by this
// process. Until its exec a child started by posix_spawn shares this process's memory, under this
// process's name: that is not the helper yet.
uint64_t helper_address_space(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = testing_support::read_text(proc + "/stat");
  const size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos || after_name + 4 > stat.size()) return 0;
  const std::string name = std::string(content::kPdfHelperName).substr(0, 15);  // as the kernel keeps it
  if (stat.compare(stat.find('(') + 1, after_name - stat.find('(') - 1, name) != 0) return 0;
  char state = 0;
  long parent = 0;
  if (std::sscanf(stat.c_str() + after_name + 2, "%c %ld", &state, &parent) != 2) return 0;
  if (parent != ::getpid() || state == 'Z' || state == 'X') return 0;
  unsigned long long pages = 0;
  if (std::sscanf(testing_support::read_text(proc + "/statm").c_str(), "%llu", &pages) != 1) return 0;
  return pages * uint64_t(::sysconf(_SC_PAGESIZE));
}

// Sums the address space of every helper started so far that is alive, again and again on a
// thread of its own, and keeps the highest sum.
class HelperMemory {
 public:
  HelperMemory() : sampler_([this] { sample_until_stopped(); }) {}
  ~HelperMemory() { stop(); }

  void started(pid_t pid) {
    const std::lock_guard lock(mutex_);
    helpers_.insert(pid);
  }
  uint64_t highest() {
    stop();
    return highest_;
  }

 private:
  void stop() {
    stopping_ = true;
    if (sampler_.joinable()) sampler_.join();
  }
  void sample_until_stopped() {
    while (!stopping_) {
      std::vector<pid_t> helpers;
      {
        const std::lock_guard lock(mutex_);
        helpers.assign(helpers_.begin(), helpers_.end());
      }
      uint64_t sum = 0;
      for (const pid_t pid : helpers) sum += helper_address_space(pid);
      highest_ = std::max(highest_, sum);
      std::this_thread::yield();
    }
  }

  std::mutex mutex_;
  std::set<pid_t> helpers_;
  uint64_t highest_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread sampler_;
};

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
  HelperMemory memory;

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
  EXPECT_LE(memory.highest(), budget.total());
  EXPECT_GT(memory.highest(), 0u);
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
