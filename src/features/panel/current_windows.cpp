/*
 * Holds the installed windows in an atomic pointer, so any thread can swap or read it; it starts
 * at a set whose find returns null.
 */
#include "features/panel/current_windows.h"

#include <atomic>

namespace panel {

namespace {

class NoWindows final : public desktop::Windows {
 public:
  desktop::Window* find(std::string_view) override { return nullptr; }
};

NoWindows no_windows;
std::atomic<desktop::Windows*> installed{&no_windows};

}  // namespace

desktop::Windows& current_windows() { return *installed.load(); }

void install_windows(desktop::Windows& windows) { installed.store(&windows); }

}  // namespace panel
