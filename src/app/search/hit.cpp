/*
 * Turns a stored result reference into a Hit and writes hits as JSON: the full path, the folder
 * flag, the size that query::effective_size picks, and the modification time through the shared
 * mtime writer.
 */
#include "app/search/hit.h"

#include "app/reply/fields.h"
#include "app/reply/json.h"
#include "core/query/execute.h"

namespace search {

void append_json(std::string& out, const Hit& hit) {
  reply::Object object(out);
  object.field("path", hit.path).field("is_dir", hit.is_dir).field("size", hit.size);
  reply::write_mtime_ms(object, hit.mtime_ms);
  object.close();
}

std::optional<Hit> result_to_hit(const state::AppState::IndexMap& indexes, bool use_alloc, Ref ref) {
  const mft::VolumeIndex* index = RefLookup(indexes).find(ref);
  // A reference whose index is no longer installed gives no hit, so callers skip it instead of
  // failing.
  if (!index) return std::nullopt;
  const mft::Entry& row = index->rows[ref.second];
  return Hit{index->path_of_frn(row.frn), row.is_dir, query::effective_size(*index, ref.second, use_alloc), row.mtime};
}

std::string hits_body(const std::vector<Hit>& hits) { return reply::encode(hits); }

}  // namespace search
