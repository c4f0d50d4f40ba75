// The successor's process-number parsing, the launch table and the predecessor wait.
#include "main/entry/restart_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "main/entry/start.h"

namespace {

using entry::Launch;

// parse_pid takes decimal digits with at most one leading plus, up to 4294967295, the largest
// uint32_t; one more, a minus, a space, a second plus or a trailing letter gives nothing.
TEST(EntryPid, ParsesDecimalWithOptionalPlus) {
  const struct {
    const char* text;
    std::optional<uint32_t> pid;
  } cases[] = {
      {"123", 123u},          {"+123", 123u},        {"0", 0u},
      {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"", std::nullopt},     {"+", std::nullopt},   {"-1", std::nullopt},
      {"12a", std::nullopt},  {" 12", std::nullopt}, {"++1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(entry::parse_pid(c.text), c.pid) << c.text;
}

// launch_of picks the console only when a mode word is first and has its operand; --restart-wait
// in first place keeps the app launch even when a mode follows it.
TEST(EntryLaunch, TableOfCommandLines) {
  const struct {
    std::vector<std::string> args;
    Launch launch;
  } cases[] = {
      {{}, Launch::kApp},
      {{"seekwell"}, Launch::kApp},
      {{"seekwell", "--bench"}, Launch::kApp},
      {{"seekwell", "--bench", "/tmp"}, Launch::kConsole},
      {{"seekwell", "--BENCH", "/tmp"}, Launch::kApp},
      {{"seekwell", "--hidden", "--bench", "/tmp"}, Launch::kApp},
      {{"seekwell", "--restart-wait"}, Launch::kApp},
      {{"seekwell", "--restart-wait", "123", "--bench", "/tmp"}, Launch::kApp},
      {{"seekwell", "--restart-wait", "word"}, Launch::kApp},
  };
  for (const auto& c : cases) EXPECT_EQ(entry::launch_of(c.args), c.launch) << c.args.size();
}

// Stands in for the predecessor: the probe reports it alive for the first alive_for probes, and
// all sleeps are summed.
struct FakeProcess {
  int alive_for;  // probes that still find it
  int probes = 0;
  int slept_ms = 0;
};

void run_wait(const std::vector<std::string>& args, FakeProcess& p, std::ostringstream& err,
              bool expect_handled) {
  const bool handled = entry::handle_restart_wait(
      args,
      [&p](uint32_t pid) {
        EXPECT_EQ(pid, 77u);
        // Post-increment: with alive_for 3, probes 0, 1 and 2 see it alive and the fourth sees it
        // gone, giving 4 probes and 3 sleeps of 100 ms.
        return p.probes++ < p.alive_for;
      },
      [&p](int ms) { p.slept_ms += ms; }, err);
  EXPECT_EQ(handled, expect_handled);
}

TEST(EntryPredecessor, WaitsWhileAliveThenGivesUpAfterThirtySeconds) {
  // Gone at once gives one probe and no sleep; never gone stops after 300 probes and 30000 ms with
  // a message; a word that is no number is handled without probing; --restart-wait without an
  // operand, or not first, is not handled.
  const struct {
    std::vector<std::string> args;
    int alive_for;
    bool handled;
    int probes;
    int slept_ms;
    std::string err;
  } cases[] = {
      {{"s", "--restart-wait", "77"}, 0, true, 1, 0, ""},
      {{"s", "--restart-wait", "+77", "--bench", "x"}, 3, true, 4, 300, ""},
      {{"s", "--restart-wait", "77"}, 1000, true, 300, 30000,
       "previous instance (pid 77) still running after 30 s\n"},
      {{"s", "--restart-wait", "seventy"}, 1000, true, 0, 0, ""},
      {{"s", "--restart-wait"}, 1000, false, 0, 0, ""},
      {{"s", "77", "--restart-wait"}, 1000, false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    FakeProcess p{c.alive_for};
    std::ostringstream err;
    run_wait(c.args, p, err, c.handled);
    EXPECT_EQ(p.probes, c.probes);
    EXPECT_EQ(p.slept_ms, c.slept_ms);
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST(EntryPredecessor, RealProbeSeesThisProcessAndNotAFreeNumber) {
  EXPECT_TRUE(entry::process_alive(static_cast<uint32_t>(getpid())));
  EXPECT_FALSE(entry::process_alive(4194304u + 12345u));  // above Linux's largest pid
}

}  // namespace
