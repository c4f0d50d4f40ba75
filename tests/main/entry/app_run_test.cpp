// The application run end to end: a page's command over the loopback server, then a stop signal.
#include "main/entry/app_run.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/stderr_log.h"
#include "core/persist/persist.h"
#include "shell/http_library.h"
#include "support/index_check.h"
#include "support/saved_env.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

namespace {

TEST(EntryAppRun, AnswersACommandAndEndsOnSigterm) {
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");  // the first run writes its login item there
  entry::block_stop_signals();  // inherited by the run's thread, so only sigwait takes SIGTERM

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
  const std::string secret = url.substr(url.find("?s=") + 3);
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/index.html?s=" + secret);

  httplib::Client client("127.0.0.1", port);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const httplib::Headers headers{{"X-Seekwell-Secret", secret}, {"Origin", origin}};
  const auto reply = client.Post("/invoke/list_indexed", headers, "{}", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "[]");
  const auto refused = client.Post("/invoke/list_indexed", httplib::Headers{{"Origin", origin}}, "{}",
                                   "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  ASSERT_EQ(::pthread_kill(run.native_handle(), SIGTERM), 0);
  EXPECT_EQ(finished.get(), 0);
  run.join();
}

// Counts the restore's "restored from cache" lines.
class RestoredLines {
 public:
  RestoredLines()
      : previous_(stderr_log::set_sink([this](std::string_view line) {
          if (line.find("] restored from cache: ") == std::string_view::npos) return;
          std::lock_guard lock(mutex_);
          ++count_;
          changed_.notify_all();
        })) {}
  ~RestoredLines() { stderr_log::set_sink(previous_); }

  bool wait_for(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return count_ == count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  stderr_log::Sink previous_;
};

// The restore thread is detached: stopped at once, the run ends while the restore is still
// rebuilding its caches, and the restore then installs and announces every index after the
// run's bridge is gone. Those events must go nowhere.
TEST(EntryAppRun, ARestoreThatOutlastsTheRunFinishesWithoutIt) {
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");  // the first run writes its login item there
  constexpr int kCaches = 40;
  for (int i = 0; i < kCaches; ++i) {
    testing_support::IndexBuilder b;
    for (int f = 0; f < 2000; ++f) b.file("d/f" + std::to_string(f), 1, 4096);
    ASSERT_TRUE(persist::save(b.build("/restored/" + std::to_string(i))).ok());
  }
  RestoredLines restored;
  {
    ServedApp app(home.path());  // a page listens to the run's events until it ends
    EXPECT_EQ(app.stop(), 0);
  }
  EXPECT_TRUE(restored.wait_for(kCaches));
}

// From now on not even a socket can be opened.
void forbid_new_descriptors() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_NOFILE, &none);
}

// Loads the transport's code, which takes a descriptor of its own, once for the process.
void load_transport_code() {
  const config::AppContext context = config::build_app_context();
  shell::Bridge bridge(context.permissions);
  std::string error;
  if (!shell::load_http_transport(bridge, context, "secret", error)) std::_Exit(2);
}

TEST(EntryAppRunDeathTest, ServerThatCannotBindEndsStartUpWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  EXPECT_EXIT(
      {
        load_transport_code();
        forbid_new_descriptors();
        std::exit(entry::run_app(0, [](uint16_t, const std::string&) { std::_Exit(0); }));
      },
      testing::ExitedWithCode(101),
      "^seekwell: error while building the shell application: no loopback port could be bound\n$");
}

// Neither a memory file nor a file of its own in the runtime folder can be opened.
TEST(EntryAppRunDeathTest, ServerWhoseCodeCannotBeLoadedEndsStartUpWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  const testing_support::SavedEnv saved("XDG_RUNTIME_DIR");
  const std::string runtime = std::filesystem::temp_directory_path();  // the same in the death test's child
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EXIT(
      {
        forbid_new_descriptors();
        std::exit(entry::run_app(0, [](uint16_t, const std::string&) { std::_Exit(0); }));
      },
      testing::ExitedWithCode(101),
      "^seekwell: error while building the shell application: the loopback server could not be loaded: "
      "memfd_create: Too many open files; creating the file in " +
          runtime + ": Too many open files\n$");
}

}  // namespace
