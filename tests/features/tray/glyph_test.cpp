#include "features/tray/glyph.h"

#include <gtest/gtest.h>

namespace {

uint8_t alpha_at(const tray::Glyph& glyph, uint32_t x, uint32_t y) {
  return glyph.rgba[(y * glyph.width + x) * 4 + 3];
}

TEST(Glyph, SamplesOfTheMagnifyingGlass) {
  const tray::Glyph glyph = tray::search_glyph_rgba();
  ASSERT_EQ(glyph.width, 36u);
  ASSERT_EQ(glyph.height, 36u);
  ASSERT_EQ(glyph.rgba.size(), 5184u);
  struct Sample {
    uint32_t x, y;
    uint8_t alpha;
  };
  const Sample samples[] = {{0, 0, 0}, {14, 14, 0}, {14, 6, 255}, {30, 30, 255}, {35, 35, 0}};
  for (const Sample& s : samples) EXPECT_EQ(alpha_at(glyph, s.x, s.y), s.alpha) << s.x << "," << s.y;
}

TEST(Glyph, OnlyAlphaCarriesTheDrawingWithSoftEdges) {
  const tray::Glyph glyph = tray::search_glyph_rgba();
  int partial = 0;
  for (size_t i = 0; i < glyph.rgba.size(); i += 4) {
    EXPECT_EQ(glyph.rgba[i] | glyph.rgba[i + 1] | glyph.rgba[i + 2], 0) << i / 4;
    partial += glyph.rgba[i + 3] > 0 && glyph.rgba[i + 3] < 255;
  }
  EXPECT_GT(partial, 0);  // the fading edges, which truncation toward zero keeps below 255
  // The ring is symmetric about the lens centre's diagonal, away from the handle.
  EXPECT_EQ(alpha_at(glyph, 14, 6), alpha_at(glyph, 6, 14));
  EXPECT_EQ(alpha_at(glyph, 20, 8), alpha_at(glyph, 8, 20));
}

}  // namespace
