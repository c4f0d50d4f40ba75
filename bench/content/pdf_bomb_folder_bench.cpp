// A content search over a folder of PDF bombs: small PDFs whose one page inflates to many MiB of
// text operators (the tests' fixture writer makes them), each of which would take a PDF reader
// to its bounds.
//
//   bench_pdf_bomb_folder [BOMBS] [INFLATED_MIB] [RUNS]     (defaults 16, 256 and 1)
//
// Runs RUNS searches over the folder one after the other (each a fresh run, as a user's next
// search is) and prints each run's time, and, over all of them, the peak of what the helpers
// alive at one moment held together (resident memory and address space, sampled from /proc),
// the peak of this process's own resident memory, and their sum beside the process's memory
// budget. The same source builds against an earlier tree to compare. Never part of the test
// suite.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "doc_fixtures.h"
#include "features/content/run.h"
#include "helper_memory.h"
#include "text_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double mib(uint64_t bytes) { return double(bytes) / double(1 << 20); }

// This process's resident memory now, from /proc.
uint64_t own_resident() {
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(testing_support::read_text("/proc/self/statm").c_str(), "%llu %llu", &size, &resident) != 2) return 0;
  return resident * uint64_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace

int main(int argc, char** argv) {
  const int bombs = argc > 1 ? std::atoi(argv[1]) : 16;
  const int inflated_mib = argc > 2 ? std::atoi(argv[2]) : 256;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
  char folder[] = "/tmp/sw-pdf-bomb-folder-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  std::vector<content::Candidate> candidates;
  {
    const std::string bomb = fixtures::make_pdf_bomb(size_t(inflated_mib) << 20);
    for (int i = 0; i < bombs; ++i) {
      const std::string path = std::string(folder) + "/bomb" + std::to_string(i) + ".pdf";
      fixtures::write_file(path, bomb);
      candidates.push_back({path, bomb.size(), 1, uint32_t(i)});
    }
    std::printf("%d bombs of %zu KB inflating to %d MiB\n", bombs, bomb.size() / 1024, inflated_mib);
  }

  testing_support::HelperMemory helpers(content::kPdfHelperName);
  uint64_t own_peak = own_resident();
  content::RunOptions options;
  options.pdf.helper = SEEKWELL_PDF_HELPER;
  options.pdf.started = [&helpers](pid_t pid) { helpers.started(pid); };
  // The reporter's ticks sample this process while the run goes.
  options.progress = [&own_peak](uint64_t, uint64_t, uint64_t) { own_peak = std::max(own_peak, own_resident()); };
  double total_seconds = 0;
  for (int run = 0; run < runs; ++run) {
    const std::atomic<bool> cancel{false};
    const Clock::time_point start = Clock::now();
    const content::Outcome outcome = content::run(candidates, "bomb words", cancel, options);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    total_seconds += seconds;
    std::printf("run %d: %7.2f s, %llu scanned, %zu hits\n", run + 1, seconds, (unsigned long long)outcome.scanned,
                outcome.hits.size());
  }
  const testing_support::HelperFootprint peak = helpers.highest();
  own_peak = std::max(own_peak, own_resident());
  std::printf("time: %.2f s in all\n", total_seconds);
  std::printf("helpers at once: peak %.0f MiB resident, %.0f MiB address space\n", mib(peak.resident),
              mib(peak.address_space));
  std::printf("this process: peak %.0f MiB resident\n", mib(own_peak));
  std::printf("in all: peak %.0f MiB (helpers' and this process's peaks summed)\n", mib(peak.resident + own_peak));
  for (const content::Candidate& candidate : candidates) ::unlink(candidate.path.c_str());
  ::rmdir(folder);
}
