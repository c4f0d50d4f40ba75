/*
 * Tests the context the application is built with: its identity strings, updater settings, default
 * window icon, the two window configurations, the embedded page store and the table of shell
 * commands each window may call. Each test builds a fresh context with build_app_context() and
 * checks fields directly, so a changed setting shows up here as a failing expectation.
 */
#include "app/config/app_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace config {
namespace {

TEST(ShellConfigTest, IdentityAndUpdater) {
  AppContext c = build_app_context();
  EXPECT_EQ(c.product_name, "Seekwell");
  EXPECT_EQ(c.version, "0.9.31");
  EXPECT_EQ(c.identifier, "com.brambleway.seekwell");
  EXPECT_EQ(c.package_name, "seekwell");
  EXPECT_EQ(c.description, "Seekwell — fast file search and disk space analyzer, by Brambleway");
  EXPECT_TRUE(c.authors.empty());
  EXPECT_EQ(c.frontend_dist, "../ui");
  EXPECT_EQ(c.bundle_icons,
            (std::vector<std::string_view>{"icons/icon.ico", "icons/icon.png", "icons/icon.icns"}));
  EXPECT_TRUE(c.global_script_object);
  EXPECT_FALSE(c.security.content_security_policy);
  EXPECT_FALSE(c.security.asset_protocol);
  EXPECT_TRUE(c.security.asset_scope.empty());
  EXPECT_FALSE(c.security.isolation);

  // Endpoints are compared with updater_config applied to the build's SEEKWELL_UPDATE_BASE_URL, so
  // the test holds for whatever server the build names; of the public key only its length, 152, is
  // checked.
  EXPECT_EQ(c.updater.endpoints, updater_config(SEEKWELL_UPDATE_BASE_URL).endpoints);
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
}

// A build names its update server, or none: then it has no endpoint to ask.
TEST(ShellConfigTest, UpdateEndpointsOfAServerOrNone) {
  // The base gets two suffixes, the target-and-architecture file first and the plain latest.json
  // second.
  EXPECT_EQ(updater_config("https://updates.example.org").endpoints,
            (std::vector<std::string>{"https://updates.example.org/updates/latest-{{target}}-{{arch}}.json",
                                      "https://updates.example.org/updates/latest.json"}));
  // An empty base yields no endpoints, yet the public key is still filled.
  EXPECT_TRUE(updater_config("").endpoints.empty());
  EXPECT_EQ(updater_config("").pubkey.size(), 152u);
}

TEST(ShellConfigTest, WindowIconIs512SquareRgba) {
  AppContext c = build_app_context();
  EXPECT_EQ(c.default_window_icon.width, 512u);
  EXPECT_EQ(c.default_window_icon.height, 512u);
  // 512 × 512 pixels at four bytes each is 1,048,576 bytes.
  EXPECT_EQ(c.default_window_icon.rgba.size(), 1'048'576u);
}

TEST(ShellConfigTest, TwoWindowsInOrder) {
  AppContext c = build_app_context();
  const WindowConfig& main = c.windows[0];
  const WindowConfig& spotlight = c.windows[1];
  // window() hands back the address of the entry in windows itself, and null for a label it does
  // not know.
  EXPECT_EQ(c.window("main"), &main);
  EXPECT_EQ(c.window("spotlight"), &spotlight);
  EXPECT_EQ(c.window("settings"), nullptr);

  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Seekwell");
  EXPECT_EQ(main.size.width, 1480);
  EXPECT_EQ(main.size.height, 940);
  ASSERT_TRUE(main.min_size);
  EXPECT_EQ(main.min_size->width, 760);
  EXPECT_EQ(main.min_size->height, 560);
  EXPECT_TRUE(main.visible && main.resizable && main.decorations && main.shadow);
  EXPECT_FALSE(main.centered || main.transparent || main.always_on_top || main.skip_taskbar);

  EXPECT_EQ(spotlight.page, "spotlight.html");
  // The spotlight window has no title at all, not an empty one.
  EXPECT_FALSE(spotlight.title);
  EXPECT_EQ(spotlight.size.width, 680);
  EXPECT_EQ(spotlight.size.height, 460);
  EXPECT_FALSE(spotlight.min_size);
  EXPECT_TRUE(spotlight.centered && spotlight.transparent && spotlight.always_on_top &&
              spotlight.skip_taskbar);
  EXPECT_FALSE(spotlight.visible || spotlight.resizable || spotlight.decorations ||
               spotlight.shadow);

  // Flags the two windows share; the label printed on failure tells which one broke.
  for (const WindowConfig& w : c.windows) {
    EXPECT_TRUE(w.focus && w.focusable && w.closable && w.minimizable && w.maximizable &&
                w.file_drop)
        << w.label;
    EXPECT_FALSE(w.fullscreen || w.maximized) << w.label;
  }
}

// The colour a window shows before its page paints is the one its page's style sheet paints
// first: the window's ground and the page can never disagree into a flash of another colour.
TEST(ShellConfigTest, EachWindowsGroundIsTheColourItsPageNames) {
  // Each window's ground is printed as six lowercase hex digits and must appear in its page as
  // declaration, digits and a semicolon; for ground 0x0a0b0c and label main the page must contain
  // "--bg: #0a0b0c;".
  const AppContext c = build_app_context();
  const struct {
    std::string_view label;
    std::string declaration;  // in the page's style sheet, before the colour
  } cases[] = {{"main", "--bg: #"}, {"spotlight", "--opaque-ground: #"}};
  for (const auto& each : cases) {
    const WindowConfig* window = c.window(each.label);
    ASSERT_NE(window, nullptr) << each.label;
    // Six digits plus the terminating null; %06x pads small values, so 0xff prints as 0000ff.
    char hex[7];
    std::snprintf(hex, sizeof hex, "%06x", window->ground);
    // Page keys are the page names with a leading slash.
    const std::string* page = c.pages->find("/" + std::string(window->page));
    ASSERT_NE(page, nullptr) << each.label;
    EXPECT_NE(page->find(each.declaration + hex + ";"), std::string::npos) << each.label << " ground #" << hex;
  }
}

TEST(ShellConfigTest, OnlyThePageKeysResolve) {
  const PageStore& pages = *build_app_context().pages;
  // Exactly two keys, in this order.
  EXPECT_EQ(pages.keys(), (std::vector<std::string_view>{"/index.html", "/spotlight.html"}));
  for (std::string_view key : pages.keys()) {
    const std::string* text = pages.find(key);
    ASSERT_NE(text, nullptr) << key;
    EXPECT_NE(text->find("<head>"), std::string::npos) << key;
    // A second lookup returns the same pointer: a page is decoded on first use and kept.
    EXPECT_EQ(pages.find(key), text) << "decoded once and kept";
  }
  // Lookup is exact: no default page for "/", no key without its slash, no change of case or
  // extension, no match on an empty key.
  for (const char* key : {"/", "index.html", "/INDEX.HTML", "/index.htm", "icon.rgba", ""}) {
    EXPECT_EQ(pages.find(key), nullptr) << key;
  }
}

TEST(ShellConfigTest, DamagedBlobIsAnError) {
  static const unsigned char kJunk[] = {0xff, 0xff, 0xff, 0xff};
  // Constructing the store from undecodable bytes does not throw; the error comes only when the
  // page is first looked up.
  const EmbeddedBlob blobs[] = {{"/index.html", kJunk, sizeof kJunk, 100}};
  PageStore pages(blobs);
  EXPECT_THROW(pages.find("/index.html"), std::runtime_error);
}

TEST(ShellConfigTest, PermissionTableGrantsNinetySixCommandsToBothWindows) {
  std::span<const ShellGrant> table = build_app_context().permissions;
  std::map<std::string, int> per_group;
  for (const ShellGrant& grant : table) {
    ASSERT_TRUE(is_shell_command(grant.command)) << grant.command;
    // The group is the text after the prefix up to the first '|', so "shell:window|hide" counts
    // under window.
    std::string_view rest = grant.command.substr(kShellCommandPrefix.size());
    ++per_group[std::string(rest.substr(0, rest.find('|')))];
    EXPECT_TRUE(shell_command_allowed(table, grant.command, "main")) << grant.command;
    EXPECT_TRUE(shell_command_allowed(table, grant.command, "spotlight")) << grant.command;
    // Any label other than the two windows is refused every command.
    EXPECT_FALSE(shell_command_allowed(table, grant.command, "other")) << grant.command;
  }
  const std::map<std::string, int> want = {
      {"app", 8},    {"event", 4},    {"image", 5}, {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}, {"updater", 4},
  };
  // The group counts add up to 96, the size of the table.
  EXPECT_EQ(per_group, want);
  EXPECT_EQ(table.size(), 96u);
  // What moves or hides a window, and launch at login and the shortcut, stay with the back end.
  for (const char* denied : {"shell:window|hide", "shell:window|show", "shell:window|set_focus",
                             "shell:window|set_position", "shell:window|close",
                             "shell:autostart|enable", "shell:global-shortcut|register"}) {
    // These commands are absent from the table, so even the main window is refused them.
    EXPECT_FALSE(shell_command_allowed(table, denied, "main")) << denied;
  }
  // A name without the shell prefix is not a shell command.
  EXPECT_FALSE(is_shell_command("platform_info"));
}

}  // namespace
}  // namespace config
