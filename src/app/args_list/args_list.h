// The list form in which the diagnostic log shows a command line: the start-up line and the
// line of a second launch that hands its arguments over. A library of its own, below both.
#pragma once
#include <span>
#include <string>

namespace args_list {

// "[" and "]" around the arguments separated by ", ", each in double quotes; backslash, double
// quote and control characters (U+0000..U+001F, U+007F..U+009F) are escaped by a backslash ("\n",
// "\t", "\r", "\0", else "\u{hex}").
std::string args_list(std::span<const std::string> args);

}  // namespace args_list
