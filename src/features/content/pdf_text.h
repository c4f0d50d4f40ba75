// The plain text of every page of a PDF document, made by the PDF text helper program in a child
// process that is bounded and can be stopped at any moment.
//
// poppler, which reads the documents, can be neither bounded nor stopped from inside a page: a
// page of a few hundred KB can inflate to tens of MiB of text operators and keep it busy for
// minutes over GBs. So the program does not link it. The helper (seekwell-pdf-text, built and
// installed beside the program) is sent each document's open descriptor and answers with its
// text page by page (pdf_frames.h); it bounds its own address space and the processor time of
// each document (PdfLimits), and dies with the worker thread that started it. A session keeps
// one helper for the documents of one worker, since starting one (poppler and the libraries it
// loads) costs far more than a small document; the worker kills it on cancel, at the wall-clock
// deadline of a document, and once a document's text reaches its limit (the first
// PdfLimits::text bytes are kept, as of an Office document), and the next document starts a new
// one. Whatever ends a helper inside a document - a limit, a crash - leaves that document the
// text that came before it (at the deadline, what the helper had written when it was killed
// too), so a phrase on its first page is found; only a cancel gives no text. A document without
// text is read raw by the worker; nothing here fails the search. A cancel is answered within one
// poll slice (50 ms) plus the kill.
//
// The file is opened as scan_limit.h says (a link to a regular file counts as that file) and
// handed to the helper only when its real size on disk is at most kMaxScannedBytes (the size
// the index recorded may be stale); the helper takes no more than that. Pages follow each other
// with a line feed. A document without any text gives nothing too. A helper that cannot be
// started (not installed beside the program) is reported once on standard error, and PDF files
// are then read raw.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/helper_process.h"
#include "features/content/scan_limit.h"

namespace content {

struct PdfLimits {
  // The helper's address space: real documents of up to 100 MiB fit well within it.
  uint64_t memory = uint64_t(1) << 30;
  // Processor time of one document; real documents take a few seconds at most.
  uint64_t cpu_seconds = 20;
  // From the hand-over of a document to the last byte of its answer, for a helper that waits (a
  // slow disk) or competes with others for the processor.
  std::chrono::milliseconds wall{60'000};
  // As much as the content search keeps of any document's text.
  uint64_t text = kMaxScannedBytes;
};

struct PdfReader {
  // The helper program; empty: seekwell-pdf-text beside the running program.
  std::string helper;
  PdfLimits limits;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // Told the process id of each helper started (tests wait for that state).
  std::function<void(pid_t)> started;
};

inline constexpr const char* kPdfHelperName = "seekwell-pdf-text";

// The helper beside the running program (/proc/self/exe); none when that cannot be read.
std::optional<std::string> helper_beside_program();

// The documents of one worker, read by one helper at a time. Not shared between threads; the
// reader must outlive the session, whose end kills and reaps the helper it holds.
class PdfTextSession {
 public:
  explicit PdfTextSession(const PdfReader& reader) : reader_(reader) {}

  std::optional<std::string> text(const std::string& path, const std::atomic<bool>* cancel = nullptr);

 private:
  bool start_helper(const std::string& program);

  const PdfReader& reader_;
  std::optional<platform::HelperProcess> helper_;
};

// One document in a session of its own.
std::optional<std::string> pdf_text(const std::string& path, const PdfReader& reader = {},
                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace content
