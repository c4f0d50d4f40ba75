#include "shell/json_shape.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

// Depth and values are counted outside strings only; the count of values may exceed the true one
// (an empty container counts one), never fall short of it.
TEST(ShellJsonShapeTest, CountsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t depth;
    std::size_t values;
  };
  const Case cases[] = {
      {"{}", 1, 2},
      {"7", 0, 1},
      {R"({"paths":["/a","/b","/c"]})", 2, 5},
      {R"({"q":"[[[,,,{{{"})", 1, 2},
      {R"({"q":"a\"[,","n":[1,[2]]})", 3, 6},
      {"[[[[]]]]", 4, 5},
  };
  for (const Case& c : cases) {
    const JsonShape shape = json_shape(c.text);
    EXPECT_EQ(shape.depth, c.depth) << c.text;
    EXPECT_EQ(shape.values, c.values) << c.text;
  }
}

}  // namespace
}  // namespace shell
