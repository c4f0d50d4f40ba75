// The tray glyph: a magnifying glass (lens at the upper left, handle to the lower right corner)
// drawn in the alpha channel of a 36 x 36 RGBA picture; red, green and blue are 0 everywhere.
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

}  // namespace tray
