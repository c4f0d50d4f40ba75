// Paths as the indexes spell them, and the file on disk that each one names.
//
// Linux names are bytes; rows hold text. A name that is not valid UTF-8 is spelled with U+FFFD
// in place of each ill-formed part (base/text/utf8.h), so the bytes are no longer in the index,
// and the pages, which speak JSON, only ever see and send back that spelling. Such a path names
// no file by its text: opened as it is, "caf\xe9.jpg" spelled "caf\uFFFD.jpg" is "not found"
// while the file is on disk. Every place that touches the disk with a path from an index or a
// page therefore goes through here.
//
// The choice: the spelling is the one form of a name everywhere above the disk (replies,
// arguments, indexes, caches), and the disk decides what it stands for, at the moment it is
// used. A component that holds U+FFFD is looked up in a listing of its folder: the entry whose
// spelling it is (a valid name equal to it, or an ill-formed one that reads as it) is the one
// named. So:
// - a path without U+FFFD is used exactly as given, with no listing and no copy: every ordinary
//   name behaves as if this module were not there;
// - a spelling that one entry of its folder has reaches that entry's exact bytes, so it can be
//   hashed, read, searched inside and moved to the Trash like any other file;
// - a spelling that several entries of one folder share ("dup\xff" and "dup\xfe" are both
//   "dup\uFFFD", and so is a real name "dup\uFFFD") is refused with kSharedSpelling: no guess
//   picks one of them, so no action reaches a file the user did not mean;
// - a spelling that no entry has is ENOENT: nothing is there, so it may be reported gone.
// The listings of the last few folders looked in are kept while each folder is unchanged (same
// device, inode and modification time), so the files of a folder of such names cost one listing,
// not one each. A change within the same tick of the file system's clock as a listing goes
// unseen until the next change; the name found meanwhile is still one that alone had the
// spelling when it was listed.
// A reversible escape of the bytes in the replies would need the indexes to keep the bytes,
// which they do not: the walker and the live monitor store the spelling.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace platform {

// The error of a spelling that several names on disk share (EILSEQ, which no open or stat of
// an ordinary path reports on Linux), and what the pages are told about it.
inline constexpr int kSharedSpelling = EILSEQ;
inline constexpr std::string_view kSharedSpellingText =
    "several files here have names that are not valid UTF-8 and read alike; rename them to tell them apart";

// Whether a spelling stands for bytes that are not its own: it holds U+FFFD.
bool holds_replacement(std::string_view spelled);

struct OnDisk {
  std::string path;  // the path as on disk; the spelling itself when it holds no U+FFFD
  int error = 0;     // 0; ENOENT: no entry has a spelled component; kSharedSpelling; or a listing's errno
};

OnDisk path_on_disk(std::string_view spelled);

// open(2) and stat(2) or lstat(2) of the path that a spelling names: -1 with errno when it names
// none.
int open_spelled(const std::string& spelled, int flags);
int stat_spelled(const std::string& spelled, struct stat& st, bool follow_links);

}  // namespace platform
