// Showing and hiding the quick-search panel ("spotlight") and bringing the main window forward.
//
// Every window query and request is best effort: a failed visibility query counts as hidden, a
// failed size query as the fallback width, failed monitor queries skip the placement, and a
// failed request is ignored while the steps after it still run. Nothing is logged. Callable
// from any thread; the windows carry each request out on their own thread, in order.
#pragma once

#include "app/state/events.h"
#include "app/desktop/window.h"

namespace panel {

// What these operations reach: the windows, and the pages for the "spotlight-shown" event.
struct Desktop {
  desktop::Windows& windows;
  state::EventSink& events;
};

// Sent to every page, with a null payload, once the panel has been shown and focused.
inline constexpr const char* kSpotlightShownEvent = "spotlight-shown";

// Visible panel: hide it (no event). Hidden panel: place it on its monitor (else the primary
// one), show it, focus it, then send "spotlight-shown". Nothing without a "spotlight" window.
void toggle_spotlight(const Desktop& desktop);

// Shows, unminimizes and focuses the main window, when there is one.
void show_main(desktop::Windows& windows);

// Hides the panel, when there is one. The `hide_spotlight` command: its reply is always null.
void hide_spotlight(desktop::Windows& windows);

}  // namespace panel
