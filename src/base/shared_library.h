// A system library opened at run time by its soname, and the functions looked up in it.
//
// Libraries that only some runs use (the desktop's toolkits once a display is known to be there,
// the network library at the first fetch) are opened this way, so that the other runs never pay
// for loading them before `main`. Each library's functions go into a table whose field types
// come from the library's own header (decltype), so that a call through it is checked as a
// direct call would be (the variadic ones, such as curl_easy_setopt, as far as C checks them).
//
// A soname is never written in the code: the build reads it from the library it compiles
// against and lists it in the program's ".note.dlopen" for packaging tools
// (cmake/opened_libraries.cmake), as no DT_NEEDED entry names these libraries.
//
// The library is opened with RTLD_NOW | RTLD_LOCAL: everything it refers to is bound at once
// (a missing piece fails here, not at a first call), and its names do not become the
// program's. It is never closed: its functions are used until the process ends.
#pragma once

#include <optional>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname);

  // Looks `name` up into `slot`; null there when it is missing, and after any earlier failure.
  template <typename Function>
  void look_up(const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(address(name));
  }

  // None while the library and every name looked up were found, else the loader's text for the
  // first that was not.
  const std::optional<std::string>& error() const { return error_; }

 private:
  void* address(const char* name);

  void* handle_;
  std::optional<std::string> error_;
};

// Opens `soname` and fills `table` through `look_up_all`; none on success, else the loader's
// text, the table then left as it was.
template <typename Table>
std::optional<std::string> load_table(const char* soname, Table& table, void (*look_up_all)(SharedLibrary&, Table&)) {
  SharedLibrary library(soname);
  Table found{};
  look_up_all(library, found);
  if (library.error()) return library.error();
  table = found;
  return std::nullopt;
}

}  // namespace platform
