#include "core/persist/format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/text/utf8.h"
#include "core/util/parallel_for.h"

namespace persist {

namespace {

constexpr size_t kHeaderFixedBytes = 4 + 8 + 8 + 1 + 8;  // version, two lengths, tag, N
constexpr size_t kLinkCountBytes = 8 + 8;                // the root device, L
constexpr size_t kLinkBytes = 8 + 8 + 8;                 // frn, device, inode
constexpr size_t kJournalBytes = 16;
constexpr size_t kRowFixedBytes = 8 + 8 + 8 + 1 + 8 + 8 + 8;  // 49: all but the name
constexpr size_t kNameLengthAt = 8 + 8;                       // in a row: after frn and parent

// Rows are encoded and decoded on several threads, a piece of this many rows per task.
constexpr size_t kPieceRows = size_t{1} << 14;
constexpr unsigned kMaxThreads = 8;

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

// Where one piece of rows begins: its offset in the file and its first row; and where its names
// go in the name arena, from name_at up to name_end.
struct Piece {
  size_t at;
  size_t first_row;
  size_t name_at;
  size_t name_end;
};

// The pieces as the one pass over the name lengths finds them, handed to the decoding threads as
// they are found: a piece is found once the pass has gone past its last row. A thread that takes
// piece p sleeps until the pass has found it or has ended without it (on a busy machine a
// spinning thread would hold the pass up). Pieces are counted in 31 bits: an index numbers its
// rows in 32.
class FoundPieces {
 public:
  explicit FoundPieces(size_t most) : pieces_(most) {}

  // On the pass's thread.
  void add(const Piece& piece) {
    pieces_[count_++] = piece;
    publish(count_);
  }
  void end() { publish(count_ | kEnded); }

  // Piece p, or nullptr when the pass ended without it.
  const Piece* wait_for(size_t p) const {
    for (;;) {
      const uint32_t state = state_.load(std::memory_order_acquire);
      if ((state & ~kEnded) > p) return &pieces_[p];
      if (state & kEnded) return nullptr;
      state_.wait(state, std::memory_order_acquire);
    }
  }

 private:
  static constexpr uint32_t kEnded = uint32_t{1} << 31;

  void publish(uint32_t state) {
    state_.store(state, std::memory_order_release);
    state_.notify_all();
  }

