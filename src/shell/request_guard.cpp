#include "shell/request_guard.h"

#include <charconv>

#include "shell/secret.h"

namespace shell {
namespace {

constexpr std::string_view kLoopbackNames[] = {"127.0.0.1", "localhost"};

// "<loopback name>:<port>" after `prefix`.
bool names_loopback(std::string_view value, std::string_view prefix, uint16_t port) {
  if (!value.starts_with(prefix)) return false;
  value.remove_prefix(prefix.size());
  char digits[8];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port);
  std::string_view port_text(digits, static_cast<size_t>(end - digits));
  for (std::string_view name : kLoopbackNames) {
    if (value.size() == name.size() + 1 + port_text.size() && value.starts_with(name) &&
        value[name.size()] == ':' && value.ends_with(port_text)) {
      return true;
    }
  }
  return false;
}

bool changes_state(std::string_view method) { return method != "GET" && method != "HEAD"; }

}  // namespace

Verdict check_request(const RequestFacts& request, std::string_view secret, uint16_t port) {
  std::optional<std::string_view> offered =
      request.secret_header ? request.secret_header : request.secret_param;
  if (!offered || !secrets_equal(*offered, secret)) return Verdict::kWrongSecret;
  if (!request.host || !names_loopback(*request.host, "", port)) return Verdict::kWrongHost;
  if (changes_state(request.method) &&
      (!request.origin || !names_loopback(*request.origin, "http://", port))) {
    return Verdict::kWrongOrigin;
  }
  return Verdict::kAllowed;
}

}  // namespace shell
