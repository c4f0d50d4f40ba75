// Which layer file a path in an overlay's merged view shows: the layers read from the options,
// the topmost entry, whiteouts, mounts inside a view, bound views, stacked overlays; and a real
// overlay mount, where the view's device differs from the layer's.
#include "base/overlay_layers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "support/overlay_mount.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(OverlayLayersTest, LayersReadFromTheOptions) {
  const struct {
    const char* options;
    std::vector<std::string> layers;
  } cases[] = {
      {"rw,lowerdir=/l1:/l2,upperdir=/u,workdir=/w,uuid=on", {"/u", "/l1", "/l2"}},
      {"ro,lowerdir=/l1:/l2", {"/l1", "/l2"}},
      {"rw,lowerdir=/l1::/data,upperdir=/u", {"/u", "/l1"}},  // data-only layers hold no names
      {"rw,lowerdir+=/l1,lowerdir+=/l2,datadir+=/d,upperdir=/u", {"/u", "/l1", "/l2"}},
      {"rw,lowerdir=/with\\054comma:/with\\072colon//,upperdir=/u\\040space", {"/u space", "/with,comma", "/with:colon"}},
      {"rw,relatime", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(overlay_layers_of(c.options), c.layers) << c.options;
}

class ShownFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"upper/d", "lower/d", "lower/sub/deep", "base/e", "merged", "stacked"})
      fs::create_directories(at(folder));
    for (const char* file : {"lower/d/a", "lower/d/both", "upper/d/both", "lower/d/gone", "lower/sub/deep/s", "base/e/b"})
      std::ofstream(at(file)) << file;
    ASSERT_EQ(::mknod(at("upper/d/gone").c_str(), S_IFCHR | 0600, makedev(0, 0)), 0);
  }
  std::string at(const std::string& relative) const { return root_ + "/" + relative; }
  Mount overlay(const std::string& point, const std::string& options, const std::string& root = "/") const {
    return Mount{at(point), "overlay", "overlay", root, options};
  }
  std::string shown(const OverlayLayers& layers, const std::string& relative) const {
    const std::optional<LayerFile> file = layers.shown_file(at(relative));
    return file ? file->path.substr(root_.size() + 1) : "(none)";
  }

  TempDir dir_;
  const std::string root_ = fs::canonical(dir_.path()).string();
};

TEST_F(ShownFileTest, TheTopmostEntryOfTheViewThatReachesThePath) {
  const std::string options = "rw,lowerdir=" + at("lower") + ",upperdir=" + at("upper") + ",workdir=/w";
  const OverlayLayers layers(MountTable{{"/", "ext4", "/dev/sda1", "/", "rw"}, overlay("merged", options),
                                        {at("merged/inner"), "tmpfs", "tmpfs", "/", "rw"}});
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"merged/d/a", "lower/d/a"},
      {"merged/d/both", "upper/d/both"},  // copied up, or written there: the upper file
      {"merged/d/gone", "(none)"},        // whited out: nothing is there
      {"merged/d/never", "(none)"},
      {"merged/d", "upper/d"},
      {"merged", "upper"},
      {"merged/inner/x", "(none)"},  // another mount lies over the view there
      {"lower/d/a", "(none)"},       // a layer itself is no view
      {"mergedx/d/a", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(layers, c.path), c.shown) << c.path;
  EXPECT_TRUE(layers.any());
  EXPECT_FALSE(OverlayLayers(MountTable{{"/", "ext4", "/dev/sda1", "/", "rw"}}).any());
}

// A view bound elsewhere shows its root's part of the layers; a layer inside another view is
// followed down to that view's own layer (the view's file stands on disk as the mount would show
// it, the table being the test's own).
TEST_F(ShownFileTest, BoundAndStackedViews) {
  fs::create_directories(at("merged/d"));
  std::ofstream(at("merged/d/a")) << "the view";
  const std::string options = "rw,lowerdir=" + at("lower") + ",upperdir=" + at("upper");
  const std::string stacked = "ro,lowerdir=" + at("merged/d") + ":" + at("base");
  const OverlayLayers layers(MountTable{overlay("merged", options), overlay("bound", options, "/sub"),
                                        overlay("stacked", stacked)});
  EXPECT_EQ(shown(layers, "bound/deep/s"), "lower/sub/deep/s");
  EXPECT_EQ(shown(layers, "stacked/a"), "lower/d/a");
  EXPECT_EQ(shown(layers, "stacked/e/b"), "base/e/b");
}

// A real overlay: the merged view shows the layer's file under a device of its own, and the rule
// of the system's mount table, made again once the table changed, finds the layer's file.
TEST(OverlayLayersSystemTest, AMergedViewShowsItsLayersFile) {
  TempDir dir;
  testing_support::OverlayMount overlay(fs::canonical(dir.path()).string());
  std::ofstream(overlay.at("lower/a")) << "lower";
  EXPECT_FALSE(OverlayLayers::system()->shown_file(overlay.at("merged/a")));
  if (!overlay.mount()) GTEST_SKIP() << overlay.refusal();
  struct stat merged {}, lower {};
  ASSERT_EQ(::lstat(overlay.at("merged/a").c_str(), &merged), 0);
  ASSERT_EQ(::lstat(overlay.at("lower/a").c_str(), &lower), 0);
  EXPECT_NE(merged.st_dev, lower.st_dev);
  const std::optional<LayerFile> shown = OverlayLayers::system()->shown_file(overlay.at("merged/a"));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->path, overlay.at("lower/a"));
  EXPECT_EQ(shown->status.st_dev, lower.st_dev);
  EXPECT_EQ(shown->status.st_ino, lower.st_ino);
}

}  // namespace
}  // namespace platform
