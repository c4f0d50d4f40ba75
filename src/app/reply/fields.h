// The keyed field writers shared by several reply records.
//
// A field that several records carry ("mtime_ms", "safe_paths", "method", "elapsed_ms",
// "crumbs") is written by one writer that owns its key, so every record writes it the same way.
// Each appends one member to an object under construction. Only `ScanStats` writes "elapsed_ms"
// as this 128-bit integer; the other records' "elapsed_ms" are doubles written as plain fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/reply/json.h"

namespace reply {

// One folder of the trail from a root down to a listed folder.
struct Crumb {
  uint64_t frn = 0;
  std::string name;
};

void append_json(std::string& out, const Crumb& crumb);

// A file that an audit found safe to delete, with its logical size in bytes.
using SafePath = std::pair<std::string, uint64_t>;

// Modification time in ms since 1970-01-01 UTC; negative before 1970, 0 when unknown.
void write_mtime_ms(Object& object, int64_t mtime_ms);
void write_safe_paths(Object& object, const std::vector<SafePath>& paths);
void write_method(Object& object, std::string_view method);
// Whole milliseconds, every digit of the 128-bit value, as a JSON number.
void write_elapsed_ms(Object& object, uint128 elapsed_ms);
void write_crumbs(Object& object, const std::vector<Crumb>& crumbs);

}  // namespace reply
