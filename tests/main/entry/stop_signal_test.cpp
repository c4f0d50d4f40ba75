// The real program without a display, ended by the signals a user's session sends: a hang-up
// (the terminal closed), and a logout's SIGTERM followed at once by SIGHUP. Each runs the exit
// sequence to its end: the exit lines are logged, the installed index is written to its cache
// again, the page address file is gone and the status is 0. A worker stuck in a long read holds
// up neither the end nor a launch made meanwhile. What a run killed outright left in the middle
// of replacing a file is gone once the next run starts.
#include <fcntl.h>
#include <httplib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::eventually;
using testing_support::spawn;

class StopSignal : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    fs::create_directory(tree_);
    std::ofstream(tree_ / "note.txt") << "hello";
  }
  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
  }

  std::vector<std::string> program_env() const {
    return {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + home_.path(), "XDG_RUNTIME_DIR=" + runtime_.string()};
  }

  // Runs the program to completion; its exit status.
  int run_to_end(const std::vector<std::string>& argv) const {
    const pid_t pid = spawn(argv, program_env());
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return status;
  }

  // The program with its standard error in a file, serving once it has restored the cache.
  void start_serving() {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    program_ = spawn({SEEKWELL_PROGRAM}, program_env(), &files);
    posix_spawn_file_actions_destroy(&files);
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(eventually([&] { return read_text(stderr_).find("restored from cache") != std::string::npos; }))
        << read_text(stderr_);
    ASSERT_TRUE(eventually([&] { return fs::exists(runtime_ / "seekwell/url"); }));
  }

  // The exit status once the program has ended; -1 when it did not.
  int wait_for_end() {
    const std::optional<int> status = testing_support::ended_status(program_);
    if (status) program_ = -1;
    return status.value_or(-1);
  }

  // Asks the serving program for `command` as its main page does; the reply is not awaited
  // beyond the program's end.
  void invoke(const std::string& command, const std::string& args_json) const {
    const std::string url = read_text(runtime_ / "seekwell/url");
    const size_t port_at = url.find("127.0.0.1:") + 10;
    const int port = std::stoi(url.substr(port_at));
    std::string secret = url.substr(url.find("?s=") + 3);
    secret.erase(secret.find_last_not_of('\n') + 1);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::minutes(5));
    const httplib::Headers headers{{"X-Seekwell-Secret", secret}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
    client.Post("/invoke/" + command, headers, args_json, "application/json");
  }

  // True once `pid` has `file` open.
  static bool has_open(pid_t pid, const std::string& file) {
    std::error_code gone;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
      std::error_code closed;
      if (fs::read_symlink(fd.path(), closed).string() == file) return true;
    }
    return false;
  }

  std::string diagnostic_log() const { return read_text(app_folder_ / "updater.log"); }

  std::vector<fs::path> caches() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(app_folder_ / "indexes"))
      if (entry.path().extension() == ".idx") found.push_back(entry.path());
    return found;
  }

  TempDir home_;
  const fs::path runtime_ = fs::path(home_.path()) / "runtime";
  const fs::path tree_ = fs::path(home_.path()) / "tree";
  const fs::path stderr_ = fs::path(home_.path()) / "stderr.txt";
  const fs::path app_folder_ = fs::path(home_.path()) / ".local/share/Brambleway/Seekwell";
  pid_t program_ = -1;
};

