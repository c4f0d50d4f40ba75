// The transport over real HTTP on 127.0.0.1, with a stand-in dispatcher.
#include "shell/http_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "shell/body_budget.h"
#include "shell/head_front.h"
#include "shell/json_shape.h"
#include "shell/secret.h"
#include "support/stalled_connections.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Deadline for waits that only fail when the transport is broken; never a measure of speed.
constexpr auto kPatience = 120s;  // a busy machine moves 64 MiB through the loopback slowly

class ShellHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge_.set_handler([this](request::Request r) {
      ++handled_;
      return handle(std::move(r));
    });
    ASSERT_TRUE(transport_.start(0));
    port_ = transport_.port();
  }

  // The stand-in dispatcher: "echo" answers its arguments, "fails" its message, "drops" lets
  // the answer go, "hold" keeps the request for the test to answer; nothing else is a command.
  bool handle(request::Request r) {
    if (r.name == "echo") {
      if (auto* json = std::get_if<nlohmann::json>(&r.payload)) {
        r.answer->ok(json->dump());
      } else {
        r.answer->ok(nlohmann::json(std::get<request::RawBytes>(r.payload).bytes).dump());
      }
    } else if (r.name == "fails") {
      r.answer->fail("could not open: no such file");
    } else if (r.name == "hold") {
      std::lock_guard lock(held_mutex_);
      held_.push_back(std::move(r));
      held_changed_.notify_all();
    } else if (r.name == "shell:window|is_visible") {
      r.answer->ok("null");
    } else if (r.name != "drops") {
      return false;
    }
    return true;
  }

  std::optional<request::Request> wait_for_held() {
    std::unique_lock lock(held_mutex_);
    if (!held_changed_.wait_for(lock, kPatience, [&] { return !held_.empty(); })) return {};
    request::Request r = std::move(held_.front());
    held_.erase(held_.begin());
    return r;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string origin() const { return "http://" + host(); }

  httplib::Headers page_headers() const {
    return {{"X-Seekwell-Secret", secret_}, {"Origin", origin()}, {"X-Seekwell-Window", "main"}};
  }

  httplib::Result post(const std::string& name, const std::string& body,
                       httplib::Headers headers, const char* type = "application/json") {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kPatience);
    return client.Post(("/invoke/" + name).c_str(), headers, body, type);
  }

  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    client.set_decompress(false);
    return client.Get(path.c_str(), headers);
  }

  // Small limits, so that a flood above them stays small: a few connection threads, few
  // connections waiting for a head, room for three bodies of kBody, and time that moves only
  // when a test moves it.
  static constexpr std::size_t kThreads = 8;
  static constexpr std::size_t kWaiting = 64;
  static constexpr std::size_t kBody = 64 << 10;
  TransportLimits small_limits() {
    TransportLimits limits;
    limits.connection_threads = kThreads;
    limits.heads.max_waiting = kWaiting;
    limits.bodies = bodies_;
    limits.clock = [now = now_] { return std::chrono::steady_clock::time_point(now->load()); };
    return limits;
  }

  config::AppContext context_ = config::build_app_context();
  Bridge bridge_{context_.permissions};
  std::string secret_ = make_secret();
  std::shared_ptr<BodyBudget> bodies_ = std::make_shared<BodyBudget>(3 * kBody);
  std::shared_ptr<std::atomic<std::chrono::steady_clock::duration>> now_ =
      std::make_shared<std::atomic<std::chrono::steady_clock::duration>>();
  HttpTransport transport_{bridge_, context_, secret_, start_thread, small_limits()};
  uint16_t port_ = 0;
  std::atomic<int> handled_{0};
  std::mutex held_mutex_;
  std::condition_variable held_changed_;
  std::vector<request::Request> held_;
};

