#include "shell/desktop/glib_main_thread.h"

#include <memory>
#include <utility>

#include "shell/desktop/desktop_libraries.h"

namespace desktop {

struct GlibMainThread::Ticket {
  GlibMainThread* owner;
  uint64_t id;
};

GlibMainThread::GlibMainThread() : owner_(std::this_thread::get_id()) {}

bool GlibMainThread::post(std::function<void()> job) {
  if (std::this_thread::get_id() == owner_) {
    job();
    return true;
  }
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    id = next_id_++;
    queued_.emplace(id, std::move(job));
  }
  // An idle source rather than g_main_context_invoke, which would run the job on the calling
  // thread whenever the loop is not running at that moment.
  GSource* source = glib().idle_source_new();
  glib().source_set_priority(source, G_PRIORITY_DEFAULT);
  glib().source_set_callback(source, &GlibMainThread::run_ticket, new Ticket{this, id},
                        [](void* ticket) { delete static_cast<Ticket*>(ticket); });
  glib().source_attach(source, glib().main_context_default());
  glib().source_unref(source);
  return true;
}

int GlibMainThread::run_ticket(void* data) {
  const auto* ticket = static_cast<Ticket*>(data);
  ticket->owner->run(ticket->id);
  return G_SOURCE_REMOVE;
}

void GlibMainThread::run(uint64_t id) {
  std::function<void()> job;
  {
    std::lock_guard lock(mutex_);
    const auto found = queued_.find(id);
    if (found == queued_.end()) return;
    job = std::move(found->second);
    queued_.erase(found);
  }
  job();
}

bool GlibMainThread::call(const std::function<void()>& job) {
  auto done = std::make_shared<bool>(false);
  const bool posted = post([this, &job, done] {
    job();
    std::lock_guard lock(mutex_);
    *done = true;
    ran_.notify_all();
  });
  if (!posted) return false;
  std::unique_lock lock(mutex_);
  ran_.wait(lock, [&] { return *done || closed_; });
  return *done;
}

void GlibMainThread::close() {
  std::map<uint64_t, std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queued_);
    ran_.notify_all();
  }
  // Destroyed outside the lock: a job's captures may be what another thread waits on.
}

}  // namespace desktop
