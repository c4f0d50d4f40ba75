// The command line's check: what each command line asks, and what is written for it.
#include "main/entry/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/config/app_context.h"
#include "main/console/console_modes.h"

namespace {

using entry::Asked;

// Each row gives the command line, what read_command_line decides, and the error text without the
// program prefix. Help and version are still found after --hidden, and --version wins over a later
// --help. Anything after a mode word is its operand or ignored, even --help, so a run is chosen. A
// mode word or --restart-wait after --hidden is an error, and an unknown option is reported before
// a later --help is looked at.
TEST(CommandLine, TableOfCommandLines) {
  const struct {
    std::vector<std::string> args;
    Asked asked;
    std::string error;
  } cases[] = {
      {{}, Asked::kRun, ""},
      {{"seekwell"}, Asked::kRun, ""},
      {{"seekwell", "--hidden"}, Asked::kRun, ""},
      {{"seekwell", "--hidden", "two words", "-"}, Asked::kRun, ""},
      {{"seekwell", "--help"}, Asked::kHelp, ""},
      {{"seekwell", "-h"}, Asked::kHelp, ""},
      {{"seekwell", "--hidden", "--help"}, Asked::kHelp, ""},
      {{"seekwell", "--version"}, Asked::kVersion, ""},
      {{"seekwell", "--version", "--help"}, Asked::kVersion, ""},
      {{"seekwell", "--hash", "/data/f"}, Asked::kRun, ""},
      {{"seekwell", "--bench", "/data", "--unknown", "words"}, Asked::kRun, ""},
      {{"seekwell", "--bench", "--help"}, Asked::kRun, ""},  // the operand, whatever it is
      {{"seekwell", "--restore", "more", "words"}, Asked::kRun, ""},
      {{"seekwell", "--restart-wait", "123"}, Asked::kRun, ""},
      {{"seekwell", "--restart-wait", "123", "--hidden"}, Asked::kRun, ""},
      {{"seekwell", "--frob"}, Asked::kUsageError, "unknown option '--frob'"},
      {{"seekwell", "-x"}, Asked::kUsageError, "unknown option '-x'"},
      {{"seekwell", "--Bench", "/data"}, Asked::kUsageError, "unknown option '--Bench'"},
      {{"seekwell", "--hidden=1"}, Asked::kUsageError, "unknown option '--hidden=1'"},
      {{"seekwell", "--hidden", "--frob", "--help"}, Asked::kUsageError, "unknown option '--frob'"},
      {{"seekwell", "--restart-wait", "123", "--frob"}, Asked::kUsageError, "unknown option '--frob'"},
      {{"seekwell", "--hash"}, Asked::kUsageError, "option '--hash' needs FILE"},
      {{"seekwell", "--bench"}, Asked::kUsageError, "option '--bench' needs PATH"},
      {{"seekwell", "--restart-wait"}, Asked::kUsageError, "option '--restart-wait' needs PID"},
      {{"seekwell", "--hidden", "--bench", "/data"}, Asked::kUsageError, "option '--bench' must come first"},
      {{"seekwell", "--hidden", "--restore"}, Asked::kUsageError, "option '--restore' must come first"},
      {{"seekwell", "--hidden", "--restart-wait", "1"}, Asked::kUsageError, "option '--restart-wait' must come first"},
  };
  // Asked and error are checked separately, so a wrong message fails even when the kind is right.
  for (const auto& c : cases) {
    const entry::CommandLine line = entry::read_command_line(c.args);
    EXPECT_EQ(line.asked, c.asked) << ::testing::PrintToString(c.args);
    EXPECT_EQ(line.error, c.error) << ::testing::PrintToString(c.args);
  }
}

// What answer_command_line gives back: an empty status means the line asks for a run and nothing
// has been answered.
struct Answer {
  std::optional<int> status;
  std::string out, err;
};

Answer answer(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  // Separate streams show which one each answer writes to.
  const std::optional<int> status = entry::answer_command_line(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputAndSucceed) {
  const Answer help = answer({"seekwell", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, entry::usage_text());
  EXPECT_EQ(help.err, "");
  const Answer version = answer({"seekwell", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "seekwell " + std::string(config::kVersion) + "\n");
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, AMistakeIsOneLineAndTheUsageOnStandardError) {
  const Answer mistake = answer({"seekwell", "--frob"});
  // The error line carries the "seekwell: " prefix that read_command_line's error lacks, followed
  // by the whole usage text.
  EXPECT_EQ(mistake.status, entry::kUsageErrorStatus);
  EXPECT_EQ(mistake.out, "");
  EXPECT_EQ(mistake.err, "seekwell: unknown option '--frob'\n" + entry::usage_text());
}

// A run is left to the caller: no status and nothing written on either stream.
TEST(CommandLine, ARunIsNotAnswered) {
  const Answer run = answer({"seekwell", "--hidden"});
  EXPECT_EQ(run.status, std::nullopt);
  EXPECT_EQ(run.out + run.err, "");
}

// Each mode word is looked for with its operand after a space, e.g. "--bench PATH", or alone when
// it takes none, so a mode added to mode_words without a usage line fails here.
TEST(CommandLine, TheUsageNamesEveryMode) {
  const std::string usage = entry::usage_text();
  for (const console::ModeWord& mode : console::mode_words()) {
    EXPECT_NE(usage.find(std::string(mode.word) + (mode.operand.empty() ? "" : " ") + std::string(mode.operand)),
              std::string::npos)
        << mode.word;
  }
}

}  // namespace
