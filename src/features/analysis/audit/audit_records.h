// The records of one folder audit: the files handed to the workers, the (lower-case name,
// size) keys by which their candidate copies are found (candidate_map.h), and the reply
// `AuditOut`.
//
// `AuditOut`'s lists come in
// the order the workers finished the files. It carries two members beyond the verdict's own:
// `skipped_dotfiles`, the dot files left unchecked, so that the page never claims that every
// file has a verified copy when some were not looked at; and `safe_copies`, the copy that stood
// for each safe file, which the reply does not write: a move to the Trash of a safe file compares
// it with that copy again at its move (files/batch_guard.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/reply/fields.h"

namespace audit {

inline constexpr size_t kMaxCandidates = 4;

// A name that "ignore dot files" leaves out. The index walk and the disk listing both ask this
// one rule, so the listing's limit counts exactly the files the audit classifies.
inline bool is_dotfile(std::string_view name) { return !name.empty() && name.front() == '.'; }
inline constexpr uint64_t kMaxFiles = 200'000;

// One file to classify: its full path, its name in Unicode lower case, its logical size, and
// whether only the disk knows it (the index does not): no copy is looked for such a file.
// `mirror`, when not empty, is one more candidate, tried first: when more files share the key
// than its list takes, the one at the item's own place below another folder (a backup's
// original), found by the collection.
struct Item {
  std::string path;
  std::string lower_name;
  uint64_t size = 0;
  bool unindexed = false;
  std::string mirror = {};

  bool operator==(const Item&) const = default;
};

// The hash by which a path on disk is looked up among the items (unindexed.h).
inline uint64_t path_hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

// (lower-case name, logical size).
using Key = std::pair<std::string, uint64_t>;


struct AuditOut {
  uint64_t total = 0;
  uint64_t total_bytes = 0;
  uint64_t covered = 0;
  uint64_t damaged_covered = 0;
  std::vector<std::string> unique;
  std::vector<std::string> mismatched;
  std::vector<std::string> lost;
  std::vector<reply::SafePath> safe_paths;
  double elapsed_ms = 0.0;
  uint64_t skipped_dotfiles = 0;
  std::vector<std::string> safe_copies;  // of safe_paths[i]: the copy that stood for it (empty: none needed)
};

// The JSON object, keys in declaration order.
void append_json(std::string& out, const AuditOut& audit);

// The "audit-progress" payload: {"done": done, "total": total}.
std::string progress_payload(uint64_t done, uint64_t total);

}  // namespace audit
