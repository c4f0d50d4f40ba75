#include "features/search/hit.h"

#include <utility>

#include "app/reply/fields.h"
#include "app/reply/json.h"
#include "base/path/path_rules.h"
#include "core/query/execute.h"

namespace search {

void append_json(std::string& out, const Hit& hit) {
  reply::Object object(out);
  object.field("path", hit.path).field("is_dir", hit.is_dir).field("size", hit.size);
  reply::write_mtime_ms(object, hit.mtime_ms);
  if (hit.deleted) object.field("deleted", true);
  object.close();
}

namespace {

// The live row that stands for this row now: the row itself, the newer row of its frn once it was
// replaced, or kNone when its file is gone.
uint32_t current_row(const mft::VolumeIndex& index, uint32_t row) {
  return index.rows[row].deleted ? index.frn_index.find(index.rows[row].frn) : row;
}

// Where a row that is gone stood: its folder's path and its name while the folder is indexed,
// else the name alone (the chain above it went with the folder).
std::string last_known_path(const mft::VolumeIndex& index, mft::FolderPaths& paths, const mft::Entry& row) {
  const std::string_view name = index.name(row);
  if (row.parent != mft::kRootFrn && !index.find(row.parent)) return std::string(name);
  return paths::joined(paths.path_of_frn(row.parent), name);
}

}  // namespace

HitReader::~HitReader() {
  if (kept_)
    for (auto& [index, paths] : paths_) kept_->give_back(std::move(paths), set_version_);
}

mft::FolderPaths& HitReader::paths_of(const mft::VolumeIndex& index) {
  auto found = paths_.find(&index);
  if (found == paths_.end())
    found = paths_.emplace(&index, kept_ ? kept_->take(index, set_version_) : mft::FolderPaths(index)).first;
  return found->second;
}

void HitReader::prepare(std::span<const Ref> refs) {
  // The rows lie anywhere in their indexes: each is fetched some references ahead, and what its
  // read will look up (its frn's slot, its name) as soon as it is there.
  constexpr size_t kAhead = 8;
  std::map<const mft::VolumeIndex*, std::vector<uint64_t>> folders;
  for (size_t i = 0; i < refs.size(); ++i) {
    if (i + kAhead < refs.size())
      if (const mft::VolumeIndex* ahead = lookup_.find(refs[i + kAhead])) __builtin_prefetch(&ahead->rows[refs[i + kAhead].second]);
    const mft::VolumeIndex* index = lookup_.find(refs[i]);
    if (!index) continue;
    const uint32_t live = current_row(*index, refs[i].second);
    const mft::Entry& row = index->rows[live == mft::FrnMap::kNone ? refs[i].second : live];
    index->frn_index.prefetch(row.frn);
    __builtin_prefetch(index->name(row).data());
    folders[index].push_back(row.parent);
  }
  for (const auto& [index, frns] : folders) paths_of(*index).keep(frns);
}

std::optional<Hit> HitReader::read(Ref ref) {
  const mft::VolumeIndex* index = lookup_.find(ref);
  if (!index) return std::nullopt;
  mft::FolderPaths& paths = paths_of(*index);
  const uint32_t live = current_row(*index, ref.second);
  const bool gone = live == mft::FrnMap::kNone;
  const uint32_t row_number = gone ? ref.second : live;
  const mft::Entry& row = index->rows[row_number];
  return Hit{gone ? last_known_path(*index, paths, row) : paths.path_of(row), row.is_dir,
             query::effective_size(*index, row_number, use_alloc_), row.mtime, gone};
}

std::string hits_body(const std::vector<Hit>& hits) { return reply::encode(hits); }

}  // namespace search
