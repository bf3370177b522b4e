// The state of one gpu_pxu1::build call, shared by the builder's files.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "wkz/gpu/gpu_pxu1.h"
#include "wkz/video/pxu1_draw.h"

namespace wkz::gpu {

struct build_ctx {
  build_ctx(gpu_pxu1& owner, const tarv_quirks& quirks, gpu_pxu1::list& list) : b(owner), q(quirks), L(list) {}
  gpu_pxu1& b;
  const tarv_quirks& q;
  gpu_pxu1::list& L;
  const uint8_t* vram = nullptr;
  int32_t s = 1;
  bool bpp8 = false;
  int32_t fb_width = 0, fb_height = 0, margin_px = 0;
  bool wide_open = false;

  // 3D of the whole event.
  bool geom_active = false;
  double off_x = 0.5, off_y = 0.5;
  std::vector<std::array<float, 4>> lights;  // per command, when lit

  // The command being built.
  size_t index = 0;
  pxu1d::command_words cmd{};
  const command_record* rec = nullptr;
  int32_t lx = 0, ly = 0;
  int type = 0;
  const geometry_record* geo = nullptr;  // the command's geometry, or null
  bool moved = false;

  // TARV clip state.
  int32_t clip_x1 = 0, clip_x2 = 0, clip_y1 = 0, clip_y2 = 0;
  bool outside = false;
  int32_t user_x1 = 0, user_x2 = 0, user_y1 = 0, user_y2 = 0;
  bool untextured = false, plain = false;

  // The shading set-up that ran last and is not copied yet.
  bool shade_pending = false;
  int32_t shade_top = 0, shade_last = -1;

  pxu1d::widescreen wide() const { return pxu1d::widescreen{wide_open, b.ext_left, b.ext_right, b.ext_from}; }
  uint32_t vword(uint32_t a) const { return uint32_t(vram[a & 0x7FFFF]) << 8 | vram[(a + 1) & 0x7FFFF]; }
};

// Appends a record: work base and the list's work.
void append(build_ctx& c, v1command& r);

// The 3D polygon attempts; true when the command was taken (drawn or not).
bool poly_tarv(build_ctx& c, const v1command& base, int32_t tex_w, int32_t tex_h);
bool poly_hw(build_ctx& c, const v1command& base, int32_t tex_w, int32_t tex_h);
// The 3D offsets and the command lights of an event with 3D active.
void event_offsets(build_ctx& c, const pxu1_event& e);
void event_lights(build_ctx& c, const pxu1_event& e);

}  // namespace wkz::gpu