  std::vector<Piece> pieces_;
  uint32_t count_ = 0;
  std::atomic<uint32_t> state_{0};
};

// How far ahead of its rows the pass over the name lengths asks for the file's memory.
constexpr size_t kPassAhead = 2048;

// The one pass over the name lengths alone: finds where each piece begins and hands it to
// `found` as soon as the pass is past it, so that it is decoded while the pass goes on. Gives the
// bytes of all names; none when the rows would run past the data, or their names past
// `name_room`, the most that the data leaves beside the rows (then no piece that was handed on
// would reach past the arena).
std::optional<size_t> find_pieces(std::string_view bytes, size_t at, uint64_t rows, size_t name_room,
                                  FoundPieces& found) {
  size_t name_bytes = 0;
  Piece piece{};
  const auto hand_on = [&] {
    if (name_bytes > name_room) return false;
    piece.name_end = name_bytes;
    found.add(piece);
    return true;
  };
  for (uint64_t row = 0; row < rows; ++row) {
    if (row % kPieceRows == 0) {
      if (row > 0 && !hand_on()) return std::nullopt;
      piece = {at, size_t(row), name_bytes, 0};
    }
    const size_t left = bytes.size() - at;
    if (left < kRowFixedBytes) return std::nullopt;
    // Where each length lies follows from the one before, so the memory ahead is asked for
    // before the pass gets there.
    __builtin_prefetch(bytes.data() + std::min(at + kPassAhead, bytes.size() - 1));
    uint64_t len;
    std::memcpy(&len, bytes.data() + at + kNameLengthAt, sizeof len);
    len = to_little(len);
    if (len > left - kRowFixedBytes) return std::nullopt;
    at += kRowFixedBytes + size_t(len);
    name_bytes += size_t(len);
  }
  if (rows > 0 && !hand_on()) return std::nullopt;
  return name_bytes;
}

// Decodes `count` rows from the piece's start into their rows and their names into the arena.
// A row's name must be non-empty (no file system gives an empty name, and an index relies on
// names being non-empty), at most as long as a row can say, and within the piece's names as the
// pass found them: the pass and the decoding read each length on their own, and a mapped file's
// bytes that another program writes meanwhile change under the mapping (persist/file_io.h).
bool decode_piece(std::string_view bytes, const Piece& piece, size_t count, mft::Entry* rows, char* names) {
  Reader in(bytes.substr(piece.at));
  size_t name_at = piece.name_at;
  for (size_t i = 0; i < count; ++i) {
    uint64_t frn, parent, size, alloc;
    int64_t mtime;
    std::string_view name;
    bool is_dir;
    if (!in.number(frn) || !in.number(parent) || !in.text(name) || name.empty() || name.size() > UINT16_MAX ||
        name.size() > piece.name_end - name_at || !in.flag(is_dir) || !in.number(size) || !in.number(alloc) ||
        !in.number(mtime))
      return false;
    mft::Entry& e = rows[piece.first_row + i] = mft::make_entry(frn, parent, size, alloc, mtime, is_dir);
    e.name_off = uint32_t(name_at);
    e.name_len = uint16_t(name.size());
    std::memcpy(names + name_at, name.data(), name.size());
    name_at += name.size();
  }
  return true;
}

// The rows from `at` on into `entries`, decoded piece by piece in parallel as the pass over the
// name lengths finds the pieces; answers where the rows end, or none when one of them is not
// acceptable or they pass the limits of an index.
std::optional<size_t> decode_rows(std::string_view bytes, size_t at, uint64_t rows, mft::RawMap& entries) {
  if (rows > UINT32_MAX) return std::nullopt;  // an index numbers its rows in 32 bits
  // Room is made for the rows the data can hold at most (never for what the count claims); once
  // the pass is through, the count is that many, and every row is assigned whole by the piece
  // that holds it before anything reads it: so the rows are not written when made, and their
  // pages are first touched by the threads that decode them. Huge pages, unlike a walk's rows
  // (raw_map.h), which one thread fills as they grow: the index keeps these rows, and they are
  // filled at their full size on several threads at once, so that a huge page's first touch,
  // which can wait, waits beside the others; a small page's fault costs a virtual machine so
  // much that the faults of a million rows were most of the decoding's time.
  constexpr util::huge_pages::Pages kPages = util::huge_pages::Pages::kHuge;
  const size_t left = bytes.size() - at;
  const size_t most_rows = size_t(std::min<uint64_t>(rows, left / kRowFixedBytes));
  mft::Rows decoded{util::HugePageAllocator<mft::Entry>(kPages, util::NewElements::kUnwritten)};
  decoded.resize(most_rows);
  // The name arena likewise, for the most name bytes that the data leaves beside as many rows;
  // then it is cut to the names found.
  const size_t name_room = left - most_rows * kRowFixedBytes;
  util::RawBytes names{util::UninitialisedAllocator<char>(kPages)};
  names.resize(name_room);
  const size_t most_pieces = (most_rows + kPieceRows - 1) / kPieceRows;
  FoundPieces found(most_pieces);
  std::optional<size_t> name_bytes;
  std::atomic<bool> bad{false};
  {
    const auto run_pass = [&] {
      name_bytes = find_pieces(bytes, at, rows, name_room, found);
      found.end();
    };
    std::jthread pass;
    try {
      pass = std::jthread(run_pass);
    } catch (const std::system_error&) {
      run_pass();  // no thread to spare: every piece is found before any is decoded
    }
    util::parallel_for(most_pieces, util::worker_count(kMaxThreads), [&](size_t p) {
      if (bad.load(std::memory_order_relaxed)) return;  // a row before is bad: no piece is waited for
      const Piece* piece = found.wait_for(p);
      if (!piece) return;
      const size_t count = std::min<size_t>(kPieceRows, size_t(rows) - piece->first_row);
      if (!decode_piece(bytes, *piece, count, decoded.data(), names.data())) bad.store(true, std::memory_order_relaxed);
    });
  }
  if (!name_bytes || bad.load()) return std::nullopt;
  names.resize(*name_bytes);
  // Every row is written: from here on the rows are those of any index, whose new rows are
  // value-initialised (the block moves over as it is).
  mft::Rows filled(std::move(decoded), util::HugePageAllocator<mft::Entry>(kPages));
  if (!entries.adopt(std::move(filled), std::move(names))) return std::nullopt;
  return at + size_t(rows) * kRowFixedBytes + *name_bytes;
}

// The root device and the links that follow the rows into `file`; false when the links' count
// runs past the data.
bool decode_links(Reader& in, PersistFile& file) {
  uint64_t count;
  if (!in.number(file.root_device) || !in.number(count) || count > in.left() / kLinkBytes) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t frn = 0, dev = 0, ino = 0;
    in.number(frn), in.number(dev), in.number(ino);  // there: the count was checked
    file.entries.add_link({frn, {dev_t(dev), ino_t(ino)}});
  }
  return true;
}

// Where the file's pieces go: rows are encoded on several threads, a piece of kPieceRows rows
// (of the index's rows, tombstones included, which are not stored) per task.
struct Layout {
  size_t bytes;                    // the whole file
  uint64_t rows = 0;               // stored (live) rows
  std::vector<size_t> piece_at;    // where each piece's rows begin in the file
  size_t links_at = 0;             // where L is
};

Layout layout_of(const mft::VolumeIndex& index) {
  Layout layout{kHeaderFixedBytes + index.root.size() + index.method.size(), 0, {}};
  if (index.journal) layout.bytes += kJournalBytes;
  const size_t pieces = (index.rows.size() + kPieceRows - 1) / kPieceRows;
  std::vector<size_t> piece_bytes(pieces), piece_rows(pieces);
  util::parallel_for(pieces, util::worker_count(kMaxThreads), [&](size_t p) {
    const size_t end = std::min(index.rows.size(), (p + 1) * kPieceRows);
    for (size_t row = p * kPieceRows; row < end; ++row) {
      const mft::Entry& e = index.rows[row];
      if (e.deleted) continue;
      piece_bytes[p] += kRowFixedBytes + e.name_len;
      ++piece_rows[p];
    }
  });
  layout.piece_at.resize(pieces);
  for (size_t p = 0; p < pieces; ++p) {
    layout.piece_at[p] = layout.bytes;
    layout.bytes += piece_bytes[p];
    layout.rows += piece_rows[p];
  }
  layout.links_at = layout.bytes;
  layout.bytes += kLinkCountBytes + index.links.size() * kLinkBytes;
  return layout;
}

void encode_piece(const mft::VolumeIndex& index, size_t piece, char* at) {
  Writer w(at);
  const size_t end = std::min(index.rows.size(), (piece + 1) * kPieceRows);
  for (size_t row = piece * kPieceRows; row < end; ++row) {
    const mft::Entry& e = index.rows[row];
    if (e.deleted) continue;
    w.number(e.frn);
    w.number(e.parent);
    w.text(index.name(e));
    w.byte(e.is_dir ? 1 : 0);
    w.number(e.size);
    w.number(e.alloc);
    w.number(e.mtime);
  }
}

}  // namespace

size_t encoded_size(const mft::VolumeIndex& index) { return layout_of(index).bytes; }

util::RawBytes encode(const mft::VolumeIndex& index) {
  const Layout layout = layout_of(index);
  // Small pages: the file is written once and freed, and a huge page's first touch can wait long.
  util::RawBytes out = util::small_page_raw_bytes();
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
  util::parallel_for(layout.piece_at.size(), util::worker_count(kMaxThreads),
                     [&](size_t p) { encode_piece(index, p, out.data() + layout.piece_at[p]); });
  Writer links(out.data() + layout.links_at);
  const std::vector<mft::LinkedName> names = index.links.all();
  links.number(index.root_device);
  links.number(uint64_t(names.size()));
  for (const mft::LinkedName& name : names) {
    links.number(name.frn);
    links.number(uint64_t(name.file.dev));
    links.number(uint64_t(name.file.ino));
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
  const std::optional<size_t> rows_end = decode_rows(bytes, bytes.size() - in.left(), rows, file.entries);
  if (!rows_end) return std::nullopt;
  Reader links(bytes.substr(*rows_end));
  if (!decode_links(links, file)) return std::nullopt;
  return file;
}

}  // namespace persist
