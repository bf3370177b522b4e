// Colours of a made fighter: the giver's palettes in a new colour scheme.
// Everything is computed in single precision (the build contracts no
// multiply-adds), so both copies of an online match write the same bytes.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tesk2/random/random_fighters.h"

bool random_log_on();

namespace {

// All three run from 0 to 1, with hue as a fraction of a full turn. Greys come out of to_hsv()
// with hue and saturation 0.
struct hsv {
  float h = 0, s = 0, v = 0;
};
struct rgb {
  float r = 0, g = 0, b = 0;
};

float clamp01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }
float frac(float x) { return x - std::trunc(x); }

hsv to_hsv(rgb c) {
  hsv o;
  const float hi = std::fmax(c.r, std::fmax(c.g, c.b)), lo = std::fmin(c.r, std::fmin(c.g, c.b));
  o.v = hi;
  o.s = hi > 0.0f ? (hi - lo) / hi : 0.0f;
  const float d = hi - lo;
  if (d > 0.0f) {
    float h;
    if (hi == c.r)
      h = (c.g - c.b) / d;
    else if (hi == c.g)
      h = (c.b - c.r) / d + 2.0f;
    else
      h = (c.r - c.g) / d + 4.0f;
    h /= 6.0f;
    // The red branch can go below zero: magenta (1, 0, 1) gives -1/6, which becomes 0.833.
    if (h < 0.0f) h += 1.0f;
    o.h = h;
  }
  return o;
}

rgb to_rgb(hsv c) {
  // Adding 1 before taking the fraction wraps hues down to -1, and hues above 1 wrap as well, so
  // flat_copy() can pass 1.14 or turn + 0.5 as they are.
  const float u = 6.0f * frac(c.h + 1.0f);
  const int sector = int(u) % 6;
  const float q = c.s * c.v, r = q * (1.0f - std::fabs(std::fmod(u, 2.0f) - 1.0f)), m = c.v - q;
  rgb o;
  switch (sector) {
    case 0: o = {q, r, 0}; break;
    case 1: o = {r, q, 0}; break;
    case 2: o = {0, q, r}; break;
    case 3: o = {0, r, q}; break;
    case 4: o = {r, 0, q}; break;
    default: o = {q, 0, r}; break;
  }
  o.r += m;
  o.g += m;
  o.b += m;
  return o;
}

float luma(rgb c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
// Stored levels run from 116 to 255: 116 and below read as 0, 255 as 1. store() goes the other
// way, so 0.5 becomes 185.5 and rounds to 186.
float channel(uint16_t h) { return clamp01((float(h) - 116.0f) / 139.0f); }

uint16_t store(float c) {
  if (c < 0.0f) return 116;
  if (c > 1.0f) return 255;
  return uint16_t(std::lround(116.0f + 139.0f * c));
}

// Same layout as base_layer() fills: the cast's 26 palettes first, then those of made fighters.
uint32_t ramp(uint32_t n) { return 0x1E6000 + 768 * n; }
uint32_t flat(uint32_t n) { return 0x1E0000 + 672 * n; }

}  // namespace

