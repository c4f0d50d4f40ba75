// The device-and-inode key of the analyses is base's (base/file_key.h); this name stays for
// hash_file.h until its read path is reworked.
#pragma once

#include "base/file_key.h"

namespace analysis {

using platform::FileKey;

}  // namespace analysis
