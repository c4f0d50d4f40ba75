// GIO reads HOME and XDG_DATA_HOME once, at its first use, and trashes files that share the home
// folder's file system into $XDG_DATA_HOME/Trash: point both at one temporary folder for the
// whole process, before any test runs, so that no test touches the user's own Trash.
#include "features/files/trash_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "support/temp_dir.h"

namespace files::testing {

namespace {

std::optional<TempDir> home;

class TrashHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home.emplace();
    ::setenv("HOME", home->path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home->sub("share").c_str(), 1);
  }
  void TearDown() override { home.reset(); }
};

const auto* const kTrashHome = ::testing::AddGlobalTestEnvironment(new TrashHome);

}  // namespace

std::string home_dir() { return home->path(); }
std::string trash_files_dir() { return home->sub("share/Trash/files"); }

}  // namespace files::testing
