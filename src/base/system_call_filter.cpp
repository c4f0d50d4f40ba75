#include "base/system_call_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace confinement {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the system-call filter names the audit architecture of each machine it is built for"
#endif

constexpr long kAllowed[] = {
    SYS_read,   SYS_pread64, SYS_write,         SYS_recvmsg,      SYS_lseek,   SYS_close,
    SYS_brk,    SYS_munmap,  SYS_mremap,        SYS_madvise,      SYS_futex,   SYS_clock_gettime,
    SYS_clock_getres, SYS_gettimeofday, SYS_sysinfo, SYS_exit, SYS_exit_group, SYS_rt_sigreturn,
};

// Where the low 32 bits of a call's argument lie in seccomp_data (the filter loads 32-bit words).
constexpr uint32_t low_word_of_argument(int index) {
  const uint32_t start = uint32_t(offsetof(seccomp_data, args) + sizeof(uint64_t) * size_t(index));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return start;
#else
  return start + sizeof(uint32_t);
#endif
}

// A classic BPF program written with named places to jump to, resolved at the end (a jump of
// classic BPF goes forward by a count of instructions).
class FilterProgram {
 public:
  enum Place { kNext = -1, kAllow, kKill, kCheckMap, kCheckProtection, kPlaces };

  void statement(uint16_t code, uint32_t value) { code_.push_back(BPF_STMT(code, value)); }
  void jump(uint16_t code, uint32_t value, Place if_true, Place if_false) {
    jumps_.push_back({code_.size(), if_true, if_false});
    code_.push_back(BPF_JUMP(code, value, 0, 0));
  }
  void place(Place here) { places_[size_t(here)] = code_.size(); }

  std::vector<sock_filter> resolved() const {
    std::vector<sock_filter> code = code_;
    for (const Jump& jump : jumps_) {
      code[jump.at].jt = offset(jump.at, jump.if_true);
      code[jump.at].jf = offset(jump.at, jump.if_false);
    }
    return code;
  }

 private:
  struct Jump {
    size_t at;
    Place if_true, if_false;
  };
  uint8_t offset(size_t from, Place to) const {
    return to == kNext ? 0 : uint8_t(places_[size_t(to)] - from - 1);
  }

  std::vector<sock_filter> code_;
  std::vector<Jump> jumps_;
  std::array<size_t, kPlaces> places_{};
};

std::vector<sock_filter> filter_code() {
  using P = FilterProgram;
  FilterProgram program;
  program.statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  program.jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, P::kNext, P::kKill);
  program.statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  program.jump(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, P::kKill, P::kNext);  // the x32 ABI
#endif
  for (const long call : kAllowed) program.jump(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), P::kAllow, P::kNext);
  program.jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_mmap, P::kCheckMap, P::kNext);
  program.jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_mprotect, P::kCheckProtection, P::kKill);

  program.place(P::kCheckMap);  // mmap(address, length, protection, flags, ...): private only
  program.statement(BPF_LD | BPF_W | BPF_ABS, low_word_of_argument(3));
  program.statement(BPF_ALU | BPF_AND | BPF_K, MAP_TYPE);
  program.jump(BPF_JMP | BPF_JEQ | BPF_K, MAP_PRIVATE, P::kNext, P::kKill);
  program.place(P::kCheckProtection);  // mmap's and mprotect's protection: never executable
  program.statement(BPF_LD | BPF_W | BPF_ABS, low_word_of_argument(2));
  program.jump(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, P::kKill, P::kAllow);

  program.place(P::kAllow);
  program.statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  program.place(P::kKill);
  program.statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  return program.resolved();
}

}  // namespace

bool kernel_filters_system_calls() {
  // A kernel with filters reads the (missing) program and fails with EFAULT; one without them
  // does not know the mode (EINVAL).
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, nullptr, 0, 0) != 0 && errno == EFAULT;
}

bool confine_to_handed_descriptors() {
  std::vector<sock_filter> code = filter_code();
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

}  // namespace confinement
