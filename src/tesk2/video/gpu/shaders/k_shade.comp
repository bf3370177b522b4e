#version 450
#extension GL_GOOGLE_include_directive : require
#include "records.glsl"
// The exact way, second step: one thread per pixel shades the polygon that
// owns it, with the parameters the CPU has there: those kept at the last
// 16th drawn pixel of its row, stepped one pixel at a time.
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, set = 0, binding = 0) readonly buffer Polys { pinfo P[]; };
layout(std430, set = 0, binding = 1) readonly buffer Rows { rowrec rows[]; };
layout(std430, set = 0, binding = 2) readonly buffer Kept { float kept[]; };
layout(std430, set = 0, binding = 3) readonly buffer Owners { uint owners[]; };
layout(std430, set = 0, binding = 4) readonly buffer Rams { uint R[]; };
layout(std430, set = 1, binding = 0) writeonly buffer Out { uint outw[]; };
layout(std140, set = 2, binding = 0) uniform K { uint W, H; };
#define WITH_TEXELS
#include "rules.glsl"

void main() {
  uvec2 g = gl_GlobalInvocationID.xy;
  if (g.x >= W || g.y >= H) return;
  uint at = g.y * W + g.x;
  uint i = owners[at];
  if (i == 0xFFFFFFFFu) {
    outw[at] = 0u;
    return;
  }
  uint flags = P[i].flags;
  if ((flags & F_TEXTURED) == 0u) {
    outw[at] = shaded(P[i].colour);
    return;
  }
  rowrec rec = rows[P[i].rowbase + (int(g.y) - P[i].y0)];
  uint n = uint(int(g.x) - rec.sx);
  if ((flags & F_CHECKER) != 0u) n >>= 1;
  uint j = min(n >> 4, P[i].ckstride - 1u);
  uint k = 3u * (P[i].ckbase + uint(int(g.y) - P[i].y0) * P[i].ckstride + j);
  precise vec3 p = vec3(kept[k], kept[k + 1u], kept[k + 2u]);
  const vec3 d = vec3(rec.d0, rec.d1, rec.d2);
  for (uint m = 16u * j; m < n; ++m) p += d;
  bool translucent = (flags & F_TRANSLUCENT) != 0u;
  outw[at] = shaded(texel_colour(i, texel_at(i, p, translucent), translucent));
}
