#version 450
#extension GL_GOOGLE_include_directive : require
// The picture in the per-pixel mode, one output pixel per invocation; with
// the post pass on it also leaves the pixel and its edge code for v2_post.
layout(local_size_x = 32, local_size_y = 4) in;
#include "picture.glsl"
layout(std430, set = 0, binding = 6) readonly buffer Cover { uint CV[]; };
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D OUT;
layout(std430, set = 1, binding = 1) buffer Post { uint PB[]; };

#define MIX_ONLY 1
#include "common.glsl"
#include "pxu2.glsl"

void main() {
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  int W = hd(H_OUT_W);
  if (x >= W || y >= hd(H_OUT_H)) return;
  pixel_info info = compose_pixel(x, y);
  uint c = info.colour;
  imageStore(OUT, ivec2(x, y), vec4(float((c >> 16) & 255u), float((c >> 8) & 255u), float(c & 255u), 255.0) / 255.0);
  if ((hd(H_RENDER_FLAGS) & 2) == 0) return;
  uint E = 0u;
  if (info.top_key != 0 && (info.top_key & 7) == 5 && sf(S_DOUBLE_ACROSS) == 0 && sf(S_DOUBLE_DOWN) == 0 &&
      hd(H_DISPLAY) != 0) {
    int idx;
    sprite_value(x, y, idx);
    if (idx >= 0 && uint(idx) < uint(hd(H_COVER_CELLS)) && idx < FB.length() && idx < CV.length()) {
      uint F = FB[idx], V = CV[idx];
      if ((F >> 16) != 0u && (V >> 16) == (F >> 16) && (V & 0xFFFFu) != 0u) E = 1u;
    }
  }
  int at = y * W + x;
  if (at < PB.length()) PB[at] = (c & 0xFFFFFFu) | E << 24;
}
