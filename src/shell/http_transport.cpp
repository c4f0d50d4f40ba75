#include "shell/http_transport.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/memory_policy.h"
#include "base/unique_fd.h"
#include "shell/connection_stream.h"
#include "shell/file_limit.h"
#include "shell/json_shape.h"
#include "shell/request_guard.h"
#include "shell/shell_script.h"
#include "shell/worker_pool.h"

namespace shell {
namespace {

// The kernel caps the listen queue at somaxconn.
constexpr int kListenBacklog = 4096;
// Requests answered on one connection before it is closed.
constexpr std::size_t kRequestsPerConnection = 1000;
// A page writes a request in one go; a connection whose body stalls this long is closed, so a
// stalled body gives its thread back.
constexpr std::chrono::seconds kReadTimeout{2};
// The largest body taken. The largest request a page sends is a delete of the Collector's paths:
// 100,000 paths of 330 bytes on average fit (real paths average well under 200), while the
// longest paths Linux allows (4 KiB) would need 400 MiB for as many, a size no request may cost.
// A larger body is answered 413 and never kept.
constexpr std::size_t kMaxBody = 32 << 20;
constexpr std::string_view kBodyTooLarge = "request body too large: the limit is 32 MiB";
// After a request whose body was at least this large, the free pages its document left in the
// heap's arenas are given back to the system: glibc keeps them otherwise.
constexpr std::size_t kGiveBackAfter = 1 << 20;
// An idle event stream writes a comment this often: the write is how a page that has gone
// away is found, and its thread freed.
constexpr std::chrono::milliseconds kHeartbeat{10'000};
// First bytes of an event stream: the delay before an event source reconnects.
constexpr std::string_view kStreamStart = "retry: 1000\n\n";
constexpr std::string_view kHeartbeatFrame = ":\n\n";

// The library as the parser and writer of one request at a time: the front reads the heads and
// the transport owns the sockets and threads.
class Server final : public httplib::Server {
 public:
  // The library writes a response's body only while its listening socket is set: so set it is
  // while the transport serves, and unset once it stops, which ends the bodies being written.
  void serving(int listening) { svr_sock_ = listening; }
  void stopping() { svr_sock_ = INVALID_SOCKET; }

  // Answers the request at the start of `bytes` (read from `sock` so far), the connection's last
  // when `last`. The bytes read past it when the connection stays open for another request; none
  // when it has ended.
  std::optional<std::string> answer(int sock, std::string bytes, bool last) {
    using std::chrono::milliseconds, std::chrono::seconds, std::chrono::microseconds;
    const auto timeout = [](time_t sec, time_t usec) {
      return std::chrono::duration_cast<milliseconds>(seconds(sec) + microseconds(usec));
    };
    ConnectionStream stream(sock, std::move(bytes), timeout(read_timeout_sec_, read_timeout_usec_),
                            timeout(write_timeout_sec_, write_timeout_usec_));
    bool closed = false;
    try {
      if (!process_request(stream, last, closed, nullptr) || closed || last) return std::nullopt;
    } catch (const std::exception&) {
      // No memory for a request while a flood holds the address space: this connection ends,
      // the process goes on (a command's own failures are answered by the bridge).
      return std::nullopt;
    }
    return stream.take_unread();
  }
};

// A listening socket on 127.0.0.1:port (0: any free port); -1 when it cannot be had. Only
// SO_REUSEADDR: SO_REUSEPORT would let a second server share a port in use instead of moving on.
int listen_on(uint16_t port) {
  platform::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) return -1;
  int yes = 1;
  ::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(sock.get(), kListenBacklog) != 0)
    return -1;
  return sock.release();
}

uint16_t bound_port(int sock) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

// Where the answer of one request meets the connection thread that waits for it.
class ReplySlot {
 public:
  void put(request::Outcome outcome) {
    {
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
    }
    ready_.notify_one();
  }

