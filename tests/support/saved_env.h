// Puts one environment variable back as it was when the test is done with it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedEnv() {
    if (value_) ::setenv(name_, value_->c_str(), 1);
    else ::unsetenv(name_);
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// No display for as long as it lives: DISPLAY unset, WAYLAND_DISPLAY set but empty.
class NoDisplay {
 public:
  NoDisplay() {
    ::unsetenv("DISPLAY");
    ::setenv("WAYLAND_DISPLAY", "", 1);
  }

 private:
  SavedEnv display_{"DISPLAY"};
  SavedEnv wayland_{"WAYLAND_DISPLAY"};
};

}  // namespace testing_support
