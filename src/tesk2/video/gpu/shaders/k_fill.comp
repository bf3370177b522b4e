#version 450
// Fills a buffer with one word (the owners with "none" before k_spans).
layout(local_size_x = 64) in;
layout(std430, set = 1, binding = 0) writeonly buffer Words { uint words[]; };
layout(std140, set = 2, binding = 0) uniform K { uint count, value; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i < count) words[i] = value;
}
