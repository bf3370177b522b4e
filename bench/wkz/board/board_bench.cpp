// Second-board frames per second with the made-up set's scene, each row on
// the interpreters and with native code: the master building the PXU1's
// list and moving the PXU2's planes each frame and waiting for the next,
// the slave working out places and waiting for the master, the BLQ DSP's
// program each frame, the 68000 playing its tune on two voices and the
// sound chip's effect DSP. The adapter rows add the host adapter's frame
// hook and packet capture, as the front end's emulation thread runs them
// (the packets are applied to the software renderer every eighth frame but
// no picture is composed); the scene rows are adapter frames well into the
// scene with player 1's directions held by turns and every frame's picture
// made on the CPU at 1x, as the front end's drawing side makes it; the
// board rows run the board alone; the boot rows its first frames, before
// anything is compiled.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "support/temp_folder.h"
#include "wkz/host_board.h"
#include "wkz/wkz_test/fake_gpu.h"
#include "wkzset/wkzset.h"

namespace {

constexpr double board_fps = 1e18 / 16732256627834839.0;

const wkz::romset::result& made_up_set() {
  static const wkz::romset::result set = [] {
    temp_folder dir;
    std::string error;
    if (!wkzset::write(dir.path, error)) std::fprintf(stderr, "wkzset: %s\n", error.c_str());
    return wkz::romset::load(dir.path, wkz::game::zkpello, "");
  }();
  return set;
}

void report(benchmark::State& state, uint64_t frames, const wkz::board& b, uint64_t master0, uint64_t dsp0,
            uint64_t samples0) {
  const double n = double(frames ? frames : 1);
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["x real time"] = benchmark::Counter(double(frames) / board_fps, benchmark::Counter::kIsRate);
  state.counters["SH-2 cycles/frame"] = double(b.master_device->total_cycles() - master0) / n;
  state.counters["DSP instructions/frame"] = double(b.blqdsp->instructions() - dsp0) / n;
  state.counters["samples/frame"] = double(b.zavo.samples_made() - samples0) / n;
}

// The host adapter's run_frame, as the front end calls it, on the
// interpreters or with native code (made from what the game's vector
// tables lead to); with `gpu`, beside a GPU renderer (a stand-in that draws
// nothing, so the row is the emulation thread's own cost) with the 3D
// models on or off.
enum class gpu_picture { none, models_off, models_on };
void adapter_frames(benchmark::State& state, bool interp, gpu_picture gpu = gpu_picture::none) {
  std::string error;
  host::picture_options o;
  o.models_3d = gpu == gpu_picture::models_on;
  auto board = host::make_wkz_board(
      made_up_set(), gpu == gpu_picture::none ? nullptr : std::make_unique<wkz_test::fake_gpu>(), o, interp);
  board->audio_out = [](const float*, int) {};
  board->start({});
  const uint8_t in[3] = {0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 32; ++i) {  // past the boot, the EEPROM's writes and the build
    board->run_frame(in);
    if (i % 8 == 7) board->picture(false);
  }
  wkz::board& b = *board->machine();
  const uint64_t master0 = b.master_device->total_cycles(), dsp0 = b.blqdsp->instructions();
  const uint64_t samples0 = b.zavo.samples_made();
  uint64_t frames = 0;
  for (auto _ : state) {
    board->run_frame(in);
    ++frames;
    if (frames % 8 == 0) board->picture(false);  // the drawing side takes the packets
  }
  report(state, frames, b, master0, dsp0, samples0);
}
void BM_WkzAdapterFrame(benchmark::State& state) { adapter_frames(state, true); }
void BM_WkzAdapterFrameNative(benchmark::State& state) { adapter_frames(state, false); }
void BM_WkzAdapterFrameNativeGpuModelsOn(benchmark::State& state) {
  adapter_frames(state, false, gpu_picture::models_on);
}
void BM_WkzAdapterFrameNativeGpuModelsOff(benchmark::State& state) {
  adapter_frames(state, false, gpu_picture::models_off);
}

// The scene from its 200th frame: the adapter's frames with player 1 holding
// right and left by turns (a second each), each frame's picture composed
// with the hardware's drawing, as the front end has it.
void scene_frames(benchmark::State& state, bool interp) {
  host::picture_options o;
  o.tarv_quirks_off = true;
  auto board = host::make_wkz_board(made_up_set(), nullptr, o, interp);
  board->audio_out = [](const float*, int) {};
  board->start({});
  const uint8_t none[3] = {0, 0, 0};
  for (int i = 0; i < 200; ++i) board->run_frame(none);
  board->picture(true);
  wkz::board& b = *board->machine();
  const uint64_t master0 = b.master_device->total_cycles(), dsp0 = b.blqdsp->instructions();
  const uint64_t samples0 = b.zavo.samples_made();
  uint64_t frames = 0;
  for (auto _ : state) {
    const uint8_t in[3] = {0, uint8_t((frames / 60) % 2 ? 0x80 : 0x40), 0};  // left, right
    board->run_frame(in);
    board->picture(true);
    ++frames;
  }
  report(state, frames, b, master0, dsp0, samples0);
}
void BM_WkzSceneFrame(benchmark::State& state) { scene_frames(state, true); }
void BM_WkzSceneFrameNative(benchmark::State& state) { scene_frames(state, false); }

// The board alone: the scheduler's slices until the next frame, on the
// interpreters or with native code (made from what the game's vector tables
// lead to).
std::unique_ptr<wkz::board> started_board(bool native) {
  const wkz::romset::result& set = made_up_set();
  if (native) wkz::use_native_code();
  auto b = std::make_unique<wkz::board>(set.bios, set.game_rom, set.eeprom_default, wkz::game::zkpello);
  b->sound_ram_wait = 50;
  b->rec_on = native;
  b->start();
  b->reset();
  return b;
}
void frame_of(wkz::board& b) {
  const uint64_t at = b.frame_count;
  while (b.frame_count == at) b.scheduler.timeslice();
}

void board_frames(benchmark::State& state, bool native) {
  auto board = started_board(native);
  wkz::board& b = *board;
  for (int i = 0; i < 30; ++i) frame_of(b);
  const uint64_t master0 = b.master_device->total_cycles(), dsp0 = b.blqdsp->instructions();
  const uint64_t samples0 = b.zavo.samples_made();
  uint64_t frames = 0;
  for (auto _ : state) {
    frame_of(b);
    ++frames;
  }
  report(state, frames, b, master0, dsp0, samples0);
}
void BM_WkzBoardFrame(benchmark::State& state) { board_frames(state, false); }
void BM_WkzBoardFrameNative(benchmark::State& state) { board_frames(state, true); }

// The first six frames after a reset, while the BIOS runs from its ROM and
// nothing is compiled yet (the board made again, untimed, for each).
void boot_frames(benchmark::State& state, bool native) {
  uint64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto board = started_board(native);
    state.ResumeTiming();
    for (int i = 0; i < 6; ++i) frame_of(*board);
    frames += 6;
    state.PauseTiming();
    board = nullptr;
    state.ResumeTiming();
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["x real time"] = benchmark::Counter(double(frames) / board_fps, benchmark::Counter::kIsRate);
}
void BM_WkzBootFrames(benchmark::State& state) { boot_frames(state, false); }
void BM_WkzBootFramesNative(benchmark::State& state) { boot_frames(state, true); }

BENCHMARK(BM_WkzAdapterFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WkzAdapterFrameNative)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WkzAdapterFrameNativeGpuModelsOn)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WkzAdapterFrameNativeGpuModelsOff)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The pictures are drawn on the renderer's workers too: rates by the clock.
BENCHMARK(BM_WkzSceneFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WkzSceneFrameNative)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WkzBoardFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WkzBoardFrameNative)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WkzBootFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WkzBootFramesNative)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
