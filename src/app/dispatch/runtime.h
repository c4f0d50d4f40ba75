// The asynchronous runtime on which asynchronous commands run as tasks.
//
// Two pools of threads, started on demand and kept once started:
// - the workers: at most `workers` tasks run at once (by default one per online processor, 4
//   when the count cannot be read). Tasks are short, or move their long work elsewhere.
// - the blocking pool, for long work (a scan's walk, a content search, an audit): a job goes to
//   an idle thread or a new one, so long jobs never queue behind each other.
// A task that waits for blocking work (Blocking::join) gives up its worker place while it waits:
// the workers may run one more task meanwhile. So a long scan never starves a quick command,
// however many scans wait, and a task may wait for work that itself needs a task to run.
//
// Tasks must not throw; what a blocking job throws, its join() rethrows. shutdown() runs what is
// queued, then joins every thread; what is handed in after it is dropped unrun (a blocking job's
// join then throws std::future_error). It must not be called from a task or job of this runtime.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace dispatch {

class Runtime;

// The handle of one blocking job.
template <typename Result>
class Blocking {
 public:
  // Waits for the job (giving up the caller's worker place meanwhile) and returns its result, or
  // rethrows what it threw; std::future_error when the runtime dropped it unrun.
  Result join();

 private:
  friend class Runtime;
  Blocking(Runtime& runtime, std::future<Result> result) : runtime_(runtime), result_(std::move(result)) {}

  Runtime& runtime_;
  std::future<Result> result_;
};

class Runtime {
 public:
  static constexpr std::size_t kMaxBlockingThreads = 512;

  explicit Runtime(std::size_t workers = default_workers());
  ~Runtime();  // shutdown()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // One task on the workers. Callable from any thread.
  void spawn(std::function<void()> task);

  // Runs `work` on the blocking pool; the handle's join() waits for its result.
  template <typename Work>
  Blocking<std::invoke_result_t<Work&>> spawn_blocking(Work work) {
    using Result = std::invoke_result_t<Work&>;
    auto job = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    Blocking<Result> handle(*this, job->get_future());
    run_blocking_job([job] { (*job)(); });
    return handle;
  }

  void shutdown();

  // Online processors, or 4 when they cannot be counted.
  static std::size_t default_workers();

 private:
  template <typename Result>
  friend class Blocking;
  class Pool;

  // While it lives, the calling thread, if it belongs to a pool of this runtime, does not count
  // against that pool's limit.
  class Waiting {
   public:
    explicit Waiting(Runtime& runtime);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

   private:
    Pool* pool_;
  };

  void run_blocking_job(std::function<void()> job);

  std::unique_ptr<Pool> workers_;
  std::unique_ptr<Pool> blocking_;
};

template <typename Result>
Result Blocking<Result>::join() {
  Runtime::Waiting waiting(runtime_);
  return result_.get();
}

}  // namespace dispatch
