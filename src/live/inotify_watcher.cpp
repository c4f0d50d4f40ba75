#include "live/inotify_watcher.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/stderr_log.h"
#include "app/system_areas.h"

namespace live {

namespace {

constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                 IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr uint32_t kAncestorMask = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

uint64_t ctime_us(const struct statx_timestamp& t) {
  return t.tv_sec < 0 ? 0 : uint64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

bool changed_at_or_after(int dir_fd, const char* name, int flags, uint64_t since) {
  struct statx st;
  return ::statx(dir_fd, name, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_CTIME, &st) == 0 &&
         ctime_us(st.stx_ctime) >= since;
}

bool is_folder(int dir_fd, const RawEntry& e) {
  if (e.type != DT_UNKNOWN) return e.type == DT_DIR;
  struct stat st;
  return ::fstatat(dir_fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// A folder being walked: its open descriptor, its listing and how far the walk got in it.
struct InotifyWatcher::Frame {
  UniqueFd fd;
  WatchTree::Ref folder;
  dev_t dev;
  std::vector<RawEntry> entries;
  size_t next = 0;
};

int InotifyWatcher::add_watch_by_fd(int inotify_fd, int folder_fd, uint32_t mask) {
  // The magic link names the open folder itself, so the watch is on what was listed.
  const std::string self = "/proc/self/fd/" + std::to_string(folder_fd);
  return ::inotify_add_watch(inotify_fd, self.c_str(), mask);
}

InotifyWatcher::InotifyWatcher(std::string root, EventBatcher& batcher, AddWatch add_watch)
    : root_(std::move(root)),
      batcher_(batcher),
      add_watch_(std::move(add_watch)),
      inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

InotifyWatcher::Placed InotifyWatcher::place(std::optional<uint64_t> changed_since, const StopHandle& stop) {
  batcher_.queue_seen_empty(realtime_us());  // nothing is watched yet, so nothing is queued
  OpenedFolder root = open_raw_folder(root_, "");
  if (!root.ok()) return Placed::kNone;
  const int root_wd = add_watch(root.fd.get(), kFolderMask);
  if (root_wd < 0) return Placed::kNone;
  tree_.emplace(root_wd);
  watch_ancestors();
  std::optional<Frame> top = open_frame(0, std::move(root.fd), changed_since);
  if (top && !walk(std::move(*top), false, changed_since, &stop)) return Placed::kStopped;
  return Placed::kAll;
}

int InotifyWatcher::add_watch(int folder_fd, uint32_t mask) {
  const int wd = add_watch_(inotify_.get(), folder_fd, mask | IN_MASK_CREATE);
  if (wd < 0 && errno == ENOSPC && !warned_limit_) {
    warned_limit_ = true;
    batcher_.withhold_ids();
    stderr_log::line("[" + root_ + "] inotify watch limit reached after " + std::to_string(watch_count()) +
                     " folders; changes in the others are not followed (raise fs.inotify.max_user_watches)");
    errno = ENOSPC;
  }
  return wd;
}

// A move of any folder above the root moves the root.
void InotifyWatcher::watch_ancestors() {
  for (size_t slash = root_.rfind('/'); slash != std::string::npos && slash > 0; slash = root_.rfind('/', slash - 1)) {
    OpenedFolder ancestor = open_raw_folder(root_.substr(0, slash), "");
    if (!ancestor.ok()) continue;
    const int wd = add_watch(ancestor.fd.get(), kAncestorMask);
    if (wd >= 0) ancestor_wds_.push_back(wd);
  }
}

std::optional<InotifyWatcher::Frame> InotifyWatcher::open_frame(uint32_t node, UniqueFd fd,
                                                               std::optional<uint64_t> changed_since) {
  struct stat own;
  if (!fd.valid() || ::fstat(fd.get(), &own) != 0) return std::nullopt;
  Frame frame{std::move(fd), tree_->ref(node), own.st_dev, {}, 0};
  read_entries(frame.fd.get(), frame.entries);
  if (changed_since) {
    bool changed = changed_at_or_after(frame.fd.get(), "", AT_EMPTY_PATH, *changed_since);
    for (size_t i = 0; !changed && i < frame.entries.size(); ++i)
      changed = changed_at_or_after(frame.fd.get(), frame.entries[i].name.c_str(), AT_SYMLINK_NOFOLLOW,
                                    *changed_since);
    if (changed) batcher_.note(node, 0);
  }
  return frame;
}

// Watches the folders listed in `top` and everything below them, depth first. With `note_new`
// each folder that gets a node is noted; with `changed_since` each folder changed since then is.
// With `stop` (the first placement only: a walk started by an event must not read the queue in
// the middle of that event), the queue is read every kDrainEvery folders; false when the walk
// ended early because a stop was asked for.
bool InotifyWatcher::walk(Frame top, bool note_new, std::optional<uint64_t> changed_since, const StopHandle* stop) {
  std::vector<Frame> stack;
  stack.push_back(std::move(top));
  size_t placed = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.entries.size()) {
      stack.pop_back();
      continue;
    }
    const RawEntry& e = f.entries[f.next++];
    if (!is_folder(f.fd.get(), e)) continue;
    if (f.folder.node == 0 && platform::is_never_entered_under_root(root_ == "/" ? "/" + e.name : root_ + "/" + e.name))
      continue;
    UniqueFd child(::openat(f.fd.get(), e.name.c_str(), kFolderOpenFlags));
    struct stat st;
    if (!child.valid() || ::fstat(child.get(), &st) != 0) continue;
    struct statfs fs;
    if (st.st_dev != f.dev && ::fstatfs(child.get(), &fs) == 0 && platform::is_pseudo_file_system_type(fs.f_type))
      continue;
    const int wd = add_watch(child.get(), kFolderMask);
    if (wd < 0 && errno == EEXIST) {
      const uint32_t back = adopt_moved_back(child.get(), f.folder.node, e.name);
      if (back != WatchTree::kNoNode) batcher_.note(back, 0);
      continue;  // its subtree is in the tree already
    }
    const uint32_t child_node = tree_->add(f.folder.node, e.name, wd);
    if (note_new) batcher_.note(child_node, 0);
    if (std::optional<Frame> next = open_frame(child_node, std::move(child), changed_since))
      stack.push_back(std::move(*next));  // invalidates f and e
    if (stop && ++placed % kDrainEvery == 0 && !pause(stack, *stop)) return false;
  }
  return true;
}

// Between two folders of the first placement: false when a stop was asked for; else reads the
// queue and leaves out the folders that left the tree meanwhile, with what lies below them.
bool InotifyWatcher::pause(std::vector<Frame>& stack, const StopHandle& stop) {
  if (stop.stopped()) return false;
  drain();
  const auto gone = std::find_if(stack.begin(), stack.end(), [&](const Frame& f) { return !tree_->alive(f.folder); });
  stack.erase(gone, stack.end());
  return true;
}

// A folder that is watched already: one moved out of the tree and back in within one read of the
// queue keeps its node, which moves to where the folder is now. Any other (the same folder
// reached again through a bind mount) is left where it is. Returns the node moved, or kNoNode.
uint32_t InotifyWatcher::adopt_moved_back(int folder_fd, uint32_t parent, const std::string& name) {
  // With IN_MASK_ADD the same mask changes nothing and the call gives the existing watch.
  const uint32_t node = tree_->node_of(add_watch_(inotify_.get(), folder_fd, kFolderMask | IN_MASK_ADD));
  const auto away = std::find_if(moved_from_.begin(), moved_from_.end(), [&](const auto& entry) {
    return entry.second.node == node && tree_->alive(entry.second);
  });
  if (node == WatchTree::kNoNode || away == moved_from_.end()) return WatchTree::kNoNode;
  moved_from_.erase(away);
  tree_->move(node, parent, name);
  return node;
}

void InotifyWatcher::watch_new_child(uint32_t parent, const std::string& name) {
  if (tree_->child_named(parent, name) != WatchTree::kNoNode) return;
  OpenedFolder folder = open_raw_folder(root_, tree_->raw_path(parent));
  struct stat own;
  if (!folder.ok() || ::fstat(folder.fd.get(), &own) != 0) return;
  walk(Frame{std::move(folder.fd), tree_->ref(parent), own.st_dev, {RawEntry{name, DT_UNKNOWN}}, 0}, true,
       std::nullopt, nullptr);
}

// The attributes of the folder `name` changed (its permissions, say): what could not be opened
// or watched before may be now, and its content is diffed again.
void InotifyWatcher::look_again(uint32_t parent, const std::string& name) {
  const uint32_t child = tree_->child_named(parent, name);
  if (child == WatchTree::kNoNode) return watch_new_child(parent, name);
  batcher_.note(child, 0);
  if (tree_->wd(child) >= 0) return;
  OpenedFolder folder = open_raw_folder(root_, tree_->raw_path(child));
  if (!folder.ok()) return;
  if (const int wd = add_watch(folder.fd.get(), kFolderMask); wd >= 0) tree_->set_wd(child, wd);
}

void InotifyWatcher::remove_subtree(uint32_t node) {
  tree_->remove(node, [this](uint32_t gone, int wd) {
    if (wd >= 0) ::inotify_rm_watch(inotify_.get(), wd);  // fails for a watch the kernel dropped already
    batcher_.drop(gone);
  });
}

void InotifyWatcher::drain() {
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    const uint64_t before = realtime_us();
    const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) batcher_.queue_seen_empty(before);
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += ssize_t(sizeof(struct inotify_event) + ev->len);
      handle(*ev);
    }
  }
  // A folder moved away whose arrival was not seen went outside the tree.
  for (const auto& [cookie, folder] : moved_from_)
    if (tree_->alive(folder)) remove_subtree(folder.node);
  moved_from_.clear();
}

