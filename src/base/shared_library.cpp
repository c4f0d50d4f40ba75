#include "base/shared_library.h"

#include <dlfcn.h>

namespace platform {

namespace {

std::string loader_error(std::string otherwise) {
  const char* why = ::dlerror();
  return why != nullptr ? why : otherwise;
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) error_ = loader_error(soname);
}

void* SharedLibrary::address(const char* name) {
  // Without a handle dlsym would search the program's own scope.
  if (error_) return nullptr;
  void* found = ::dlsym(handle_, name);
  if (found == nullptr) error_ = loader_error(std::string(name) + ": not found");
  return found;
}

}  // namespace platform
