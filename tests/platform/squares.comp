#version 450
layout(local_size_x = 64) in;
layout(std430, set = 1, binding = 0) buffer Out { uint data[]; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  data[i] = i * i + 1u;
}
