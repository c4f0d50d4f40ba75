// The list form of arguments in the start-up log line.
#include "main/entry/startup_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(EntryStartupLog, ListsTheArgumentsAfterTheProgram) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "startup v0.9.31 args=[]"},
      {{"seekwell"}, "startup v0.9.31 args=[]"},
      {{"seekwell", "--restart-wait", "123"}, "startup v0.9.31 args=[\"--restart-wait\", \"123\"]"},
      {{"seekwell", ""}, "startup v0.9.31 args=[\"\"]"},
      {{"seekwell", "a\"b\\c"}, "startup v0.9.31 args=[\"a\\\"b\\\\c\"]"},
      {{"seekwell", "l1\nl2\tx\r"}, "startup v0.9.31 args=[\"l1\\nl2\\tx\\r\"]"},
      {{"seekwell", std::string("\x01\x7f", 2)}, "startup v0.9.31 args=[\"\\u{1}\\u{7f}\"]"},
      {{"seekwell", "a\xc2\x80" "b\xc2\x9f\xc2\xa0"}, "startup v0.9.31 args=[\"a\\u{80}b\\u{9f}\xc2\xa0\"]"},
      {{"seekwell", "caf\xc3\xa9 x"}, "startup v0.9.31 args=[\"caf\xc3\xa9 x\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry::startup_line(c.args), c.line);
}

}  // namespace
