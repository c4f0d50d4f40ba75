// The whole application served on the loopback interface, for end-to-end tests: the real
// entry run, bridge, dispatcher and HTTP transport, with a page's event stream attached.
//
// The run gets HOME = the given folder (XDG_DATA_HOME unset), so its settings and caches live
// there and a second ServedApp on the same folder is the program started again. The event
// stream is connected from inside the run's "serving" callback, before the run goes on, so no
// event of the run - start-up ones included - is missed. Stop signals are blocked in the
// constructing thread (the run's thread inherits that), and the run ends by SIGTERM sent to its
// own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Client;
}

class ServedApp {
 public:
  struct Reply {
    int status = 0;  // 0 when no answer came
    std::string body;
  };
  struct Event {
    std::string name;
    std::string data;
  };

  explicit ServedApp(const std::filesystem::path& home);
  ~ServedApp();
  ServedApp(const ServedApp&) = delete;
  ServedApp& operator=(const ServedApp&) = delete;

  // POST /invoke/<command> with the JSON argument object, as the main page sends it.
  Reply invoke(std::string_view command, std::string_view args_json = "{}");

  // The first event named `name` after the first `skip` of that name, waiting up to `patience`.
  std::optional<Event> wait_for_event(std::string_view name, size_t skip = 0,
                                      std::chrono::milliseconds patience = std::chrono::seconds(20));

  // Every event received so far, in arrival order.
  std::vector<Event> events();

  // Ends the run (SIGTERM) and gives its exit status; later calls give the same status.
  int stop();

 private:
  void read_events();
  void take_frames();  // parses complete frames out of pending_; mutex_ held

  uint16_t port_ = 0;
  std::string secret_;
  std::string origin_;
  std::thread run_;
  std::optional<int> status_;  // once the run has ended

  std::unique_ptr<httplib::Client> stream_client_;
  std::thread stream_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stream_open_ = false;
  std::string pending_;
  std::vector<Event> events_;
};
