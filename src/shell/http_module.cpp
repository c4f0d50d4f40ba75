// The entry of the HTTP transport's module, which the program loads when it serves
// (http_library.h).
#include <string>
#include <type_traits>
#include <utility>

#include "shell/http_library.h"
#include "shell/http_transport.h"

extern "C" [[gnu::visibility("default")]] shell::Transport* seekwell_http_transport(
    shell::Bridge& bridge, const config::AppContext& context, std::string secret) {
  static_assert(std::is_same_v<decltype(seekwell_http_transport), shell::MakeHttpTransport>);
  return new shell::HttpTransport(bridge, context, std::move(secret));
}
