/*
 * Tests debug_form, which renders an optional path as Some("...") with escapes or as None, and
 * run_bench_save, which caches an index and names the cache folder on out. The save tests run
 * under a DataHome, whose index folder the success line must name.
 */
#include "main/console/bench_save.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "core/persist/persist.h"
#include "core/persist/test_env.h"
#include "support/index_check.h"

namespace console {
namespace {

using testing_support::DataHome;

mft::VolumeIndex sample() {
  testing_support::IndexBuilder b;
  b.file("a", 1, 4096);
  return b.build("/r");
}

TEST(BenchSaveTest, DebugFormEscapesLikeAnOptionalPath) {
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"/home/ann/x", R"(Some("/home/ann/x"))"},
      {"/a\"b\\c", R"(Some("/a\"b\\c"))"},
      {"/t\tn\nr\r", R"(Some("/t\tn\nr\r"))"},
      {std::string("/a\0b", 4), R"(Some("/a\0b"))"},
      {"/\x01\x1b\x1f\x7f", R"(Some("/\u{1}\u{1b}\u{1f}\u{7f}"))"},
      {"/\xc2\x85", R"(Some("/\u{85}"))"},  // a control character beyond ASCII
      {"/é 写真 'q'", R"(Some("/é 写真 'q'"))"},
      {"/\xff\xfe", R"(Some("/\xFF\xFE"))"},
      {"/\xe2\x82x", R"(Some("/\xE2\x82x"))"},            // a sequence cut short
      {"/\xc0\xaf \xed\xa0\x80", R"(Some("/\xC0\xAF \xED\xA0\x80"))"},  // overlong, surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(debug_form(std::filesystem::path(c.path)), c.want) << c.want;
  EXPECT_EQ(debug_form(std::nullopt), "None");
}

TEST(BenchSaveTest, NamesTheCacheFolder) {
  DataHome home;
  std::ostringstream out, err;
  run_bench_save(sample(), out, err);
  // The line names the folder, and a cache file for "/r" now exists there.
  EXPECT_EQ(out.str(), "Index cached to Some(\"" + home.index_dir().string() + "\")\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(std::filesystem::exists(*persist::file_for("/r")));
}

TEST(BenchSaveTest, WithoutHomeTheSaveFails) {
  DataHome home;
  const char* home_var = ::getenv("HOME");
  const std::optional<std::string> old_home = home_var ? std::optional<std::string>(home_var) : std::nullopt;
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  std::ostringstream out, err;
  run_bench_save(sample(), out, err);
  if (old_home) ::setenv("HOME", old_home->c_str(), 1);
  EXPECT_EQ(out.str(), "");
  // A failed save writes only to err.
  EXPECT_EQ(err.str(), "cache save failed: no app-data directory\n");
}

}  // namespace
}  // namespace console
