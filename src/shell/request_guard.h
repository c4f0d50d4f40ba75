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
// Pure function of the request's facts, so the rules are tested without a socket. The facts are
// read from a request's head as it arrives (head_facts), before any thread serves it; the HTTP
// library's parse of the same head is checked again by the same rules before a route runs.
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

// The facts of a whole request head (request line, header lines, each ended by CRLF, up to the
// empty line): the method, the first Host, Origin and X-Seekwell-Secret headers (names in any
// letter case, values without surrounding blanks) and the first "s" of the target's query. The
// views point into `head`. A head that is not one gives facts that check_request refuses.
RequestFacts head_facts(std::string_view head);

}  // namespace shell
