// The libcurl client against an update server on the loopback interface: bodies and statuses,
// the size limit, a body that ends early, redirects to plain http, and a whole update.
#include "features/update/curl_http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "features/update/update_client.h"
#include "update_world.h"

namespace update {
namespace {

class LoopbackServer {
 public:
  // Members are built in declaration order: server_ exists before bind_to_any_port picks port_,
  // and thread_ starts listen_after_bind only after the bind has happened.
  LoopbackServer() : port_(server_.bind_to_any_port("127.0.0.1")), thread_([this] { server_.listen_after_bind(); }) {}
  // stop must come first: listen_after_bind blocks until the server is stopped, so joining first
  // would hang the test.
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }

  httplib::Server& routes() { return server_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_;
  std::thread thread_;
};

// The byte limit is the Fetch's first field; on_piece defaults to none for calls that need no
// progress reports.
Fetch limited(uint64_t max_bytes, OnPiece on_piece = nullptr) { return Fetch{max_bytes, 30, std::move(on_piece)}; }

// A 100000-byte body under a limit of exactly 100000 is accepted, so a body equal to the limit
// passes. The pieces add up to the body size, and the announced total equals that size.
TEST(CurlHttp, BodyStatusAndPieces) {
  LoopbackServer server;
  const std::string body(100000, 'x');
  server.routes().Get("/feed", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
  server.routes().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nothing here", "text/plain");
  });
  size_t received = 0;
  std::optional<uint64_t> announced;
  auto answer = curl_http_client().get(server.url("/feed"), limited(body.size(), [&](size_t length, std::optional<uint64_t> total) {
    received += length;
    announced = total;
  }));
  ASSERT_TRUE(std::holds_alternative<Response>(answer)) << std::get<std::string>(answer);
  EXPECT_EQ(std::get<Response>(answer).status, 200);
  EXPECT_EQ(std::get<Response>(answer).body, body);
  EXPECT_EQ(received, body.size());
  EXPECT_EQ(announced, body.size());

  // A 404 still comes back as a Response rather than an error text, so judging the status is left
  // to the caller.
  answer = curl_http_client().get(server.url("/gone"), limited(1000));
  ASSERT_TRUE(std::holds_alternative<Response>(answer));
  EXPECT_EQ(std::get<Response>(answer).status, 404);
}

// The same 5000-byte body is sent once with a Content-Length and once chunked with none, under a
// limit one byte smaller. Both must fail with the same message, so the limit is enforced on the
// bytes as they arrive and not only on the announced size.
TEST(CurlHttp, ABodyOverTheLimitFails) {
  LoopbackServer server;
  const std::string body(5000, 'x');
  server.routes().Get("/announced", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
  server.routes().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write(body.data(), body.size());
      sink.done();
      return true;
    });
  });
  for (const char* path : {"/announced", "/chunked"}) {
    const auto answer = curl_http_client().get(server.url(path), limited(4999));
    ASSERT_TRUE(std::holds_alternative<std::string>(answer)) << path;
    EXPECT_EQ(std::get<std::string>(answer), "the answer is longer than the 4999 bytes allowed") << path;
  }
}

TEST(CurlHttp, ABodyThatEndsEarlyFails) {
  LoopbackServer server;
  server.routes().Get("/package", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("only the first part", 19);
      return false;  // the connection closes with 981 bytes still announced
    });
  });
  // The 1 MiB limit is far above the 1000 announced bytes, so the failure comes from the short
  // body. 1000 announced minus 19 sent gives the 981 in the message.
  const auto answer = curl_http_client().get(server.url("/package"), limited(1 << 20));
  ASSERT_TRUE(std::holds_alternative<std::string>(answer));
  EXPECT_EQ(std::get<std::string>(answer), "transfer closed with 981 bytes remaining to read");
}

// The redirect target is a plain http URL, so the client must return an error text rather than the
// body of /feed.
TEST(CurlHttp, RedirectsArePlainHttpNever) {
  LoopbackServer server;
  server.routes().Get("/moved", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(server.url("/feed")); });
  server.routes().Get("/feed", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  EXPECT_TRUE(std::holds_alternative<std::string>(curl_http_client().get(server.url("/moved"), limited(1000))));
}

TEST(CurlHttp, AWholeUpdateFromALoopbackServer) {
  LoopbackServer server;
  testing::UpdateWorld world;
  const std::string package = testing::kNewProgram;
  server.routes().Get("/updates/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(world.feed({.url = server.url("/download/seekwell")}), "application/json");
  });
  server.routes().Get("/download/seekwell", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(package, "application/octet-stream");
  });
  const config::UpdaterConfig settings{
      {server.url("/updates/latest-{{target}}-{{arch}}.json"), server.url("/updates/latest.json")},
      world.signer.public_key_base64()};
  // The real curl client, running version 0.9.31 on linux x86_64, replaces the world's program
  // file.
  auto made = UpdateClient::make(settings, ClientSetup{curl_http_client(), "0.9.31", "linux", "x86_64", world.program});
  ASSERT_TRUE(std::holds_alternative<UpdateClient>(made)) << std::get<std::string>(made);
  const UpdateClient& client = std::get<UpdateClient>(made);
  const Checked checked = client.check();
  ASSERT_TRUE(checked.update.has_value()) << checked.error.value_or("");
  // No progress callback and an empty completion callback. nullopt means the package was
  // downloaded, verified and installed.
  EXPECT_EQ(client.download_and_install(*checked.update, nullptr, [] {}), std::nullopt);
  EXPECT_EQ(world.program_text(), package);
}

}  // namespace
}  // namespace update
