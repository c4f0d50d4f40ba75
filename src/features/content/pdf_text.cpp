#include "features/content/pdf_text.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <vector>

#include "base/path/path_rules.h"
#include "base/regular_file.h"
#include "base/stderr_log.h"
#include "features/content/pdf_frames.h"

namespace content {

namespace {

constexpr int kPollSliceMs = 50;

using Clock = std::chrono::steady_clock;

enum class Ending {
  kWhole,    // every page came
  kNoText,   // the helper found no document there
  kFull,     // the text reached its limit
  kStopped,  // cancelled, past the deadline, or the helper ended or broke the protocol
};

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// What one document's answer is waited for under. At the deadline the helper is killed, and what
// it wrote before that is still read: the socket holds it, and then its end.
struct Wait {
  const PdfReader& reader;
  Clock::time_point deadline;
  const std::atomic<bool>* cancel;
  platform::HelperProcess& helper;
  bool past_deadline = false;

  // Waits until the socket has bytes or its end; false once the reader must stop.
  bool until_readable(int fd) {
    for (;;) {
      if (cancelled(cancel)) return false;
      if (!past_deadline && reader.now() >= deadline) {
        past_deadline = true;
        helper.kill();
      }
      pollfd ready{fd, POLLIN, 0};
      const int polled = ::poll(&ready, 1, past_deadline ? 0 : kPollSliceMs);
      if (polled > 0) return true;
      if (polled == 0 && past_deadline) return false;
      if (polled < 0 && errno != EINTR) return false;
    }
  }

  // Reads up to `size` bytes, as many as come before the reader stops or the stream ends.
  size_t read_up_to(int fd, char* into, size_t size) {
    size_t have = 0;
    while (have < size && until_readable(fd)) {
      const ssize_t got = platform::read_some(fd, into + have, size - have);
      if (got <= 0) break;
      have += size_t(got);
    }
    return have;
  }
};

// Appends the document's text as its frames come; text that came before a stop stays.
Ending read_answer(int fd, std::string& text, Wait& wait) {
  const uint64_t limit = wait.reader.limits.text;
  for (;;) {
    uint32_t length = 0;
    if (wait.read_up_to(fd, reinterpret_cast<char*>(&length), sizeof length) < sizeof length) return Ending::kStopped;
    if (length == kPdfWhole) return Ending::kWhole;
    if (length == kPdfNoText) return Ending::kNoText;
    if (length > kPdfFrameMax) return Ending::kStopped;
    const size_t had = text.size();
    const size_t take = size_t(std::min<uint64_t>(length, limit - had));
    text.resize(had + take);
    const size_t got = wait.read_up_to(fd, text.data() + had, take);
    text.resize(had + got);
    if (got < take) return Ending::kStopped;
    if (text.size() >= limit) return Ending::kFull;
  }
}

std::vector<std::string> helper_arguments(const PdfLimits& limits) {
  return {"--parent", std::to_string(::getpid()),         "--memory", std::to_string(limits.memory),
          "--cpu",    std::to_string(limits.cpu_seconds), "--input",  std::to_string(kMaxScannedBytes)};
}

void report_missing_helper_once(const std::string& helper, const std::string& error) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  stderr_log::line("the PDF text helper " + helper + " cannot be started (" + error +
                   "); PDF files are searched as raw bytes");
}

std::optional<std::string> with_text(std::string text) {
  if (text.find_first_not_of('\n') == std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> helper_beside_program() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || size_t(n) >= path.size()) return std::nullopt;
  path.resize(size_t(n));
  return paths::joined(paths::parent_of(path), kPdfHelperName);
}

bool PdfTextSession::start_helper(const std::string& program) {
  std::string error;
  std::optional<platform::HelperProcess> started =
      platform::HelperProcess::start(program, helper_arguments(reader_.limits), &error);
  if (!started) {
    report_missing_helper_once(program, error);
    return false;
  }
  helper_.emplace(std::move(*started));
  if (reader_.started) reader_.started(helper_->pid());
  return true;
}

std::optional<std::string> PdfTextSession::text(const std::string& path, const std::atomic<bool>* cancel) {
  if (cancelled(cancel)) return std::nullopt;
  static const std::optional<std::string> beside = helper_beside_program();
  const std::optional<std::string> program = reader_.helper.empty() ? beside : reader_.helper;
  if (!program) return std::nullopt;
  const std::optional<platform::RegularFile> file = open_scanned(path);
  if (!file) return std::nullopt;
  if (!helper_ && !start_helper(*program)) return std::nullopt;

  Wait wait{reader_, reader_.now() + reader_.limits.wall, cancel, *helper_};
  // The text (up to PdfLimits::text) may not fit in memory: that gives no text as well, and the
  // file is read raw instead.
  try {
    std::string text;
    const Ending ending = platform::send_descriptor(helper_->channel(), file->fd())
                              ? read_answer(helper_->channel(), text, wait)
                              : Ending::kStopped;
    if (ending == Ending::kWhole) return with_text(std::move(text));
    if (ending == Ending::kNoText) return std::nullopt;
    helper_.reset();  // killed and reaped: it is inside a document, or gone
    // The text that came before a bound or a crash is the document's; only a cancel loses it.
    if (cancelled(cancel)) return std::nullopt;
    return with_text(std::move(text));
  } catch (const std::bad_alloc&) {
    helper_.reset();
    return std::nullopt;
  }
}

std::optional<std::string> pdf_text(const std::string& path, const PdfReader& reader,
                                    const std::atomic<bool>* cancel) {
  return PdfTextSession(reader).text(path, cancel);
}

}  // namespace content