  // The outcome, or none when the transport stops first.
  std::optional<request::Outcome> wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop, [&] { return outcome_.has_value(); });
    return std::move(outcome_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::optional<request::Outcome> outcome_;
};

std::optional<std::string_view> header(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<std::string_view> param(const httplib::Request& req, const char* name) {
  auto it = req.params.find(name);
  if (it == req.params.end()) return std::nullopt;
  return std::string_view(it->second);
}

// A body with a known length goes out as a content provider, which the server never
// compresses; set_content would be brotli-compressed at full quality for browsers.
void send(httplib::Response& res, int status, std::string body, const char* type) {
  res.status = status;
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), type,
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

void send_text(httplib::Response& res, int status, std::string text) {
  send(res, status, std::move(text), "text/plain; charset=utf-8");
}

// 403 "forbidden", after which the connection ends: a refused request's body is never read,
// neither as a body nor as the next request. The text goes out whole; then its provider reports
// a failure, which is how the library is told to close the connection.
void send_refusal(httplib::Response& res) {
  static constexpr std::string_view kForbidden = "forbidden";
  res.status = 403;
  res.set_header("Connection", "close");
  res.set_content_provider(kForbidden.size(), "text/plain; charset=utf-8",
                           [](size_t, size_t, httplib::DataSink& sink) {
                             sink.write(kForbidden.data(), kForbidden.size());
                             return false;
                           });
}

// The most bytes the body of `req` may hold: its declared length, else the limit for a body sent
// in chunks; nothing without either.
std::size_t body_bytes(const httplib::Request& req) {
  if (req.has_header("Content-Length")) {
    const std::string declared = req.get_header_value("Content-Length");
    std::size_t length = 0;
    std::from_chars(declared.data(), declared.data() + declared.size(), length);
    return std::min(length, kMaxBody);
  }
  return req.has_header("Transfer-Encoding") ? kMaxBody : 0;
}

// The whole body, or none after answering why it was not taken: larger than kMaxBody (declared,
// or sent in chunks or without a length), or cut short.
std::optional<std::string> read_body(const httplib::Request& req, const httplib::ContentReader& reader,
                                     httplib::Response& res) {
  std::string body;
  // A declared length is known to be within the limit here: reserved at once, the body never
  // grows by copies.
  body.reserve(body_bytes(req));
  bool too_large = false;
  const bool complete = reader([&](const char* data, size_t length) {
    too_large = length > kMaxBody - body.size();
    if (!too_large) body.append(data, length);
    return !too_large;
  });
  if (complete) return body;
  if (too_large || res.status == 413) {
    send_text(res, 413, std::string(kBodyTooLarge));
  } else {
    send_text(res, 400, "the request body was cut short");
  }
  return std::nullopt;
}

// The page's arguments: raw bytes when it says so, else a JSON value ({} for an empty body).
std::optional<request::Payload> read_payload(const httplib::Request& req, std::string body, std::string& error) {
  if (req.get_header_value("Content-Type") == "application/octet-stream") {
    return request::Payload(request::RawBytes{std::move(body)});
  }
  if (body.empty()) return request::Payload(nlohmann::json::object());
  const JsonShape shape = json_shape(body);
  if (shape.depth > kMaxJsonDepth) {
    error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return std::nullopt;
  }
  if (shape.values > kMaxJsonValues) {
    error = "more than " + std::to_string(kMaxJsonValues) + " values";
    return std::nullopt;
  }
  try {
    return request::Payload(nlohmann::json::parse(body));
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace

struct HttpTransport::Impl {
  Impl(Bridge& b, const config::AppContext& c, std::string s, ThreadStarter t, TransportLimits l)
      : bridge(b), context(c), secret(std::move(s)), limits(std::move(l)), pool(limits.connection_threads, std::move(t)) {}

  void configure();
  bool admits(std::string_view head) const;
  void serve_connection(ReadyConnection connection);
  bool allowed(const httplib::Request& req) const;
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res);
  void serve_page(const httplib::Request& req, httplib::Response& res);
  void serve_invoke(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void serve_events(httplib::Response& res);
  bool bind(const PortChoice& ports);

  Bridge& bridge;
  const config::AppContext& context;
  const std::string secret;
  const TransportLimits limits;
  std::map<std::string, std::string, std::less<>> window_of_page;  // "/index.html" -> "main"
  Server server;
  std::stop_source stopping;
  std::unique_ptr<HeadFront> front;
  WorkerPool pool;  // after the front: its jobs hand connections back to the front
  std::thread listener;
  uint16_t port = 0;
};

void HttpTransport::Impl::configure() {
  for (const config::WindowConfig& w : context.windows) {
    window_of_page.emplace("/" + std::string(w.page), std::string(w.label));
  }
  // No page or reply may be kept by the web engine's cache: a cached page holds its address,
  // and with it the secret, in a file.
  server.set_default_headers({{"Cache-Control", "no-store"}});
  server.set_read_timeout(kReadTimeout);
  server.set_keep_alive_max_count(kRequestsPerConnection);  // what the answers say
  // A kept-alive connection waits in the front as long as for its first head; the answers say so.
  server.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.heads.head_deadline).count());
  server.set_payload_max_length(kMaxBody);  // a declared length above it fails unread, as 413
  // The guard reads only the headers, so a refused request is answered before its body: at
  // once, and also in place of a "100 Continue" that would invite the body.
  server.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
  server.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    return guard(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
  });
  server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    serve_events(res);
  });
  server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    serve_page(req, res);
  });
  server.Post("/invoke/(.+)",
              [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                serve_invoke(req, res, reader);
              });
}

