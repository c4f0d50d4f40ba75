#include "shell/single_instance/second_instance.h"

#include "base/applog.h"
#include "app/args_list/args_list.h"

namespace single_instance {

std::string second_instance_line(std::span<const std::string> args) {
  const std::span<const std::string> after_program = args.empty() ? args : args.subspan(1);
  return "single-instance: a second launch deferred to us (its args: " + args_list::args_list(after_program) +
         "); fronting window";
}

void second_instance_handler(const std::function<void()>& show_main, std::span<const std::string> args,
                             const std::string& /*cwd*/) {
  applog::applog(second_instance_line(args));
  show_main();
}

}  // namespace single_instance
