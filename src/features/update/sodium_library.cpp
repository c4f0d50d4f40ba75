#include "features/update/sodium_library.h"

#include "base/shared_library.h"

namespace update {

namespace {

// The shared library of the libsodium API that the build compiles against, by the soname the
// build read from it (cmake/opened_libraries.cmake).
constexpr const char* kLibrary = SEEKWELL_SODIUM_SONAME;

Sodium table;

void look_up_all(platform::SharedLibrary& library, Sodium& found) {
  library.look_up("sodium_init", found.init);
  library.look_up("sodium_base642bin", found.base642bin);
  library.look_up("crypto_generichash", found.generichash);
  library.look_up("crypto_sign_verify_detached", found.sign_verify_detached);
}

std::optional<std::string> open_and_start() {
  if (std::optional<std::string> why = platform::load_table(kLibrary, table, look_up_all)) return why;
  if (table.init() < 0) return std::string("sodium_init failed");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> load_sodium() {
  static const std::optional<std::string> unloaded = open_and_start();
  return unloaded;
}

const Sodium& sodium() { return table; }

}  // namespace update
