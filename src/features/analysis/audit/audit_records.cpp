/*
 * Writes an AuditOut as one JSON object, and builds the small progress payload. Both go through
 * reply::Object, which writes into the caller's string and must be closed last.
 */
#include "features/analysis/audit/audit_records.h"

#include "app/reply/json.h"

namespace audit {

namespace {

// About the length of the JSON text, so that a reply of many paths is written into one buffer.
size_t json_size_estimate(const AuditOut& audit) {
  // The 256 bytes cover the fixed numeric fields. Each path adds its length plus 3 for its quotes
  // and comma, so a 20-byte path adds 23.
  size_t bytes = 256;
  for (const auto* list : {&audit.unique, &audit.mismatched, &audit.lost})
    for (const std::string& path : *list) bytes += path.size() + 3;
  for (const reply::SafePath& safe : audit.safe_paths) bytes += safe.first.size() + 26;
  return bytes;
}

}  // namespace

void append_json(std::string& out, const AuditOut& audit) {
  out.reserve(out.size() + json_size_estimate(audit));
  reply::Object object(out);
  object.field("total", audit.total)
      .field("total_bytes", audit.total_bytes)
      .field("covered", audit.covered)
      .field("damaged_covered", audit.damaged_covered)
      .field("unique", audit.unique)
      .field("mismatched", audit.mismatched)
      .field("lost", audit.lost);
  // The safe paths are written between "lost" and "elapsed_ms", so the keys keep the declaration
  // order. safe_copies is never written.
  reply::write_safe_paths(object, audit.safe_paths);
  object.field("elapsed_ms", audit.elapsed_ms).field("skipped_dotfiles", audit.skipped_dotfiles);
  object.close();
}

std::string progress_payload(uint64_t done, uint64_t total) {
  std::string out;
  reply::Object(out).field("done", done).field("total", total).close();
  return out;
}

}  // namespace audit
