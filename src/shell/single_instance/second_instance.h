// What the running instance does when a second launch defers to it: one diagnostic log line
// with the handed-over arguments, then the main window comes to the front.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace single_instance {

// "single-instance: a second launch deferred to us (its args: [...]); fronting window", the
// list being the arguments after argument 0.
std::string second_instance_line(std::span<const std::string> args);

// Logs the line, then calls `show_main`. The working folder is not used.
void second_instance_handler(const std::function<void()>& show_main, std::span<const std::string> args,
                             const std::string& cwd);

}  // namespace single_instance
