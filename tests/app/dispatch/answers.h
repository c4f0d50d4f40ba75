// Answer channels for tests: each records what it delivered, and tests wait for deliveries
// without a time limit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/request/answer.h"
#include "app/request/request.h"

namespace dispatch::testing {

class Answers {
 public:
  struct Delivery {
    std::string command;
    bool ok;
    std::string body;
  };

  std::shared_ptr<request::Answer> channel(const std::string& command) {
    return std::make_shared<request::Answer>(command, [this, command](request::Outcome outcome) {
      std::lock_guard lock(mutex_);
      delivered_.push_back({command, outcome.ok, std::move(outcome.body)});
      changed_.notify_all();
    });
  }

  request::Request request(const std::string& name, request::Payload payload = nlohmann::json::object()) {
    return request::Request{name, std::move(payload), "main", channel(name)};
  }

  // Waits until `count` answers have been delivered and returns all of them, in arrival order.
  std::vector<Delivery> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return delivered_.size() >= count; });
    return delivered_;
  }

  std::vector<Delivery> delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivery> delivered_;
};

}  // namespace dispatch::testing
