// A test state for the disk-space analyses: indexes installed under chosen volume ids, a clock
// the test sets, and the JSON of an answer.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "features/analysis/space/view_scope.h"
#include "app/reply/answer.h"
#include "features/search/installed_state.h"

namespace testing_support {

inline constexpr int64_t kDayMs = 86'400'000;

class SpaceTest : public InstalledState {
 protected:
  // The JSON of a successful answer (a failed one fails the test).
  static nlohmann::json ok(const reply::Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text) : nlohmann::json();
  }

  static std::vector<std::string> names(const nlohmann::json& nodes) {
    std::vector<std::string> out;
    for (const nlohmann::json& node : nodes) out.push_back(node.at("name"));
    return out;
  }

  // A request for a folder of vol (the root when frn is absent) without filters or generation.
  static space::ViewRequest at(uint32_t vol, std::optional<uint64_t> frn = std::nullopt) {
    space::ViewRequest request;
    request.vol = vol;
    request.frn = frn;
    return request;
  }

  int64_t now_ms_ = 1000 * kDayMs;
  space::Clock clock_ = [this] { return now_ms_; };
};

}  // namespace testing_support
