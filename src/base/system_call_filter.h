// The confinement of a helper process that reads untrusted input: after it has opened all it
// needs, it may only compute on what it was handed.
//
// confine_to_handed_descriptors() sets PR_SET_NO_NEW_PRIVS and installs a seccomp filter on every
// thread of the calling process that allows only: reading and
// writing descriptors it already holds (read, pread64, write, recvmsg, lseek, close), memory
// (brk, munmap, mremap, madvise, and mmap and mprotect without PROT_EXEC, and mmap only private),
// futex, the clocks, sysinfo (qsort asks it for the size of memory), and ending (exit,
// exit_group, rt_sigreturn). Any other call - open, socket, execve, ptrace, prlimit64 (a helper
// never moves its own bounds), a call of another system-call ABI - kills the process at once
// (SIGSYS), so a fault in the parser that an attacker reaches can neither reach files or the
// network nor run a program; it can only write bytes to its own parent. Nothing can lift the
// filter again.
//
// Where the kernel cannot filter system calls (built without seccomp), the call fails and the
// process is as it was; kernel_filters_system_calls() tells beforehand.
#pragma once

namespace confinement {

// Whether the running kernel can install a seccomp filter.
bool kernel_filters_system_calls();

// Confines the calling process as above; false (errno set) when it could not, and then nothing
// changed but possibly PR_SET_NO_NEW_PRIVS.
bool confine_to_handed_descriptors();

}  // namespace confinement
