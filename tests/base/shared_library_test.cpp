/*
 * Tests SharedLibrary and load_table against the system C library and a library name that does not
 * exist. look_up sets a function pointer by name or leaves it null, and error keeps the loader's
 * text for the first failure. load_table runs a callback of look-ups and fills the caller's table
 * only when none of them failed; otherwise it returns the error text.
 */
#include "base/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>

#include <optional>
#include <string>

namespace {

using platform::SharedLibrary;
using testing::HasSubstr;

TEST(SharedLibrary, AMissingLibraryGivesTheLoadersTextAndNoFunction) {
  SharedLibrary library("libseekwell-absent.so.0");
  // Starting non-null shows that look_up clears the pointer when there is no library.
  decltype(&::strlen) length = &::strlen;
  // The program has strlen: a look-up without a library must not find the program's own.
  library.look_up("strlen", length);
  EXPECT_EQ(length, nullptr);
  ASSERT_TRUE(library.error());
  EXPECT_THAT(*library.error(), HasSubstr("libseekwell-absent.so.0: cannot open shared object file"));
}

TEST(SharedLibrary, TheFirstMissingFunctionIsTheError) {
  SharedLibrary library("libc.so.6");
  decltype(&::strlen) length = nullptr;
  library.look_up("strlen", length);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_FALSE(library.error());

  void (*missing)() = nullptr;
  library.look_up("seekwell_absent_function", missing);
  // A second missing function does not replace the error: the text still names the first one.
  library.look_up("seekwell_other_absent_function", missing);
  EXPECT_EQ(missing, nullptr);
  ASSERT_TRUE(library.error());
  EXPECT_THAT(*library.error(), HasSubstr("undefined symbol: seekwell_absent_function"));
}

struct Libc {
  decltype(&::strlen) strlen;
  void (*absent)();
};

TEST(SharedLibrary, ATableIsFilledWholeOrNotAtAll) {
  Libc table{};
  const auto strlen_only = [](SharedLibrary& library, Libc& found) { library.look_up("strlen", found.strlen); };
  // nullopt means success. absent is never looked up here, so its staying null is no error.
  EXPECT_EQ(platform::load_table<Libc>("libc.so.6", table, strlen_only), std::nullopt);
  ASSERT_NE(table.strlen, nullptr);
  EXPECT_EQ(table.strlen("six"), 3u);

  Libc untouched{};
  const std::optional<std::string> why =
      platform::load_table<Libc>("libc.so.6", untouched, [](SharedLibrary& library, Libc& found) {
        library.look_up("strlen", found.strlen);
        library.look_up("seekwell_absent_function", found.absent);
      });
  ASSERT_TRUE(why);
  EXPECT_THAT(*why, HasSubstr("seekwell_absent_function"));
  // strlen was found inside the callback, yet the caller's table stays zeroed because another
  // look-up in the same table failed.
  EXPECT_EQ(untouched.strlen, nullptr);
}

}  // namespace
