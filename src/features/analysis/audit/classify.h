// Classifying one audited file: covered, damaged but covered, unique, mismatched or lost.
//
// Rules, in this order, for a file P of lower-case name N and indexed size S:
//  1. S = 0: the file is looked at on disk. Still an empty regular file: covered (nothing to
//     lose). Gone or not a regular file: lost. Grown since the scan: classified further with
//     its size now, as its content is no longer known to be empty.
//  2. C = the candidates of (N, S), after the item's own mirror (the key's copy at the item's
//     place below another folder) when it has one; none for a file the index does not know
//     (its key may be shared with a known file, whose candidates stay its own).
//  3. P online-only: the first readable candidate that is another file makes it damaged but
//     covered; none: lost.
//  4. C empty: unique, without reading P.
//  5. P's own hash fails: lost. A file whose content could not be read was compared with
//     nothing, so it is never safe, whatever its candidates.
//  6. The first candidate that is another file, has P's hash and can stay (outside the folder on
//     disk, not in a Trash nor on its way out: file_probe.h, not_a_copy.h): covered; none:
//     mismatched.
// The candidate that made a file covered is named in its verdict.
// "Another file" means another device and inode: a hard link, a bind mount or an overlapping
// location reaches P itself and is never its copy; a path without an identity is never taken as
// a copy either. A candidate that is a symbolic link stands for the file it leads to, judged by
// that file's identity and real path; P that is a link is judged by what it points at, with the
// link's own identity, and another link with its text outside the folder is a copy of it too
// (file_probe.h). Candidates whose hash fails are passed over.
//
// Every read goes through the run's memo, which stops reading once the run is cancelled;
// candidates are memoised there, so a candidate is read at most once per audit.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "features/analysis/audit/audit_records.h"
#include "features/analysis/audit/candidate_map.h"
#include "features/analysis/audit/file_probe.h"

namespace audit {

enum class Verdict { kCovered, kDamagedCovered, kUnique, kMismatched, kLost };

struct Classified {
  Verdict verdict = Verdict::kLost;
  uint64_t size = 0;  // the size listed with a safe file
  // The copy that stood for a safe file, by the path it was read at (a link's real path); empty
  // for an empty file, which needs none. A move to the Trash compares the file with it again.
  std::string copy = {};
};

// The reads of one audit under its cancel flag: once the flag is set nothing more is opened and
// a read in progress stops within 1 MiB, failed. Candidate copies are memoised: each is read
// once per audit (a failure is kept like a success). The listed candidates of the map the memo
// was made over have a slot each, found by their entry and place in its list, so that a worker
// finds an outcome without hashing or comparing its path and without a lock; an item's mirror,
// which lies outside the lists, is memoised by its path in shards of their own. A candidate
// missed by two workers at the same moment is read by both and the outcome stored first stays.
// Outcomes stay where they are for the memo's life. An audited file is never a candidate
// (candidates lie outside the folder), so its own read is not memoised.
class HashMemo {
 public:
  HashMemo(const FileProbe& probe, const std::atomic<bool>& cancel, const CandidateMap& candidates);
  ~HashMemo();
  HashMemo(const HashMemo&) = delete;
  HashMemo& operator=(const HashMemo&) = delete;

  const CandidateMap& candidates() const { return candidates_; }

  // An audited file, read every time.
  Probed read(const std::string& path) const;
  // Candidate `place` of the map's entry `entry`, read once.
  const Probed& listed(uint32_t entry, size_t place);
  // A candidate outside the map's lists, read once.
  const Probed& get(const std::string& path);

 private:
  Probed probe(const std::string& path, ReadOf what) const;

  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, Probed> memo;
  };
  static constexpr size_t kShards = 16;

  const FileProbe& probe_;
  const std::atomic<bool>& cancel_;
  const CandidateMap& candidates_;
  std::vector<size_t> first_slot_;                  // entry -> the slot of its first candidate
  std::vector<std::atomic<const Probed*>> slots_;  // owned; null until read
  std::array<Shard, kShards> shards_;
};

// The file's verdict; its candidates are those of the memo's map.
Classified classify(const Item& item, HashMemo& memo, const FileProbe& probe);

}  // namespace audit
