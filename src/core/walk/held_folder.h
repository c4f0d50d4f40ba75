// Open folders kept for their queued subfolders.
//
// A subfolder opened by its name relative to its parent's descriptor (openat) costs the kernel
// one lookup; opened by its whole path it costs one lookup per component. On a warm
// million-entry tree, holding the parents makes the whole walk about a tenth faster. But the
// queue is breadth first, so the parents of the queued folders can number tens of thousands,
// more than a process may keep open. Holding is therefore bounded by a limit given to each walk
// (by default half the soft RLIMIT_NOFILE) and never passes it; beyond the bound subfolders open
// by their path, and a path too long for one call opens piece by piece (open_by_chain). A held
// folder closes when its last queued subfolder has been opened.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "core/walk/folder_reader.h"

namespace walk {

class HeldFolders {
 public:
  explicit HeldFolders(size_t limit);

  // `folder` shared by its subfolders, or null (the folder is then closed) when `limit` folders
  // are already held or it has no descriptor.
  std::shared_ptr<const OpenFolder> hold(OpenFolder&& folder);

  size_t limit() const { return limit_; }

 private:
  size_t limit_;
  std::shared_ptr<std::atomic<size_t>> count_;
};

// The default limit: half the soft RLIMIT_NOFILE.
size_t held_folder_limit();

// Opens the folder at `path`, which may be longer than PATH_MAX, by openat over prefixes shorter
// than PATH_MAX split at "/". None when a piece cannot be opened (errno tells why).
std::optional<OpenFolder> open_by_chain(std::string_view path);

}  // namespace walk
