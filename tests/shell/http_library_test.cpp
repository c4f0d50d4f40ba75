// The HTTP transport as a served run gets it: loaded from the module the program carries, its
// references bound to this program's bridge and request types.
#include "shell/http_library.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/secret.h"

namespace shell {
namespace {

TEST(HttpLibraryTest, TheCarriedModuleServesPagesAndCommands) {
  const config::AppContext context = config::build_app_context();
  Bridge bridge(context.permissions);
  bridge.set_handler([](request::Request r) {
    if (r.name != "echo") return false;
    r.answer->ok(std::get<nlohmann::json>(r.payload).dump());
    return true;
  });
  const std::string secret = make_secret();
  std::string error;
  const std::unique_ptr<Transport> transport = load_http_transport(bridge, context, secret, error);
  ASSERT_NE(transport, nullptr) << error;
  ASSERT_TRUE(transport->start(0));
  const std::string host = "127.0.0.1:" + std::to_string(transport->port());
  EXPECT_EQ(transport->page_url("index.html"), "http://" + host + "/index.html?s=" + secret);

  httplib::Client client("127.0.0.1", transport->port());
  client.set_decompress(false);
  const httplib::Result page = client.Get(("/index.html?s=" + secret).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(secret), std::string::npos);  // the shell's script is in the page
  const httplib::Result echoed = client.Post("/invoke/echo", {{"X-Seekwell-Secret", secret}, {"Origin", "http://" + host}},
                                             R"({"a":1})", "application/json");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->status, 200);
  EXPECT_EQ(echoed->body, R"({"a":1})");
  const httplib::Result refused = client.Post("/invoke/echo", {{"Origin", "http://" + host}}, "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  transport->stop();
}

}  // namespace
}  // namespace shell
