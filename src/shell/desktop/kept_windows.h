// The windows of a run without a display: each window is a kept state (whether it is shown)
// that requests change and queries read, so every command and handler that works on
// a window still answers as it would with one. There is no monitor, so nothing is placed.
//
// Safe from any thread: one mutex guards every window's state.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "app/config/app_context.h"
#include "app/desktop/window.h"

namespace desktop {

class KeptWindows final : public Windows {
 public:
  // One window per configuration, visible and sized as configured at creation.
  explicit KeptWindows(std::span<const config::WindowConfig> windows);
  ~KeptWindows() override;

  Window* find(std::string_view label) override;

 private:
  class KeptWindow;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<KeptWindow>, std::less<>> windows_;
};

}  // namespace desktop
