// What an item of a batch for the Trash relies on, as the page sends it beside the paths.
//
// A path without one is the user's own pick (a context menu's "Add to Collector") and goes as it
// is. Every other item was offered because of something that must still hold when it moves:
// - a copy from the Duplicates view: the content hash it was verified with and the paths of its
//   group, of which one must stay with that content;
// - a file or folder the folder audit vouched for: the audited folder, its dot-file setting and,
//   when dot files were ignored, how many the user accepted as left unchecked;
// - a folder found empty: that it is still empty.
// In the request: `checks`, a list of {path, kind: "copy", hash, copies}, {path, kind:
// "audited", folder, ignoreDotfiles, skippedDotfiles (optional)} or {path, kind: "empty"}; `path`
// is the item's text in `paths`.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace files {

struct Reliance {
  enum class Kind { kCopy, kAudited, kEmpty };
  Kind kind = Kind::kCopy;
  std::string hash;                 // kCopy: as verified
  std::vector<std::string> copies;  // kCopy: the group's paths (the item's own among them or not)
  std::string folder;               // kAudited: the audited folder, the item itself or one holding it
  bool ignore_dotfiles = false;     // kAudited: the setting it was audited with
  std::optional<uint64_t> skipped_dotfiles;  // kAudited: the dot files accepted unchecked, if sent

  bool operator==(const Reliance&) const = default;
};

// By the item's path as the page sent it.
using Reliances = std::unordered_map<std::string, Reliance>;

// The checks of a request, or the description of the first fault (a missing or ill-typed
// member, an unknown kind, a path the program cannot take).
std::variant<Reliances, std::string> read_reliances(const std::vector<nlohmann::json>& checks);

}  // namespace files
