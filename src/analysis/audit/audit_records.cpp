/*
 * Writes an audit result as one JSON object in a fixed field order, and builds the small object
 * sent with each progress event.
 */
#include "analysis/audit/audit_records.h"

#include "app/reply/json.h"

namespace audit {

void append_json(std::string& out, const AuditOut& audit) {
  reply::Object object(out);
  object.field("total", audit.total)
      .field("total_bytes", audit.total_bytes)
      .field("covered", audit.covered)
      .field("damaged_covered", audit.damaged_covered)
      .field("unique", audit.unique)
      .field("mismatched", audit.mismatched)
      .field("lost", audit.lost);
  // The safe paths go between the lost list and the timing fields.
  reply::write_safe_paths(object, audit.safe_paths);
  object.field("elapsed_ms", audit.elapsed_ms).field("skipped_dotfiles", audit.skipped_dotfiles);
  object.close();
}

std::string progress_payload(uint64_t done, uint64_t total) {
  std::string out;
  // The temporary object writes into out and is closed before out is returned.
  reply::Object(out).field("done", done).field("total", total).close();
  return out;
}

}  // namespace audit
