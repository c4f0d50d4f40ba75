// The user's persisted settings: the exclude list and the duplicate finder's keeper rules.
//
// They live in "settings.json" in the application folder and in one process-wide `Store`, loaded
// from the file on first use and written back whole after every change; the file is never read
// again, so edits made by others while the program runs are overwritten by the next save.
//
// Invariants:
// - The file is all or nothing: a file that is unreadable, not UTF-8, not exactly one JSON object,
//   without "excludes", with a key given twice or with a value of the wrong type yields the empty
//   record. Unknown keys are skipped whatever their value (and are lost at the next save).
// - The settings lock is innermost: it is held only to copy or replace fields, never across a
//   file operation or while another lock is requested. It may be taken while the caller holds
//   other locks (the index lock, for the exclude flags). The lock-order check of the
//   application state (base/lock_order.h) ranks it innermost.
// - Saves are serialised and each replaces the file by rename, so the file always holds one
//   complete record, and the last save to finish wrote the newest record.
// - A save that fails answers why (a full disk, a folder in the way): the change then stays in
//   effect in memory until the process ends, and the command that made it tells the user. A file
//   that cannot be read is silent.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

struct Settings {
  std::vector<std::string> excludes;         // normalised exclude terms
  std::vector<std::string> keeper_priority;  // location roots, most preferred first
  std::string keeper_tiebreak;               // the tie rule word, as the page sent it

  bool operator==(const Settings&) const = default;
};

// The file's path: the application folder + "settings.json", or none without a home folder.
std::optional<std::filesystem::path> file();

// The record in `text`, or none when the file's rules reject it.
std::optional<Settings> parse(std::string_view text);

// The file's exact text: two-space indentation, keys in field order, one list element per line,
// an empty list as [] on its key's line, no line feed after the closing brace. Texts use the short
// escapes \" \\ \b \f \n \r \t, \u00xx for other control characters and raw UTF-8 for the rest;
// bytes that are not UTF-8 become U+FFFD so the file always reads back.
std::string to_json(const Settings& value);

// The record stored in `path`; the empty record when there is no path or the file is rejected,
// also when it is a symbolic link or a file of another user than `user` (platform::read_own_file).
Settings load_settings(const std::optional<std::filesystem::path>& path, uid_t user = ::geteuid());

// Why a save failed, or none when it did not (also when there is no file to save to).
using SaveError = std::optional<std::string>;

// Writes `contents` as the whole of `file`, creating its folder; why not, when it could not.
using FileWriter = std::function<SaveError(const std::filesystem::path& file, std::string_view contents)>;
SaveError write_settings_file(const std::filesystem::path& file, std::string_view contents);

// What a command that changed the settings answers when they could not be saved.
std::string save_failure_message(const std::string& reason);

// One settings record behind a read-write lock, bound to one file (or none).
class Store {
 public:
  // Loads the record from `path` at once; saves go through `write`. Without a path a save
  // answers `unsaved` (none: nothing to save to, which is no failure).
  explicit Store(std::optional<std::filesystem::path> path, FileWriter write = write_settings_file,
                 SaveError unsaved = std::nullopt);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  Settings snapshot() const;
  std::vector<std::string> excludes() const;

  // Replace fields under the write lock, release it, then save.
  SaveError set_excludes(std::vector<std::string> excludes);
  SaveError set_keeper_rules(std::vector<std::string> priority, std::string tiebreak);

  // Writes the whole record to the file; without a path does nothing.
  SaveError save();

 private:
  const std::optional<std::filesystem::path> path_;
  const FileWriter write_;
  const SaveError unsaved_;
  std::mutex save_mutex_;  // held across copying the record and writing it
  mutable std::shared_mutex mutex_;
  Settings value_;
};

// A store on `file()`. When the data folder is refused (platform::app_folder_fault), every save
// answers why, so a change is never reported as saved.
std::unique_ptr<Store> open_store();

// The process-wide store of open_store(). The first call from any thread loads it; callers
// arriving meanwhile wait for that load.
Store& store();

// Shorthands for the process-wide store.
std::vector<std::string> excludes();
SaveError save();
SaveError set_excludes(std::vector<std::string> excludes);
SaveError set_keeper_rules(std::vector<std::string> priority, std::string tiebreak);

}  // namespace settings
