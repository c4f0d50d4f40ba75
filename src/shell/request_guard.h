// Who may talk to the shell's server: the check made before any route or handler runs.
//
// A request is let through only when all of these hold:
// - it carries the per-launch secret, in the header X-Seekwell-Secret or else in the query
//   parameter "s" (an event source cannot set headers); when the header is present it alone
//   counts;
// - its Host header names the loopback address and the server's port, "127.0.0.1:<port>" or
//   "localhost:<port>", which defeats DNS rebinding: a foreign name resolving to 127.0.0.1
//   still arrives with its own name;
// - a request that may change state (anything but GET and HEAD) carries an Origin header
//   "http://127.0.0.1:<port>" or "http://localhost:<port>": another site in a browser cannot
//   send commands even if it guessed the address.
// Pure function of the request's facts, so the rules are tested without a socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace shell {

inline constexpr char kSecretHeader[] = "X-Seekwell-Secret";
inline constexpr char kSecretParam[] = "s";

struct RequestFacts {
  std::string_view method;
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> secret_header;
  std::optional<std::string_view> secret_param;
};

enum class Verdict { kAllowed, kWrongSecret, kWrongHost, kWrongOrigin };

Verdict check_request(const RequestFacts& request, std::string_view secret, uint16_t port);

}  // namespace shell
