// What rules a file out as the copy that stays for an item of a batch, whatever else the batch
// does: the part of the guard's copy rule (batch_guard.h) that needs nothing but the two files,
// so that a check made ahead on another thread (check_ahead.h) and the check at the move ask the
// one rule. What the batch moved or still moves is the guard's own part.
#pragma once

#include <string_view>

#include "base/file_key.h"
#include "base/overlay_layers.h"
#include "base/path/trash_rule.h"
#include "features/files/link_free_path.h"

namespace files {

// A copy spelled `copy` (normal spelling) may stand for the item sent as `sent` and resolved to
// `target`: it is neither of them nor below the item, and outside every Trash by its spelling.
bool copy_name_allowed(std::string_view copy, std::string_view sent, std::string_view target,
                       const paths::TrashRule& trash);

// The identity that tells the file open in `file` from another: the one rule of "same file"
// (analysis/same_file.h), which takes a file seen through an overlay's merged view for the file in
// its own layer.
platform::FileKey same_file_key(const LinkFreeFile& file, const platform::OverlayLayers& layers);

// The copy open in `file` may stand for the item open in `item`: a regular file, another file
// than the item (same_file_key), and no folder on its way a Trash folder.
bool copy_file_allowed(const LinkFreeFile& item, const LinkFreeFile& file, const paths::TrashRule& trash,
                       const platform::OverlayLayers& layers);

}  // namespace files
