/*
 * Runs the real application on a thread of its own and follows its event stream on a second. The
 * constructor points HOME at the given folder, then waits on a promise that the run's serving
 * callback fulfils after recording port, secret and origin and starting read_events. read_events
 * appends stream chunks to pending_ under mutex_, take_frames turns complete frames into events_,
 * and changed_ wakes wait_for_event and the constructor's wait. invoke opens a new client per
 * call; stop ends the run before the stream.
 */
#include "support/served_app.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <future>

#include "main/entry/app_run.h"

namespace {

// How long the serving callback waits for the stream's first bytes; past it the run goes on
// regardless.
constexpr auto kConnectPatience = std::chrono::seconds(10);

}  // namespace

ServedApp::ServedApp(const std::filesystem::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");  // the first run writes its login item there
  entry::block_stop_signals();

  // The run thread holds a reference to this local promise, which lives until served.get()
  // returns; set_value is called exactly once, in the callback or after run_app returns without
  // calling it.
  std::promise<bool> serving;
  auto served = serving.get_future();
  run_ = std::thread([this, &serving] {
    bool announced = false;
    const int status = entry::run_app(0, [&](uint16_t port, const std::string& url) {
      port_ = port;
      secret_ = url.substr(url.find("?s=") + 3);
      origin_ = "http://127.0.0.1:" + std::to_string(port);
      stream_client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
      stream_ = std::thread([this] { read_events(); });
      {
        std::unique_lock lock(mutex_);
        // The predicate form returns on timeout too, so a stream that never opens delays the run
        // by kConnectPatience but does not stop it.
        changed_.wait_for(lock, kConnectPatience, [&] { return stream_open_; });
      }
      announced = true;
      serving.set_value(true);
    });
    {
      std::lock_guard lock(mutex_);
      status_ = status;
    }
    // run_app returned without serving: false makes the constructor join the run and throw.
    if (!announced) serving.set_value(false);
  });
  if (!served.get()) {
    run_.join();
    throw std::runtime_error("the application did not start serving");
  }
}

ServedApp::~ServedApp() { stop(); }

int ServedApp::stop() {
  if (run_.joinable()) {
    ::pthread_kill(run_.native_handle(), SIGTERM);
    run_.join();
  }
  if (stream_.joinable()) {
    // Breaks the hour-long Get so read_events returns and the stream thread can be joined.
    stream_client_->stop();
    stream_.join();
  }
  std::lock_guard lock(mutex_);
  return status_.value_or(-1);
}

ServedApp::Reply ServedApp::invoke(std::string_view command, std::string_view args_json) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::minutes(2));
  // The secret header and an Origin of the served address, as the page sends them.
  const httplib::Headers headers{{"X-Seekwell-Secret", secret_}, {"Origin", origin_}};
  const std::string path = "/invoke/" + std::string(command);
  auto res = client.Post(path, headers, std::string(args_json), "application/json");
  // No response at all (refused or timed out) gives status 0.
  if (!res) return {};
  return {res->status, res->body};
}

void ServedApp::read_events() {
  stream_client_->set_read_timeout(std::chrono::hours(1));
  // Returning true keeps the stream reading; each chunk is handled with mutex_ held.
  stream_client_->Get("/events?s=" + secret_, [this](const char* data, size_t size) {
    std::lock_guard lock(mutex_);
    // The first chunk releases the serving callback's wait.
    stream_open_ = true;
    pending_.append(data, size);
    take_frames();
    changed_.notify_all();
    return true;
  });
}

// A frame is lines up to an empty line: "event: <name>", "data: <line>" (several data lines
// join with line feeds); a frame without an event line (the stream's start, a heartbeat) is no
// event.
void ServedApp::take_frames() {
  size_t end;
  while ((end = pending_.find("\n\n")) != std::string::npos) {
    // The frame keeps the first '\n' of "\n\n", so every line ends in '\n': "event: a\ndata:
    // x\n\nrest" gives a 17-byte frame with name "a", data "x", and 18 bytes erased.
    std::string_view frame(pending_.data(), end + 1);
    Event event;
    bool named = false;
    while (!frame.empty()) {
      const size_t eol = frame.find('\n');
      const std::string_view line = frame.substr(0, eol);
      frame.remove_prefix(eol + 1);
      if (line.starts_with("event: ")) {
        event.name = line.substr(7);
        named = true;
      } else if (line.starts_with("data: ")) {
        if (!event.data.empty()) event.data += '\n';
        event.data += line.substr(6);
      }
    }
    // An unnamed frame is dropped but still erased below.
    if (named) events_.push_back(std::move(event));
    // A partial frame stays in pending_ until a later chunk completes it.
    pending_.erase(0, end + 2);
  }
}

std::optional<ServedApp::Event> ServedApp::wait_for_event(std::string_view name, size_t skip,
                                                          std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  std::optional<Event> found;
  // Each wake rescans all events kept since the start; skip 1 finds the second of that name. A
  // timeout leaves found empty.
  changed_.wait_for(lock, patience, [&] {
    size_t seen = 0;
    for (const Event& event : events_) {
      if (event.name == name && seen++ == skip) {
        found = event;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<ServedApp::Event> ServedApp::events() {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock, since the stream thread appends meanwhile.
  return events_;
}
