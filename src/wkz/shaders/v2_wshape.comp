#version 450
#extension GL_GOOGLE_include_directive : require
// Widescreen sides, pass 3: whether the side repeats the edge's colours, is
// nearly one colour or repeats a period of the edge.
layout(local_size_x = 32, local_size_y = 4) in;
#include "wings.glsl"

void main() {
  int r = int(gl_WorkGroupID.x) * 128 + int(gl_LocalInvocationIndex);
  if (r >= records() || wa(r, W_PLANNED) == 0 || wa(r, W_SLOT) < 0) return;
  int side = r & 1;
  int S = hd(H_SCALE), width = hd(H_WIDTH);
  int len = hd(H_WING_SPAN), edge = hd(H_WING_EDGE);
  // The edge's colours.
  uint set[128];
  int n = 0;
  for (int k = 0; k < min(len, 2 * edge); ++k) {
    uint v = wb(r, k);
    if (!is_dot(v)) continue;
    uint c = v & 0xFFFFFFu;
    bool known = false;
    for (int i = 0; i < n && !known; ++i) known = set[i] == c;
    if (!known && n < 128) set[n++] = c;
  }
  int w = side_width(side) * S;
  int count = 0;
  int base = r * max(hd(H_WING_MAX), 1);
  for (int x = 0; x < w; ++x) {
    int at = base + x;
    if (at >= WC.length()) break;
    uint o = WC[at];
    bool keep = false;
    if (is_dot(o)) {
      uint c = o & 0xFFFFFFu;
      for (int i = 0; i < n && !keep; ++i) keep = set[i] == c;
    }
    if (keep)
      ++count;
    else
      WC[at] = o & 0x40000000u;
  }
  precise float limit90 = 0.9 * float(w);
  bool is_flat = float(count) >= limit90;
  set_wa(r, W_FLAT, is_flat ? 1 : 0);
  if (!is_flat) {
    // edge_period over the edge samples.
    int nn = len / S;
    int lens[4] = int[4](nn, 3 * nn / 4, nn / 2, 3 * nn / 8);
    for (int li = 0; li < 4; ++li) {
      int b = lens[li];
      if (b < 8) break;
      bool all = true;
      for (int i = 0; i < b && all; ++i) all = is_dot(wb(r, S / 2 + i * S));
      if (!all) continue;
      precise float mean[3] = float[3](0.0, 0.0, 0.0);
      for (int i = 0; i < b; ++i)
        for (int k = 0; k < 3; ++k) mean[k] += float(ch(wb(r, S / 2 + i * S), k));
      for (int k = 0; k < 3; ++k) mean[k] /= float(b);
      precise float dev = 0.0;
      for (int i = 0; i < b; ++i)
        for (int k = 0; k < 3; ++k) dev += abs(float(ch(wb(r, S / 2 + i * S), k)) - mean[k]);
      precise float d = dev / float(3 * b);
      if (d < 10.0) {
        set_wa(r, W_UNIFORM, 1);
        break;
      }
      if (b > 15) {
        precise float limit = d / 4.0;
        int best = 0;
        for (int o = 8; o <= b / 2; ++o) {
          int v = 3 * (b - o);
          precise float cap = limit * float(v);
          int sum = 0;
          bool abandoned = false;
          for (int i = 0; i < b - o; ++i) {
            for (int k = 0; k < 3; ++k) sum += abs(ch(wb(r, S / 2 + i * S), k) - ch(wb(r, S / 2 + (i + o) * S), k));
            if (float(sum) > cap) {
              abandoned = true;
              break;
            }
          }
          if (abandoned) continue;
          precise float a = float(sum) / float(v);
          if (a < limit) {
            best = o;
            limit = a;
          }
        }
        if (best != 0) {
          set_wa(r, W_PERIOD, best * S);
          break;
        }
      }
    }
  }
  int m = S * min(width, 4);
  uint sums[3] = uint[3](0u, 0u, 0u);
  for (int k = 0; k < m; ++k)
    for (int c = 0; c < 3; ++c) sums[c] += uint(ch(wb(r, k), c));
  set_wa(r, W_REF, int((sums[0] / uint(m)) << 16 | (sums[1] / uint(m)) << 8 | (sums[2] / uint(m))));
}
