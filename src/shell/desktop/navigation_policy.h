// Which addresses a window's view may load: only the application's own pages, exactly as the
// loopback server hands them out (its port and the per-launch secret included). Everything
// else - a dropped file, a followed link, an address typed into a page's script, a page that
// asks for a new window - is refused, so the bridge and its secret stay with the two pages.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace desktop {

// True when `uri`, with any "#fragment" removed, is one of `pages` byte for byte.
bool is_application_page(std::string_view uri, std::span<const std::string> pages);

}  // namespace desktop
