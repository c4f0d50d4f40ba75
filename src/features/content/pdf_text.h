// The plain text of every page of a PDF document, made by the PDF text helper program in a child
// process that is bounded, confined and can be stopped at any moment.
//
// poppler, which reads the documents, can be neither bounded nor stopped from inside a page: a
// page of a few hundred KB can inflate to tens of MiB of text operators and keep it busy for
// minutes over GBs. So the program does not link it. The helper (seekwell-pdf-text, built beside
// the program and installed in its libexec folder) is sent each document's open descriptor and answers with its
// text page by page (pdf_frames.h); it confines itself to its descriptors before it reads any
// document (base/system_call_filter.h), and dies with the worker thread that started it. A
// session keeps one helper for the documents of one worker, since starting one (poppler and the
// libraries it loads) costs far more than a small document; the worker kills it on cancel, at the
// wall-clock deadline of a document, and once a document's text reaches its limit (the first
// PdfLimits::text bytes are kept, as of an Office document), and the next document starts a new
// one. Whatever ends a helper inside a document - a limit, a crash - leaves that document the
// text that came before it (at the deadline, what the helper had written when it was killed
// too), so a phrase on its first page is found; only a cancel gives no text. A document without
// text is read raw by the worker; nothing here fails the search. A cancel is answered within one
// poll slice (50 ms) plus the kill.
//
// Memory: helpers draw from the process's one budget (base/memory_budget.h). A helper holds a
// share of its whole address-space bound (PdfLimits::memory, or the whole budget if that is
// smaller) while it reads a document, and between documents only the address space it has then,
// at which the session also bounds it (the session moves the helper's bounds from outside: its
// address space and, for each document, its processor time). A document whose helper finds no
// room waits for it, holding nothing of the budget meanwhile, until the room is there or the
// search is cancelled. A helper's share is given back only once the helper is reaped. The text a
// session receives draws from the budget as well (text_share.h), until the next document; text
// beyond the budget's room is cut there as at the text limit.
//
// The file is opened as scan_limit.h says (a link to a regular file counts as that file) and
// handed to the helper only when its real size on disk is at most kMaxScannedBytes (the size
// the index recorded may be stale); the helper takes no more than that. Pages follow each other
// with a line feed. A document without any text gives nothing too. A helper that cannot be
// started (not installed with the program) is reported once on standard error, and PDF files
// are then read raw. On a kernel that cannot filter system calls the helper runs with its bounds
// alone, and standard error says so once; everywhere else it is never started unconfined.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/helper_process.h"
#include "base/memory_budget.h"
#include "base/system_call_filter.h"
#include "features/content/scan_limit.h"

namespace content {

struct PdfLimits {
  // The helper's address space while it reads a document: real documents of up to 100 MiB fit
  // well within it.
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
  // The helper program; empty: the running program's seekwell-pdf-text (installed_helper).
  std::string helper;
  PdfLimits limits;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // Told the process id of each helper started (tests wait for that state).
  std::function<void(pid_t)> started;
  // What the helpers and the text they give draw from.
  memory_budget::Budget* budget = &memory_budget::process_budget();
  // Whether the kernel can confine a helper (tests stand in for one that cannot).
  std::function<bool()> kernel_confines = confinement::kernel_filters_system_calls;
};

inline constexpr const char* kPdfHelperName = "seekwell-pdf-text";

// The helper of the running program, beside it or in its libexec folder (base/own_program.h);
// none when the program's path cannot be read.
std::optional<std::string> installed_helper();

// The documents of one worker, read by one helper at a time. Not shared between threads; the
// reader must outlive the session (or its rebind to another), whose end kills and reaps the
// helper it holds. A worker that serves search after search keeps its session, and with it a
// helper already started, from one search's reader to the next.
class PdfTextSession {
 public:
  explicit PdfTextSession(const PdfReader& reader) : reader_(&reader), text_share_(*reader.budget) {}

  // Reads for another reader from now on: the helper held stays when that reader would start the
  // same one (the same program, bound and budget), and is ended otherwise.
  void rebind(const PdfReader& reader);
  // Ends the helper held, if any: it is killed and reaped, and its share given back, on return.
  void end() { end_helper(); }
  // What the helper held counts in the budget now; 0 without one.
  uint64_t held() const { return helper_share_ ? helper_share_->bytes() : 0; }

  std::optional<std::string> text(const std::string& path, const std::atomic<bool>* cancel = nullptr);

  // The worker's hold on the budget for the text of its document in hand, PDF or Office (an
  // Office extraction draws on it too): it covers the text until the next document begins.
  memory_budget::Share& text_share() { return text_share_; }

 private:
  uint64_t helper_bound() const;
  // A helper with room for a document in the budget: the one held, or a new one once there is room.
  bool ready_helper(const std::string& program, const std::atomic<bool>* cancel);
  bool start_helper(const std::string& program, uint64_t bound);
  // Gives the helper its processor time for the next document.
  bool bound_document();
  // Between documents: the helper bounded at the address space it has, and its share shrunk to it.
  void settle_helper();
  void end_helper();

  const PdfReader* reader_;
  memory_budget::Share text_share_;
  std::string program_;  // of the helper held
  std::optional<memory_budget::Share> helper_share_;
  std::optional<platform::HelperProcess> helper_;  // declared after its share: reaped before it goes
};

// One document in a session of its own.
std::optional<std::string> pdf_text(const std::string& path, const PdfReader& reader = {},
                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace content
