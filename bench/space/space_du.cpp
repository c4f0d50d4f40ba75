// sw_space_du DIR: scans DIR in-process, lists its root as the Disk Space view does, and prints
// one line per entry ("size<TAB>name", allocated bytes, largest first), then the timings on
// standard error: the scan, the first listing (parent rows built) and a cached one. du_compare.sh
// sets these sizes and times beside gdu's and du's on the same tree.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "features/analysis/space/list_dir.h"
#include "app/state/app_state.h"
#include "core/walk/scan_path.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sw_space_du DIR\n");
    return 2;
  }
  const auto scan_start = std::chrono::steady_clock::now();
  mft::ScanProgress progress;
  auto scanned = mft::scan_path(argv[1], progress);
  if (!std::holds_alternative<mft::VolumeIndex>(scanned)) {
    std::fprintf(stderr, "scan failed\n");
    return 1;
  }
  const double scan_ms = ms_since(scan_start);
  state::AppState* state = &state::AppState::create();
  state->indexes.lock()->emplace(1, std::move(std::get<mft::VolumeIndex>(scanned)));

  space::ViewRequest root;
  root.vol = 1;
  auto start = std::chrono::steady_clock::now();
  const reply::Answer first = space::list_dir(*state, root);
  const double first_ms = ms_since(start);
  start = std::chrono::steady_clock::now();
  const reply::Answer cached = space::list_dir(*state, root);
  const double cached_ms = ms_since(start);
  if (!first.ok || !cached.ok) return 1;

  const nlohmann::json listing = nlohmann::json::parse(cached.text);
  for (const auto& item : listing.at("items"))
    std::printf("%llu\t%s\n", item.at("size").get<unsigned long long>(), item.at("name").get<std::string>().c_str());
  std::printf("%llu\t.\n", listing.at("total").get<unsigned long long>());
  std::fprintf(stderr, "scan_ms=%.1f first_list_dir_ms=%.2f cached_list_dir_ms=%.3f\n", scan_ms, first_ms, cached_ms);
  return 0;
}
