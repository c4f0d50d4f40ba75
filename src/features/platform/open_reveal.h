// `open_path` and `reveal_path`: a path of the pages opened with its default application, or
// shown in the file manager.
//
// Only an absolute path without NUL bytes is accepted, and it is handed on whole: nothing can
// read it as an option, relative to the working folder, or cut short. A name that is not UTF-8
// is handed on as the bytes on disk that its spelling stands for, and refused with the reason
// when several names there read alike (base/spelled_path.h). A path that does not exist
// answers null and starts nothing, as nothing could show it. Revealing asks the file manager to
// show the item selected; when none answers, the item's folder is opened with its default
// application instead. Neither waits for what it started; a started application failing later
// is not seen here.
#pragma once

#include <string>

#include "app/reply/answer.h"
#include "features/platform/default_handler.h"
#include "features/platform/file_manager.h"

namespace platform {

// null; "could not open: {}" with the reason.
reply::Answer open_path(const std::string& path, DefaultHandler& handler);

// null; "could not reveal in Finder: {}" with the reason.
reply::Answer reveal_path(const std::string& path, FileManager& manager, DefaultHandler& handler);

}  // namespace platform
