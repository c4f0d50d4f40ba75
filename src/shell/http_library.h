// The HTTP transport's code, loaded when the program starts serving.
//
// The server (http_transport.h) is built as a shared module whose bytes the program carries, so
// that the program stays one file (the file a self-update replaces) while a console run never
// loads cpp-httplib and the OpenSSL, zlib and brotli libraries it brings. On the first call the
// module is written to a file (an anonymous memory file where the system allows one:
// carried_library.h) and opened from there (RTLD_NOW | RTLD_LOCAL); its references to the
// bridge, the request types and the base layer bind to the program's own (a program that links
// this loader exports the names the module has for that). It is never closed.
#pragma once

#include <memory>
#include <string>

#include "app/config/app_context.h"
#include "shell/bridge.h"
#include "shell/carried_library.h"
#include "shell/transport.h"

namespace shell {

// What the module exports under kHttpTransportEntry: a new HttpTransport of these arguments,
// which the caller owns.
using MakeHttpTransport = Transport*(Bridge& bridge, const config::AppContext& context, std::string secret);
inline constexpr const char* kHttpTransportEntry = "seekwell_http_transport";

// The HTTP transport of `bridge` and `context`, requiring `secret` (http_transport.h); null when
// its module cannot be loaded, with the loader's text in `error`. `bridge` and `context` must
// outlive it.
std::unique_ptr<Transport> load_http_transport(Bridge& bridge, const config::AppContext& context, std::string secret,
                                               std::string& error);

// The same with the module written and opened through `files` (a test's), loaded anew.
std::unique_ptr<Transport> load_http_transport(Bridge& bridge, const config::AppContext& context, std::string secret,
                                               std::string& error, LibraryFiles& files);

}  // namespace shell
