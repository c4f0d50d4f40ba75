// Replacing the program file: a replacement that cannot be made leaves the old program as it was
// and no temporary file beside it.
#include "features/update/program_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace update {
namespace {

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(ProgramFile, AReplacementThatFailsLeavesTheOldProgramAndNoTemporaryFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& program)> make;
    std::vector<std::string> names_after;
    const char* error_end;
  } cases[] = {
      {"the program is gone", [](const std::string&) {}, {}, ": No such file or directory"},
      // The new file is written and then cannot be renamed over a folder.
      {"the rename fails",
       [](const std::string& program) {
         std::filesystem::create_directory(program);
         std::ofstream(program + "/kept") << "x";
       },
       {"seekwell"}, ": Is a directory"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const std::string program = dir.sub("seekwell");
    c.make(program);

    const std::optional<std::string> error = replace_program(program, "new program");
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_TRUE(error->starts_with("could not install the update: " + program)) << c.what << ": " << *error;
    EXPECT_TRUE(error->ends_with(c.error_end)) << c.what << ": " << *error;
    EXPECT_EQ(names_in(dir.path()), c.names_after) << c.what;
    if (std::filesystem::is_directory(program)) {
      EXPECT_EQ(names_in(program), std::vector<std::string>{"kept"}) << c.what;
    }
  }
}

}  // namespace
}  // namespace update
