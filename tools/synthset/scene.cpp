// The scene's data: the torus and the floor, their textures and colours,
// the tiles, the lists that stay in buffer RAM, and the sound ROM (waves,
// tune, voices, the effects program).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "synthset/fighters.h"
#include "synthset/scene.h"

namespace synthset {

namespace {

constexpr double pi = 3.14159265358979323846;

uint32_t fbits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

void put32le(std::vector<uint8_t>& r, size_t at, uint32_t v) {
  if (r.size() < at + 4) r.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) r[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put16le(std::vector<uint8_t>& r, size_t at, uint16_t v) {
  if (r.size() < at + 2) r.resize(at + 2, 0);
  r[at] = uint8_t(v), r[at + 1] = uint8_t(v >> 8);
}
void put16be(std::vector<uint8_t>& r, size_t at, uint16_t v) {
  if (r.size() < at + 2) r.resize(at + 2, 0);
  r[at] = uint8_t(v >> 8), r[at + 1] = uint8_t(v);
}

// Display-list command words.
constexpr uint32_t op(uint32_t opcode) { return opcode << 23; }
// (2, polygons sent one by one, is not used here.)
constexpr uint32_t op_object = 1, op_window = 3, op_params = 6, op_mode = 7, op_zsort = 8, op_focal = 9, op_light = 10,
                   op_matrix = 11, op_end = 15, op_dummy = 16, op_log = 20, op_lod = 22;
constexpr uint32_t jump_to_word(uint32_t word) { return 0x80000000u | (word * 4); }

// Polygon attributes: a quad whose next polygon keeps P and Q as A and B
// (link 2), sorted by its nearest (1) or farthest (2) corner, with a
// texture-parameter and a lod-scale index.
constexpr uint32_t attribute(uint32_t zsort, uint32_t params, uint32_t lod_scale) {
  return 1u | (2u << 8) | (zsort << 10) | (params << 18) | (lod_scale << 27);
}
constexpr uint32_t torus_attribute = attribute(1, 0, 0), floor_attribute = attribute(2, 1, 1),
                   box_attribute = attribute(1, 1, 1);

// The light travels along this direction (down, to the right, away).
constexpr float light[3] = {0.30f, -0.80f, 0.52f};

// Texture geometry: both textures in texture RAM 0's top rows.
constexpr int floor_tex_x = 0, floor_tex_size = 64, torus_tex_x = 64, torus_tex_size = 32;
constexpr int floor_band_texels = 8;
constexpr float floor_u_scale = 4.0f;                             // texels per unit across
constexpr uint16_t floor_colour = 0x7C00, torus_colour = 0x001F;  // blue, red
constexpr uint32_t floor_colour_base = 1, torus_colour_base = 2;  // palette 0x1000 + n
// Texture ROM (16-bit words): the two headers, then the texture points.
constexpr uint32_t floor_header_at = 0, torus_header_at = 4, points_at = 16;

// The 2D: pens 0-15 the counter (15 white), 32-47 the backdrop's greens.
constexpr int digit_char = 0x10, backdrop_char = 0x100;

const uint8_t glyphs[10][8] = {
    {0x3C, 0x66, 0x6E, 0x76, 0x66, 0x66, 0x3C, 0x00}, {0x18, 0x38, 0x18, 0x18, 0x18, 0x18, 0x7E, 0x00},
    {0x3C, 0x66, 0x06, 0x1C, 0x30, 0x60, 0x7E, 0x00}, {0x3C, 0x66, 0x06, 0x1C, 0x06, 0x66, 0x3C, 0x00},
    {0x0C, 0x1C, 0x3C, 0x6C, 0x7E, 0x0C, 0x0C, 0x00}, {0x7E, 0x60, 0x7C, 0x06, 0x06, 0x66, 0x3C, 0x00},
    {0x1C, 0x30, 0x60, 0x7C, 0x66, 0x66, 0x3C, 0x00}, {0x7E, 0x06, 0x0C, 0x18, 0x30, 0x30, 0x30, 0x00},
    {0x3C, 0x66, 0x66, 0x3C, 0x66, 0x66, 0x3C, 0x00}, {0x3C, 0x66, 0x66, 0x3E, 0x06, 0x0C, 0x38, 0x00},
};

// The data ROM as 32-bit words, filled front to back around the words
// kept free for tables at fixed offsets.
struct rom_words {
  uint32_t origin = 0;  // the first byte's offset in the data ROM
  std::vector<uint32_t> w;
  std::vector<std::pair<size_t, size_t>> kept;  // [first, end) in words
  uint32_t put(const std::vector<uint32_t>& words) {
    for (bool moved = true; moved;) {
      while (w.size() % 4) w.push_back(0);
      moved = false;
      for (const auto& k : kept)
        if (w.size() < k.second && w.size() + words.size() > k.first) w.resize(k.second, 0), moved = true;
    }
    const uint32_t at = scene::data_rom + origin + uint32_t(4 * w.size());
    w.insert(w.end(), words.begin(), words.end());
    return at;
  }
  void set(uint32_t offset, uint32_t word) {
    if (w.size() <= offset / 4) w.resize(offset / 4 + 1, 0);
    w[offset / 4] = word;
  }
};

struct run {
  uint32_t dst;
  std::vector<uint32_t> words;
};

// Texture RAM: two sheets of 2048 x 1024 texels, eight 4-bit texels a word.
struct sheets {
  std::vector<uint32_t> word[2] = {std::vector<uint32_t>(0x40000, 0), std::vector<uint32_t>(0x40000, 0)};
  std::vector<bool> used[2] = {std::vector<bool>(0x40000, false), std::vector<bool>(0x40000, false)};

  void texel(int sheet, int x, int y, int t) {
    const uint32_t f = x >= 1024 ? 0x40000u : 0u;
    const uint32_t xs = uint32_t(x >= 1024 ? x - 1024 : x);
    const uint32_t r = uint32_t(y >> 1) << 9;
    const uint32_t w = (((r ^ f) | (xs >> 1)) >> 1) & 0x3FFFF;
    const uint32_t bit = ((xs >> 1) & 1) * 16 + (~uint32_t(x) & 1) * 4 + (~uint32_t(y) & 1) * 8;
    word[sheet][w] = (word[sheet][w] & ~(15u << bit)) | (uint32_t(t & 15) << bit);
    used[sheet][w] = true;
  }
  // A texture and its smaller levels where the 3D unit looks for them.
  void place(int tx, int ty, int size, const std::vector<int>& texels) {
    std::vector<int> level = texels;
    int n = size;
    for (int l = 0; n >= 1; ++l) {
      const int ox = ((tx - 2048) >> l) & 2047, oy = ((ty - 1024) >> l) & 1023;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) texel(l & 1, ox + x, oy + y, level[size_t(y * n + x)]);
      if (n == 1) break;
      std::vector<int> next(size_t(n / 2 * n / 2));
      for (int y = 0; y < n / 2; ++y)
        for (int x = 0; x < n / 2; ++x) {
          const int s = level[size_t(2 * y * n + 2 * x)] + level[size_t(2 * y * n + 2 * x + 1)] +
                        level[size_t((2 * y + 1) * n + 2 * x)] + level[size_t((2 * y + 1) * n + 2 * x + 1)];
          next[size_t(y * (n / 2) + x)] = (s + 2) / 4;
        }
      level = next;
      n /= 2;
    }
  }
  // The used words as runs to the bus: a texture word w of sheet s is
  // written as its low and its high half at 0x12000000 + 0x400000 s + 8 w.
  void runs(std::vector<run>& out) const {
    for (int s = 0; s < 2; ++s)
      for (uint32_t w = 0; w < 0x40000; w += 2) {
        if (!used[s][w] && !used[s][w + 1]) continue;
        run r{0x12000000u + 0x400000u * uint32_t(s) + 8 * w, {}};
        while (w < 0x40000 && (used[s][w] || used[s][w + 1])) {
          for (uint32_t k : {w, w + 1}) {
            r.words.push_back(word[s][k] & 0xFFFF);
            r.words.push_back(word[s][k] >> 16);
          }
          w += 2;
        }
        out.push_back(std::move(r));
      }
  }
};

// A strip of quads as the 3D unit takes it: two starting corners, then per
// quad its two new corners P and Q (the quad is B, A, P, Q).
struct strip {
  float a[3], b[3];
  std::vector<std::array<float, 6>> pq;
  std::vector<std::array<float, 3>> normal;  // facing into the surface
};

// The unit normal of a quad B, A, P, Q from its diagonals A-Q and B-P (its
// side is the caller's to choose).
std::array<float, 3> face_normal(const float* b, const float* a, const float* p, const float* q) {
  const double d1[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]};
  const double d2[3] = {p[0] - b[0], p[1] - b[1], p[2] - b[2]};
  const double c[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
  const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  std::array<float, 3> n;
  for (int i = 0; i < 3; ++i) n[size_t(i)] = float(c[i] / (l > 0 ? l : 1));
  return n;
}

void torus_point(double theta, double phi, float* out) {
  const double r = ring_radius + tube_radius * std::cos(phi);
  out[0] = float(r * std::cos(theta));
  out[1] = float(r * std::sin(theta));
  out[2] = float(tube_radius * std::sin(phi));
}

std::vector<strip> torus_strips(const options& o) {
  std::vector<strip> out;
  const int R = o.ring_segments, S = o.tube_segments;
  for (int i = 0; i < R; ++i) {
    strip s;
    const double t0 = 2 * pi * i / R, t1 = 2 * pi * (i + 1) / R;
    torus_point(t0, 0, s.a);
    torus_point(t1, 0, s.b);
    for (int j = 0; j < S; ++j) {
      const double p1 = 2 * pi * (j + 1) / S;
      std::array<float, 6> pq;
      torus_point(t0, p1, pq.data());
      torus_point(t1, p1, pq.data() + 3);
      const float* pa = j == 0 ? s.a : s.pq.back().data();
      const float* pb = j == 0 ? s.b : s.pq.back().data() + 3;
      std::array<float, 3> n = face_normal(pb, pa, pq.data(), pq.data() + 3);
      // Into the tube: against the direction from the tube's centre line.
      const double mid_t = (t0 + t1) / 2, mid_p = 2 * pi * (j + 0.5) / S;
      const double out_dir[3] = {std::cos(mid_p) * std::cos(mid_t), std::cos(mid_p) * std::sin(mid_t), std::sin(mid_p)};
      if (n[0] * out_dir[0] + n[1] * out_dir[1] + n[2] * out_dir[2] > 0)
        for (float& c : n) c = -c;
      s.pq.push_back(pq);
      s.normal.push_back(n);
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<strip> floor_strips(const options& o) {
  std::vector<strip> out;
  const float dz = (floor_far - floor_near) / float(o.floor_rows);
  const float dx = 2 * floor_half_width / float(o.floor_columns);
  for (int r = 0; r < o.floor_rows; ++r) {
    strip s;
    const float zn = floor_near + dz * float(r), zf = zn + dz;
    const float x0 = -floor_half_width;
    s.a[0] = x0, s.a[1] = floor_y, s.a[2] = zn;
    s.b[0] = x0, s.b[1] = floor_y, s.b[2] = zf;
    for (int i = 0; i < o.floor_columns; ++i) {
      const float x = x0 + dx * float(i + 1);
      s.pq.push_back({x, floor_y, zn, x, floor_y, zf});
      s.normal.push_back({0.0f, -1.0f, 0.0f});  // down, into the floor
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Texture points of a quad, corners B, A, P, Q: each v then u, in eighths
// of a texel.
void point_record(std::vector<uint8_t>& rom, uint32_t& at, const float uv[4][2]) {
  for (int k = 0; k < 4; ++k) {
    put16le(rom, 2 * size_t(at++), uint16_t(std::lround(uv[k][1] * 8)));
    put16le(rom, 2 * size_t(at++), uint16_t(std::lround(uv[k][0] * 8)));
  }
}

uint16_t texture_header_word0(int size) {
  const uint16_t code = uint16_t(size == 32 ? 0 : size == 64 ? 1 : size == 128 ? 2 : 3);
  return uint16_t(0x4000 | 0x00C0 | code | (code << 3));  // textured, wrapping both ways
}

// The sound ROM: a directory of big-endian longs, then the data.
struct sound_rom {
  std::vector<uint8_t> b;
  size_t at = 0x100;
  uint32_t put_words(const std::vector<uint16_t>& w) {
    at = (at + 3) & ~size_t(3);
    const uint32_t address = 0x800000u + uint32_t(at);
    for (uint16_t v : w) put16be(b, at, v), at += 2;
    return address;
  }
  void dir(int i, uint32_t v) {
    put16be(b, size_t(4 * i), uint16_t(v >> 16));
    put16be(b, size_t(4 * i) + 2, uint16_t(v));
  }
};

// One step of the effects DSP.
struct fx_step {
  uint32_t tra = 0, twt = 0, twa = 0;
  uint32_t xsel = 0, ysel = 0, ira = 0, iwt = 0, iwa = 0;
  uint32_t table = 0, mwt = 0, mrd = 0, ewt = 0, ewa = 0, adrl = 0, frcl = 0, shift = 0, yrl = 0, negb = 0, zero = 0,
           bsel = 0;
  uint32_t nofl = 0, coef = 0, masa = 0, adreb = 0, nxadr = 0;
  std::array<uint16_t, 4> words() const {
    return {uint16_t((tra << 8) | (twt << 7) | twa),
            uint16_t((xsel << 15) | (ysel << 13) | (ira << 6) | (iwt << 5) | iwa),
            uint16_t((table << 15) | (mwt << 14) | (mrd << 13) | (ewt << 12) | (ewa << 8) | (adrl << 7) | (frcl << 6) |
                     (shift << 4) | (yrl << 3) | (negb << 2) | (zero << 1) | bsel),
            uint16_t((nofl << 15) | (coef << 9) | (masa << 2) | (adreb << 1) | nxadr)};
  }
};

// The echo: ACC = mixer input 0; the ring's word D samples back goes to
// memory input 0 (read through the input register, which makes it signed);
// the ring takes input + g x echo; effect output 0 gets the echo. Steps
// that only carry ACC on take B from it and a zero Y (the fraction
// register, never loaded).
std::vector<fx_step> echo_program() {
  std::vector<fx_step> p(7);
  p[0].ira = 32, p[0].xsel = 1, p[0].ysel = 1, p[0].coef = 1, p[0].zero = 1;
  p[1].mrd = 1, p[1].masa = 1, p[1].nofl = 1, p[1].bsel = 1;
  p[2].iwt = 1, p[2].iwa = 0, p[2].ira = 1, p[2].bsel = 1;
  p[3].ira = 0, p[3].xsel = 1, p[3].ysel = 1, p[3].coef = 0, p[3].bsel = 1;
  p[4].bsel = 1;
  p[5].mwt = 1, p[5].masa = 0, p[5].nofl = 1, p[5].ira = 0, p[5].xsel = 1, p[5].ysel = 1, p[5].coef = 1, p[5].zero = 1;
  p[6].ewt = 1, p[6].ewa = 0;
  return p;
}

uint16_t pitch_word(int octave, int fnum) { return uint16_t(((octave & 15) << 11) | (fnum & 0x3FF)); }

void build_sound(std::vector<uint8_t>& samples) {
  sound_rom s;
  // Waves, as they go into sound RAM at 0x10000: the looping wave (one
  // cycle and its first sample again), then the blip at 0x10100.
  std::vector<uint16_t> waves(128 + 1024, 0);
  for (int k = 0; k <= wave_length; ++k) {
    const double t = 2 * pi * k / wave_length;
    waves[size_t(k)] = uint16_t(
        int16_t(std::lround(5200 * (std::sin(t) + 0.3 * std::sin(2 * t) + 0.15 * std::sin(3 * t)))));
  }
  for (int k = 0; k < 1024; ++k)
    waves[size_t(128 + k)] = uint16_t(int16_t(std::lround(12000 * std::sin(2 * pi * k / 44.1) * std::exp(-k / 300.0))));
  s.dir(0, s.put_words(waves));
  s.dir(1, uint32_t(waves.size()));

  for (int part = 0; part < 2; ++part) {
    std::vector<uint16_t> events;
    for (const note& n : tune_part(part)) {
      events.push_back(n.octave == rest_octave ? 0xFFFF : pitch_word(n.octave, n.fnum));
      events.push_back(uint16_t(n.ticks));
      if (n.rest_ticks > 0) events.push_back(0xFFFF), events.push_back(uint16_t(n.rest_ticks));
    }
    events.push_back(0xFFFE), events.push_back(0);
    s.dir(2 + part, s.put_words(events));
  }
  s.dir(4, s.put_words({pitch_word(0, 0), 40, 0xFFFE, 0}));

  // The effects program: coefficients, ring addresses, steps.
  std::vector<uint16_t> fx = {2, uint16_t(std::lround(echo_feedback * 4096) << 3), 0x7FF8, 2, 0, uint16_t(echo_delay)};
  const std::vector<fx_step> steps = echo_program();
  fx.push_back(uint16_t(steps.size()));
  for (const fx_step& st : steps)
    for (uint16_t w : st.words()) fx.push_back(w);
  s.dir(5, s.put_words(fx));

  // The chord: each of slots 3-31 one long note of the looping wave.
  std::vector<uint16_t> chord;
  for (int k = 3; k < 32; ++k) {
    chord.insert(chord.end(), {pitch_word(-2 + (k % 3), (k * 97) % 1024), 60000, 0xFFFE, 0});
  }
  s.dir(7, s.put_words(chord));

  // Voice registers 0-11 (word 8, the pitch, comes with each note), the
  // slot, the effects flag; the chord's voice last (its slots are 3-31).
  std::vector<uint16_t> v;
  const std::array<voice, 3> tune_voices = voices();
  std::vector<voice> all(tune_voices.begin(), tune_voices.end());
  all.push_back(voice{3, 14, 17, 0, 0, false});
  for (const voice& x : all) {
    const bool blip = x.wave == 1;
    const uint16_t pan = uint16_t(x.pan < 0 ? 0x1800 : x.pan > 0 ? 0x0800 : 0);
    const uint16_t words[12] = {uint16_t(blip ? 0x0001 : 0x0021),
                                uint16_t(blip ? 0x0100 : 0x0000),
                                uint16_t(blip ? 1023 : 0),
                                uint16_t(blip ? 1023 : wave_length),
                                uint16_t(x.attack_rate & 31),
                                uint16_t(0x3C00 | (x.release_rate & 31)),
                                uint16_t(x.slot >= 3 ? 0x60 : 0),
                                0,
                                0,
                                0,
                                uint16_t(blip ? 5 : 0),
                                uint16_t(0xE000 | pan | (x.slot == 0 ? 0xE0 : 0))};
    v.insert(v.end(), words, words + 12);
    v.push_back(uint16_t(x.slot));
    v.push_back(uint16_t(x.effects ? 1 : 0));
  }
  s.dir(6, s.put_words(v));
  samples = s.b;
}

}  // namespace

// ---------------------------------------------------------------- public facts

options benchmark_options() {
  options o;
  o.ring_segments = 48;
  o.tube_segments = 40;
  o.floor_columns = 32;
  o.floor_rows = 32;
  o.all_voices = true;
  return o;
}

int polygons_per_frame(const options& o) { return o.ring_segments * o.tube_segments + o.floor_columns * o.floor_rows; }

std::array<uint8_t, 16> id_table() {
  return {0x5a, 0x4b, 0x32, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc};
}

std::vector<quad> torus_quads(const options& o) {
  std::vector<quad> out;
  for (const strip& s : torus_strips(o))
    for (size_t j = 0; j < s.pq.size(); ++j) {
      quad q;
      const float* a = j == 0 ? s.a : s.pq[j - 1].data();
      const float* b = j == 0 ? s.b : s.pq[j - 1].data() + 3;
      for (int k = 0; k < 3; ++k) {
        q.v[0][k] = b[k], q.v[1][k] = a[k];
        q.v[2][k] = s.pq[j][size_t(k)], q.v[3][k] = s.pq[j][size_t(3 + k)];
      }
      out.push_back(q);
    }
  return out;
}

float sine_table(uint32_t i) { return float(std::sin(double(i & 0x3FFF) / 0x4000 * (pi / 2))); }

float dsp_sin(uint32_t a) {
  const uint32_t e = a & 0x3FFF;
  const uint32_t index = (a & 0x4000) ? std::min<uint32_t>(0x4000 - e, 0x3FFF) : e;
  const float v = sine_table(index);
  return (a & 0x8000) ? -v : v;
}
float dsp_cos(uint32_t a) { return dsp_sin(a + 0x4000); }

float box_x(uint32_t frame) {
  const uint32_t k = frame % uint32_t(box_period);
  const uint32_t half = uint32_t(box_period) / 2;
  return box_left + box_step * float(k < half ? k : uint32_t(box_period) - k);
}

std::array<uint8_t, 8> digit_glyph(int digit) {
  std::array<uint8_t, 8> g{};
  for (int r = 0; r < 8; ++r) g[size_t(r)] = glyphs[digit % 10][r];
  return g;
}

std::array<voice, 3> voices() {
  return {voice{0, 18, 17, -1, 0, false}, voice{1, 18, 17, 1, 0, false}, voice{2, 31, 31, 0, 1, true}};
}

std::vector<note> tune_part(int part) {
  if (part == 0)
    return {{-1, 141, 30, 20}, {-1, 444, 30, 20}, {-1, 721, 30, 20},
            {-1, 284, 30, 20}, {-1, 935, 30, 20}, {-1, 531, 30, 20}};
  return {{rest_octave, 0, 50, 0}, {-3, 100, 60, 15}, {-3, 200, 60, 15}, {-3, 900, 60, 15}, {-3, 300, 60, 15}};
}

// ---------------------------------------------------------------- regions

namespace scene {

namespace {

// Two 16-bit halves a word, the first the low one.
std::vector<uint32_t> halves(const std::vector<uint16_t>& v) {
  std::vector<uint32_t> w(v.size() / 2);
  for (size_t i = 0; i < w.size(); ++i) w[i] = v[2 * i] | uint32_t(v[2 * i + 1]) << 16;
  return w;
}

// Colours. Colour tables: row r, level l (0-63, the 3D) gives
// 64 + 191 r/31 l/63; level 64 (the 2D) 64 + 191 r/31.
void colour_runs(std::vector<run>& runs) {
  std::vector<uint16_t> tables(0x6000, 0);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 32; ++r) {
      for (int l = 0; l < 64; ++l)
        tables[size_t(c * 0x2000 + r * 256 + l)] = uint16_t(64 + std::lround(191.0 * r / 31 * l / 63));
      tables[size_t(c * 0x2000 + r * 256 + 64)] = uint16_t(64 + std::lround(191.0 * r / 31));
    }
  std::vector<uint16_t> palette(8192, 0);
  palette[15] = 0x7FFF;
  for (int k = 1; k <= 8; ++k) palette[size_t(32 + k)] = uint16_t((6 + 3 * k) << 5);
  palette[0x1000 + floor_colour_base] = floor_colour;
  palette[0x1000 + torus_colour_base] = torus_colour;
  runs.push_back({0x1800000, halves(palette)});
  runs.push_back({0x1810000, halves(tables)});
  // Luma RAM from 0: a texel's level, 0-63 over the 16 texel values.
  std::vector<uint32_t> luma(128);
  for (int i = 0; i < 128; ++i) luma[size_t(i)] = uint32_t(std::min(63, i * 63 / 120));
  runs.push_back({0x12800000, luma});
}

// Textures: the floor's bands across the depth, the torus's checker.
void texture_runs(std::vector<run>& runs) {
  sheets tex;
  std::vector<int> floor_tex(size_t(floor_tex_size * floor_tex_size)),
      torus_tex(size_t(torus_tex_size * torus_tex_size));
  for (int y = 0; y < floor_tex_size; ++y)
    for (int x = 0; x < floor_tex_size; ++x)
      floor_tex[size_t(y * floor_tex_size + x)] = (y / floor_band_texels) % 2 ? 5 : 15;
  for (int y = 0; y < torus_tex_size; ++y)
    for (int x = 0; x < torus_tex_size; ++x) torus_tex[size_t(y * torus_tex_size + x)] = ((x / 8 + y / 8) % 2) ? 15 : 9;
  tex.place(floor_tex_x, 0, floor_tex_size, floor_tex);
  tex.place(torus_tex_x, 0, torus_tex_size, torus_tex);
  tex.runs(runs);
}

// Where the texture ROM holds each floor strip's points, the torus strips'
// (all share them) and the box's.
struct texture_points {
  std::vector<uint32_t> floor;
  uint32_t torus = 0, box = 0;
};

// Texture ROM: headers, then the points of every floor quad and of
// one torus strip (all strips share them).
texture_points texture_rom(const options& o, const std::vector<strip>& floor, std::vector<uint8_t>& trom) {
  const uint16_t fh[4] = {texture_header_word0(floor_tex_size), 0, uint16_t(floor_tex_x / 32),
                          uint16_t(floor_colour_base << 6)};
  const uint16_t th[4] = {texture_header_word0(torus_tex_size), 0, uint16_t(torus_tex_x / 32),
                          uint16_t(torus_colour_base << 6)};
  for (int k = 0; k < 4; ++k) {
    put16le(trom, 2 * (floor_header_at + uint32_t(k)), fh[k]);
    put16le(trom, 2 * (torus_header_at + uint32_t(k)), th[k]);
  }
  uint32_t pt = points_at;
  std::vector<uint32_t> floor_points;
  for (const strip& s : floor) {
    floor_points.push_back(pt);
    float px = s.a[0];
    for (const auto& q : s.pq) {
      auto u = [](float x) { return (x + floor_half_width) * floor_u_scale; };
      auto v = [](float z) { return (z - floor_near) / floor_band * floor_band_texels; };
      const float uv[4][2] = {{u(px), v(s.b[2])}, {u(px), v(s.a[2])}, {u(q[0]), v(q[2])}, {u(q[3]), v(q[5])}};
      point_record(trom, pt, uv);
      px = q[0];
    }
  }
  const uint32_t torus_points = pt;
  uint32_t box_points = 0;
  for (int j = 0; j < o.tube_segments; ++j) {
    const float v0 = float(64 * j) / float(o.tube_segments), v1 = float(64 * (j + 1)) / float(o.tube_segments);
    const float uv[4][2] = {{16, v0}, {0, v0}, {0, v1}, {16, v1}};
    point_record(trom, pt, uv);
  }
  if (o.moving_box) {
    box_points = pt;
    const float uv[4][2] = {{0, 0}, {0, 16}, {16, 16}, {16, 0}};
    point_record(trom, pt, uv);
  }
  return {floor_points, torus_points, box_points};
}

// Where the polygon ROM holds each floor strip and the box.
struct polygon_sources {
  std::vector<uint32_t> floor;
  uint32_t box = 0;
};

// Polygon ROM: the floor's strips for the 3D unit's own transform.
polygon_sources polygon_rom(const options& o, const std::vector<strip>& floor, std::vector<uint8_t>& prom) {
  std::vector<uint32_t> pwords;
  std::vector<uint32_t> floor_sources;
  for (const strip& s : floor) {
    floor_sources.push_back(uint32_t(pwords.size()));
    for (float f : s.a) pwords.push_back(fbits(f));
    for (float f : s.b) pwords.push_back(fbits(f));
    for (size_t i = 0; i < s.pq.size(); ++i) {
      pwords.push_back(floor_attribute);
      for (float f : s.normal[i]) pwords.push_back(fbits(f));
      for (float f : s.pq[i]) pwords.push_back(fbits(f));
    }
  }
  // The box: one quad B, A, P, Q facing the eye, its normal into it.
  const uint32_t box_source = uint32_t(pwords.size());
  if (o.moving_box) {
    const float h = box_half;
    for (float f : {-h, -h, 0.0f, -h, h, 0.0f}) pwords.push_back(fbits(f));  // A, B
    pwords.push_back(box_attribute);
    for (float f : {0.0f, 0.0f, 1.0f, h, -h, 0.0f, h, h, 0.0f}) pwords.push_back(fbits(f));  // N, P, Q
  }
  for (size_t i = 0; i < pwords.size(); ++i) put32le(prom, 4 * i, pwords[i]);
  return {floor_sources, box_source};
}

// Buffer RAM: the floor's list and the boot list (the logarithm
// table of the 3D unit's level-of-detail), both ending at the floor.
void buffer_lists(const options& o, const std::vector<strip>& floor, const std::vector<uint32_t>& floor_points,
                  const std::vector<uint32_t>& floor_sources, std::vector<run>& runs) {
  std::vector<uint32_t> floor_list = {op(op_matrix)};
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (float f : identity) floor_list.push_back(fbits(f));
  for (size_t r = 0; r < floor.size(); ++r) {
    floor_list.push_back(op(op_object));
    floor_list.push_back(floor_points[r]);
    floor_list.push_back(floor_header_at);
    floor_list.push_back(0x800000 | floor_sources[r]);
    floor_list.push_back(uint32_t(o.floor_columns));
  }
  floor_list.push_back(op(op_end));
  while (floor_list.size() % 4) floor_list.push_back(0);
  runs.push_back({buffer_ram + 4 * floor_list_word, floor_list});
  std::vector<uint32_t> boot_list = {op(op_log), 0, 0x2000};
  for (uint32_t k = 0; k < 0x8000; k += 4) {
    uint32_t w = 0;
    for (uint32_t j = 0; j < 4; ++j) w |= uint32_t(std::floor(128 * std::log2(1 + double(k + j) / 32768))) << (8 * j);
    boot_list.push_back(w);
  }
  boot_list.push_back(jump_to_word(floor_list_word));
  runs.push_back({buffer_ram + 4 * boot_list_word, boot_list});
}

// 2D: characters (the digits, the backdrop's solid tiles) and the
// tile RAM: the backdrop in tilemap 3, the counter's tilemap 0 empty, the
// scroll registers, the column masks.
void tile_runs(bool box_fighter, std::vector<run>& runs) {
  std::vector<uint16_t> chars(size_t(16 * (backdrop_char + 16)), 0);
  for (int d = 0; d < 10; ++d)
    for (int r = 0; r < 8; ++r) {
      uint32_t row = 0;
      for (int x = 0; x < 8; ++x) row = row << 4 | ((glyphs[d][r] >> (7 - x)) & 1 ? 15u : 0u);
      chars[size_t(16 * (digit_char + d) + 2 * r)] = uint16_t(row >> 16);
      chars[size_t(16 * (digit_char + d) + 2 * r + 1)] = uint16_t(row);
    }
  for (int k = 1; k <= 8; ++k)
    for (int i = 0; i < 16; ++i) chars[size_t(16 * (backdrop_char + k) + i)] = uint16_t(0x1111 * k);
  runs.push_back({0x1080000, halves(chars)});
  std::vector<uint16_t> tiles(0x8000, 0);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c)
      tiles[size_t(0x3000 + 64 * r + c)] = uint16_t(backdrop_char + 1 + std::min(7, r * 8 / 48));
  tiles[0x5005] = 0x8000;  // tilemap 1 off
  tiles[0x5006] = 8;       // tilemap 2's scroll: positive while the game shows its 3D
  for (int i = 0x6800; i < 0x6E00; ++i) tiles[size_t(i)] = 0xFFFF;  // tilemap 3, not 2
  runs.push_back({0x1000000, halves(tiles)});
  // The box as the first player's fighter: work RAM 0x500804 points to its
  // record, fighter number 0 in the byte 0x50 before it.
  if (box_fighter) runs.push_back({0x500800, {0, box_fighter_record, 0, 0}});
}

// The frame list's header: window, focal lengths, light, the
// floor's texture parameters, level of detail, depth reference, mode.
// The window's corners are the picture's edges (0, 0) and (496, 384):
// its clip planes pass along them, so the last column and row are in.
void frame_header(rom_words& rom, layout& at) {
  std::vector<uint32_t> header = {op(op_window), 0, (496u << 16) | 384u};
  for (int i = 0; i < 4; ++i) header.push_back(uint32_t(centre_x) << 16 | uint32_t(centre_y));
  header.insert(header.end(), {op(op_focal), fbits(focal), fbits(focal)});
  header.insert(header.end(), {op(op_light), fbits(light[0]), fbits(light[1]), fbits(light[2])});
  // Parameters 1 (the floor): diffuse 180, ambient 60; lod scale 25 (the
  // focal length times a texel's size on the floor).
  header.insert(header.end(), {op(op_params), 1u << 2, 1, 180u | (60u << 8), fbits(25.0f)});
  header.insert(header.end(), {op(op_lod), fbits(1.0f), op(op_zsort), fbits(1.0f), op(op_mode), 0});
  while (header.size() % 4) header.push_back(0);
  at.header_run = rom.put({list_port, 0, uint32_t(header.size()), 0, 0, 0});
  rom.w[(at.header_run - data_rom - rom.origin) / 4 + 1] = rom.put(header);
}

// The settings block: its title, and the block as a run to backup RAM.
void settings_runs(rom_words& rom, layout& at) {
  const auto words_of = [](const uint8_t* bytes, size_t n) {
    std::vector<uint32_t> w(n / 4);
    std::memcpy(w.data(), bytes, n);
    return w;
  };
  at.settings_title = rom.put(words_of(settings_title().data(), 16));
  const std::vector<uint8_t> block = settings_block();
  at.settings_run = rom.put({backup_ram + settings_block_at, 0, uint32_t(block.size() / 4), 0, 0, 0});
  rom.w[(at.settings_run - data_rom - rom.origin) / 4 + 1] = rom.put(words_of(block.data(), block.size()));
}

}  // namespace

regions build_data(const options& o) {
  regions out;
  for (int i = 0; i < 10; ++i) out.r[i].clear();
  rom_words rom;
  rom.origin = o.random_fighters ? fighters_fixture::scene_origin : 0;
  // The moving box's fighter tables (at 0x620C and 0xE001C, see below);
  // the random fighters' game has tables of its own there.
  const bool box_fighter = o.moving_box && !o.random_fighters;
  if (box_fighter) rom.kept = {{0x620C / 4, 0x6210 / 4}, {0xE001C / 4, 0xE0020 / 4}};
  std::vector<run> runs;
  layout& at = out.at;

  colour_runs(runs);
  texture_runs(runs);
  const std::vector<strip> floor = floor_strips(o);
  const texture_points points = texture_rom(o, floor, out.r[4]);
  const polygon_sources sources = polygon_rom(o, floor, out.r[3]);
  buffer_lists(o, floor, points.floor, sources.floor, runs);
  tile_runs(box_fighter, runs);

  // --- The runs' table.
  std::vector<uint32_t> table;
  for (const run& r : runs) {
    std::vector<uint32_t> words = r.words;
    while (words.size() % 4) words.push_back(0);
    table.push_back(r.dst);
    table.push_back(rom.put(words));
    table.push_back(uint32_t(words.size()));
  }
  table.push_back(0), table.push_back(0), table.push_back(0);
  at.boot_runs = rom.put(table);

  // --- The DSP program, to the upload port.
  std::vector<uint32_t> dsp = dsp_program();
  while (dsp.size() % 4) dsp.push_back(0);
  at.dsp_run = rom.put({dsp_port, 0, uint32_t(dsp.size()), 0, 0, 0});
  rom.w[(at.dsp_run - data_rom - rom.origin) / 4 + 1] = rom.put(dsp);

  frame_header(rom, at);

  // --- The pose packet's values: translation, light, focal lengths,
  // diffuse, ambient, lod, the facing-away bit, 255, 0, 1.
  at.pose = rom.put({fbits(object_position[0]), fbits(object_position[1]), fbits(object_position[2]), fbits(light[0]),
                     fbits(light[1]), fbits(light[2]), fbits(focal), fbits(focal), fbits(160.0f), fbits(80.0f),
                     fbits(100.0f), 0x80000000u, fbits(255.0f), fbits(0.0f), fbits(1.0f)});

  // --- The torus's strips: a header, then per quad P, Q, N, d, attribute.
  std::vector<uint32_t> strips;
  for (const strip& s : torus_strips(o)) {
    strips.insert(strips.end(), {dsp_strip, uint32_t(s.pq.size())});
    for (float f : s.a) strips.push_back(fbits(f));
    for (float f : s.b) strips.push_back(fbits(f));
    for (size_t j = 0; j < s.pq.size(); ++j) {
      const auto& q = s.pq[j];
      const auto& n = s.normal[j];
      for (float f : q) strips.push_back(fbits(f));
      for (float f : n) strips.push_back(fbits(f));
      strips.push_back(fbits(q[0] * n[0] + q[1] * n[1] + q[2] * n[2]));
      strips.push_back(torus_attribute);
      strips.push_back(0);
    }
  }
  at.strips = rom.put(strips);
  at.strip_count = o.ring_segments;
  at.strip_quads = o.tube_segments;
  at.strip_textures = rom.put({points.torus, torus_header_at});
  const auto id = id_table();
  std::vector<uint32_t> idw(4);
  for (int k = 0; k < 16; ++k) idw[size_t(k / 4)] |= uint32_t(id[size_t(k)]) << (8 * (k % 4));
  at.expected_id = rom.put(idw);
  at.all_voices = o.all_voices;
  at.culling_probe = o.culling_probe;
  at.texture_churn = o.texture_churn;
  at.late_start = uint32_t(std::max(0, o.late_start));
  at.matches = o.matches;
  at.rematch = o.matches && o.rematch;
  if (o.moving_box) {
    // Per frame (index n % box_period) the box's pose and its object, padded
    // to 32 words.
    std::vector<uint32_t> packets;
    for (uint32_t n = 0; n < uint32_t(box_period); ++n) {
      std::vector<uint32_t> p = {op(op_matrix)};
      for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, box_x(n), box_y, box_z})
        p.push_back(fbits(f));
      for (int k = 0; k < box_objects; ++k)
        p.insert(p.end(), {op(op_object), points.box, torus_header_at, box_key(sources.box), 1});
      p.insert(p.end(), {op(op_dummy), 0});
      p.resize(box_packet_words, 0);
      packets.insert(packets.end(), p.begin(), p.end());
    }
    at.box_packets = rom.put(packets);
  }
  if (box_fighter) {
    // Fighter 0's model: the three part tables of its entry at 0x620C (the
    // first names object 1, the others none), object 1's key at 0xE001C.
    std::vector<uint32_t> parts(16, 0);
    parts[0] = 1;
    const uint32_t part_table = rom.put(parts);
    std::vector<uint32_t> entry(0x48 / 4, 0);
    entry[0] = part_table;
    const uint32_t fighter_entry = rom.put(entry);
    rom.set(0x620C, fighter_entry);
    rom.set(0xE001C, box_key(sources.box));
  }

  settings_runs(rom, at);

  for (size_t i = 0; i < rom.w.size(); ++i) put32le(out.r[1], rom.origin + 4 * i, rom.w[i]);

  // --- The DSP's function ROM: the sine table.
  for (uint32_t i = 0; i < 0x4000; ++i) put32le(out.r[7], 4 * i, fbits(sine_table(i)));

  // --- The sound side.
  build_sound(out.r[6]);
  out.r[5] = sound_program();
  return out;
}

}  // namespace scene

}  // namespace synthset
