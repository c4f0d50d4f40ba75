#include "features/content/extract/zip_library.h"

#include "base/shared_library.h"
#include "base/stderr_log.h"

namespace extract {

namespace {

// The shared library of the libzip API that the build compiles against, by the soname the
// build read from it (cmake/opened_libraries.cmake).
constexpr const char* kLibrary = SEEKWELL_ZIP_SONAME;

Zip table;

void look_up_all(platform::SharedLibrary& library, Zip& found) {
#define SEEKWELL_LOOK_UP(field) library.look_up("zip_" #field, found.field)
  SEEKWELL_LOOK_UP(fdopen);
  SEEKWELL_LOOK_UP(discard);
  SEEKWELL_LOOK_UP(get_num_entries);
  SEEKWELL_LOOK_UP(get_name);
  SEEKWELL_LOOK_UP(name_locate);
  SEEKWELL_LOOK_UP(stat_init);
  SEEKWELL_LOOK_UP(stat_index);
  SEEKWELL_LOOK_UP(fopen_index);
  SEEKWELL_LOOK_UP(fread);
  SEEKWELL_LOOK_UP(fclose);
#undef SEEKWELL_LOOK_UP
}

std::optional<std::string> open_once() {
  std::optional<std::string> why = platform::load_table(kLibrary, table, look_up_all);
  if (why) stderr_log::line("libzip cannot be opened (" + *why + "); Office documents are searched as raw bytes");
  return why;
}

}  // namespace

std::optional<std::string> load_zip() {
  static const std::optional<std::string> unloaded = open_once();
  return unloaded;
}

const Zip& zip_library() { return table; }

}  // namespace extract
