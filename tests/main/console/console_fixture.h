// Shared pieces of the console tests: a small tree to scan, and its output made comparable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace console_testing {

// a.txt (100 bytes) and sub/b.bin (5000 bytes) below a TempDir.
class SmallTree {
 public:
  SmallTree();
  const std::string& root() const { return dir_.path(); }
  std::string at(const std::string& rel) const { return dir_.sub(rel); }
  void write(const std::string& rel, size_t bytes) const;
  void remove(const std::string& rel) const;

 private:
  TempDir dir_;
};

std::vector<std::string> lines_of(const std::string& text);

// The size text of the files' allocated bytes together, as a scan counts them.
std::string size_of(const std::vector<std::string>& paths);

// The size text of a file's allocated bytes, right-aligned in ten columns.
std::string size_column(const std::string& path);

// Deletes every cache file of the (private) cache folder.
void remove_all_caches();

// The text with every time in whole milliseconds and every rate written as "#".
std::string without_times(const std::string& text);

}  // namespace console_testing
