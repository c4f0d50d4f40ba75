#include "features/tray/glyph.h"

#include <algorithm>
#include <cmath>

namespace tray {

namespace {

float length(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

float smoothstep(float e0, float e1, float v) {
  const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float ring_coverage(float px, float py) {
  constexpr float kCentre = 14.5f;
  const float d = length(px - kCentre, py - kCentre);
  return smoothstep(5.8f, 7.4f, d) * (1.0f - smoothstep(8.7f, 10.3f, d));
}

float handle_coverage(float px, float py) {
  const float a = 14.5f + 9.5f * 0.7071f;
  const float b = 31.0f;
  const float dx = b - a;  // the segment runs along the diagonal: the same in x and y
  const float s = std::clamp(((px - a) * dx + (py - a) * dx) / (dx * dx + dx * dx), 0.0f, 1.0f);
  const float qx = a + s * dx;
  const float qy = a + s * dx;
  const float h = length(px - qx, py - qy);
  return 1.0f - smoothstep(1.6f, 3.2f, h);
}

}  // namespace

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
