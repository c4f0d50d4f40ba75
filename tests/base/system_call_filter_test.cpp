#include "base/system_call_filter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

class SystemCallFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the filter is the whole process's
    if (!confinement::kernel_filters_system_calls()) GTEST_SKIP() << "this kernel cannot filter system calls";
  }
};

// Confines the process, then does `act`; ends with status 0 if it got through.
void confined(const std::function<void()>& act) {
  if (!confinement::confine_to_handed_descriptors()) std::_Exit(3);
  act();
  std::_Exit(0);
}

// Each way out of the helper's descriptors and memory ends the process at its first attempt.
TEST_F(SystemCallFilter, AForbiddenCallEndsTheProcess) {
  const struct {
    const char* name;
    std::function<void()> act;
  } cases[] = {
      {"open", [] { (void)::open("/etc/hostname", O_RDONLY); }},
      {"socket", [] { (void)::socket(AF_INET, SOCK_STREAM, 0); }},
      {"execve", [] { ::execl("/bin/true", "true", nullptr); }},
      {"executable memory", [] { (void)::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }},
      {"shared memory", [] { (void)::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0); }},
      {"memory made executable",
       [] {
         void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         (void)::mprotect(page, 4096, PROT_READ | PROT_EXEC);
       }},
      {"its own bounds raised", [] {
         const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
         (void)::setrlimit(RLIMIT_AS, &none);
       }},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(confined(c.act), ::testing::KilledBySignal(SIGSYS), "") << c.name;
}

// What a helper does with what it was handed goes on as before: reading and writing its
// descriptors, memory of any size, the clock.
TEST_F(SystemCallFilter, TheHandedDescriptorsAndMemoryStayUsable) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const auto act = [&ends] {
    std::vector<char> large(size_t(64) << 20, 'x');  // mapped, not from the heap
    std::string small(100, 'y');
    large.resize(size_t(128) << 20);
    char byte = 0;
    if (::write(ends[1], "z", 1) != 1 || ::read(ends[0], &byte, 1) != 1 || byte != 'z') std::_Exit(4);
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0 || ::close(ends[0]) != 0) std::_Exit(5);
  };
  EXPECT_EXIT(confined(act), ::testing::ExitedWithCode(0), "");
}

}  // namespace
