// The start-up line of the diagnostic log.
#include "main/entry/startup_log.h"

#include "app/config/app_context.h"
#include "app/args_list/args_list.h"

namespace entry {

std::string startup_line(std::span<const std::string> args) {
  const auto rest = args.empty() ? args : args.subspan(1);
  return "startup v" + std::string(config::kVersion) + " args=" + args_list::args_list(rest);
}

}  // namespace entry
