/*
 * OwnFolders refuses targets that are the Trash or lie in it, and targets that are the data
 * folder, lie in it, or hold it. The constructor keeps the data folder's spellings, its identity
 * and the keys kept in data_and_above_. refusal() either takes the identities from a KnownWay or
 * looks them up itself, then asks the Trash rule and the data checks in that order.
 */
#include "features/files/own_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/path/path_rules.h"

namespace files {

namespace fs = std::filesystem;

namespace {

// lstat gives a link's own identity, not its target's; a path that cannot be read gives none.
std::optional<platform::FileKey> key_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return platform::FileKey{st.st_dev, st.st_ino};
}

bool has(std::span<const platform::FileKey> keys, const platform::FileKey& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

OwnFolders::OwnFolders(const paths::TrashRule& trash, std::optional<fs::path> data_folder) : trash_(trash) {
  if (!data_folder) return;
  data_spellings_.push_back(paths::normal(data_folder->string()));
  std::error_code error;
  const fs::path real = fs::weakly_canonical(*data_folder, error);
  // weakly_canonical resolves links, so a second spelling is kept only when it differs from the
  // normal one.
  if (!error && real.string() != data_spellings_.front()) data_spellings_.push_back(real.string());
  data_key_ = key_of(data_spellings_.front());
  data_and_above_ = folder_keys_.up(data_spellings_.front());
}

std::optional<std::string> OwnFolders::refusal(const std::string& path, const std::string& target,
                                               const KnownWay* known) const {
  const std::string spelled = paths::normal(target);
  std::optional<platform::FileKey> self;
  std::vector<platform::FileKey> looked;
  std::span<const platform::FileKey> folders;
  // A KnownWay supplies identities already gathered; otherwise the target is read with lstat and
  // the folders are taken from the parent of its normal spelling.
  if (known) {
    self = known->self;
    folders = known->folders;
  } else {
    self = key_of(target);
    looked = folder_keys_.up(paths::parent_of(spelled));
    folders = looked;
  }
  // The Trash is checked first, so a target that is both gets the Trash refusal.
  if (in_trash(spelled, self, folders)) return path + kRefusedTrash;
  if (touches_data(spelled, self, folders)) return path + kRefusedOwnData;
  return std::nullopt;
}

bool OwnFolders::in_trash(const std::string& spelled, const std::optional<platform::FileKey>& self,
                          std::span<const platform::FileKey> folders) const {
  // Any one of three tests is enough: the spelling, the target's own identity, or any folder on
  // its way.
  return trash_.contains_or_is(spelled) || (self && trash_.is_trash(*self)) || trash_.any_is_trash(folders);
}

bool OwnFolders::touches_data(const std::string& spelled, const std::optional<platform::FileKey>& self,
                              std::span<const platform::FileKey> folders) const {
  // Both directions count: with data in /home/u/.local/share/app, the target /home/u/.local holds
  // it and is refused.
  for (const std::string& data : data_spellings_)
    if (paths::is_inside_or_equal(spelled, data) || paths::is_inside(data, spelled)) return true;
  // In it, through another spelling.
  if (data_key_ && ((self && *self == *data_key_) || has(folders, *data_key_))) return true;
  return self && has(data_and_above_, *self);  // it, or a folder that holds it
}

}  // namespace files
