#version 450
// The fast way's colour attachment as colour words: 0 where nothing drew.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler2D colour;
layout(std430, set = 1, binding = 0) writeonly buffer Out { uint outw[]; };
layout(std140, set = 2, binding = 0) uniform K { uint W, H; };

void main() {
  uvec2 g = gl_GlobalInvocationID.xy;
  if (g.x >= W || g.y >= H) return;
  uvec4 c = uvec4(roundEven(texelFetch(colour, ivec2(g), 0) * 255.0));
  outw[g.y * W + g.x] = c.a == 0u ? 0u : (c.a << 24 | c.r << 16 | c.g << 8 | c.b);
}
