// A test state with indexes installed under chosen volume ids, and readers of its stored result
// set, for the tests of the commands that search, page and reorder it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "core/mft/volume_index.h"

namespace testing_support {

class InstalledState : public ::testing::Test {
 public:
  // Installs the index under vol directly, as the installed set would after a scan (with a new
  // change stamp).
  const mft::VolumeIndex& install(uint32_t vol, mft::VolumeIndex index);

  // The row of the live entry with this frn in the index installed under vol.
  uint32_t row_of(uint32_t vol, uint64_t frn);

  void set_results(state::ResultSet refs);
  state::StoredResults stored();
  // The full path of every stored reference, in order; "?" for one that names nothing.
  std::vector<std::string> stored_paths();

  std::unique_ptr<state::AppState> owned_state_;
  state::AppState& state_;

  InstalledState();
};

}  // namespace testing_support