TEST_F(ShellHttpTest, RefusedRequestsRunNoHandler) {
  const std::string wrong = std::string(secret_.size() - 1, '0') + (secret_.back() == '1' ? "2" : "1");
  const std::string other_port = "127.0.0.1:" + std::to_string(port_ + 1);
  struct Case {
    const char* label;
    std::string method;
    std::string path;
    httplib::Headers headers;
  };
  const Case cases[] = {
      {"post without secret", "POST", "/invoke/echo", {{"Origin", origin()}}},
      {"post with wrong secret", "POST", "/invoke/echo", {{"X-Seekwell-Secret", wrong}, {"Origin", origin()}}},
      {"wrong host", "POST", "/invoke/echo",
       {{"X-Seekwell-Secret", secret_}, {"Origin", origin()}, {"Host", "evil.example:" + std::to_string(port_)}}},
      {"host of another port", "POST", "/invoke/echo",
       {{"X-Seekwell-Secret", secret_}, {"Origin", origin()}, {"Host", other_port}}},
      {"foreign origin", "POST", "/invoke/echo",
       {{"X-Seekwell-Secret", secret_}, {"Origin", "http://evil.example"}}},
      {"no origin", "POST", "/invoke/echo", {{"X-Seekwell-Secret", secret_}}},
      {"page without secret", "GET", "/index.html", {}},
      {"page with wrong secret", "GET", "/index.html?s=" + wrong, {}},
      {"page by rebound name", "GET", "/index.html?s=" + secret_,
       {{"Host", "rebind.example:" + std::to_string(port_)}}},
      {"events without secret", "GET", "/events", {}},
  };
  for (const Case& c : cases) {
    httplib::Result res = c.method == "POST" ? post("echo", "{}", c.headers) : get(c.path, c.headers);
    ASSERT_TRUE(res) << c.label;
    EXPECT_EQ(res->status, 403) << c.label;
    EXPECT_EQ(res->body, "forbidden") << c.label;
  }
  EXPECT_EQ(handled_.load(), 0);
  EXPECT_EQ(bridge_.subscribers(), 0u);
}

TEST_F(ShellHttpTest, InvokeAnswersWithReplyOrMessage) {
  struct Case {
    std::string name;  // as it appears in the path
    std::string body;
    const char* type;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"echo", R"({"query":"ext:pdf","limit":3})", "application/json", 200, R"({"limit":3,"query":"ext:pdf"})"},
      {"echo", "", "application/json", 200, "{}"},
      {"echo", "abc", "application/octet-stream", 200, R"("abc")"},
      {"fails", "{}", "application/json", 500, "could not open: no such file"},
      {"drops", "{}", "application/json", 500, "command drops ended without an answer"},
      {"echo ", "{}", "application/json", 500, "command echo  not found"},
      {"Echo", "{}", "application/json", 500, "command Echo not found"},
      {"shell%3Awindow%7Cis_visible", "{}", "application/json", 200, "null"},
      {"shell%3Awindow%7Chide", "{}", "application/json", 500, "command shell:window|hide not allowed"},
  };
  for (const Case& c : cases) {
    httplib::Result res = post(c.name, c.body, page_headers(), c.type);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->body, c.answer) << c.name;
    EXPECT_EQ(res->get_header_value("Content-Type"),
              c.status == 200 ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
  }
}

TEST_F(ShellHttpTest, BadJsonIsRefusedBeforeTheDispatcher) {
  httplib::Result res = post("echo", "{\"query\":", page_headers());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_TRUE(res->body.starts_with("invalid JSON arguments for command echo: ")) << res->body;
  EXPECT_EQ(handled_.load(), 0);
}

// A body nested far deeper than any command's arguments is refused before a document is built;
// brackets inside strings are text.
TEST_F(ShellHttpTest, DeepNestingIsRefusedBeforeParsing) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  httplib::Result res = post("echo", deep, page_headers());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "invalid JSON arguments for command echo: nested deeper than 16 levels");
  EXPECT_EQ(handled_.load(), 0);

  const std::string brackets = R"({"q":")" + std::string(100, '[') + R"(\"{"})";
  res = post("echo", brackets, page_headers());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
}

