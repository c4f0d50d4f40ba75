#include "core/persist/persist.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/platform.h"
#include "base/stderr_log.h"
#include "core/mft/finalize.h"
#include "core/persist/cache_names.h"
#include "core/persist/file_io.h"
#include "core/persist/format.h"
#include "core/persist/later_wins.h"

namespace persist {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoAppData = "no app-data directory";
constexpr std::string_view kStaleLine = "index cache from an older Seekwell version — will rescan: ";

// When this process started, on the clock that stamps file times. Taken at static
// initialisation, before any save of this process can have begun.
timespec coarse_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}
const timespec kProcessStart = coarse_now();

bool before_process_start(const timespec& t) {
  return t.tv_sec < kProcessStart.tv_sec || (t.tv_sec == kProcessStart.tv_sec && t.tv_nsec < kProcessStart.tv_nsec);
}

std::string_view extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// "<16 lower-case hex digits>.tmp": the temporary name of a save. Other .tmp files are not ours.
bool is_save_temp_name(std::string_view name) {
  if (name.size() != 20 || name.substr(16) != ".tmp") return false;
  for (char c : name.substr(0, 16))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A temporary file that an interrupted save of an earlier process left. One written since this
// process started may belong to a save in flight and is left alone.
void remove_if_leftover(const fs::path& temp) {
  if (const std::optional<FileId> id = id_at(temp); id && before_process_start(id->mtime)) remove_if_same(temp, *id);
}

std::string system_error_text(int err) { return std::strerror(err); }

std::string_view label_of(std::string_view stored) {
  if (stored == mft::kMethodMft) return mft::kMethodMft;
  if (stored == mft::kMethodUsn) return mft::kMethodUsn;
  return mft::kMethodWalk;
}

// The links' identities, numbered by the root's device at the save, as the devices are numbered
// now (a file system mounted in another order since takes another number).
void follow_root_device(mft::VolumeIndex& index) {
  struct stat st;
  if (::stat(index.root.c_str(), &st) != 0 || uint64_t(st.st_dev) == index.root_device) return;
  if (index.root_device != 0) index.links.move_device(index.root_device, st.st_dev);
  index.root_device = st.st_dev;
}

mft::VolumeIndex finish(PersistFile file) {
  keep_later_duplicates(file.entries);
  mft::VolumeIndex index =
      mft::finalize(std::move(file.root), std::move(file.entries), mft::Clock::now(), label_of(file.label));
  index.root_device = file.root_device;
  follow_root_device(index);
  if (file.journal) {
    index.journal = file.journal;
    index.position = file.journal->second;
  }
  index.restored = true;
  return index;
}

// The file's bytes, decoded, are given back on a thread of their own while the finishing pass
// runs: unmapping tens of megabytes takes milliseconds that the restore would wait for. Where no
// thread can be had, here.
mft::VolumeIndex finish_freeing(PersistFile file, FileBytes bytes) {
  std::jthread freeing;
  try {
    freeing = std::jthread([held = std::move(bytes)]() mutable { const FileBytes gone = std::move(held); });
  } catch (const std::system_error&) {
  }
  return finish(std::move(file));
}

// The finished index of an acceptable file; otherwise the line of a rejected file, and the file
// is deleted unless it was replaced after it was read.
std::optional<mft::VolumeIndex> load_one(const fs::path& path) {
  ReadResult read = read_file(path);
  std::optional<PersistFile> file;
  if (read.content) file = decode(std::string_view(read.content->data(), read.content->size()));
  if (file) return finish_freeing(std::move(*file), std::move(*read.content));
  stderr_log::line(std::string(kStaleLine) + path.string());
  if (read.id) remove_if_same(path, *read.id);
  return std::nullopt;
}

// The order of the writes and deletions of each root. Every save takes a number when its bytes
// are made (under the caller's lock that keeps the index still) and every deletion when it
// begins; a write or deletion runs, one at a time, only when no later-numbered one of its root
// ran before it. Never destroyed: a detached save thread may still write while the process ends.
class WriteOrder {
 public:
  uint64_t next() { return ++taken_; }

  // Runs `step` unless a later-numbered step of the root has run; false when it did not run.
  bool run_in_order(const std::string& root, uint64_t number, const std::function<void()>& step) {
    std::lock_guard lock(mutex_);
    uint64_t& last = last_run_[root];
    if (last > number) return false;
    last = number;
    step();
    return true;
  }

 private:
  std::atomic<uint64_t> taken_{0};
  std::mutex mutex_;
  std::unordered_map<std::string, uint64_t> last_run_;
};

WriteOrder& write_order() {
  static WriteOrder* const order = new WriteOrder;
  return *order;
}

// The write of a prepared save: the private folder, the temporary file, the rename.
SaveResult write_file(const PreparedSave& save) {
  auto dir = index_dir();
  if (!dir) return {std::string(kNoAppData)};
  // The folder may predate this program's rules: it is made private whether new or not.
  if (!platform::make_private_dirs(*dir) || ::chmod(dir->c_str(), platform::kPrivateDirMode) != 0)
    return {system_error_text(errno)};
  const fs::path path = cache_file_in(*dir, save.root);
  fs::path temp = path;
  temp.replace_extension("tmp");
  if (std::string error = write_new_private_file(temp, std::string_view(save.bytes.data(), save.bytes.size()));
      !error.empty()) {
    ::unlink(temp.c_str());
    return {std::move(error)};
  }
  // No fsync before the rename: a cache that a crash damages is rejected at load and its
  // location rescanned, while a sync would make every save take far longer.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    SaveResult failed{system_error_text(errno)};
    ::unlink(temp.c_str());
    return failed;
  }
  return {};
}

}  // namespace

std::optional<fs::path> index_dir() { return platform::app_subfolder("indexes"); }

std::optional<fs::path> file_for(std::string_view root) {
  auto dir = index_dir();
  if (!dir) return std::nullopt;
  return cache_file_in(*dir, root);
}

bool is_cache_file_name(std::string_view name) { return extension_of(name) == "idx"; }

SaveResult save(const mft::VolumeIndex& index) { return write_save(prepare_save(index)).saved; }

PreparedSave prepare_save(const mft::VolumeIndex& index) {
  return {index.root, encode(index), write_order().next()};
}

WriteResult write_save(const PreparedSave& save, const std::function<void(const SaveResult&)>& written) {
  WriteResult result;
  result.superseded = !write_order().run_in_order(save.root, save.order, [&] {
    result.saved = write_file(save);
    if (written) written(result.saved);
  });
  return result;
}

std::vector<mft::VolumeIndex> load_all() {
  std::vector<mft::VolumeIndex> loaded;
  auto dir = index_dir();
  if (!dir) return loaded;
  std::error_code ec;
  std::vector<fs::path> caches;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_cache_file_name(name)) caches.push_back(it->path());
    else if (is_save_temp_name(name)) remove_if_leftover(it->path());
  }
  for (const fs::path& path : caches)
    if (auto index = load_one(path)) loaded.push_back(std::move(*index));
  return loaded;
}

void delete_cache(std::string_view root) {
  write_order().run_in_order(std::string(root), write_order().next(), [root] {
    if (auto dir = index_dir())
      for (const HeldFile& file : files_holding(*dir, root)) remove_if_same(file.path, file.id);
  });
}

}  // namespace persist
