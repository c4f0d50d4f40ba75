// The HTTP transport as a served run gets it: loaded from the module the program carries, its
// references bound to this program's bridge and request types, whichever file it is opened from.
#include "shell/http_library.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/secret.h"
#include "support/temp_dir.h"

namespace shell {
namespace {

// Serves a page, a command and a refusal through `loaded`, an HTTP transport requiring `secret`
// whose bridge answers "echo".
void serves_pages_and_commands(Transport* loaded, const std::string& secret, const std::string& error) {
  ASSERT_NE(loaded, nullptr) << error;
  Transport& transport = *loaded;
  ASSERT_TRUE(transport.start(0));
  const std::string host = "127.0.0.1:" + std::to_string(transport.port());
  EXPECT_EQ(transport.page_url("index.html"), "http://" + host + "/index.html?s=" + secret);

  httplib::Client client("127.0.0.1", transport.port());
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
  transport.stop();
}

struct Served {
  config::AppContext context = config::build_app_context();
  Bridge bridge{context.permissions};
  std::string secret = make_secret();
  Served() {
    bridge.set_handler([](request::Request r) {
      if (r.name != "echo") return false;
      r.answer->ok(std::get<nlohmann::json>(r.payload).dump());
      return true;
    });
  }
};

TEST(HttpLibraryTest, TheCarriedModuleServesPagesAndCommands) {
  Served served;
  std::string error;
  const std::unique_ptr<Transport> transport = load_http_transport(served.bridge, served.context, served.secret, error);
  serves_pages_and_commands(transport.get(), served.secret, error);
}

// A system that gives no executable memory file (vm.memfd_noexec=2): the module is opened from
// a file of its own, which is gone once it is loaded.
TEST(HttpLibraryTest, WithoutAnExecutableMemoryFileTheModuleServesFromAFile) {
  struct NoExecutableMemory : LibraryFiles {
    std::string runtime;
    const char* env(const char* name) override {
      return std::string_view(name) == "XDG_RUNTIME_DIR" ? runtime.c_str() : nullptr;
    }
    int memory_file(const char*, unsigned) override {
      errno = EACCES;
      return -1;
    }
  } files;
  TempDir runtime;
  files.runtime = runtime.path();
  Served served;
  std::string error;
  const std::unique_ptr<Transport> transport =
      load_http_transport(served.bridge, served.context, served.secret, error, files);
  serves_pages_and_commands(transport.get(), served.secret, error);
  EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
}

}  // namespace
}  // namespace shell
