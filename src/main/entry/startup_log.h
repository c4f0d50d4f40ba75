// The start-up lines of the diagnostic log.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace entry {

// "startup v<version> args=<list of the arguments after argument 0>".
std::string startup_line(std::span<const std::string> args);

inline constexpr std::string_view kPredecessorDoneLine =
    "predecessor check done; starting app (single-instance next)";

}  // namespace entry
