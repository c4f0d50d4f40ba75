/*
 * Turns an error code into the one-line message the pages show. It also gives the library's own
 * I/O errors a category whose text the same function can reuse.
 */
#include "features/analysis/friendly_io.h"

#include <cerrno>

#include "base/spelled_path.h"

namespace analysis {

namespace {

class IoLibraryCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "seekwell.io"; }
  std::string message(int code) const override {
    switch (IoLibraryError(code)) {
      case IoLibraryError::kNulInPath:
        return "file name contained an unexpected NUL byte";
    }
    // Reached for any code outside IoLibraryError.
    return "unknown I/O error";
  }
};

const IoLibraryCategory kIoLibraryCategory;

bool is_system(const std::error_code& error) {
  return error.category() == std::system_category() || error.category() == std::generic_category();
}

}  // namespace

std::error_code make_error_code(IoLibraryError error) { return {int(error), kIoLibraryCategory}; }

std::string friendly_io(const std::error_code& error) {
  // Comparing with errc goes through error conditions, so both system and generic codes match. The
  // library's own category never does.
  if (error == std::errc::no_such_file_or_directory) return "file not found — it may have moved since the scan";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return "access denied — try running as administrator";
  // The raw number is trusted only in the system categories; another category may use 5 for
  // something else.
  if (is_system(error) && error.value() == EIO)
    return "disk read error — this copy is damaged (drive may have bad sectors); keep a healthy copy instead";
  if (is_system(error) && error.value() == platform::kSharedSpelling)
    return "ambiguous name — " + std::string(platform::kSharedSpellingText);
  // The library's own errors keep their text with no os error number, since that number means
  // nothing outside errno.
  if (!is_system(error)) return error.message();
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string friendly_io_errno(int error_number) { return friendly_io({error_number, std::system_category()}); }

}  // namespace analysis
