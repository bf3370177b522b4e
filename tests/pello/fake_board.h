// A second board made up for the front end's tests: frames count up, the
// inputs and calls are recorded, and the facts the front end asks for are
// fields a test sets.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "wkz/host.h"

// Stands in for a real board without emulating anything: what the front end hands over lands in
// plain fields, and what it asks for is read back from fields a test can preset. run_frame drives
// the changing state: it records the input, calls audio_out if one is set, counts the frame and
// recomputes the BIOS flag. The counters and flags touched there are atomic, and the vectors that
// start, run_frame and the settings calls use are guarded by lock. The picture, volume and play
// style fields have neither, so they rely on their callers for ordering.
struct fake_board : host::board {
  mutable std::mutex lock;
  std::atomic<uint64_t> frames{0};
  std::atomic<int> starts{0}, resets{0};
  std::atomic<bool> bios{true};
  int bios_frames = 0;  // in_bios turns false after this many frames
  std::vector<std::array<uint8_t, 3>> inputs;
  std::vector<uint8_t> nvram_image = {1, 2, 3};
  std::vector<uint8_t> started_with;
  std::vector<int> settings_now;
  std::vector<int> settings_written;
  bool free_play_style = false;
  int64_t coin = -1;
  float music = -1, effects = -1;
  int game_options_calls = 0;
  wkz::game_options options_seen;
  host::picture_options picture_seen;
  int picture_options_calls = 0;
  bool on_gpu = false;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(320 * 224, 0x0000FF);
  int width = 320, height = 224;
  std::atomic<int> queued{0};
  bool tiled = false, plain = false;

  const char* name() const override { return "fake"; }
  double frame_rate() const override { return 60.0; }
  int sample_rate() const override { return 44100; }
  bool start(const std::vector<uint8_t>& nvram) override {
    std::lock_guard<std::mutex> l(lock);
    started_with = nvram;
    ++starts;
    return true;
  }
  // Sets the count back to 0 but leaves bios as it is; the next run_frame recomputes it from the
  // new count.
  void reset() override {
    ++resets;
    frames = 0;
  }
  void run_frame(const uint8_t in[3]) override {
    {
      // The lock covers the push alone and is released before audio_out runs, so the callback may
      // call locking methods such as nvram without deadlock.
      std::lock_guard<std::mutex> l(lock);
      inputs.push_back({in[0], in[1], in[2]});
    }
    if (audio_out) {
      const float s[4] = {0.1f, -0.1f, 0.1f, -0.1f};
      audio_out(s, 2);
    }
    ++frames;
    // The count is already raised here: with bios_frames 2, frames 1 and 2 leave the flag true and
    // frame 3 clears it. With the default 0, the first frame clears it.
    bios = int64_t(frames.load()) <= bios_frames;
  }
  uint64_t frame_count() const override { return frames; }
  void set_game_options(const wkz::game_options& o) override {
    std::lock_guard<std::mutex> l(lock);
    options_seen = o;
    ++game_options_calls;
  }
  std::vector<uint8_t> nvram() const override {
    std::lock_guard<std::mutex> l(lock);
    return nvram_image;
  }
  bool in_bios() const override { return bios; }
  std::vector<int> arcade_settings() const override {
    std::lock_guard<std::mutex> l(lock);
    return settings_now;
  }
  void set_arcade_settings(const std::vector<int>& v) override {
    std::lock_guard<std::mutex> l(lock);
    settings_written = v;
  }
  void set_play_style(bool free_play, int64_t c) override {
    free_play_style = free_play;
    coin = c;
  }
  int64_t saved_coin_setting() const override { return coin; }
  void set_volumes(float m, float e) override { music = m, effects = e; }
  bool picture(bool) override { return false; }
  bool smooth() const override { return false; }
  bool smooth_picture(std::string*, double) override { return false; }
  void set_fixed_clock(bool) override {}
  void gpu_check_begin() override {}
  int gpu_check(std::string*) override { return -1; }
  void gpu_give_up() override { on_gpu = false; }
  void set_picture_options(const host::picture_options& o) override {
    picture_seen = o;
    ++picture_options_calls;
  }
  SDL_GPUTexture* gpu_picture(int* w, int* h, uint64_t* g) override {
    if (w) *w = width;
    if (h) *h = height;
    if (g) *g = 0;
    return nullptr;
  }
  const uint32_t* cpu_picture(int* w, int* h) override {
    // on_gpu turns the CPU picture off and leaves w and h unwritten. Otherwise the pointer leads
    // into pixels, so it holds only until that vector is reallocated, and pixels must keep width *
    // height entries when a test changes the size.
    if (on_gpu) return nullptr;
    if (w) *w = width;
    if (h) *h = height;
    return pixels.data();
  }
  std::vector<uint32_t> screenshot(int* w, int* h) override {
    if (w) *w = width;
    if (h) *h = height;
    return pixels;
  }
  size_t queued_frames() const override { return size_t(queued.load()); }
  bool map_match_a() const override { return tiled; }
  bool map_match_b() const override { return plain; }
};
