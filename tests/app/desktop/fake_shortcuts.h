// Global shortcuts for tests: each registration answers from a script, an error (final or not)
// per attempt, and success once the script is used up. Every key asked for is recorded. lose()
// tells of a key's loss as a facility would.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop/hot_key.h"

class ScriptedShortcuts final : public desktop::GlobalShortcuts {
 public:
  std::deque<desktop::RegisterError> errors;
  std::vector<std::string> keys;

  std::optional<desktop::RegisterError> register_key(const desktop::HotKey& key) override {
    keys.emplace_back(key.accelerator);
    if (errors.empty()) return std::nullopt;
    desktop::RegisterError error = errors.front();
    errors.pop_front();
    return error;
  }
  void when_lost(OnLost on_lost) override { on_lost_ = std::move(on_lost); }

  void lose(const desktop::HotKey& key, const desktop::RegisterError& why) const {
    if (on_lost_) on_lost_(key, why);
  }

 private:
  OnLost on_lost_;
};
