// The user's Trash: files and folders moved there can be restored by the user.
//
// Behind an interface so that tests can count and refuse moves without touching a real Trash.
#pragma once

#include <optional>
#include <string>

namespace files {

// How one move went.
struct TrashMove {
  std::optional<std::string> refusal;       // it did not go: why, in words
  std::optional<std::string> record_fault;  // it went, but can not be put back: why (restore_record.h)
};

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the file or folder at this absolute path to the Trash; a symbolic link itself goes,
  // never its target. Gives the reason (a user-facing text) when it did not go.
  virtual std::optional<std::string> move_to_trash(const std::string& path) = 0;
  // move_to_trash, and then whether what went can be put back. A Trash that keeps no records
  // of its own has nothing to look at.
  virtual TrashMove move_and_check(const std::string& path) { return {move_to_trash(path), std::nullopt}; }
};

}  // namespace files