void InotifyWatcher::handle(const struct inotify_event& ev) {
  if (ev.mask & IN_Q_OVERFLOW) return batcher_.note(0, kMustScanSubDirs);
  if (const auto a = std::find(ancestor_wds_.begin(), ancestor_wds_.end(), ev.wd); a != ancestor_wds_.end()) {
    if (ev.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) batcher_.note(0, kRootChanged);
    if (ev.mask & IN_IGNORED) ancestor_wds_.erase(a);
    return;
  }
  const uint32_t node = tree_->node_of(ev.wd);
  if (node == WatchTree::kNoNode) return;  // a watch already dropped
  if (node == 0 && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)))
    return batcher_.note(0, kRootChanged);
  if (ev.mask & IN_UNMOUNT) return batcher_.note(0, kMustScanSubDirs);  // a mount inside the tree went away
  if (ev.mask & IN_IGNORED) return remove_subtree(node);
  if (ev.len == 0) return;  // about the folder itself: its parent hears of it too
  batcher_.note(node, 0);
  if (ev.mask & IN_ISDIR) handle_child(node, ev);
}

// An event about the child folder ev.name of `node`.
void InotifyWatcher::handle_child(uint32_t node, const struct inotify_event& ev) {
  const std::string name(ev.name);
  if (ev.mask & IN_CREATE) return watch_new_child(node, name);
  if (ev.mask & IN_ATTRIB) return look_again(node, name);
  const uint32_t child = tree_->child_named(node, name);
  if (ev.mask & IN_DELETE) {
    if (child != WatchTree::kNoNode) remove_subtree(child);
    return;
  }
  if (ev.mask & IN_MOVED_FROM) {
    if (child != WatchTree::kNoNode) moved_from_[ev.cookie] = tree_->ref(child);
    return;
  }
  if (!(ev.mask & IN_MOVED_TO)) return;
  const auto from = moved_from_.find(ev.cookie);
  const bool renamed = from != moved_from_.end() && tree_->alive(from->second);
  if (child != WatchTree::kNoNode && (!renamed || child != from->second.node))
    remove_subtree(child);  // the folder that the move replaced
  if (!renamed) return watch_new_child(node, name);
  tree_->move(from->second.node, node, name);
  moved_from_.erase(from);
}

}  // namespace live
