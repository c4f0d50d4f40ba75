/*
 * Draws the magnifying-glass glyph by sampling, at each pixel centre, the cover of a ring around
 * (14.5, 14.5) and of a diagonal handle, and keeping the larger. tray_glyph_rgba paints that
 * stroke dark grey. It surrounds the stroke with a light outline whose cover is the stroke's
 * largest alpha within kOutlinePx.
 */
#include "features/tray/glyph.h"

#include <algorithm>
#include <cmath>

namespace tray {

namespace {

float length(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

// Cubic ease between e0 and e1: 0 at or below e0, 1 at or above e1, and 0.5 halfway between them.
float smoothstep(float e0, float e1, float v) {
  const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float ring_coverage(float px, float py) {
  constexpr float kCentre = 14.5f;
  const float d = length(px - kCentre, py - kCentre);
  // Full cover at distances 7.4 to 8.7 from the centre, fading to none over 5.8 to 7.4 inside and
  // 8.7 to 10.3 outside.
  return smoothstep(5.8f, 7.4f, d) * (1.0f - smoothstep(8.7f, 10.3f, d));
}

float handle_coverage(float px, float py) {
  // The handle starts near 21.2 in both x and y, 9.5 along the diagonal from the lens centre and
  // so inside the ring's outer fade, and it ends at 31.
  const float a = 14.5f + 9.5f * 0.7071f;
  const float b = 31.0f;
  const float dx = b - a;  // the segment runs along the diagonal: the same in x and y
  const float s = std::clamp(((px - a) * dx + (py - a) * dx) / (dx * dx + dx * dx), 0.0f, 1.0f);
  const float qx = a + s * dx;
  const float qy = a + s * dx;
  const float h = length(px - qx, py - qy);
  return 1.0f - smoothstep(1.6f, 3.2f, h);
}

uint8_t alpha_at(const Glyph& glyph, int x, int y) {
  const int size = static_cast<int>(kGlyphSize);
  if (x < 0 || y < 0 || x >= size || y >= size) return 0;
  return glyph.rgba[(static_cast<size_t>(y) * kGlyphSize + static_cast<size_t>(x)) * 4 + 3];
}

// The stroke's cover grown by kOutlinePx: the most cover within that distance.
float outline_cover(const Glyph& glyph, int x, int y) {
  // With kOutlinePx 1.75 the reach is 2, but offsets such as (2,0) at length 2 are skipped, so
  // only the 3 by 3 block around the pixel counts.
  const int reach = static_cast<int>(std::ceil(kOutlinePx));
  uint8_t most = 0;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      if (length(static_cast<float>(dx), static_cast<float>(dy)) > kOutlinePx) continue;
      most = std::max(most, alpha_at(glyph, x + dx, y + dy));
    }
  }
  return static_cast<float>(most) / 255.0f;
}

}  // namespace

Glyph tray_glyph_rgba() {
  const Glyph stroke = search_glyph_rgba();
  Glyph glyph{std::vector<uint8_t>(stroke.rgba.size(), 0), kGlyphSize, kGlyphSize};
  constexpr float kStroke = 24.0f;  // a dark grey, as dark panels' own text is light grey
  constexpr float kOutline = 250.0f;
  for (uint32_t y = 0; y < kGlyphSize; ++y) {
    for (uint32_t x = 0; x < kGlyphSize; ++x) {
      const int ix = static_cast<int>(x);
      const int iy = static_cast<int>(y);
      const float core = static_cast<float>(alpha_at(stroke, ix, iy)) / 255.0f;
      // The outline includes the pixel itself, so it is never below core and alpha never exceeds
      // 1. Core 0.5 with outline 1 gives alpha 1 and grey (12 + 125) / 1, rounded to 137.
      const float ring = outline_cover(stroke, ix, iy) * (1.0f - core);  // the outline under the stroke
      const float alpha = core + ring;
      uint8_t* pixel = &glyph.rgba[(y * kGlyphSize + x) * 4];
      if (alpha <= 0.0f) continue;
      const auto grey = static_cast<uint8_t>((core * kStroke + ring * kOutline) / alpha + 0.5f);
      pixel[0] = pixel[1] = pixel[2] = grey;
      pixel[3] = static_cast<uint8_t>(255.0f * alpha + 0.5f);
    }
  }
  return glyph;
}

Glyph search_glyph_rgba() {
  Glyph glyph{std::vector<uint8_t>(kGlyphSize * kGlyphSize * 4, 0), kGlyphSize, kGlyphSize};
  for (uint32_t y = 0; y < kGlyphSize; ++y) {
    for (uint32_t x = 0; x < kGlyphSize; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      const float py = static_cast<float>(y) + 0.5f;
      const float cover = std::clamp(std::max(ring_coverage(px, py), handle_coverage(px, py)), 0.0f, 1.0f);
      glyph.rgba[(y * kGlyphSize + x) * 4 + 3] = static_cast<uint8_t>(255.0f * cover);
    }
  }
  return glyph;
}

}  // namespace tray
