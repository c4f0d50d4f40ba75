/*
 * Implements FileManager by calling ShowItems on the session bus through the GIO table, loading
 * GIO first. Each call fetches the bus, sends one synchronous call and releases the bus and reply.
 */
#include "features/platform/file_manager.h"

#include "features/platform/gio_text.h"

namespace platform {

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kObject = "/org/freedesktop/FileManager1";

class DbusFileManager final : public FileManager {
 public:
  std::optional<std::string> show_item(const std::string& path) override {
    if (const std::optional<std::string> missing = load_gio()) return missing;
    GError* error = nullptr;
    // GIO hands back a reference to the session bus connection, which must be released below.
    GDBusConnection* bus = gio().bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return take_message(error);
    const std::string uri = file_uri(path);
    // The ^as format reads a NULL-terminated array of C strings.
    const char* uris[] = {uri.c_str(), nullptr};
    // No start-up notification id: the file manager raises its own window.
    GVariant* reply = gio().dbus_connection_call_sync(bus, kName, kObject, kName, "ShowItems",
                                                  gio().variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  -1, nullptr, &error);
    // Released before the reply is checked so that both the failure and the success path give it
    // back.
    gio().object_unref(bus);
    if (reply == nullptr) return take_message(error);
    // Only success matters; the reply's contents are never read.
    gio().variant_unref(reply);
    return std::nullopt;
  }
};

}  // namespace

FileManager& dbus_file_manager() {
  static DbusFileManager manager;
  return manager;
}

}  // namespace platform
