// The port the pages were last served on, kept in the application folder and tried first at
// the next start.
//
// A page's local storage (its columns, switches, dismissed notices) belongs to its origin, and
// the origin holds the port. The user's default port (transport.h) keeps it from run to run
// while that port is free; once another program holds it, the server moves to another port, and
// without a memory of it each start would land on a new one and find the storage empty. So the
// port that served is written to kKeptPortFile, and tried before the default: the origin stays
// while that port is free, wherever it came from.
//
// The file is one of the program's own (platform::read_own_file): a link, something other than
// a regular file or another user's file is not read, so nobody else picks the port the pages,
// with their secret, are served on. It holds the port in decimal and a line feed; anything else
// is no port.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace shell {

inline constexpr std::string_view kKeptPortFile = "last-port";

// The port kept in `folder`; none when there is none or it is not a port.
std::optional<uint16_t> kept_port(const std::filesystem::path& folder, uid_t user = ::geteuid());

// Keeps `port` in `folder` (made when missing), unless it is kept there already. Best effort: a
// port that cannot be kept only costs the next start the same origin.
void keep_port(const std::filesystem::path& folder, uint16_t port, uid_t user = ::geteuid());

}  // namespace shell
