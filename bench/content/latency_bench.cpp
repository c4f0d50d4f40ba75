// How long a content search over a few small files takes, the way a page asks for it: POST
// /invoke/content_search over the loopback HTTP transport (guard, bridge, dispatcher, runtime,
// command, engine, reply), beside the engine alone (content::run) and ripgrep started on the
// same files (`rg -F -i -l`, its process start included). Every file holds the phrase, so each
// search stores the same set again and the next one scans it once more.
//
//   build/bench/content/bench_content_latency [CALLS]   (default 30; median and p90)
//
// Prints, for 1 and for 8 files of 43 bytes: the wall time of the call, the reply's own
// elapsed_ms, the engine's time, rg's time and the ratio of the call to rg. Then the same calls
// over the system's binaries (bench/content/system_binaries.h, as scans of /usr/lib and /usr/bin
// list them), which hold no hit, ignoring case and case-sensitive, against `rg -j8 -F -l -a -uuu`
// (with -i), as many threads as our workers at most: the result set is stored again before each
// call, untimed, as the search empties it.
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/state/index_set.h"
#include "features/content/run.h"
#include "core/walk/scan_path.h"
#include "doc_fixtures.h"
#include "peer_process.h"
#include "system_binaries.h"
#include "served_bridge.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPhrase = "lazy dog";
// In no binary of the system.
constexpr const char* kAbsentPhrase = "Amber Lighthouse";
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

// Scans of /usr/lib and /usr/bin installed as volumes 1 and 2; the refs of their rows that are
// the system's binaries, the set each search starts from.
state::ResultSet install_binaries(state::AppState& state, size_t& files) {
  std::set<std::string> wanted;
  for (const bench::BinaryFile& file : bench::system_binaries()) wanted.insert(file.path);
  state::ResultSet refs;
  auto indexes = state.indexes.lock();
  uint32_t vol = 0;
  for (const char* top : {"/usr/lib", "/usr/bin"}) {
    mft::ScanProgress progress;
    mft::VolumeIndex index = std::get<mft::VolumeIndex>(mft::scan_path(top, progress));
    ++vol;
    for (uint32_t row = 0; row < index.rows.size(); ++row)
      if (!index.rows[row].is_dir && wanted.count(index.path_of_frn(index.rows[row].frn))) refs.emplace_back(vol, row);
    indexes->erase(vol);
    indexes->emplace(vol, std::move(index));
  }
  files = wanted.size();
  return refs;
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
  size_t binaries = 0;
  const state::ResultSet refs = install_binaries(app_state, binaries);
  std::vector<std::string> paths;
  for (const bench::BinaryFile& file : bench::system_binaries()) paths.push_back(file.path);
  std::printf("content search over %zu binaries (%zu rows found in the scans), no hit; %d calls, median (p90)\n",
              binaries, refs.size(), calls);
  for (const bool case_sensitive : {false, true}) {
    const std::string search = std::string(R"({"text":")") + kAbsentPhrase + R"(","caseSensitive":)" +
                               (case_sensitive ? "true" : "false") + "}";
    std::vector<double> ms;
    for (int i = 0; i <= calls; ++i) {
      state::replace_results(*app_state.results.lock(), state::ResultSet(refs));
      const auto start = Clock::now();
      const auto res = served->post("content_search", search);
      if (!res || res->status != 200 || res->body.find("\"total\":0") == std::string::npos) {
        std::fprintf(stderr, "content_search failed: %s\n", res ? res->body.c_str() : "no answer");
        std::exit(1);
      }
      if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const Figures http = figures(ms);
    std::vector<std::string> rg{"rg", "-j8", "-F", "-l", "-a", "-uuu"};
    if (!case_sensitive) rg.push_back("-i");
    rg.push_back(kAbsentPhrase);
    rg.insert(rg.end(), paths.begin(), paths.end());
    const Figures peer = figures(time_calls(calls, [&] { bench::run_peers(root, {rg}); }));
    std::printf("binaries, %-16s http %7.2f (%7.2f) ms | rg -j8 -F%s -l -a -uuu %6.2f (%6.2f) ms | http/rg %5.2fx\n",
                case_sensitive ? "case-sensitive:" : "ignoring case:", http.p50_ms, http.p90_ms,
                case_sensitive ? "" : " -i", peer.p50_ms, peer.p90_ms, http.p50_ms / peer.p50_ms);
  }
  served.reset();
  fs::remove_all(root);
  return 0;
}
