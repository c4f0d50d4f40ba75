// A request of the pages as the back end receives it, independent of any transport: the command
// name, its payload, the calling window and the channel that answers it once (answer.h). The
// layers above make one of each call of a page and hand it to the command runtime, which reads
// its payload; this layer knows no transport.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "app/request/answer.h"

namespace request {

// A payload of raw bytes instead of a JSON argument object. The pages never send one; the
// dispatcher refuses it at the first argument a command reads.
struct RawBytes {
  std::string bytes;
};

using Payload = std::variant<nlohmann::json, RawBytes>;

struct Request {
  std::string name;     // command name, exactly as the page sent it
  Payload payload;      // the argument object (the pages always send an object)
  std::string window;   // label of the calling window ("main", "spotlight"); empty when unknown
  std::shared_ptr<Answer> answer;
};

}  // namespace request
