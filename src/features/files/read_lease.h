// A read lease on a file open read-only: the kernel's word that nobody has opened the file for
// writing, or truncated it, since the lease was taken.
//
// A check made ahead of a move (check_ahead.h) must still stand at the move. File times prove
// nothing about the bytes (they have one- or two-second steps on many file systems and can be
// set back); a lease does. The kernel grants a read lease only while no one has the file open
// for writing (a writer that opened it earlier, through a descriptor or a shared mapping, is
// refused), and breaks it the moment someone opens it for writing or truncates it: every way to
// change a file's bytes on a local file system needs one or the other. So a lease still held and
// never broken proves that the bytes read after it was taken are the bytes now.
//
// Leases are taken only on the local file systems listed in the source, whose every writer goes
// through this kernel: on a network or FUSE file system another machine or a server program
// writes without opening anything here, and an overlay's layers can be written around its
// merged view. Anything else, a file of another user, or leases switched off: no lease, and the
// caller checks at the move itself.
//
// A writer that breaks a lease waits in its open until the lease is given up. So that it never
// waits for the batch, a break is answered at once: the kernel signals SIGIO to the thread that
// took the lease, and the handler (installed at the first lease, the one before it still called)
// gives up every broken lease and marks it so. A lease the move relies on is first kept
// (keep_unbroken): from then on it is not given up, and a writer waits the few microseconds until
// the move is done and the lease goes. Whatever order the signal and the keeping come in, a
// lease kept is checked with the kernel once more, so an unanswered or misdirected break, or one
// the kernel ended itself after its lease-break time, is never taken for none.
#pragma once

#include <optional>

namespace files {

class ReadLease {
 public:
  // A lease on `fd` (open read-only, not closed before the lease goes); none when there is none
  // to have.
  static std::optional<ReadLease> take(int fd);

  ReadLease(ReadLease&& other) noexcept;
  ReadLease& operator=(ReadLease&& other) noexcept;
  ReadLease(const ReadLease&) = delete;
  ~ReadLease();  // gives the lease up

  // Keeps the lease until it goes, even from a writer: true when it was never broken.
  bool keep_unbroken();

 private:
  explicit ReadLease(int slot) : slot_(slot) {}
  void give_up();

  int slot_ = -1;
};

}  // namespace files
