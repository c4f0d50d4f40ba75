/*
 * Checks that set_space_gen only ever raises the app state's space generation, and that it answers
 * the value the state holds afterwards.
 */
#include "features/analysis/space/space_gen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/reply/json.h"
#include "app/state/state_for_tests.h"

namespace space {
namespace {

TEST(DispatchJobsTest, SpaceGenerationOnlyRises) {
  const std::unique_ptr<state::AppState> owned_state = state::AppStateForTests::make();
  state::AppState& state = *owned_state;
  // Trace: 5 raises the generation, 3 leaves it at 5, 5 again changes nothing, and UINT64_MAX is
  // taken as is.
  for (const auto& [gen, expected] :
       std::vector<std::pair<uint64_t, uint64_t>>{{5, 5}, {3, 5}, {5, 5}, {UINT64_MAX, UINT64_MAX}}) {
    EXPECT_EQ(space::set_space_gen(state, gen), reply::Answer::of(expected)) << gen;
    EXPECT_EQ(state.space_gen.load(), expected) << gen;
  }
}

}  // namespace
}  // namespace space
