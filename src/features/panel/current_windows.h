// The windows of this process, as the commands of the pages reach them.
//
// The run installs its windows once they exist, before its server takes requests; until then
// (and in a process that installs none, such as a test of the command table) there are no
// windows, and the window commands act on nothing. Installed windows must live until the
// process ends: a command may still be on its way when the run ends.
#pragma once

#include "app/desktop/window.h"

namespace panel {

desktop::Windows& current_windows();
void install_windows(desktop::Windows& windows);

}  // namespace panel
