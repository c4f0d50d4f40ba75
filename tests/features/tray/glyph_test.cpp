#include "features/tray/glyph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

namespace {

struct Rgb {
  double r, g, b;
};

// WCAG's relative luminance of an sRGB colour with channels from 0 to 255.
double luminance(const Rgb& c) {
  const auto linear = [](double channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(const Rgb& a, const Rgb& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The glyph's pixel at (x, y) drawn over `panel`, against the panel itself.
double contrast_at(const tray::Glyph& glyph, const Rgb& panel, int x, int y) {
  const uint8_t* p = &glyph.rgba[(static_cast<size_t>(y) * glyph.width + static_cast<size_t>(x)) * 4];
  const double a = p[3] / 255.0;
  const Rgb drawn{p[0] * a + panel.r * (1 - a), p[1] * a + panel.g * (1 - a), p[2] * a + panel.b * (1 - a)};
  return contrast(drawn, panel);
}

// The best contrast along the straight line from (x0, y0) to (x1, y1), in steps of a third of a pixel.
double best_on_line(const tray::Glyph& glyph, const Rgb& panel, double x0, double y0, double x1, double y1) {
  double best = 1.0;
  const int steps = static_cast<int>(std::hypot(x1 - x0, y1 - y0) * 3);
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const int x = static_cast<int>(x0 + t * (x1 - x0));
    const int y = static_cast<int>(y0 + t * (y1 - y0));
    if (x < 0 || y < 0 || x >= 36 || y >= 36) continue;
    best = std::max(best, contrast_at(glyph, panel, x, y));
  }
  return best;
}

// Lines that each cross the drawing once: rays out of the lens across the ring, every 10 degrees,
// and cuts across the handle along its length. The weakest line's best contrast: the glyph is
// seen whole only when every line meets a pixel that stands out from the panel.
double weakest_crossing(const tray::Glyph& glyph, const Rgb& panel) {
  double weakest = 1e9;
  for (int degrees = 0; degrees < 360; degrees += 10) {
    const double angle = degrees * 3.14159265358979 / 180.0;
    weakest = std::min(weakest, best_on_line(glyph, panel, 14.5, 14.5, 14.5 + 13 * std::cos(angle),
                                             14.5 + 13 * std::sin(angle)));
  }
  for (double along = 23.0; along <= 29.0; along += 1.5) {
    weakest = std::min(weakest, best_on_line(glyph, panel, along - 5, along + 5, along + 5, along - 5));
  }
  return weakest;
}

const Rgb kDarkPanel{30, 30, 30};
const Rgb kLightPanel{242, 242, 242};
constexpr double kVisible = 3.0;  // WCAG's least contrast for graphics that carry meaning

TEST(TrayGlyph, StandsOutOnDarkAndOnLightPanels) {
  const tray::Glyph glyph = tray::tray_glyph_rgba();
  ASSERT_EQ(glyph.rgba.size(), 5184u);
  EXPECT_GE(weakest_crossing(glyph, kDarkPanel), kVisible);
  EXPECT_GE(weakest_crossing(glyph, kLightPanel), kVisible);
}

TEST(TrayGlyph, TheTemplateAloneVanishesOnADarkPanel) {
  // Why the tray does not show the template: drawn as it is, it cannot be seen on a dark panel.
  const tray::Glyph glyph = tray::search_glyph_rgba();
  EXPECT_LT(weakest_crossing(glyph, kDarkPanel), 1.5);
  EXPECT_GE(weakest_crossing(glyph, kLightPanel), kVisible);
}

TEST(TrayGlyph, KeepsTheLensOpenAndTheCornersEmpty) {
  const tray::Glyph glyph = tray::tray_glyph_rgba();
  EXPECT_EQ(alpha_at(glyph, 14, 14), 0);  // the lens centre shows the panel through it
  EXPECT_EQ(alpha_at(glyph, 0, 0), 0);
  EXPECT_EQ(alpha_at(glyph, 35, 0), 0);
  EXPECT_EQ(alpha_at(glyph, 0, 35), 0);
}

}  // namespace
