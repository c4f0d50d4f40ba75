#include "features/files/read_lease.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

namespace files {

namespace {

// File systems whose files change only through this kernel's opens and truncations.
constexpr std::array<int64_t, 9> kLocalTypes = {
    EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, TMPFS_MAGIC, F2FS_SUPER_MAGIC,
    MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC, 0x7366746e /* ntfs3 */, 0xca451a4e /* bcachefs */};

bool on_local_file_system(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  const int64_t type = int64_t(uint32_t(info.f_type));
  return std::find(kLocalTypes.begin(), kLocalTypes.end(), type) != kLocalTypes.end();
}

// A slot's life: free, taken (being set up), held, kept by a move, or broken and given up.
enum State : int { kFree, kTaking, kHeld, kKept, kBroken };

struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<int> fd{-1};
};

// Lock-free, so that the signal handler may read them. Enough for several batches' windows.
constexpr size_t kSlots = 1024;
std::array<Slot, kSlots> slots;
struct sigaction before {};

// Gives up the lease of `slot` if it is broken and not kept.
void give_up_if_broken(Slot& slot) {
  if (slot.state.load() != kHeld) return;
  const int fd = slot.fd.load();
  if (::fcntl(fd, F_GETLEASE) == F_RDLCK) return;
  int held = kHeld;
  if (slot.state.compare_exchange_strong(held, kBroken)) ::fcntl(fd, F_SETLEASE, F_UNLCK);
}

// Async-signal-safe: atomics and fcntl only. The signal says only that some lease broke (two
// breaks may arrive as one signal), so every held lease is looked at.
void on_break(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  for (Slot& slot : slots) give_up_if_broken(slot);
  if (before.sa_flags & SA_SIGINFO) {
    if (before.sa_sigaction) before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
  }
  errno = saved;
}

void answer_breaks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_break;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGIO, &action, &before);
  });
}

Slot* free_slot() {
  for (Slot& slot : slots) {
    int free = kFree;
    if (slot.state.compare_exchange_strong(free, kTaking)) return &slot;
  }
  return nullptr;
}

}  // namespace

std::optional<ReadLease> ReadLease::take(int fd) {
  if (fd < 0 || !on_local_file_system(fd)) return std::nullopt;
  answer_breaks();
  Slot* slot = free_slot();
  if (!slot) return std::nullopt;
  slot->fd.store(fd);
  // The break's signal goes to this thread, not to whichever thread the process has free.
  const f_owner_ex owner{F_OWNER_TID, ::gettid()};
  if (::fcntl(fd, F_SETOWN_EX, &owner) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    slot->state.store(kFree);
    return std::nullopt;
  }
  slot->state.store(kHeld);
  // A break before the slot was marked held found nothing to give up.
  give_up_if_broken(*slot);
  return ReadLease(int(slot - slots.data()));
}

ReadLease::ReadLease(ReadLease&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }

ReadLease& ReadLease::operator=(ReadLease&& other) noexcept {
  if (this != &other) {
    give_up();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

ReadLease::~ReadLease() { give_up(); }

void ReadLease::give_up() {
  if (slot_ < 0) return;
  Slot& slot = slots[size_t(std::exchange(slot_, -1))];
  ::fcntl(slot.fd.load(), F_SETLEASE, F_UNLCK);
  slot.state.store(kFree);
}

bool ReadLease::keep_unbroken() {
  Slot& slot = slots[size_t(slot_)];
  int held = kHeld;
  if (!slot.state.compare_exchange_strong(held, kKept) && held != kKept) return false;
  return ::fcntl(slot.fd.load(), F_GETLEASE) == F_RDLCK;
}

}  // namespace files
