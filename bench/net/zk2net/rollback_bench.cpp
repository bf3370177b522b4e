// What a rollback costs on the first board, as an online match runs it:
// native code on, the adapter's save and load (with its frame number) into
// a ring of reused slots, and frames run again through the adapter. One
// iteration is a rollback of 8 frames (a load, then 8 frames of which the
// 7 after the first are saved again, as when all were guesses) and the new
// frame run forward after it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/zk2net/adapter.h"
#include "net/zk2net/match_board.h"
#include "support/temp_folder.h"

namespace {

constexpr int depth = 8;
constexpr double frame_ms = 17.38400004450304;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_RollbackDepth8(benchmark::State& state) {
  temp_folder tmp;
  std::string error;
  if (!match_board::write_set(tmp.path, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto b = match_board::make_board(tmp.path, true, error);
  if (!b) {
    state.SkipWithError(error.c_str());
    return;
  }
  zk2net::Adapter a(*b);
  a.on_run_frame = [&](bool) {
    b->run_frame();
    b->samples.clear();
  };
  if (!a.begin(a.host_blob(0))) {
    state.SkipWithError("the adapter couldn't begin");
    return;
  }
  const size_t ring_size = 9;  // the session's ring for a rollback limit of 7
  std::vector<std::vector<uint8_t>> ring(ring_size);
  const uint16_t words[2] = {0x0101, 0x0202};
  uint32_t frame = 0;
  auto forward = [&] {
    a.save(ring[frame % ring_size]);
    a.advance(words, false);
    ++frame;
  };
  for (int i = 0; i < 120; ++i) forward();

  double save_ms = 0, load_ms = 0, resim_ms = 0;
  uint64_t saves = 0, loads = 0, rollbacks = 0;
  for (auto _ : state) {
    const uint32_t r = frame - depth;
    const double t0 = now_ms();
    a.load(ring[r % ring_size]);
    const double t1 = now_ms();
    load_ms += t1 - t0;
    ++loads;
    for (uint32_t i = r; i < frame; ++i) {
      if (i != r) {
        const double s0 = now_ms();
        a.save(ring[i % ring_size]);
        save_ms += now_ms() - s0;
        ++saves;
      }
      a.advance(words, true);
    }
    resim_ms += now_ms() - t0;
    ++rollbacks;
    forward();
  }
  const double per_rollback = resim_ms / double(rollbacks ? rollbacks : 1);
  state.counters["state bytes"] = double(ring[0].size());
  state.counters["save ms"] = save_ms / double(saves ? saves : 1);
  state.counters["load ms"] = load_ms / double(loads ? loads : 1);
  state.counters["resim frames/s"] = double(rollbacks * depth) / (resim_ms / 1000);
  state.counters["depth 8, % of a frame"] = per_rollback / frame_ms * 100;
}

}  // namespace

BENCHMARK(BM_RollbackDepth8)->Unit(benchmark::kMillisecond);
