#version 450
// Edge smoothing of the drawn 3D over the 2D beneath it (the low
// antialiasing): the CPU's rule, pixel by pixel. Pixels of the 3D's edges
// blend toward the neighbour that differs most; an undrawn pixel next to
// the 3D takes the 2D layers' colour beneath it first.
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, set = 0, binding = 0) readonly buffer Out { uint outw[]; };
layout(std430, set = 0, binding = 1) readonly buffer Bd { uint bd[]; };
layout(std430, set = 0, binding = 2) readonly buffer Mid { uint mid[]; };
layout(std430, set = 1, binding = 0) writeonly buffer Target { uint target[]; };
layout(std140, set = 2, binding = 0) uniform K { uint W, H, s, w, pad; int bdx, bdy; uint bd_filter; };

int luma_of(uint c) { return 77 * int((c >> 16) & 0xFFu) + 150 * int((c >> 8) & 0xFFu) + 29 * int(c & 0xFFu); }

uint bd_at(int x, int y) { return bd[uint(y + int(pad)) * (w + 2u * pad) + uint(x + int(pad))]; }

// The 2D picture under the 3D at pixel (X, Y).
uint below_3d(int X, int Y) {
  int S = int(s), Wp = int(w);
  int gx = clamp(X / S, 0, Wp - 1), gy = clamp(Y / S, 0, 383);
  uint m = mid[uint(gy) * w + uint(gx)];
  if (m != 0u) return m;
  if (bd_filter != 0u) {
    precise float u = (float(X + bdx) + 0.5) / float(S) - 0.5;
    precise float v = (float(Y + bdy) + 0.5) / float(S) - 0.5;
    precise float fu = floor(u), fv = floor(v);
    precise float au = u - fu, av = v - fv;
    int xa = clamp(int(fu), 0, Wp - 1), xb = clamp(int(fu) + 1, 0, Wp - 1);
    int ya = clamp(int(fv), 0, 383), yb = clamp(int(fv) + 1, 0, 383);
    uint p00 = bd_at(xa, ya), p01 = bd_at(xb, ya), p10 = bd_at(xa, yb), p11 = bd_at(xb, yb);
    uint o = 0xFF000000u;
    for (uint sh = 0u; sh <= 16u; sh += 8u) {
      float a = float((p00 >> sh) & 0xFFu), b = float((p01 >> sh) & 0xFFu);
      float c = float((p10 >> sh) & 0xFFu), d = float((p11 >> sh) & 0xFFu);
      precise float t = a + (b - a) * au;
      precise float bo = c + (d - c) * au;
      precise float val = t + (bo - t) * av;
      o |= uint(clamp(int(floor(val + 0.5)), 0, 255)) << sh;
    }
    return o;
  }
  if (bdx != 0 || bdy != 0)
    return bd_at(clamp(X + bdx, 0, Wp * S - 1) / S, clamp(Y + bdy, 0, 384 * S - 1) / S);
  return bd_at(gx, gy);
}

void main() {
  uvec2 g = gl_GlobalInvocationID.xy;
  if (g.x >= W || g.y >= H) return;
  int X = int(g.x), Y = int(g.y);
  uint c0 = outw[g.y * W + g.x];
  if (X == 0 || Y == 0 || X == int(W) - 1 || Y == int(H) - 1) {
    target[g.y * W + g.x] = c0;
    return;
  }
  const ivec2 off[5] = ivec2[5](ivec2(0, 0), ivec2(0, -1), ivec2(0, 1), ivec2(-1, 0), ivec2(1, 0));  // c n s w e
  uint col[5];
  int L[5];
  int any = 0;
  bool drawn[5];
  for (int k = 0; k < 5; ++k) {
    col[k] = outw[uint(Y + off[k].y) * W + uint(X + off[k].x)];
    drawn[k] = col[k] != 0u;
    if (drawn[k]) ++any;
  }
  if (any == 0) {
    target[g.y * W + g.x] = c0;
    return;
  }
  for (int k = 0; k < 5; ++k) {
    if (!drawn[k]) col[k] = below_3d(X + off[k].x, Y + off[k].y);
    L[k] = luma_of(col[k]);
  }
  int lo = min(min(min(L[0], L[1]), min(L[2], L[3])), L[4]);
  int hi = max(max(max(L[0], L[1]), max(L[2], L[3])), L[4]);
  int range = hi - lo;
  if (range < 8192) {
    target[g.y * W + g.x] = c0;
    return;
  }
  int c = L[0], n = L[1], so = L[2], wl = L[3], e = L[4];
  precise float f = min(1.0, float(abs(n + so + wl + e - 4 * c)) / float(4 * range));
  precise float sm = f * f * (3.0 - 2.0 * f);
  precise float kf = sm * sm * 96.0 + 0.5;
  int k = int(kf);
  if (k == 0) {
    target[g.y * W + g.x] = c0;
    return;
  }
  int other;
  if (abs(n + so - 2 * c) < abs(wl + e - 2 * c))
    other = abs(wl - c) >= abs(e - c) ? 3 : 4;
  else
    other = abs(n - c) >= abs(so - c) ? 1 : 2;
  uint cc = col[0], oc = col[other];
  uint o = 0xFF000000u;
  for (uint sh = 0u; sh <= 16u; sh += 8u) {
    int a = int((cc >> sh) & 0xFFu), b = int((oc >> sh) & 0xFFu);
    o |= uint((a + ((k * (b - a) + 128) >> 8)) & 0xFF) << sh;
  }
  target[g.y * W + g.x] = o;
}
