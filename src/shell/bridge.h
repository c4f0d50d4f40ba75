// The shell's bridge between the pages and the back end, independent of any transport.
//
// Requests: a transport turns what a page sent into a Request and calls invoke(). Names in the
// shell's namespace ("shell:...") must be granted to the calling window by the permission
// table, or they are refused without reaching any handler. Every other name, and every granted
// shell command, goes to the handler (the command dispatcher); a handler that returns false did
// not recognise the name, and the bridge answers with its not-found text. The handler answers
// through the request's channel, at once or later from any thread; the bridge never waits.
//
// Events: emit() formats the event once and appends it to the queue of every connected page.
// It never blocks on a page; a page that does not keep up loses its stream (event_queue.h),
// never the emitter its time.
//
// The handler is set once, before a transport starts; invoke() and emit() are safe from any
// number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/config/permissions.h"
#include "app/request/request.h"
#include "shell/event_queue.h"

namespace shell {

class Bridge {
 public:
  using Handler = std::function<bool(request::Request)>;

  // Frames that may wait for one page before its stream is dropped.
  static constexpr std::size_t kEventQueueCapacity = 1024;

  explicit Bridge(std::span<const config::ShellGrant> permissions);

  void set_handler(Handler handler);

  // Routes one request; see the header comment. Exceptions of the handler fail the request.
  void invoke(request::Request request);

  // Sends `event` with its JSON payload to every connected page.
  void emit(std::string_view event, std::string payload_json);

  // A new page's event queue; it receives every event emitted while the queue is alive and open.
  std::shared_ptr<EventQueue> subscribe();

  // Pages connected now (open queues).
  std::size_t subscribers() const;

 private:
  std::span<const config::ShellGrant> permissions_;
  Handler handler_;
  mutable std::mutex subscribers_mutex_;
  std::vector<std::weak_ptr<EventQueue>> subscribers_;
};

// The bridge's answer for a name that is no command: "command <name> not found".
std::string not_found_message(std::string_view command);

// The bridge's answer for a shell command the window may not call: "command <name> not allowed".
std::string not_allowed_message(std::string_view command);

}  // namespace shell
