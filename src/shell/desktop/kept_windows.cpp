#include "shell/desktop/kept_windows.h"

namespace desktop {

class KeptWindows::KeptWindow final : public Window {
 public:
  KeptWindow(std::mutex& mutex, const config::WindowConfig& config)
      : mutex_(mutex), size_{config.size.width, config.size.height}, visible_(config.visible) {}

  std::optional<bool> is_visible() override {
    std::lock_guard lock(mutex_);
    return visible_;
  }
  std::optional<Extent> outer_size() override { return size_; }
  std::optional<Monitor> current_monitor() override { return std::nullopt; }
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }

  // Without a display there is no place and no minimized state to keep.
  bool set_position(Point) override { return true; }
  bool show() override { return set_visible(true); }
  bool hide() override { return set_visible(false); }
  bool unminimize() override { return true; }
  bool focus() override { return true; }

 private:
  bool set_visible(bool visible) {
    std::lock_guard lock(mutex_);
    visible_ = visible;
    return true;
  }

  std::mutex& mutex_;
  const Extent size_;
  bool visible_;
};

KeptWindows::KeptWindows(std::span<const config::WindowConfig> windows) {
  for (const config::WindowConfig& window : windows) {
    windows_.emplace(std::string(window.label), std::make_unique<KeptWindow>(mutex_, window));
  }
}

KeptWindows::~KeptWindows() = default;

Window* KeptWindows::find(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

}  // namespace desktop
