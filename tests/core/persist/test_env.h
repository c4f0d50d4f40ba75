// Fixtures for tests that touch the cache folder or read the per-location lines.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/stderr_log.h"
#include "support/temp_dir.h"

namespace testing_support {

// Points the application folder into a fresh temporary folder (XDG_DATA_HOME) for its lifetime.
class DataHome {
 public:
  DataHome() {
    if (const char* old = ::getenv("XDG_DATA_HOME")) old_ = old;
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  ~DataHome() {
    if (old_) ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

  std::filesystem::path index_dir() const {
    return std::filesystem::path(dir_.path()) / "Brambleway" / "Seekwell" / "indexes";
  }

 private:
  TempDir dir_;
  std::optional<std::string> old_;
};

// Collects the per-location lines written during its lifetime.
class CapturedLines {
 public:
  CapturedLines() {
    previous_ = stderr_log::set_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedLines() { stderr_log::set_sink(std::move(previous_)); }
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  stderr_log::Sink previous_;
};

}  // namespace testing_support
