// A display for tests: its loop runs the start step, then the display goes the way the test
// chose - closed in order (the loop returns) or its connection broken (the run's handler runs
// where the break was met, as the toolkit's handler does, and the loop never returns).
#pragma once

#include <functional>
#include <stdexcept>
#include <utility>

#include "app/desktop/display.h"

class FakeDisplay final : public desktop::Display {
 public:
  enum class Goes { kClosed, kBroken };
  explicit FakeDisplay(Goes goes) : goes_(goes) {}

  void run(const sigset_t&, const std::function<bool()>& on_started) override {
    ++runs;
    if (!on_started()) return;
    if (goes_ == Goes::kClosed) return;
    if (broken_) broken_();
    throw std::logic_error("the handler of a broken connection returned");
  }
  void when_broken(std::function<void()> broken) override { broken_ = std::move(broken); }

  int runs = 0;

 private:
  Goes goes_;
  std::function<void()> broken_;
};
