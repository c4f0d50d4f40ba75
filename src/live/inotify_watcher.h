// The watches of an inotify stream: one per folder of the root's tree, and what their events mean.
//
// Placing. The root and every folder below it get a watch (never inside the system areas of "/"
// or a pseudo file system, which a scan does not enter either: platform::is_never_entered_at is
// asked before a folder on another device is opened, so placing triggers no automount); the
// folders above the root get one that only hears of their own move or deletion. Which folders may
// be on another device the mount table read before the first placement tells (follow_mounts):
// there, one with no mount point below its parent is opened at once, and examined only if it
// turns out to be on another device after all. The one exception: an automount point made in the
// tree after the table was read (or below a folder renamed meanwhile) and reached by that
// placement is opened, and its volume mounted. Later walks examine every folder first. Each folder
// is opened relative to its parent without following links and watched through its descriptor
// (watch_open_folder.h), so the watch is on exactly the folder that was listed, whatever its
// name's bytes. A folder's watch comes before its listing, so a change is either seen by the
// listing or queued. The first placement reads the kernel's queues every kDrainEvery folders, so
// a long placement cannot overflow them, and ends early when the run loop is asked to stop.
//
// Threads. The first placement opens, watches and lists the folders of a batch (up to half of
// held_folders() folders taken from the top of its depth-first stack) on its own thread and the
// threads that all placements share (placement_pool.h); only the placement's own thread touches
// the tree of watches. It commits the folders of a batch in order, each as soon as it is probed,
// while the other threads go on with the rest (a batch's commits, done after it, left them idle
// for an eighth of a placement), and the whole batch before the next one starts and before the
// queue is read, so every event read names a watch the tree holds. The stack keeps an open
// descriptor per folder with subfolders still to visit (a folder without any is closed by the
// thread that listed it); batches shrink as it nears held_folders(), so a placement holds a
// bounded number of descriptors whatever the tree. The bound follows the open-file limit: large
// batches keep the threads busy between two commits (batches of 64 under a bound of 96 took a
// million-entry tree in twice the time), and a limit that is low still leaves room for the walks
// and connections.
// The watches are spread over a few inotify instances (watch_instances.h), each folder on the
// one its inode number picks, so that the threads do not queue on one instance's lock; every
// read of the queue reads them all.
//
// Following. Folders created or moved in get watches as their events are read; a folder renamed
// inside the tree keeps its watch (the tree of watches follows the rename), also when it went
// out and came back within one read of the queue, and also when it moved into a folder made an
// instant before (no event reports the arrival then: the listing of the new folder finds it, still
// watched, and its node moves there with everything below it). The tree lags behind the disk
// until the queue is read: a folder made in one that has moved since is watched at the end of
// the read, once the tree holds the move. A folder moved away leaves its name at once
// (its node is detached until its arrival or the end of the read), so a folder made under the
// same name within that read is watched as the new folder it is. The watches of a subtree moved
// out or deleted are dropped at once (the kernel may hold back its own report while something
// keeps the folder open). A folder whose attributes change is looked at again: one that could not be opened or
// watched before is retried, and its content is reported for a diff.
//
// Watch limit. When the user's watch limit is reached (or the kernel has no memory for more
// watches) one line says so, the watches already placed keep working, and the ids of later
// events are withheld (event_batcher.h). Each folder refused for either reason keeps its node,
// without a watch, and is kept in a list (`following` counts it) until it gets one. revisit takes
// that list in turn, a bounded number of folders at a time: it places each folder's watch where
// the kernel gives one now and reads the folder again - its subfolders in the tree follow its
// listing, and it is noted, so its content is diffed - and the owner calls it when watches may
// have been freed and at an interval (inotify_stream.h). So what changes in a folder without a
// watch appears late, but appears, and the folder is followed again once watches are free. An
// unwatched folder's listing is read again only when its change time moved, or when that time
// was too recent to vouch for it (time stamps are coarser than the changes they stamp).
//
// Mounts. A file system mounted on a folder of the tree, or taken away from it, changes what the
// folder holds without an event: the stream follows the mount table (mount_source.h) and calls
// remount, which watches the folder anew as if it had just been moved in (the walker's rules
// decide whether it is entered) and notes it and its parent. Without the mount table an unmount
// inside the tree becomes MustScanSubDirs on the root.
//
// Events. Every change of an entry is noted for its parent folder; a folder that just got its
// watch is noted too (what changed in it before the watch was placed is seen when it is diffed),
// and a folder that kept its watch through a move is noted MovedIn (event_stream.h).
// A lost queue (IN_Q_OVERFLOW) becomes MustScanSubDirs on the root; the root (or a folder above
// it) deleted, moved or unmounted becomes RootChanged.
#pragma once

#include <sys/inotify.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "live/event_batcher.h"
#include "live/event_stream.h"
#include "live/folder_access.h"
#include "live/placement_pool.h"
#include "live/run_loop.h"
#include "live/watch_instances.h"
#include "live/watch_tree.h"

namespace live {

class InotifyWatcher {
 public:
  // inotify_add_watch on the open folder `folder_fd`; tests put a refusing one in its place. It
  // is called from several threads at once during the first placement.
  using AddWatch = std::function<int(int inotify_fd, int folder_fd, uint32_t mask)>;
  static int add_watch_by_fd(int inotify_fd, int folder_fd, uint32_t mask);

  static constexpr size_t kDrainEvery = 1024;
  // The descriptors one placement holds at most: a sixteenth of the soft open-file limit (several
  // placements run at once at start-up, beside the transport's connections), between 96 and 1024.
  static size_t held_folders();

