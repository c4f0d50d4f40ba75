/*
 * Computes the per-row sort keys by delegating to the index and query code: effective size, mapped
 * modification time, lower-cased full path, and the stored lower-case name.
 */
#include "features/search/sort_keys.h"

#include "core/query/execute.h"
#include "base/text/lower.h"

namespace search {

uint64_t size_key(const mft::VolumeIndex& index, uint32_t row, bool size_on_disk) {
  return query::effective_size(index, row, size_on_disk);
}

uint64_t time_key(const mft::VolumeIndex& index, uint32_t row) { return time_key_of(index.rows[row].mtime); }

std::string path_key(const mft::VolumeIndex& index, uint32_t row) { return text::lower(index.full_path(row)); }

std::string_view name_key(const mft::VolumeIndex& index, uint32_t row) { return index.lower_name(row); }

}  // namespace search
