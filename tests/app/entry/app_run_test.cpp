// The application run end to end: a page's command over the loopback server, then a stop signal.
#include "app/entry/app_run.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>

#include <future>
#include <thread>

#include "support/temp_dir.h"

namespace {

TEST(EntryAppRun, AnswersACommandAndEndsOnSigterm) {
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  entry::block_stop_signals();  // inherited by the run's thread, so only sigwait takes SIGTERM

  // The run reports its port and page address through the callback; the test thread blocks in get
  // until the server has reported them.
  std::promise<std::pair<uint16_t, std::string>> serving;
  auto address = serving.get_future();
  std::promise<int> status;
  auto finished = status.get_future();
  std::thread run([&] {
    status.set_value(entry::run_app(0, [&](uint16_t port, const std::string& url) {
      serving.set_value({port, url});
    }));
  });
  const auto [port, url] = address.get();
  // The secret is whatever follows ?s=; the next check then confirms the whole address has the
  // expected form around it.
  const std::string secret = url.substr(url.find("?s=") + 3);
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/index.html?s=" + secret);

  httplib::Client client("127.0.0.1", port);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  // This request carries both the secret header and a matching Origin and is answered; the same
  // request without the secret gets 403.
  const httplib::Headers headers{{"X-Seekwell-Secret", secret}, {"Origin", origin}};
  const auto reply = client.Post("/invoke/list_indexed", headers, "{}", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "[]");
  const auto refused = client.Post("/invoke/list_indexed", httplib::Headers{{"Origin", origin}}, "{}",
                                   "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  // finished.get then yields the value run_app returned on the stop signal, expected to be 0.
  ASSERT_EQ(::pthread_kill(run.native_handle(), SIGTERM), 0);
  EXPECT_EQ(finished.get(), 0);
  run.join();
}

// From now on not even a socket can be opened.
void forbid_new_descriptors() {
  // With a limit of zero descriptors, every later open or socket call fails; here this happens
  // only inside the death test's child.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_NOFILE, &none);
}

TEST(EntryAppRunDeathTest, ServerThatCannotBindEndsStartUpWith101) {
  // The threadsafe style re-executes the test binary for the child, which suits a process that has
  // already started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  // The callback exits with 0, so exit code 101 together with this exact message can only come
  // from the failure to bind, before the server reports itself.
  EXPECT_EXIT(
      {
        forbid_new_descriptors();
        std::exit(entry::run_app(0, [](uint16_t, const std::string&) { std::_Exit(0); }));
      },
      testing::ExitedWithCode(101),
      "^seekwell: error while building the shell application: no loopback port could be bound\n$");
}

}  // namespace
