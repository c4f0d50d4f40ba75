// A test state with a data home of its own, the standard-error lines captured, and ways to
// install small indexes and to give a volume a running monitor's bookkeeping. Shared by the
// tests of the index set and of the indexing commands on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/state/index_set.h"
#include "app/state/recording_sink.h"
#include "app/state/state_for_tests.h"
#include "core/persist/test_env.h"
#include "support/index_check.h"

namespace state {

// An index of `files` files of 4096 bytes at root.
inline mft::VolumeIndex index_at(const std::string& root, int files = 1) {
  testing_support::IndexBuilder b;
  for (int i = 0; i < files; ++i) b.file("f" + std::to_string(i), 1, 4096);
  return b.build(root);
}

class IndexSetTest : public ::testing::Test {
 protected:
  uint32_t install(const std::string& root, int files = 1) { return install_index(state_, index_at(root, files)).vol; }

  std::vector<std::string> roots() {
    std::vector<std::string> out;
    for (const auto& [vol, index] : *state_.indexes.lock()) out.push_back(std::to_string(vol) + " " + index.root);
    return out;
  }

  // A running monitor's bookkeeping: its stop flag and its loop.
  std::pair<SharedFlag, std::shared_ptr<live::RunLoop>> add_monitor(uint32_t vol) {
    auto flag = make_flag();
    auto loop = std::make_shared<live::RunLoop>();
    (*state_.monitors.lock())[vol] = flag;
    state_.run_loops.lock()->insert_or_assign(vol, loop->stop_handle());
    return {flag, loop};
  }

  testing_support::DataHome home_;
  testing_support::CapturedLines lines_;
  const std::unique_ptr<AppState> owned_ = AppStateForTests::make();
  AppState& state_ = *owned_;
  testing_support::RecordingSink events_;
  App app_{state_, events_};
};

}  // namespace state
