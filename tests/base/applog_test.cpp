/*
 * Tests the log writer. The cases cover the stamp on each line, the folder and owner-only file it
 * creates, rotation of a full log into one older file, whole lines from concurrent writers, and
 * where applog puts the file or declines to write one. append_line takes the folder and the time
 * as arguments, so most tests write to a temporary folder at a fixed instant. applog finds its
 * folder from the environment, which ScopedEnv changes for one test and restores afterwards. Lines
 * are compared exactly, with this process's id in brackets between the stamp and the message.
 */
#include "base/applog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace applog {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using namespace std::chrono;

// getline drops each newline, so a file ending in "\n" yields no empty last line.
std::vector<std::string> read_lines(const fs::path& file) {
  std::istringstream in(read_text(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line carries the process id in this form between its stamp and its message.
std::string pid_tag() { return " [" + std::to_string(::getpid()) + "] "; }

// A fixed instant with whole seconds, so the expected stamp is known exactly.
const system_clock::time_point kMarch7 = sys_days{2026y / March / 7} + 9h + 5min + 3s;

// Sets or unsets one environment variable for the life of the guard.
class ScopedEnv {
 public:
  // Remembers any earlier value so that the destructor can restore it, or unset the variable if
  // there was none.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }

 private:
  void set(const char* value) {
    if (value != nullptr) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }

  // Not copied, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ApplogTest, FirstLineCreatesFolderAndFile) {
  TempDir tmp;
  const fs::path folder = fs::path(tmp.path()) / "share" / "Brambleway" / "Seekwell";
  append_line(folder, "startup v0.9.31 args=", kMarch7);
  const fs::path log = folder / "updater.log";
  EXPECT_EQ(read_text(log), "2026-03-07 09:05:03Z" + pid_tag() + "startup v0.9.31 args=\n");
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  // The created file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ApplogTest, StampIsUtcProlepticGregorian) {
  struct Case {
    system_clock::time_point when;
    const char* want;
  };
  // The cases cover a leap day, a century year that is not a leap year, a 400-year leap year,
  // fractional seconds dropped rather than rounded, and instants before the epoch, which all print
  // as the epoch.
  const Case cases[] = {
      {sys_days{2028y / February / 29} + 23h + 59min + 59s, "2028-02-29 23:59:59Z"},
      {sys_days{2100y / March / 1}, "2100-03-01 00:00:00Z"},
      {sys_days{2000y / February / 29} + 12h, "2000-02-29 12:00:00Z"},
      {sys_days{1999y / December / 31} + 23h + 59min + 59s + 999ms, "1999-12-31 23:59:59Z"},
      {system_clock::time_point{}, "1970-01-01 00:00:00Z"},
      {system_clock::time_point{} - 1s, "1970-01-01 00:00:00Z"},
      {sys_days{1969y / July / 20} + 20h, "1970-01-01 00:00:00Z"},
  };
  TempDir tmp;
  // All cases go into one file in order, so line i pairs with case i.
  for (const Case& c : cases) append_line(tmp.path(), "m", c.when);
  const std::vector<std::string> lines = read_lines(fs::path(tmp.path()) / "updater.log");
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].want + pid_tag() + "m");
}

TEST(ApplogTest, RotatesOnlyAboveOneMebibyte) {
  const std::string line = "2026-03-07 09:05:03Z" + pid_tag() + "next\n";
  // A log of exactly 1048576 bytes just grows; at 1048577 bytes it becomes the .1 file, replacing
  // the older one, and the new line starts an empty log.
  for (const size_t size : {size_t{1048576}, size_t{1048577}}) {
    TempDir tmp;
    const fs::path log = fs::path(tmp.path()) / "updater.log";
    const fs::path old = fs::path(tmp.path()) / "updater.log.1";
    const std::string big(size, 'x');
    std::ofstream(log, std::ios::binary) << big;
    std::ofstream(old, std::ios::binary) << "older rotation";
    append_line(tmp.path(), "next", kMarch7);
    if (size == 1048576) {
      EXPECT_EQ(read_text(log), big + line);
      EXPECT_EQ(read_text(old), "older rotation");
    } else {
      EXPECT_EQ(read_text(log), line);
      EXPECT_EQ(read_text(old), big);
    }
  }
}

TEST(ApplogTest, ConcurrentLinesNeverMix) {
  TempDir tmp;
  std::vector<std::thread> writers;
  // With 8 threads each writing 50 lines of 2000 bytes, 400 lines are expected, and each must be
  // one repeated letter, so no two writes interleaved.
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&tmp, t] {
      const std::string message(2000, static_cast<char>('a' + t));
      for (int i = 0; i < 50; ++i) append_line(tmp.path(), message, kMarch7);
    });
  }
  for (std::thread& w : writers) w.join();
  const std::vector<std::string> lines = read_lines(fs::path(tmp.path()) / "updater.log");
  ASSERT_EQ(lines.size(), 400u);
  const std::string prefix = "2026-03-07 09:05:03Z" + pid_tag();
  for (const std::string& line : lines) {
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    const std::string message = line.substr(prefix.size());
    EXPECT_EQ(message, std::string(2000, message[0]));
  }
}

TEST(ApplogTest, WritesIntoApplicationFolderAndNothingWithoutHome) {
  TempDir tmp;
  const fs::path log = fs::path(tmp.path()) / "Brambleway" / "Seekwell" / "updater.log";
  {
    // Scoped so that the variable is restored before the second half of the test.
    ScopedEnv data("XDG_DATA_HOME", tmp.path().c_str());
    applog("startup v0.9.31 args=");
  }
  ASSERT_EQ(read_lines(log).size(), 1u);
  EXPECT_TRUE(read_text(log).ends_with("] startup v0.9.31 args=\n"));

  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  // With neither variable set there is no folder to write to, so the log keeps its single line.
  applog("exit: saving index caches");
  EXPECT_EQ(read_lines(log).size(), 1u);
}

}  // namespace
}  // namespace applog
