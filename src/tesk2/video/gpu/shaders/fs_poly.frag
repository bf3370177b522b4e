#version 450
#extension GL_GOOGLE_include_directive : require
#include "records.glsl"
// The fast way's pixels: the owner and the colour. Textured pixels take the
// parameters interpolated by the GPU, or (flag 16) those the CPU steps to
// along the pixel's row, or (flags 16 and 32) those computed at once.
layout(location = 0) noperspective in vec3 v_zuv;
layout(location = 1) flat in uint v_idx;
layout(location = 0) out uint owner;
layout(location = 1) out vec4 rgba;
layout(std430, set = 2, binding = 0) readonly buffer Polys { pinfo P[]; };
layout(std430, set = 2, binding = 1) readonly buffer Rams { uint R[]; };
layout(std430, set = 2, binding = 2) readonly buffer Verts { pverts V[]; };
#define WITH_EXTENT
#define WITH_TEXELS
#include "rules.glsl"

vec3 span_params(uint i, int x, int y) {
  int sx, stop;
  vec3 start, step;
  row_extent(i, y, P[i].clipx, 1 << 30, true, sx, stop, start, step);
  precise vec3 p = start;
  precise vec3 d = step;
  bool checker = (P[i].flags & F_CHECKER) != 0u;
  if (checker) {
    if (((sx ^ y) & 1) == 0) {
      p += d;
      sx += 1;
    }
    d = d * 2.0;
  }
  int n = checker ? (x - sx) >> 1 : x - sx;
  if ((P[i].flags & F_AT_ONCE) != 0u) {
    precise vec3 q = p + float(max(n, 0)) * d;
    return q;
  }
  for (int m = 0; m < n; ++m) p += d;
  return p;
}

void main() {
  uint i = v_idx;
  ivec2 px = ivec2(gl_FragCoord.xy);
  uint flags = P[i].flags;
  if ((flags & F_CHECKER) != 0u && ((px.x ^ px.y) & 1) == 0) discard;
  uint c;
  if ((flags & F_TEXTURED) == 0u) {
    c = P[i].colour;
  } else {
    vec3 p = (flags & F_SPANS) != 0u ? span_params(i, px.x, px.y) : v_zuv;
    bool translucent = (flags & F_TRANSLUCENT) != 0u;
    uint t = texel_at(i, p, translucent);
    if (translucent && t < 0x400000u) discard;
    c = texel_colour(i, t, translucent);
  }
  c = shaded(c);
  owner = i;
  rgba = vec4(float((c >> 16) & 0xFFu), float((c >> 8) & 0xFFu), float(c & 0xFFu), 255.0) / 255.0;
}
