/*
 * Tests the tray indicator. One test checks that write_icon_png stores the tray glyph as a private
 * 36×36 RGBA PNG. Another checks that a backend without a folder cannot create an icon. The last
 * runs on a virtual display and checks that set_checked and set_label report unknown or unsuitable
 * item ids and never fire the activation handler.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "shell/desktop/desktop_libraries.h"
#include "shell/desktop/gtk_loop.h"
#include "shell/tray/indicator_tray.h"
#include "features/tray/tray_menu.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

namespace {

TEST(IndicatorIcon, WritesTheGlyphAsAPrivatePng) {
  desktop::open_desktop_libraries();  // gdk-pixbuf encodes the image; no display is needed
  ASSERT_EQ(desktop::unopened_libraries().gtk, std::nullopt);
  const TempDir temp;
  const tray::Image image = tray::tray_spec(false).image;
  const auto file = tray::write_icon_png(image, temp.sub("run/seekwell"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename(), "seekwell-tray.png");
  // The file must be owner read/write only and its folder owner-only, both checked by permission
  // bits.
  struct stat info {};
  ASSERT_EQ(::stat(file->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(temp.sub("run/seekwell").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  GError* error = nullptr;
  GdkPixbuf* read = gdk_pixbuf_new_from_file(file->c_str(), &error);
  ASSERT_NE(read, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(read), 36);
  EXPECT_EQ(gdk_pixbuf_get_height(read), 36);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(read));
  // Rows can be padded, so each byte is located through the row stride while the source image is
  // packed at 36 × 4 bytes per row.
  const int stride = gdk_pixbuf_get_rowstride(read);
  const guchar* pixels = gdk_pixbuf_read_pixels(read);
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 36; ++x) {
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(pixels[y * stride + x * 4 + c], image.rgba[(y * 36 + x) * 4 + c])
            << x << "," << y << "," << c;
      }
    }
  }
  g_object_unref(read);
}

TEST(IndicatorIcon, NoFolderNoIcon) {
  std::string error;
  // Without a folder there is nowhere to write the PNG, so create returns null and explains why.
  const auto backend = tray::indicator_backend(std::nullopt);
  EXPECT_EQ(backend->create(tray::tray_spec(false), {}, error), nullptr);
  EXPECT_EQ(error, "cannot write the tray icon image");
}

// On a virtual display that lasts as long as the process, as GTK's connection to it does.
TEST(IndicatorTray, SettingTheMarkIsNotAnActivation) {
  static const testing_support::VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start (package xvfb)";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ASSERT_TRUE(desktop::open_display()) << "GTK cannot open " << display.name();
  ASSERT_EQ(tray::indicator_unavailable(), std::nullopt);
  const TempDir temp;
  const auto backend = tray::indicator_backend(temp.sub("seekwell"));
  int activations = 0;
  tray::TrayHandlers handlers{[](const tray::IconEvent&) {},
                              [&](tray::TrayIcon&, std::string_view) { ++activations; }};
  std::string error;
  const auto icon = backend->create(tray::tray_spec(false), std::move(handlers), error);
  ASSERT_NE(icon, nullptr) << error;
  // Only sl_login is a check item; sl_show and unknown ids return false.
  EXPECT_TRUE(icon->set_checked("sl_login", true));
  EXPECT_TRUE(icon->set_checked("sl_login", false));
  EXPECT_FALSE(icon->set_checked("sl_show", true));  // not a check item
  EXPECT_FALSE(icon->set_checked("nothing", true));
  EXPECT_TRUE(icon->set_label("sl_show", "Quick Search"));
  EXPECT_FALSE(icon->set_label("nothing", "Quick Search"));
  // The second handler counts activations, and none of the set calls may trigger it.
  EXPECT_EQ(activations, 0);
  EXPECT_TRUE(std::filesystem::exists(temp.sub("seekwell/seekwell-tray.png")));
}

}  // namespace
