// Desktop Entry text for an autostart entry: the Exec value with its argument quoted, and the
// entry's whole content.
//
// An Exec argument in double quotes has '"', '`', '$' and '\' preceded by a backslash, and '%'
// doubled (a lone '%' would start a field code). The value as a whole is a string value, whose
// own escapes apply on top: '\' becomes "\\", line feed "\n", tab "\t", carriage return "\r".
// So a literal backslash in the path is written as four backslashes, a dollar sign as "\\$".
#pragma once

#include <string>
#include <string_view>

namespace login_item {

// `argument` in double quotes, escaped for an Exec value.
std::string exec_quoted(std::string_view argument);

// The Exec value that starts `program` hidden: <quoted program> --hidden.
std::string exec_value(std::string_view program);

// The whole autostart entry for `program`.
std::string autostart_entry(std::string_view program);

// True when `entry` is an autostart entry that starts `program` hidden and is not switched off
// (Hidden=true) in its [Desktop Entry] group.
bool entry_starts(std::string_view entry, std::string_view program);

// True when `entry` has an Exec line and is not switched off in its [Desktop Entry] group, yet
// does not start `program` hidden: it starts another program.
bool entry_starts_another(std::string_view entry, std::string_view program);

}  // namespace login_item
