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
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace platform {

inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Reads one environment variable; null when unset. `getenv` is the real one.
using EnvLookup = std::function<const char*(const char*)>;

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share
// when HOME is an absolute path, else none. Nothing is created.
std::optional<std::filesystem::path> app_data_dir();
std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env);

// Why `dir` cannot hold a file that only `owner` may read: "{dir} is a symbolic link", "{dir}
// is not a folder", "{dir} belongs to another user" or "{dir} is open to other users". None for
// a folder of `owner` with no access for group or others. Also "{dir} cannot be read" when
// nothing can be found there.
std::optional<std::string> private_folder_fault(const std::filesystem::path& dir, uid_t owner);

// Why `dir` is not `user`'s to use at all: a symbolic link (whatever is put in it lands where
// the link points), not a folder, or another user's (what it holds was put there by them).
// None for a folder of `user`, which is closed to everyone else first when it was open to them,
// and for a folder that does not exist yet.
std::optional<std::string> foreign_folder_fault(const std::filesystem::path& dir, uid_t user);

// app_data_dir(env) + "Brambleway" + "Seekwell", when neither folder has a foreign_folder_fault
// for `user`; otherwise none, and `fault` (when given) says why. Nothing is created.
std::optional<std::filesystem::path> app_folder(const EnvLookup& env, uid_t user, std::string* fault = nullptr);

// The application folder of this process's user in the real environment, or none. Every file
// of the program is found through it, so a refused folder is never read or written: the run
// goes on with empty settings, no caches and no diagnostic log, and the first refusal says why
// on standard error (the diagnostic log would be inside the refused folder).
std::optional<std::filesystem::path> app_folder();

// Why app_folder() gives none although there is a home folder: the refusal of the data folder.
std::optional<std::string> app_folder_fault();

// app_folder() + `name`, or none when that folder is not the user's to use (foreign_folder_fault).
// Nothing is created.
std::optional<std::filesystem::path> app_subfolder(std::string_view name);

// Creates `dir` and any missing parents with kPrivateDirMode; folders that already exist keep
// their mode. True when `dir` is a folder afterwards.
bool make_private_dirs(const std::filesystem::path& dir);

// Takes every permission of group and others from `root` and from everything below it that
// belongs to this user; symbolic links are neither changed nor followed, also when one takes the
// place of a name while the tree is walked (each file is changed through a descriptor of its
// own, through /proc). Best effort: what cannot be read or changed is left as it is. Nothing
// happens when `root` does not exist.
void close_to_others(const std::filesystem::path& root);

// What a replaced file must outlive.
enum class Lifetime {
  kPastACrash,  // a crash of the system: flushed to disk before it takes the name
  kThisRun,     // only the run that writes it, which removes it at exit: never flushed, as a crash
                // ends what it describes (on a disk, a flush behind a cache save cost a start up
                // to 70 ms)
};

// Replaces the whole content of `file` with `contents`: writes a temporary file (kPrivateFileMode)
// in the same folder, flushes it to disk unless it lives for this run only, and renames it over
// `file`, so a reader sees the old content or the new one whole. On any failure the old file is
// untouched, the temporary file is removed, errno tells why and the result is false. The folder
// must exist.
bool replace_file(const std::filesystem::path& file, std::string_view contents,
                  Lifetime lifetime = Lifetime::kPastACrash);

// Removes the temporary files that replace_file of `file` left behind when its process was killed
// before the rename: `file` + ".partial-" + six letters or digits (mkostemp's), regular files last
// changed before `older_than`. Anything else in the folder is not ours and stays. The caller
// makes sure no running process of ours writes `file` now (see the entry's sweep).
void remove_stale_replacements(const std::filesystem::path& file, const timespec& older_than);

// The whole content of one of the program's own files; none when it is missing, unreadable, not
// a regular file, a symbolic link or a file of another user than `user` (what it says was not
// written by this user's program). Opened close-on-exec and O_NONBLOCK, so a FIFO put in the
// file's place never blocks the reader and a restarted successor never inherits the descriptor.
std::optional<std::string> read_own_file(const std::filesystem::path& path, uid_t user = ::geteuid());

// Opens one of the program's own files for reading and writing, creating it (kPrivateFileMode)
// when missing: close-on-exec, never through a symbolic link. None when it is a link, not a
// regular file or another user's than `user` (a file another user put there must not decide
// what this user's program does), and `fault` (when given) says why.
UniqueFd open_own_file(const std::filesystem::path& path, uid_t user = ::geteuid(), std::string* fault = nullptr);

}  // namespace platform
