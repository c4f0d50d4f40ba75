// The one set of rules for what a path spells: its names, its normal spelling, and which folder
// it lies in. Every layer asks here; nothing else splits or compares paths by hand.
//
// Names are bytes on Linux, and "/" is the only separator: "\" is an ordinary name byte, so
// "a\b.txt" is one name, never the folder "a" with "b.txt" in it. Components are the names
// between "/"; empty ones (from "//" or a trailing "/") and "." name nothing and are skipped.
//
// The normal spelling of a path has no repeated "/", no "." or ".." component and no trailing
// "/" ("/" alone stays "/"). ".." is taken lexically, against the name before it, as the kernel
// would without links on the way; at the root it stays at the root, and at the start of a
// relative path it is kept. Comparisons below are byte for byte on normal spellings: a caller
// holding a path from outside (a page, the settings, the environment) takes `normal` of it
// first; paths built by the indexes are normal already.
//
// "Inside" is strict: a folder is not inside itself. "/" holds every other absolute path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paths {

// The names of `path` in order, split at "/" only; empty and "." components are skipped, ".."
// is kept as a name (normal() resolves it).
std::vector<std::string_view> components(std::string_view path);

// The components of a path one at a time, as components() gives them, each with where it ends.
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view path) : path_(path) {}

  // The next component, empty when none is left.
  std::string_view next() {
    for (;;) {
      while (end_ < path_.size() && path_[end_] == '/') ++end_;
      if (end_ == path_.size()) return {};
      const size_t start = end_;
      end_ = path_.find('/', start);
      if (end_ == std::string_view::npos) end_ = path_.size();
      const std::string_view name = path_.substr(start, end_ - start);
      if (name != ".") return name;
    }
  }
  // Where the last component given ends in the path (0 before the first).
  size_t end() const { return end_; }

 private:
  std::string_view path_;
  size_t end_ = 0;
};

// Calls `visit(name)` for each component that components() would give, without a vector.
template <typename Visit>
void for_each_component(std::string_view path, Visit&& visit) {
  ComponentCursor cursor(path);
  for (std::string_view name = cursor.next(); !name.empty(); name = cursor.next()) visit(name);
}

// The normal spelling of `path` (see above). An empty path stays empty.
std::string normal(std::string_view path);

// Whether `path` is already its own normal spelling (no copy is needed to compare it).
bool is_normal(std::string_view path);

// `path` lies strictly below `folder`.
bool is_inside(std::string_view path, std::string_view folder);

// `path` is `folder` or lies below it.
bool is_inside_or_equal(std::string_view path, std::string_view folder);

// The part of `path` below `folder`, with no "/" at its start: empty when path == folder, none
// when the path is not inside or equal to the folder.
std::optional<std::string_view> below(std::string_view path, std::string_view folder);

// `path` without the "/" at its end ("a/b/" and "a/b//" are "a/b"; "/" and "//" are "/"), its
// other bytes as they are: for a path whose "." and ".." must reach the file system unresolved.
std::string_view without_trailing_slash(std::string_view path);

// The last name of `path` ("/" for "/", the path itself when it holds no "/").
std::string_view base_name(std::string_view path);

// The folder that holds `path`: "/" for "/a", "" for a single relative name and for "/".
std::string_view parent_of(std::string_view path);

// `folder` + "/" + `name`, with one "/" between them also when the folder is "/"; `name` alone
// when the folder is empty.
std::string joined(std::string_view folder, std::string_view name);

// joined() in place: `path` becomes joined(path, name), for a path built one name at a time.
void append_joined(std::string& path, std::string_view name);

// Whether `name` is one name a folder can hold: not empty, not "." or "..", no "/" and no NUL.
bool is_single_name(std::string_view name);

}  // namespace paths
