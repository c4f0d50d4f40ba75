#include "shell/event_queue.h"

namespace shell {

EventQueue::EventQueue(std::size_t capacity) : capacity_(capacity) {}

void EventQueue::push(std::string_view frame) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (frames_ == capacity_) {
      closed_ = true;
      pending_.clear();
    } else {
      pending_.append(frame);
      ++frames_;
    }
  }
  ready_.notify_one();
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
  }
  ready_.notify_one();
}

bool EventQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool EventQueue::take(std::stop_token stop, std::chrono::milliseconds timeout, std::string& out) {
  out.clear();
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, stop, timeout, [&] { return closed_ || frames_ > 0; });
  if (closed_ || stop.stop_requested()) return false;
  out.swap(pending_);
  frames_ = 0;
  return true;
}

std::string event_frame(std::string_view event, std::string_view payload_json) {
  if (payload_json.empty()) payload_json = "null";
  std::string frame = "event: ";
  frame.append(event);
  frame += '\n';
  while (true) {
    size_t eol = payload_json.find('\n');
    frame += "data: ";
    frame.append(payload_json.substr(0, eol));
    frame += '\n';
    if (eol == std::string_view::npos) break;
    payload_json.remove_prefix(eol + 1);
  }
  frame += '\n';
  return frame;
}

}  // namespace shell
