// How long a content search over a few small files takes, the way a page asks for it: POST
// /invoke/content_search over the loopback HTTP transport (guard, bridge, dispatcher, runtime,
// command, engine, reply), beside the engine alone (content::run) and ripgrep started on the
// same files (`rg -F -i -l`, its process start included). Every file holds the phrase, so each
// search stores the same set again and the next one scans it once more.
//
//   build/bench/content/bench_content_latency [CALLS]   (default 30; median and p90)
//
// Prints, for 1 and for 8 files of 43 bytes: the wall time of the call, the reply's own
// elapsed_ms, the engine's time, rg's time and the ratio of the call to rg.
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/index_set.h"
#include "features/content/run.h"
#include "core/walk/scan_path.h"
#include "doc_fixtures.h"
#include "peer_process.h"
#include "served_bridge.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPhrase = "lazy dog";
constexpr const char* kFileText = "the quick brown fox jumps over the lazy dog";  // 43 bytes

struct Figures {
  double p50_ms;
  double p90_ms;
};

Figures figures(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)]};
}

// Wall milliseconds of each call after one warm-up call.
std::vector<double> time_calls(int calls, const std::function<void()>& call) {
  call();
  std::vector<double> ms;
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return ms;
}

// A folder of `count` small files, scanned and installed as volume 1 with every file stored as
// the result set; the candidates of the same files for the engine alone.
std::vector<content::Candidate> install_files(state::AppState& state, const fs::path& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) fixtures::write_file(folder / ("note" + std::to_string(i) + ".txt"), kFileText);
  mft::ScanProgress progress;
  auto scanned = mft::scan_path(folder.string(), progress);
  mft::VolumeIndex index = std::get<mft::VolumeIndex>(std::move(scanned));
  state::ResultSet refs;
  std::vector<content::Candidate> candidates;
  for (uint32_t row = 0; row < index.rows.size(); ++row) {
    if (index.rows[row].is_dir) continue;
    refs.emplace_back(1, row);
    candidates.push_back({index.path_of_frn(index.rows[row].frn), index.rows[row].size, 1, row});
  }
  auto indexes = state.indexes.lock();
  indexes->erase(1);
  indexes->emplace(1, std::move(index));
  state::replace_results(*state.results.lock(), std::move(refs));
  return candidates;
}

double reply_elapsed_ms(const std::string& body) {
  const size_t at = body.find("\"elapsed_ms\":");
  return at == std::string::npos ? -1.0 : std::atof(body.c_str() + at + 13);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  std::string pattern = (fs::temp_directory_path() / "seekwell-content-latency-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;

  state::AppState& app_state = state::AppState::create();
  std::optional<bench::ServedBridge> served(std::in_place, app_state);
  const std::string body = std::string(R"({"text":")") + kPhrase + R"(","caseSensitive":false})";

  std::printf("content search over a few files of 43 bytes; %d calls, median (p90); %zu workers\n", calls,
              content::default_workers());
  for (int files : {1, 8}) {
    const fs::path folder = root / ("files" + std::to_string(files));
    const std::vector<content::Candidate> candidates = install_files(app_state, folder, files);
    std::vector<double> replied;
    const Figures http = figures(time_calls(calls, [&] {
      const auto res = served->post("content_search", body);
      if (!res || res->status != 200 || res->body.find("\"total\":" + std::to_string(files)) == std::string::npos) {
        std::fprintf(stderr, "content_search failed: %s\n", res ? res->body.c_str() : "no answer");
        std::exit(1);
      }
      replied.push_back(reply_elapsed_ms(res->body));
    }));
    const Figures elapsed = figures(replied);
    const std::atomic<bool> cancel{false};
    const Figures engine = figures(time_calls(calls, [&] { content::run(candidates, kPhrase, cancel); }));
    std::vector<std::string> rg{"rg", "-F", "-i", "-l", kPhrase};
    for (const content::Candidate& candidate : candidates) rg.push_back(candidate.path);
    const Figures peer = figures(time_calls(calls, [&] { bench::run_peers(root, {rg}); }));
    std::printf("%d file(s): http %7.2f (%7.2f) ms | reply elapsed_ms %7.2f (%7.2f) | engine %6.2f (%6.2f) ms | "
                "rg -F -i -l %6.2f (%6.2f) ms | http/rg %5.2fx\n",
                files, http.p50_ms, http.p90_ms, elapsed.p50_ms, elapsed.p90_ms, engine.p50_ms, engine.p90_ms,
                peer.p50_ms, peer.p90_ms, http.p50_ms / peer.p50_ms);
  }
  served.reset();
  fs::remove_all(root);
  return 0;
}
