// The settings store binds to the folder of its first use for the rest of the process: give it
// one that outlives every test, so that no save writes into a removed test folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "base/settings.h"
#include "support/temp_dir.h"

namespace {

class SettingsHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_.emplace();
    ::setenv("XDG_DATA_HOME", dir_->path().c_str(), 1);
    settings::store();
  }
  void TearDown() override { dir_.reset(); }  // the framework never deletes its environments

 private:
  std::optional<TempDir> dir_;
};

const auto* const kSettingsHome = ::testing::AddGlobalTestEnvironment(new SettingsHome);

}  // namespace
