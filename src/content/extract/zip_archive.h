// A ZIP archive opened for reading its members, over libzip.
//
// Only what the Office text extraction needs: the member names by index in the archive's own
// order, and one member read whole by its exact name, decompressed (stored or DEFLATE) with the
// CRC-32 recorded for it checked at its end. Every operation either succeeds or gives nothing.
//
// A member is read only up to `cap` bytes of uncompressed data. The cap is tested against the
// size that the archive records and again while the data is inflated, since a crafted archive
// can record a small size for a member that inflates to gigabytes (a deflate bomb): such a
// member gives nothing and never holds more than `cap` + one read piece in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/regular_file.h"

struct zip;

namespace extract {

class ZipArchive {
 public:
  // Takes the file over; none when it is not a readable ZIP archive (the file is closed then).
  static std::optional<ZipArchive> open(content::RegularFile file);

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&&) = delete;
  ZipArchive(const ZipArchive&) = delete;
  ~ZipArchive();

  uint64_t member_count() const;
  // The name of the member at this index; none when its entry cannot be read.
  std::optional<std::string> name_at(uint64_t index) const;
  // The member's whole uncompressed data; none when it is missing, cannot be opened (encrypted,
  // unsupported compression), is damaged, fails its CRC check or holds more than `cap` bytes.
  std::optional<std::string> read(std::string_view name, uint64_t cap) const;

 private:
  explicit ZipArchive(zip* archive) : archive_(archive) {}
  zip* archive_;
};

}  // namespace extract
