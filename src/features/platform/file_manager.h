// Showing an item selected in the desktop's file manager (the desktop's "reveal").
//
// Desktops name their file manager on the session bus as org.freedesktop.FileManager1; its
// ShowItems call gets the item as a file:// URI and opens the item's folder with the item
// selected, starting the file manager if it is not running. The call returns once the file
// manager has taken the request.
#pragma once

#include <optional>
#include <string>

namespace platform {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Asks for the absolute path to be shown; why that failed, or none when it was taken.
  virtual std::optional<std::string> show_item(const std::string& path) = 0;
};

// The ShowItems call through GIO's D-Bus client.
FileManager& dbus_file_manager();

}  // namespace platform
