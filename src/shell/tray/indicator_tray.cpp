#include "shell/tray/indicator_tray.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "shell/desktop/desktop_libraries.h"
#include "shell/page_address.h"

namespace tray {

namespace {

using desktop::checked_cast;
using desktop::gtk;
using desktop::indicator;

std::optional<std::string> png_bytes(const Image& image) {
  GdkPixbuf* pixbuf = gtk().gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                     static_cast<int>(image.width), static_cast<int>(image.height),
                                                     static_cast<int>(image.width * 4), nullptr, nullptr);
  if (pixbuf == nullptr) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  const gboolean saved = gtk().gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  desktop::glib().object_unref(pixbuf);
  if (!saved) return std::nullopt;
  std::string bytes(buffer, size);
  desktop::glib().free(buffer);
  return bytes;
}

GtkCheckMenuItem* as_check_item(GtkWidget* widget) {
  return checked_cast<GtkCheckMenuItem>(widget, gtk().check_menu_item_get_type);
}

class IndicatorTray;

// Where a Seekwell indicator finds its tray (g_object_get_data).
constexpr const char* kTrayKey = "seekwell-tray";

GtkStatusIcon* make_fallback_icon(AppIndicator* indicator);

void drop_fallback_icon(AppIndicator*, GtkStatusIcon* icon) {
  gtk().status_icon.set_visible(icon, FALSE);
  desktop::glib().object_unref(icon);
}

// Without an indicator host the indicator falls back to a GTK tray icon in the XEmbed system
// tray, and that icon of the library's own ignores a middle click but for a GTK assertion. This
// subclass of the indicator makes the fallback icon itself, so that it answers as the tray
// should: a left button's release is the icon's click, the right button opens the menu, and a
// middle click activates the menu's first item, as the indicator's secondary activation does.
void indicator_class_init(gpointer klass, gpointer) {
  auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
  indicator_class->fallback = make_fallback_icon;
  indicator_class->unfallback = drop_fallback_icon;
}

GType seekwell_indicator_type() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(AppIndicatorClass);
    info.class_init = indicator_class_init;
    info.instance_size = sizeof(AppIndicator);
    return desktop::glib().type_register_static(indicator().get_type(), "SeekwellIndicator", &info, GTypeFlags{});
  }();
  return type;
}

// What an item's "activate" signal needs to reach the handler.
struct ItemBinding {
  IndicatorTray* tray;
  std::string id;
  GtkWidget* widget;
  bool is_check;
};

class IndicatorTray final : public TrayIcon {
 public:
  explicit IndicatorTray(TrayHandlers handlers) : handlers_(std::move(handlers)) {}

  ~IndicatorTray() override {
    if (indicator_ != nullptr) desktop::glib().object_unref(indicator_);
    if (menu_ != nullptr) gtk().widget_destroy(menu_);
  }

  bool build(const TraySpec& spec, const std::filesystem::path& icon_dir, std::string& error) {
    tooltip_ = spec.tooltip;
    icon_file_ = icon_dir / (std::string(kIconName) + ".png");
    menu_ = gtk().menu_new();
    if (menu_ == nullptr) return fail(error, "cannot create the tray menu");
    desktop::glib().object_ref_sink(menu_);
    for (const MenuItem& item : spec.menu) {
      if (!add_item(item)) return fail(error, "cannot create the tray menu item " + item.id);
    }
    gtk().widget_show_all(menu_);
    indicator_ = static_cast<AppIndicator*>(desktop::glib().object_new(
        seekwell_indicator_type(), "id", spec.id.c_str(), "category", "ApplicationStatus", "icon-name",
        std::string(kIconName).c_str(), "icon-theme-path", icon_dir.c_str(), nullptr));
    if (indicator_ == nullptr) return fail(error, "cannot create the tray icon");
    desktop::glib().object_set_data(checked_cast<GObject>(indicator_, indicator().get_type), kTrayKey, this);
    indicator().set_title(indicator_, spec.tooltip.c_str());
    indicator().set_menu(indicator_, checked_cast<GtkMenu>(menu_, gtk().menu_get_type));
    if (GtkWidget* first = first_item()) indicator().set_secondary_activate_target(indicator_, first);
    indicator().set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return true;
  }

  bool set_label(std::string_view id, std::string_view label) override {
    for (const auto& binding : bindings_) {
      if (binding->id != id) continue;
      gtk().menu_item_set_label(checked_cast<GtkMenuItem>(binding->widget, gtk().menu_item_get_type),
                                std::string(label).c_str());
      return true;
    }
    return false;
  }

  // The XEmbed tray's icon, when the indicator falls back to one.
  GtkStatusIcon* make_status_icon() {
    GtkStatusIcon* icon = gtk().status_icon.new_from_file(icon_file_.c_str());
    if (icon == nullptr) return nullptr;
    gtk().status_icon.set_tooltip_text(icon, tooltip_.c_str());
    gtk().status_icon.set_title(icon, tooltip_.c_str());
    desktop::signal_connect(icon, "button-release-event", G_CALLBACK(on_icon_release), this);
    desktop::signal_connect(icon, "popup-menu", G_CALLBACK(on_icon_menu), this);
    gtk().status_icon.set_visible(icon, TRUE);
    return icon;
  }

