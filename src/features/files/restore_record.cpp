/*
 * Finds the restore record of an item just moved to the Trash by searching each candidate Trash
 * folder for the numbered name whose files entry has the item's device and inode, then judging
 * that record by its size. The candidates are the home Trash and the two per-user folders at the
 * top of the file system that held the item's parent, found by climbing while the device stays the
 * same.
 */
#include "features/files/restore_record.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/path/path_rules.h"

namespace files {

namespace {

std::optional<struct stat> stat_of(const std::string& path) {
  struct stat st {};
  // lstat, so an entry that is a symbolic link is looked at itself, never its target.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The top of the file system that holds `folder`: the highest folder above it on its device.
std::string mount_top(std::string folder, dev_t dev) {
  for (std::string up = std::string(paths::parent_of(folder)); !up.empty(); up = std::string(paths::parent_of(up))) {
    const auto st = stat_of(up);
    // A parent that cannot be looked at, or lies on another device, ends the climb; e.g.
    // /mnt/usb/a, with /mnt on another device, gives /mnt/usb.
    if (!st || st->st_dev != dev) break;
    folder = up;
  }
  return folder;
}

std::vector<std::string> trash_folders(const std::string& home_trash, const std::string& target, dev_t dev) {
  const std::string top = mount_top(std::string(paths::parent_of(target)), dev);
  const std::string uid = std::to_string(::geteuid());
  return {home_trash, paths::joined(top, ".Trash/" + uid), paths::joined(top, ".Trash-" + uid)};
}

std::string full_disk_note(const std::string& info) {
  struct statvfs vfs {};
  // Only a disk with no blocks left for unprivileged use adds the note; a failed statvfs adds
  // nothing.
  if (::statvfs(info.c_str(), &vfs) == 0 && vfs.f_bavail == 0) return std::string(": ") + std::strerror(ENOSPC);
  return "";
}

// The record of the item with identity `moved` called `name` in this Trash folder, when the item
// is there: its path.
std::optional<std::string> record_in(const std::string& trash, const std::string& name, const platform::FileKey& moved) {
  for (unsigned n = 1;; ++n) {
    const std::string slot = trashed_name(name, n);
    const std::string record = trash + "/info/" + slot + ".trashinfo";
    const auto item = stat_of(trash + "/files/" + slot);
    if (item && item->st_dev == moved.dev && item->st_ino == moved.ino) return record;
    if (!item && !stat_of(record)) return std::nullopt;  // past every name taken
  }
}

}  // namespace

std::string trashed_name(const std::string& name, unsigned n) {
  if (n == 1) return name;
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return name + "." + std::to_string(n);
  // The number goes before the first dot: "photo.tar.gz" as the second becomes "photo.2.tar.gz",
  // while "notes" becomes "notes.2".
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

std::optional<std::string> restore_record_fault(const std::string& home_trash, const std::string& target,
                                                const platform::FileKey& moved) {
  const std::string name(paths::base_name(target));
  for (const std::string& trash : trash_folders(home_trash, target, moved.dev)) {
    const std::optional<std::string> record = record_in(trash, name, moved);
    if (!record) continue;
    const auto st = stat_of(*record);
    // A record of at least one byte counts as usable; its content is not read.
    if (st && st->st_size > 0) return std::nullopt;
    return (st ? "is empty" : "is missing") + full_disk_note(trash + "/info");
  }
  // No candidate Trash folder holds an entry with the item's identity.
  return "cannot be found";
}

}  // namespace files
