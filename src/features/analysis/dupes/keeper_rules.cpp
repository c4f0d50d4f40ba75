/*
 * Reads and stores the duplicate finder's keeper rules through the shared settings store,
 * answering the stored pair or null.
 */
#include "features/analysis/dupes/keeper_rules.h"

#include <utility>

#include "base/settings.h"

namespace dupes {

reply::Answer get_keeper_rules() {
  settings::Settings current = settings::store().snapshot();
  return reply::Answer::of(std::pair(current.keeper_priority, current.keeper_tiebreak));
}

reply::Answer set_keeper_rules(std::vector<std::string> priority, std::string tiebreak) {
  // A set SaveError means the rules were not saved, and its text becomes the failure answer.
  if (const settings::SaveError unsaved = settings::set_keeper_rules(std::move(priority), std::move(tiebreak)))
    return reply::Answer::failure(settings::save_failure_message(*unsaved));
  return reply::Answer::null();
}

}  // namespace dupes