bool HttpTransport::Impl::admits(std::string_view head) const {
  return check_request(head_facts(head), secret, port) == Verdict::kAllowed;
}

// On a connection thread: one request, then the connection goes back to the front for the next.
// A connection that gets no thread is closed unanswered.
void HttpTransport::Impl::serve_connection(ReadyConnection connection) {
  const int sock = connection.sock;
  const bool taken = pool.run([this, connection = std::move(connection)]() mutable {
    const bool last = connection.served + 1 >= kRequestsPerConnection;
    std::optional<std::string> unread = server.answer(connection.sock, std::move(connection.bytes), last);
    if (!unread) {
      ::shutdown(connection.sock, SHUT_RDWR);
      ::close(connection.sock);
      return;
    }
    front->resume(ReadyConnection{connection.sock, std::move(*unread), connection.served + 1});
  });
  if (!taken) ::close(sock);
}

// The library's parse of the head is checked again by the same rules: the front's admission
// spares the threads, this one decides what the routes see.
bool HttpTransport::Impl::allowed(const httplib::Request& req) const {
  RequestFacts facts{req.method, header(req, "Host"), header(req, "Origin"),
                     header(req, kSecretHeader), param(req, kSecretParam)};
  return check_request(facts, secret, port) == Verdict::kAllowed;
}

httplib::Server::HandlerResponse HttpTransport::Impl::guard(const httplib::Request& req,
                                                            httplib::Response& res) {
  if (allowed(req)) return httplib::Server::HandlerResponse::Unhandled;
  send_refusal(res);
  return httplib::Server::HandlerResponse::Handled;
}

void HttpTransport::Impl::serve_page(const httplib::Request& req, httplib::Response& res) {
  const std::string* page = context.pages->find(req.path);
  if (page == nullptr) {
    res.status = 404;
    return;
  }
  auto window = window_of_page.find(req.path);
  std::string label = window == window_of_page.end() ? std::string() : window->second;
  send(res, 200, inject_script(*page, shell_script(secret, label)), "text/html; charset=utf-8");
}

