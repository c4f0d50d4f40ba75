/*
 * Validates the phrase, collects candidates with a fresh cancel flag, runs the scan through the
 * given runner while sending progress events, and stores the hits only if no cancellation or newer
 * result set came in between. The JSON writers for the summary and its unread groups sit alongside
 * it.
 */
#include "features/content/content_search.h"

#include <exception>
#include <utility>

#include "features/analysis/friendly_io.h"
#include "features/content/candidates.h"
#include "features/search/stopwatch.h"
#include "app/state/index_set.h"
#include "base/text/lower.h"

namespace content {

namespace {

constexpr const char* kTooShortMessage = "enter at least 2 characters";
constexpr const char* kCancelledMessage = "cancelled";

std::string too_long_message() {
  return "the phrase is too long \xE2\x80\x94 enter at most " + std::to_string(kMaxPhraseBytes) + " bytes";
}

// Keeps the input's order, most files first, and turns each errno into its friendly wording.
std::vector<UnreadFiles> unread_files(const std::vector<content::Unread>& unread) {
  std::vector<UnreadFiles> out;
  for (const content::Unread& each : unread) out.push_back({each.files, analysis::friendly_io_errno(each.error)});
  return out;
}

// Stores the hits over the set they came from; false when a newer set has replaced it.
bool store_hits(state::AppState& state, uint64_t version, std::vector<content::Ref> hits) {
  // The version check and the replacement share one lock, so no newer set can be stored between
  // them.
  auto results = state.results.lock();
  if (results->version != version) return false;
  state::replace_results(*results, std::move(hits));
  return true;
}

}  // namespace

void append_json(std::string& out, const UnreadFiles& unread) {
  reply::Object(out).field("files", unread.files).field("reason", unread.reason).close();
}

void append_json(std::string& out, const ContentOut& summary) {
  reply::Object object(out);
  object.field("total", summary.total)
      .field("scanned", summary.scanned)
      .field("skipped", summary.skipped)
      .field("skipped_cloud", summary.skipped_cloud)
      .field("unread", summary.unread)
      .field("elapsed_ms", summary.elapsed_ms);
  object.close();
}

void emit_content_progress(state::EventSink& events, uint64_t done, uint64_t total, uint64_t hits) {
  std::string payload;
  reply::Object(payload).field("done", done).field("hits", hits).field("total", total).close();
  events.emit("content-progress", std::move(payload));
}

reply::Answer content_search(const state::App& app, const std::string& text, bool case_sensitive,
                             const ScanRunner& run_scan, const content::RunOptions& options) {
  const std::string_view phrase = text::trim_white_space(text);
  // Both limits count bytes of the trimmed phrase, so a single two-byte letter such as "é" already
  // passes.
  if (phrase.size() < 2) return reply::Answer::failure(kTooShortMessage);
  if (phrase.size() > kMaxPhraseBytes) return reply::Answer::failure(too_long_message());

  const state::SharedFlag flag = state::make_flag();
  std::variant<CandidateList, std::string> collected = collect_candidates(app.state, flag);
  if (auto* refusal = std::get_if<std::string>(&collected)) return reply::Answer::failure(std::move(*refusal));
  const CandidateList candidates = std::get<CandidateList>(std::move(collected));
  // The flag goes into the token only after collection succeeds, so a refused request leaves the
  // token as it was.
  state::replace_flag(app.state.content_token, flag);

  const search::Stopwatch clock;
  content::RunOptions run_options = options;
  run_options.case_sensitive = case_sensitive;
  state::EventSink& events = app.events;
  // Events is captured by reference; this is sound because run_scan waits for the run to finish.
  run_options.progress = [&events](uint64_t done, uint64_t total, uint64_t hits) {
    emit_content_progress(events, done, total, hits);
  };

  content::Outcome outcome;
  try {
    // The phrase view points into text, which lives on because the command waits for the run.
    outcome = run_scan([&] { return content::run(candidates.list, phrase, *flag, run_options); });
  } catch (const std::exception& e) {
    return reply::Answer::failure(std::string("content scan failed: ") + e.what());
  }
  // This is checked before storing: a set flag means content_cancel, a newer search or a replaced
  // set.
  if (flag->load()) return reply::Answer::failure(kCancelledMessage);

  ContentOut out{outcome.hits.size(), outcome.scanned, outcome.skipped, outcome.skipped_cloud,
                 unread_files(outcome.unread), 0.0};
  // A false return means the set changed after the run's last check, so the hits must not
  // overwrite it.
  if (!store_hits(app.state, candidates.results_version, std::move(outcome.hits)))
    return reply::Answer::failure(kCancelledMessage);
  // The time is measured after storing, so it includes the replacement.
  out.elapsed_ms = clock.elapsed_ms();
  return reply::Answer::of(out);
}

}  // namespace content
