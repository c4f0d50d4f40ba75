// What the file benchmarks share: a temporary folder removed however the run ends, files and
// path lists written into it, peer programs run with their output discarded, and wall and
// processor times with their medians over rounds.
//
// Processor time is this process's (all threads) for work done in process, or that of the
// children waited for (grandchildren included: xargs waits for its sha1sum) for a peer program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench_files {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class BenchFolder {
 public:
  explicit BenchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` as the whole file at `path`; aborts the run when it cannot.
inline void write_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
  ::close(fd);
}

// The paths, each ended by a NUL byte, for xargs -0, in dir/list; answers its path.
inline std::string write_list(const std::filesystem::path& dir, const std::vector<std::string>& paths) {
  const std::string list = (dir / "list").string();
  std::ofstream out(list, std::ios::binary);
  for (const std::string& path : paths) out << path << '\0';
  return list;
}

// Runs the program with its output discarded and, when given, its input read from a file; false
// unless it started and exited with 0.
inline bool run_program(std::vector<std::string> argv, const std::string& input = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s (scripts/install-deps installs it)\n", args[0]);
    return false;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    return false;
  }
  return true;
}

// Wall and processor seconds of one run; infinite when it failed.
struct Timing {
  double wall = HUGE_VAL;
  double cpu = HUGE_VAL;
};

inline double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times work(), which answers whether it succeeded; the processor time is this process's
// (in_process) or that of the children it waited for.
template <typename Work>
Timing timing_of(bool in_process, Work&& work) {
  const int who = in_process ? RUSAGE_SELF : RUSAGE_CHILDREN;
  const double cpu_start = cpu_seconds(who);
  const auto start = std::chrono::steady_clock::now();
  if (!work()) return {};
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpu_seconds(who) - cpu_start};
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians of a contender's rounds.
struct Contender {
  const char* name;
  std::vector<double> walls = {}, cpus = {};

  void add(const Timing& t) {
    walls.push_back(t.wall);
    cpus.push_back(t.cpu);
  }
  double wall() const { return median(walls); }
  double cpu() const { return median(cpus); }
  bool failed() const { return std::isinf(wall()); }
};

}  // namespace bench_files
