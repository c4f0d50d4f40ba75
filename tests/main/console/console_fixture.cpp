/*
 * Helpers for the console tests: SmallTree lays out files of a chosen byte count below its
 * temporary folder, and the free functions turn scan output into text that can be compared
 * exactly. Expected sizes come from the files' allocated blocks, not their lengths, and are
 * formatted by the same size_text the program uses. Times and rates are masked, and cached indexes
 * are deleted from the persist index folder so that each test starts with none.
 */
#include "console_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/persist/persist.h"
#include "core/text/size_text.h"

namespace console_testing {

namespace {

// Uses lstat, so a symbolic link counts its own blocks and not its target's; st_blocks is in
// 512-byte units whatever the filesystem's block size, so 16 blocks give 8192 bytes.
uint64_t allocated(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return uint64_t(st.st_blocks) * 512;
}

}  // namespace

SmallTree::SmallTree() {
  write("a.txt", 100);
  write("sub/b.bin", 5000);
}

void SmallTree::write(const std::string& rel, size_t bytes) const {
  // Creates missing parent folders first, so a path like sub/new.txt can be written before sub
  // exists; the temporary stream writes the 'x' bytes and closes at the end of the statement.
  std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
  std::ofstream(at(rel)) << std::string(bytes, 'x');
}

void SmallTree::remove(const std::string& rel) const { std::filesystem::remove_all(at(rel)); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string size_of(const std::vector<std::string>& paths) {
  uint64_t total = 0;
  for (const std::string& path : paths) total += allocated(path);
  return text::size_text(total);
}

std::string size_column(const std::string& path) {
  const std::string size = text::size_text(allocated(path));
  // Pads on the left to ten characters, so a four-character size text gets six spaces in front.
  return std::string(10 - size.size(), ' ') + size;
}

void remove_all_caches() {
  const std::optional<std::filesystem::path> dir = persist::index_dir();
  std::error_code ec;
  // With no index folder, or one that is not a directory, there is nothing to remove; the
  // error_code keeps is_directory from throwing.
  if (!dir || !std::filesystem::is_directory(*dir, ec)) return;
  for (const auto& entry : std::filesystem::directory_iterator(*dir))
    if (persist::is_cache_file_name(entry.path().filename().string())) std::filesystem::remove(entry.path());
}

std::string without_times(const std::string& text) {
  // Static so the pattern is compiled once; "12 ms" becomes "# ms" and "3400 entries/sec" becomes
  // "# entries/sec", the unit kept through the $1 group.
  static const std::regex kTimes(R"(\d+ (ms|entries/sec))");
  return std::regex_replace(text, kTimes, "# $1");
}

}  // namespace console_testing
