/*
 * Writes each field that several reply records share under its one fixed key into an object under
 * construction, and writes a Crumb as its own two-member object, so a list of crumbs goes through
 * the generic list writer.
 */
#include "app/reply/fields.h"

namespace reply {

void append_json(std::string& out, const Crumb& crumb) {
  Object object(out);
  object.field("frn", crumb.frn).field("name", crumb.name);
  object.close();
}

void write_mtime_ms(Object& object, int64_t mtime_ms) { object.field("mtime_ms", mtime_ms); }

void write_safe_paths(Object& object, const std::vector<SafePath>& paths) { object.field("safe_paths", paths); }

void write_method(Object& object, std::string_view method) { object.field("method", method); }

// The value goes through append_uint128, so every digit of the 128-bit integer is written.
void write_elapsed_ms(Object& object, uint128 elapsed_ms) { object.field("elapsed_ms", elapsed_ms); }

void write_crumbs(Object& object, const std::vector<Crumb>& crumbs) { object.field("crumbs", crumbs); }

}  // namespace reply
