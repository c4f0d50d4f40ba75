// seekwell-pdf-text: the helper program that extracts the text of PDF documents for the content
// search, which starts it beside the program (features/content/pdf_text.h).
//
//   seekwell-pdf-text --parent PID --memory BYTES --input BYTES --confine 1|0
//
// Standard input and output are one Unix socket. Each message that arrives on it carries a
// document's open descriptor; the helper reads at most --input bytes of it (more is no document)
// and answers with its text, page by page, each page followed by a line feed, in the frames of
// pdf_frames.h. The end of the stream ends the helper (exit status 0); 2 is a wrong argument list,
// 3 a parent that is already gone, 4 a confinement that could not be set up.
//
// The documents are anyone's, and poppler is a large parser: with --confine 1 the helper first
// makes poppler load what it takes from the system (pdf_document.h) and then confines itself to
// the descriptors it holds and is handed (base/system_call_filter.h), before it reads a single
// document; a fault that a planted document reaches can then only write to this socket. --confine
// 0 is for a kernel without system-call filters, on which the parent has said so.
//
// poppler can neither be bounded nor stopped from inside a page, so the helper is bounded from
// outside: an address space of --memory bytes at most (an allocation beyond it fails, and the
// helper then ends without an answer rather than go on in whatever state poppler was left), no
// core file, and it dies with the thread that started it (PR_SET_PDEATHSIG), so a search whose
// program was killed leaves no helper behind. Its parent moves its address space within that
// bound and its processor time for each document (a confined helper cannot move its own
// limits), and kills it at its own wall-clock deadline, on cancel, and once it has all the text
// it takes.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/helper_process.h"
#include "base/regular_file.h"
#include "base/system_call_filter.h"
#include "base/unique_fd.h"
#include "features/content/pdf_document.h"
#include "features/content/pdf_frames.h"

namespace {

enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kOrphan = 3, kUnconfined = 4 };

struct Arguments {
  uint64_t parent = 0;
  uint64_t memory = 0;
  uint64_t input = 0;
  uint64_t confine = 0;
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
  } flags[] = {
      {"--parent", &out.parent}, {"--memory", &out.memory}, {"--input", &out.input}, {"--confine", &out.confine}};
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(argv[1 + 2 * i], flags[i].flag) != 0 || !parse_number(argv[2 + 2 * i], *flags[i].value))
      return false;
  }
  return out.memory > 0 && out.confine <= 1;
}

void limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit value{soft, hard};
  ::setrlimit(resource, &value);
}

// Loads what poppler takes from the system, then gives up every way to reach the system.
bool confine() { return content::prepare_pdf_reading() && confinement::confine_to_handed_descriptors(); }

// Ties this process to the thread that started it; false when that is already gone (then the
// parent's death signal was sent before it was asked for).
bool stay_with_parent(uint64_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  return uint64_t(::getppid()) == parent;
}

bool put_length(uint32_t length) {
  return platform::write_all(STDOUT_FILENO, std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
}

bool put_text(std::string_view text) {
  while (!text.empty()) {
    const std::string_view frame = text.substr(0, content::kPdfFrameMax);
    if (!put_length(uint32_t(frame.size())) || !platform::write_all(STDOUT_FILENO, frame)) return false;
    text.remove_prefix(frame.size());
  }
  return true;
}

// Answers one document; false when the answer cannot be written.
bool answer(int document, uint64_t input_limit) {
  std::string bytes;
  if (!platform::read_from_start(document, 1 << 20, input_limit + 1, bytes) || bytes.size() > input_limit)
    return put_length(content::kPdfNoText);
  bool written = true;
  const bool whole = content::pdf_pages_text(bytes, [&written](std::string_view page) {
    written = put_text(page) && put_text("\n");
    return written;
  });
  return written && put_length(whole ? content::kPdfWhole : content::kPdfNoText);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parse(argc, argv, args)) return kUsage;
  if (!stay_with_parent(args.parent)) return kOrphan;
  ::signal(SIGPIPE, SIG_IGN);  // a parent that stopped reading fails the write instead
  limit(RLIMIT_CORE, 0, 0);
  limit(RLIMIT_AS, rlim_t(args.memory), rlim_t(args.memory));
  try {
    if (args.confine && !confine()) return kUnconfined;
    for (;;) {
      const platform::UniqueFd document(platform::receive_descriptor(STDIN_FILENO));
      if (!document.valid()) return kDone;
      if (!answer(document.get(), args.input)) return kFailed;
    }
  } catch (...) {  // no memory within the limit, or anything poppler throws
    return kFailed;
  }
}
