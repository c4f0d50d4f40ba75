// The user's Trash: files and folders moved there can be restored by the user.
//
// Behind an interface so that tests can count and refuse moves without touching a real Trash.
#pragma once

#include <optional>
#include <string>

namespace files {

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the file or folder at this absolute path to the Trash; a symbolic link itself goes,
  // never its target. Gives the reason (a user-facing text) when it did not go.
  virtual std::optional<std::string> move_to_trash(const std::string& path) = 0;
};

}  // namespace files
