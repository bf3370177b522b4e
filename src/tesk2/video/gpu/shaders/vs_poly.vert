#version 450
// The fast way: polygons as triangle fans in picture pixels; the depth is
// the polygon's place in the list, so that the lowest index wins the test.
layout(location = 0) in vec2 pos;
layout(location = 1) in vec3 zuv;
layout(location = 2) in uint idx;
layout(location = 0) noperspective out vec3 v_zuv;
layout(location = 1) flat out uint v_idx;
layout(std140, set = 1, binding = 0) uniform K { float W, H, depth_step, unused; };

void main() {
  gl_Position = vec4(pos.x / W * 2.0 - 1.0, 1.0 - pos.y / H * 2.0, float(idx + 1u) * depth_step, 1.0);
  v_zuv = zuv;
  v_idx = idx;
}
