// An event stream that plays batches the test hands it, on the run loop of the stream's thread.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "live/event_stream.h"

namespace live_testing {

class FakeStreams {
 public:
  // What a monitor creates its stream with; every stream it makes plays the batches of push().
  live::StreamFactory factory() {
    return [channel = channel_](const std::string& root, uint64_t since, double latency, live::BatchCallback cb)
               -> std::unique_ptr<live::EventStream> {
      std::lock_guard lock(channel->mutex);
      channel->root = root, channel->since = since, channel->latency = latency;
      return std::make_unique<Stream>(channel, std::move(cb));
    };
  }

  // Queues a batch for the stream made last; it is delivered once that stream has started.
  void push(std::vector<live::Event> batch) {
    std::lock_guard lock(channel_->mutex);
    channel_->batches.push_back(std::move(batch));
    if (channel_->wake >= 0) ::eventfd_write(channel_->wake, 1);
  }

  // Whether the stream made last has started and not yet been destroyed.
  bool streaming() const {
    std::lock_guard lock(channel_->mutex);
    return channel_->wake >= 0;
  }

  uint64_t since() const {
    std::lock_guard lock(channel_->mutex);
    return channel_->since;
  }

  // The stream made last tells that it follows `now`, once it has started.
  void report(live::Following now) {
    std::lock_guard lock(channel_->mutex);
    channel_->reports.push_back(now);
    if (channel_->wake >= 0) ::eventfd_write(channel_->wake, 1);
  }

  // The stream made last ends its loop, as a stream that fails does, once it has started.
  void end() {
    std::lock_guard lock(channel_->mutex);
    channel_->ending = true;
    if (channel_->wake >= 0) ::eventfd_write(channel_->wake, 1);
  }

 private:
  struct Channel {
    mutable std::mutex mutex;
    std::deque<std::vector<live::Event>> batches;
    std::deque<live::Following> reports;
    bool ending = false;
    int wake = -1;  // the eventfd of the stream made last
    std::string root;
    uint64_t since = 0;
    double latency = 0;
  };

  class Stream final : public live::EventStream {
   public:
    Stream(std::shared_ptr<Channel> channel, live::BatchCallback cb)
        : channel_(std::move(channel)), cb_(std::move(cb)), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Stream() override {
      if (loop_) loop_->remove_fd(fd_);
      std::lock_guard lock(channel_->mutex);
      if (channel_->wake == fd_) channel_->wake = -1;
      ::close(fd_);
    }

    bool start(live::RunLoop& loop) override {
      loop_ = &loop;
      loop.add_fd(fd_, [this] { deliver(); });
      std::lock_guard lock(channel_->mutex);
      channel_->wake = fd_;
      channel_->ending = false;
      if (!channel_->batches.empty() || !channel_->reports.empty()) ::eventfd_write(fd_, 1);
      return true;
    }

    void on_following(live::FollowingCallback callback) override { following_ = std::move(callback); }

   private:
    // What was reported first, then one batch per wake-up, as a real stream delivers one batch
    // per callback; an end asked for comes last.
    void deliver() {
      eventfd_t ignored;
      ::eventfd_read(fd_, &ignored);
      std::deque<live::Following> reports;
      std::vector<live::Event> batch;
      bool has_batch, ending;
      {
        std::lock_guard lock(channel_->mutex);
        reports.swap(channel_->reports);
        ending = channel_->ending && channel_->batches.empty();
        has_batch = !channel_->batches.empty();
        if (has_batch) {
          batch = std::move(channel_->batches.front());
          channel_->batches.pop_front();
          if (!channel_->batches.empty() || channel_->ending) ::eventfd_write(fd_, 1);
        }
      }
      for (const live::Following& now : reports)
        if (following_) following_(now);
      if (has_batch) cb_(batch);
      if (ending) loop_->stop();
    }

    std::shared_ptr<Channel> channel_;
    live::BatchCallback cb_;
    live::FollowingCallback following_;
    int fd_;
    live::RunLoop* loop_ = nullptr;  // once started
  };

  std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
};

}  // namespace live_testing
