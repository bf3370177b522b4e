#version 450
#extension GL_GOOGLE_include_directive : require
// Smooths the composed picture at the edges of PXU1 drawing: each marked
// pixel is blended with its four neighbours by the weights its cover cell
// holds.
layout(local_size_x = 32, local_size_y = 4) in;
layout(std430, set = 0, binding = 0) readonly buffer Head { uint HD[]; };
layout(std430, set = 0, binding = 4) readonly buffer Post { uint PB[]; };
layout(std430, set = 0, binding = 6) readonly buffer Cover { uint CV[]; };
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D OUT;

int hd(int i) { return i >= 0 && i < HD.length() ? int(HD[i]) : 0; }

int qdiv(int v, int s) {
  if (s == 1) return v;
  if (s == 2) return v >> 1;
  if (s == 4) return v >> 2;
  if (s >= 8 || s < 1) return v >> 3;
  return v / s;
}

void main() {
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  int W = hd(3), H = hd(4);
  if (x >= W || y >= H) return;
  int at = y * W + x;
  uint c = at < PB.length() ? PB[at] : 0u;
  if ((c >> 24) == 0u) return;
  int s = hd(0), left = hd(5), debug = hd(25), cover_base = hd(24);
  int sp = 488;
  int double_down = hd(sp + 25), double_across = hd(sp + 26), fb_width = hd(sp + 29), fb_height = hd(sp + 30),
      fb_left = hd(sp + 31);
  int row = y;
  if (double_down != 0) row = (qdiv(y, s) >> 1) * s + (y - qdiv(y, s) * s);
  if (row >= fb_height) row = row - qdiv(row, s) * s;
  int column = x + (fb_left - left) * s;
  if (double_across != 0) column = (((qdiv(x, s) - left) >> 1) + fb_left) * s + (x - qdiv(x, s) * s);
  int cell = cover_base + row * fb_width + column;
  uint w = cell >= 0 && cell < CV.length() ? CV[cell] : 0u;
  if ((debug & 16) != 0) {
    imageStore(OUT, ivec2(x, y), vec4(float(((w >> 12) & 15u) + ((w >> 8) & 15u)) / 15.0,
                                      float(((w >> 4) & 15u) + (w & 15u)) / 15.0, 0.0, 1.0));
    return;
  }
  ivec2 nb[4] = ivec2[4](ivec2(x - 1, y), ivec2(x + 1, y), ivec2(x, y - 1), ivec2(x, y + 1));
  uint wt[4] = uint[4]((w >> 12) & 15u, (w >> 8) & 15u, (w >> 4) & 15u, w & 15u);
  uint sr = 0u, sg = 0u, sb = 0u, t = 0u;
  for (int k = 0; k < 4; ++k) {
    uint n = wt[k];
    ivec2 p = nb[k];
    if (n == 0u || p.x < 0 || p.x >= W || p.y < 0 || p.y >= H) continue;
    int i = p.y * W + p.x;
    uint o = i < PB.length() ? PB[i] : 0u;
    sr += n * ((o >> 16) & 255u);
    sg += n * ((o >> 8) & 255u);
    sb += n * (o & 255u);
    t += n;
  }
  if (t == 0u) return;
  uint R = (c >> 16) & 255u, G = (c >> 8) & 255u, B = c & 255u;
  if (t <= 15u) {
    R = (R * (15u - t) + sr + 7u) / 15u;
    G = (G * (15u - t) + sg + 7u) / 15u;
    B = (B * (15u - t) + sb + 7u) / 15u;
  } else {
    R = (sr + t / 2u) / t;
    G = (sg + t / 2u) / t;
    B = (sb + t / 2u) / t;
  }
  imageStore(OUT, ivec2(x, y), vec4(float(R), float(G), float(B), 255.0) / 255.0);
}
