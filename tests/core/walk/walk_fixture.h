// Fixtures for the walker tests: a small tree on disk with the awkward cases of a real disk, an
// independent listing of it, the same view of an index, and fake folder readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/mft/volume_index.h"
#include "core/walk/folder_reader.h"

namespace walk_testing {

struct Row {
  bool is_dir = false;
  uint64_t size = 0;
  uint64_t alloc = 0;
  int64_t mtime = 0;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r);

// Relative path (components lossily decoded, joined by "/") to row.
using Listing = std::map<std::string, Row>;

// The file "old.txt" of the fixture is dated before 1970, at this many ms.
inline constexpr int64_t kOldMtimeMs = -86'400'500;

// Builds below `dir`: nested folders with files of several sizes; an empty folder; links to a
// folder, to a file and to nothing; a FIFO; a folder and a file whose names are not UTF-8; a file
// dated before 1970; and "many", a folder whose listing needs several 128 KiB reads.
void make_fixture(const std::string& dir);

void write_file(const std::string& path, size_t bytes);

// Every entry below root, read with std::filesystem and lstat, no link followed. Times before
// 1970 are kept negative.
Listing disk_listing(const std::string& root);

// Every row of the index by its full path relative to the index root.
Listing index_listing(const mft::VolumeIndex& index);

// `listing` with the times before 1970 as the ordinary listing stores them: 0.
Listing without_times_before_1970(Listing listing);

// Fails with only the paths that are missing, extra or different.
void expect_same_listing(const Listing& got, const Listing& want);

// A stream for a walk's report lines, read back as text.
class CapturedReport {
 public:
  CapturedReport();
  ~CapturedReport();
  std::FILE* file() const { return file_; }
  std::string text();

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_ = nullptr;
};

// Refuses the folders whose whole paths it is given, as a folder without read permission
// refuses both the bulk read and the listing; reads the others with `inner`.
class DenyingReader final : public walk::FolderReader {
 public:
  DenyingReader(const walk::FolderReader& inner, std::set<std::string> denied)
      : inner_(inner), denied_(std::move(denied)) {}
  std::optional<walk::OpenFolder> read(const walk::FolderRef& folder, walk::FolderListing& out) const override;

 private:
  const walk::FolderReader& inner_;
  std::set<std::string> denied_;
};

// Reads with `inner` and notes the path of every folder it was asked for.
class RecordingReader final : public walk::FolderReader {
 public:
  explicit RecordingReader(const walk::FolderReader& inner) : inner_(inner) {}
  std::optional<walk::OpenFolder> read(const walk::FolderRef& folder, walk::FolderListing& out) const override;
  std::vector<std::string> paths() const;

 private:
  const walk::FolderReader& inner_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> paths_;
};

// Serves listings from memory, by whole path: folders not in the map cannot be read. Entries
// carry `dev` so that no folder looks like a mount.
class FakeTreeReader final : public walk::FolderReader {
 public:
  FakeTreeReader(std::map<std::string, std::vector<std::pair<std::string, bool>>> folders, uint64_t dev)
      : folders_(std::move(folders)), dev_(dev) {}
  std::optional<walk::OpenFolder> read(const walk::FolderRef& folder, walk::FolderListing& out) const override;

 private:
  std::map<std::string, std::vector<std::pair<std::string, bool>>> folders_;  // path -> (name, is_dir)
  uint64_t dev_;
};

}  // namespace walk_testing
