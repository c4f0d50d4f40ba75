// What the audit asks of the disk about one path, behind one seam so that tests can give a
// fake hasher, a fake online-only test and fake file identities.
//
// The system's probe hashes with hash_file (only regular files, opened without blocking, the
// online-only test first, stopped within 1 MiB once the run is cancelled) and takes the
// identity of the file it read from the open descriptor, so the bytes compared and the device
// and inode told apart belong to one file; a path it does not read gets its identity from
// lstat. A candidate copy that is a symbolic link holds no content of its own: it stands for the
// file at the end of its links, which is read by its real path (no link left on it) and judged
// by that path, so a link that leads into the audited folder, or to the audited file, never
// counts as a copy. An audited file that is a link is read through it (what it points at is
// what it shows), but it is a file of its own: its identity is the link's, so the file it points
// at, when that lies outside the folder, is a copy that stays. A link, audited or candidate,
// that leads to no file that can be read (a folder, nothing) is compared by its text, and an
// audited link is also a copy of another link with the same text: deleting a link loses no
// file's content, and a backup's relative links may lead elsewhere than the original's.
// Online-only answers false: Linux has no dataless files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "features/analysis/hash_file.h"
#include "features/analysis/same_file.h"

namespace audit {

// A symbolic link as a link: the hash of its text and its own identity.
struct LinkText {
  std::string text;
  analysis::FileKey own;
};

// A path's hash and the identity of the file read (none when it could not be opened); for a
// candidate link, the real path of the file read in its place; for a link, the link itself.
struct Probed {
  analysis::HashOutcome hash;
  std::optional<analysis::FileKey> identity;
  std::string target = {};  // empty: the path itself was read
  std::optional<LinkText> link = {};
};

// What is read: an audited file (a final link followed, as any path is opened) or a candidate
// copy (a link stands for the file it leads to, read by its real path).
enum class ReadOf { kAudited, kCopy };

struct FileProbe {
  // The hash of the path; once `cancel` is set the read stops, failed.
  std::function<Probed(const std::string& path, ReadOf what, const std::atomic<bool>& cancel)> read;
  analysis::OnlineOnlyTest online_only;
  analysis::FileIdentity identity;
  // The size of a regular file at the path now (link followed); none when there is none.
  std::function<std::optional<uint64_t>(const std::string& path)> disk_size;
  // Nothing at all is at the path now (not even a link); unset: something always is.
  std::function<bool(const std::string& path)> absent;
  // Whether a candidate copy at this path (a link's target, for a link), read as the file
  // `identity`, can stay: outside the audited folder on disk, whatever its path says, and no copy
  // that NotACopy refuses; unset: its path alone says so. The audit command sets it with
  // outside_on_disk and its NotACopy, since a link may lead into a Trash.
  std::function<bool(const std::string& path, const analysis::FileKey& identity)> can_stay;

  static FileProbe system();
};

// A test of candidate paths against the audited folder by device and inode: a path is outside
// only when no folder on its way is the audited one, nor one that `going` answers true for (a
// Trash folder, a folder on its way out). Path text cannot tell: a second location over a bind
// mount of the folder, or a folder swapped for a link into it since the scan, names files inside
// it under another path, and they would go to the Trash with it. Any folder on the way that
// cannot be looked at, or an audited folder that cannot, counts as inside. Each folder's answer
// is kept for the test's life (the candidates of one audit share most of their folders); the test
// may be called from any number of threads, and so is `going`.
std::function<bool(const std::string& path)> outside_on_disk(
    const std::string& folder, std::function<bool(const analysis::FileKey& folder)> going = {});

}  // namespace audit
