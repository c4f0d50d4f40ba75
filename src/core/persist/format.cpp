#include "core/persist/format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/text/utf8.h"

namespace persist {

namespace {

constexpr size_t kHeaderFixedBytes = 4 + 8 + 8 + 1 + 8;  // version, two lengths, tag, N
constexpr size_t kJournalBytes = 16;
constexpr size_t kRowFixedBytes = 8 + 8 + 8 + 1 + 8 + 8 + 8;  // 49: all but the name

// Numbers are stored little-endian; the same swap converts in both directions.
template <typename T>
T to_little(T value) {
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(T) == 8) return T(__builtin_bswap64(uint64_t(value)));
    else return T(__builtin_bswap32(uint32_t(value)));
  }
  return value;
}

class Writer {
 public:
  explicit Writer(char* at) : at_(at) {}

  template <typename T>
  void number(T value) {
    value = to_little(value);
    std::memcpy(at_, &value, sizeof value);
    at_ += sizeof value;
  }
  void byte(uint8_t value) { *at_++ = char(value); }
  void text(std::string_view s) {
    number(uint64_t(s.size()));
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }

 private:
  char* at_;
};

// Reads fields front to back; every read first checks that the bytes are there.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  size_t left() const { return size_t(end_ - at_); }

  template <typename T>
  bool number(T& value) {
    if (left() < sizeof value) return false;
    std::memcpy(&value, at_, sizeof value);
    value = to_little(value);
    at_ += sizeof value;
    return true;
  }
  bool flag(bool& value) {
    if (left() < 1 || uint8_t(*at_) > 1) return false;
    value = *at_++ == 1;
    return true;
  }
  bool text(std::string_view& value) {
    uint64_t len;
    if (!number(len) || len > left()) return false;
    value = {at_, size_t(len)};
    at_ += len;
    return text::is_valid_utf8(value);
  }

 private:
  const char* at_;
  const char* end_;
};

bool decode_header(Reader& in, PersistFile& file, uint64_t& rows) {
  std::string_view root, label;
  bool has_journal;
  if (!in.number(file.version) || file.version != kVersion) return false;
  if (!in.text(root) || !in.text(label) || !in.flag(has_journal)) return false;
  if (has_journal) {
    uint64_t hash, position;
    if (!in.number(hash) || !in.number(position)) return false;
    file.journal = {hash, position};
  }
  file.root = root;
  file.label = label;
  return in.number(rows);
}

// A row's name must also be non-empty: no file system gives an empty name, and an index
// relies on names being non-empty.
bool decode_row(Reader& in, mft::RawMap& rows) {
  uint64_t frn, parent, size, alloc;
  int64_t mtime;
  std::string_view name;
  bool is_dir;
  return in.number(frn) && in.number(parent) && in.text(name) && !name.empty() && in.flag(is_dir) &&
         in.number(size) && in.number(alloc) && in.number(mtime) &&
         rows.add(frn, name, parent, size, alloc, mtime, is_dir);
}

// The file's size and its number of stored (live) rows.
struct Layout {
  size_t bytes;
  uint64_t rows;
};

Layout layout_of(const mft::VolumeIndex& index) {
  Layout layout{kHeaderFixedBytes + index.root.size() + index.method.size(), 0};
  if (index.journal) layout.bytes += kJournalBytes;
  for (const mft::Entry& e : index.rows) {
    if (e.deleted) continue;
    layout.bytes += kRowFixedBytes + e.name_len;
    ++layout.rows;
  }
  return layout;
}

}  // namespace

size_t encoded_size(const mft::VolumeIndex& index) { return layout_of(index).bytes; }

util::BigBytes encode(const mft::VolumeIndex& index) {
  const Layout layout = layout_of(index);
  util::BigBytes out;
  out.resize(layout.bytes);
  Writer w(out.data());
  w.number(kVersion);
  w.text(index.root);
  w.text(index.method);
  w.byte(index.journal ? 1 : 0);
  if (index.journal) {
    w.number(index.journal->first);
    w.number(index.position);
  }
  w.number(layout.rows);
  for (const mft::Entry& e : index.rows) {
    if (e.deleted) continue;
    w.number(e.frn);
    w.number(e.parent);
    w.text(index.name(e));
    w.byte(e.is_dir ? 1 : 0);
    w.number(e.size);
    w.number(e.alloc);
    w.number(e.mtime);
  }
  return out;
}

size_t root_header_size(std::string_view root) { return 4 + 8 + root.size(); }

bool header_holds_root(std::string_view head, std::string_view root) {
  Reader in(head);
  uint32_t version;
  uint64_t length;
  return in.number(version) && version == kVersion && in.number(length) && length == root.size() &&
         in.left() >= root.size() && head.substr(head.size() - in.left(), root.size()) == root;
}

std::optional<PersistFile> decode(std::string_view bytes) {
  Reader in(bytes);
  PersistFile file;
  uint64_t rows;
  if (!decode_header(in, file, rows) || rows == 0) return std::nullopt;
  // Room for the rows the remaining bytes can hold at most, never for what N claims.
  const size_t max_rows = in.left() / kRowFixedBytes;
  const size_t reserve_rows = size_t(std::min<uint64_t>(rows, max_rows));
  file.entries.reserve(reserve_rows, in.left() - reserve_rows * kRowFixedBytes);
  for (uint64_t i = 0; i < rows; ++i)
    if (!decode_row(in, file.entries)) return std::nullopt;
  return file;
}

}  // namespace persist
