/*
 * Builds the application context on a joined pthread with a chosen stack size, and turns any
 * failure into an exit. run_on_thread_with_stack hands run_job a Job that lives on the caller's
 * stack. Any exception is captured into the Job and rethrown after pthread_join.
 * app_context_or_exit tells a thread that could not start apart from a build that threw.
 */
#include "main/entry/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace entry {
namespace {

// The pointers stay valid because the caller waits in pthread_join until run_job returns.
struct Job {
  const char* name;
  const std::function<void()>* work;
  std::exception_ptr error;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), job->name);  // best effort: the name only helps debugging
  try {
    (*job->work)();
  } catch (...) {
    // An exception escaping a thread function would end the process, so it is kept for the joining
    // thread.
    job->error = std::current_exception();
  }
  return nullptr;
}

[[noreturn]] void fail_with(const char* what, const std::string& reason) {
  std::fprintf(stderr, "seekwell: %s: %s\n", what, reason.c_str());
  std::exit(kContextFailureStatus);
}

[[noreturn]] void fail_creation(const std::string& reason) {
  fail_with("the generated application context failed during creation", reason);
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, const char* name, const std::function<void()>& work) {
  Job job{name, &work, nullptr};
  pthread_t thread;
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  // The first nonzero code among init, setstacksize and create becomes ThreadStartError.
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
    // Destroyed whether or not create succeeded; the thread does not need the attributes
    // afterwards.
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) throw ThreadStartError(rc, std::generic_category(), "pthread_create");
  // A join failure is a plain system_error, so app_context_or_exit reports it as a failed build.
  if ((rc = pthread_join(thread, nullptr)) != 0) throw std::system_error(rc, std::generic_category(), "pthread_join");
  if (job.error) std::rethrow_exception(job.error);
}

config::AppContext app_context_or_exit(const std::function<config::AppContext()>& build) {
  std::optional<config::AppContext> context;
  try {
    run_on_thread_with_stack(kContextStackBytes, kContextThreadName, [&] { context.emplace(build()); });
  } catch (const ThreadStartError& e) {
    fail_with("unable to create thread with 8MiB stack", e.code().message());
  } catch (const std::exception& e) {
    fail_creation(e.what());
  } catch (...) {
    fail_creation("unknown error");
  }
  // Set whenever this is reached, because every failure path exits.
  return std::move(*context);
}

}  // namespace entry
