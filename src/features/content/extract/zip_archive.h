// A ZIP archive opened for reading its members, over libzip.
//
// Only what the Office text extraction needs: the member names by index in the archive's own
// order, and one member read by its exact name, decompressed (stored or DEFLATE) piece by piece
// with the CRC-32 recorded for it checked at its end. Every operation either succeeds or says it
// did not.
//
// A member is inflated only up to `cap` bytes. The cap is tested against the size that the
// archive records and again while the data is inflated, since a crafted archive can record a
// small size for a member that inflates to gigabytes (a deflate bomb): such a member fails once
// the cap is passed. The pieces go to the caller as they come, so memory stays at one piece
// whatever a member's size. An archive whose entries share bytes of the file (zip_layout.h) is
// refused as damaged when it is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/regular_file.h"

struct zip;

namespace extract {

class ZipArchive {
 public:
  // Takes the file over; none when it is not a readable ZIP archive or its entries overlap (the
  // file is closed then).
  static std::optional<ZipArchive> open(platform::RegularFile file);

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&&) = delete;
  ZipArchive(const ZipArchive&) = delete;
  ~ZipArchive();

  uint64_t member_count() const;
  // The name of the member at this index; none when its entry cannot be read.
  std::optional<std::string> name_at(uint64_t index) const;
  enum class ReadEnd {
    kWhole,    // every byte was given and the CRC-32 matched
    kStopped,  // the caller asked to stop
    kFailed,    // missing, cannot be opened (encrypted, unsupported compression), damaged or
                // fails its CRC check: what was given is no member's content
    kTooLarge,  // records a size beyond `cap` or inflates beyond it: nor is it
  };
  // Gives the member's uncompressed data to `take` piece by piece, in order; `take` answers
  // whether to go on.
  ReadEnd read(std::string_view name, uint64_t cap, const std::function<bool(std::string_view)>& take) const;

 private:
  explicit ZipArchive(zip* archive) : archive_(archive) {}
  zip* archive_;
};

}  // namespace extract
