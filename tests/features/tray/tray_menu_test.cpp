/*
 * Checks the tray's icon and menu description, its menu and icon handlers, and build_tray, all
 * against fakes. FakeLogin stands in for the login-item service through a lookup that builds a
 * Service bound to it. FakeIcon records the labels and checkmarks the code writes, and Recorder
 * turns the three actions into strings. FakeBackend keeps the spec and handlers that build_tray
 * passes it, so a test can fire those handlers later. Control runs from build_tray to the backend,
 * then from the stored handlers to the actions, the login service and the icon.
 */
#include "features/tray/tray_menu.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "features/tray/glyph.h"

namespace {

using tray::IconEvent;
using tray::ItemKind;

// A login item whose reported status the test controls: `approval` keeps it from ever
// reporting enabled, as a system waiting for the user's approval does.
struct FakeLogin {
  // registered holds the last value passed to set.
  bool registered = false;
  // approval keeps is_enabled false whatever has been registered.
  bool approval = false;
  // When present is false, the lookup returns null, as if there were no login service.
  bool present = true;
  // Every set call is logged here in order, so a test can check each write.
  std::vector<bool> sets;

  login_item::ServiceLookup lookup() {
    // The lambda captures this, so the FakeLogin must outlive every lookup it hands out. Each call
    // builds a new Service.
    return [this]() -> std::unique_ptr<login_item::Service> {
      if (!present) return nullptr;
      return std::make_unique<Service>(*this);
    };
  }

  struct Service final : login_item::Service {
    explicit Service(FakeLogin& login) : login(login) {}
    bool is_enabled() override { return login.registered && !login.approval; }
    void set(bool on) override {
      login.sets.push_back(on);
      login.registered = on;
    }
    FakeLogin& login;
  };
};

struct FakeIcon final : tray::TrayIcon {
  std::map<std::string, bool, std::less<>> marks;
  std::map<std::string, std::string, std::less<>> labels;
  // Both setters report success by returning true.
  bool set_checked(std::string_view id, bool checked) override {
    marks[std::string(id)] = checked;
    return true;
  }
  bool set_label(std::string_view id, std::string_view label) override {
    labels[std::string(id)] = label;
    return true;
  }
};

struct Recorder {
  std::vector<std::string> calls;
  FakeLogin login;
  // The order toggle, show_main, quit, lookup must follow the order of TrayActions' fields.
  tray::TrayActions actions() {
    return {[this] { calls.push_back("toggle"); }, [this] { calls.push_back("show_main"); },
            [this] { calls.push_back("quit"); }, login.lookup()};
  }
};

TEST(TrayMenu, DescribesTheIconAndMenu) {
  const tray::TraySpec spec = tray::tray_spec(true);
  EXPECT_EQ(spec.id, "seekwell-tray");
  EXPECT_EQ(spec.tooltip, "Seekwell \xE2\x80\x94 quick search");
  EXPECT_FALSE(spec.image.is_template);  // no Linux tray tints a template: the glyph brings its own light outline
  EXPECT_EQ(spec.image.rgba, tray::tray_glyph_rgba().rgba);
  EXPECT_EQ(spec.image.width, 36u);
  EXPECT_EQ(spec.image.rgba.size(), 36u * 36u * 4u);
  EXPECT_FALSE(spec.menu_on_left_click);
  // Separators carry an empty id and label.
  const std::vector<std::tuple<ItemKind, std::string, std::string>> expected = {
      {ItemKind::item, "sl_show", "Quick Search   Alt+Space"},
      {ItemKind::item, "sl_open", "Open Seekwell"},
      {ItemKind::separator, "", ""},
      {ItemKind::check, "sl_login", "Launch at Login"},
      {ItemKind::separator, "", ""},
      {ItemKind::item, "sl_quit", "Quit Seekwell"},
  };
  ASSERT_EQ(spec.menu.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::tuple(spec.menu[i].kind, spec.menu[i].id, spec.menu[i].label), expected[i]) << i;
    // Only the login item is checked, and only because tray_spec got true.
    EXPECT_EQ(spec.menu[i].checked, spec.menu[i].id == "sl_login") << i;
  }
  // Passing false leaves the login item unchecked.
  EXPECT_FALSE(tray::tray_spec(false).menu[3].checked);
}

TEST(TrayMenu, TheQuickSearchItemNamesTheKeyOnlyWhileItMayWork) {
  FakeIcon icon;
  // With false the label drops the key, and with true it names Alt+Space.
  tray::show_hot_key(icon, false);
  EXPECT_EQ(icon.labels["sl_show"], "Quick Search");
  tray::show_hot_key(icon, true);
  EXPECT_EQ(icon.labels["sl_show"], "Quick Search   Alt+Space");
}

