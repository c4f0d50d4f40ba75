// The console modes and the served application write caches, read the settings and issue event
// ids beside the caches; the settings store and the event clock bind to the folder of their first
// use for the rest of the process. Give them one of their own that outlives every test, so that no
// test touches the user's files or writes into a removed test folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "base/settings.h"
#include "live/event_ids.h"
#include "support/temp_dir.h"

namespace {

class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_.emplace();
    ::setenv("HOME", dir_->path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir_->sub("data").c_str(), 1);
    settings::store();
    live::EventClock::process();
  }
  void TearDown() override { dir_.reset(); }  // the framework never deletes its environments

 private:
  std::optional<TempDir> dir_;
};

const auto* const kPrivateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace
