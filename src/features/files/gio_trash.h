// The freedesktop Trash through GIO's g_file_trash: the home Trash ($XDG_DATA_HOME/Trash) for
// files on the home folder's file system, else the volume's ".Trash-$uid" (or ".Trash/$uid").
// No shell and no helper program is involved. A file that GIO cannot trash stays where it is:
// it is never deleted instead.
#pragma once

#include "features/files/trash.h"

namespace files {

// The process-wide GIO Trash; safe to call from any thread.
Trash& gio_trash();

}  // namespace files