TEST(TrayMenu, ItemsCallTheirActions) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"sl_show", {"toggle"}}, {"sl_open", {"show_main"}}, {"sl_quit", {"quit"}}, {"sl_other", {}}, {"", {}}};
  for (const auto& [id, calls] : cases) {
    Recorder recorder;
    FakeIcon icon;
    tray::tray_menu_handler(recorder.actions(), icon, id);
    EXPECT_EQ(recorder.calls, calls) << id;
    // Plain items never write a checkmark and never call set on the login service.
    EXPECT_TRUE(icon.marks.empty()) << id;
    EXPECT_TRUE(recorder.login.sets.empty()) << id;
  }
}

TEST(TrayMenu, LoginItemFlipsAndShowsWhatTheSystemReports) {
  Recorder recorder;
  FakeIcon icon;
  // The handler sets the opposite of what is_enabled reports, then marks whatever is_enabled
  // reports afterwards.
  tray::tray_menu_handler(recorder.actions(), icon, "sl_login");
  EXPECT_EQ(recorder.login.sets, std::vector<bool>{true});
  EXPECT_TRUE(icon.marks["sl_login"]);
  tray::tray_menu_handler(recorder.actions(), icon, "sl_login");
  EXPECT_EQ(recorder.login.sets, (std::vector<bool>{true, false}));
  EXPECT_FALSE(icon.marks["sl_login"]);

  // Waiting for approval: never reported on, so each activation registers again.
  recorder.login.approval = true;
  // While approval is pending, is_enabled stays false. Each click therefore calls set(true),
  // giving true, false, true, true, and the mark stays off.
  tray::tray_menu_handler(recorder.actions(), icon, "sl_login");
  tray::tray_menu_handler(recorder.actions(), icon, "sl_login");
  EXPECT_EQ(recorder.login.sets, (std::vector<bool>{true, false, true, true}));
  EXPECT_FALSE(icon.marks["sl_login"]);
}

// With no service there is nothing to flip, and no call to set is made.
TEST(TrayMenu, WithoutLoginServiceTheMarkStaysOff) {
  Recorder recorder;
  recorder.login.present = false;
  FakeIcon icon;
  tray::tray_menu_handler(recorder.actions(), icon, "sl_login");
  EXPECT_FALSE(icon.marks["sl_login"]);
  EXPECT_TRUE(recorder.login.sets.empty());
}

// Of all these events, only a click of the left button on its release toggles the window.
TEST(TrayIconEvents, OnlyTheLeftReleaseToggles) {
  using K = IconEvent::Kind;
  using B = IconEvent::Button;
  using S = IconEvent::State;
  const std::vector<std::pair<IconEvent, bool>> cases = {
      {{K::click, B::left, S::up}, true},
      {{K::click, B::left, S::down}, false},
      {{K::click, B::right, S::up}, false},
      {{K::click, B::middle, S::up}, false},
      {{K::double_click, B::left, S::up}, false},
      {{K::enter}, false},
      {{K::move}, false},
      {{K::leave}, false},
  };
  for (const auto& [event, toggles] : cases) {
    Recorder recorder;
    tray::tray_event_handler(recorder.actions(), event);
    // Each case gets a fresh Recorder, so the count is exactly one call or none.
    EXPECT_EQ(recorder.calls.size(), toggles ? 1u : 0u);
  }
}

// When fail_with is non-empty, create copies it into error and returns null. Otherwise it keeps
// the spec and handlers and a raw pointer to the icon it returns.
struct FakeBackend final : tray::TrayBackend {
  std::string fail_with;
  tray::TraySpec made;
  tray::TrayHandlers handlers;
  // This pointer stays valid only while the caller holds the returned icon.
  FakeIcon* icon = nullptr;
  std::unique_ptr<tray::TrayIcon> create(const tray::TraySpec& spec, tray::TrayHandlers h,
                                         std::string& error) override {
    if (!fail_with.empty()) {
      error = fail_with;
      return nullptr;
    }
    made = spec;
    handlers = std::move(h);
    auto made_icon = std::make_unique<FakeIcon>();
    icon = made_icon.get();
    return made_icon;
  }
};

TEST(BuildTray, HandsBothHandlersToTheBackend) {
  Recorder recorder;
  FakeBackend backend;
  std::string error;
  // false leaves the login item unchecked in the spec the backend receives.
  const auto icon = tray::build_tray(backend, recorder.actions(), false, error);
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(backend.made.menu[3].checked);
  // The stored handlers act on the recorder's actions and the backend's own icon, just as the live
  // tray would.
  backend.handlers.on_icon_event({IconEvent::Kind::click, IconEvent::Button::left, IconEvent::State::up});
  backend.handlers.on_menu(*backend.icon, "sl_login");
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"toggle"});
  EXPECT_TRUE(backend.icon->marks["sl_login"]);

  // On failure, build_tray returns null and passes the backend's error through.
  backend.fail_with = "no menu";
  EXPECT_EQ(tray::build_tray(backend, recorder.actions(), false, error), nullptr);
  EXPECT_EQ(error, "no menu");
}

}  // namespace