// A body of more values than any page's arguments hold is refused before a document is built;
// commas inside strings are text, and a list as long as the largest real one is taken.
TEST_F(ShellHttpTest, TooManyValuesAreRefusedBeforeParsing) {
  std::string many = R"({"paths":[)";
  for (size_t i = 0; i < kMaxJsonValues; ++i) many += "0,";
  many += "0]}";
  httplib::Result res = post("echo", many, page_headers());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "invalid JSON arguments for command echo: more than 1000000 values");
  EXPECT_EQ(handled_.load(), 0);

  std::string paths = R"({"paths":[)";
  for (int i = 0; i < 100'000; ++i) paths += R"("/home/u/a,b/)" + std::to_string(i) + "\",";
  paths += R"("/x"], "text": ")" + std::string(2'000'000, ',') + "\"}";
  res = post("echo", paths, page_headers());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body.substr(0, 200);
}

// Bytes sent on a raw connection, and what the server answers until it closes or its answer
// holds `enough`.
std::string raw_exchange(uint16_t port, const std::vector<std::string>& pieces, std::string_view enough) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "no connection";
  const timeval patience{std::chrono::seconds(kPatience).count(), 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  // The server may stop reading once it has seen enough; its answer is read all the same.
  std::thread writer([&] {
    for (const std::string& piece : pieces)
      if (::send(sock, piece.data(), piece.size(), MSG_NOSIGNAL) != ssize_t(piece.size())) break;
  });
  std::string answer;
  char buffer[4096];
  for (ssize_t n; answer.find(enough) == std::string::npos && (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, n);
  ::shutdown(sock, SHUT_RDWR);
  writer.join();
  ::close(sock);
  return answer;
}

// 32 MiB is the most a body may hold, whether its length is declared or it comes in chunks;
// a larger one is answered 413 with the reason, and no command runs.
TEST_F(ShellHttpTest, BodiesAboveTheLimitAreRefused) {
  const std::string head = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: " + origin() +
                           "\r\nX-Seekwell-Secret: " + secret_ + "\r\nContent-Type: application/json\r\n";
  const std::string reason = "request body too large: the limit is 32 MiB";
  const std::string declared = raw_exchange(port_, {head + "Content-Length: 33554433\r\n\r\n{}"}, reason);
  std::vector<std::string> chunked = {head + "Transfer-Encoding: chunked\r\n\r\n"};
  const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";  // 1 MiB
  for (int i = 0; i < 33; ++i) chunked.push_back(chunk);
  chunked.push_back("0\r\n\r\n");
  for (const std::string& answer : {declared, raw_exchange(port_, chunked, reason)}) {
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + reason)) << answer.substr(0, 200);
  }
  EXPECT_EQ(handled_.load(), 0);
}

// Bytes of `total` that a connection takes before it fails: what the server reads, plus what the
// kernel buffers before it learns that the server has closed the connection.
// By default `piece` has no line end: read as a request, it is one long line.
size_t bytes_taken(int sock, size_t total, const std::string& piece = std::string(64 << 10, 'x')) {
  const timeval patience{std::chrono::seconds(kPatience).count(), 0};
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  size_t taken = 0;
  while (taken < total) {
    const ssize_t n = ::send(sock, piece.data(), std::min(piece.size(), total - taken), MSG_NOSIGNAL);
    if (n <= 0) break;
    taken += size_t(n);
  }
  return taken;
}

