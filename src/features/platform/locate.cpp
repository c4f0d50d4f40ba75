#include "features/platform/locate.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "base/text/ascii.h"
#include "base/text/lower.h"

namespace platform {

namespace {

std::string_view locate_key(std::string_view path) {
  std::string_view key = text::trim_white_space(path);
  while (!key.empty() && (key.back() == '/' || key.back() == '\\')) key.remove_suffix(1);
  return key;
}

enum class Match { kNone, kFolded, kExact };

Match match_root(std::string_view root, std::string_view key) {
  if (!text::ascii_istarts_with(key, root)) return Match::kNone;
  const bool ends_at_separator = root.size() == key.size() || root.ends_with('/') || key[root.size()] == '/' ||
                                 key[root.size()] == '\\';
  if (!ends_at_separator) return Match::kNone;
  return key.starts_with(root) ? Match::kExact : Match::kFolded;
}

struct Candidate {
  uint32_t vol = 0;
  const mft::VolumeIndex* index = nullptr;
  Match match = Match::kNone;

  bool beats(const Candidate& kept) const {
    if (kept.index == nullptr) return true;
    const size_t length = index->root.size(), kept_length = kept.index->root.size();
    return length > kept_length || (length == kept_length && match == Match::kExact && kept.match == Match::kFolded);
  }
};

}  // namespace

reply::Answer locate_path(state::AppState& state, std::string_view path) {
  const std::string_view key = locate_key(path);
  if (key.empty()) return reply::Answer::failure("enter a folder path");
  const auto indexes = state.indexes.lock();
  Candidate kept;
  for (const auto& [vol, index] : *indexes) {
    const Candidate candidate{vol, &index, match_root(index.root, key)};
    if (candidate.match != Match::kNone && candidate.beats(kept)) kept = candidate;
  }
  if (kept.index == nullptr) return reply::Answer::failure("that path isn't inside any scanned location");
  using Located = std::pair<uint32_t, std::optional<uint64_t>>;
  if (kept.index->root.size() == key.size()) return reply::Answer::of(Located{kept.vol, std::nullopt});
  const std::optional<uint64_t> frn = kept.index->resolve_full_path(key);
  if (!frn) return reply::Answer::failure("folder not found in the index — it may have been deleted or moved");
  return reply::Answer::of(Located{kept.vol, *frn});
}

}  // namespace platform
