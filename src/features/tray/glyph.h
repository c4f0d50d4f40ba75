// The tray glyph: a magnifying glass (lens at the upper left, handle to the lower right corner)
// drawn in the alpha channel of a 36 x 36 RGBA picture; red, green and blue are 0 everywhere,
// for a tray that draws it in its own colour.
// Computed in single precision so that every pixel comes out the same on every machine.
#pragma once

#include <cstdint>
#include <vector>

namespace tray {

inline constexpr uint32_t kGlyphSize = 36;

struct Glyph {
  std::vector<uint8_t> rgba;  // kGlyphSize * kGlyphSize * 4 bytes, rows top to bottom
  uint32_t width;
  uint32_t height;
};

Glyph search_glyph_rgba();

// The glyph as the tray shows it. Linux indicators draw an icon's colours as they are (no tray
// tints a template), so the black-on-nothing glyph above vanishes on a dark panel. This one
// keeps its dark stroke and rings it with a light outline kOutlinePx wide: the stroke shows on a
// light panel, the outline on a dark one.
inline constexpr float kOutlinePx = 1.75f;
Glyph tray_glyph_rgba();

}  // namespace tray
