// What rules a file out as the copy that stays for an item of a batch, whatever else the batch
// does: the part of the guard's copy rule (batch_guard.h) that needs nothing but the two files,
// so that a check made ahead on another thread (check_ahead.h) and the check at the move ask the
// one rule. What the batch moved or still moves is the guard's own part.
#pragma once

#include <string_view>

#include "base/path/trash_rule.h"
#include "features/files/link_free_path.h"

namespace files {

// A copy spelled `copy` (normal spelling) may stand for the item sent as `sent` and resolved to
// `target`: it is neither of them nor below the item, and outside every Trash by its spelling.
bool copy_name_allowed(std::string_view copy, std::string_view sent, std::string_view target,
                       const paths::TrashRule& trash);

// The copy open in `file` may stand for the item open in `item`: a regular file, another file
// than the item (analysis/same_file.h), and no folder on its way a Trash folder.
bool copy_file_allowed(const LinkFreeFile& item, const LinkFreeFile& file, const paths::TrashRule& trash);

}  // namespace files
