// seekwell-pdf-text: the helper program that extracts the text of one PDF document for the
// content search, which starts it beside the program (features/content/pdf_text.h).
//
//   seekwell-pdf-text --parent PID --memory BYTES --cpu SECONDS --input BYTES
//
// The document comes on standard input (at most --input bytes; more is no document), its text
// goes to standard output page by page, each page followed by a line feed. Exit status 0 when
// every page was written, 1 when the document gives no text (unreadable, damaged, locked, too
// large, no memory), 2 for a wrong argument list, 3 when PID is no longer its parent.
//
// poppler can neither be bounded nor stopped from inside a page, so this process bounds itself
// before it reads anything: an address space of --memory bytes (an allocation beyond it fails,
// which ends the document as no text), --cpu seconds of processor time (then the kernel kills it)
// and no core file; and it dies with the thread that started it (PR_SET_PDEATHSIG), so a search
// whose program was killed leaves no helper behind. Its parent kills it at its own wall-clock
// deadline, on cancel, and once it has all the text it takes.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "base/regular_file.h"
#include "features/content/pdf_document.h"

namespace {

enum Exit { kText = 0, kNoText = 1, kUsage = 2, kOrphan = 3 };

struct Arguments {
  uint64_t parent = 0;
  uint64_t memory = 0;
  uint64_t cpu = 0;
  uint64_t input = 0;
};

bool parse_number(const char* text, uint64_t& out) {
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, out);
  return error == std::errc() && stop == end && end != text;
}

bool parse(int argc, char** argv, Arguments& out) {
  if (argc != 9) return false;
  const struct {
    const char* flag;
    uint64_t* value;
  } flags[] = {{"--parent", &out.parent}, {"--memory", &out.memory}, {"--cpu", &out.cpu}, {"--input", &out.input}};
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(argv[1 + 2 * i], flags[i].flag) != 0 || !parse_number(argv[2 + 2 * i], *flags[i].value))
      return false;
  }
  return out.cpu > 0 && out.memory > 0;
}

void limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit value{soft, hard};
  ::setrlimit(resource, &value);
}

// Ties this process to the thread that started it; false when that is already gone (then the
// parent's death signal was sent before it was asked for).
bool stay_with_parent(uint64_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  return uint64_t(::getppid()) == parent;
}

Exit extract(uint64_t input_limit) {
  std::string bytes;
  if (!platform::read_from_start(STDIN_FILENO, 1 << 20, input_limit + 1, bytes) || bytes.size() > input_limit)
    return kNoText;
  const bool whole = content::pdf_pages_text(bytes, [](std::string_view page) {
    return platform::write_all(STDOUT_FILENO, page) && platform::write_all(STDOUT_FILENO, "\n");
  });
  return whole ? kText : kNoText;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parse(argc, argv, args)) return kUsage;
  if (!stay_with_parent(args.parent)) return kOrphan;
  ::signal(SIGPIPE, SIG_IGN);  // a parent that stopped reading fails the write instead
  limit(RLIMIT_CORE, 0, 0);
  limit(RLIMIT_CPU, rlim_t(args.cpu), rlim_t(args.cpu + 1));  // SIGXCPU, then SIGKILL a second later
  limit(RLIMIT_AS, rlim_t(args.memory), rlim_t(args.memory));
  try {
    return extract(args.input);
  } catch (...) {  // no memory within the limit, or anything poppler throws
    return kNoText;
  }
}
