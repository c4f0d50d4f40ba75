// Opening a path with the default application of its type (the desktop's "open").
//
// The path reaches the desktop as a file:// URI of its own, never through a shell or a command
// line, so no byte of it can become an option or a command. Nothing waits for the started
// application.
#pragma once

#include <optional>
#include <string>

namespace platform {

class DefaultHandler {
 public:
  virtual ~DefaultHandler() = default;
  // Starts the default application on the absolute path; the system's description of why that
  // failed, or none when it was started.
  virtual std::optional<std::string> open(const std::string& path) = 0;
};

// GIO's default handler of the URI's type (the same table the desktop's file manager uses).
DefaultHandler& gio_default_handler();

}  // namespace platform
