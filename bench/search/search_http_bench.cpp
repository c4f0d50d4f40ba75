// The search commands end to end as a page calls them: POST /invoke/<command> over the loopback
// HTTP transport (guard, bridge, dispatcher, runtime, command, reply writer), against the same
// command called in-process, on a synthetic index of 5,000,000 rows. Prints the median and p99
// of each and the ratio, which is what the bridge adds.
//
//   bench_search_http [calls]   (default 50)
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "features/search/fetch_results.h"
#include "features/search/search.h"
#include "installed_index.h"
#include "served_bridge.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kRows = 5'000'000;

struct Figures {
  double p50_ms;
  double p99_ms;
};

Figures time_calls(int calls, const std::function<void()>& call) {
  call();  // warm-up: first touches, the pool's threads
  std::vector<double> ms;
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

void report(const char* what, Figures http, Figures direct) {
  std::printf("%-34s http p50 %7.3f ms  p99 %7.3f ms | in-process p50 %7.3f ms | ratio x%.2f\n", what, http.p50_ms,
              http.p99_ms, direct.p50_ms, http.p50_ms / direct.p50_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 50;
  std::fprintf(stderr, "building a synthetic index of %zu rows...\n", kRows);
  state::AppState& app_state = bench::state_with_synthetic_index(kRows);

  bench::ServedBridge served(app_state);
  const auto post = [&](const char* command, const std::string& body) {
    const auto res = served.post(command, body);
    if (!res || res->status != 200) {
      std::fprintf(stderr, "%s failed\n", command);
      std::exit(1);
    }
  };

  for (const char* query : {"tmai", "re"}) {
    const std::string body = std::string(R"({"query":")") + query + "\"}";
    const Figures http = time_calls(calls, [&] { post("search", body); });
    const Figures direct = time_calls(calls, [&] { search::search(app_state, {query, false, false, {}}); });
    report(("search \"" + std::string(query) + "\"").c_str(), http, direct);
  }
  // A page of the last search's results (hundreds of thousands of references).
  const Figures http = time_calls(calls, [&] { post("fetch_results", R"({"offset":1000,"count":500})"); });
  const Figures direct = time_calls(calls, [&] { search::fetch_results(app_state, 1000, 500, false); });
  report("fetch_results 500 rows", http, direct);
  return 0;
}
