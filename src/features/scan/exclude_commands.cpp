#include "features/scan/exclude_commands.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/settings.h"
#include "app/state/index_set.h"
#include "base/path/path_rules.h"
#include "base/text/lower.h"

namespace scan {

namespace {

// Serialises the read-change-store of the exclude list. Taken before any other lock and only
// here, so it adds no lock-order edge.
std::mutex exclude_edits;

// The term as written, in its normal spelling; empty when it names nothing or every folder ("/").
std::string normalize_exclude(const std::string& term) {
  std::string normal = paths::normal(text::trim_white_space(term));
  return normal == "/" || normal == "." ? std::string() : normal;
}

// The list after a change, or the failure to save it: the page must not take for kept what is
// lost at the next start.
reply::Answer saved_or_failure(const settings::SaveError& unsaved, const std::vector<std::string>& excludes) {
  if (unsaved) return reply::Answer::failure(settings::save_failure_message(*unsaved));
  return reply::Answer::of(excludes);
}

}  // namespace

reply::Answer add_exclude(state::AppState& state, const std::string& term) {
  std::string normalized = normalize_exclude(term);
  if (normalized.empty()) return reply::Answer::failure("empty exclude");
  std::lock_guard edit(exclude_edits);
  std::vector<std::string> excludes = settings::excludes();
  if (std::find(excludes.begin(), excludes.end(), normalized) != excludes.end()) return reply::Answer::of(excludes);
  excludes.push_back(std::move(normalized));
  return saved_or_failure(state::update_excludes(state, excludes), excludes);
}

reply::Answer remove_exclude(state::AppState& state, const std::string& term) {
  std::lock_guard edit(exclude_edits);
  std::vector<std::string> excludes = settings::excludes();
  std::erase(excludes, term);
  return saved_or_failure(state::update_excludes(state, excludes), excludes);
}

reply::Answer list_excludes() { return reply::Answer::of(settings::excludes()); }

}  // namespace scan
