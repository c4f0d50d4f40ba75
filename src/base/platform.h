// Where Seekwell keeps its per-user files on Linux, and the file-system primitives that every
// writer of those files shares.
//
// The application folder is `app_data_dir()` + "Brambleway/Seekwell". Every user of it (settings,
// diagnostic log, shutdown lock, index caches) composes it through `app_folder()`, so the layout
// lives in one place. When the environment names no usable home, there is no folder: callers give
// up quietly rather than write somewhere unexpected such as the working directory.
//
// These files are private to the user: folders are created 0700 and files 0600 (before the
// file-creation mask), and modes that others may use, left by an earlier version or by a library
// that writes there with the mask's modes, are mended at start (close_to_others). A file that is
// rewritten whole is replaced by rename, so a reader, a crash or a full disk never leaves a
// half-written file behind.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Reads one environment variable; null when unset. `getenv` is the real one.
using EnvLookup = std::function<const char*(const char*)>;

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share
// when HOME is an absolute path, else none. Nothing is created.
std::optional<std::filesystem::path> app_data_dir();
std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env);

// app_data_dir() + "Brambleway" + "Seekwell", or none. Nothing is created.
std::optional<std::filesystem::path> app_folder();

// Creates `dir` and any missing parents with kPrivateDirMode; folders that already exist keep
// their mode. True when `dir` is a folder afterwards.
bool make_private_dirs(const std::filesystem::path& dir);

// Takes every permission of group and others from `root` and from everything below it that
// belongs to this user; symbolic links are neither changed nor followed, also when one takes the
// place of a name while the tree is walked (each file is changed through a descriptor of its
// own, through /proc). Best effort: what cannot be read or changed is left as it is. Nothing
// happens when `root` does not exist.
void close_to_others(const std::filesystem::path& root);

// Replaces the whole content of `file` with `contents`: writes a temporary file (kPrivateFileMode)
// in the same folder, flushes it to disk and renames it over `file`. On any failure the old file
// is untouched, the temporary file is removed, errno tells why and the result is false. The folder
// must exist.
bool replace_file(const std::filesystem::path& file, std::string_view contents);

// Removes the temporary files that replace_file of `file` left behind when its process was killed
// before the rename: `file` + ".partial-" + six letters or digits (mkostemp's), regular files last
// changed before `older_than`. Anything else in the folder is not ours and stays. The caller
// makes sure no running process of ours writes `file` now (see the entry's sweep).
void remove_stale_replacements(const std::filesystem::path& file, const timespec& older_than);

// The whole content of a regular file; none when it is missing, unreadable or not a regular
// file. Opened close-on-exec and O_NONBLOCK, so a FIFO put in the file's place never blocks the
// reader and a restarted successor never inherits the descriptor.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace platform
