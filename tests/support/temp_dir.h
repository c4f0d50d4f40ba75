// A fresh folder under the system temp folder, removed with everything in it on destruction.
//
// A process that ends through exit() runs no destructors of the objects on its stacks: a death
// test's child does, for one, which runs the whole test again up to the statement that exits.
// So every folder still held is also removed when the process that made it exits. Only that
// process removes it: a forked child that exits leaves its parent's folders alone.
//
// A thread that a test leaves running (a detached cache save of the application under test) may
// write into a folder after its removal and so make it again: the process removes every folder it
// made once more when it exits.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string sub(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};
