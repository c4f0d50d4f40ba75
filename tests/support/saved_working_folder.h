// Puts the process's working folder back as it was when the test is done with it: a test that
// needs a relative path taken against a folder of its own changes the working folder for the
// whole process.
#pragma once

#include <filesystem>

namespace testing_support {

class SavedWorkingFolder {
 public:
  SavedWorkingFolder() : folder_(std::filesystem::current_path()) {}
  ~SavedWorkingFolder() { std::filesystem::current_path(folder_); }
  SavedWorkingFolder(const SavedWorkingFolder&) = delete;
  SavedWorkingFolder& operator=(const SavedWorkingFolder&) = delete;

 private:
  std::filesystem::path folder_;
};

}  // namespace testing_support
