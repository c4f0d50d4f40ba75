// The per-location lines on standard error ("[/home/ann] index cached to disk").
//
// Cache saves, restores, installations and monitors report through one sink so that tests can
// read what was written. The default sink writes each line with its line feed in one write(2),
// so lines from concurrent threads never interleave. The sink is process-wide; replacing it is
// for tests and takes effect for every later line.
#pragma once

#include <functional>
#include <string_view>

namespace stderr_log {

// Receives one line, without its line feed.
using Sink = std::function<void(std::string_view line)>;

// Writes one line (the line feed is added here).
void line(std::string_view text);

// Writes the line of one location: "[" + root + "] " + text.
void root_line(std::string_view root, std::string_view text);

// Installs `sink` (an empty one restores standard error) and returns the previous sink.
Sink set_sink(Sink sink);

}  // namespace stderr_log
