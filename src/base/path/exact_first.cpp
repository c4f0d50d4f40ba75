#include "base/path/exact_first.h"

#include "base/path/path_rules.h"
#include "base/text/ascii.h"
#include "base/text/lower.h"

namespace paths {

bool same_folded(std::string_view a, std::string_view b) {
  if (text::is_ascii(a) && text::is_ascii(b)) return text::ascii_iequals(a, b);
  return text::lower(a) == text::lower(b);
}

Match match_inside_or_equal(std::string_view path, std::string_view folder) {
  if (is_inside_or_equal(path, folder)) return Match::kExact;
  // "/" folds to itself and no character folds to one that holds it, so the lowered texts keep
  // their components apart.
  if (text::is_ascii(path) && text::is_ascii(folder)) {
    if (path.size() < folder.size() || !text::ascii_iequals(path.substr(0, folder.size()), folder)) return Match::kNone;
    return is_inside_or_equal(path, path.substr(0, folder.size())) ? Match::kFolded : Match::kNone;
  }
  return is_inside_or_equal(text::lower(path), text::lower(folder)) ? Match::kFolded : Match::kNone;
}

Match match_name(std::string_view name, std::string_view wanted) {
  if (name == wanted) return Match::kExact;
  return same_folded(name, wanted) ? Match::kFolded : Match::kNone;
}

void ExactFirst::offer(size_t id, Match match, size_t rank) {
  if (match == Match::kNone) return;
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
