// The "save" word of the console benchmark: writes a freshly scanned index to its cache file
// and says where the cache folder is.
//
// The folder is shown in the debug form of an optional path, as the developers of the design
// know it: Some("<folder>") or None. Inside the quotes the folder's bytes stand for themselves,
// except that " and \ get a backslash; tab, line feed, carriage return and NUL are \t \n \r \0;
// every other control character (U+0001 to U+001F, U+007F to U+009F) is \u{h} with its code in
// lower-case hex without leading zeros; and every byte that is not part of valid UTF-8 is \xNN in
// upper-case hex.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "core/mft/volume_index.h"

namespace console {

// Some("...") or None, as above.
std::string debug_form(const std::optional<std::filesystem::path>& folder);

// Saves the index. Success: "Index cached to " + debug_form(cache folder) + "\n" on out;
// failure: "cache save failed: <error>\n" on err.
void run_bench_save(const mft::VolumeIndex& index, std::ostream& out, std::ostream& err);

}  // namespace console
