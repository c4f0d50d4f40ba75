// The hand-over message between a second launch and the running instance (format in
// single_instance.h). Decoding checks every limit before it reads or allocates.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace single_instance {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

// The message for `handover`; none when it is over the limits.
std::optional<std::string> encode_handover(const Handover& handover);

// Fills exactly `size` bytes at `out`; false when the stream ends or fails first.
using ReadExact = std::function<bool(char* out, size_t size)>;

// The message read through `read`; none when it is cut short, malformed or over the limits.
std::optional<Handover> decode_handover(const ReadExact& read);

}  // namespace single_instance
