// The events waiting for one connected page, and their wire form.
//
// The emitter appends and returns at once; the page's stream takes what has gathered. The
// queue is bounded: when a page stops reading and `capacity` frames are waiting, the queue
// closes instead of growing or making the emitter wait. The stream then ends, the page's event
// source reconnects with a fresh queue, and only that page misses the events in between.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace shell {

class EventQueue {
 public:
  explicit EventQueue(std::size_t capacity);

  // Appends one frame (see event_frame). Never blocks on the reader.
  void push(std::string_view frame);

  // Ends the stream: pending frames are discarded and take() returns false from now on.
  void close();
  bool closed() const;

  // Waits until frames are pending, the queue closes, `stop` is requested or `timeout` passes.
  // Moves the pending frames into `out` (empty after a timeout) and returns true while the
  // stream goes on; false once the queue is closed or `stop` was requested.
  bool take(std::stop_token stop, std::chrono::milliseconds timeout, std::string& out);

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::string pending_;
  std::size_t frames_ = 0;
  bool closed_ = false;
};

// One server-sent event: "event: <name>\n", one "data: " line per line of the payload
// (compact JSON has one; "null" when the payload is empty) and a blank line.
std::string event_frame(std::string_view event, std::string_view payload_json);

}  // namespace shell
