#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// The folders held now, each with the process that made it.
class HeldFolders {
 public:
  static HeldFolders& instance() {
    static HeldFolders* const held = [] {
      auto* made = new HeldFolders;  // never destroyed: the exit handler may run after statics are
      std::atexit([] { instance().remove_own(); });
      return made;
    }();
    return *held;
  }

  void add(const std::string& path) {
    std::lock_guard lock(mutex_);
    owners_[path] = ::getpid();
  }
  // The folder was removed; it is removed again at exit, should a late writer have made it anew.
  void drop(const std::string& path) {
    std::lock_guard lock(mutex_);
    owners_.erase(path);
    removed_.push_back(path);
  }

 private:
  void remove_own() {
    std::lock_guard lock(mutex_);
    for (const auto& [path, owner] : owners_) {
      if (owner != ::getpid()) continue;
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      // Reading a folder takes a descriptor, and a test may have forbidden new ones before it
      // exits: its folder is empty then, and rmdir needs none.
      if (ec) ::rmdir(path.c_str());
    }
    for (const std::string& path : removed_) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }

  std::mutex mutex_;
  std::map<std::string, pid_t> owners_;
  std::vector<std::string> removed_;  // by the process that made them, before it exits
};

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "seekwell-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  HeldFolders::instance().add(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  HeldFolders::instance().drop(path_);
}
