#include "shell/http_library.h"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/config/page_store.h"
#include "app/request/answer.h"
#include "base/memory_policy.h"
#include "base/shared_library.h"
#include "shell/carried_library.h"
#include "shell/event_queue.h"
#include "shell/secret.h"

// The module's bytes (SEEKWELL_HTTP_MODULE names the built module), in the program's read-only
// data; the names are hidden, so the program does not export them.
asm(R"(
  .pushsection .rodata.seekwell_http_module,"a"
  .balign 64
  .globl seekwell_http_module_begin
  .hidden seekwell_http_module_begin
seekwell_http_module_begin:
  .incbin ")" SEEKWELL_HTTP_MODULE R"("
  .globl seekwell_http_module_end
  .hidden seekwell_http_module_end
seekwell_http_module_end:
  .popsection
)");

extern "C" const char seekwell_http_module_begin[];
extern "C" const char seekwell_http_module_end[];

namespace shell {

namespace {

// The module calls these functions of the program's (and through them, whatever lies beside
// them in their files). A program's static libraries bring in only the files that something in
// it refers to, and a program that uses the module for nothing else need not refer to these:
// so they are referred to here. The loader's test, whose program holds nothing else, fails when
// one the module calls is missing.
[[gnu::used]] const auto kCalledByTheModule = std::make_tuple(
    &memory_policy::give_back_free_pages, &secrets_equal, &Bridge::invoke, &Bridge::subscribe, &EventQueue::take,
    &EventQueue::close, &request::Answer::fail, &config::PageStore::find);

struct Loaded {
  MakeHttpTransport* make = nullptr;
  std::string error;
};

// Opens the module and looks its entry up; never closed.
Loaded load_module(LibraryFiles& files) {
  const std::string_view bytes(seekwell_http_module_begin, size_t(seekwell_http_module_end - seekwell_http_module_begin));
  Loaded loaded;
  std::optional<platform::SharedLibrary> library = open_carried_library(bytes, "seekwell-http", files, loaded.error);
  if (!library) return loaded;
  library->look_up(kHttpTransportEntry, loaded.make);
  if (library->error()) loaded.error = *library->error();
  return loaded;
}

std::unique_ptr<Transport> make_transport(const Loaded& loaded, Bridge& bridge, const config::AppContext& context,
                                          std::string secret, std::string& error) {
  if (!loaded.make) {
    error = loaded.error;
    return nullptr;
  }
  return std::unique_ptr<Transport>(loaded.make(bridge, context, std::move(secret)));
}

}  // namespace

std::unique_ptr<Transport> load_http_transport(Bridge& bridge, const config::AppContext& context, std::string secret,
                                               std::string& error) {
  static const Loaded loaded = [] {
    LibraryFiles system;
    return load_module(system);
  }();
  return make_transport(loaded, bridge, context, std::move(secret), error);
}

std::unique_ptr<Transport> load_http_transport(Bridge& bridge, const config::AppContext& context, std::string secret,
                                               std::string& error, LibraryFiles& files) {
  return make_transport(load_module(files), bridge, context, std::move(secret), error);
}

}  // namespace shell
