/*
 * Implements the InstalledState helpers. They write indexes and the stored result set straight
 * into a test-made AppState and read them back, each under that state's own locks.
 */
#include "installed_state.h"

#include <utility>

#include "app/state/state_for_tests.h"

namespace testing_support {

InstalledState::InstalledState() : owned_state_(state::AppStateForTests::make()), state_(*owned_state_) {}

const mft::VolumeIndex& InstalledState::install(uint32_t vol, mft::VolumeIndex index) {
  auto indexes = state_.indexes.lock();
  // Replaces any index already under vol. note_change then gives it a new change stamp.
  mft::VolumeIndex& slot = (*indexes)[vol] = std::move(index);
  slot.note_change();
  return slot;
}

uint32_t InstalledState::row_of(uint32_t vol, uint64_t frn) {
  auto indexes = state_.indexes.lock();
  // at throws if no index is installed under vol.
  return indexes->at(vol).frn_index.find(frn);
}

void InstalledState::set_results(state::ResultSet refs) { state_.results.lock()->refs = std::move(refs); }

state::StoredResults InstalledState::stored() { return *state_.results.lock(); }

std::vector<std::string> InstalledState::stored_paths() {
  // `indexes` is locked before `results`.
  auto indexes = state_.indexes.lock();
  auto results = state_.results.lock();
  std::vector<std::string> paths;
  for (const auto& [vol, row] : results->refs) {
    const auto it = indexes->find(vol);
    // A reference to a missing volume, or to a row at or past the row count, shows as "?".
    const bool names_row = it != indexes->end() && row < it->second.rows.size();
    paths.push_back(names_row ? it->second.full_path(row) : "?");
  }
  return paths;
}

}  // namespace testing_support
