/*
 * Every batch's moves to the Trash pass through one MoveGate, which process() builds from the
 * application folder. enter() takes the mutex first and then, while sharing is still on, the flock
 * on the lock file, and takes in what other processes appended to the shared MovedRecord into
 * paths_ and keys_. Any failure along that path calls alone(), which turns sharing off for the
 * rest of the process. record() always updates the sets in memory and appends to the shared record
 * only while it is open.
 */
#include "features/files/move_gate.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/platform.h"

namespace files {

namespace {

// The path is read with lstat, so a link now standing at the path never matches the locked file.
bool same_file(int fd, const std::filesystem::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

MoveGate& MoveGate::process() {
  static MoveGate gate(platform::app_folder());
  return gate;
}

MoveGate::MoveGate(std::optional<std::filesystem::path> folder, RecordWrite write)
    : shared_(true), folder_(std::move(folder)), write_(write) {}

MoveGate::Entry MoveGate::enter() {
  // The mutex comes first on every call, so an entry that returns early still holds it and still
  // keeps this process's batches apart.
  Entry entry{std::unique_lock(lock_)};
  if (!shared_) return entry;
  platform::UniqueFd file = lock_file();
  if (!file.valid()) return entry;
  entry.hold_file(std::move(file));
  take_in_shared();
  return entry;
}

// The lock file locked, or none (this process is then alone, and told so).
platform::UniqueFd MoveGate::lock_file() {
  if (!folder_) {
    alone(platform::app_folder_fault().value_or("there is no application folder"));
    return {};
  }
  if (!platform::make_private_dirs(*folder_)) {
    alone(folder_->string() + " cannot be made");
    return {};
  }
  const std::filesystem::path path = *folder_ / kMoveLockName;
  // Each pass that finds the file replaced drops its descriptor at the end of the loop and opens
  // and locks the file the path names now.
  while (true) {
    std::string fault;
    platform::UniqueFd fd = platform::open_own_file(path, ::geteuid(), &fault);
    if (!fd.valid()) {
      alone(fault);
      return {};
    }
    int locked;
    do locked = ::flock(fd.get(), LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      alone(path.string() + " cannot be locked: " + std::strerror(errno));
      return {};
    }
    // Removed or replaced while we waited: whoever comes next locks the file now there.
    if (same_file(fd.get(), path)) return fd;
  }
}

void MoveGate::take_in_shared() {
  if (!record_) {
    std::string fault;
    // The record is opened once, at the first shared entry; later entries only read what was
    // appended since.
    record_ = MovedRecord::open(*folder_ / kMovedRecordName, &fault, write_);
    if (!record_) {
      alone(fault);
      return;
    }
  }
  for (MovedItem& item : record_->read_new()) {
    // An item without an identity adds only its path.
    if (item.key) keys_.insert(*item.key);
    paths_.insert(std::move(item.path));
  }
}

// From now on for good: a record this process no longer adds to would mislead the others.
void MoveGate::alone(const std::string& why) {
  // With shared_ false, enter() skips the file lock from then on, and no record_ means record()
  // appends nothing.
  shared_ = false;
  record_.reset();
  std::fprintf(stderr, "seekwell: moves to the Trash wait only for this process's own, not for other Seekwell processes: %s\n",
               why.c_str());
}

std::optional<std::string> MoveGate::record(const std::string& path, const platform::FileKey* key) {
  // The sets are updated before the append, so a failed write still leaves this process knowing
  // the move.
  paths_.insert(path);
  if (key) keys_.insert(*key);
  if (!record_) return std::nullopt;
  const int error = record_->append({path, key ? std::optional(*key) : std::nullopt});
  // Without a record, as after alone(), there is no one to tell, so that case is no fault either.
  if (error == 0) return std::nullopt;
  return "the move of " + path + " could not be recorded for the other Seekwell processes of this home: " +
         std::strerror(error);
}

}  // namespace files
