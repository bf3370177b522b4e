// What a row_pool hand-over costs per job, against the 17.384 ms frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "base/workers.h"

namespace {

// Times the hand-over itself by giving the workers next to nothing to do: a range of rows for the
// shared pool, eight tiny tasks, or one job posted and waited for.
void empty_rows(benchmark::State& state) {
  row_pool& pool = row_pool::get();
  const int rows = int(state.range(0));
  std::atomic<int> sink{0};
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pool.run(
        rows, [&](int b, int e) { sink.fetch_add(e - b, std::memory_order_relaxed); }, 4, false);
  }
  // Wall time of the whole loop, shared out over its runs below: 1000 runs in 17.384 ms would come
  // to 0.1 % of a frame each.
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["pool_threads"] = pool.threads();
  // one frame of the first board lasts 17.384 ms
  state.counters["frame_%"] = secs / double(state.iterations()) / 0.017384 * 100.0;
  state.SetLabel("overhead of one empty parallel run");
}
BENCHMARK(empty_rows)->Arg(384)->Arg(768)->Arg(1536)->UseRealTime();

void parallel_tasks_8(benchmark::State& state) {
  std::atomic<int> sink{0};
  for (auto _ : state) parallel_tasks(8, [&](int i) { sink.fetch_add(i, std::memory_order_relaxed); });
}
BENCHMARK(parallel_tasks_8)->UseRealTime();

void job_worker_round_trip(benchmark::State& state) {
  job_worker w;
  int n = 0;
  for (auto _ : state) {
    w.post([&] { ++n; });
    // n is a plain int, so the job has to be over before this thread reads it after the loop.
    w.wait();
  }
  benchmark::DoNotOptimize(n);
}
BENCHMARK(job_worker_round_trip)->UseRealTime();

}  // namespace
