#include "base/priority.h"

#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace priority {

namespace {

// ioprio classes rank RT < BE < IDLE, and levels inside a class 0 (highest) to 7.
int lower_of(int current, int target) {
  const int current_class = IOPRIO_PRIO_CLASS(current), target_class = IOPRIO_PRIO_CLASS(target);
  // A thread without a class of its own runs best effort at a level derived from its nice value;
  // any explicit target is then at least as low as the level 4 it typically has.
  if (current_class == IOPRIO_CLASS_NONE || target_class > current_class) return target;
  if (target_class < current_class) return current;
  return IOPRIO_PRIO_VALUE(current_class, std::max(IOPRIO_PRIO_DATA(current), IOPRIO_PRIO_DATA(target)));
}

void lower_nice(pid_t tid, int target) {
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, id_t(tid));
  if (errno != 0 || current >= target) return;
  ::setpriority(PRIO_PROCESS, id_t(tid), target);
}

void lower_io(pid_t tid, int target) {
  const long current = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid);
  if (current < 0) return;
  const int wanted = lower_of(int(current), target);
  if (wanted != current) ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, tid, wanted);
}

}  // namespace

void lower_this_thread(Level level) {
  const pid_t tid = ::gettid();
  const bool utility = level == Level::kUtility;
  lower_nice(tid, utility ? 10 : 19);
  lower_io(tid, utility ? IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 7) : IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0));
}

}  // namespace priority
