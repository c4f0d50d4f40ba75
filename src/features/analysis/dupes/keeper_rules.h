// The commands on the duplicate finder's keeper rules: the stored folders that say which copy of
// a group to keep, and the tie-break between copies the folders do not tell apart.
#pragma once

#include <string>
#include <vector>

#include "app/reply/answer.h"

namespace dupes {

// [keeper_priority, keeper_tiebreak]; [[],""] before any were stored.
reply::Answer get_keeper_rules();

// Stores both rules and saves the settings; answers null.
reply::Answer set_keeper_rules(std::vector<std::string> priority, std::string tiebreak);

}  // namespace dupes
