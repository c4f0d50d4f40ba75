// The one-line message that the pages show beside a file that could not be read.
//
// The first three messages name a cause, then " — ", then advice; the pages show the part before
// the dash as a badge. "disk read error" is reserved for a failed read of the storage medium
// (EIO): the duplicates view marks a copy as damaged when its message begins with it.
#pragma once

#include <string>
#include <system_error>

namespace analysis {

// Errors of our own I/O code that carry their own text (a category other than the system's).
enum class IoLibraryError { kNulInPath = 1 };

std::error_code make_error_code(IoLibraryError error);

// The message for an error: a system error (errno in std::system_category) or one of ours.
// Missing paths and refused permission go by the error's kind, the damaged medium and a name
// that several files on disk share (base/spelled_path.h) by the raw number; any other system
// error gives strerror + " (os error N)", any other error its own text. Never fails.
std::string friendly_io(const std::error_code& error);

// friendly_io of a system error number.
std::string friendly_io_errno(int error_number);

}  // namespace analysis

template <>
struct std::is_error_code_enum<analysis::IoLibraryError> : std::true_type {};
