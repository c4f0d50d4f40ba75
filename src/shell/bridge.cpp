#include "shell/bridge.h"

#include <exception>
#include <utility>

namespace shell {

Bridge::Bridge(std::span<const config::ShellGrant> permissions) : permissions_(permissions) {}

void Bridge::set_handler(Handler handler) { handler_ = std::move(handler); }

void Bridge::invoke(request::Request request) {
  // Kept apart from the request the handler takes, to answer for a name it does not know.
  std::shared_ptr<request::Answer> answer = request.answer;
  if (config::is_shell_command(request.name) &&
      !config::shell_command_allowed(permissions_, request.name, request.window)) {
    answer->fail(not_allowed_message(request.name));
    return;
  }
  try {
    if (!handler_ || !handler_(std::move(request))) answer->fail(not_found_message(answer->command()));
  } catch (const std::exception& e) {
    answer->fail(e.what());
  }
}

void Bridge::emit(std::string_view event, std::string payload_json) {
  const std::string frame = event_frame(event, payload_json);
  std::lock_guard lock(subscribers_mutex_);
  std::erase_if(subscribers_, [&](const std::weak_ptr<EventQueue>& weak) {
    std::shared_ptr<EventQueue> queue = weak.lock();
    if (!queue) return true;
    queue->push(frame);
    return queue->closed();
  });
}

std::shared_ptr<EventQueue> Bridge::subscribe() {
  auto queue = std::make_shared<EventQueue>(kEventQueueCapacity);
  std::lock_guard lock(subscribers_mutex_);
  subscribers_.push_back(queue);
  return queue;
}

std::size_t Bridge::subscribers() const {
  std::lock_guard lock(subscribers_mutex_);
  std::size_t open = 0;
  for (const auto& weak : subscribers_) {
    std::shared_ptr<EventQueue> queue = weak.lock();
    if (queue && !queue->closed()) ++open;
  }
  return open;
}

std::string not_found_message(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string not_allowed_message(std::string_view command) {
  return "command " + std::string(command) + " not allowed";
}

}  // namespace shell
