#include "live/inotify_watcher.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/path/path_rules.h"
#include "base/stderr_log.h"
#include "base/system_areas.h"
#include "live/placement_pool.h"
#include "live/watch_open_folder.h"

namespace live {

namespace {

constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                 IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr uint32_t kAncestorMask = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

uint64_t ctime_us(int64_t sec, uint32_t nsec) { return sec < 0 ? 0 : uint64_t(sec) * 1'000'000 + nsec / 1000; }
uint64_t ctime_us(const struct statx_timestamp& t) { return ctime_us(t.tv_sec, t.tv_nsec); }
uint64_t ctime_us(const struct stat& st) { return ctime_us(st.st_ctim.tv_sec, uint32_t(st.st_ctim.tv_nsec)); }

bool changed_at_or_after(int dir_fd, const char* name, uint64_t since) {
  struct statx st;
  constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
  return ::statx(dir_fd, name, kFlags, STATX_CTIME, &st) == 0 && ctime_us(st.stx_ctime) >= since;
}

// Whether the open folder itself changed at or after `since` (fstat: the cheapest call that tells).
bool folder_changed_since(int fd, std::optional<uint64_t> since) {
  struct stat st;
  return since && ::fstat(fd, &st) == 0 && ctime_us(st) >= *since;
}

// Entries of these types may be folders: they are probed, and the probe tests their change time.
bool may_be_folder(uint8_t type) { return type == DT_DIR || type == DT_UNKNOWN; }

// A refusal that more watches, or more memory, would have spared: the folder is tried again.
bool is_shortage(int err) { return err == ENOSPC || err == ENOMEM; }

}  // namespace

// A folder being walked: its open descriptor, the entries of its listing that may be folders
// and how far the walk got in them.
struct InotifyWatcher::Frame {
  UniqueFd fd;
  WatchTree::Ref folder;
  dev_t dev;
  std::vector<RawEntry> entries;
  size_t next = 0;
  // A mount point may lie below: each subfolder is examined before it is opened (probe).
  bool mounts_below = true;
};

// One folder of a batch: what opening, watching and listing it found, made without the tree (on
// any thread) and committed to it by the placement's thread. `parent` stays in place until then.
struct InotifyWatcher::Probe {
  const Frame* parent;
  const RawEntry* entry;
  bool opened = false;  // false: not a folder, never entered, or could not be opened
  UniqueFd fd{};        // open only while needed: to visit its subfolders
  dev_t dev = 0;
  uint64_t ino = 0;
  Watch watch{};                // with watched_already, the watch the folder had
  int error = 0;                // why the watch was refused
  bool watched_already = false;  // the folder had a watch: the tree tells where it was (commit)
  bool changed = false;         // the folder's own or a child's change time is recent enough
  bool parent_changed = false;  // this entry's change time is: its parent is noted
  std::vector<RawEntry> entries{};
};

size_t InotifyWatcher::held_folders() {
  // Asked at each placement: the served program raises its limit once its transport starts.
  rlimit limit{};
  const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
  return size_t(std::clamp<rlim_t>(soft / 16, 96, 1024));
}

int InotifyWatcher::add_watch_by_fd(int inotify_fd, int folder_fd, uint32_t mask) {
  return watch_open_folder(inotify_fd, folder_fd, mask);
}

InotifyWatcher::InotifyWatcher(std::string root, EventBatcher& batcher, AddWatch add_watch, FolderCalls calls,
                               unsigned instances)
    : root_(std::move(root)),
      batcher_(batcher),
      add_watch_(std::move(add_watch)),
      calls_(std::move(calls)),
      instances_(instances) {}

std::vector<int> InotifyWatcher::fds() const {
  std::vector<int> fds;
  for (uint32_t i = 0; i < instances_.size(); ++i) fds.push_back(instances_.fd(i));
  return fds;
}

InotifyWatcher::Placed InotifyWatcher::place(std::optional<uint64_t> changed_since, const StopHandle& stop) {
  batcher_.queue_seen_empty(realtime_us());  // nothing is watched yet, so nothing is queued
  OpenedFolder root = open_raw_folder(root_, "");
  if (!root.ok()) return Placed::kNone;
  const Watch root_watch = add_watch_of_open(root.fd.get(), kFolderMask);
  if (!root_watch.placed()) return Placed::kNone;
  tree_.emplace(root_watch);
  watch_ancestors();
  struct stat own;
  if (::fstat(root.fd.get(), &own) != 0) {  // its change time is read after its watch
    mounts_below_.reset();
    return Placed::kAll;
  }
  Probe top{nullptr, nullptr, true, std::move(root.fd), own.st_dev};
  top.changed = changed_since && ctime_us(own) >= *changed_since;
  list(top, changed_since);
  if (top.changed) batcher_.note(0, 0);
  Frame frame{std::move(top.fd), tree_->ref(0), top.dev, std::move(top.entries), 0, holds_mount_points("")};
  const bool all = walk(std::move(frame), false, changed_since, &stop, &PlacementPool::shared());
  mounts_below_.reset();  // the table is of the placement's start: later walks examine every folder
  return all ? Placed::kAll : Placed::kStopped;
}

// A new watch of the open folder, on the instance of its inode number; none placed when it
// cannot be stated or watched.
Watch InotifyWatcher::add_watch_of_open(int folder_fd, uint32_t mask) {
  struct stat st;
  if (::fstat(folder_fd, &st) != 0) return {};
  const uint32_t instance = instances_.of_inode(st.st_ino);
  const int wd = add_watch_(instances_.fd(instance), folder_fd, mask | IN_MASK_CREATE);
  if (wd < 0) note_refusal(errno);
  return {instance, wd};
}

// Fails for a watch that the kernel dropped already.
void InotifyWatcher::remove_watch(Watch watch) const { ::inotify_rm_watch(instances_.fd(watch.instance), watch.wd); }

// A watch was refused with `err` (left in errno): the first refusal for the watch limit says so.
void InotifyWatcher::note_refusal(int err) {
  if (is_shortage(err)) batcher_.withhold_ids();
  if (err == ENOSPC && !warned_limit_) {
    warned_limit_ = true;
    stderr_log::line("[" + root_ + "] inotify watch limit reached after " + std::to_string(watch_count()) +
                     " folders; changes in the others are not followed (raise fs.inotify.max_user_watches)");
  }
  errno = err;
}

// The folder of `node` has no watch: one refused for the limit or for memory is revisited.
void InotifyWatcher::keep_unwatched(uint32_t node, int err) {
  if (is_shortage(err)) unwatched_.insert_or_assign(node, Refused{err});
}

Following InotifyWatcher::following() const {
  if (unwatched_.empty()) return {};
  const bool limit = std::any_of(unwatched_.begin(), unwatched_.end(),
                                 [](const auto& folder) { return folder.second.error == ENOSPC; });
  return {unwatched_.size(), limit ? Unwatched::kWatchLimit : Unwatched::kNoMemory};
}

bool InotifyWatcher::revisit(size_t budget, Revisit how) {
  if (!tree_) return true;
  bool placed_all = true;
  for (const uint32_t node : unwatched_turn(budget)) {
    // Reading a folder again may walk new ones or take some out: each is looked up afresh.
    if (!unwatched_.contains(node)) continue;
    revisit_from_ = node + 1;
    if (!tree_->attached(node)) continue;  // moved away: settled at the end of the read
    OpenedFolder folder = open_raw_folder(root_, tree_->raw_path(node));
    if (!folder.ok()) continue;  // gone, or moved away: its parent's listing tells
    const Tried tried = placed_all ? try_watch(node, folder.fd.get()) : Tried::kNot;
    if (tried == Tried::kShort) placed_all = false;
    if (tried == Tried::kElsewhere) continue;
    if (tried != Tried::kPlaced && how == Revisit::kRetry) {
      if (tried != Tried::kShort) continue;
      revisit_from_ = node;  // the first to try next time
      break;
    }
    read_again(node, folder);
  }
  return placed_all;
}

// Up to `budget` of the folders without a watch, from revisit_from_ on and round again.
std::vector<uint32_t> InotifyWatcher::unwatched_turn(size_t budget) const {
  std::vector<uint32_t> turn;
  const size_t wanted = std::min(budget, unwatched_.size());
  for (auto it = unwatched_.lower_bound(revisit_from_); turn.size() < wanted; ++it) {
    if (it == unwatched_.end()) it = unwatched_.begin();
    turn.push_back(it->first);
  }
  return turn;
}

// Places the watch of the open folder of `node`. A folder that another node watches already
// (reached again by a stale path) is left to that node and taken off the list.
InotifyWatcher::Tried InotifyWatcher::try_watch(uint32_t node, int folder_fd) {
  const Watch watch = add_watch_of_open(folder_fd, kFolderMask);
  if (watch.placed()) {
    tree_->set_watch(node, watch);
    unwatched_.erase(node);
    return Tried::kPlaced;
  }
  if (errno == EEXIST) {
    unwatched_.erase(node);
    return Tried::kElsewhere;
  }
  return is_shortage(errno) ? Tried::kShort : Tried::kRefused;
}

// The folder of `node` read again: it is noted, so its content is diffed, and the tree's
// subfolders of it follow its listing: new ones are walked (and watched where watches are to
// be had), gone ones leave the tree. A folder still without a watch is listed only when its
// change time moved since it was last listed.
void InotifyWatcher::read_again(uint32_t node, OpenedFolder& folder) {
  batcher_.note(node, 0);
  struct stat own;
  if (::fstat(folder.fd.get(), &own) != 0) return;
  const uint64_t changed = ctime_us(own);
  const auto refused = unwatched_.find(node);
  if (refused != unwatched_.end() && refused->second.listed_at == changed) return;
  std::vector<RawEntry> entries;
  if (!read_entries(folder.fd.get(), entries, calls_)) return;
  // A time stamp taken within the last second may be shared by a change still to come.
  if (refused != unwatched_.end()) refused->second.listed_at = realtime_us() > changed + 1'000'000 ? changed : 0;
  std::erase_if(entries, [](const RawEntry& e) { return !may_be_folder(e.type); });
  std::vector<uint32_t> gone;
  tree_->for_each_child(node, [&](uint32_t child, std::string_view name) {
    if (std::none_of(entries.begin(), entries.end(), [&](const RawEntry& e) { return e.name == name; }))
      gone.push_back(child);
  });
  for (const uint32_t child : gone) remove_subtree(child);
  std::erase_if(entries, [&](const RawEntry& e) { return tree_->child_named(node, e.name) != WatchTree::kNoNode; });
  if (entries.empty()) return;
  walk(Frame{std::move(folder.fd), tree_->ref(node), own.st_dev, std::move(entries), 0}, true, std::nullopt, nullptr,
       nullptr);
}

// A move of any folder above the root moves the root ("/" itself never moves).
void InotifyWatcher::watch_ancestors() {
  for (std::string_view folder = paths::parent_of(root_); folder.size() > 1; folder = paths::parent_of(folder)) {
    OpenedFolder ancestor = open_raw_folder(folder, "");
    if (!ancestor.ok()) continue;
    if (const Watch watch = add_watch_of_open(ancestor.fd.get(), kAncestorMask); watch.placed())
      ancestor_watches_.push_back(watch);
  }
}

// Watches the folders listed in `top` and everything below them, depth first, a batch at a time
// (its probes on `pool` when there is one). With `note_new` each folder that gets a node is
// noted; with `changed_since` each folder changed since then is. With `stop` (the first
// placement only: a walk started by an event must not read the queue in the middle of that
// event), the queue is read every kDrainEvery folders; false when the walk ended early because a
// stop was asked for.
//
// A folder whose subfolders are all visited is closed by the threads of the next batch, beside
// its probes: closing a folder that was listed costs about as much as its probe's open, and on
// this thread it would keep the others waiting between two batches.
bool InotifyWatcher::walk(Frame top, bool note_new, std::optional<uint64_t> changed_since, const StopHandle* stop,
                          PlacementPool* pool) {
  std::vector<Frame> stack;
  stack.push_back(std::move(top));
  std::vector<Probe> batch;
  std::vector<Frame> found;
  std::vector<UniqueFd> visited;  // closed by the next batch's tasks before its probes
  const PlacementPool::Task task = [&](size_t i) {
    if (i < visited.size())
      visited[i] = UniqueFd();
    else
      probe(batch[i - visited.size()], changed_since);
  };
  // On the placement's thread, in batch order, while the rest of the batch is still probed.
  const PlacementPool::Task settle = [&](size_t i) {
    if (i < visited.size()) return;
    if (std::optional<Frame> next = commit(batch[i - visited.size()], note_new)) found.push_back(std::move(*next));
  };
  const size_t bound = held_folders();
  size_t since_drain = 0;
  while (!stack.empty()) {
    const size_t held = std::min(stack.size() + visited.size(), bound - 1);
    take_batch(stack, std::min({bound / 2, bound - held, kDrainEvery - since_drain}), batch);
    const size_t tasks = visited.size() + batch.size();
    if (pool)
      pool->run(tasks, task, settle);
    else
      for (size_t i = 0; i < tasks; ++i) {
        task(i);
        settle(i);
      }
    visited.clear();
    since_drain += batch.size();
    batch.clear();
    for (; !stack.empty() && stack.back().next == stack.back().entries.size(); stack.pop_back())
      visited.push_back(std::move(stack.back().fd));
    for (auto f = found.rbegin(); f != found.rend(); ++f) stack.push_back(std::move(*f));  // the first on top
    found.clear();
    if (since_drain < kDrainEvery) continue;
    since_drain = 0;
    if (stop && !pause(stack, *stop)) return false;
  }
  return true;
}

// Up to `room` entries from the top of the stack down.
void InotifyWatcher::take_batch(std::vector<Frame>& stack, size_t room, std::vector<Probe>& batch) const {
  for (size_t i = stack.size(); i-- > 0 && batch.size() < room;) {
    Frame& f = stack[i];
    while (f.next < f.entries.size() && batch.size() < room) batch.push_back(Probe{&f, &f.entries[f.next++]});
  }
}

// Opens, watches and lists the entry of `p` when it is a folder that a scan enters, and tests the
// change times: the entry's own (its parent's watch is in place, so a later change is an event),
// and the folder's once its own watch is (a change between the two is caught by the second; a
// folder opened unexamined has both from one stat after its watch). A folder with no subfolders
// is closed here, on the probing thread. Touches nothing shared but the kernel.
void InotifyWatcher::probe(Probe& p, std::optional<uint64_t> changed_since) const {
  const bool examine_first = p.parent->mounts_below || p.entry->type != DT_DIR;
  if (!(examine_first ? open_examined(p, changed_since) : open_unexamined(p, changed_since))) return;
  list(p, changed_since);
  if (p.entries.empty()) p.fd = UniqueFd();
}

// Stats the entry before anything opens it (never triggering an automount), and opens and
// watches it when it is a folder that a scan enters.
bool InotifyWatcher::open_examined(Probe& p, std::optional<uint64_t> changed_since) const {
  struct statx st;
  const int at = p.parent->fd.get();
  const char* name = p.entry->name.c_str();
  const unsigned mask = STATX_TYPE | STATX_INO | (changed_since ? STATX_CTIME : 0);
  if (::statx(at, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, mask, &st) != 0) return false;
  p.parent_changed = changed_since && ctime_us(st.stx_ctime) >= *changed_since;
  if (!S_ISDIR(st.stx_mode)) return false;
  const dev_t dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  if (!enters(p, dev)) return false;
  p.fd = UniqueFd(calls_.openat(at, name, kFolderOpenFlags));
  if (!p.fd.valid()) return false;
  p.dev = dev;
  p.ino = st.stx_ino;
  watch(p);
  p.changed = folder_changed_since(p.fd.get(), changed_since);
  return true;
}

// A folder with no mount point below its parent (as the table had it before the placement) is
// on its parent's device, so it is opened and watched without the stat, which costs as much as
// the open, on the instance of the inode number its listing gave; the one stat after its watch
// gives its device and change time. Where that does not hold (it fails to open, a mount came
// since, or the listing's inode number is not the folder's, as on some overlays), its own watch
// is taken back and it is examined after all.
bool InotifyWatcher::open_unexamined(Probe& p, std::optional<uint64_t> changed_since) const {
  p.fd = UniqueFd(calls_.openat(p.parent->fd.get(), p.entry->name.c_str(), kFolderOpenFlags));
  if (!p.fd.valid()) return open_examined(p, changed_since);
  p.ino = p.entry->ino;
  watch(p);
  struct stat st;
  if (::fstat(p.fd.get(), &st) != 0 || st.st_dev != p.parent->dev || st.st_ino != p.ino) {
    if (!p.watched_already && p.watch.placed()) remove_watch(p.watch);
    p = Probe{p.parent, p.entry};
    return open_examined(p, changed_since);
  }
  p.dev = st.st_dev;
  // Both after the watch: a change of the entry before it is seen all the same.
  p.parent_changed = p.changed = changed_since && ctime_us(st) >= *changed_since;
  return true;
}

// Watches the open folder of `p` (inode p.ino) on its instance, or finds the watch it has
// already there.
void InotifyWatcher::watch(Probe& p) const {
  p.opened = true;
  const uint32_t instance = instances_.of_inode(p.ino);
  const int inotify_fd = instances_.fd(instance);
  p.watch = {instance, add_watch_(inotify_fd, p.fd.get(), kFolderMask | IN_MASK_CREATE)};
  p.error = p.watch.placed() ? 0 : errno;
  if (p.error == EEXIST) {
    // With IN_MASK_ADD the same mask changes nothing and the call gives the existing watch.
    p.watched_already = true;
    p.error = 0;
    p.watch.wd = add_watch_(inotify_fd, p.fd.get(), kFolderMask | IN_MASK_ADD);
  }
}

// As the walker decides, before anything opens the folder: on its parent's device only a system
// area of "/" is refused, on another one also a pseudo file system or an automount point.
bool InotifyWatcher::enters(const Probe& p, dev_t child_dev) const {
  const std::string& name = p.entry->name;
  // The system areas are children of "/": deeper folders need no path to be told apart.
  const std::string path = p.parent->folder.node != 0 ? std::string() : paths::joined(root_, name);
  if (child_dev == p.parent->dev) return !platform::is_never_entered_under_root(path);
  return !platform::is_never_entered_at(p.parent->fd.get(), name.c_str(), path);
}

// Reads the listing of the open folder of `p` and keeps the entries that may be folders. With
// `changed_since`, notes whether one of its other entries changed since then, unless the folder
// itself did (p.changed); those that may be folders have their change time tested when they are
// probed.
void InotifyWatcher::list(Probe& p, std::optional<uint64_t> changed_since) const {
  const int fd = p.fd.get();
  for_each_entry(fd, calls_, [&](const char* name, uint8_t type, uint64_t ino) {
    if (may_be_folder(type))
      p.entries.push_back({std::string(name), type, ino});
    else if (changed_since && !p.changed)
      p.changed = changed_at_or_after(fd, name, *changed_since);
  });
}

// Puts what `p` found into the tree. Returns the folder's frame when it has entries to visit.
std::optional<InotifyWatcher::Frame> InotifyWatcher::commit(Probe& p, bool note_new) {
  const uint32_t parent = p.parent->folder.node;
  if (p.parent_changed) batcher_.note(parent, 0);
  if (!p.opened) return std::nullopt;
  uint32_t node;
  if (p.watched_already) {
    node = take_watched(p);
    if (node == WatchTree::kNoNode) return std::nullopt;
  } else {
    if (!p.watch.placed()) note_refusal(p.error);
    // A node under this name is a folder that this one took the place of.
    if (const uint32_t old = tree_->child_named(parent, p.entry->name); old != WatchTree::kNoNode)
      remove_subtree(old);
    node = tree_->add(parent, p.entry->name, p.watch);
    if (!p.watch.placed()) keep_unwatched(node, p.error);
    if (note_new || p.changed) batcher_.note(node, 0);
  }
  if (p.entries.empty()) return std::nullopt;  // nothing below to visit
  const bool mounts_below = p.parent->mounts_below && holds_mount_points(tree_->raw_path(node));
  return Frame{std::move(p.fd), tree_->ref(node), p.dev, std::move(p.entries), 0, mounts_below};
}

// Whether a mount point lies strictly below the folder at `rest` below the root ("": the root),
// as far as the table read before the placement tells.
bool InotifyWatcher::holds_mount_points(const std::string& rest) const {
  if (!mounts_below_) return true;
  // The system areas of "/" are told apart by their paths as they are examined (enters).
  if (rest.empty()) return root_ == "/" || !mounts_below_->empty();
  // The points inside the folder sort together, from the first at or after its name and "/".
  const auto next = std::lower_bound(mounts_below_->begin(), mounts_below_->end(), rest + "/");
  return next != mounts_below_->end() && paths::is_inside(*next, rest);
}

// A folder found with a watch of its own. Its node is here already: it is walked again, whole.
// Its node is elsewhere, for a folder that has left that place (moved away or over, maybe before
// its new parent had a watch, so that no event pairs the move): the node moves here with
// everything below it, keeping its watches, and is walked again whole, so what was made below it
// while its path was stale is watched too. Any other (the same folder reached again through a
// bind mount) stays where it is. Returns the node here, or kNoNode.
uint32_t InotifyWatcher::take_watched(const Probe& p) {
  const uint32_t parent = p.parent->folder.node;
  const std::string& name = p.entry->name;
  const uint32_t node = tree_->node_of(p.watch);
  const uint32_t here = tree_->child_named(parent, name);
  if (node == WatchTree::kNoNode || node == here) return node;
  if (tree_->is_within(parent, node) || !has_left(node, p)) return WatchTree::kNoNode;
  if (here != WatchTree::kNoNode) remove_subtree(here);
  std::erase_if(moved_from_, [&](const auto& away) { return away.second.node == node; });
  tree_->move(node, parent, name);
  batcher_.note(node, kMovedIn);
  return node;
}

// Whether the folder that `node` watches is no longer where the tree has it: the node is detached
// (its folder was seen leaving), or its path leads to another folder or to nothing now.
bool InotifyWatcher::has_left(uint32_t node, const Probe& p) const {
  if (!tree_->attached(node)) return true;
  const std::string path = paths::joined(root_, tree_->raw_path(node));
  struct statx st;
  constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
  return ::statx(AT_FDCWD, path.c_str(), kFlags, STATX_INO, &st) != 0 || st.stx_ino != p.ino ||
         makedev(st.stx_dev_major, st.stx_dev_minor) != p.dev;
}

// Between two folders of the first placement: false when a stop was asked for; else reads the
// queue and leaves out the folders that left the tree meanwhile, with what lies below them.
bool InotifyWatcher::pause(std::vector<Frame>& stack, const StopHandle& stop) {
  if (stop.stopped()) return false;
  drain();
  std::erase_if(stack, [&](const Frame& f) { return !tree_->alive(f.folder); });
  return true;
}

void InotifyWatcher::watch_new_child(uint32_t parent, const std::string& name) {
  if (tree_->child_named(parent, name) == WatchTree::kNoNode) walk_child(parent, name);
}

// Watches the folder `name` of `parent` and everything below it (commit decides what a node
// already under that name becomes). The parent is opened by its path in the tree, which lags
// behind the disk while the queue still holds events: the parent may have moved since, another
// folder may have taken its name, or it may have left (detached, see handle_child) with its
// arrival still to be read. Then the folder is watched once the tree has caught up, at the end
// of a read.
void InotifyWatcher::walk_child(uint32_t parent, const std::string& name) {
  OpenedFolder folder;
  if (tree_->attached(parent)) folder = open_raw_folder(root_, tree_->raw_path(parent));
  if (!tree_->attached(parent) || folder.error == AccessError::kGone ||
      (folder.ok() && !holds_watch_of(folder.fd.get(), parent))) {
    later_.emplace_back(parent, name);
    return;
  }
  struct stat own;
  if (!folder.ok() || ::fstat(folder.fd.get(), &own) != 0) return;
  walk(Frame{std::move(folder.fd), tree_->ref(parent), own.st_dev, {RawEntry{name, DT_UNKNOWN}}, 0}, true,
       std::nullopt, nullptr, nullptr);
}

// Whether the open folder is the one `node` watches; taken as so where that cannot be told (the
// node has no watch, or a watch is refused).
bool InotifyWatcher::holds_watch_of(int folder_fd, uint32_t node) {
  const Watch watch = tree_->watch(node);
  if (node == 0 || !watch.placed()) return true;
  // The node's folder is watched on the node's instance, whatever other instances hold.
  const int inotify_fd = instances_.fd(watch.instance);
  const int created = add_watch_(inotify_fd, folder_fd, kFolderMask | IN_MASK_CREATE);
  if (created >= 0) {  // not watched: another folder
    ::inotify_rm_watch(inotify_fd, created);
    return false;
  }
  return errno != EEXIST || add_watch_(inotify_fd, folder_fd, kFolderMask | IN_MASK_ADD) == watch.wd;
}

// The attributes of the folder `name` changed (its permissions, say): what could not be opened
// or watched before may be now, and its content is diffed again.
void InotifyWatcher::look_again(uint32_t parent, const std::string& name) {
  const uint32_t child = tree_->child_named(parent, name);
  if (child == WatchTree::kNoNode) return watch_new_child(parent, name);
  batcher_.note(child, 0);
  if (tree_->watch(child).placed() || !tree_->attached(child)) return;
  OpenedFolder folder = open_raw_folder(root_, tree_->raw_path(child));
  if (!folder.ok()) return;
  if (const Watch watch = add_watch_of_open(folder.fd.get(), kFolderMask); watch.placed()) {
    tree_->set_watch(child, watch);
    unwatched_.erase(child);
  }
}

void InotifyWatcher::remount(std::string_view rest) {
  if (!tree_) return;
  const std::string_view name = paths::base_name(rest);
  if (!paths::is_single_name(name)) return;
  uint32_t parent = 0;
  for (std::string_view folder : paths::components(paths::parent_of(rest))) {
    parent = tree_->child_named(parent, folder);
    if (parent == WatchTree::kNoNode) return;  // below a folder that is not followed
  }
  // Its watches are on what the folder held before: the covered folder, or the file system gone.
  if (const uint32_t old = tree_->child_named(parent, name); old != WatchTree::kNoNode) remove_subtree(old);
  batcher_.note(parent, 0);
  watch_new_child(parent, std::string(name));
}

void InotifyWatcher::remove_subtree(uint32_t node) {
  tree_->remove(node, [this](uint32_t gone, Watch watch) {
    if (watch.placed()) {
      remove_watch(watch);
      gave_back_ = true;
    }
    unwatched_.erase(gone);
    batcher_.drop(gone);
    if (!later_.empty()) std::erase_if(later_, [gone](const auto& folder) { return folder.first == gone; });
  });
}

void InotifyWatcher::drain() {
  const std::optional<uint64_t> read_before =
      instances_.read_all([this](uint32_t instance, const struct inotify_event& ev) { handle(instance, ev); });
  if (read_before) batcher_.queue_seen_empty(*read_before);
  // A folder moved away whose arrival was not seen went outside the tree.
  for (const auto& [cookie, folder] : moved_from_)
    if (tree_->alive(folder)) remove_subtree(folder.node);
  moved_from_.clear();
  // The tree holds what the read reported: new folders whose parent's path was stale are opened
  // now (any still stale wait for the next read, whose events move their parents).
  if (tree_ && !later_.empty()) {
    std::vector<std::pair<uint32_t, std::string>> now;
    now.swap(later_);
    for (const auto& [parent, name] : now) walk_child(parent, name);
  }
  // No Ref outlives this: the folders moved away are settled, and the first placement tests the
  // folders it still has to visit right after a read, before it adds a node.
  if (tree_) tree_->reuse_freed();
}

void InotifyWatcher::handle(uint32_t instance, const struct inotify_event& ev) {
  if (ev.mask & IN_Q_OVERFLOW) return batcher_.note(0, kMustScanSubDirs);
  const Watch watch{instance, ev.wd};
  if (const auto a = std::find(ancestor_watches_.begin(), ancestor_watches_.end(), watch);
      a != ancestor_watches_.end()) {
    if (ev.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) batcher_.note(0, kRootChanged);
    if (ev.mask & IN_IGNORED) ancestor_watches_.erase(a);
    return;
  }
  const uint32_t node = tree_->node_of(watch);
  if (node == WatchTree::kNoNode) return;  // a watch already dropped
  if (node == 0 && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)))
    return batcher_.note(0, kRootChanged);
  if (ev.mask & IN_UNMOUNT) {  // a mount inside the tree went away
    if (!follows_mounts_) batcher_.note(0, kMustScanSubDirs);
    return;  // its watches' IN_IGNORED follow; remount watches what the folder holds now
  }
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
    // Its name is free at once: a folder made or moved in under it later in this read is
    // another folder. Where it went is known when its arrival is read, or at the end of the read.
    if (child != WatchTree::kNoNode) {
      moved_from_[ev.cookie] = tree_->ref(child);
      tree_->detach(child);
    }
    return;
  }
  if (!(ev.mask & IN_MOVED_TO)) return;
  const auto from = moved_from_.find(ev.cookie);
  // Moved in from outside, or from a folder whose watch came too late to report it leaving.
  if (from == moved_from_.end() || !tree_->alive(from->second)) return walk_child(node, name);
  if (child != WatchTree::kNoNode) remove_subtree(child);  // the folder that the move replaced
  tree_->move(from->second.node, node, name);
  batcher_.note(from->second.node, kMovedIn);
  moved_from_.erase(from);
}

}  // namespace live
