// Board frames per second with no picture and no sound: an i960 busy loop,
// alone and with a word through the geometry DSP on every pass, to show
// what the scheduler costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "asm/i960_asm.h"
#include "asm/dsp_asm.h"
#include "tesk2/tesk2a.h"

namespace {

using namespace i960_regs;

constexpr uint32_t CODE = 0x1000;

romset::result make_set(const std::vector<uint32_t>& code) {
  romset::result s;
  s.complete = true;
  s.regions.resize(romset::region_count);
  s.regions[0].assign(romset::region_size(0), 0);
  s.regions[7].assign(romset::region_size(7), 0);
  auto poke = [&](uint32_t at, uint32_t v) { std::memcpy(s.regions[0].data() + at, &v, 4); };
  poke(0, 0x100);
  poke(4, 0x200);
  poke(12, CODE);
  poke(0x100 + 152, 0x400);
  poke(0x200 + 20, 0x600);
  poke(0x200 + 24, 0x208000);
  poke(0x200 + 40, 0x500);
  for (size_t i = 0; i < code.size(); ++i) poke(CODE + uint32_t(4 * i), code[i]);
  return s;
}

std::vector<uint32_t> program(bool dsp_traffic, int words_per_pass) {
  using namespace dsp_asm;
  i960_asm a(CODE);
  if (dsp_traffic) {
    const std::vector<uint32_t> dsp = {mov(D, IO | 1), mov(A, D), alu(26), mov(IO | 2, D), jmp(0)};
    a.ldconst(0x80000000, g0);
    a.abs("st", g0, 0x980000);
    for (uint32_t w : dsp) {
      a.ldconst(w, g1);
      a.abs("st", g1, 0x884000);
    }
    a.ldconst(0, g0);
    a.abs("st", g0, 0x980000);
  }
  a.label("loop");
  a.reg("addo", i960_asm::lit(1), g5, g5);
  a.abs("st", g5, 0x500010);
  if (dsp_traffic) {
    for (int i = 0; i < words_per_pass; ++i) a.abs("st", g5, 0x884000);
    for (int i = 0; i < words_per_pass; ++i) a.abs("ld", g7, 0x884000);
  }
  a.ctrl("b", "loop");
  return a.finish();
}

void run_frames(benchmark::State& state, bool dsp, int words) {
  auto b = std::make_unique<tesk2a>(make_set(program(dsp, words)), false);
  b->power_on();
  b->run_frame();
  uint64_t frames = 0;
  const uint64_t dsp_before = b->dsp_cycles_total;
  for (auto _ : state) {
    b->run_frame();
    ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["dsp cycles/frame"] = double(b->dsp_cycles_total - dsp_before) / double(frames ? frames : 1);
  state.counters["passes"] = double(b->read_dword(0x500010));
}

void BM_BoardFrameIdleLoop(benchmark::State& state) { run_frames(state, false, 0); }
void BM_BoardFrameDspTraffic(benchmark::State& state) { run_frames(state, true, int(state.range(0))); }

BENCHMARK(BM_BoardFrameIdleLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardFrameDspTraffic)->Arg(1)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
