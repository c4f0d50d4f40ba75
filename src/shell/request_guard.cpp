/*
 * Reads the few facts the guard needs straight from a raw request head, then judges them in a
 * fixed order: the secret, then the Host, then the Origin for methods that may change state.
 * head_facts keeps views into the head, so the head must outlive the facts passed to
 * check_request. Parsing is lenient: lines without a colon are skipped, and facts that are not
 * found stay absent.
 */
#include "shell/request_guard.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "shell/secret.h"

namespace shell {
namespace {

// Only these exact spellings are accepted; other letter cases and [::1] are not.
constexpr std::string_view kLoopbackNames[] = {"127.0.0.1", "localhost"};

// "<loopback name>:<port>" after `prefix`.
bool names_loopback(std::string_view value, std::string_view prefix, uint16_t port) {
  if (!value.starts_with(prefix)) return false;
  value.remove_prefix(prefix.size());
  // Eight bytes hold the at most five digits of any uint16_t, so to_chars cannot run out of room
  // here.
  char digits[8];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port);
  std::string_view port_text(digits, static_cast<size_t>(end - digits));
  for (std::string_view name : kLoopbackNames) {
    // The size test makes the match exact. For port 8080, "localhost:8080" passes, while
    // "localhost:80800" and "localhost.evil:8080" fail.
    if (value.size() == name.size() + 1 + port_text.size() && value.starts_with(name) &&
        value[name.size()] == ':' && value.ends_with(port_text)) {
      return true;
    }
  }
  return false;
}

// Any other method, including an unknown or empty one, must show an allowed Origin.
bool changes_state(std::string_view method) { return method != "GET" && method != "HEAD"; }

// Compares letters without regard to ASCII case, so "host" and "HOST" both match Host.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view trimmed(std::string_view value) {
  constexpr std::string_view kBlanks = " \t";
  const size_t first = value.find_first_not_of(kBlanks);
  // An all-blank value becomes empty rather than absent, so the header still counts as seen.
  if (first == std::string_view::npos) return {};
  return value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
}

// The first value of `key` in the query of a request target ("/page?a=1&s=...").
std::optional<std::string_view> query_value(std::string_view target, std::string_view key) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  // The fragment is cut off before the pairs are split, so "?s=abc#x" yields "abc".
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    // When no '&' follows, the pair is the whole rest, and min stops the removal at the end.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    const size_t equals = pair.find('=');
    // Values are returned undecoded, and a pair without '=' is skipped.
    if (equals != std::string_view::npos && pair.substr(0, equals) == key) return pair.substr(equals + 1);
  }
  return std::nullopt;
}

// Sets `slot` to the header's value the first time the header is seen.
void take_first(std::optional<std::string_view>& slot, std::string_view value) {
  if (!slot) slot = trimmed(value);
}

}  // namespace

RequestFacts head_facts(std::string_view head) {
  RequestFacts facts;
  const size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const size_t method_end = request_line.find(' ');
  // Without a CRLF or a space in the request line, every fact stays absent, and the missing secret
  // then fails the check.
  if (line_end == std::string_view::npos || method_end == std::string_view::npos) return facts;
  facts.method = request_line.substr(0, method_end);
  const std::string_view rest = request_line.substr(method_end + 1);
  // Only the target, up to the space before the protocol version, is searched for the query.
  facts.secret_param = query_value(rest.substr(0, rest.find(' ')), kSecretParam);
  for (std::string_view lines = head.substr(line_end + 2); !lines.empty();) {
    const size_t end = lines.find("\r\n");
    const std::string_view line = lines.substr(0, end);
    // The head's last line may lack a CRLF. The empty line ending a head has no colon and is
    // skipped.
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (same_name(name, "Host")) take_first(facts.host, value);
    else if (same_name(name, "Origin")) take_first(facts.origin, value);
    else if (same_name(name, kSecretHeader)) take_first(facts.secret_header, value);
  }
  return facts;
}

Verdict check_request(const RequestFacts& request, std::string_view secret, uint16_t port) {
  std::optional<std::string_view> offered =
      request.secret_header ? request.secret_header : request.secret_param;
  // The secret is checked first, with a comparison whose time does not depend on where the texts
  // differ.
  if (!offered || !secrets_equal(*offered, secret)) return Verdict::kWrongSecret;
  if (!request.host || !names_loopback(*request.host, "", port)) return Verdict::kWrongHost;
  if (changes_state(request.method) &&
      (!request.origin || !names_loopback(*request.origin, "http://", port))) {
    return Verdict::kWrongOrigin;
  }
  return Verdict::kAllowed;
}

}  // namespace shell
