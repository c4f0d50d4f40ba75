/*
 * Formats the index totals and the change lines that the console bench, watch and restore modes
 * share.
 */
#include "main/console/console_lines.h"

#include "core/text/size_text.h"

namespace console {

std::string counts_text(const mft::VolumeIndex& index) {
  return std::to_string(index.files) + " files + " + std::to_string(index.dirs) + " dirs, " +
         text::size_text(index.total_bytes);
}

void print_change_line(std::ostream& out, std::string_view line) { out << "  " << line << "\n"; }

}  // namespace console
