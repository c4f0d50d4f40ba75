/*
 * Checks console::mode_of against a table of argument vectors: a mode word counts only as the
 * argument right after the program name, spelled exactly, and --bench and --hash need a following
 * operand while --restore takes none; extra words after it leave the choice unchanged.
 */
#include "main/console/console_modes.h"

#include <gtest/gtest.h>

namespace {

using console::Mode;

TEST(ConsoleModes, ArgumentOneChoosesAndNeedsItsOperand) {
  const std::pair<std::vector<std::string>, Mode> cases[] = {
      {{}, Mode::kNone},
      {{"seekwell"}, Mode::kNone},
      {{"seekwell", "--bench"}, Mode::kNone},
      {{"seekwell", "--bench", "/data"}, Mode::kBench},
      {{"seekwell", "--bench", "/data", "walkstd", "x"}, Mode::kBench},
      {{"seekwell", "--Bench", "/data"}, Mode::kNone},
      {{"seekwell", "--hidden", "--bench", "/data"}, Mode::kNone},
      {{"seekwell", "--hash"}, Mode::kNone},
      {{"seekwell", "--hash", "/data/f"}, Mode::kHash},
      {{"seekwell", "--restore"}, Mode::kRestore},
      {{"seekwell", "--restore", "more", "words"}, Mode::kRestore},
      {{"seekwell", "--Restore"}, Mode::kNone},
      {{"seekwell", "--hidden", "--restore"}, Mode::kNone},
  };
  for (const auto& [args, mode] : cases) EXPECT_EQ(console::mode_of(args), mode) << ::testing::PrintToString(args);
}

}  // namespace
