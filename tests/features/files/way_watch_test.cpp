// The watch of a file's way: a change of a name on the way, or of the file's own name, is seen;
// a change beside the way is not.
#include "features/files/way_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "features/files/link_free_path.h"
#include "support/temp_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;

// Each case builds a fresh tree root/top/sub/f, opens f through LinkFreeFolders so its way is
// recorded in the watch, applies one change, then asks whether anything on that way changed since
// the time read before opening.
TEST(WayWatch, SeesEveryChangeOfANameOnTheWay) {
  const struct {
    const char* name;
    std::function<void(const std::string& root)> change;
    bool seen;
  } cases[] = {
      {"nothing", [](const std::string&) {}, false},
      {"a file saved beside it", [](const std::string& root) { std::ofstream(root + "/top/sub/g") << "g"; }, false},
      {"a folder made beside the way", [](const std::string& root) { fs::create_directory(root + "/top/other"); },
       false},
      {"the file renamed", [](const std::string& root) { fs::rename(root + "/top/sub/f", root + "/top/sub/g"); }, true},
      {"the file replaced by rename",
       [](const std::string& root) {
         // The new file is written in top, beside the way, and then renamed over f: f's name stays
         // the same, yet the case expects the replacement to be seen.
         std::ofstream(root + "/top/g") << "new";
         fs::rename(root + "/top/g", root + "/top/sub/f");
       },
       true},
      {"the file deleted", [](const std::string& root) { fs::remove(root + "/top/sub/f"); }, true},
      {"a folder on the way swapped for a link back to it",
       [](const std::string& root) {
         // After top is renamed and a link is put back under its old name, the path still reaches
         // f, yet the case expects a change: the watch goes by the names on the way, not by
         // whether the path still resolves.
         fs::rename(root + "/top", root + "/moved");
         fs::create_directory_symlink(root + "/moved", root + "/top");
       },
       true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The root is made canonical so the opened path holds no link before the change is applied.
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/top/sub");
    std::ofstream(root + "/top/sub/f") << "old";
    WayWatch watch;
    ASSERT_TRUE(watch.usable());
    LinkFreeFolders folders(&watch);
    // The time is read before open, so every change made afterwards by c.change falls inside the
    // window that changed_since checks.
    const uint64_t since = watch.now();
    const LinkFreeFile file = folders.open(root + "/top/sub/f");
    ASSERT_EQ(file.fault, WalkFault::kNone) << c.name;
    c.change(root);
    EXPECT_EQ(watch.changed_since(since, {&file.way}), c.seen) << c.name;
  }
}

}  // namespace
}  // namespace files
