// Shared pieces of the live-update tests: a real folder tree in a TempDir, an index of it, and
// the check that an index kept current by live edits equals a fresh scan of the same tree.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/stderr_log.h"

#include "core/mft/volume_index.h"
#include "core/walk/folder_reader.h"
#include "support/temp_dir.h"

namespace live_testing {

// Files and folders below a TempDir, by relative path.
class Tree {
 public:
  const std::string& root() const { return dir_.path(); }
  std::string at(const std::string& rel) const { return rel.empty() ? root() : root() + "/" + rel; }
  void mkdir(const std::string& rel) const;
  void write(const std::string& rel, size_t bytes) const;
  void remove(const std::string& rel) const;  // a file, or a folder with everything in it
  void rename(const std::string& from, const std::string& to) const;  // paths are relative
  void symlink(const std::string& target, const std::string& rel) const;

 private:
  TempDir dir_;
};

// A file system of `type` mounted on the folder `at` (with mount(2); tests run as root) until
// unmount or the end of the test, also when it fails.
struct Mount {
  std::string target;
  bool mounted;
  Mount(const std::string& type, std::string at);
  ~Mount() { unmount(); }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  void unmount();
};

// A fresh scan of root: the bulk walker, or `reader` in its place.
mft::VolumeIndex scan(const std::string& root);
mft::VolumeIndex scan(const std::string& root, const walk::FolderReader& reader);

// Whether the live paths, kinds, sizes, counters and aggregates of the two indexes are equal.
bool same_content(const mft::VolumeIndex& live, const mft::VolumeIndex& expected);

// Every live path with its kind and sizes, the counters, and every folder's aggregate (by path)
// equal those of `expected`; the index invariants hold.
void expect_same_content(const mft::VolumeIndex& live, const mft::VolumeIndex& expected);

// Whether every live path has the same time in both (a folder's own time included).
bool same_times(const mft::VolumeIndex& live, const mft::VolumeIndex& expected);
void expect_same_times(const mft::VolumeIndex& live, const mft::VolumeIndex& expected);

// The standard-error lines written while it lives, kept for the test.
class Lines {
 public:
  Lines();
  ~Lines();
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  std::vector<std::string> all() const;
  size_t count(const std::string& text) const;
  size_t count_prefix(const std::string& prefix) const;

 private:
  stderr_log::Sink previous_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Gives this test process a settings file of its own (the row edits read the excludes).
void use_private_settings();

}  // namespace live_testing
