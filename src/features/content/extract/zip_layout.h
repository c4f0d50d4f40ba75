// Whether the entries of a ZIP archive claim overlapping bytes of the file.
//
// In a real archive every central-directory entry names a local entry of its own, one after the
// other. A crafted one points thousands of entries at the same few KiB of compressed data (or
// lets them overlap), so that a file of a megabyte inflates to terabytes, member after member.
// Such an archive is damaged: the Office extraction reads none of it.
//
// The claims are read from the central directory itself (the end record, the ZIP64 end record
// when the end record defers to it, then every entry with its ZIP64 extra field): an entry
// claims at least its 30-byte local header and its compressed data from its local header
// offset, so two claims that overlap are two entries sharing bytes. An archive whose directory
// cannot be read this way is not judged here; the archive reader refuses it on its own.
#pragma once

#include <cstdint>

namespace extract {

bool entries_overlap(int fd, uint64_t file_size);

}  // namespace extract