// A refused request is answered from its headers alone, and its connection ends there: the body
// it declares is never read, neither as its body nor as a next request. A request that waits to
// be invited to send its body is refused in place of the invitation.
TEST_F(ShellHttpTest, ARefusedBodyIsNeverRead) {
  const std::string head = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: " + origin() +
                           "\r\nContent-Type: application/json\r\nContent-Length: 62914560\r\n";
  constexpr size_t kBody = 16 << 20;
  for (const std::string& expect : {std::string(), std::string("Expect: 100-continue\r\n")}) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string headers = head + expect + "\r\n";
    ASSERT_EQ(::send(sock, headers.data(), headers.size(), MSG_NOSIGNAL), ssize_t(headers.size()));
    const timeval patience{std::chrono::seconds(kPatience).count(), 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; !answer.ends_with("forbidden") && (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, n);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << expect << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_LT(bytes_taken(sock, kBody), kBody) << "the server read the refused body";
    ::close(sock);
  }
  EXPECT_EQ(handled_.load(), 0);
}

int connect_to(uint16_t port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return sock;
}

// Before its secret is checked, a request can only cost a head of bounded size: a request line,
// a header line or a list of headers that never ends closes the connection, and what was sent
// is not kept.
TEST_F(ShellHttpTest, AnEndlessHeadIsNotKept) {
  constexpr size_t kSent = 32 << 20;
  std::string many_headers;
  while (many_headers.size() < (64 << 10)) many_headers += "X-Filler: " + std::string(100, 'y') + "\r\n";
  const std::vector<std::pair<std::string, std::string>> heads = {
      {"request line", "GET /"},
      {"header line", "GET /index.html HTTP/1.1\r\nX-Filler: "},
      {"headers", "GET /index.html HTTP/1.1\r\n"},
  };
  for (const auto& [label, start] : heads) {
    const int sock = connect_to(port_);
    ASSERT_EQ(::send(sock, start.data(), start.size(), MSG_NOSIGNAL), ssize_t(start.size()));
    const size_t taken = label == "headers" ? bytes_taken(sock, kSent, many_headers) : bytes_taken(sock, kSent);
    EXPECT_LT(taken, kSent) << label;
    ::close(sock);
  }
  EXPECT_TRUE(get("/index.html?s=" + secret_));
}

// Requests sent one after the other without waiting for the answers are each answered in turn.
TEST_F(ShellHttpTest, PipelinedRequestsAreAnswered) {
  const std::string query = "?s=" + secret_ + " HTTP/1.1\r\nHost: " + host() + "\r\n";
  const std::string both = "GET /index.html" + query + "\r\nGET /spotlight.html" + query + "Connection: close\r\n\r\n";
  const std::string answer = raw_exchange(port_, {both}, "\x01");  // read until the server closes
  size_t answered = 0;
  for (size_t at = answer.find("HTTP/1.1 200"); at != std::string::npos; at = answer.find("HTTP/1.1 200", at + 1))
    ++answered;
  EXPECT_EQ(answered, 2u) << answer.substr(0, 300);
}

// A kept-alive connection goes on being served, request after request, as a page's is.
TEST_F(ShellHttpTest, AKeptAliveConnectionIsServedAgain) {
  httplib::Client client("127.0.0.1", port_);
  client.set_keep_alive(true);
  client.set_read_timeout(kPatience);
  for (int i = 0; i < 3; ++i) {
    const std::string body = R"({"n":)" + std::to_string(i) + "}";
    httplib::Result res = client.Post("/invoke/echo", page_headers(), body, "application/json");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->body, body);
  }
}

