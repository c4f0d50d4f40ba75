// Starting a program as a child process and waiting for something it does, for the tests that
// run the real program.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// Starts `argv` (found on PATH) with `env` (the test's own environment when empty); its
// process id, or -1.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   const posix_spawn_file_actions_t* files = nullptr) {
  std::vector<char*> args, vars;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  for (const std::string& var : env) vars.push_back(const_cast<char*>(var.c_str()));
  args.push_back(nullptr);
  vars.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], files, nullptr, args.data(), env.empty() ? environ : vars.data()) != 0) return -1;
  return pid;
}

// True when `program` is an executable file in a folder of PATH.
inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Waits for `ready`, checking every 100 ms, for at most `patience`; false when it never was.
inline bool eventually(const std::function<bool()>& ready,
                       std::chrono::milliseconds patience = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The wait status of `pid` once it has ended within the patience; nothing when it is still
// running then (it is left running: the caller decides whether to kill it).
inline std::optional<int> ended_status(pid_t pid, std::chrono::milliseconds patience = std::chrono::seconds(60)) {
  int status = -1;
  if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, patience)) return std::nullopt;
  return status;
}

}  // namespace testing_support
