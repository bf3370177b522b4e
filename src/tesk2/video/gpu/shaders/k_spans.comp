#version 450
#extension GL_GOOGLE_include_directive : require
#include "records.glsl"
// The exact way, first step: one thread per row of every polygon. Each
// finds its row's span by the CPU's rule, keeps the row and every 16th
// drawn pixel's parameters for k_shade, and claims the row's pixels: the
// lowest polygon index wins, as the CPU's front-to-back rule does.
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Polys { pinfo P[]; };
layout(std430, set = 0, binding = 1) readonly buffer Verts { pverts V[]; };
layout(std430, set = 0, binding = 2) readonly buffer JobPolys { uint job_poly[]; };
layout(std430, set = 0, binding = 3) readonly buffer JobBases { uint job_base[]; };
layout(std430, set = 0, binding = 4) readonly buffer Rams { uint R[]; };
layout(std430, set = 1, binding = 0) writeonly buffer Rows { rowrec rows[]; };
layout(std430, set = 1, binding = 1) writeonly buffer Kept { float kept[]; };
layout(std430, set = 1, binding = 2) buffer Owners { uint owners[]; };
layout(std140, set = 2, binding = 0) uniform K { uint jobs, W, H, total; };
#define WITH_EXTENT
#define WITH_TEXELS
#include "rules.glsl"

void main() {
  uint t = gl_GlobalInvocationID.x;
  if (t >= total) return;
  uint lo = 0u, hi = jobs - 1u;
  while (lo < hi) {
    uint mid = (lo + hi + 1u) >> 1;
    if (job_base[mid] <= t) lo = mid;
    else hi = mid - 1u;
  }
  uint i = job_poly[lo];
  uint r = t - P[i].rowbase;
  int y = P[i].y0 + int(r);
  uint flags = P[i].flags;
  bool textured = (flags & F_TEXTURED) != 0u, translucent = (flags & F_TRANSLUCENT) != 0u;
  int sx, stop;
  vec3 start, step;
  row_extent(i, y, P[i].clipx, P[i].clipx1, textured, sx, stop, start, step);
  precise vec3 p = start;
  precise vec3 d = step;
  int dx = 1;
  if ((flags & F_CHECKER) != 0u) {
    if (((sx ^ y) & 1) == 0) {
      p += d;
      sx += 1;
    }
    d = d * 2.0;
    dx = 2;
  }
  rowrec rec;
  rec.sx = sx;
  rec.stop = stop;
  rec.d0 = d.x;
  rec.d1 = d.y;
  rec.d2 = d.z;
  rows[P[i].rowbase + r] = rec;
  uint n = 0u;
  const uint ck = P[i].ckbase + r * P[i].ckstride;
  for (int x = sx; x < stop; x += dx, ++n) {
    if (textured && (n & 15u) == 0u && (n >> 4) < P[i].ckstride) {
      uint k = 3u * (ck + (n >> 4));
      kept[k] = p.x;
      kept[k + 1u] = p.y;
      kept[k + 2u] = p.z;
    }
    bool claim = !translucent || texel_at(i, p, true) >= 0x400000u;
    if (claim) atomicMin(owners[uint(y) * W + uint(x)], i);
    p += d;
  }
}
