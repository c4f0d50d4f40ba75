// The console mode "--hash" FILE: one line with the file's content hash or why there is none.
#pragma once

#include <ostream>
#include <string>

namespace analysis {

// Writes "OK " + the hash, or "UNREADABLE: " + the message, then a line feed, to out.
void run_hash_mode(const std::string& path, std::ostream& out);

}  // namespace analysis
