// The byte layout of an index cache file, version 5.
//
// All integers are little-endian and of fixed width; every text is a u64 byte count followed by
// that many bytes of UTF-8; nothing lies between fields:
//
//   u32 version (5) | text root | text label | u8 journal tag (0 none, 1 follows)
//   | [u64 identity hash | u64 event position]  (only with tag 1)
//   | u64 N | N rows | u64 root device | u64 L | L links
//   row: u64 frn | u64 parent | text name | u8 is_dir (0/1) | u64 size | u64 alloc | i64 mtime
//   link: u64 frn | u64 device | u64 inode    (a file row whose file has more than one link)
//
// A file is 45 + R + L bytes (root and label lengths), plus 16 with a journal, plus 49 + n per
// row of an n-byte name, plus 24 per link. Only live rows are stored, in row order; names, flags,
// sort order and folder totals are not, because the finishing pass rebuilds them (the flags with
// the excludes in force at load time). Bytes after the last link are ignored. Version 4 had no
// links: its files are not read, so that an index never comes back without knowing which of its
// rows are one file. The root device is the one the links' devices were numbered by (0: unknown).
//
// Decoding trusts nothing in the file: every length is checked against the bytes that are left
// before anything is read or reserved, so no field can make the reader run past the data or
// allocate more than the file's own size. Large files are decoded on several threads: one pass
// over the name lengths finds where each piece of rows begins, then the pieces are decoded into
// their places at once; the rows and names come out exactly as a row-by-row decoding makes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/mft/raw_map.h"
#include "core/mft/volume_index.h"
#include "core/util/huge_page_allocator.h"

namespace persist {

inline constexpr uint32_t kVersion = 5;

// The content of one cache file, as decoded.
struct PersistFile {
  uint32_t version = kVersion;
  std::string root;
  std::string label;
  std::optional<std::pair<uint64_t, uint64_t>> journal;  // (identity hash, event position)
  mft::RawMap entries;  // the stored rows and links in file order, duplicates of a frn included
  uint64_t root_device = 0;
};

// The exact size of the file that encode writes for this index.
size_t encoded_size(const mft::VolumeIndex& index);

// The whole file for this index: its root, its method as the label, its journal's identity hash
// with its current position, its live rows and its links. Filled piece by piece on several threads, into a
// buffer of the exact size that is not cleared first (its pages are first touched by the thread
// that writes them).
util::RawBytes encode(const mft::VolumeIndex& index);

// How many leading bytes of a file say whether it stores `root`: the version, the root's length
// and the root.
size_t root_header_size(std::string_view root);

// Whether the first bytes of a file (root_header_size(root) of them, or fewer for a short file)
// are those of a file of this version and exactly this root.
bool header_holds_root(std::string_view head, std::string_view root);

// The file's content, or none unless the file is acceptable: it decodes completely (every
// length within the data, every text valid UTF-8, tag and is_dir bytes 0 or 1, every row one
// an index can hold), its version is 5 and it has at least one row.
std::optional<PersistFile> decode(std::string_view bytes);

}  // namespace persist
