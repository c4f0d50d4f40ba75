// Whether a match found ignoring case may stand for the path that was asked.
//
// A folded match is a fallback for a spelling that names nothing as it is: a name typed in
// another case, an entry an older version stored in lower case, or a file system that ignores
// case (where both spellings reach one folder). On a case-sensitive disk a spelling that names a
// folder of its own is that folder: its case sibling found in an index is another folder, and
// acting on it (auditing it, hiding it, moving what it holds) would act on files the user did
// not mean. So the disk decides, at the moment of asking: the folded match stands in only where
// the asked spelling names nothing, or names the very folder the match found.
#pragma once

#include <string>

namespace paths {

// True when `asked` names nothing on disk (no such entry, or a file on its way), or names the
// same object as `found` (device and inode, links followed); false when `asked` names another
// object, or an object while `found` cannot be looked at.
bool folded_match_stands_in(const std::string& asked, const std::string& found);

}  // namespace paths