TEST_F(StopSignal, EveryWayOutRunsTheWholeExitSequence) {
  const std::vector<std::vector<int>> signal_runs = {{SIGHUP}, {SIGTERM, SIGHUP}, {SIGHUP, SIGHUP}};
  for (const std::vector<int>& signals : signal_runs) {
    const std::string label = "signals " + std::to_string(signals.front()) + " x" + std::to_string(signals.size());
    ASSERT_EQ(run_to_end({SEEKWELL_PROGRAM, "--bench", tree_.string(), "save"}), 0) << label;
    start_serving();
    const std::vector<fs::path> saved = caches();
    ASSERT_EQ(saved.size(), 1u) << label;
    fs::remove(saved.front());  // written again only by the exit sequence
    fs::remove(app_folder_ / "updater.log");

    for (const int signal_number : signals) kill(program_, signal_number);
    const int status = wait_for_end();
    ASSERT_TRUE(WIFEXITED(status)) << label << ": ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << label;
    const std::string log = read_text(app_folder_ / "updater.log");
    EXPECT_NE(log.find("exit: saving index caches"), std::string::npos) << label << "\n" << log;
    EXPECT_NE(log.find("ms; goodbye"), std::string::npos) << label << "\n" << log;
    EXPECT_EQ(caches(), saved) << label;
    EXPECT_FALSE(fs::exists(runtime_ / "seekwell/url")) << label;
  }
}

// The program's own memory map reads for minutes: a worker hashing it is still reading when the
// program is asked to end, and a launch made while it ends finds no instance to hand over to.
TEST_F(StopSignal, AWorkerInALongReadHoldsNeitherTheEndNorALaunchMadeMeanwhile) {
  ASSERT_EQ(run_to_end({SEEKWELL_PROGRAM, "--bench", tree_.string(), "save"}), 0);
  start_serving();
  std::thread hashing([this] { invoke("hash_paths", R"({"paths":["/proc/self/pagemap"]})"); });
  const std::string pagemap = "/proc/" + std::to_string(program_) + "/pagemap";
  ASSERT_TRUE(eventually([&] { return has_open(program_, pagemap); })) << "the hashing never began";

  kill(program_, SIGTERM);
  ASSERT_TRUE(eventually([&] { return diagnostic_log().find("exit: saving index caches") != std::string::npos; }));
  const pid_t relaunch = spawn({SEEKWELL_PROGRAM, "--hidden"}, program_env());
  ASSERT_GT(relaunch, 0);
  // Far less than the read would last; the end itself is bounded far below this.
  const std::optional<int> status = testing_support::ended_status(program_, std::chrono::seconds(30));
  hashing.join();
  ASSERT_TRUE(status) << "the ending program waited for its worker";
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(caches().size(), 1u);

  // The relaunch became the instance: it serves, and nothing was handed to the ending program.
  const bool serving = eventually([&] { return fs::exists(runtime_ / "seekwell/url"); });
  EXPECT_EQ(waitpid(relaunch, nullptr, WNOHANG), 0) << "the relaunch ended";
  EXPECT_TRUE(serving);
  EXPECT_EQ(diagnostic_log().find("a second launch deferred to us"), std::string::npos) << diagnostic_log();
  kill(relaunch, SIGTERM);
  EXPECT_TRUE(testing_support::ended_status(relaunch));
}

// The temporary files of replacements that a killed run never finished, planted here as it
// leaves them; the next run removes those and keeps what is not its own.
TEST_F(StopSignal, TheNextRunRemovesWhatAKilledRunLeftHalfReplaced) {
  ASSERT_EQ(run_to_end({SEEKWELL_PROGRAM, "--bench", tree_.string(), "save"}), 0);
  fs::create_directories(runtime_ / "seekwell");
  const std::vector<fs::path> leftovers = {app_folder_ / "settings.json.partial-q3ZxT0",
                                           app_folder_ / "indexes/events.hwm.partial-Ab12Cd",
                                           runtime_ / "seekwell/url.partial-k9LmN2"};
  const std::vector<fs::path> others = {app_folder_ / "settings.json.bak", app_folder_ / "settings.json.backup",
                                        app_folder_ / "notes.partial-q3ZxT0", runtime_ / "seekwell/url.partial-k9LmN"};
  const timespec long_ago[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
  for (const std::vector<fs::path>* files : {&leftovers, &others}) {
    for (const fs::path& file : *files) {
      std::ofstream(file) << "half";
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0) << file;
    }
  }
  start_serving();
  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : others) EXPECT_TRUE(fs::exists(file)) << file;
}

}  // namespace
