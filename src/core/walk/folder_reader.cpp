/*
 * Moves and closes OpenFolder, and keeps a FolderListing's names in one arena: add appends the
 * name bytes and records where they start, and operator[] rebuilds the name view from two
 * consecutive offsets.
 */
#include "core/walk/folder_reader.h"

#include <unistd.h>

namespace walk {

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  // Without this check a self-move would close the descriptor and then copy back -1.
  if (this != &other) {
    close();
    dir_ = other.dir_;
    fd_ = other.fd_;
    other.release();
  }
  return *this;
}

void OpenFolder::close() {
  // A stream owns its descriptor, so closedir alone closes both.
  if (dir_ != nullptr) {
    ::closedir(dir_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  release();
}

void FolderListing::add(const walk_mac::BulkEntry& entry) {
  name_offsets_.push_back(names_.size());
  names_.append(entry.name);
  walk_mac::BulkEntry& stored = entries_.emplace_back(entry);
  stored.name = {};
}

walk_mac::BulkEntry FolderListing::operator[](size_t i) const {
  walk_mac::BulkEntry e = entries_[i];
  // The last entry's name runs to the arena's end.
  const size_t end = i + 1 < name_offsets_.size() ? name_offsets_[i + 1] : names_.size();
  e.name = std::string_view(names_).substr(name_offsets_[i], end - name_offsets_[i]);
  return e;
}

char* FolderListing::bulk_buffer() {
  if (!bulk_buffer_) bulk_buffer_ = std::make_unique_for_overwrite<char[]>(kBulkBufferBytes);
  return bulk_buffer_.get();
}

}  // namespace walk
