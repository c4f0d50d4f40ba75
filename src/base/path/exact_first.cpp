/*
 * Finds where a path or name lies in a folder, or which candidate it means, by trying a
 * byte-for-byte comparison first and falling back to a name-by-name comparison in text::lower only
 * when that fails. ExactFirst takes its candidates through offer() in any order and keeps only the
 * best kind, the best rank and a tie flag; chosen() is read once all candidates have been offered.
 */
#include "base/path/exact_first.h"

#include <algorithm>

#include "base/path/path_rules.h"
#include "base/text/ascii.h"
#include "base/text/lower.h"

namespace paths {

bool same_folded(std::string_view a, std::string_view b) {
  // Both sides ASCII: compared without building lower-case copies.
  if (text::is_ascii(a) && text::is_ascii(b)) return text::ascii_iequals(a, b);
  return text::lower(a) == text::lower(b);
}

Match match_inside_or_equal(std::string_view path, std::string_view folder) { return match_below(path, folder).how; }

namespace {

// The folded match, name by name: the folder's names each equal the path's next one in text::lower.
Below folded_below(std::string_view path, std::string_view folder) {
  // Components drop the leading "/", so without this test "/a" would fold-match the relative
  // folder "a".
  if (path.starts_with('/') != folder.starts_with('/')) return {};
  ComponentCursor in_path(path), in_folder(folder);
  for (std::string_view name = in_folder.next(); !name.empty(); name = in_folder.next())
    if (!same_folded(in_path.next(), name)) return {};
  // For folder "/", no name is matched and end() stays 0, so the max keeps the "/" in `at`; for
  // "/Photos/x" in "/photos", `at` is "/Photos" and `rest` is "x".
  const std::string_view at = path.substr(0, std::max<size_t>(in_path.end(), path.starts_with('/') ? 1 : 0));
  std::string_view rest = path.substr(in_path.end());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return {Match::kFolded, at, rest};
}

}  // namespace

Below match_below(std::string_view path, std::string_view folder) {
  if (const std::optional<std::string_view> rest = below(path, folder))
    return {Match::kExact, path.substr(0, folder.size()), *rest};
  return folded_below(path, folder);
}

Match match_name(std::string_view name, std::string_view wanted) {
  if (name == wanted) return Match::kExact;
  return same_folded(name, wanted) ? Match::kFolded : Match::kNone;
}

void ExactFirst::offer(size_t id, Match match, size_t rank) {
  if (match == Match::kNone) return;
  // Enum order kNone < kFolded < kExact makes any exact match beat a folded one; an equal rank of
  // an equal kind keeps the earlier id.
  const bool better = match > best_ || (match == best_ && rank > rank_);
  if (better) {
    best_ = match;
    rank_ = rank;
    id_ = id;
    tied_ = false;
  } else if (match == best_ && rank == rank_ && match == Match::kFolded) {
    tied_ = true;
  }
}

std::optional<size_t> ExactFirst::chosen() const {
  if (best_ == Match::kNone || tied_) return std::nullopt;
  return id_;
}

}  // namespace paths
