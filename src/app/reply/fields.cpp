#include "app/reply/fields.h"

#include <algorithm>

#include "core/util/parallel_for.h"

namespace reply {

void append_json(std::string& out, const Crumb& crumb) {
  Object object(out);
  object.field("frn", crumb.frn).field("name", crumb.name);
  object.close();
}

void write_mtime_ms(Object& object, int64_t mtime_ms) { object.field("mtime_ms", mtime_ms); }

namespace {

// A long list of safe paths (an audit takes up to 200,000 files) is written in pieces of this
// many on a few threads, then joined in order: the same text as one thread writes.
constexpr size_t kSafePathsPerPiece = 2048;
constexpr unsigned kMaxPieceWriters = 8;

}  // namespace

void write_safe_paths(Object& object, const std::vector<SafePath>& paths) {
  std::string& out = object.key("safe_paths");
  const size_t pieces = (paths.size() + kSafePathsPerPiece - 1) / kSafePathsPerPiece;
  if (pieces <= 1) return append(out, paths);
  std::vector<std::string> texts(pieces);
  util::parallel_for(pieces, util::worker_count(kMaxPieceWriters), [&](size_t piece) {
    const size_t begin = piece * kSafePathsPerPiece;
    const size_t end = std::min(paths.size(), begin + kSafePathsPerPiece);
    for (size_t i = begin; i < end; ++i) {
      if (i > begin) texts[piece].push_back(',');
      append(texts[piece], paths[i]);
    }
  });
  out.push_back('[');
  for (size_t piece = 0; piece < pieces; ++piece) {
    if (piece > 0) out.push_back(',');
    out.append(texts[piece]);
  }
  out.push_back(']');
}

void write_method(Object& object, std::string_view method) { object.field("method", method); }

void write_elapsed_ms(Object& object, uint128 elapsed_ms) { object.field("elapsed_ms", elapsed_ms); }

void write_crumbs(Object& object, const std::vector<Crumb>& crumbs) { object.field("crumbs", crumbs); }

}  // namespace reply
