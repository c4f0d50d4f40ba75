// The message a failed scan gives the user; shown unchanged by the pages and the console.
#pragma once

#include <string>

namespace mft {

struct ScanError {
  std::string message;
};

}  // namespace mft
