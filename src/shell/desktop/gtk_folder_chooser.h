// The system's folder chooser on the desktop: the GTK 3 implementation of platform::FolderChooser
// (features/platform/folder_chooser.h) and the steps by which the desktop run hands it its main
// thread and takes it back.
#pragma once

#include "app/desktop/main_thread.h"
#include "features/platform/folder_chooser.h"

namespace desktop {

// A GTK 3 chooser when a display exists ($DISPLAY or $WAYLAND_DISPLAY is set), else the outcome
// says that there is none. GTK is used from one thread only: the desktop's main thread once the
// desktop run has handed it over (below); until then (and in a run without windows) a thread of
// its own, which iterates GTK's main context only while a chooser is open; it starts at the
// first chooser and lives until the process ends.
platform::FolderChooser& gtk_folder_chooser();

// The desktop run, on its main thread before its server takes requests: from now on every
// chooser is shown on `main_thread`, whose loop runs GTK, and its callers wait for the answer.
void show_choosers_on(desktop::MainThread& main_thread);

// The desktop run, on its main thread once the loop has ended: the choosers still open close as
// cancelled, so that no caller waits for a loop that is gone.
void dismiss_open_choosers();

}  // namespace desktop
