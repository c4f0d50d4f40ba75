#include "features/content/worker.h"

#include <new>
#include <optional>

#include "features/content/extract/office_text.h"
#include "features/content/file_kind.h"
#include "features/content/pdf_text.h"
#include "base/text/lower.h"
#include "base/priority.h"

namespace content {

namespace {

std::optional<std::string> document_text(const std::string& path, FileKind kind, const RunState& run,
                                         PdfTextSession& pdf) {
  if (kind == FileKind::kPdf) return pdf.text(path, &run.cancel);
  return extract::office_text(path, office_extension(kind), {}, &run.cancel, &pdf.text_share());
}

// The document's text as it is searched. Memory that runs out inside one document is that
// document's loss alone: it then has no text, and is read raw.
std::optional<std::string> searched_text(const std::string& path, FileKind kind, const RunState& run,
                                         PdfTextSession& pdf) {
  try {
    std::optional<std::string> text = document_text(path, kind, run, pdf);
    if (text && !run.case_sensitive) *text = text::lower(*text);
    return text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void record_hit(RunState& run, uint64_t position, const Candidate& candidate) {
  const std::lock_guard lock(run.found_mutex);
  run.found.emplace_back(position, Ref{candidate.vol, candidate.row});
}

}  // namespace

bool file_matches(const Candidate& candidate, RunState& run, RawScanner& raw, PdfTextSession& pdf) {
  const FileKind kind = kind_of(candidate.path);
  if (kind != FileKind::kRaw) {
    if (const std::optional<std::string> text = searched_text(candidate.path, kind, run, pdf))
      return text->size() >= run.finder.needle().size() && run.finder.occurs_in(*text);
  }
  int unread = 0;
  try {
    if (raw.scan_path(candidate.path, candidate.size, &unread)) return true;
  } catch (const std::bad_alloc&) {  // no room for the scan's buffers: a miss, and the search goes on
  }
  if (unread != 0) run.note_unread(unread);
  return false;
}

void content_worker(RunState& run) {
  priority::lower_this_thread(priority::Level::kUtility);
  RawScanner raw(run.finder, run.case_sensitive, run.cancel);
  PdfTextSession pdf(run.pdf);  // its helper, if it started one, goes with the worker
  while (!run.stopping()) {
    const size_t claim = run.next_candidate.fetch_add(1);
    if (claim >= run.order.size()) return;
    const size_t position = run.order[claim];
    const Candidate& candidate = run.candidates[position];
    if (candidate.size > kMaxScannedBytes) {
      run.skipped.fetch_add(1);
      continue;
    }
    if (run.online_only(candidate.path)) {
      run.skipped_cloud.fetch_add(1);
      continue;
    }
    if (file_matches(candidate, run, raw, pdf)) record_hit(run, position, candidate);
    run.scanned.fetch_add(1);
  }
}

}  // namespace content