  bool set_checked(std::string_view id, bool checked) override {
    for (const auto& binding : bindings_) {
      if (binding->id != id || !binding->is_check) continue;
      // Setting the mark emits "activate"; that is not a user's choice.
      setting_mark_ = true;
      gtk().check_menu_item_set_active(as_check_item(binding->widget), checked);
      setting_mark_ = false;
      return true;
    }
    return false;
  }

 private:
  static bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
  }

  static void on_activate(GtkMenuItem*, gpointer data) {
    const auto* binding = static_cast<const ItemBinding*>(data);
    if (binding->tray->setting_mark_) return;
    binding->tray->handlers_.on_menu(*binding->tray, binding->id);
  }

  GtkWidget* first_item() const { return bindings_.empty() ? nullptr : bindings_.front()->widget; }

  static gboolean on_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* tray = static_cast<IndicatorTray*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) {
      tray->handlers_.on_icon_event({IconEvent::Kind::click, IconEvent::Button::left, IconEvent::State::up});
    } else if (event->button == GDK_BUTTON_MIDDLE && !tray->bindings_.empty()) {
      tray->handlers_.on_menu(*tray, tray->bindings_.front()->id);
    }
    return FALSE;
  }

  static void on_icon_menu(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* tray = static_cast<IndicatorTray*>(data);
    gtk().menu_popup_at_pointer(checked_cast<GtkMenu>(tray->menu_, gtk().menu_get_type), nullptr);
  }

  bool add_item(const MenuItem& item) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case ItemKind::separator:
        widget = gtk().separator_menu_item_new();
        break;
      case ItemKind::item:
        widget = gtk().menu_item_new_with_label(item.label.c_str());
        break;
      case ItemKind::check:
        widget = gtk().check_menu_item_new_with_label(item.label.c_str());
        if (widget != nullptr) gtk().check_menu_item_set_active(as_check_item(widget), item.checked);
        break;
    }
    if (widget == nullptr) return false;
    gtk().menu_shell_append(checked_cast<GtkMenuShell>(menu_, gtk().menu_shell_get_type), widget);
    if (item.kind == ItemKind::separator) return true;
    bindings_.push_back(
        std::make_unique<ItemBinding>(ItemBinding{this, item.id, widget, item.kind == ItemKind::check}));
    desktop::signal_connect(widget, "activate", G_CALLBACK(on_activate), bindings_.back().get());
    return true;
  }

  TrayHandlers handlers_;
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  std::vector<std::unique_ptr<ItemBinding>> bindings_;
  bool setting_mark_ = false;
  std::string tooltip_;
  std::filesystem::path icon_file_;
};

GtkStatusIcon* make_fallback_icon(AppIndicator* indicator) {
  auto* tray = static_cast<IndicatorTray*>(
      desktop::glib().object_get_data(checked_cast<GObject>(indicator, desktop::indicator().get_type), kTrayKey));
  return tray == nullptr ? nullptr : tray->make_status_icon();
}

class IndicatorBackend final : public TrayBackend {
 public:
  explicit IndicatorBackend(std::optional<std::filesystem::path> icon_dir) : icon_dir_(std::move(icon_dir)) {}

  std::unique_ptr<TrayIcon> create(const TraySpec& spec, TrayHandlers handlers, std::string& error) override {
    if (!icon_dir_ || !write_icon_png(spec.image, *icon_dir_)) {
      error = "cannot write the tray icon image";
      return nullptr;
    }
    auto icon = std::make_unique<IndicatorTray>(std::move(handlers));
    if (!icon->build(spec, *icon_dir_, error)) return nullptr;
    return icon;
  }

 private:
  std::optional<std::filesystem::path> icon_dir_;
};

}  // namespace

std::optional<std::string> indicator_unavailable() { return desktop::unopened_libraries().indicator; }

std::optional<std::filesystem::path> write_icon_png(const Image& image, const std::filesystem::path& dir) {
  const std::optional<std::string> bytes = png_bytes(image);
  const std::filesystem::path file = dir / (std::string(kIconName) + ".png");
  if (!bytes || !platform::make_private_dirs(dir) || !platform::replace_file(file, *bytes))
    return std::nullopt;
  return file;
}

std::unique_ptr<TrayBackend> indicator_backend(std::optional<std::filesystem::path> icon_dir) {
  return std::make_unique<IndicatorBackend>(std::move(icon_dir));
}

std::unique_ptr<TrayBackend> indicator_backend() {
  return indicator_backend(shell::page_address_dir(
      [](const char* name) -> const char* { return std::getenv(name); }, platform::app_folder()));
}

}  // namespace tray
