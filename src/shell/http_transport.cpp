#include "shell/http_transport.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "shell/file_limit.h"
#include "shell/json_depth.h"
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
// The largest body taken: no page's arguments come near it (a list of many thousand paths is a
// few megabytes). A larger one is answered 413 and never kept.
constexpr std::size_t kMaxBody = 64 << 20;
constexpr std::string_view kBodyTooLarge = "request body too large: the limit is 64 MiB";
// An idle event stream writes a comment this often: the write is how a page that has gone
// away is found, and its thread freed.
constexpr std::chrono::milliseconds kHeartbeat{10'000};
// First bytes of an event stream: the delay before an event source reconnects.
constexpr std::string_view kStreamStart = "retry: 1000\n\n";
constexpr std::string_view kHeartbeatFrame = ":\n\n";

// The server, with its listening socket in reach: the library listens with a queue of 5.
class Server final : public httplib::Server {
 public:
  socket_t listening_socket() const { return svr_sock_; }
};

class PoolQueue final : public httplib::TaskQueue {
 public:
  PoolQueue() : pool_(kMaxConnections) {}
  void enqueue(std::function<void()> fn) override { pool_.run(std::move(fn)); }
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

// The whole body, or none after answering why it was not taken: larger than kMaxBody (declared,
// or sent in chunks or without a length), or cut short.
std::optional<std::string> read_body(const httplib::ContentReader& reader, httplib::Response& res) {
  std::string body;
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
  if (nests_deeper_than(body, kMaxJsonDepth)) {
    error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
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
  Impl(Bridge& b, const config::AppContext& c, std::string s)
      : bridge(b), context(c), secret(std::move(s)) {}

  void configure();
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res);
  void serve_page(const httplib::Request& req, httplib::Response& res);
  void serve_invoke(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void serve_events(httplib::Response& res);
  bool bind(uint16_t first_port, int attempts);

  Bridge& bridge;
  const config::AppContext& context;
  const std::string secret;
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
  server.new_task_queue = [] { return new PoolQueue(); };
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
  server.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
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

httplib::Server::HandlerResponse HttpTransport::Impl::guard(const httplib::Request& req,
                                                            httplib::Response& res) {
  RequestFacts facts{req.method, header(req, "Host"), header(req, "Origin"),
                     header(req, kSecretHeader), param(req, kSecretParam)};
  if (check_request(facts, secret, port) == Verdict::kAllowed) {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  send_text(res, 403, "forbidden");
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
  std::optional<std::string> body = read_body(reader, res);
  if (!body) return;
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
  res.set_header("Cache-Control", "no-cache");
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

HttpTransport::HttpTransport(Bridge& bridge, const config::AppContext& context, std::string secret)
    : impl_(std::make_unique<Impl>(bridge, context, std::move(secret))) {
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
