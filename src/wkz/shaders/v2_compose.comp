#version 450
#extension GL_GOOGLE_include_directive : require
// The picture in the painter mode, one output pixel per invocation.
layout(local_size_x = 32, local_size_y = 4) in;
#include "picture.glsl"
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D OUT;

#define PAINTER_ONLY 1
#include "common.glsl"
#include "pxu2.glsl"

void main() {
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  if (x >= hd(H_OUT_W) || y >= hd(H_OUT_H)) return;
  uint c = compose_pixel(x, y).colour;
  imageStore(OUT, ivec2(x, y), vec4(float((c >> 16) & 255u), float((c >> 8) & 255u), float(c & 255u), 255.0) / 255.0);
}
