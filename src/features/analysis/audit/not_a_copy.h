// What the audit takes for no copy that stays: what lies in a Trash (the one rule,
// base/path/trash_rule.h) and, beside it, what is on its way out otherwise.
//
// The command has nothing beside the rule. A move to the Trash that audits again
// (files/batch_guard.h) adds the items of its batch still to go and everything moved before, by
// spelling and by identity: the index may spell a folder otherwise than the batch does (U+FFFD
// for a name that is not UTF-8, another case, another route to it), and its device and inode
// still tell that a copy inside it goes. The predicates are asked from the audit's workers, any
// number at once.
//
// The same audit passes over the files that the batch, or one before it, already moved: the index
// lists them until the batch is over, and the disk no longer has them. They went with a verified
// copy staying or as the user's own pick, so they are neither lost nor counted; a file found at
// such a place (something put back) is judged like any other.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/file_key.h"
#include "base/path/trash_rule.h"

namespace audit {

struct NotACopy {
  std::shared_ptr<const paths::TrashRule> trash = paths::TrashRule::system();
  std::function<bool(std::string_view path)> leaving_path = {};        // a path in its normal spelling
  std::function<bool(const platform::FileKey& key)> leaving_key = {};  // a file, or a folder on a file's way
  // A row's path (normal spelling, as the index has it) at which a move to the Trash already took
  // a file away; none in the command. Called only for a file not found where the index has it.
  std::function<bool(std::string_view path)> moved_away = {};

  // A copy at `path` (normal spelling) is none by what its spelling says.
  bool at(std::string_view path) const { return trash->contains(path) || (leaving_path && leaving_path(path)); }
  // A folder on a copy's way makes it none: a Trash folder, or one on its way out.
  bool through(const platform::FileKey& folder) const { return trash->is_trash(folder) || leaving(folder); }
  // The file itself is on its way out.
  bool leaving(const platform::FileKey& key) const { return leaving_key && leaving_key(key); }
};

}  // namespace audit
