// Finishing pass time and resident memory per row of large synthetic indexes.
//
//   build/bench/index/bench_index
//
// bytes_per_row is the growth of the resident set from before the raw rows were made to after
// the finished index stands alone (freed memory returned first), divided by the rows; it
// includes every container of the index. container_bytes_per_row is what the containers
// themselves hold.
#include <benchmark/benchmark.h>

#include "core/mft/finalize.h"
#include "synthetic_index.h"

namespace {

void BM_Finalize(benchmark::State& state) {
  const size_t rows = size_t(state.range(0));
  double resident_per_row = 0, container_per_row = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t before = bench::resident_bytes();
    mft::RawMap raw = bench::make_synthetic_raw(rows);
    state.ResumeTiming();
    mft::VolumeIndex index = mft::finalize("/home/bench", std::move(raw), mft::Clock::now(), mft::kMethodWalk, {});
    state.PauseTiming();
    resident_per_row = double(bench::resident_bytes() - before) / double(rows);
    container_per_row = double(index.memory_bytes()) / double(rows);
    benchmark::DoNotOptimize(index.rows.data());
    { mft::VolumeIndex discard = std::move(index); }
    state.ResumeTiming();
  }
  state.counters["bytes_per_row"] = resident_per_row;
  state.counters["container_bytes_per_row"] = container_per_row;
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Finalize)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
