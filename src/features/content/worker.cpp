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

namespace {

void claim_and_search(RunState& run, RawScanner& raw, PdfTextSession& pdf) {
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

}  // namespace

void content_worker(RunState& run) {
  WorkerKit kit;  // its helper, if it started one, goes with the worker
  content_worker(run, kit, 0);
}

void content_worker(RunState& run, WorkerKit& kit, uint64_t keep_up_to) {
  priority::lower_this_thread(priority::Level::kUtility);
  RawScanner raw(run.finder, run.case_sensitive, run.cancel, &kit.raw);
  PdfTextSession& pdf = kit.pdf_for(run.pdf);
  claim_and_search(run, raw, pdf);
  // Ended here, the helper is gone before the run answers.
  if (run.stopping() || pdf.held() > keep_up_to) pdf.end();
}

}  // namespace content
