/*
 * Walks an audited folder on disk for regular files that neither its items nor its known dot files
 * name, and for folders it could not list. Each folder's entries are handled before its
 * subfolders, which are entered only on the starting device. The walk stops once the file limit is
 * reached.
 */
#include "analysis/audit/unindexed.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/text/lower.h"

namespace audit {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string join(const std::string& folder, const char* name) {
  std::string path = folder;
  // For example, "/a" with "b" gives "/a/b", and "/" with "b" gives "/b".
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

class DiskWalk {
 public:
  DiskWalk(const std::unordered_set<std::string>& known, const std::unordered_set<std::string>& known_dotfiles,
           const DiskWalkRules& rules)
      : known_(known), known_dotfiles_(known_dotfiles), rules_(rules) {}

  void folder(const std::string& path, dev_t device) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    std::unique_ptr<DIR, DirCloser> dir(fd < 0 ? nullptr : ::fdopendir(fd));
    if (!dir) {
      if (fd >= 0) ::close(fd);
      // A folder that vanished holds nothing and is not reported. Any other failure, including a
      // link refused by O_NOFOLLOW, makes it unlisted.
      if (errno != ENOENT) out.unlisted.push_back(path);
      return;
    }
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // Entries that vanish or cannot be stat'ed are passed over.
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      std::string child = join(path, entry->d_name);
      if (S_ISDIR(st.st_mode)) {
        if (st.st_dev == device) folders.push_back(std::move(child));
      } else if (S_ISREG(st.st_mode)) {
        file(std::move(child), name, uint64_t(st.st_size));
      }
      if (out.files.size() >= rules_.limit) return;
    }
    // The listing is closed before recursing, so open descriptors do not pile up with depth.
    dir.reset();
    for (const std::string& sub : folders) {
      folder(sub, device);
      if (out.files.size() >= rules_.limit) return;
    }
  }

  DiskOnly out;

 private:
  void file(std::string path, std::string_view name, uint64_t size) {
    // Known paths are checked first, so an indexed dot file is never counted among the skipped
    // ones.
    if (known_.contains(path) || known_dotfiles_.contains(path)) return;
    if (rules_.ignore_dotfiles && name.front() == '.') {
      ++out.dotfiles;
      return;
    }
    out.files.push_back({std::move(path), text::lower(name), size});
  }

  const std::unordered_set<std::string>& known_;
  const std::unordered_set<std::string>& known_dotfiles_;
  const DiskWalkRules& rules_;
};

}  // namespace

DiskOnly unindexed_files(const std::string& folder, const std::unordered_set<std::string>& known,
                         const std::unordered_set<std::string>& known_dotfiles, const DiskWalkRules& rules) {
  DiskWalk walk(known, known_dotfiles, rules);
  struct stat st {};
  // A folder that is missing or is not a directory yields an empty result, with nothing unlisted.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  walk.folder(folder, st.st_dev);
  return std::move(walk.out);
}

}  // namespace audit
