// walk_only DIR [walkstd]: our walk alone, without the finishing pass, so that its time compares
// directly with floor_walk's. It runs the bulk walker (the portable one with "walkstd") with
// the scan's worker count and priority and prints the rows gathered and the folders skipped.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/walk/bulk_reader.h"
#include "core/walk/entry_values.h"
#include "core/walk/listing_reader.h"
#include "core/walk/scan_driver.h"

int main(int argc, char** argv) {
  struct stat st;
  if (argc < 2 || ::stat(argv[1], &st) != 0) {
    std::fprintf(stderr, "usage: %s DIR [walkstd]\n", argv[0]);
    return 2;
  }
  const walk_portable::ListingReader listing;
  const walk_mac::BulkReader bulk(listing);
  const bool portable = argc > 2 && std::strcmp(argv[2], "walkstd") == 0;
  mft::ScanProgress progress;
  const walk::WalkedRows walked = walk::walk_rows(argv[1], walk::device_id(major(st.st_dev), minor(st.st_dev)),
                                                  progress, portable ? static_cast<const walk::FolderReader&>(listing) : bulk);
  std::printf("%zu rows, %llu skipped\n", walked.rows.size(), static_cast<unsigned long long>(walked.skipped));
  return 0;
}
