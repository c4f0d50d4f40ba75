// The port kept in the application folder: what reads as one, whose file is trusted, and that a
// port kept already is not written again.
#include "shell/kept_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(KeptPort, WhatTheFileHolds) {
  const struct {
    const char* text;
    std::optional<uint16_t> port;
  } cases[] = {
      {"61006\n", 61006}, {"1\n", 1},        {"65535\n", 65535},    {"65536\n", std::nullopt},
      {"0\n", std::nullopt}, {"061006\n", std::nullopt}, {"61006", std::nullopt}, {"61006\n\n", std::nullopt},
      {" 61006\n", std::nullopt}, {"+61006\n", std::nullopt}, {"-1\n", std::nullopt}, {"port\n", std::nullopt},
      {"\n", std::nullopt},
  };
  const TempDir folder;
  for (const auto& c : cases) {
    std::ofstream(folder.sub("last-port"), std::ios::trunc) << c.text;
    EXPECT_EQ(shell::kept_port(folder.path()), c.port) << c.text;
  }
}

TEST(KeptPort, KeptOnceAndReadBack) {
  const TempDir home;
  const fs::path folder = fs::path(home.path()) / "Brambleway/Seekwell";
  EXPECT_EQ(shell::kept_port(folder), std::nullopt);
  shell::keep_port(folder, 35129);
  EXPECT_EQ(shell::kept_port(folder), 35129);
  struct stat first {};
  ASSERT_EQ(::stat((folder / "last-port").c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 0777, 0600u);

  shell::keep_port(folder, 35129);  // kept already: the file stays as it is
  struct stat again {};
  ASSERT_EQ(::stat((folder / "last-port").c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);

  shell::keep_port(folder, 61006);
  EXPECT_EQ(shell::kept_port(folder), 61006);
}

TEST(KeptPort, ALinkOrAnotherUsersFileIsNoPort) {
  const TempDir folder;
  const fs::path elsewhere = fs::path(folder.path()) / "elsewhere";
  std::ofstream(elsewhere) << "61006\n";
  fs::create_symlink(elsewhere, fs::path(folder.path()) / "last-port");
  EXPECT_EQ(shell::kept_port(folder.path()), std::nullopt);

  fs::remove(fs::path(folder.path()) / "last-port");
  shell::keep_port(folder.path(), 61006);
  EXPECT_EQ(shell::kept_port(folder.path()), 61006);
  EXPECT_EQ(shell::kept_port(folder.path(), ::geteuid() + 1), std::nullopt);
}

}  // namespace
