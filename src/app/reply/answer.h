// What a command body answers: a reply, as its JSON text, or a failure, as the one user-facing
// message that the page shows unchanged (no code, no structure beyond what the text carries).
#pragma once

#include <string>
#include <utility>

#include "app/reply/json.h"

namespace reply {

struct Answer {
  bool ok = true;
  std::string text;  // JSON when ok, else the message

  static Answer json(std::string text) { return {true, std::move(text)}; }
  static Answer failure(std::string message) { return {false, std::move(message)}; }
  // The reply "null" of a command without a result.
  static Answer null() { return json("null"); }

  template <typename T>
  static Answer of(const T& value) {
    return json(encode(value));
  }

  bool operator==(const Answer&) const = default;
};

}  // namespace reply
