#include "features/content/pdf_text.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <vector>

#include "base/own_program.h"
#include "base/regular_file.h"
#include "base/stderr_log.h"
#include "features/content/pdf_frames.h"
#include "features/content/text_share.h"

namespace content {

namespace {

constexpr int kPollSliceMs = 50;

using Clock = std::chrono::steady_clock;

enum class Ending {
  kWhole,    // every page came
  kNoText,   // the helper found no document there
  kFull,     // the text reached its limit, or the budget's room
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
Ending read_answer(int fd, std::string& text, memory_budget::Share& share, Wait& wait) {
  const uint64_t limit = wait.reader.limits.text;
  for (;;) {
    uint32_t length = 0;
    if (wait.read_up_to(fd, reinterpret_cast<char*>(&length), sizeof length) < sizeof length) return Ending::kStopped;
    if (length == kPdfWhole) return Ending::kWhole;
    if (length == kPdfNoText) return Ending::kNoText;
    if (length > kPdfFrameMax) return Ending::kStopped;
    const size_t had = text.size();
    const size_t take = size_t(std::min<uint64_t>(length, limit - had));
    if (!cover_text(share, had + take)) return Ending::kFull;
    text.resize(had + take);
    const size_t got = wait.read_up_to(fd, text.data() + had, take);
    text.resize(had + got);
    if (got < take) return Ending::kStopped;
    if (text.size() >= limit) return Ending::kFull;
  }
}

std::vector<std::string> helper_arguments(uint64_t bound, bool confined) {
  return {"--parent", std::to_string(::getpid()),       "--memory",  std::to_string(bound),
          "--input",  std::to_string(kMaxScannedBytes), "--confine", confined ? "1" : "0"};
}

// The kernel's answer, told once on standard error when it cannot confine the helper.
bool kernel_confines(const PdfReader& reader) {
  if (reader.kernel_confines()) return true;
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true))
    stderr_log::line("this kernel cannot filter system calls: the PDF text helper runs with its resource bounds only");
  return false;
}

void report_missing_helper_once(const std::string& helper, const std::string& error) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  stderr_log::line("the PDF text helper " + helper + " cannot be started (" + error +
                   "); PDF files are searched as raw bytes");
}

// The helper program a reader starts.
std::optional<std::string> helper_program(const PdfReader& reader) {
  static const std::optional<std::string> installed = installed_helper();
  return reader.helper.empty() ? installed : reader.helper;
}

std::optional<std::string> with_text(std::string text) {
  if (text.find_first_not_of('\n') == std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> installed_helper() {
  const std::optional<std::string> program = platform::own_program();
  if (!program) return std::nullopt;
  return platform::helper_of(*program, kPdfHelperName);
}

// A helper bounded by the whole budget would leave no room for the text it sends, and a document
// cut at a bound would then keep none of it: its text's room (up to half the budget) stays free.
uint64_t PdfTextSession::helper_bound() const {
  const uint64_t total = reader_->budget->total();
  const uint64_t text_room = std::min(kTextCostFactor * reader_->limits.text, total / 2);
  return std::min(reader_->limits.memory, total - text_room);
}

bool PdfTextSession::ready_helper(const std::string& program, const std::atomic<bool>* cancel) {
  const uint64_t bound = helper_bound();
  if (helper_ && helper_share_->grow_to(bound) && helper_->set_soft_limit(RLIMIT_AS, bound)) return true;
  // Waiting with a helper would hold a share that others may be waiting for.
  end_helper();
  helper_share_ = reader_->budget->take(bound, cancel);
  if (helper_share_ && start_helper(program, bound)) return true;
  helper_share_.reset();
  return false;
}

bool PdfTextSession::start_helper(const std::string& program, uint64_t bound) {
  std::string error;
  std::optional<platform::HelperProcess> started =
      platform::HelperProcess::start(program, helper_arguments(bound, kernel_confines(*reader_)), &error);
  if (!started) {
    report_missing_helper_once(program, error);
    return false;
  }
  helper_.emplace(std::move(*started));
  program_ = program;
  if (reader_->started) reader_->started(helper_->pid());
  return true;
}

bool PdfTextSession::bound_document() {
  const std::optional<uint64_t> used = helper_->processor_seconds();
  return used && helper_->set_soft_limit(RLIMIT_CPU, *used + 1 + reader_->limits.cpu_seconds);
}

void PdfTextSession::settle_helper() {
  // Once bounded where it is, the helper's address space can pass neither that bound nor what it
  // had when the bound was set: the larger of the sizes read before and after covers it.
  const std::optional<uint64_t> before = helper_->address_space();
  if (!before || !helper_->set_soft_limit(RLIMIT_AS, *before)) return;  // its whole bound stays counted
  const std::optional<uint64_t> after = helper_->address_space();
  if (after) helper_share_->shrink_to(std::max(*before, *after));
}

void PdfTextSession::rebind(const PdfReader& reader) {
  const bool same_budget = reader.budget == reader_->budget;
  const uint64_t bound = helper_bound();
  reader_ = &reader;
  if (!same_budget || bound != helper_bound() || helper_program(reader) != program_) end_helper();
  if (!same_budget) text_share_ = memory_budget::Share(*reader.budget);
}

void PdfTextSession::end_helper() {
  helper_.reset();  // killed and reaped first: its share counts until it is gone
  helper_share_.reset();
}

std::optional<std::string> PdfTextSession::text(const std::string& path, const std::atomic<bool>* cancel) {
  text_share_.shrink_to(0);  // the worker is done with the text of its last document
  if (cancelled(cancel)) return std::nullopt;
  const std::optional<std::string> program = helper_program(*reader_);
  if (!program) return std::nullopt;
  const std::optional<platform::RegularFile> file = open_scanned(path);
  if (!file) return std::nullopt;
  if (!ready_helper(*program, cancel)) return std::nullopt;
  if (!bound_document()) {
    end_helper();
    return std::nullopt;
  }

  Wait wait{*reader_, reader_->now() + reader_->limits.wall, cancel, *helper_};
  // The text (up to PdfLimits::text) may not fit in memory: that gives no text as well, and the
  // file is read raw instead.
  try {
    std::string text;
    const Ending ending = platform::send_descriptor(helper_->channel(), file->fd())
                              ? read_answer(helper_->channel(), text, text_share_, wait)
                              : Ending::kStopped;
    if (ending == Ending::kWhole || ending == Ending::kNoText) settle_helper();
    if (ending == Ending::kWhole) return with_text(std::move(text));
    if (ending == Ending::kNoText) return std::nullopt;
    end_helper();  // killed and reaped: it is inside a document, or gone
    // The text that came before a bound or a crash is the document's; only a cancel loses it.
    if (cancelled(cancel)) return std::nullopt;
    return with_text(std::move(text));
  } catch (const std::bad_alloc&) {
    end_helper();
    return std::nullopt;
  }
}

std::optional<std::string> pdf_text(const std::string& path, const PdfReader& reader,
                                    const std::atomic<bool>* cancel) {
  return PdfTextSession(reader).text(path, cancel);
}

}  // namespace content
