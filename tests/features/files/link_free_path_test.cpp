#include "features/files/link_free_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/text/utf8.h"
#include "support/temp_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;

TEST(LinkFreePath, ALinkAnywhereOnThePathFailsTheWalk) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::create_directories(root + "/real/sub");
  std::ofstream(root + "/real/sub/f") << "x";
  fs::create_directory_symlink(root + "/real", root + "/linked");
  fs::create_symlink(root + "/real/sub/f", root + "/real/sub/g");
  std::ofstream(root + "/plain") << "x";
  const struct {
    std::string path;
    WalkFault fault;
  } cases[] = {
      {root + "/real/sub/f", WalkFault::kNone},
      {root + "/real//sub/f", WalkFault::kNone},
      {root + "/linked/sub/f", WalkFault::kLink},
      {root + "/linked", WalkFault::kLink},
      {root + "/real/sub/g", WalkFault::kLink},
      {root + "/real/missing/f", WalkFault::kMissing},
      {root + "/plain/f", WalkFault::kMissing},
      {root + "/real/../real/sub/f", WalkFault::kOther},
      {"real/sub/f", WalkFault::kOther},
  };
  for (const auto& c : cases) {
    const LinkFreeFile file = open_link_free(c.path);
    EXPECT_EQ(file.fault, c.fault) << c.path;
    EXPECT_EQ(file.fd.valid(), c.fault == WalkFault::kNone) << c.path;
  }
  const LinkFreeFile file = open_link_free(root + "/real//sub/f");
  EXPECT_EQ(file.path, root + "/real/sub/f");
  EXPECT_EQ(file.folders.size(), size_t(std::count(file.path.begin(), file.path.end(), '/')));
}

// A name that is not UTF-8 comes as its spelling (U+FFFD for the ill-formed byte): the walk goes
// by the bytes it stands for, still refusing a link there, and a spelling two names share fails.
TEST(LinkFreePath, ASpellingIsWalkedByItsBytes) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::create_directories(root + "/d\xe9");
  std::ofstream(root + "/d\xe9/caf\xe9.jpg") << "x";
  fs::create_directory_symlink(root + "/d\xe9", root + "/l\xe9");
  for (const char* name : {"/dup\xff", "/dup\xfe"}) std::ofstream(root + name) << "x";
  const struct {
    std::string path;
    WalkFault fault;
  } cases[] = {
      {root + "/d\xe9/caf\xe9.jpg", WalkFault::kNone},
      {root + "/l\xe9/caf\xe9.jpg", WalkFault::kLink},
      {root + "/dup\xff", WalkFault::kOther},
      {root + "/d\xe9/gone\xe9", WalkFault::kMissing},
  };
  for (const auto& c : cases) {
    const LinkFreeFile file = open_link_free(text::from_utf8_lossy(c.path));
    EXPECT_EQ(file.fault, c.fault) << c.path;
    if (c.fault == WalkFault::kNone) {
      EXPECT_EQ(file.path, c.path);
    }
  }
}

}  // namespace
}  // namespace files
