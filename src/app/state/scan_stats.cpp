/*
 * Builds and writes the summary of an installed index: scan_stats copies the index's figures
 * beside what the caller knows of the monitor and the cache, and append_json writes them as one
 * JSON object, leaving out cache_error and the unfollowed members when there is nothing to report.
 */
#include "app/state/scan_stats.h"

#include "app/reply/fields.h"

namespace state {

ScanStats scan_stats(uint32_t vol, const mft::VolumeIndex& index, bool live, std::optional<std::string> cache_error,
                     live::Following following) {
  return {vol,          index.root,   index.files, index.dirs,     index.total_bytes,
          index.elapsed_ms, index.method, live,        index.restored, std::move(cache_error), following};
}

void write_following(reply::Object& object, const live::Following& following) {
  if (following.folders == 0) return;
  // Any reason other than kNoMemory is written as "watch_limit".
  object.field("unfollowed", following.folders)
      .field("unfollowed_reason", following.why == live::Unwatched::kNoMemory ? "memory" : "watch_limit");
}

void append_json(std::string& out, const ScanStats& stats) {
  reply::Object object(out);
  object.field("vol", stats.vol)
      .field("root", stats.root)
      .field("files", stats.files)
      .field("dirs", stats.dirs)
      .field("total_bytes", stats.total_bytes);
  // The shared reply writers put elapsed time and method between total_bytes and live, keeping the
  // keys in field order.
  reply::write_elapsed_ms(object, stats.elapsed_ms);
  reply::write_method(object, stats.method);
  object.field("live", stats.live).field("restored", stats.restored);
  if (stats.cache_error) object.field("cache_error", *stats.cache_error);
  write_following(object, stats.following);
  object.close();
}

}  // namespace state
