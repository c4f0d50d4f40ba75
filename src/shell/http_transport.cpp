#include "shell/http_transport.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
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
#include "shell/connection_stream.h"
#include "shell/file_limit.h"
#include "shell/json_shape.h"
#include "shell/request_guard.h"
#include "shell/shell_script.h"
#include "shell/worker_pool.h"

namespace shell {
namespace {

// Connections served at once, one thread each: far above what two pages open (a browser engine
// keeps at most six connections per host), and above what a local flood of stalled connections
// holds open, so that a page's request still finds a thread of its own. Beyond it connections
// wait for a thread. The listen queue holds as many (the kernel caps it at somaxconn), and the
// process may open a descriptor for each.
constexpr std::size_t kMaxConnections = 4096;
constexpr int kListenBacklog = 4096;
constexpr rlim_t kOpenFilesWanted = kMaxConnections + 1024;
// A page writes a request in one go; a connection whose headers or body stall this long is
// closed, so stalled connections give their threads back.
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

// Set on the accepting thread while it refuses a connection that got no thread of its own.
thread_local bool refusing_connection = false;

// The server, with its listening socket in reach (the library listens with a queue of 5). It
// serves each connection itself: request after request while the peer keeps it alive, each
// parsed and answered by the library, or none when the connection is refused.
class Server final : public httplib::Server {
 public:
  socket_t listening_socket() const { return svr_sock_; }

