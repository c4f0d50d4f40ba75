/*
 * Finds the autostart folder from the environment and reads or writes the program's entry file
 * there, leaving the text checks to desktop_entry. The free functions look up a fresh service on
 * every call and do nothing when there is none.
 */
#include "features/login_item/autostart.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/own_program.h"
#include "features/login_item/desktop_entry.h"

namespace login_item {

namespace {

std::optional<std::filesystem::path> absolute_env(const platform::EnvLookup& env, const char* name) {
  const char* value = env(name);
  // An unset or relative value gives none, so autostart_dir falls back to the next variable.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// Entries are small; a larger file is not one of ours.
constexpr std::streamsize kMaxEntryBytes = 64 * 1024;

std::optional<std::string> read_small_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Reading one byte past the limit tells the cases apart: a 65536-byte file is kept, while a
  // 65537th byte refuses the file.
  std::string text(kMaxEntryBytes + 1, '\0');
  in.read(text.data(), kMaxEntryBytes + 1);
  if (in.gcount() > kMaxEntryBytes) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace

std::optional<std::filesystem::path> autostart_dir(const platform::EnvLookup& env) {
  // XDG_CONFIG_HOME takes precedence over HOME.
  if (auto config = absolute_env(env, "XDG_CONFIG_HOME")) return *config / "autostart";
  if (auto home = absolute_env(env, "HOME")) return *home / ".config" / "autostart";
  return std::nullopt;
}

AutostartEntry::AutostartEntry(std::filesystem::path dir, std::string program)
    : dir_(std::move(dir)), program_(std::move(program)) {}

bool AutostartEntry::is_enabled() {
  const std::optional<std::string> entry = read_small_file(dir_ / kEntryName);
  return entry && entry_starts(*entry, program_);
}

void AutostartEntry::set(bool on) {
  if (on) {
    // The entry is written only when the folder exists or could be made.
    if (platform::make_private_dirs(dir_))
      platform::replace_file(dir_ / kEntryName, autostart_entry(program_));
  } else {
    std::error_code ignored;
    // This overload does not throw, so a missing entry simply stays missing.
    std::filesystem::remove(dir_ / kEntryName, ignored);
  }
}

void AutostartEntry::follow_program() {
  const std::optional<std::string> entry = read_small_file(dir_ / kEntryName);
  // Entries that are off, missing, too large or already this program's are left as they are.
  if (entry && entry_starts_another(*entry, program_)) set(true);
}

std::unique_ptr<Service> autostart_service(const platform::EnvLookup& env,
                                           const std::optional<std::string>& program) {
  std::optional<std::filesystem::path> dir = autostart_dir(env);
  // With no folder or no program path there is no service, so callers do nothing.
  if (!dir || !program) return nullptr;
  return std::make_unique<AutostartEntry>(std::move(*dir), *program);
}

std::unique_ptr<Service> service() {
  return autostart_service([](const char* name) { return std::getenv(name); }, platform::own_program());
}

bool is_enabled(const ServiceLookup& lookup) {
  const std::unique_ptr<Service> found = lookup();
  return found && found->is_enabled();
}

void set(bool on, const ServiceLookup& lookup) {
  if (const std::unique_ptr<Service> found = lookup()) found->set(on);
}

void follow_program(const ServiceLookup& lookup) {
  if (const std::unique_ptr<Service> found = lookup()) found->follow_program();
}

}  // namespace login_item
