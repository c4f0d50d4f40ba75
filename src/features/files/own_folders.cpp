#include "features/files/own_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/path/path_rules.h"

namespace files {

namespace fs = std::filesystem;

namespace {

std::optional<platform::FileKey> key_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return platform::FileKey{st.st_dev, st.st_ino};
}

bool has(const std::vector<platform::FileKey>& keys, const platform::FileKey& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

OwnFolders::OwnFolders(const paths::TrashRule& trash, std::optional<fs::path> data_folder) : trash_(trash) {
  if (!data_folder) return;
  data_spellings_.push_back(paths::normal(data_folder->string()));
  std::error_code error;
  const fs::path real = fs::weakly_canonical(*data_folder, error);
  if (!error && real.string() != data_spellings_.front()) data_spellings_.push_back(real.string());
  data_key_ = key_of(data_spellings_.front());
  data_and_above_ = folder_keys_.up(data_spellings_.front());
}

std::optional<std::string> OwnFolders::refusal(const std::string& path, const std::string& target) const {
  const std::optional<platform::FileKey> self = key_of(target);
  std::vector<platform::FileKey> way = folder_keys_.up(paths::parent_of(paths::normal(target)));
  if (self) way.insert(way.begin(), *self);
  if (in_trash(target, way)) return path + kRefusedTrash;
  if (touches_data(target, self, way)) return path + kRefusedOwnData;
  return std::nullopt;
}

bool OwnFolders::in_trash(const std::string& target, const std::vector<platform::FileKey>& way) const {
  return trash_.contains_or_is(paths::normal(target)) || trash_.any_is_trash(way);
}

bool OwnFolders::touches_data(const std::string& target, const std::optional<platform::FileKey>& self,
                              const std::vector<platform::FileKey>& way) const {
  const std::string spelled = paths::normal(target);
  for (const std::string& data : data_spellings_)
    if (paths::is_inside_or_equal(spelled, data) || paths::is_inside(data, spelled)) return true;
  if (data_key_ && has(way, *data_key_)) return true;  // in it, through another spelling
  return self && has(data_and_above_, *self);  // it, or a folder that holds it
}

}  // namespace files
