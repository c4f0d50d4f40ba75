#include "shell/http_library.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>

#include "app/config/page_store.h"
#include "app/request/answer.h"
#include "base/memory_policy.h"
#include "base/shared_library.h"
#include "base/unique_fd.h"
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

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Another process of the user's may open a memory file through /proc/PID/fd while it is open,
// so the file is sealed against every change once written, and its bytes are compared with the
// module's own after the seal: what is opened is then exactly what the program carries.
constexpr int kSealed = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

// Whether `file` holds exactly the module's bytes.
bool holds_the_module(int file) {
  const size_t size = size_t(seekwell_http_module_end - seekwell_http_module_begin);
  std::string read_back(size + 1, '\0');  // one byte more: a longer file differs too
  size_t have = 0;
  while (have < read_back.size()) {
    const ssize_t got = ::pread(file, read_back.data() + have, read_back.size() - have, off_t(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += size_t(got);
  }
  return have == size && std::memcmp(read_back.data(), seekwell_http_module_begin, size) == 0;
}

// A sealed memory file holding the module's bytes, or the text of why none could be made.
std::optional<std::string> write_module(platform::UniqueFd& file) {
  file = platform::UniqueFd(::memfd_create("seekwell-http", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.valid()) return errno_text("memfd_create");
  for (const char* at = seekwell_http_module_begin; at < seekwell_http_module_end;) {
    const ssize_t wrote = ::write(file.get(), at, size_t(seekwell_http_module_end - at));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return errno_text("writing the HTTP module");
    at += wrote;
  }
  if (::fcntl(file.get(), F_ADD_SEALS, kSealed) != 0) return errno_text("sealing the HTTP module");
  if (!holds_the_module(file.get())) return "the HTTP module's memory file was changed before it was sealed";
  return std::nullopt;
}

struct Loaded {
  MakeHttpTransport* make = nullptr;
  std::string error;
};

// Opens the module; the mapping stays once the memory file is closed.
Loaded load_module() {
  platform::UniqueFd file;
  if (std::optional<std::string> error = write_module(file)) return {nullptr, *error};
  const std::string path = "/proc/self/fd/" + std::to_string(file.get());
  platform::SharedLibrary library(path.c_str());
  Loaded loaded;
  library.look_up(kHttpTransportEntry, loaded.make);
  if (library.error()) return {nullptr, *library.error()};
  return loaded;
}

}  // namespace

std::unique_ptr<Transport> load_http_transport(Bridge& bridge, const config::AppContext& context, std::string secret,
                                               std::string& error) {
  static const Loaded loaded = load_module();
  if (!loaded.make) {
    error = loaded.error;
    return nullptr;
  }
  return std::unique_ptr<Transport>(loaded.make(bridge, context, std::move(secret)));
}

}  // namespace shell
