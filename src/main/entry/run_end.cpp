#include "main/entry/run_end.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace entry {

namespace {

// The end runs on another thread and ends the process there.
[[noreturn]] void wait_for_the_other_end() {
  for (;;) ::pause();
}

}  // namespace

RunEnd::RunEnd(std::function<int(int)> steps, std::function<void(int)> end_process)
    : steps_(std::move(steps)), end_process_(std::move(end_process)) {}

bool RunEnd::begin() {
  if (begun_.exchange(true)) return false;
  ender_.store(std::this_thread::get_id());
  return true;
}

int RunEnd::finish(int status) {
  if (!begin()) wait_for_the_other_end();
  return steps_(status);
}

void RunEnd::from_broken_display(int status) {
  if (begin()) {
    end_process_(steps_(status));
  } else if (ender_.load() == std::this_thread::get_id()) {
    end_process_(status);
  } else {
    wait_for_the_other_end();
  }
  std::abort();  // end_process never returns
}

}  // namespace entry
