#version 450
// Writes a target from the drawn picture: the picture itself, or each
// ss x ss block averaged. Undrawn samples add nothing, so the colours come
// out premultiplied by the share of the pixel that was drawn.
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, set = 0, binding = 0) readonly buffer Out { uint outw[]; };
layout(std430, set = 1, binding = 0) writeonly buffer Target { uint target[]; };
layout(std140, set = 2, binding = 0) uniform K { uint w, h, ss; };

void main() {
  uvec2 g = gl_GlobalInvocationID.xy;
  if (g.x >= w || g.y >= h) return;
  if (ss <= 1u) {
    target[g.y * w + g.x] = outw[g.y * w + g.x];
    return;
  }
  uint r = 0u, gr = 0u, b = 0u, count = 0u;
  uint pitch = w * ss;
  for (uint j = 0u; j < ss; ++j)
    for (uint i = 0u; i < ss; ++i) {
      uint c = outw[(g.y * ss + j) * pitch + g.x * ss + i];
      if (c == 0u) continue;
      r += (c >> 16) & 0xFFu;
      gr += (c >> 8) & 0xFFu;
      b += c & 0xFFu;
      ++count;
    }
  uint n = ss * ss;
  uint a = (510u * count + n) / (2u * n);  // 255 x count / n, rounded
  target[g.y * w + g.x] = a << 24 | (r / n) << 16 | (gr / n) << 8 | (b / n);
}
