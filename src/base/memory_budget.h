// One memory budget for everything of the process that takes memory by the document: the PDF
// text helpers' address-space bounds and the text that extractions keep, drawn from together.
//
// Each user holds a Share of the budget, which it grows before it lets memory grow and shrinks
// only once that memory is gone; the shares of all users never sum past the total. A share that
// cannot grow at once is either waited for (take(): the user then holds nothing else of the
// budget, so waiters never wait on each other) or done without (grow_to() fails, and the user
// goes on without that memory: a document is searched raw, or its text stops there). A helper's
// share is given back only after the helper is reaped, so helpers that are still dying count.
//
// The process's budget is budget_bytes() of its limits (memory_limits.h), read at the first use;
// tests make budgets of their own. The ledger keeps its highest sum, so a test can see that the
// budget held. Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace memory_budget {

class Budget;

class Share {
 public:
  // A share of nothing yet.
  explicit Share(Budget& budget) : budget_(&budget) {}
  Share(Share&& other) noexcept;
  Share& operator=(Share&& other) noexcept;
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share() { shrink_to(0); }

  uint64_t bytes() const { return bytes_; }
  Budget& budget() const { return *budget_; }
  // Grows the share to `bytes` if the budget has room now; false, and the share as it was, when not.
  bool grow_to(uint64_t bytes);
  // Gives back what the share holds beyond `bytes`.
  void shrink_to(uint64_t bytes);

 private:
  friend class Budget;
  Share(Budget& budget, uint64_t counted) : budget_(&budget), bytes_(counted) {}

  Budget* budget_;
  uint64_t bytes_ = 0;
};

class Budget {
 public:
  explicit Budget(uint64_t total) : total_(total) {}
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  uint64_t total() const { return total_; }
  // A share of `bytes` once the budget has room for it; none at once when it never can (more than
  // the total), and none once `cancel` is set while it waits.
  std::optional<Share> take(uint64_t bytes, const std::atomic<bool>* cancel = nullptr);

  uint64_t in_use() const;
  // The highest sum of the shares so far.
  uint64_t peak() const;
  // How many takes are waiting for room now.
  size_t waiting() const;

 private:
  friend class Share;
  bool add(uint64_t bytes);
  bool add_locked(uint64_t bytes);  // under mutex_
  void give_back(uint64_t bytes);

  const uint64_t total_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  uint64_t in_use_ = 0;
  uint64_t peak_ = 0;
  size_t waiting_ = 0;
};

// The budget of this process.
Budget& process_budget();

}  // namespace memory_budget
