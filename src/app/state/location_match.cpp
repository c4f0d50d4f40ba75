/*
 * Caches, for one new root, whether it covers each installed root and whether both name one
 * location, so each installed root costs the disk one pair of questions: prepare asks them before
 * the lock, and covers and same afterwards mostly only read.
 */
#include "app/state/location_match.h"

#include "base/coverage.h"

namespace state {

void LocationMatch::prepare(const std::vector<std::string>& installed_roots) {
  for (const std::string& installed : installed_roots) answer(installed);
}

bool LocationMatch::covers(const std::string& installed) { return answer(installed).covers; }

bool LocationMatch::same(const std::string& installed) { return answer(installed).same; }

const LocationMatch::Answer& LocationMatch::answer(const std::string& installed) {
  auto it = answers_.find(installed);
  if (it == answers_.end())
    it = answers_.emplace(installed, Answer{platform::index_covers(root_, installed),
                                            platform::same_location(installed, root_)}).first;
  return it->second;
}

}  // namespace state
