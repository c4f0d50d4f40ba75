// The updater's way to the network: one GET at a time, its body kept in memory and bounded in
// size and time. The real client is curl_http.h; tests hand in a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace update {

// Called for every piece of a body as it arrives, with its length and the length the server
// announced (none when it announced none).
using OnPiece = std::function<void(size_t length, std::optional<uint64_t> total)>;

struct Fetch {
  uint64_t max_bytes;     // a longer body fails the fetch
  long timeout_seconds;   // for the whole transfer
  OnPiece on_piece;       // may be empty
};

struct Response {
  long status;  // the HTTP status of the last answer (after redirects)
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The server's answer, whatever its status; or why none came whole: no connection, a TLS or
  // protocol failure, the time ran out, the body was longer than allowed or ended early.
  virtual std::variant<Response, std::string> get(const std::string& url, const Fetch& fetch) = 0;
};

}  // namespace update
