#include "core/walk/normalize_root.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* input;
  const char* root;  // null: the error "empty path"
};

TEST(NormalizeRoot, Table) {
  const Case cases[] = {
      {"/home/someone", "/home/someone"},
      {"  /home/someone/  ", "/home/someone"},
      {"\t/home/someone\xE2\x80\x83\n", "/home/someone"},  // U+2003 EM SPACE is White_Space
      {"/home/someone\\\\", "/home/someone\\\\"},  // "\" is a byte of the name, not a separator
      {"/home/someone\\/", "/home/someone\\"},
      {"/data/a\\b/", "/data/a\\b"},
      {"///", "/"},
      {"/", "/"},
      {" / ", "/"},
      {"/\\/", "/\\"},
      {"//srv//data/", "//srv//data"},
      {"relative/dir/", "relative/dir"},
      {"\\\\", "\\\\"},
      {"", nullptr},
      {"   ", nullptr},
      {"\xE2\x80\x83", nullptr},
  };
  for (const Case& c : cases) {
    const auto result = mft::normalize_root(c.input);
    if (c.root != nullptr) {
      ASSERT_TRUE(std::holds_alternative<std::string>(result)) << '"' << c.input << '"';
      EXPECT_EQ(std::get<std::string>(result), c.root) << '"' << c.input << '"';
    } else {
      ASSERT_TRUE(std::holds_alternative<mft::ScanError>(result)) << '"' << c.input << '"';
      EXPECT_EQ(std::get<mft::ScanError>(result).message, "empty path");
    }
  }
}

}  // namespace
