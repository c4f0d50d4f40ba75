// Whether the machine has a GPU that the web views could paint with: a DRM render node
// ("renderD128" and up) in /dev/dri, which is what WebKit's GL renderer opens.
//
// Without one, GL is Mesa's software rasterizer: WebKit's accelerated mode then costs a GL
// context and software-rendered frames, which on a loaded machine held the main page's first
// painted frame back by 0.4-0.9 s after the page had painted (bench/desktop). Painting without
// GL brings the same frame to the screen within a few tens of milliseconds.
#pragma once

#include <filesystem>

namespace desktop {

// True when `dri` (the kernel's DRM device folder) holds a render node.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace desktop