void random_fighters::colours(uint32_t palette, int giver) {
  // The repeats are weights: theme 0 has six chances in 26, themes 1 and 2 one each.
  static const int themes[26] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7, 7};
  theme = themes[next_colour(26)];
  turn = float(next_colour(1000)) / 1000.0f;
  static const char* theme_env = std::getenv("ZK2_THEME");
  static const char* outfit_env = std::getenv("ZK2_OUTFIT");
  static const bool grey_env = std::getenv("ZK2_NOCOLOUR") != nullptr;
  // The overrides come after both draws, so they do not change how many numbers are taken from the
  // colour state.
  if (theme_env) {
    const long t = std::strtol(theme_env, nullptr, 10);
    theme = t < 0 ? 0 : t > 7 ? 7 : int32_t(t);
  }
  if (outfit_env) turn = std::strtof(outfit_env, nullptr);
  no_colour = grey_env;

  const uint32_t g = ramp(uint32_t(giver)), to = ramp(palette);
  // The first 384 bytes are kept as they are. The rest is three planes of 64 halves: red at 0x180,
  // green at 0x200, blue at 0x280.
  for (uint32_t b = 0; b < 384; b += 2) poke16(to + b, palette16(g + b));
  hsv entry[64];
  int main = 0, bright = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    entry[i] = to_hsv({channel(palette16(g + 0x180 + 2 * i)), channel(palette16(g + 0x200 + 2 * i)),
                       channel(palette16(g + 0x280 + 2 * i))});
    // The brightest entry, the first one on a tie, stands for the whole ramp: the themes below
    // turn its colour into a target.
    if (entry[i].v > entry[main].v) main = int(i);
    if (luma(to_rgb(entry[i])) > 0.45f) ++bright;
  }
  const float hm = entry[main].h, sm = entry[main].s, vm = entry[main].v;
  float h1 = hm, s1 = sm, v1 = vm;
  const bool lit = bright >= 33;
  switch (theme) {
    case 0:
      h1 = frac(turn + hm);
      // Dim colours that land between orange and yellow-green are lifted: a value of 0.5 becomes
      // 0.4 * 0.5 + 0.6 = 0.8.
      if (h1 > 0.07f && h1 < 0.28f && vm < 0.7f) {
        s1 = std::fmax(sm, 0.7f);
        v1 = std::fmin(1.0f, 0.4f * vm + 0.6f);
      }
      break;
    case 1:
      s1 = 0.0f;
      v1 = lit ? 0.95f : 0.12f;
      break;
    case 2:
      h1 = lit ? 0.125f : hm;
      s1 = lit ? 0.75f : 0.0f;
      v1 = lit ? 0.92f : 0.12f;
      break;
    case 3:
      // Squeezes the whole hue circle into 0.47 to 0.77, cyan to violet; theme 4 does the same
      // with 0.97 to 1.14, wrapped, for reds and oranges.
      h1 = 0.3f * hm + 0.47f;
      s1 = std::fmax(0.6f, sm);
      break;
    case 4:
      h1 = frac(0.17f * hm + 0.97f);
      s1 = std::fmax(0.65f, sm);
      v1 = std::fmax(0.45f, vm);
      break;
    case 5:
      h1 = frac(hm >= 0.5f ? turn + 0.5f : turn);
      s1 = std::fmax(0.65f, sm);
      break;
    case 6:
      h1 = frac(turn + hm);
      s1 = 1.0f;
      v1 = std::fmax(0.9f, vm);
      break;
    default:
      h1 = frac(turn + hm);
      s1 = 0.32f;
      v1 = std::fmax(0.85f, vm);
      break;
  }
  const bool skin = hm > 0.015f && hm < 0.13f && sm > 0.15f && sm < 0.75f && vm > 0.45f;
  // Dark, nearly grey and skin-like ramps are copied unchanged. Getting past this test also means
  // vm > 0.12 and sm > 0.28, so the divisions below cannot be by zero.
  if (vm <= 0.12f || sm <= 0.28f || skin || no_colour) {
    for (uint32_t b = 0x180; b < 0x300; b += 2) poke16(to + b, palette16(g + b));
  } else {
    for (uint32_t i = 0; i < 64; ++i) {
      const hsv e = entry[i];
      // All entries get one hue, while saturation and value keep their ratio to the main entry's:
      // with sm 0.5 and s1 0.65, an entry at 0.4 becomes 0.52.
      const rgb c = to_rgb({h1, clamp01(sm > 0.0f ? s1 * e.s / sm : s1), clamp01(v1 * e.v / vm)});
      poke16(to + 0x180 + 2 * i, store(c.r));
      poke16(to + 0x200 + 2 * i, store(c.g));
      poke16(to + 0x280 + 2 * i, store(c.b));
    }
  }
  // Has to come after theme, turn and no_colour are set, because flat_copy() reads them.
  for (int k = 0; k < 7; ++k) flat_copy(palette, k, giver, k);
  if (random_log_on())
    std::fprintf(stderr, "COLOURS %u from %d: theme %d turn %.3f, main h%.2f s%.2f v%.2f -> h%.2f s%.2f v%.2f\n",
                 unsigned(palette), giver, int(theme), double(turn), double(hm), double(sm), double(vm), double(h1),
                 double(s1), double(v1));
}

// Recolours one 96-byte block, three planes of 16 halves. Unlike the ramp, which is judged by its
// main entry, each entry here is kept or changed by its own colour.
void random_fighters::flat_copy(uint32_t n, int k, int f, int p) {
  const uint32_t from = flat(uint32_t(f)) + 96 * uint32_t(p), to = flat(n) + 96 * uint32_t(k);
  for (uint32_t e = 0; e < 16; ++e) {
    const uint16_t raw[3] = {palette16(from + 2 * e), palette16(from + 32 + 2 * e), palette16(from + 64 + 2 * e)};
    const rgb c{channel(raw[0]), channel(raw[1]), channel(raw[2])};
    hsv x = to_hsv(c);
    if (no_colour || x.h <= 0.18f || x.h >= 0.93f || x.v <= 0.12f || x.s <= 0.28f) {
      // Writing the raw halves back avoids the trip through floats, so kept colours stay exact.
      for (uint32_t ch = 0; ch < 3; ++ch) poke16(to + 32 * ch + 2 * e, raw[ch]);
      continue;
    }
    const bool lit = luma(c) > 0.45f;
    const float t = frac(x.h + turn);
    switch (theme) {
      case 1:
        x.s = 0.0f;
        x.v = lit ? 0.95f : 0.12f;
        break;
      case 2:
        if (lit)
          x = {0.125f, 0.75f, 0.92f};
        else
          x.s = 0.0f, x.v = 0.12f;
        break;
      case 3:
        x.h = 0.3f * x.h + 0.47f;
        x.s = std::fmax(x.s, 0.6f);
        break;
      case 4:
        x.h = 0.17f * x.h + 0.97f;
        x.s = std::fmax(x.s, 0.65f);
        x.v = std::fmax(x.v, 0.45f);
        break;
      case 5:
        x.h = x.h < 0.5f ? turn : turn + 0.5f;
        x.s = std::fmax(x.s, 0.65f);
        break;
      case 6:
        x.h = t;
        x.s = 1.0f;
        x.v = std::fmax(x.v, 0.9f);
        break;
      case 7:
        x.h = t;
        x.s = 0.32f;
        x.v = std::fmax(x.v, 0.85f);
        break;
      // Theme 0 ends up here because 7 has its own case; in colours() it is the other way round.
      default:
        x.h = t;
        if (x.v < 0.7f && t > 0.07f && t < 0.28f) {
          x.s = std::fmax(x.s, 0.7f);
          x.v = std::fmin(0.4f * x.v + 0.6f, 1.0f);
        }
        break;
    }
    const rgb o = to_rgb(x);
    const float out[3] = {o.r, o.g, o.b};
    for (uint32_t ch = 0; ch < 3; ++ch) {
      const float v = out[ch];
      poke16(to + 32 * ch + 2 * e, v < 0.0f ? 116 : uint16_t(std::lround(std::fmin(v, 1.0f) * 139.0f + 116.0f)));
    }
  }
}
