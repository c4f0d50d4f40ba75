// Windows for tests: each call is written to a shared log ("main.show", "spotlight.set_position
// 760,288"), and each query answers what the test set (none when it set nothing).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/window.h"

// Holds a reference to the shared log, so the log must outlive the window; FakeWindows owns both.
class FakeWindow final : public desktop::Window {
 public:
  FakeWindow(std::string label, std::vector<std::string>& log) : label_(std::move(label)), log_(log) {}

  std::optional<bool> visible;
  std::optional<desktop::Extent> size;
  std::optional<desktop::Monitor> monitor;
  std::optional<desktop::Monitor> primary;

  // Each query logs its call and returns what the test set, none when unset.
  std::optional<bool> is_visible() override { return note("is_visible", visible); }
  std::optional<desktop::Extent> outer_size() override { return note("outer_size", size); }
  std::optional<desktop::Monitor> current_monitor() override { return note("current_monitor", monitor); }
  std::optional<desktop::Monitor> primary_monitor() override { return note("primary_monitor", primary); }
  bool set_position(desktop::Point at) override {
    return note("set_position " + std::to_string(at.x) + "," + std::to_string(at.y), true);
  }
  bool show() override {
    // Only a state the test set is updated, so an unknown visibility stays unknown after show or
    // hide.
    if (visible) visible = true;
    return note("show", true);
  }
  bool hide() override {
    if (visible) visible = false;
    return note("hide", true);
  }
  bool unminimize() override { return note("unminimize", true); }
  bool focus() override { return note("focus", true); }

 private:
  // Appends "label.call", such as "main.show", and passes the answer through, so each override
  // logs and answers in one step.
  template <typename T>
  T note(const std::string& call, T answer) {
    log_.push_back(label_ + "." + call);
    return answer;
  }

  std::string label_;
  std::vector<std::string>& log_;
};

class FakeWindows final : public desktop::Windows {
 public:
  FakeWindow& add(const std::string& label) {
    // emplace keeps an existing entry, so adding a label twice returns the first window.
    return *windows_.emplace(label, std::make_unique<FakeWindow>(label, log)).first->second;
  }
  desktop::Window* find(std::string_view label) override {
    const auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : found->second.get();
  }

  std::vector<std::string> log;

 private:
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
};
