// A Trash that records what it was asked to move and refuses the paths it is told to refuse.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/files/trash.h"

namespace files::testing {

class FakeTrash final : public Trash {
 public:
  std::optional<std::string> move_to_trash(const std::string& path) override {
    asked.push_back(path);
    const auto refusal = refusals.find(path);
    if (refusal != refusals.end()) return refusal->second;
    moved.push_back(path);
    return std::nullopt;
  }

  std::map<std::string, std::string> refusals;  // path to the reason given for it
  std::vector<std::string> asked;
  std::vector<std::string> moved;
};

}  // namespace files::testing
