// The restore record of a move to the freedesktop Trash, looked at after the move.
//
// A Trash folder keeps a trashed item at files/NAME and the record of where it came from at
// info/NAME.trashinfo; without the record the item cannot be put back from the Trash. GIO writes
// the record before the rename, but on a full disk it reserves an empty record, fails to fill it
// and still renames the item, answering success. g_file_trash does not say where the item went,
// so the record is found by the item itself: NAME is the item's name, or with ".2", ".3", ...
// before its first dot (or at its end) when the name is taken, the first NAME without a record;
// the one whose files/NAME has the item's identity (a rename keeps it) is the item's. The Trash
// folders looked in are the home Trash and, at the top of the item's file system, ".Trash/UID"
// and ".Trash-UID", as GIO chooses them.
#pragma once

#include <optional>
#include <string>

#include "base/file_key.h"

namespace files {

// Why the item that was at `target` with identity `moved` has no usable restore record now
// (none: it has one that is not empty), in words that follow "its restore record ...": "is
// empty", "is missing", "cannot be found", with ": No space left on device" when the disk that
// holds the record is full.
std::optional<std::string> restore_record_fault(const std::string& home_trash, const std::string& target,
                                                const platform::FileKey& moved);

// The name the Trash gives the `n`th item (from 1) called `name`.
std::string trashed_name(const std::string& name, unsigned n);

}  // namespace files
