// Whether a path lies inside a Trash folder (freedesktop layout).
//
// What sits in a Trash is already on its way out: a copy there is no copy to rely on, so the
// audit never counts it. The Trash folders are the user's home Trash ($XDG_DATA_HOME/Trash,
// given when made, and also under its real path: a home named through a linked folder is
// walked and indexed under the real one) and every volume's ".Trash-{uid}" and ".Trash/{uid}"
// below its top folder, recognised by a path component named ".Trash" or beginning with
// ".Trash-". Components are split at "/" only and compared exactly, as Linux names are.
//
// A move to the Trash that audits again adds what is on its way out with it: the paths of its
// batch and those moved before are no copies to rely on either (`leaving`).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace audit {

class TrashFolders {
 public:
  // home_trash: the user's home Trash folder, empty when unknown.
  explicit TrashFolders(std::string home_trash);

  // The system's: the home Trash below the user's data folder.
  static TrashFolders system();

  // These Trash folders, and whatever `leaving` answers true for; called from several threads.
  TrashFolders with_leaving(std::function<bool(std::string_view path)> leaving) const;

  bool contains(std::string_view path) const;

 private:
  std::string home_trash_;
  std::string real_home_trash_;  // its spelling with no link on the way; empty when the same
  std::function<bool(std::string_view)> leaving_;
};

}  // namespace audit
