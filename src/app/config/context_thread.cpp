/*
 * Runs a callable on a new pthread with a chosen stack size, joins it, and carries any exception
 * back through a Job record on the caller's stack. app_context_or_exit uses this to build the
 * application context. It turns every failure into one stderr line and exit status
 * kContextFailureStatus.
 */
#include "app/config/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>

namespace config {
namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr error;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

[[noreturn]] void fail_creation(const char* reason) {
  std::fprintf(stderr, "seekwell: the generated application context failed during creation: %s\n",
               reason);
  std::exit(kContextFailureStatus);
}

void check(int rc, const char* what) {
  if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  check(pthread_attr_init(&attr), "pthread_attr_init");
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  // job lives on this frame and run_job writes into it. The join below keeps the frame alive until
  // the thread has finished.
  Job job{&work, nullptr};
  pthread_t thread;
  // If setting the stack size fails, creation is skipped. That error is reported by the same check
  // below, after the attribute is destroyed.
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  check(rc, "cannot start the thread");
  check(pthread_join(thread, nullptr), "pthread_join");
  if (job.error) std::rethrow_exception(job.error);
}

AppContext app_context_or_exit(const std::function<AppContext()>& build) {
  std::optional<AppContext> context;
  try {
    run_on_thread_with_stack(kContextStackBytes, [&] { context.emplace(build()); });
  } catch (const std::exception& e) {
    fail_creation(e.what());
  } catch (...) {
    fail_creation("unknown error");
  }
  // Reaching this line means emplace ran, because every failure path above exits the process.
  return std::move(*context);
}

}  // namespace config
