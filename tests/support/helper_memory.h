// The memory of the PDF text helpers that this process started, summed over those alive at a
// moment, sampled again and again on a thread of its own: the highest sums of their address
// spaces and of their resident memory, as /proc shows them.
//
// Only running children of this process named as the helper count. Until its exec a child
// started by posix_spawn shares this process's memory under this process's name: that is not
// the helper yet. A process id is told to the sampler as the helper starts (PdfReader::started).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "text_file.h"

namespace testing_support {

struct HelperFootprint {
  uint64_t address_space = 0;
  uint64_t resident = 0;
};

// What /proc shows of `pid` when it is a running helper started by this process; nothing else.
inline HelperFootprint helper_footprint(pid_t pid, const std::string& helper_name) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = read_text(proc + "/stat");
  const size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) return {};
  if (stat.compare(open + 1, close - open - 1, helper_name.substr(0, 15)) != 0) return {};  // as the kernel keeps it
  char state = 0;
  long parent = 0;
  if (std::sscanf(stat.c_str() + close + 2, "%c %ld", &state, &parent) != 2) return {};
  if (parent != ::getpid() || state == 'Z' || state == 'X') return {};
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(read_text(proc + "/statm").c_str(), "%llu %llu", &size, &resident) != 2) return {};
  const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  return {size * page, resident * page};
}

class HelperMemory {
 public:
  explicit HelperMemory(std::string helper_name)
      : helper_name_(std::move(helper_name)), sampler_([this] { sample_until_stopped(); }) {}
  ~HelperMemory() { stop(); }

  void started(pid_t pid) {
    const std::lock_guard lock(mutex_);
    helpers_.insert(pid);
  }
  // The highest sums; sampling ends here.
  HelperFootprint highest() {
    stop();
    return highest_;
  }

 private:
  void stop() {
    stopping_ = true;
    if (sampler_.joinable()) sampler_.join();
  }
  void sample_until_stopped() {
    while (!stopping_) {
      std::vector<pid_t> helpers;
      {
        const std::lock_guard lock(mutex_);
        helpers.assign(helpers_.begin(), helpers_.end());
      }
      HelperFootprint sum;
      for (const pid_t pid : helpers) {
        const HelperFootprint one = helper_footprint(pid, helper_name_);
        sum.address_space += one.address_space;
        sum.resident += one.resident;
      }
      highest_.address_space = std::max(highest_.address_space, sum.address_space);
      highest_.resident = std::max(highest_.resident, sum.resident);
      std::this_thread::yield();
    }
  }

  const std::string helper_name_;
  std::mutex mutex_;
  std::set<pid_t> helpers_;
  HelperFootprint highest_;
  std::atomic<bool> stopping_{false};
  std::thread sampler_;
};

}  // namespace testing_support
