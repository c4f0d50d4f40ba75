/*
 * Chooses a folder for the page address, checks it and writes the address file, then prints only
 * the file's path. publish_page_address ties page_address_dir and write_page_address to the real
 * environment and the application folder. withdraw_page_address removes the file again.
 * has_display lets the caller tell whether a display exists at all.
 */
#include "shell/page_address.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace shell {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so DISPLAY= with no value means no display.
bool set(const platform::EnvLookup& env, const char* name) {
  const char* value = env(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

bool has_display(const platform::EnvLookup& env) {
  return set(env, "DISPLAY") || set(env, "WAYLAND_DISPLAY");
}

std::optional<fs::path> page_address_dir(const platform::EnvLookup& env,
                                         const std::optional<fs::path>& fallback) {
  const char* runtime = env("XDG_RUNTIME_DIR");
  // A relative or empty XDG_RUNTIME_DIR is ignored in favour of the fallback, so the address never
  // lands relative to the working directory.
  if (runtime != nullptr && runtime[0] == '/') return fs::path(runtime) / "seekwell";
  return fallback;
}

std::optional<fs::path> write_page_address(const fs::path& dir, std::string_view url, uid_t owner) {
  fs::path file = dir / "url";
  std::string text(url);
  text += '\n';
  if (!platform::make_private_dirs(dir)) return std::nullopt;
  // A refused folder leaves nothing written. Only its fault reaches standard error, never the
  // address.
  if (std::optional<std::string> fault = platform::private_folder_fault(dir, owner)) {
    std::fprintf(stderr, "seekwell: the page address is not written: %s\n", fault->c_str());
    return std::nullopt;
  }
  if (!platform::replace_file(file, text, platform::Lifetime::kThisRun)) return std::nullopt;
  return file;
}

std::optional<fs::path> publish_page_address(std::string_view url) {
  auto env = [](const char* name) -> const char* { return std::getenv(name); };
  std::optional<fs::path> dir = page_address_dir(env, platform::app_folder());
  std::optional<fs::path> file = dir ? write_page_address(*dir, url) : std::nullopt;
  if (!file) return std::nullopt;
  // The flush shows the path at once even when standard output is a pipe and would otherwise be
  // buffered.
  std::printf("Seekwell is running without a display; the page address is in %s\n", file->c_str());
  std::fflush(stdout);
  return file;
}

void withdraw_page_address(const fs::path& file) {
  // The error_code overload never throws, so a file already gone or not removable is silently
  // left.
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace shell
