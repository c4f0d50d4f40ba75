// The one-shot answer channel of a bridge request.
//
// Every request is answered exactly once: the first ok() or fail() is delivered and any later
// call is ignored, from whichever thread it comes. A channel that is destroyed unanswered (the
// last holder of the request dropped it) delivers a failure naming the command, so a page never
// waits forever for a command that lost its answer. Delivery runs on the answering thread and
// must not block; the transport's deliver function only hands the outcome to a waiting reader.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace request {

struct Outcome {
  bool ok;           // true: `body` is the JSON reply; false: it is the message text
  std::string body;
};

class Answer {
 public:
  using Deliver = std::function<void(Outcome)>;

  Answer(std::string command, Deliver deliver);
  ~Answer();
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // Success with one JSON value, written as compact JSON ("null" for no result).
  void ok(std::string json);
  // Failure with the user-facing message text, delivered unchanged.
  void fail(std::string message);
  bool answered() const { return answered_.load(std::memory_order_acquire); }

  const std::string& command() const { return command_; }

 private:
  void send(Outcome outcome);

  std::string command_;
  Deliver deliver_;
  std::atomic<bool> answered_{false};
};

// The text an unanswered, dropped channel fails with.
std::string dropped_answer_message(std::string_view command);

}  // namespace request
