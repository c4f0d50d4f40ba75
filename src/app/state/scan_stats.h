// The summary of one installed index as the pages see it: the reply of a scan and of the index
// list, and the payload of "index-restored". Its JSON keys follow the field order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/reply/json.h"
#include "core/mft/volume_index.h"
#include "live/event_stream.h"

namespace state {

struct ScanStats {
  uint32_t vol = 0;
  std::string root;
  uint64_t files = 0;
  uint64_t dirs = 0;
  uint64_t total_bytes = 0;
  reply::uint128 elapsed_ms = 0;  // build time: the scan, or the rebuild from the cache file
  std::string method;
  bool live = false;  // a live monitor follows the volume
  bool restored = false;
  // Why the last cache save failed, when it did: the index is then gone after a restart. The
  // member "cache_error" is written only then.
  std::optional<std::string> cache_error;
  // The folders that monitor cannot follow now, and why: the members "unfollowed" and
  // "unfollowed_reason" are written only while there are some.
  live::Following following{};

  bool operator==(const ScanStats&) const = default;
};

// The summary of the index installed under vol; `live`, the cache error and what the monitor
// does not follow as the caller knows them.
ScanStats scan_stats(uint32_t vol, const mft::VolumeIndex& index, bool live,
                     std::optional<std::string> cache_error = std::nullopt, live::Following following = {});

void append_json(std::string& out, const ScanStats& stats);

// "unfollowed" (the count) and "unfollowed_reason" ("watch_limit": the user's limit of watched
// folders is reached; "memory": the kernel has no memory for more watches), when some folders
// are not followed; nothing otherwise. The summary and "index-update" share them.
void write_following(reply::Object& object, const live::Following& following);

}  // namespace state