void HttpTransport::Impl::serve_invoke(const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
  // The body's share of the bytes in flight is taken before it is read and held until the
  // request is answered, when its document is gone too.
  const std::optional<BodyBudget::Share> share = limits.bodies->take(body_bytes(req), stopping.get_token());
  if (!share) {
    send_text(res, 503, "the shell is shutting down");
    return;
  }
  std::optional<std::string> body = read_body(req, reader, res);
  if (!body) return;
  const bool large = body->size() >= kGiveBackAfter;
  std::string name = req.matches[1];
  auto slot = std::make_shared<ReplySlot>();
  auto answer = std::make_shared<request::Answer>(name, [slot](request::Outcome o) { slot->put(std::move(o)); });
  std::string error;
  if (std::optional<request::Payload> payload = read_payload(req, std::move(*body), error)) {
    bridge.invoke(request::Request{std::move(name), std::move(*payload),
                                   std::string(header(req, kWindowHeader).value_or("")), answer});
  } else {
    answer->fail("invalid JSON arguments for command " + name + ": " + error);
  }
  answer.reset();  // a handler that kept no reference has answered (or been dropped) by now
  std::optional<request::Outcome> outcome = slot->wait(stopping.get_token());
  // Answered: a synchronous command's document is gone by now, an asynchronous one's as its
  // task ends (what is left then goes back at the next large request).
  if (large) memory_policy::give_back_free_pages();
  if (!outcome) {
    // A provider's body is no longer written once the server is shutting down; this short text
    // goes out as a plain body.
    res.status = 503;
    res.set_content("the shell is shutting down", "text/plain; charset=utf-8");
  } else if (outcome->ok) {
    send(res, 200, std::move(outcome->body), "application/json; charset=utf-8");
  } else {
    send_text(res, 500, std::move(outcome->body));
  }
}

void HttpTransport::Impl::serve_events(httplib::Response& res) {
  std::shared_ptr<EventQueue> queue = bridge.subscribe();
  res.set_chunked_content_provider(
      "text/event-stream",
      [queue, stop = stopping.get_token(), started = false](size_t, httplib::DataSink& sink) mutable {
        if (!started) {
          started = true;
          return sink.write(kStreamStart.data(), kStreamStart.size());
        }
        std::string frames;
        if (!queue->take(stop, kHeartbeat, frames)) {
          sink.done();
          return true;
        }
        if (frames.empty()) frames = kHeartbeatFrame;
        return sink.write(frames.data(), frames.size());
      },
      [queue](bool) { queue->close(); });
}

bool HttpTransport::Impl::bind(const PortChoice& ports) {
  int sock = ports.kept != 0 ? listen_on(ports.kept) : -1;
  for (int i = 0; sock < 0 && ports.first != 0 && i < ports.attempts && ports.first + i <= 65535; ++i)
    sock = listen_on(static_cast<uint16_t>(ports.first + i));
  if (sock < 0) sock = listen_on(0);
  if (sock < 0) return false;
  port = bound_port(sock);
  server.serving(sock);
  front = std::make_unique<HeadFront>(
      sock, limits.heads, [this](std::string_view head) { return admits(head); },
      [this](ReadyConnection c) { serve_connection(std::move(c)); }, limits.clock);
  if (!front->ready()) {
    front.reset();
    return false;
  }
  raise_open_file_limit(limits.heads.max_waiting + limits.connection_threads + 1024);
  return true;
}

HttpTransport::HttpTransport(Bridge& bridge, const config::AppContext& context, std::string secret,
                             ThreadStarter starter, TransportLimits limits)
    : impl_(std::make_unique<Impl>(bridge, context, std::move(secret), std::move(starter), std::move(limits))) {
  impl_->configure();
}

HttpTransport::~HttpTransport() { stop(); }

bool HttpTransport::start(const PortChoice& ports) {
  if (impl_->secret.empty() || impl_->front) return false;
  if (!impl_->bind(ports)) return false;
  impl_->listener = std::thread([front = impl_->front.get()] { front->run(); });
  return true;
}

// Waiting requests and event streams end first, then the front (no new request is admitted),
// then the threads with what they serve; their connections are closed as they come back.
void HttpTransport::stop() {
  if (!impl_->listener.joinable()) return;
  impl_->stopping.request_stop();
  impl_->server.stopping();
  impl_->front->stop();
  impl_->listener.join();
  impl_->pool.shutdown();
}

uint16_t HttpTransport::port() const { return impl_->port; }

std::string HttpTransport::page_url(std::string_view page) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + std::string(page) +
         "?" + kSecretParam + "=" + impl_->secret;
}

}  // namespace shell
