// A GPU renderer that draws nothing and records what the adapter asks of
// it: the adapter's drawing side as with a GPU, without a device.
#pragma once
#include <vector>

#include "wkz/gpu/gpu_renderer.h"

namespace wkz_test {

// Counts the calls that apply, compose and reset, and keeps the last scale, the smooth switch and
// the registers last drawn, so a test can read back what was asked. An apply without draw is
// counted but leaves last_composed_regs alone, while compose replaces it each time. The remaining
// setters ignore their values, so aspect stays 4/3 whatever is set. Tests steer the answers
// through fits and smooth_ok.
struct fake_gpu : wkz::gpu_renderer {
  bool smooth_on = false;
  int scale = 0, applies = 0, composes = 0, resets = 0, smooth_ok = 1;
  bool fits = true;
  std::vector<uint16_t> last_composed_regs;
  std::vector<double> gs;
  // Four pixels, to agree with the fixed 2 by 2 size reported below.
  std::vector<uint32_t> pixels = std::vector<uint32_t>(4, 7);
  SDL_GPUDevice* device() const override { return nullptr; }
  const char* device_name() const override { return "fake"; }
  void set_scale(int s) override { scale = s; }
  void set_tarv_quirks(const wkz::tarv_quirks&) override {}
  double aspect() const override { return 4.0 / 3.0; }
  void set_aspect(double) override {}
  void set_hud_layers(int) override {}
  void set_3d(bool) override {}
  void set_sharp(bool) override {}
  void set_edge_aa(bool) override {}
  void set_backdrop_filter(bool) override {}
  void set_smooth_shadows(bool) override {}
  void set_hide_thrown(bool) override {}
  void set_floor_with_3d(bool) override {}
  void set_floor_plane(bool) override {}
  void set_wait(bool, bool) override {}
  bool smooth() const override { return smooth_on; }
  void set_smooth(bool on) override { smooth_on = on; }
  void reset() override { ++resets; }
  void apply(const wkz::frame_packet& p, bool draw) override {
    ++applies;
    if (draw) last_composed_regs = p.pxu2_regs;
  }
  void compose(const wkz::frame_packet& p) override {
    ++composes;
    last_composed_regs = p.pxu2_regs;
  }
  // Needs a list with at least one packet and a valid info. The frames are filled in from both
  // ends of the list even when smooth_ok is 0 and the call reports failure.
  bool compose_smooth(double g, const std::vector<const wkz::frame_packet*>& list, smooth_info* info) override {
    gs.push_back(g);
    info->older_frame = list.front()->frame;
    info->newer_frame = list.back()->frame;
    return smooth_ok;
  }
  gpu_timing last_timing() const override {
    gpu_timing t;
    t.gpu_wait_ms = 1.5;
    return t;
  }
  const std::vector<uint32_t>& picture() override { return pixels; }
  int width() const override { return 2; }
  int height() const override { return 2; }
  // A non-null marker to compare or pass along; no texture lies behind it, so it must not be
  // dereferenced or given to SDL.
  SDL_GPUTexture* texture() const override { return reinterpret_cast<SDL_GPUTexture*>(0x10); }
  uint64_t texture_generation() const override { return 3; }
  bool usable() const override { return fits; }
};

}  // namespace wkz_test
