#include "app/request/answer.h"

#include <utility>

namespace request {

Answer::Answer(std::string command, Deliver deliver)
    : command_(std::move(command)), deliver_(std::move(deliver)) {}

Answer::~Answer() {
  if (!answered()) send({false, dropped_answer_message(command_)});
}

void Answer::ok(std::string json) { send({true, std::move(json)}); }

void Answer::fail(std::string message) { send({false, std::move(message)}); }

void Answer::send(Outcome outcome) {
  if (answered_.exchange(true, std::memory_order_acq_rel)) return;
  // Only the winner reaches deliver_, so moving it out needs no lock; its captures are released
  // as soon as the answer is out.
  Deliver deliver = std::move(deliver_);
  deliver(std::move(outcome));
}

std::string dropped_answer_message(std::string_view command) {
  return "command " + std::string(command) + " ended without an answer";
}

}  // namespace request
