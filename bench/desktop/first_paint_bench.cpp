// The desktop window's start on a virtual X display (Xvfb), against a minimal WebKitGTK window
// (minimal_window.cpp) measured in the same run: from exec to the window mapped, to the first
// frame in the page's own colour, and to the first frame with the page's content. Also counts
// the frames read between the mapping and the content that were white. Prints figures, the ratio
// of the medians and the median of the rounds' own ratios; asserts nothing.
//
//   build/bench/desktop/sw_first_paint_bench [--rounds R] [PROGRAM...]   (scripts/build first)
//
// Each round starts the anchor and then each program in turn (other builds of seekwell; the one
// built here when none is named), each with a fresh HOME, so that the load of a shared machine
// falls on all of them alike; the program's HOME holds the cache of a small folder, so that it restores
// rather than scanning the whole disk. The mapping is taken from the X server's MapNotify; the
// frames are read from the screen itself, the whole window a read (every 8th pixel of every 8th
// row classified), back to back, so the figures include the libraries' loading, WebKit's
// processes, the page's requests and WebKit's painting. No window manager runs: the window
// shows as the program maps it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/config/page_grounds.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "support/window_frames.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::spawn;
using testing_support::Frame;
using testing_support::VirtualDisplay;
using testing_support::WindowFrames;

constexpr int kDefaultRounds = 5;
constexpr auto kPatience = 60s;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Run {
  double mapped_ms = 0;
  std::optional<double> ground_ms;  // first frame in the page's colour or with its content
  double content_ms = 0;
  int frames = 0;
  int white = 0;
};

std::optional<Run> measure(WindowFrames& screen, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  screen.forget_mappings();
  const Clock::time_point start = Clock::now();
  const pid_t pid = spawn(argv, env);
  if (pid <= 0) return std::nullopt;
  const Clock::time_point deadline = start + kPatience;
  std::optional<Run> run;
  const std::string name = std::filesystem::path(argv[0]).filename();
  if (const std::optional<Window> window = screen.next_mapped(name, deadline)) {
    Run timed;
    timed.mapped_ms = ms_between(start, Clock::now());
    while (Clock::now() < deadline) {
      const std::optional<Frame> seen = screen.frame(*window, config::kMainPageGround);
      if (!seen) continue;
      const double at = ms_between(start, Clock::now());
      ++timed.frames;
      if (*seen == Frame::kWhite) ++timed.white;
      if (!timed.ground_ms && (*seen == Frame::kGround || *seen == Frame::kContent)) timed.ground_ms = at;
      if (*seen == Frame::kContent) {
        timed.content_ms = at;
        run = timed;
        break;
      }
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return run;
}

struct Figures {
  std::vector<double> mapped, ground, content;
  std::vector<std::optional<double>> content_by_round;  // none for a failed run
  int frames = 0, white = 0, failed = 0;

  void add(const std::optional<Run>& run) {
    content_by_round.push_back(run ? std::optional(run->content_ms) : std::nullopt);
    if (!run) {
      ++failed;
      return;
    }
    mapped.push_back(run->mapped_ms);
    if (run->ground_ms) ground.push_back(*run->ground_ms);
    content.push_back(run->content_ms);
    frames += run->frames;
    white += run->white;
  }
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The ratio of each round's run to the anchor's run of the same round, which started just
// before it: a load that changes from round to round falls on both alike.
std::vector<double> ratios_by_round(const Figures& ours, const Figures& anchor) {
  std::vector<double> ratios;
  for (size_t round = 0; round < ours.content_by_round.size() && round < anchor.content_by_round.size(); ++round) {
    if (ours.content_by_round[round] && anchor.content_by_round[round])
      ratios.push_back(*ours.content_by_round[round] / *anchor.content_by_round[round]);
  }
  return ratios;
}

void print_line(const char* what, const std::vector<double>& values) {
  if (values.empty()) return;
  std::printf("  %-34s median %7.1f ms, min %7.1f ms, max %7.1f ms\n", what, median(values),
              *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

void print(const std::string& who, const Figures& figures) {
  std::printf("%s (%zu runs, %d failed)\n", who.c_str(), figures.content.size(), figures.failed);
  print_line("exec -> window mapped", figures.mapped);
  print_line("exec -> first frame in page colour", figures.ground);
  print_line("exec -> first frame with content", figures.content);
  std::printf("  white frames after mapping: %d of %d read\n", figures.white, figures.frames);
}

// A HOME holding the cache of a small folder.
void cache_small_folder(const std::string& program, const std::vector<std::string>& env, const std::string& home) {
  const std::filesystem::path tree = std::filesystem::path(home) / "tree";
  std::filesystem::create_directory(tree);
  std::ofstream(tree / "note.txt") << "hello";
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  const pid_t bench = spawn({program, "--bench", tree.string(), "save"}, env, &quiet);
  posix_spawn_file_actions_destroy(&quiet);
  if (bench > 0) waitpid(bench, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      programs.push_back(arg);
    }
  }
  if (programs.empty()) programs.push_back(SEEKWELL_PROGRAM);
  VirtualDisplay display;
  if (display.name().empty()) {
    std::fprintf(stderr, "Xvfb did not start (package xvfb)\n");
    return 1;
  }
  WindowFrames screen(display.name());
  if (!screen.ok()) return 1;
  Figures anchor;
  std::vector<Figures> ours(programs.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t p = 0; p <= programs.size(); ++p) {
      TempDir home;
      const std::filesystem::path runtime = std::filesystem::path(home.path()) / "runtime";
      std::filesystem::create_directory(runtime);
      std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
      const std::vector<std::string> env = {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + home.path(),
                                            "XDG_RUNTIME_DIR=" + runtime.string(), "DISPLAY=" + display.name(),
                                            "NO_AT_BRIDGE=1"};
      if (p == 0) {
        anchor.add(measure(screen, {SW_MINIMAL_WINDOW}, env));
      } else {
        cache_small_folder(programs[p - 1], env, home.path());
        ours[p - 1].add(measure(screen, {programs[p - 1]}, env));
      }
    }
  }
  print("minimal WebKitGTK window", anchor);
  for (size_t p = 0; p < programs.size(); ++p) {
    print(programs[p], ours[p]);
    if (!anchor.content.empty() && !ours[p].content.empty()) {
      std::printf("  ratio, exec -> first frame with content: %.2fx the minimal window\n",
                  median(ours[p].content) / median(anchor.content));
      const std::vector<double> paired = ratios_by_round(ours[p], anchor);
      std::printf("  the same, round by round: median %.2fx, min %.2fx, max %.2fx\n", median(paired),
                  *std::min_element(paired.begin(), paired.end()), *std::max_element(paired.begin(), paired.end()));
    }
  }
  return 0;
}
