/*
 * Hashes a list of paths on a pool of threads and shapes the reply. Workers claim paths one at a
 * time from an atomic counter and append each answer under a mutex, so answers come in finishing
 * order, not request order; a set cancel flag stops the claiming and turns the command's reply
 * into a failure.
 */
#include "features/analysis/dupes/hash_paths.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "app/reply/json.h"
#include "base/page_path.h"
#include "core/util/parallel_for.h"
#include "base/priority.h"

namespace dupes {

namespace {

constexpr unsigned kMaxWorkers = 8;

// Reports a file's progress each time its bytes read pass the next multiple of the step.
class ProgressSteps {
 public:
  ProgressSteps(const HashProgress& progress, const std::string& path) : progress_(progress), path_(path) {}

  // Comparing against the last reported count means one read that crosses several steps reports
  // once.
  void operator()(uint64_t bytes_read) {
    if (bytes_read - reported_ < kProgressStep) return;
    reported_ = bytes_read;
    // Progress is given in whole MiB: 5,242,880 bytes read shifts down to 5.
    progress_(bytes_read >> 20, path_);
  }

 private:
  const HashProgress& progress_;
  const std::string& path_;
  uint64_t reported_ = 0;
};

HashAnswer hash_one(const HashJob& job, const std::string& path) {
  // A path the page check faults is answered with that message and never hashed.
  if (std::optional<std::string> fault = platform::page_path_fault(path)) return {path, {}, std::move(*fault)};
  analysis::HashOptions options{.online_only = job.online_only, .cancel = job.cancel, .follow_links = false};
  if (job.progress) options.observer = ProgressSteps(job.progress, path);
  analysis::HashOutcome outcome = analysis::hash_file(path, options);
  // The outcome text is the hash on success and the error message otherwise.
  if (outcome.ok) return {path, std::move(outcome.text), {}};
  return {path, {}, std::move(outcome.text)};
}

}  // namespace

void append_json(std::string& out, const HashAnswer& answer) {
  reply::Array array(out);
  array.item(answer.path).item(answer.hash).item(answer.message);
  array.close();
}

std::vector<HashAnswer> hash_paths(const HashJob& job) {
  std::vector<HashAnswer> answers;
  answers.reserve(job.paths.size());
  std::mutex answers_mutex;
  std::atomic<size_t> next{0};

  const auto cancelled = [&job] { return job.cancel && job.cancel->load(std::memory_order_relaxed); };
  auto work = [&] {
    priority::lower_this_thread(priority::Level::kUtility);
    // Cancellation is checked before each claim, so once it is set no new path starts and
    // unclaimed paths get no answer.
    for (size_t i; !cancelled() && (i = next.fetch_add(1, std::memory_order_relaxed)) < job.paths.size();) {
      HashAnswer answer = hash_one(job, job.paths[i]);
      const std::lock_guard lock(answers_mutex);
      answers.push_back(std::move(answer));
    }
  };
  const unsigned workers = job.workers != 0 ? job.workers : util::worker_count(kMaxWorkers);
  {
    // The jthreads join as this block ends, so every worker has finished writing answers before
    // they are returned.
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work);
  }
  return answers;
}

std::string hash_progress_payload(uint64_t mb, const std::string& path) {
  std::string out;
  reply::Object object(out);
  object.field("mb", mb).field("path", path);
  object.close();
  return out;
}

reply::Answer hash_paths_command(const state::App& app, std::vector<std::string> paths) {
  const state::SharedFlag flag = state::shared_flag(app.state.hash_token);
  HashJob job;
  job.paths = std::move(paths);
  job.progress = [&events = app.events](uint64_t mb, const std::string& path) {
    events.emit("hash-progress", hash_progress_payload(mb, path));
  };
  job.cancel = flag.get();
  std::vector<HashAnswer> answers = hash_paths(job);
  // When the flag is set by now, the answers gathered are dropped for a failure.
  if (flag->load()) return reply::Answer::failure(analysis::kCancelledMessage);
  return reply::Answer::of(answers);
}

}  // namespace dupes