// Pages, replies, messages and refusals alike tell the web engine to keep no copy.
TEST_F(ShellHttpTest, NoResponseMayBeCached) {
  const std::string query = "?s=" + secret_;
  std::vector<std::pair<const char*, httplib::Result>> answers;
  answers.emplace_back("page", get("/index.html" + query));
  answers.emplace_back("unknown page", get("/nothing.html" + query));
  answers.emplace_back("refused", get("/index.html"));
  answers.emplace_back("reply", post("echo", "{}", page_headers()));
  answers.emplace_back("message", post("fails", "{}", page_headers()));
  for (const auto& [label, res] : answers) {
    ASSERT_TRUE(res) << label;
    EXPECT_EQ(res->get_header_value_count("Cache-Control"), 1u) << label;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << label;
  }
  const std::string events =
      raw_exchange(port_, {"GET /events" + query + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"}, "retry: 1000");
  EXPECT_NE(events.find("Cache-Control: no-store\r\n"), std::string::npos) << events;
  EXPECT_EQ(events.find("no-cache"), std::string::npos) << events;
}

// A connection for which no thread can be started is closed unanswered; the server lives on and
// serves the next connection once threads can be started again.
TEST(ShellHttpThreadsTest, AConnectionWithoutAThreadIsClosed) {
  config::AppContext context = config::build_app_context();
  Bridge bridge(context.permissions);
  std::atomic<bool> refuse{true};
  HttpTransport transport(bridge, context, "s", [&](std::function<void()> work) {
    if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    return start_thread(std::move(work));
  });
  ASSERT_TRUE(transport.start(0));
  const std::string request =
      "GET /spotlight.html?s=s HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(transport.port()) + "\r\n\r\n";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(raw_exchange(transport.port(), {request}, "HTTP/1.1"), "");
  refuse = false;
  EXPECT_TRUE(raw_exchange(transport.port(), {request}, "HTTP/1.1 200").starts_with("HTTP/1.1 200"));
}

// Waits, never for a time: until `done` holds or the patience for a broken transport runs out.
template <typename Done>
bool eventually(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (!done() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
  return done();
}

// Connections without the secret that keep their headers coming a line at a time, far more of
// them than there are connection threads and than may wait for a head, never keep a page's
// request from its answer: they hold no thread, and beyond the waiting ones the longest waiting
// are closed.
TEST_F(ShellHttpTest, StalledConnectionsDoNotHoldUpAPage) {
  StalledConnections flood(port_, 300, 500ms);
  ASSERT_EQ(flood.opened(), 300u);
  httplib::Result res = post("echo", R"({"n":1})", page_headers());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"n":1})");
  EXPECT_TRUE(get("/index.html?s=" + secret_));
  EXPECT_TRUE(eventually([&] { return flood.still_open() <= kWaiting; })) << flood.still_open();
}

// A head must be whole within its deadline however steadily its lines come; the page's own
// requests go on being answered.
TEST_F(ShellHttpTest, AHeadMustBeWholeWithinItsDeadline) {
  StalledConnections flood(port_, 20, 100ms);
  ASSERT_EQ(flood.opened(), 20u);
  // Connections are taken in the order they came: once a later one is answered, the stalled
  // ones wait for their heads, from this moment on.
  ASSERT_TRUE(post("echo", "{}", page_headers()));
  now_->store(now_->load() + HeadFront::Limits{}.head_deadline - 1ms);
  ASSERT_TRUE(post("echo", "{}", page_headers()));
  EXPECT_EQ(flood.still_open(), 20u);
  now_->store(now_->load() + 1ms);
  EXPECT_TRUE(eventually([&] { return flood.still_open() == 0; })) << flood.still_open();
  httplib::Result res = post("echo", "{}", page_headers());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The bodies of all requests together stay within one budget: a request whose body does not
// fit waits, unread, until the requests ahead of it are answered, and then runs.
TEST_F(ShellHttpTest, BodiesInFlightShareOneBudget) {
  const std::string body = R"({"pad":")" + std::string(2 * kBody - 20, 'x') + R"("})";  // two thirds of the budget
  ASSERT_LT(body.size(), 2 * kBody);
  std::vector<std::future<int>> statuses;
  for (int i = 0; i < 3; ++i) {
    statuses.push_back(std::async(std::launch::async, [&] {
      httplib::Result res = post("hold", body, page_headers());
      return res ? res->status : 0;
    }));
  }
  for (int answered = 0; answered < 3; ++answered) {
    std::optional<request::Request> held = wait_for_held();
    ASSERT_TRUE(held);
    const size_t left = size_t(2 - answered);
    ASSERT_TRUE(eventually([&] { return bodies_->waiting() == left; })) << bodies_->waiting();
    EXPECT_EQ(handled_.load(), answered + 1);
    EXPECT_LE(bodies_->in_use(), bodies_->total());
    held->answer->ok("null");
  }
  for (std::future<int>& status : statuses) EXPECT_EQ(status.get(), 200);
}

TEST_F(ShellHttpTest, LocalhostFormIsAccepted) {
  const std::string name = "localhost:" + std::to_string(port_);
  httplib::Result res = post("echo", "{}", {{"X-Seekwell-Secret", secret_}, {"Host", name}, {"Origin", "http://" + name}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ShellHttpTest, OnlyTheTwoPageKeysResolve) {
  const std::string query = "?s=" + secret_;
  for (const char* path : {"/index.html", "/spotlight.html"}) {
    httplib::Result res = get(path + query, {{"Accept-Encoding", "br, gzip"}});
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(res->has_header("Content-Encoding")) << "served decompressed";
    size_t shell = res->body.find("'__SHELL__'");
    size_t own = res->body.find("window.__SHELL__.invoke(");  // the page's own first use
    ASSERT_NE(shell, std::string::npos) << path;
    ASSERT_NE(own, std::string::npos) << path;
    EXPECT_LT(shell, own) << "the shell's script runs first";
    EXPECT_NE(res->body.find("const SECRET = '" + secret_ + "'"), std::string::npos);
    const char* window = std::string(path) == "/index.html" ? "WINDOW = 'main'" : "WINDOW = 'spotlight'";
    EXPECT_NE(res->body.find(window), std::string::npos) << path;
  }
  for (const char* path : {"/", "/index.htm", "/Index.html", "/index.html/", "/indexXhtml",
                           "/ui/index.html", "/icon.rgba", "/icons/icon.png", "/events/more",
                           "/invoke/echo"}) {
    httplib::Result res = get(path + query);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  EXPECT_EQ(handled_.load(), 0);
}

// One page's event stream, read on a thread of its own until `frames` events have arrived.
class PageStream {
 public:
  PageStream(uint16_t port, const std::string& secret, size_t frames)
      : want_(frames), client_("127.0.0.1", port) {
    reader_ = std::thread([this, secret] {
      client_.Get(("/events?s=" + secret).c_str(), [&](const char* data, size_t size) {
        std::lock_guard lock(mutex_);
        text_.append(data, size);
        changed_.notify_all();
        return count("event: ") < want_;
      });
    });
  }
  ~PageStream() {
    if (!reader_.joinable()) return;
    client_.stop();  // a failed test must not leave the reader waiting for events
    reader_.join();
  }

  bool wait_for(std::string_view piece) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return text_.find(piece) != std::string::npos; });
  }

  std::string text() {
    reader_.join();
    reader_ = std::thread();
    return text_;
  }

 private:
  size_t count(std::string_view piece) const {
    size_t n = 0;
    for (size_t at = text_.find(piece); at != std::string::npos; at = text_.find(piece, at + 1)) ++n;
    return n;
  }

  const size_t want_;
  httplib::Client client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::thread reader_;
};

TEST_F(ShellHttpTest, EventsReachTwoConnectedPages) {
  PageStream main_page(port_, secret_, 2), panel(port_, secret_, 2);
  ASSERT_TRUE(main_page.wait_for("retry: 1000\n\n"));  // subscribed
  ASSERT_TRUE(panel.wait_for("retry: 1000\n\n"));
  bridge_.emit("index-removed", R"({"root":"/data","vol":2})");
  bridge_.emit("spotlight-shown", "null");
  const std::string want =
      "retry: 1000\n\n"
      "event: index-removed\ndata: {\"root\":\"/data\",\"vol\":2}\n\n"
      "event: spotlight-shown\ndata: null\n\n";
  EXPECT_EQ(main_page.text(), want);
  EXPECT_EQ(panel.text(), want);
}

TEST_F(ShellHttpTest, QuickAnswerOvertakesASlowOne) {
  std::promise<std::string> slow_reply;
  std::thread slow([&] {
    httplib::Result res = post("hold", R"({"n":1})", page_headers());
    slow_reply.set_value(res ? std::to_string(res->status) + " " + res->body : "no response");
  });
  std::optional<request::Request> held = wait_for_held();
  ASSERT_TRUE(held);

  // The slow request is still open; a quick one started later answers first.
  httplib::Result quick = post("echo", R"({"n":2})", page_headers());
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, R"({"n":2})");
  std::future<std::string> slow_result = slow_reply.get_future();
  EXPECT_EQ(slow_result.wait_for(0s), std::future_status::timeout) << "answered before its time";

  held->answer->ok(R"({"n":1,"late":true})");
  held.reset();
  slow.join();
  EXPECT_EQ(slow_result.get(), R"(200 {"n":1,"late":true})");
}

TEST_F(ShellHttpTest, StopReleasesAWaitingRequest) {
  std::promise<int> status;
  std::thread waiting([&] {
    httplib::Result res = post("hold", "{}", page_headers());
    status.set_value(res ? res->status : 0);
  });
  std::optional<request::Request> held = wait_for_held();
  ASSERT_TRUE(held);
  transport_.stop();
  waiting.join();
  EXPECT_EQ(status.get_future().get(), 503);
}

TEST(ShellPortTest, DefaultPortPerUser) {
  EXPECT_EQ(default_port(0), 61000);
  EXPECT_EQ(default_port(1000), 62000);
  EXPECT_EQ(default_port(3999), 64999);
  EXPECT_EQ(default_port(4000), 61000);
  EXPECT_NE(default_port(1000), default_port(1001));
}

TEST(ShellPortTest, TakenPortMovesOnAndAddressCarriesTheSecret) {
  config::AppContext context = config::build_app_context();
  Bridge bridge(context.permissions);
  HttpTransport first(bridge, context, "s1");
  ASSERT_TRUE(first.start(0));
  // A second server asked for the same port must not share it.
  HttpTransport second(bridge, context, "s2");
  ASSERT_TRUE(second.start(first.port(), 3));
  EXPECT_NE(second.port(), first.port());
  EXPECT_EQ(second.page_url("index.html"),
            "http://127.0.0.1:" + std::to_string(second.port()) + "/index.html?s=s2");
  httplib::Client client("127.0.0.1", second.port());
  httplib::Result res = client.Get("/spotlight.html?s=s2");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A port that was free a moment ago: found by binding any free port, then released.
uint16_t free_port() {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(sock);
  return ntohs(addr.sin_port);
}

TEST(ShellPortTest, FreeFirstPortIsTaken) {
  const uint16_t port = free_port();
  config::AppContext context = config::build_app_context();
  Bridge bridge(context.permissions);
  HttpTransport transport(bridge, context, "s");
  ASSERT_TRUE(transport.start(port));
  EXPECT_EQ(transport.port(), port);
}

TEST(ShellPortTest, TheKeptPortComesFirstWhileItIsFree) {
  config::AppContext context = config::build_app_context();
  Bridge bridge(context.permissions);
  HttpTransport holder(bridge, context, "h");
  ASSERT_TRUE(holder.start(0));

  const uint16_t kept = free_port(), first = free_port();
  HttpTransport on_kept(bridge, context, "k");
  ASSERT_TRUE(on_kept.start(PortChoice{.kept = kept, .first = first, .attempts = 1}));
  EXPECT_EQ(on_kept.port(), kept);

  const uint16_t next_first = free_port();
  HttpTransport kept_taken(bridge, context, "t");
  ASSERT_TRUE(kept_taken.start(PortChoice{.kept = holder.port(), .first = next_first, .attempts = 1}));
  EXPECT_EQ(kept_taken.port(), next_first);
}

}  // namespace
}  // namespace shell
