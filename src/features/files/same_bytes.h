// Whether two open files hold the same bytes, read now and compared byte for byte.
//
// The guard lets a file go to the Trash only when a copy that stays holds its content at that
// moment. A hash read earlier, or file times that look unchanged, prove nothing about the bytes
// now: times have one- or two-second steps on several file systems and can be set back, so a
// rewrite leaves them equal. So both files are read from their start, in pieces, and compared;
// the comparison stops at the first piece that differs. Sizes are compared first (from fstat),
// which settles most files that changed without reading them.
//
// The pieces go into buffers of the calling thread, made at its first comparison and kept until
// it ends, as the hasher's are (analysis/hash_file.h). Reads are positioned (pread), so the
// descriptors' offsets are neither used nor moved. Any number of threads may compare at once.
#pragma once

namespace files {

enum class Bytes {
  kSame,
  kDifferent,  // another size, or a piece that differs, or one file ended before the other
  kUnreadable, // a read failed (errno tells why)
};

// Compares the regular files open on `a` and `b` (read-only); the descriptors stay the caller's.
Bytes same_bytes(int a, int b);

}  // namespace files