 private:
  bool process_and_close_socket(socket_t sock) override {
    try {
      if (!refusing_connection) serve(sock);
    } catch (const std::exception&) {
      // No memory for a request while a flood holds the address space: this connection ends,
      // the process goes on (a command's own failures are answered by the bridge).
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  void serve(socket_t sock) {
    using std::chrono::milliseconds, std::chrono::seconds, std::chrono::microseconds;
    const auto timeout = [](time_t sec, time_t usec) {
      return std::chrono::duration_cast<milliseconds>(seconds(sec) + microseconds(usec));
    };
    ConnectionStream stream(sock, timeout(read_timeout_sec_, read_timeout_usec_),
                            timeout(write_timeout_sec_, write_timeout_usec_));
    const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    for (size_t left = keep_alive_max_count_;
         left > 0 && stream.begin_request(seconds(keep_alive_timeout_sec_), stopping); --left) {
      bool closed = false;
      if (!process_request(stream, left == 1, closed, nullptr) || closed) return;
    }
  }
};

// The connections' threads. A connection that cannot get one is closed on the accepting thread
// at once: its job runs there in refusing mode, which serves nothing.
class PoolQueue final : public httplib::TaskQueue {
 public:
  explicit PoolQueue(ThreadStarter starter) : pool_(kMaxConnections, std::move(starter)) {}
  void enqueue(std::function<void()> fn) override {
    if (pool_.run(fn)) return;
    refusing_connection = true;
    fn();
    refusing_connection = false;
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  WorkerPool pool_;
};

// Where the answer of one request meets the connection thread that waits for it.
class ReplySlot {
 public:
  void put(Outcome outcome) {
    {
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
    }
    ready_.notify_one();
  }

  // The outcome, or none when the transport stops first.
  std::optional<Outcome> wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop, [&] { return outcome_.has_value(); });
    return std::move(outcome_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::optional<Outcome> outcome_;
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

// The whole body, or none after answering why it was not taken: larger than kMaxBody (declared,
// or sent in chunks or without a length), or cut short.
std::optional<std::string> read_body(const httplib::Request& req, const httplib::ContentReader& reader,
                                     httplib::Response& res) {
  std::string body;
  // A declared length is known to be within the limit here: reserved at once, the body never
  // grows by copies.
  const std::string declared = req.get_header_value("Content-Length");
  std::size_t declared_length = 0;
  std::from_chars(declared.data(), declared.data() + declared.size(), declared_length);
  body.reserve(std::min(declared_length, kMaxBody));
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
std::optional<Payload> read_payload(const httplib::Request& req, std::string body, std::string& error) {
  if (req.get_header_value("Content-Type") == "application/octet-stream") {
    return Payload(RawBytes{std::move(body)});
  }
  if (body.empty()) return Payload(nlohmann::json::object());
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
    return Payload(nlohmann::json::parse(body));
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace

uint16_t default_port(uid_t uid) { return static_cast<uint16_t>(61000 + uid % 4000); }

struct HttpTransport::Impl {
  Impl(Bridge& b, const config::AppContext& c, std::string s, ThreadStarter t)
      : bridge(b), context(c), secret(std::move(s)), starter(std::move(t)) {}

  void configure();
  bool allowed(const httplib::Request& req) const;
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res);
  void serve_page(const httplib::Request& req, httplib::Response& res);
  void serve_invoke(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void serve_events(httplib::Response& res);
  bool bind(uint16_t first_port, int attempts);

  Bridge& bridge;
  const config::AppContext& context;
  const std::string secret;
  const ThreadStarter starter;
  std::map<std::string, std::string, std::less<>> window_of_page;  // "/index.html" -> "main"
  Server server;
  std::stop_source stopping;
  std::thread listener;
  uint16_t port = 0;
};

void HttpTransport::Impl::configure() {
  for (const config::WindowConfig& w : context.windows) {
    window_of_page.emplace("/" + std::string(w.page), std::string(w.label));
  }
  server.new_task_queue = [this] { return new PoolQueue(starter); };
  // No page or reply may be kept by the web engine's cache: a cached page holds its address,
  // and with it the secret, in a file.
  server.set_default_headers({{"Cache-Control", "no-store"}});
  server.set_tcp_nodelay(true);  // a reply is one small write: do not hold it for an ACK
  server.set_keep_alive_max_count(1000);
  server.set_read_timeout(kReadTimeout);
  server.set_payload_max_length(kMaxBody);  // a declared length above it fails unread, as 413
  // SO_REUSEADDR only: the default also sets SO_REUSEPORT, which would let a second server
  // share a port in use instead of moving on to the next one.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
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
  std::optional<std::string> body = read_body(req, reader, res);
  if (!body) return;
  const bool large = body->size() >= kGiveBackAfter;
  std::string name = req.matches[1];
  auto slot = std::make_shared<ReplySlot>();
  auto answer = std::make_shared<Answer>(name, [slot](Outcome o) { slot->put(std::move(o)); });
  std::string error;
  if (std::optional<Payload> payload = read_payload(req, std::move(*body), error)) {
    bridge.invoke(Request{std::move(name), std::move(*payload),
                          std::string(header(req, kWindowHeader).value_or("")), answer});
  } else {
    answer->fail("invalid JSON arguments for command " + name + ": " + error);
  }
  answer.reset();  // a handler that kept no reference has answered (or been dropped) by now
  std::optional<Outcome> outcome = slot->wait(stopping.get_token());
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

bool HttpTransport::Impl::bind(uint16_t first_port, int attempts) {
  bool bound = false;
  for (int i = 0; !bound && first_port != 0 && i < attempts && first_port + i <= 65535; ++i) {
    bound = server.bind_to_port("127.0.0.1", first_port + i);
    if (bound) port = static_cast<uint16_t>(first_port + i);
  }
  if (!bound) {
    const int any = server.bind_to_any_port("127.0.0.1");
    if (any <= 0) return false;
    port = static_cast<uint16_t>(any);
  }
  // Listening again on a listening socket only resizes its queue.
  ::listen(server.listening_socket(), kListenBacklog);
  raise_open_file_limit(kOpenFilesWanted);
  return true;
}

HttpTransport::HttpTransport(Bridge& bridge, const config::AppContext& context, std::string secret,
                             ThreadStarter starter)
    : impl_(std::make_unique<Impl>(bridge, context, std::move(secret), std::move(starter))) {
  impl_->configure();
}

HttpTransport::~HttpTransport() { stop(); }

bool HttpTransport::start(uint16_t first_port, int attempts) {
  if (impl_->secret.empty() || impl_->listener.joinable()) return false;
  if (!impl_->bind(first_port, attempts)) return false;
  auto done = std::make_shared<std::atomic<bool>>(false);
  impl_->listener = std::thread([impl = impl_.get(), done] {
    impl->server.listen_after_bind();
    done->store(true);
  });
  // stop() only reaches a server that is running; wait for the loop to start (or fail).
  while (!impl_->server.is_running() && !done->load()) std::this_thread::yield();
  if (done->load()) {
    impl_->listener.join();
    return false;
  }
  return true;
}

void HttpTransport::stop() {
  if (!impl_->listener.joinable()) return;
  impl_->stopping.request_stop();
  impl_->server.stop();
  impl_->listener.join();
}

uint16_t HttpTransport::port() const { return impl_->port; }

std::string HttpTransport::page_url(std::string_view page) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + std::string(page) +
         "?" + kSecretParam + "=" + impl_->secret;
}

}  // namespace shell
