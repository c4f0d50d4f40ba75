/*
 * Hashes one file and writes a single line with its hash or the reason it is unreadable.
 */
#include "features/analysis/hash_mode.h"

#include "features/analysis/hash_file.h"

namespace analysis {

void run_hash_mode(const std::string& path, std::ostream& out) {
  const HashOutcome outcome = hash_file(path);
  out << (outcome.ok ? "OK " : "UNREADABLE: ") << outcome.text << '\n';
}

}  // namespace analysis
