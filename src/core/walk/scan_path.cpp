/*
 * Runs the application's scan with the bulk reader, falling back to the ordinary listing, and
 * reports to stderr.
 */
#include "core/walk/scan_path.h"

#include "core/walk/bulk_reader.h"
#include "core/walk/listing_reader.h"
#include "core/walk/scan_driver.h"

namespace mft {

std::variant<VolumeIndex, ScanError> scan_path(std::string_view path, ScanProgress& progress) {
  // Both readers are built on the first call and shared by later ones; the listing is declared
  // first because bulk takes it.
  static const walk_portable::ListingReader listing;
  static const walk_mac::BulkReader bulk(listing);
  return walk::run_scan(path, progress, bulk, stderr);
}

}  // namespace mft
