// The running program's helpers: beside it in a build folder, in its libexec folder when
// installed under any prefix, and whether it runs installed.
#include "base/own_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/path/path_rules.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Creates the file and any missing parent folders, so the lookups below find something at that
// place.
void make_file(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
}

// fs::equivalent compares the files themselves, so any spelling of the executable's path passes.
TEST(OwnProgram, IsTheRunningExecutable) {
  const std::optional<std::string> program = platform::own_program();
  ASSERT_TRUE(program);
  EXPECT_TRUE(fs::equivalent(*program, "/proc/self/exe")) << *program;
}

TEST(OwnProgram, TheLibexecFolderIsFoundFromTheProgramsOwnPlace) {
  EXPECT_FALSE(platform::kLibexecFromProgram.empty());
  EXPECT_FALSE(platform::kLibexecFromProgram.starts_with('/'));
  // The libexec folder is the program's own folder joined with the relative kLibexecFromProgram
  // and normalised, so it works under any prefix.
  EXPECT_EQ(platform::libexec_folder_of("/opt/sw/bin/seekwell"),
            paths::normal("/opt/sw/bin/" + std::string(platform::kLibexecFromProgram)));
}

TEST(OwnProgram, HelperBesideElseInstalledElseBeside) {
  const TempDir temp;
  const fs::path root = temp.path();
  const std::string build = (root / "build/src/main/seekwell").string();
  const std::string staged = (root / "stage/usr/bin/seekwell").string();
  const std::string staged_libexec = platform::libexec_folder_of(staged);
  make_file(build);
  make_file(root / "build/src/main/seekwell-pdf-text");
  make_file(staged);
  make_file(fs::path(staged_libexec) / "seekwell-pdf-text");
  // This install has the program but no helper anywhere, to show the fallback to the program's own
  // folder.
  const std::string bare = (root / "bare/bin/seekwell").string();
  make_file(bare);

  EXPECT_EQ(platform::helper_of(build, "seekwell-pdf-text"), (root / "build/src/main/seekwell-pdf-text").string());
  // The staged program has no helper beside it, so the libexec folder derived from its place is
  // used.
  EXPECT_EQ(platform::helper_of(staged, "seekwell-pdf-text"), staged_libexec + "/seekwell-pdf-text");
  EXPECT_EQ(platform::helper_of(bare, "seekwell-pdf-text"), (root / "bare/bin/seekwell-pdf-text").string());
  // Only the staged program has its helper in the libexec folder, and only it is reported as
  // installed.
  EXPECT_FALSE(platform::runs_installed(build));
  EXPECT_TRUE(platform::runs_installed(staged));
  EXPECT_FALSE(platform::runs_installed(bare));
}

}  // namespace
