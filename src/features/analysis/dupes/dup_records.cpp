/*
 * Writes the duplicate-finding reply records as JSON objects, each nested level through its own
 * overload: a result holds its groups, and each group its listed files, with keys in the order the
 * fields are written.
 */
#include "features/analysis/dupes/dup_records.h"

#include "app/reply/fields.h"
#include "app/reply/json.h"

namespace dupes {

void append_json(std::string& out, const DupFile& file) {
  reply::Object object(out);
  object.field("vol", file.vol).field("frn", file.frn).field("path", file.path);
  // The modification time goes through the shared reply helper instead of a plain field.
  reply::write_mtime_ms(object, file.mtime_ms);
  object.field("managed", file.managed);
  object.close();
}

void append_json(std::string& out, const DupGroup& group) {
  reply::Object object(out);
  object.field("name", group.name)
      .field("size", group.size)
      .field("count", group.count)
      .field("reclaimable", group.reclaimable)
      .field("files", group.files);
  object.close();
}

void append_json(std::string& out, const DupResult& result) {
  reply::Object object(out);
  object.field("groups", result.groups)
      .field("total_groups", result.total_groups)
      .field("total_reclaimable", result.total_reclaimable)
      .field("scanned", result.scanned)
      .field("elapsed_ms", result.elapsed_ms);
  object.close();
}

}  // namespace dupes
