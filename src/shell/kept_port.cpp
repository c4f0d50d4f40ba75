/*
 * Reads and writes the kept port file. Reading goes through platform::read_own_file and accepts
 * only decimal text ending in a line feed. Writing is skipped when the file already holds the
 * port.
 */
#include "shell/kept_port.h"

#include <charconv>
#include <string>

#include "base/platform.h"

namespace shell {

namespace {

std::optional<uint16_t> port_in(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // For example "8080\n" gives 8080, while "08080\n", "0\n", "8080 \n" and "70000\n" (out of range
  // for from_chars) give none.
  if (error != std::errc() || end != text.data() + text.size() || text.starts_with('0') || port == 0)
    return std::nullopt;
  return port;
}

}  // namespace

std::optional<uint16_t> kept_port(const std::filesystem::path& folder, uid_t user) {
  const std::optional<std::string> text = platform::read_own_file(folder / kKeptPortFile, user);
  return text ? port_in(*text) : std::nullopt;
}

void keep_port(const std::filesystem::path& folder, uint16_t port, uid_t user) {
  // An unreadable or invalid file compares unequal to any port and is replaced.
  if (kept_port(folder, user) == port || !platform::make_private_dirs(folder)) return;
  platform::replace_file(folder / kKeptPortFile, std::to_string(port) + "\n");
}

}  // namespace shell
