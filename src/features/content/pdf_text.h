// The plain text of every page of a PDF document, through poppler's C++ interface.
//
// The file is opened as a regular file (base/regular_file.h) and read whole into memory only
// when its real size on disk is at most kMaxScannedBytes: the size the index recorded may be
// stale, and a file that grew since must not be read beyond the limit. Encrypted documents that
// open without a password (the usual "owner password only" kind) are decrypted by poppler.
// Pages follow each other with a line feed (in place of the form feed poppler ends each with).
// Any failure - open, read, no memory for the bytes, parse, a locked document, an exception
// thrown inside poppler - gives nothing, and so does a document without any text; the caller
// then reads the file raw. poppler's own diagnostics are silenced.
// The search's cancel flag, when given, is tested before each page (poppler itself cannot be
// stopped): a cancelled search leaves a long document after the page in hand, with no text.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "features/content/scan_limit.h"

namespace content {

std::optional<std::string> pdf_text(const std::string& path, const std::atomic<bool>* cancel = nullptr);

}  // namespace content
