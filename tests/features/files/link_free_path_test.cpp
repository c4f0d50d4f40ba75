#include "features/files/link_free_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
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
  // Walked alone, and through folders kept open (twice each, so the second finds them open).
  LinkFreeFolders kept;
  for (int round = 0; round < 3; ++round)
    for (const auto& c : cases) {
      const LinkFreeFile file = round == 0 ? open_link_free(c.path) : kept.open(c.path);
      EXPECT_EQ(file.fault, c.fault) << c.path << " " << round;
      EXPECT_EQ(file.fd.valid(), c.fault == WalkFault::kNone) << c.path << " " << round;
    }
  for (int round = 0; round < 2; ++round) {
    const LinkFreeFile file = round == 0 ? open_link_free(root + "/real//sub/f") : kept.open(root + "/real//sub/f");
    EXPECT_EQ(file.path, root + "/real/sub/f");
    EXPECT_EQ(file.folders.size(), size_t(std::count(file.path.begin(), file.path.end(), '/')));
    EXPECT_EQ(file.folders, open_link_free(root + "/real/sub/f").folders);
  }
}

// A folder kept open follows a rename, but each open asks its path again: whatever is at the path
// now is what is opened, and a link there, or anywhere on the way, fails, also one that leads
// back to the same folder.
TEST(LinkFreePath, AFolderKeptOpenIsLookedAtAgainAtEachOpen) {
  const struct {
    const char* name;
    std::function<void(const std::string& root)> change;
    WalkFault fault;
    const char* text;  // what is read at the path then
  } cases[] = {
      {"nothing changes", [](const std::string&) {}, WalkFault::kNone, "old"},
      {"the folder renamed and another put in its place",
       [](const std::string& root) {
         fs::rename(root + "/top/sub", root + "/moved");
         fs::create_directory(root + "/top/sub");
         std::ofstream(root + "/top/sub/f") << "new";
       },
       WalkFault::kNone, "new"},
      {"the folder swapped for a link to a folder alike",
       [](const std::string& root) {
         fs::rename(root + "/top/sub", root + "/moved");
         fs::create_directory_symlink(root + "/moved", root + "/top/sub");
       },
       WalkFault::kLink, ""},
      {"a folder on the way swapped for a link to a copy of it",
       [](const std::string& root) {
         fs::rename(root + "/top", root + "/moved");
         fs::create_directories(root + "/other/sub");
         std::ofstream(root + "/other/sub/f") << "old";
         fs::create_directory_symlink(root + "/other", root + "/top");
       },
       WalkFault::kLink, ""},
      // The folder is the same, but it lies elsewhere now (in a Trash, perhaps): the path only
      // reaches it through the link.
      {"a folder on the way swapped for a link back to it",
       [](const std::string& root) {
         fs::rename(root + "/top", root + "/moved");
         fs::create_directory_symlink(root + "/moved", root + "/top");
       },
       WalkFault::kLink, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/top/sub");
    std::ofstream(root + "/top/sub/f") << "old";
    LinkFreeFolders kept;
    ASSERT_EQ(kept.open(root + "/top/sub/f").fault, WalkFault::kNone) << c.name;
    c.change(root);
    const LinkFreeFile file = kept.open(root + "/top/sub/f");
    EXPECT_EQ(file.fault, c.fault) << c.name;
    if (c.fault != WalkFault::kNone) continue;
    char text[8] = {};
    EXPECT_EQ(::pread(file.fd.get(), text, sizeof text - 1, 0), ssize_t(std::strlen(c.text))) << c.name;
    EXPECT_STREQ(text, c.text) << c.name;
  }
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
