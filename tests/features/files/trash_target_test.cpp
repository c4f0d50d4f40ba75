#include "features/files/trash_target.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;

class TrashTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    real_ = fs::canonical(dir_.path()).string();
    fs::create_directory(real_ + "/folder");
    std::ofstream(real_ + "/folder/file.txt") << "x";
    fs::create_directory_symlink(real_ + "/folder", real_ + "/folder-link");
    fs::create_symlink(real_ + "/folder/file.txt", real_ + "/file-link");
  }
  TempDir dir_;
  std::string real_;  // the temporary folder without links
};

TEST_F(TrashTargetTest, ParentIsCanonicalTheLastComponentStays) {
  const struct {
    std::string given;
    std::string resolved;
  } cases[] = {
      {real_ + "/folder/file.txt", real_ + "/folder/file.txt"},
      {real_ + "/folder-link/file.txt", real_ + "/folder/file.txt"},
      {real_ + "/folder/../folder/./file.txt", real_ + "/folder/file.txt"},
      {real_ + "/file-link", real_ + "/file-link"},      // the link itself, not its target
      {real_ + "/folder-link", real_ + "/folder-link"},  // also a link to a folder
      {real_ + "/folder/", real_ + "/folder"},
      {real_ + "/folder/gone.txt", real_ + "/folder/gone.txt"},  // the Trash reports it
  };
  for (const auto& [given, resolved] : cases) {
    const TrashTarget target = resolve_trash_target(given);
    EXPECT_EQ(target.error, "") << given;
    EXPECT_EQ(target.path, resolved) << given;
  }
}

TEST_F(TrashTargetTest, UnresolvablePathsAreNamed) {
  const struct {
    std::string given;
    std::string error;
  } cases[] = {
      {"/", "cannot resolve \"/\": it names no file or folder"},
      {"", "cannot resolve \"\": \"\" is not an absolute path"},
      {"file.txt", "cannot resolve \"file.txt\": \"file.txt\" is not an absolute path"},
      {real_ + "/folder/..", "cannot resolve \"" + real_ + "/folder/..\": it names no file or folder"},
      {std::string("/tmp/a\0b", 8),
       "cannot resolve \"" + std::string("/tmp/a\0b", 8) + "\": the path holds a NUL byte"},
  };
  for (const auto& [given, error] : cases) {
    const TrashTarget target = resolve_trash_target(given);
    EXPECT_EQ(target.error, error) << given;
    EXPECT_EQ(target.path, "") << given;
  }
}

// A folder renamed or deleted away since the path was collected: nothing can be at the path, so
// it is gone, not a fault that stops the batch.
TEST_F(TrashTargetTest, APathWhoseFolderIsMissingIsGone) {
  for (const std::string& given : {real_ + "/missing/file.txt", real_ + "/missing/deeper/file.txt"}) {
    const TrashTarget target = resolve_trash_target(given);
    EXPECT_EQ(target.error, "") << given;
    EXPECT_TRUE(target.gone) << given;
  }
}

}  // namespace
}  // namespace files
