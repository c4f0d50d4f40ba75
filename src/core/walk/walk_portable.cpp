/*
 * Runs the shared scan with only the ordinary listing reader, reporting skipped folders on stderr.
 */
#include "core/walk/walk_portable.h"

#include "core/walk/listing_reader.h"
#include "core/walk/scan_driver.h"

namespace walk_portable {

std::variant<mft::VolumeIndex, mft::ScanError> scan_path(std::string_view path, mft::ScanProgress& progress) {
  // Built on the first call and reused by every later scan.
  static const ListingReader listing;
  return walk::run_scan(path, progress, listing, stderr);
}

}  // namespace walk_portable
