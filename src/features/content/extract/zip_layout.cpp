/*
 * Reads a ZIP archive's central directory straight from the file descriptor to tell whether two
 * entries claim overlapping bytes. find_directory locates the directory from the last end record
 * in the file's tail, following the ZIP64 locator and ZIP64 end record when the markers ask for
 * it. entries_overlap reads the directory whole, turns each entry into a claim through claim_of,
 * then sorts and sweeps the claims. A directory that cannot be located or read, or an entry whose
 * ZIP64 field cannot be read, yields false, leaving the decision to the archive reader.
 */
#include "features/content/extract/zip_layout.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/regular_file.h"

namespace extract {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr size_t kEndSize = 22, kZip64LocatorSize = 20, kZip64EndSize = 56, kEntrySize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr size_t kLongestComment = 0xffff;

// Reads `width` bytes from `at`, lowest first; for example, bytes 0x34 0x12 with width 2 give
// 0x1234. The caller keeps at + width within bytes.
uint64_t little_endian(const std::string& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

std::optional<std::string> read_at(int fd, uint64_t offset, size_t size) {
  std::string bytes(size, '\0');
  size_t have = 0;
  while (have < size) {
    const ssize_t got = platform::pread_some(fd, bytes.data() + have, size - have, offset + have);
    // An error or an end of file before `size` bytes gives none, so a truncated record is never
    // parsed.
    if (got <= 0) return std::nullopt;
    have += size_t(got);
  }
  return bytes;
}

struct Directory {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The central directory's place, from the end record (the last one in the file's tail) and,
// where that record holds the ZIP64 markers, from the ZIP64 end record.
std::optional<Directory> find_directory(int fd, uint64_t file_size) {
  if (file_size < kEndSize) return std::nullopt;
  // The end record is 22 bytes plus a comment of at most 0xffff bytes, so it starts within this
  // tail; a 1000-byte file is read whole.
  const size_t tail_size = size_t(std::min<uint64_t>(file_size, kEndSize + kLongestComment));
  const uint64_t tail_start = file_size - tail_size;
  const std::optional<std::string> tail = read_at(fd, tail_start, tail_size);
  if (!tail) return std::nullopt;
  // Goes backwards from the last start that leaves room for a whole record, so the last matching
  // signature in the file wins.
  for (size_t at = tail_size - kEndSize + 1; at-- > 0;) {
    if (little_endian(*tail, at, 4) != kEndSignature) continue;
    Directory directory{little_endian(*tail, at + 16, 4), little_endian(*tail, at + 12, 4)};
    const bool zip64 = little_endian(*tail, at + 10, 2) == 0xffff || directory.size == 0xffffffff ||
                       directory.offset == 0xffffffff;
    if (!zip64) return directory;
    const uint64_t end_at = tail_start + at;
    // The ZIP64 locator lies just before the end record; with no room for it the directory cannot
    // be placed.
    if (end_at < kZip64LocatorSize) return std::nullopt;
    const std::optional<std::string> locator = read_at(fd, end_at - kZip64LocatorSize, kZip64LocatorSize);
    if (!locator || little_endian(*locator, 0, 4) != kZip64LocatorSignature) return std::nullopt;
    const std::optional<std::string> end64 = read_at(fd, little_endian(*locator, 8, 8), kZip64EndSize);
    if (!end64 || little_endian(*end64, 0, 4) != kZip64EndSignature) return std::nullopt;
    return Directory{little_endian(*end64, 48, 8), little_endian(*end64, 40, 8)};
  }
  return std::nullopt;
}

struct Claim {
  uint64_t start;
  uint64_t end;
};

// The compressed size and local header offset of the entry at `at`, with the ZIP64 extra field
// standing in for the 32-bit fields that hold its marker.
std::optional<Claim> claim_of(const std::string& directory, size_t at, size_t extra_at, size_t extra_size) {
  uint64_t compressed = little_endian(directory, at + 20, 4);
  uint64_t offset = little_endian(directory, at + 42, 4);
  const bool wide_uncompressed = little_endian(directory, at + 24, 4) == 0xffffffff;
  // A field whose stated size runs past the extra area ends the walk, leaving the 32-bit values as
  // they were read.
  for (size_t field = extra_at; field + 4 <= extra_at + extra_size;) {
    const uint64_t id = little_endian(directory, field, 2), size = little_endian(directory, field + 2, 2);
    if (field + 4 + size > extra_at + extra_size) break;
    if (id == kZip64ExtraId) {
      size_t value = field + 4;
      const auto wide = [&](uint64_t& target) {
        if (target != 0xffffffff) return true;
        if (value + 8 > field + 4 + size) return false;
        target = little_endian(directory, value, 8);
        value += 8;
        return true;
      };
      // The uncompressed size is widened only to step past its slot, which comes first in the
      // field; its value is not used.
      uint64_t uncompressed = wide_uncompressed ? 0xffffffff : 0;
      // A marked field without its 8 bytes makes the entry unreadable.
      if (!wide(uncompressed) || !wide(compressed) || !wide(offset)) return std::nullopt;
      break;
    }
    field += 4 + size;
  }
  const uint64_t room = UINT64_MAX - offset;  // a crafted size must not wrap the claim round
  return Claim{offset, room - std::min(room, kLocalHeaderSize) < compressed ? UINT64_MAX
                                                                            : offset + kLocalHeaderSize + compressed};
}

}  // namespace

bool entries_overlap(int fd, uint64_t file_size) {
  const std::optional<Directory> place = find_directory(fd, file_size);
  // The second test is written as a subtraction so that offset + size cannot wrap.
  if (!place || place->size > file_size || place->offset > file_size - place->size) return false;
  const std::optional<std::string> directory = read_at(fd, place->offset, size_t(place->size));
  if (!directory) return false;

  std::vector<Claim> claims;
  for (size_t at = 0; at + kEntrySize <= directory->size();) {
    if (little_endian(*directory, at, 4) != kEntrySignature) break;
    const size_t name = little_endian(*directory, at + 28, 2), extra = little_endian(*directory, at + 30, 2),
                 comment = little_endian(*directory, at + 32, 2);
    const size_t next = at + kEntrySize + name + extra + comment;
    // An entry that runs past the directory ends the walk; the entries before it are still judged.
    if (next > directory->size()) break;
    const std::optional<Claim> claim = claim_of(*directory, at, at + kEntrySize + name, extra);
    if (!claim) return false;
    claims.push_back(*claim);
    at = next;
  }
  std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.start < b.start; });
  uint64_t claimed_to = 0;
  for (size_t i = 0; i < claims.size(); ++i) {
    // After sorting by start, a claim that begins before the furthest end so far overlaps an
    // earlier one. For example, [0, 100) then [50, 80) gives 50 < 100, while [100, 130) after [0,
    // 100) only touches it.
    if (i > 0 && claims[i].start < claimed_to) return true;
    claimed_to = std::max(claimed_to, claims[i].end);
  }
  return false;
}

}  // namespace extract
