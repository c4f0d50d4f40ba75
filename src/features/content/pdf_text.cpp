#include "features/content/pdf_text.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <vector>

#include "base/helper_process.h"
#include "base/regular_file.h"
#include "base/stderr_log.h"

namespace content {

namespace {

constexpr int kPollSliceMs = 50;
constexpr size_t kReadPiece = size_t(64) << 10;

enum class Ending { kEnd, kFull, kStopped };

using Clock = std::chrono::steady_clock;

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Reads the helper's output into text until it ends, fills `limit` bytes, or the reader must stop.
Ending read_output(int fd, std::string& text, const PdfReader& reader, Clock::time_point deadline,
                   const std::atomic<bool>* cancel) {
  const uint64_t limit = reader.limits.text;
  for (;;) {
    if (cancelled(cancel) || reader.now() >= deadline) return Ending::kStopped;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kPollSliceMs);
    if (polled < 0 && errno != EINTR) return Ending::kStopped;
    if (polled <= 0) continue;
    const size_t had = text.size();
    const size_t room = size_t(std::min<uint64_t>(kReadPiece, limit - had));
    text.resize(had + room);
    const ssize_t got = platform::read_some(fd, text.data() + had, room);
    text.resize(had + size_t(std::max<ssize_t>(got, 0)));
    if (got < 0) return Ending::kStopped;
    if (got == 0) return Ending::kEnd;
    if (text.size() >= limit) return Ending::kFull;
  }
}

std::vector<std::string> helper_arguments(const PdfLimits& limits) {
  return {"--parent", std::to_string(::getpid()),   "--memory", std::to_string(limits.memory),
          "--cpu",    std::to_string(limits.cpu_seconds), "--input",  std::to_string(kMaxScannedBytes)};
}

void report_missing_helper_once(const std::string& helper, const std::string& error) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  stderr_log::line("the PDF text helper " + helper + " cannot be started (" + error +
                   "); PDF files are searched as raw bytes");
}

std::optional<std::string> run_helper(const std::string& helper, const platform::RegularFile& file,
                                      const PdfReader& reader, const std::atomic<bool>* cancel) {
  const Clock::time_point deadline = reader.now() + reader.limits.wall;
  std::string error;
  std::optional<platform::HelperProcess> child =
      platform::HelperProcess::start(helper, helper_arguments(reader.limits), file.fd(), &error);
  if (!child) {
    report_missing_helper_once(helper, error);
    return std::nullopt;
  }
  if (reader.started) reader.started(child->pid());
  std::string text;
  const Ending ending = read_output(child->output(), text, reader, deadline, cancel);
  if (ending == Ending::kStopped) return std::nullopt;  // the child is killed on the way out
  if (ending == Ending::kFull) {
    child->kill();
  } else {
    const std::optional<int> status = child->wait();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  }
  if (text.find_first_not_of('\n') == std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> helper_beside_program() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || size_t(n) >= path.size()) return std::nullopt;
  path.resize(size_t(n));
  return path.substr(0, path.rfind('/') + 1) + kPdfHelperName;
}

std::optional<std::string> pdf_text(const std::string& path, const PdfReader& reader,
                                    const std::atomic<bool>* cancel) {
  if (cancelled(cancel)) return std::nullopt;
  static const std::optional<std::string> beside = helper_beside_program();
  const std::optional<std::string> helper = reader.helper.empty() ? beside : reader.helper;
  if (!helper) return std::nullopt;
  const std::optional<platform::RegularFile> file = platform::RegularFile::open(path, {.follow_links = false});
  if (!file || file->size() > kMaxScannedBytes) return std::nullopt;
  // The text (up to PdfLimits::text) may not fit in memory: that gives no text as well, and the
  // file is read raw instead.
  try {
    return run_helper(*helper, *file, reader, cancel);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace content
