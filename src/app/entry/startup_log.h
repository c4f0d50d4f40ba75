// The start-up lines of the diagnostic log and the list form in which they show arguments.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace entry {

// "[" and "]" around the arguments separated by ", ", each in double quotes; backslash, double
// quote and control characters (U+0000..U+001F, U+007F..U+009F) are escaped by a backslash ("\n",
// "\t", "\r", "\0", else "\u{hex}").
std::string args_list(std::span<const std::string> args);

// "startup v<version> args=<list of the arguments after argument 0>".
std::string startup_line(std::span<const std::string> args);

inline constexpr std::string_view kPredecessorDoneLine =
    "predecessor check done; starting app (single-instance next)";

}  // namespace entry
