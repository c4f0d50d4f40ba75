#include "peer_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace bench {

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::string& out_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "cannot start %s: it comes from scripts/install-deps\n", argv[0].c_str());
    std::exit(1);
  }
  return pid;
}

size_t count_lines(const std::string& path) {
  std::ifstream in(path);
  return size_t(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

}  // namespace

size_t run_peers(const std::filesystem::path& scratch, const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> pids;
  std::vector<std::string> outs;
  for (size_t i = 0; i < commands.size(); ++i) {
    outs.push_back((scratch / ("peer" + std::to_string(i) + ".out")).string());
    pids.push_back(spawn(commands[i], outs.back()));
  }
  size_t lines = 0;
  for (size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    lines += count_lines(outs[i]);
  }
  return lines;
}

}  // namespace bench
