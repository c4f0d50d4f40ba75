// A Trash that records what it was asked to move, refuses the paths it is told to refuse and
// reports the restore records it is told were not written.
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

  // Moves as move_to_trash does; a path of `record_faults` goes without its restore record.
  TrashMove move_and_check(const std::string& path) override {
    TrashMove move{move_to_trash(path), std::nullopt};
    const auto fault = record_faults.find(path);
    if (!move.refusal && fault != record_faults.end()) move.record_fault = fault->second;
    return move;
  }

  std::map<std::string, std::string> refusals;  // path to the reason given for it
  std::map<std::string, std::string> record_faults;  // path to why its record is not there
  std::vector<std::string> asked;
  std::vector<std::string> moved;
};

}  // namespace files::testing