  // `calls` open and list the folders below the root (from several threads at once); the watches
  // are spread over `instances` inotify instances (watch_instances.h).
  InotifyWatcher(std::string root, EventBatcher& batcher, AddWatch add_watch = add_watch_by_fd,
                 FolderCalls calls = FolderCalls::system(), unsigned instances = WatchInstances::wanted());
  // An inotify instance exists (the user's instance limit may refuse one).
  bool ready() const { return instances_.ready(); }
  // The descriptors of the instances, readable when events are queued.
  std::vector<int> fds() const;

  enum class Placed { kNone, kAll, kStopped };
  // Places the watches. With `changed_since` (a real time, us), notes every folder whose own or a
  // child's change time is at or after it. kNone when the root cannot be watched; kStopped when
  // `stop` was asked for before all were placed.
  Placed place(std::optional<uint64_t> changed_since, const StopHandle& stop);
  // Reads the kernel's queues until they are empty and notes what they report.
  void drain();
  // Mounts and unmounts are reported through remount from now on. `points_below`: the mount
  // points strictly below the root as the table has them now (paths below it, sorted), for the
  // first placement, or nullopt when the table tells nothing.
  void follow_mounts(std::optional<std::vector<std::string>> points_below) {
    follows_mounts_ = true;
    mounts_below_ = std::move(points_below);
  }
  // A file system was mounted on, or taken from, the folder at `rest` below the root (the path's
  // bytes). Read the queue first, so that the tree holds what it reported.
  void remount(std::string_view rest);

  // The folders left without a watch for the limit or for memory, and why.
  Following following() const;
  // How revisit treats the folders it takes: kRetry tries their watches until one is refused,
  // reading again those that got one; kReread also reads again every folder it takes, watched
  // or not, and tries watches only until the first refusal.
  enum class Revisit { kRetry, kReread };
  // Takes up to `budget` of the folders without a watch, from where the last call stopped.
  // Returns false when a watch was refused for the limit or for memory.
  bool revisit(size_t budget, Revisit how);
  // Whether watches were given back (folders removed from the tree) since the last call.
  bool take_gave_back() { return std::exchange(gave_back_, false); }

  std::string index_path(uint32_t node) const { return tree_->index_path(node, root_); }
  size_t watch_count() const { return tree_ ? tree_->watched() : 0; }
  size_t memory_bytes() const { return tree_ ? tree_->memory_bytes() : 0; }

 private:
  struct Frame;
  struct Probe;

  Watch add_watch_of_open(int folder_fd, uint32_t mask);
  void remove_watch(Watch watch) const;
  void note_refusal(int err);
  void keep_unwatched(uint32_t node, int err);
  std::vector<uint32_t> unwatched_turn(size_t budget) const;
  // What one try of a watch came to: not made, placed, refused for the limit or for memory,
  // refused otherwise, or the folder watched by another node.
  enum class Tried { kNot, kPlaced, kShort, kRefused, kElsewhere };
  Tried try_watch(uint32_t node, int folder_fd);
  void read_again(uint32_t node, OpenedFolder& folder);
  void watch_ancestors();
  bool walk(Frame top, bool note_new, std::optional<uint64_t> changed_since, const StopHandle* stop,
            PlacementPool* pool);
  void take_batch(std::vector<Frame>& stack, size_t room, std::vector<Probe>& batch) const;
  void probe(Probe& p, std::optional<uint64_t> changed_since) const;
  bool open_examined(Probe& p, std::optional<uint64_t> changed_since) const;
  bool open_unexamined(Probe& p, std::optional<uint64_t> changed_since) const;
  void watch(Probe& p) const;
  bool holds_mount_points(const std::string& rest) const;
  bool enters(const Probe& p, dev_t child_dev) const;
  void list(Probe& p, std::optional<uint64_t> changed_since) const;
  std::optional<Frame> commit(Probe& p, bool note_new);
  bool pause(std::vector<Frame>& stack, const StopHandle& stop);
  uint32_t take_watched(const Probe& p);
  bool has_left(uint32_t node, const Probe& p) const;
  void watch_new_child(uint32_t parent, const std::string& name);
  void walk_child(uint32_t parent, const std::string& name);
  bool holds_watch_of(int folder_fd, uint32_t node);
  void look_again(uint32_t parent, const std::string& name);
  void remove_subtree(uint32_t node);
  void handle(uint32_t instance, const inotify_event& ev);
  void handle_child(uint32_t node, const inotify_event& ev);

  const std::string root_;
  EventBatcher& batcher_;
  const AddWatch add_watch_;
  const FolderCalls calls_;
  const WatchInstances instances_;
  std::optional<WatchTree> tree_;
  std::vector<Watch> ancestor_watches_;
  // A folder left without a watch for the limit or for memory: the error, and the change time
  // (us) at which it was last listed, once that time lay far enough back to vouch for it (0: never).
  struct Refused {
    int error;
    uint64_t listed_at = 0;
  };
  std::map<uint32_t, Refused> unwatched_;  // by node, in the order revisit takes them
  uint32_t revisit_from_ = 0;                // the node the next revisit starts at
  bool gave_back_ = false;
  bool warned_limit_ = false;
  bool follows_mounts_ = false;
  std::optional<std::vector<std::string>> mounts_below_;  // nullopt: any folder may hold a mount
  std::unordered_map<uint32_t, WatchTree::Ref> moved_from_;  // rename cookie -> folder, within one drain
  // New folders (parent node, name) to watch once the tree has caught up with the disk; their
  // parents are alive (removing a node drops its entries).
  std::vector<std::pair<uint32_t, std::string>> later_;
};

}  // namespace live
