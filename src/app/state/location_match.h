// Which installed roots a new root covers, and which one names its location.
//
// The coverage rule (base/coverage.h) may stat both paths when roots differ only in case, and a
// network file system can make that slow; the first question about "/" reads the mount table.
// An installation therefore asks about every root it can see before it takes `indexes`
// (prepare), and under the lock only looks the answers up. A root installed in between is
// answered under the lock, the one case where the disk is still asked there.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace state {

class LocationMatch {
 public:
  explicit LocationMatch(std::string root) : root_(std::move(root)) {}

  // Works out the answers for these installed roots.
  void prepare(const std::vector<std::string>& installed_roots);

  // platform::index_covers(new root, installed).
  bool covers(const std::string& installed);
  // platform::same_location(installed, new root).
  bool same(const std::string& installed);

  const std::string& root() const { return root_; }

 private:
  struct Answer {
    bool covers;
    bool same;
  };
  const Answer& answer(const std::string& installed);

  std::string root_;
  std::unordered_map<std::string, Answer> answers_;
};

}  // namespace state
