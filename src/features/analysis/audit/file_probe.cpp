#include "features/analysis/audit/file_probe.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

#include "core/text/siphash.h"

#include "base/path/path_rules.h"
#include "base/spelled_path.h"

namespace audit {

namespace {

bool never_online_only(const std::string&) { return false; }

std::optional<uint64_t> regular_size(const std::string& path) {
  struct stat st {};
  if (platform::stat_spelled(path, st, true) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return uint64_t(st.st_size);
}

bool nothing_at(const std::string& path) {
  struct stat st {};
  return platform::stat_spelled(path, st, false) != 0 && errno == ENOENT;
}

std::optional<platform::FileKey> folder_key(const std::string& path) {
  struct stat st {};
  if (platform::stat_spelled(path, st, true) != 0) return std::nullopt;
  return platform::FileKey{st.st_dev, st.st_ino};
}

std::optional<platform::FileKey> link_key(const std::string& path) {
  struct stat st {};
  if (platform::stat_spelled(path, st, false) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  return platform::FileKey{st.st_dev, st.st_ino};
}

std::optional<std::string> real_path(const std::string& path) {
  const platform::OnDisk on_disk = platform::path_on_disk(path);
  if (on_disk.error != 0) return std::nullopt;
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(on_disk.path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

using FolderAnswers = std::unordered_map<std::string, bool, TextHash, std::equal_to<>>;

// The folders one test has looked at, each with whether it and every folder on its way lie
// outside the audited folder. Each thread keeps its own copy of the answers it used, up to
// kThreadFolders of them: the workers ask about a folder for every candidate, and answering
// from the thread's own table keeps them from passing the shared lock's cache line between
// them each time. A thread's copy names the test it belongs to by an id, which no later test
// shares, and is emptied when the thread asks another test.
class OutsideFolders {
 public:
  OutsideFolders(platform::FileKey audited, std::function<bool(const platform::FileKey&)> going)
      : audited_(audited), going_(std::move(going)), id_(next_id_.fetch_add(1) + 1) {}

  // `folder`: an absolute path in its normal spelling; "/" is never the audited folder (an audit
  // of "/" is refused), nor a Trash or a folder on its way out.
  bool outside(std::string_view folder) {
    thread_local ThreadAnswers mine;
    if (mine.test != id_) {
      mine.test = id_;
      mine.known.clear();
    }
    if (const auto found = mine.known.find(folder); found != mine.known.end()) return found->second;
    const bool answer = shared_answer(folder);
    if (mine.known.size() < kThreadFolders) mine.known.emplace(std::string(folder), answer);
    return answer;
  }

 private:
  static constexpr size_t kThreadFolders = 4096;

  struct ThreadAnswers {
    uint64_t test = 0;  // the id of the test the answers are from; 0: none
    FolderAnswers known;
  };

  bool shared_answer(std::string_view folder) {
    if (folder.empty() || folder == "/") return true;
    {
      const std::shared_lock lock(mutex_);
      if (const auto found = known_.find(folder); found != known_.end()) return found->second;
    }
    bool answer = shared_answer(paths::parent_of(folder));
    if (answer) {
      const std::optional<platform::FileKey> key = folder_key(std::string(folder));
      answer = key && *key != audited_ && !(going_ && going_(*key));
    }
    const std::unique_lock lock(mutex_);
    known_.emplace(std::string(folder), answer);
    return answer;
  }

  static inline std::atomic<uint64_t> next_id_{0};  // ids tell tests apart, whatever their addresses

  const platform::FileKey audited_;
  const std::function<bool(const platform::FileKey&)> going_;
  const uint64_t id_;
  std::shared_mutex mutex_;  // a thread's first look at a folder
  FolderAnswers known_;
};

bool refused_link(const analysis::HashOutcome& hash) { return !hash.ok && hash.text == analysis::kLinkMessage; }

bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// The text of the link at the path and the link's own identity; none when it is no link.
std::optional<LinkText> link_text(const std::string& path) {
  const platform::OnDisk on_disk = platform::path_on_disk(path);
  if (on_disk.error != 0) return std::nullopt;
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlink(on_disk.path.c_str(), text.data(), text.size());
  const std::optional<platform::FileKey> own = link_key(path);
  if (length < 0 || !own) return std::nullopt;
  text::SipHasher13 hasher;
  hasher.write(std::string_view(text.data(), size_t(length)));
  return LinkText{"link " + text::hex16(hasher.finish()), *own};
}

// A link whose end cannot be read (a folder, nothing, a device) holds only its text: its hash is
// its text's, which no file's content has (those are 16 digits alone), and its identity its own.
Probed read_link(const std::string& path, const std::atomic<bool>& cancel, analysis::HashOutcome failure) {
  Probed probed{std::move(failure), std::nullopt};
  probed.link = link_text(path);
  if (probed.link && !cancelled(cancel)) {
    probed.hash = {true, probed.link->text};
    probed.identity = probed.link->own;
  }
  return probed;
}

// The identity of the file read at `path`: the one rule of "same file", which sees through an
// overlay's merged view.
void take_layer_identity(const platform::OverlayLayers& layers, const std::string& path, Probed& probed) {
  if (probed.identity) probed.identity = analysis::spelled_file_key(layers, path, *probed.identity);
}

// An audited file: read through a final link, which keeps its own identity (see the header).
// The link is found by a first open that refuses it, so a plain file costs no extra call.
Probed read_audited(const std::string& path, const std::atomic<bool>& cancel, const platform::OverlayLayers& layers) {
  Probed probed;
  probed.hash = analysis::hash_file(path, {.cancel = &cancel, .follow_links = false}, &probed.identity);
  if (!refused_link(probed.hash)) {
    take_layer_identity(layers, path, probed);
    return probed;
  }
  probed.hash = analysis::hash_file(path, {.cancel = &cancel}, &probed.identity);
  if (!probed.hash.ok) return read_link(path, cancel, std::move(probed.hash));
  probed.link = link_text(path);
  probed.identity = probed.link ? std::optional(probed.link->own) : std::nullopt;
  return probed;
}

// A candidate copy: a link stands for the file at its real path, read with no link left.
Probed read_copy(const std::string& path, const std::atomic<bool>& cancel, const platform::OverlayLayers& layers) {
  const analysis::HashOptions options{.cancel = &cancel, .follow_links = false};
  Probed probed;
  probed.hash = analysis::hash_file(path, options, &probed.identity);
  if (!refused_link(probed.hash)) {
    take_layer_identity(layers, path, probed);
    return probed;
  }
  const std::optional<std::string> target = real_path(path);
  if (!target) return read_link(path, cancel, std::move(probed.hash));
  Probed through;
  through.hash = analysis::hash_file(*target, options, &through.identity);
  if (!through.hash.ok) return read_link(path, cancel, std::move(through.hash));
  take_layer_identity(layers, *target, through);
  through.target = *target;
  through.link = link_text(path);
  return through;
}

}  // namespace

std::function<bool(const std::string& path)> outside_on_disk(
    const std::string& folder, std::function<bool(const platform::FileKey& folder)> going) {
  const std::optional<platform::FileKey> audited = folder_key(folder);
  if (!audited) return [](const std::string&) { return false; };
  auto folders = std::make_shared<OutsideFolders>(*audited, std::move(going));
  return [folders](const std::string& path) {
    const std::string_view parent = paths::parent_of(path);
    return !parent.empty() && folders->outside(parent);
  };
}

FileProbe FileProbe::system() {
  FileProbe probe;
  probe.online_only = never_online_only;
  probe.read = [layers = platform::OverlayLayers::system()](const std::string& path, ReadOf what,
                                                            const std::atomic<bool>& cancel) {
    return what == ReadOf::kAudited ? read_audited(path, cancel, *layers) : read_copy(path, cancel, *layers);
  };
  probe.identity = analysis::system_file_identity();
  probe.disk_size = regular_size;
  probe.absent = nothing_at;
  return probe;
}

}  // namespace audit
