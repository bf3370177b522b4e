// The CPU rasteriser's rules for a row's span and for texels, written so
// that the GPU computes what the CPU computes. Every float result that
// feeds another is `precise`, so nothing is fused into a multiply-add: each
// product and sum is rounded on its own, in the order the CPU rounds them.
// Before including it a program declares what they read:
//   P[]  the polygons' records (pinfo)
//   V[]  their vertices (pverts), with WITH_EXTENT
//   R[]  the memories' copy, with WITH_TEXELS

int round_coordinate(float v) {
  if (isnan(v)) return INT_MIN;
  if (v >= 2147483648.0) return INT_MAX;
  if (v < -2147483648.0) return INT_MIN;
  precise float f = floor(v);
  precise float frac = v - f;
  int i = int(f);
  if (frac > 0.5) i += 1;
  return i;
}

int to_int(float v) {
  if (isnan(v)) return 0;
  if (v >= 2147483648.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return int(v);
}

#ifdef WITH_EXTENT
// Row y's span [sx, stop) of polygon i clipped to [cx0, cx1), with the
// parameters at the centre of pixel sx and their step per pixel (0 unless
// `params`): the triangle rule for 3 vertices, the edge chains for 4 to 8.
void row_extent(uint i, int y, int cx0, int cx1, bool params, out int sx, out int stop, out vec3 start,
                out vec3 step) {
  sx = 0;
  stop = 0;
  start = vec3(0.0);
  step = vec3(0.0);
  const uint n = P[i].n;
  float vx[8], vy[8];
  vec3 vp[8];
  for (uint k = 0u; k < n; ++k) {
    vx[k] = V[i].x[k];
    vy[k] = V[i].y[k];
    vp[k] = vec3(V[i].p[3u * k], V[i].p[3u * k + 1u], V[i].p[3u * k + 2u]);
  }
  precise float fy = float(y) + 0.5;
  if (n == 3u) {
    int t = 0, m = 1, b = 2, sw;
    if (vy[m] < vy[t]) { sw = t; t = m; m = sw; }
    if (vy[b] < vy[m]) {
      sw = b; b = m; m = sw;
      if (vy[m] < vy[t]) { sw = t; t = m; m = sw; }
    }
    const float x1 = vx[t], y1 = vy[t], x2 = vx[m], y2 = vy[m], x3 = vx[b], y3 = vy[b];
    precise float dxdy12 = y2 == y1 ? 0.0 : (x2 - x1) / (y2 - y1);
    precise float dxdy13 = y3 == y1 ? 0.0 : (x3 - x1) / (y3 - y1);
    precise float dxdy23 = y3 == y2 ? 0.0 : (x3 - x2) / (y3 - y2);
    precise float startx = x1 + (fy - y1) * dxdy13;
    precise float stopx = fy < y2 ? x1 + (fy - y1) * dxdy12 : x2 + (fy - y2) * dxdy23;
    int s = round_coordinate(startx), e = round_coordinate(stopx);
    if (s > e) { sw = s; s = e; e = sw; }
    s = max(s, cx0);
    e = min(e, cx1);
    if (s >= e) s = e = 0;
    sx = s;
    stop = e;
    if (!params) return;
    precise float a00 = y2 - y3, a01 = x3 - x2, a02 = x2 * y3 - x3 * y2;
    precise float a10 = y3 - y1, a11 = x1 - x3, a12 = x3 * y1 - x1 * y3;
    precise float a20 = y1 - y2, a21 = x2 - x1, a22 = x1 * y2 - x2 * y1;
    precise float det = a02 + a12 + a22;
    precise vec3 dpdx, dpdy, org;
    if (abs(det) < 0.00001) {
      dpdx = vec3(0.0);
      dpdy = vec3(0.0);
      org = vp[t];
    } else {
      precise float inv = 1.0 / det;
      const vec3 p1 = vp[t], p2 = vp[m], p3 = vp[b];
      dpdx = (p3 * a20 + (p1 * a00 + p2 * a10)) * inv;
      dpdy = (p3 * a21 + (p1 * a01 + p2 * a11)) * inv;
      org = (p3 * a22 + (p1 * a02 + p2 * a12)) * inv;
    }
    precise float cx = float(s) + 0.5;
    precise vec3 st = fy * dpdy + (cx * dpdx + org);
    start = st;
    step = dpdx;
    return;
  }
  if (n < 4u || n > 8u) return;
  int top = 0, bottom = 0;
  for (int k = 1; k < int(n); ++k) {
    if (vy[k] < vy[top]) top = k;
    else if (vy[k] > vy[bottom]) bottom = k;
  }
  // The two chains from the top to the bottom, horizontal edges left out.
  int fa[8], fb[8], ba[8], bb[8];
  int nf = 0, nb = 0;
  for (int k = top, guard = 0; k != bottom && guard < int(n); ++guard) {
    int j = (k + 1) % int(n);
    if (vy[j] != vy[k]) { fa[nf] = k; fb[nf] = j; ++nf; }
    k = j;
  }
  for (int k = top, guard = 0; k != bottom && guard < int(n); ++guard) {
    int j = (k + int(n) - 1) % int(n);
    if (vy[j] != vy[k]) { ba[nb] = k; bb[nb] = j; ++nb; }
    k = j;
  }
  if (nf == 0 || nb == 0) return;
  precise float fdx0 = (vx[fb[0]] - vx[fa[0]]) * (1.0 / (vy[fb[0]] - vy[fa[0]]));
  precise float bdx0 = (vx[bb[0]] - vx[ba[0]]) * (1.0 / (vy[bb[0]] - vy[ba[0]]));
  bool forward_left = fa[0] == ba[0] ? bdx0 > fdx0 : vx[ba[0]] > vx[fa[0]];
  const float bottom_y = vy[bottom];
  int li = 0, ri = 0;
  if (forward_left) {
    while (li + 1 < nf && vy[fb[li]] < fy && fy < bottom_y) ++li;
    while (ri + 1 < nb && vy[bb[ri]] < fy && fy < bottom_y) ++ri;
  } else {
    while (li + 1 < nb && vy[bb[li]] < fy && fy < bottom_y) ++li;
    while (ri + 1 < nf && vy[fb[ri]] < fy && fy < bottom_y) ++ri;
  }
  const int la = forward_left ? fa[li] : ba[li], lb = forward_left ? fb[li] : bb[li];
  const int ra = forward_left ? ba[ri] : fa[ri], rb = forward_left ? bb[ri] : fb[ri];
  precise float looy = 1.0 / (vy[lb] - vy[la]);
  precise float rooy = 1.0 / (vy[rb] - vy[ra]);
  precise float ldx = (vx[lb] - vx[la]) * looy;
  precise float rdx = (vx[rb] - vx[ra]) * rooy;
  precise float startx = vx[la] + (fy - vy[la]) * ldx;
  precise float stopx = vx[ra] + (fy - vy[ra]) * rdx;
  int rs = round_coordinate(startx), rt = round_coordinate(stopx);
  int s = max(min(rs, rt), cx0);
  int e = min(max(rs, rt), cx1);
  if (s >= e) s = e = 0;
  sx = s;
  stop = e;
  if (!params) return;
  precise vec3 ldp = (vp[lb] - vp[la]) * looy;
  precise vec3 rdp = (vp[rb] - vp[ra]) * rooy;
  precise vec3 lv = vp[la] + (fy - vy[la]) * ldp;
  precise vec3 rv = vp[ra] + (fy - vy[ra]) * rdp;
  precise float ood = 1.0 / (stopx - startx);
  precise vec3 d = (rv - lv) * ood;
  precise float off = float(s) + 0.5 - startx;
  precise vec3 st = off * d + lv;
  start = st;
  step = d;
}
#endif

#ifdef WITH_TEXELS
uint byte_at(uint base, uint i) { return (R[base + (i >> 2)] >> ((i & 3u) * 8u)) & 0xFFu; }
uint half_at(uint base, uint i) { return (R[base + (i >> 1)] >> ((i & 1u) * 16u)) & 0xFFFFu; }

int fast_log2(float z) {
  if (z < 0.0) return 0;
  uint b = floatBitsToUint(z);
  return int(((b >> 23) << 8) | R[LOG2 + ((b >> 16) & 127u)]) - 127 * 256;
}

uint lerp(uint a, uint b, uint w) { return (a + (((b - a) * w) >> 8)) & 0x00FF00FFu; }

struct src_t {
  int width, height, tx, ty;
  uint base;
};

uint sheet_texel(src_t s, int x, int y) {
  int xs = s.tx + x;
  uint f = 0u;
  if (xs >= 1024) {
    xs -= 1024;
    f = 0x40000u;
  }
  uint r = uint((s.ty + y) >> 1) << 9;
  uint idx = (((r ^ f) | uint(xs >> 1)) >> 1) & 0x7FFFFu;
  uint sh = uint((xs >> 1) & 1) * 16u + uint(~x & 1) * 4u + uint(~y & 1) * 8u;
  return ((R[s.base + idx] >> sh) & 15u) << 4;
}

uint fetch(uint i, src_t s, int u, int v, bool translucent) {
  if (s.width <= 0 || s.height <= 0) return 0u;
  if (P[i].mirrorx != 0u && (u & (s.width << 8)) != 0) u = ~u;
  if (P[i].mirrory != 0u && (v & (s.height << 8)) != 0) v = ~v;
  u = int(uint(u) - 128u);
  v = int(uint(v) - 128u);
  uint ufrac = uint(u) & 0xFFu, vfrac = uint(v) & 0xFFu;
  int u0 = (u >> 8) & (s.width - 1), u1 = (u0 + 1) & (s.width - 1);
  int v0 = (v >> 8) & (s.height - 1), v1 = (v0 + 1) & (s.height - 1);
  if (P[i].wrapx == 0u && u1 == 0) {
    if (ufrac >= 0x80u) { u0 = 0; u1 = 1; ufrac = 0u; }
    else { u1 = u0; u0 = u0 - 1; ufrac = 0x100u; }
  }
  if (P[i].wrapy == 0u && v1 == 0) {
    if (vfrac >= 0x80u) { v0 = 0; v1 = 1; vfrac = 0u; }
    else { v1 = v0; v0 = v0 - 1; vfrac = 0x100u; }
  }
  uint t00 = sheet_texel(s, u0, v0), t01 = sheet_texel(s, u1, v0);
  uint t10 = sheet_texel(s, u0, v1), t11 = sheet_texel(s, u1, v1);
  if (!translucent) return lerp(lerp(t00, t01, ufrac), lerp(t10, t11, ufrac), vfrac);
  // 0xF0 is the see-through texel.
  uint a2 = t00 == 0xF0u ? t01 : (t00 | 0x800000u);
  uint b2 = t01 == 0xF0u ? (a2 & 0xFFFFu) : (t01 | 0x800000u);
  uint c2 = t10 == 0xF0u ? t11 : (t10 | 0x800000u);
  uint d2 = t11 == 0xF0u ? (c2 & 0xFFFFu) : (t11 | 0x800000u);
  uint a = lerp(a2, b2, ufrac), b = lerp(c2, d2, ufrac);
  if (a == 0xF0u) a = b & 0xFFu;
  if (b == 0xF0u) b = a & 0xFFFFu;
  return lerp(a, b, vfrac);
}

src_t level_src(uint i, int L) {
  bool swap = (P[i].flags & F_SHEET1) != 0u;
  uint sheet0 = swap ? TEX1 : 0u, sheet1 = swap ? 0u : TEX1;
  src_t s;
  s.width = int(P[i].texw) >> L;
  s.height = int(P[i].texh) >> L;
  s.tx = ((int(P[i].texx) - 2048) >> L) & 2047;
  s.ty = ((int(P[i].texy) - 1024) >> L) & 1023;
  s.base = (L & 1) != 0 ? sheet1 : sheet0;
  return s;
}

uint texel(uint i, float z, int u, int v, bool translucent) {
  int mml = fast_log2(z) - P[i].texlod;
  int max_level = max(P[i].max_level, 0);
  int level = clamp(mml >> 7, 0, max_level);
  uint t = fetch(i, level_src(i, level), u >> level, v >> level, translucent);
  if (mml > 0 && level < max_level) {
    int L = level + 1;
    t = lerp(t, fetch(i, level_src(i, L), u >> L, v >> L, translucent), uint(mml * 2) & 0xFFu);
  } else if (P[i].utex != 0u && mml < 0) {
    src_t s;
    s.width = 128;
    s.height = 128;
    s.tx = int(P[i].utexx);
    s.ty = int(P[i].utexy);
    s.base = (P[i].flags & F_SHEET1) != 0u ? 0u : TEX1;
    uint sh = 1u << P[i].utexminlod;
    int mu = int(uint(u) << sh), mv = int(uint(v) << sh);
    uint w = uint(min((-mml) >> P[i].utexminlod, 127));
    t = lerp(t, fetch(i, s, mu, mv, translucent), w);
  }
  return t;
}

// The texel under the parameters (1/z, u/z, v/z).
uint texel_at(uint i, vec3 p, bool translucent) {
  precise float z = 1.0 / p.x;
  precise float fu = (p.y * z) * 256.0;
  precise float fv = (p.z * z) * 256.0;
  return texel(i, z, to_int(fu), to_int(fv), translucent);
}

uint table_colour(uint word, uint level) {
  uint l = level & 0xFFu;
  uint r = byte_at(GAMMA, half_at(XLAT, (word & 31u) * 256u + l) & 0xFFu);
  uint g = byte_at(GAMMA, half_at(XLAT, 0x2000u + ((word >> 5) & 31u) * 256u + l) & 0xFFu);
  uint b = byte_at(GAMMA, half_at(XLAT, 0x4000u + ((word >> 10) & 31u) * 256u + l) & 0xFFu);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

uint texel_colour(uint i, uint t, bool translucent) {
  if (translucent) t &= 0xFFu;
  uint lv = byte_at(LUMA, (P[i].lumabase + (t >> 1)) & 0x7FFFu);
  uint l = min((lv * P[i].luma) >> 8, 63u);
  return table_colour(P[i].pal, l);
}
#endif

// A test build breaks the shading on purpose, so that the checks against
// the CPU's pictures can be seen to fail.
uint shaded(uint c) {
#ifdef ZK_BROKEN
  return c ^ 0x00808080u;
#else
  return c;
#endif
}
