/*
 * Turns a path sent by the pages into an on-disk target and hands it to the default handler or the
 * file manager, mapping each outcome to a reply. target_of checks the path's form, resolves its
 * spelling, and treats absence as an empty path, so both commands answer null for missing items.
 * Revealing tries the file manager first and opens the parent folder through the default handler
 * only when it returns an error.
 */
#include "features/platform/open_reveal.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "base/page_path.h"
#include "base/path/path_rules.h"
#include "base/spelled_path.h"

namespace platform {

namespace {

bool missing(const std::string& path) {
  struct stat st;
  // Only ENOENT and ENOTDIR count as missing; other lstat failures such as EACCES still let the
  // handler try. lstat does not follow links, so a dangling link counts as present.
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The folder that holds path ("/" for "/" itself); trailing separators name no item.
std::string parent_folder(std::string_view path) {
  const std::string normal = paths::normal(path);
  // Normalizing first drops trailing separators, so "/home/a/b.txt/" yields "/home/a".
  return normal == "/" ? normal : std::string(paths::parent_of(normal));
}

// The file a path of the pages names on disk (base/spelled_path.h): its path there, or empty
// when nothing is there; a reason when it cannot be told.
struct Target {
  std::string path;
  std::optional<std::string> refusal;
};

Target target_of(const std::string& given) {
  // A malformed path is refused with the checker's reason.
  if (std::optional<std::string> reason = platform::page_path_fault(given)) return {"", reason};
  const OnDisk on_disk = path_on_disk(given);
  if (on_disk.error == kSharedSpelling) return {"", std::string(kSharedSpellingText)};
  // Any other resolution error is treated like a missing item: no refusal, empty path.
  if (on_disk.error != 0 || missing(on_disk.path)) return {"", std::nullopt};
  return {on_disk.path, std::nullopt};
}

}  // namespace

reply::Answer open_path(const std::string& given, DefaultHandler& handler) {
  static constexpr std::string_view kFailed = "could not open: ";
  const Target target = target_of(given);
  if (target.refusal) return reply::Answer::failure(std::string(kFailed) + *target.refusal);
  // A missing item starts nothing and still answers null.
  if (target.path.empty()) return reply::Answer::null();
  if (std::optional<std::string> error = handler.open(target.path))
    return reply::Answer::failure(std::string(kFailed) + *error);
  return reply::Answer::null();
}

reply::Answer reveal_path(const std::string& given, FileManager& manager, DefaultHandler& handler) {
  static constexpr std::string_view kFailed = "could not show in the file manager: ";
  const Target target = target_of(given);
  if (target.refusal) return reply::Answer::failure(std::string(kFailed) + *target.refusal);
  const std::string& path = target.path;
  // show_item returns none on success; its error text is discarded when the fallback runs.
  if (path.empty() || !manager.show_item(path)) return reply::Answer::null();
  // For "/home/a/b.txt" the fallback opens "/home/a", without selecting the item.
  if (std::optional<std::string> error = handler.open(parent_folder(path)))
    return reply::Answer::failure(std::string(kFailed) + *error);
  return reply::Answer::null();
}

}  // namespace platform
