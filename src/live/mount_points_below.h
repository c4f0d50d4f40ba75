// Which mount points below a watched root changed from one reading of the mount table to the next.
//
// A point counts once per mount on it, so a second mount stacked on a point (which then hides the
// first) is a change too. Only points strictly below the root count, compared name by name and
// byte for byte (base/path) as the table spells them, which the kernel spells normally; a change
// at a point below another changed point is left out, since the outer folder is walked again
// whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace live {

class MountPointsBelow {
 public:
  explicit MountPointsBelow(std::string root) : root_(std::move(root)) {}

  // Takes the table's points now and returns the changed ones as paths below the root ("a/b"),
  // outermost first. The first call only takes them in.
  std::vector<std::string> update(const std::vector<std::string>& points);
  // The points strictly below the root at the last update (paths below it, sorted).
  const std::vector<std::string>& below() const { return below_; }

 private:
  const std::string root_;
  std::vector<std::string> below_;  // sorted, a rest once per mount
  bool first_ = true;
};

}  // namespace live
