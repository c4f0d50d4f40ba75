// Texts shared by the GIO layers: a path's file:// URI, and an error's message. Both need GIO
// open (gio_library.h).
#pragma once

#include <string>

#include "features/platform/gio_library.h"

namespace platform {

// The file:// URI of an absolute path, each byte that needs it percent-escaped.
std::string file_uri(const std::string& path);

// The error's message, and frees it.
std::string take_message(GError* error);

}  // namespace platform
