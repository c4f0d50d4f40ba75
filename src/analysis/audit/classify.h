// Classifying one audited file: covered, damaged but covered, unique, mismatched or lost.
//
// Rules, in this order, for a file P of lower-case name N and indexed size S:
//  1. S = 0: the file is looked at on disk. Still an empty regular file: covered (nothing to
//     lose). Gone or not a regular file: lost. Grown since the scan: classified further with
//     its size now, as its content is no longer known to be empty.
//  2. C = the candidates of (N, S).
//  3. P online-only: the first readable candidate that is another file makes it damaged but
//     covered; none: lost.
//  4. C empty: unique, without reading P.
//  5. P's own hash fails: lost. A file whose content could not be read was compared with
//     nothing, so it is never safe, whatever its candidates.
//  6. The first candidate that is another file and has P's hash: covered; none: mismatched.
// "Another file" means another device and inode: a hard link, a bind mount, an overlapping
// location or a link to P reaches P itself and is never its copy; a path without an identity
// is never taken as a copy either. Candidates whose hash fails are passed over.
//
// Hashes and identities come through the run's memo, so a path is read at most once per audit.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "analysis/audit/audit_records.h"
#include "analysis/audit/file_probe.h"

namespace audit {

enum class Verdict { kCovered, kDamagedCovered, kUnique, kMismatched, kLost };

struct Classified {
  Verdict verdict = Verdict::kLost;
  uint64_t size = 0;  // the size listed with a safe file
};

// A path's hash and identity, each computed once per audit (a failure is kept like a success).
struct Probed {
  analysis::HashOutcome hash;
  std::optional<dupes::FileKey> identity;
};

// The per-audit memo over a probe. Safe to share between workers: a path missed by two at the
// same moment is probed by both and the outcome stored last stays.
class HashMemo {
 public:
  explicit HashMemo(const FileProbe& probe) : probe_(probe) {}

  Probed get(const std::string& path);

 private:
  const FileProbe& probe_;
  std::mutex mutex_;
  std::unordered_map<std::string, Probed> memo_;
};

Classified classify(const Item& item, const CandidateMap& candidates, HashMemo& memo, const FileProbe& probe);

}  // namespace audit
