// What a PDF bomb costs: a small PDF whose one page inflates to many MiB of text operators that
// draw words over each other (the tests' fixture writer makes it).
//
//   bench_pdf_bomb [BOMB_MIB] [UNBOUNDED_MIB]     (defaults 64 and 1)
//
// Prints, for a bomb of BOMB_MIB: the time the content search's PDF reader takes on it (the helper
// ends at its limits and the document has no text), the helper's peak resident memory and this
// process's, and how long a cancel given in the middle of the page takes to be answered. Beside
// it, poppler reading a bomb of UNBOUNDED_MIB in a process of its own with no bound, as the
// program did before it had a helper (its time grows with the square of the size: 1 MiB takes
// seconds, 64 MiB hours). Never part of the test suite.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "doc_fixtures.h"
#include "features/content/pdf_document.h"
#include "features/content/pdf_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double peak_mb(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

content::PdfReader reader() {
  content::PdfReader out;
  out.helper = SEEKWELL_PDF_HELPER;
  return out;
}

void bounded(const std::string& path) {
  const Clock::time_point start = Clock::now();
  const bool text = content::pdf_text(path, reader()).has_value();
  std::printf("bounded helper:     %7.2f s, helper peak %6.0f MB, this process %5.0f MB, %s\n", seconds_since(start),
              peak_mb(RUSAGE_CHILDREN), peak_mb(RUSAGE_SELF), text ? "text" : "no text (read raw)");
}

void cancelled(const std::string& path) {
  std::atomic<bool> cancel{false};
  std::atomic<bool> started{false};
  content::PdfReader inside = reader();
  inside.started = [&started](pid_t) { started = true; };
  Clock::time_point asked{};
  std::thread search([&] { content::pdf_text(path, inside, &cancel); });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // well inside the page
  asked = Clock::now();
  cancel = true;
  search.join();
  std::printf("cancel inside page: %7.1f ms to answer\n", seconds_since(asked) * 1000.0);
}

void unbounded(const std::string& bytes, int mib) {
  const Clock::time_point start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      content::pdf_pages_text(bytes, [](std::string_view) { return true; });
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  std::printf("unbounded, %2d MiB:  %7.2f s, peak %6.0f MB (poppler in one process, no limit)\n", mib,
              seconds_since(start), double(usage.ru_maxrss) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int bomb_mib = argc > 1 ? std::atoi(argv[1]) : 64;
  const int unbounded_mib = argc > 2 ? std::atoi(argv[2]) : 1;
  char folder[] = "/tmp/sw-pdf-bomb-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string path = std::string(folder) + "/bomb.pdf";
  const std::string bomb = fixtures::make_pdf_bomb(size_t(bomb_mib) << 20);
  fixtures::write_file(path, bomb);
  const content::PdfLimits limits;
  std::printf("bomb: %zu KB inflating to %d MiB; limits %llu MiB, %llu s processor, %lld s wall\n", bomb.size() / 1024,
              bomb_mib, (unsigned long long)(limits.memory >> 20), (unsigned long long)limits.cpu_seconds,
              (long long)(limits.wall.count() / 1000));
  bounded(path);
  cancelled(path);
  if (unbounded_mib > 0) unbounded(fixtures::make_pdf_bomb(size_t(unbounded_mib) << 20), unbounded_mib);
  ::unlink(path.c_str());
  ::rmdir(folder);
}
