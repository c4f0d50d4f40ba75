/*
 * Checks that run_hash_mode writes exactly one newline-terminated line: OK followed by the hash,
 * or UNREADABLE: followed by the friendly failure message.
 */
#include "features/analysis/hash_mode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace analysis {
namespace {

TEST(HashMode, PrintsOneLine) {
  TempDir dir;
  std::ofstream(dir.sub("abc")) << "abc";
  const struct {
    std::string path;
    std::string line;
  } cases[] = {
      {dir.sub("abc"), "OK c03bc3a0042630f2\n"},
      {dir.sub("gone"), "UNREADABLE: file not found — it may have moved since the scan\n"},
  };
  for (const auto& [path, line] : cases) {
    std::ostringstream out;
    run_hash_mode(path, out);
    EXPECT_EQ(out.str(), line);
  }
}

}  // namespace
}  // namespace analysis
