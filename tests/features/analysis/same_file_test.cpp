// The one rule of "same file" through an overlay: a file and its merged view are one file for
// the duplicate finder, whatever device the view reports, while a file the view copied up is
// another file than the lower one it came from.
#include "features/analysis/same_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/overlay_mount.h"
#include "support/temp_dir.h"

namespace analysis {
namespace {

namespace fs = std::filesystem;

TEST(SameFileTest, AMergedViewIsTheFileOfItsLayer) {
  TempDir dir;
  testing_support::OverlayMount overlay(fs::canonical(dir.path()).string());
  std::ofstream(overlay.at("lower/a")) << "a";
  std::ofstream(overlay.at("lower/b")) << "b";
  if (!overlay.mount()) GTEST_SKIP() << overlay.refusal();
  std::ofstream(overlay.at("merged/b")) << "b";  // copied up: the upper layer's own file now
  const FileIdentity identity =
      file_identity(std::make_shared<const paths::TrashRule>("", std::vector<std::string>{}, ::getuid()),
                    platform::OverlayLayers::system());
  const std::vector<PathIdentity> members = {identity(overlay.at("lower/a")), identity(overlay.at("merged/a")),
                                             identity(overlay.at("lower/b")), identity(overlay.at("merged/b")),
                                             identity(overlay.at("upper/b"))};
  EXPECT_EQ(not_copies(members), (std::vector<bool>{false, true, false, false, true}));
}

}  // namespace
}  // namespace analysis
