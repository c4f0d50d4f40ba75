// The bytes of request bodies that the transport holds at once, over all requests.
//
// One body is bounded by the transport (32 MiB), but several large requests at once still add
// up: each body is kept while its command runs, with the document parsed from it, which costs a
// few times the body's bytes. So a request takes its share of one budget before its body is
// read and gives it back once it has been answered. A request whose share does not fit waits
// for the requests ahead of it rather than being refused: every request that gets here carries
// the secret, so it is the user's own page, whose command should run rather than fail because
// another large one was still running; and the wait ends as those are answered. A share is never
// larger than the whole budget, so every request gets its turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>

namespace shell {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t total);
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Bytes taken from the budget; given back when it goes.
  class Share {
   public:
    Share(Share&& other) noexcept;
    Share& operator=(Share&& other) noexcept;
    Share(const Share&) = delete;
    ~Share();

   private:
    friend class BodyBudget;
    Share(BodyBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    BodyBudget* budget_;
    std::size_t bytes_;
  };

  // Waits until `bytes` (at most the whole budget) are free and takes them; none when `stop` is
  // requested first.
  std::optional<Share> take(std::size_t bytes, std::stop_token stop);

  std::size_t total() const { return total_; }
  std::size_t in_use() const;
  std::size_t waiting() const;  // calls of take() waiting for room now

 private:
  void give_back(std::size_t bytes);

  const std::size_t total_;
  mutable std::mutex mutex_;
  std::condition_variable_any freed_;
  std::size_t in_use_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace shell
