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

#include "app/config/context_thread.h"
#include "app/dispatch/dispatcher.h"
#include "app/dispatch/runtime.h"
#include "app/search/fetch_results.h"
#include "app/search/search.h"
#include "installed_index.h"
#include "shell/bridge.h"
#include "shell/bridge_event_sink.h"
#include "shell/http_transport.h"
#include "shell/secret.h"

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

  const config::AppContext context = config::app_context_or_exit();
  shell::Bridge bridge(context.permissions);
  shell::BridgeEventSink sink(bridge);
  const state::App app{app_state, sink};
  dispatch::Runtime runtime;
  bridge.set_handler([&](shell::Request request) { return dispatch::invoke_dispatcher(app, runtime, std::move(request)); });
  const std::string secret = shell::make_secret();
  shell::HttpTransport transport(bridge, context, secret);
  if (!transport.start(0)) {
    std::fputs("no loopback port\n", stderr);
    return 1;
  }
  httplib::Client client("127.0.0.1", transport.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const std::string origin = "http://127.0.0.1:" + std::to_string(transport.port());
  const httplib::Headers headers{{"X-Seekwell-Secret", secret}, {"Origin", origin}};
  const auto post = [&](const char* command, const std::string& body) {
    const auto res = client.Post(std::string("/invoke/") + command, headers, body, "application/json");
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

  transport.stop();
  runtime.shutdown();
  return 0;
}
