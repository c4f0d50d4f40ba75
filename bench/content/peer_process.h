// Runs peer programs (ripgrep, pdfgrep) for the content benchmarks: each is started with
// posix_spawnp (argv, no shell), its standard output going to a file whose lines are counted
// and its standard error to /dev/null. A peer that cannot be started ends the benchmark with a
// pointer to scripts/install-deps.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Runs every command at once in `scratch` (for the output files) and waits for all; the lines
// they printed, added up.
size_t run_peers(const std::filesystem::path& scratch, const std::vector<std::vector<std::string>>& commands);

}  // namespace bench
