// Paths that arrive from the pages, and the root a new location is installed under.
//
// Every path a page sends is absolute and free of NUL bytes. A NUL would cut the path short
// wherever it reaches the system (open, stat, the Trash), so the program would act on another
// file than the one named; a relative path would be taken against the program's working folder,
// which the page knows nothing of. Both are refused before anything runs, with the reason.
//
// A location's root is its real path: ".", "..", repeated "/" and symbolic links resolved, so
// that one folder is one location whatever spelling reached it, and the coverage rule compares
// like with like. A root that does not resolve (it does not exist, or cannot be read) keeps its
// lexically normal form; the walk then reports why it cannot be entered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Why `text` cannot be a term that is stored and compared as a path (an exclude): it holds a NUL
// byte. None when it can.
std::optional<std::string> nul_fault(std::string_view text);

// What stands for the folders left out of a path too deep to be built whole: such a path is the
// mark followed by its innermost names (core/mft/volume_index.h). It names no file.
inline constexpr std::string_view kCutPathMark = "\u2026/";

// Why `path` cannot name a file for the program: a NUL byte, cut short, or not absolute. None
// when it can.
std::optional<std::string> page_path_fault(std::string_view path);

// The real path of an absolute root, or its normal spelling (base/path/path_rules.h: no ".",
// "..", repeated or trailing "/") when it does not resolve.
std::string real_root(const std::string& root);

}  // namespace platform
