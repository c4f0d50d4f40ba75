// Wording that several lines of the console modes share.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "core/mft/volume_index.h"

namespace console {

// "{files} files + {dirs} dirs, {size text of the total bytes}", as the bench's report, the
// watch and the restore mode show an index.
std::string counts_text(const mft::VolumeIndex& index);

// The change lines of a replay or a watch: two spaces, the line and a line feed.
void print_change_line(std::ostream& out, std::string_view line);

}  // namespace console
