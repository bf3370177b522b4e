#version 450
// The colour pass: an arcade monitor's colours, brightness and gamma. The
// picture's colour is decoded to linear light (a power curve, or sRGB's when
// the gamma is 0), put through a 3 x 3 matrix, clamped and encoded with
// sRGB's curve; alpha stays.
layout(location = 0) out vec4 colour;
layout(set = 2, binding = 0) uniform sampler2D picture;
layout(std140, set = 3, binding = 0) uniform U { vec4 u0, u1, u2; };

vec3 srgb_decode(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

vec3 srgb_encode(vec3 o) {
  return mix(1.055 * pow(o, vec3(1.0 / 2.4)) - 0.055, 12.92 * o, lessThanEqual(o, vec3(0.0031308)));
}

void main() {
  vec4 s = texelFetch(picture, ivec2(gl_FragCoord.xy), 0);
  vec3 c = clamp(s.rgb, 0.0, 1.0);
  vec3 l = u0.w > 0.0 ? pow(c, vec3(u0.w)) : srgb_decode(c);
  vec3 o = clamp(vec3(dot(u0.xyz, l), dot(u1.xyz, l), dot(u2.xyz, l)), 0.0, 1.0);
  colour = vec4(srgb_encode(o), s.a);
}
