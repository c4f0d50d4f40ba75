#include "features/update/curl_library.h"

#include "base/shared_library.h"

namespace update {

namespace {

// The shared library of the libcurl 4 API that the build compiles against, by the soname the
// build read from it (cmake/opened_libraries.cmake).
constexpr const char* kLibrary = SEEKWELL_CURL_SONAME;

Curl table;

void look_up_all(platform::SharedLibrary& library, Curl& found) {
  // Each field is named after its function without the "curl_" prefix.
#define SEEKWELL_LOOK_UP(field) library.look_up("curl_" #field, found.field)
  SEEKWELL_LOOK_UP(global_init);
  SEEKWELL_LOOK_UP(easy_init);
  SEEKWELL_LOOK_UP(easy_cleanup);
  SEEKWELL_LOOK_UP(easy_setopt);
  SEEKWELL_LOOK_UP(easy_getinfo);
  SEEKWELL_LOOK_UP(easy_perform);
  SEEKWELL_LOOK_UP(easy_strerror);
  SEEKWELL_LOOK_UP(url);
  SEEKWELL_LOOK_UP(url_cleanup);
  SEEKWELL_LOOK_UP(url_set);
  SEEKWELL_LOOK_UP(url_get);
  SEEKWELL_LOOK_UP(free);
#undef SEEKWELL_LOOK_UP
}

std::optional<std::string> open_and_start() {
  if (std::optional<std::string> why = platform::load_table(kLibrary, table, look_up_all)) return why;
  if (const CURLcode code = table.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) return table.easy_strerror(code);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> load_curl() {
  static const std::optional<std::string> unloaded = open_and_start();
  return unloaded;
}

const Curl& curl() { return table; }

}  // namespace update
