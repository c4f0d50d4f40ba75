// ZIP archives written byte by byte, for the archives no ZIP library would write: many
// central-directory entries pointing at one local entry, or a member that inflates to a GiB
// from a file of a few MiB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zip_bytes {

// A member's DEFLATE data and what the archive records of it.
struct Deflated {
  std::string data;
  uint32_t crc = 0;
  uint64_t size = 0;  // inflated
};

// `repeats` copies of `chunk` followed by `tail`, deflated without compressing the whole: the
// chunk is compressed once and ended with a full flush (byte-aligned, no reference behind it),
// so that its bytes can stand any number of times in a row.
Deflated repeated(std::string_view chunk, uint64_t repeats, std::string_view tail);

struct Local {
  std::string name;
  Deflated member;
};

struct Entry {
  std::string name;
  size_t local = 0;      // the local entry it points at
  uint64_t shift = 0;    // bytes after that entry's start
};

// Local entries one after the other, then a central directory of `entries`.
std::string archive(const std::vector<Local>& locals, const std::vector<Entry>& entries);

}  // namespace zip_bytes
