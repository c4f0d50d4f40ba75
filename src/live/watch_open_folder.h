// Watching an open folder itself, whatever its name's bytes and wherever it has moved since it
// was opened.
//
// inotify_add_watch takes a path. "/proc/self/fd/N" names the open folder, but the kernel
// resolves four components and a magic link for it, which costs more than the watch itself
// (about 8 us a watch against 4 over a million-entry tree's folders; a placement makes one per
// folder). A thread with a working folder of its own (unshare(CLONE_FS)) instead enters the open
// folder and watches ".": the same folder for half the cost.
//
// Going back. Inside a batch (a WatchBatchScope, which the placement pool holds around each
// thread's share of one) the thread stays in the folder it watched last until its next watch
// enters the next folder or its share ends, which saves a call a watch. Standing there keeps that
// folder's dentry, and its mount, busy until the batch that opened it ends at the latest, hardly
// longer than its open descriptor does. Outside a batch nothing would end it (a later walk runs
// on a monitor's thread without the pool, which then waits for events), so each watch goes back
// at once.
//
// Invariant: the threads that place watches name every file by an absolute path or relative to
// an open folder, and the process never changes its working folder or umask after start, so a
// thread that has these of its own behaves as before. Going back is to the process's working
// folder as it was at start, not to the copy the thread made when it unshared: a new thread
// shares the working folder of its maker, and the pool's threads are made by a placement's
// thread, which may stand in a folder it is watching just then. A thread that cannot have its
// own, or cannot enter the folder (no search permission, which a watch does not need), watches
// through /proc/self/fd/N.
#pragma once

#include <cstdint>

namespace live {

// inotify_add_watch(inotify_fd, <the folder open as folder_fd>, mask); errno as that call
// leaves it.
int watch_open_folder(int inotify_fd, int folder_fd, uint32_t mask);

// The calling thread's share of a batch of watches: while it lasts, watch_open_folder leaves the
// thread in the folder it watched last; its end takes the thread back. Not nested.
class WatchBatchScope {
 public:
  WatchBatchScope();
  ~WatchBatchScope();
  WatchBatchScope(const WatchBatchScope&) = delete;
  WatchBatchScope& operator=(const WatchBatchScope&) = delete;
};

}  // namespace live
