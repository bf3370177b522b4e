// PXU1 drawing in both models: texel copies, scaled blocks, clipping, end
// codes, shading, erases, and identical framebuffers for any worker count.
#include "wkz/video/pxu1_draw.h"

#include <gtest/gtest.h>

#include "wkz/video/fixture.h"
#include "wkz/video/pxu1_hw.h"

namespace {

using namespace wkz;
using namespace wkz_test;

const tarv_quirks tarv = tarv_quirks::all(true);
const tarv_quirks hardware = tarv_quirks::all(false);

struct stage {
  pxu1_draw d;
  workers one{1};
  stage(const tarv_quirks& q, int scale, int margin = 0) {
    d.quirks = q;
    d.margin = margin;
    d.set_scale(scale);
  }
  void draw(const pxu1_event& e) { d.draw(e, one); }
  // The cell of scaled column x (from PXU1 column 0) and scaled row y.
  uint16_t at(int x, int y, int fb = 1, int mode = 0) const {
    return d.framebuffers[fb][size_t(y) * size_t(d.pitch(mode)) + size_t(d.margin * d.scale() + x)];
  }
  // Cells of scaled rows [0, rows) that are not 0.
  int count_set(int rows, int fb = 1) const {
    int n = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = -d.margin * d.scale(); x < d.pitch(0) - d.margin * d.scale(); ++x) n += at(x, y, fb) != 0;
    return n;
  }
};

// A 16 x 4 RGB texture at VRAM 0x8000 (source 0x1000).
uint16_t texel_rgb(int x, int y) { return uint16_t(0x8000 | (x * 3 + y * 100 + 1)); }
void put_rgb_texture(vram& v) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) v.put16(0x8000 + uint32_t((y * 16 + x) * 2), texel_rgb(x, y));
}

TEST(pxu1_draw, axis_aligned_sprites_copy_their_texels_at_every_scale) {
  for (const tarv_quirks* q : {&tarv, &hardware})
    for (int type : {0, 2})
      for (int s : {1, 2, 3})
        for (uint16_t flips : {0x00, 0x10, 0x20, 0x30}) {
          SCOPED_TRACE(testing::Message() << (q->tarv_model ? "tarv" : "hardware") << " type " << type << " scale " << s
                                          << " flips " << flips);
          // TARV spans step texels by truncated slopes (and down a flipped
          // sprite from its far edge), so their blocks align only unflipped
          // at scale 2.
          if (q->tarv_model && type == 2 && s > 1 && (flips || s > 2)) continue;
          vram v;
          put_rgb_texture(v);
          if (type == 0)
            v.put(0, cmd{flips, 5 << 3 | 0xC0, 0, 0x1000, 0x0204, 10, 20});
          else
            v.put(0, cmd{uint16_t(flips | 2), 5 << 3 | 0xC0, 0, 0x1000, 0x0204, 10, 20, 25, 20, 25, 23, 10, 23});
          stage st(*q, s);
          st.draw(draw_event(v, 1));
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) {
              const int tx = flips & 0x10 ? 15 - x : x, ty = flips & 0x20 ? 3 - y : y;
              for (int k = 0; k < s * s; ++k)
                ASSERT_EQ(st.at(s * (10 + x) + k % s, s * (20 + y) + k / s), texel_rgb(tx, ty)) << x << "," << y;
            }
          EXPECT_EQ(st.count_set(256 * s), 16 * 4 * s * s);
        }
}

// A busy list of every command type over random VRAM.
vram random_list(int commands, uint32_t seed) {
  vram v;
  xorshift r;
  r.s = seed;
  for (size_t i = 0; i < v.bytes->size(); ++i) (*v.bytes)[i] = uint8_t(r.next());
  auto pick = [&](int lo, int hi) { return lo + int(r.next() % uint32_t(hi - lo + 1)); };
  for (int i = 0; i < commands; ++i) {
    cmd c;
    c.control = uint16_t(pick(0, 7) | (pick(0, 3) << 4) | (pick(0, 15) << 8));
    const int cmode = pick(0, 7);
    c.draw_mode = uint16_t((r.next() & 0x97C7) | (cmode << 3));
    c.colour = uint16_t(r.next());
    c.source = uint16_t(pick(0x800, 0x3000));
    c.size = uint16_t(pick(1, 8) << 8 | pick(1, 40));
    int16_t* xy[8] = {&c.xa, &c.ya, &c.xb, &c.yb, &c.xc, &c.yc, &c.xd, &c.yd};
    for (int k = 0; k < 8; ++k) *xy[k] = int16_t(k & 1 ? pick(-30, 250) : pick(-40, 360));
    if ((c.control & 15) == 1) {
      c.xb = int16_t(pick(-40, 60));
      c.yb = int16_t(pick(-40, 60));
    }
    c.gouraud = uint16_t(pick(0x1000, 0x2000));
    v.put(i, c);
  }
  return v;
}

pxu1_event random_event(const vram& v, int commands, uint32_t seed) {
  pxu1_event e = draw_event(v, commands);
  xorshift r;
  r.s = seed * 7 + 1;
  for (command_record& rec : e.commands) {
    rec.sys_clip_x2 = uint16_t(200 + r.next() % 200);
    rec.sys_clip_y2 = uint16_t(150 + r.next() % 120);
    rec.user_clip_x1 = uint16_t(r.next() % 100);
    rec.user_clip_y1 = uint16_t(r.next() % 80);
    rec.user_clip_x2 = uint16_t(100 + r.next() % 250);
    rec.user_clip_y2 = uint16_t(80 + r.next() % 150);
    rec.local_x = int16_t(int(r.next() % 40) - 20);
    rec.local_y = int16_t(int(r.next() % 40) - 20);
  }
  e.fb_control = uint16_t(r.next() & 0x10);
  return e;
}

TEST(pxu1_draw, any_worker_count_gives_the_same_framebuffer) {
  row_pool pool(7);
  tarv_quirks mixed = tarv;  // the TARV model with the row-state quirks clear
  mixed.end_code_skips = false;
  mixed.stateful_gouraud = false;
  mixed.no_shrink_sampling = false;
  mixed.user_clip_replaces = false;
  mixed.wide_8bit = false;
  struct setup {
    const char* what;
    const tarv_quirks* q;
    int scale, margin, ext_left, ext_right, ext_from;
    uint16_t tv_mode;
  };
  const setup setups[] = {
      {"tarv", &tarv, 1, 0, 0, 0, 0, 0},
      {"tarv scale 2 wide", &tarv, 2, 118, 58, 59, 351, 0},
      {"tarv row state", &mixed, 2, 0, 0, 0, 0, 0},
      {"tarv row state 8-bit", &mixed, 1, 0, 0, 0, 0, 1},
      {"hardware", &hardware, 1, 0, 0, 0, 0, 0},
      {"hardware scale 3 wide", &hardware, 3, 71, 40, 41, 319, 0},
      {"hardware 8-bit", &hardware, 2, 0, 0, 0, 0, 1},
  };
  for (const setup& su : setups) {
    SCOPED_TRACE(su.what);
    const vram v = random_list(300, 0x1234 + su.scale);
    pxu1_event e = random_event(v, 300, uint32_t(su.scale + su.margin));
    e.tv_mode = su.tv_mode;
    e.fb_mode = uint8_t(su.tv_mode & 7);
    std::vector<uint16_t> first;
    for (int n : {1, 3, 8}) {
      pxu1_draw d;
      d.quirks = *su.q;
      d.margin = su.margin;
      d.set_scale(su.scale);
      d.ext_left = su.ext_left;
      d.ext_right = su.ext_right;
      d.ext_from = su.ext_from;
      workers w(n, &pool);
      d.draw(e, w);
      if (first.empty()) {
        first = d.framebuffers[1];
        size_t set = 0;
        for (uint16_t c : first) set += c != 0;
        EXPECT_GT(set, 20000u) << "the list draws something";
      } else {
        EXPECT_TRUE(d.framebuffers[1] == first) << n << " workers";
      }
    }
  }
}

TEST(pxu1_draw, clipping) {
  // A polygon over the whole screen, clipped by the system clip (0..100,
  // 0..80) and a user clip (20..40, 10..30) in its modes.
  struct clip_case {
    const char* what;
    const tarv_quirks* q;
    uint16_t mode_bits;
    int inside, outside_user;  // cells drawn inside and outside the user clip
  };
  tarv_quirks tarv_intersect = tarv;
  tarv_intersect.user_clip_replaces = false;
  const int user = 21 * 21, sys = 101 * 81;
  const clip_case cases[] = {
      {"tarv system clip", &tarv, 0, user, sys - user},
      {"tarv user clip replaces", &tarv, 0x400, user, 0},
      {"tarv user clip intersects", &tarv_intersect, 0x400, user, 0},
      {"tarv outside the user clip", &tarv_intersect, 0x600, 0, sys - user},
      {"hardware system clip", &hardware, 0, user, sys - user},
      {"hardware user clip", &hardware, 0x400, user, 0},
      {"hardware outside the user clip", &hardware, 0x600, 0, sys - user},
  };
  for (const clip_case& c : cases) {
    SCOPED_TRACE(c.what);
    vram v;
    v.put(0, cmd{0x0004, uint16_t(0x00C0 | c.mode_bits), 0x801F, 0, 0, -10, -10, 400, -10, 400, 300, -10, 300});
    pxu1_event e = draw_event(v, 1);
    e.commands[0] = record(0, 100, 80);
    e.commands[0].user_clip_x1 = 20;
    e.commands[0].user_clip_y1 = 10;
    e.commands[0].user_clip_x2 = 40;
    e.commands[0].user_clip_y2 = 30;
    stage st(*c.q, 1);
    st.draw(e);
    int in = 0, out = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 512; ++x) {
        if (!st.at(x, y)) continue;
        EXPECT_TRUE(x <= 100 && y <= 80) << x << "," << y;
        (x >= 20 && x <= 40 && y >= 10 && y <= 30 ? in : out)++;
      }
    EXPECT_EQ(in, c.inside);
    EXPECT_EQ(out, c.outside_user);
  }
}

// One 8-texel row of 4-bit texels at source 0x1000: 1 E 2 E 3 4 5 6 (E the
// end code 15), drawn as a normal sprite and as a distorted sprite.
std::vector<int> drawn_row(const tarv_quirks& q, int type, uint16_t extra_mode) {
  vram v;
  const uint8_t row[4] = {0x1F, 0x2F, 0x34, 0x56};
  for (int k = 0; k < 4; ++k) v.put8(0x8000 + uint32_t(k), row[k]);
  cmd c{uint16_t(type), uint16_t(0x0040 | extra_mode), 0x0100, 0x1000, 0x0101, 10, 10};
  if (type == 2) {
    c.xb = 17, c.yb = 10, c.xc = 17, c.yc = 10, c.xd = 10, c.yd = 10;
  }
  v.put(0, c);
  stage st(q, 1);
  st.draw(draw_event(v, 1));
  std::vector<int> out;
  for (int x = 10; x < 18; ++x) out.push_back(st.at(x, 10) ? st.at(x, 10) & 15 : -1);
  return out;
}

TEST(pxu1_draw, end_codes) {
  tarv_quirks tarv_ends = tarv;
  tarv_ends.end_code_skips = false;
  tarv_ends.no_shrink_sampling = false;
  const std::vector<int> skipped = {1, -1, 2, -1, 3, 4, 5, 6};
  const std::vector<int> ended = {1, -1, 2, -1, -1, -1, -1, -1};
  const std::vector<int> disabled = {1, 15, 2, 15, 3, 4, 5, 6};
  EXPECT_EQ(drawn_row(hardware, 0, 0), ended) << "the hardware line stops at its second end code";
  EXPECT_EQ(drawn_row(hardware, 0, 0x80), disabled);
  EXPECT_EQ(drawn_row(tarv, 2, 0), skipped) << "end_code_skips only skips";
  EXPECT_EQ(drawn_row(tarv_ends, 2, 0), ended) << "a span ends at its second end code";
  EXPECT_EQ(drawn_row(tarv_ends, 0, 0), ended) << "a sprite's later end codes end their rows";
}

TEST(pxu1_draw, shrinking_hardware_lines_never_end) {
  // 16 texels squeezed into 4 pixels with high-speed shrink: every other
  // texel (by the even/odd select) and no stop at end codes.
  vram v;
  for (int k = 0; k < 8; ++k) v.put8(0x8000 + uint32_t(k), k == 1 ? 0xFF : uint8_t(0x10 * (2 * k + 1) + 2 * k + 2));
  v.put(0, cmd{0x0002, 0x1040, 0x0100, 0x1000, 0x0201, 10, 10, 13, 10, 13, 10, 10, 10});
  stage st(hardware, 1);
  st.draw(draw_event(v, 1));
  int drawn = 0;
  for (int x = 10; x <= 13; ++x) drawn += st.at(x, 10) != 0;
  EXPECT_GE(drawn, 3);
}

TEST(pxu1_draw, mesh_parity_differs_between_the_models) {
  for (const tarv_quirks* q : {&tarv, &hardware}) {
    vram v;
    v.put(0, cmd{0x0004, 0x01C0, 0x801F, 0, 0, 0, 0, 9, 0, 9, 9, 0, 9});
    stage st(*q, 1);
    st.draw(draw_event(v, 1));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x)
        EXPECT_EQ(st.at(x, y) != 0, ((x ^ y) & 1) == (q->tarv_model ? 1 : 0)) << x << "," << y;
  }
}

TEST(pxu1_draw, hardware_quads_and_lines) {
  // A 1 x 1 normal sprite at scale 2 covers 2 x 2 cells.
  {
    vram v;
    v.put16(0x8000, 0x801F);
    v.put(0, cmd{0x0000, 0x28 | 0xC0, 0, 0x1000, 0x0101, 5, 6});
    v.put(1, cmd{0x0000, 0x28 | 0xC0, 0, 0x1000, 0x0001, 5, 6});  // width 0 counts as 1
    stage st(hardware, 2);
    st.draw(draw_event(v, 1));
    EXPECT_EQ(st.count_set(512), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(st.at(10 + k % 2, 12 + k / 2), 0x801F);
  }
  // A polyline at scale 3 is three cells thick.
  {
    vram v;
    v.put(0, cmd{0x0006, 0x00C0, 0x83E0, 0, 0, 10, 20, 60, 20});
    stage st(hardware, 3);
    st.draw(draw_event(v, 1));
    for (int y = 57; y <= 65; ++y) EXPECT_EQ(st.at(100, y) != 0, y >= 60 && y <= 62) << y;
  }
  // A diagonal quad line gets its extra pixels on the x side when dx and dy
  // share a sign, on the y side when they do not.
  for (int dir : {1, -1}) {
    vram v;
    const int16_t x1 = int16_t(dir > 0 ? 20 : 0);
    v.put(0, cmd{0x0004, 0x00C0, 0x801F, 0, 0, 10, 10, int16_t(x1), 20, int16_t(x1), 20, 10, 10});
    stage st(hardware, 1);
    st.draw(draw_event(v, 1));
    EXPECT_TRUE(st.at(10, 10));
    EXPECT_TRUE(st.at(10 + dir, 11));
    if (dir > 0) {
      EXPECT_TRUE(st.at(11, 10)) << "extra pixel beside the step on the x side";
      EXPECT_FALSE(st.at(10, 11));
    } else {
      EXPECT_TRUE(st.at(10, 11)) << "extra pixel on the y side";
      EXPECT_FALSE(st.at(9, 10));
    }
  }
}

TEST(pxu1_draw, tarv_quads) {
  // A flat quad at scale 3 fills three rows.
  {
    vram v;
    v.put(0, cmd{0x0004, 0x00C0, 0x801F, 0, 0, 10, 20, 30, 20, 30, 20, 10, 20});
    stage st(tarv, 3);
    st.draw(draw_event(v, 1));
    for (int y = 58; y <= 64; ++y) EXPECT_EQ(st.at(40, y) != 0, y >= 60 && y <= 62) << y;
  }
  // With skip_touching_top a quad whose bottom row is the clip's top row
  // draws nothing; without it that row is drawn.
  for (bool skip : {true, false}) {
    tarv_quirks q = tarv;
    q.skip_touching_top = skip;
    q.user_clip_replaces = true;
    vram v;
    v.put(0, cmd{0x0004, 0x04C0, 0x801F, 0, 0, 10, 0, 30, 0, 30, 50, 10, 50});
    pxu1_event e = draw_event(v, 1);
    e.commands[0].user_clip_y1 = 50;
    stage st(q, 1);
    st.draw(e);
    EXPECT_EQ(st.count_set(256) > 0, !skip);
  }
  // A polygon of colour 0 is drawn only when blank_polygons is clear.
  for (bool blank : {true, false}) {
    tarv_quirks q = tarv;
    q.blank_polygons = blank;
    vram v;
    v.put(0, cmd{0x0004, 0x0000, 0x0000, 0, 0, 0, 0, 9, 0, 9, 9, 0, 9});
    stage st(q, 1);
    std::fill(st.d.framebuffers[1].begin(), st.d.framebuffers[1].end(), 0x1111);
    st.draw(draw_event(v, 1));
    EXPECT_EQ(st.at(5, 5), blank ? 0x1111 : 0x0000);
  }
}

TEST(pxu1_draw, tarv_gouraud_line_uses_the_shading_left_before_it) {
  tarv_quirks q = tarv;
  q.stateful_gouraud = false;
  vram v;
  // Gouraud table at 0x3000: all four corners red 31, green and blue 16.
  for (int k = 0; k < 4; ++k) v.put16(0x3000 + uint32_t(2 * k), uint16_t(16 << 10 | 16 << 5 | 31));
  v.put(0, cmd{0x0004, 0x00C4, 0x8000 | 16 << 10 | 16 << 5 | 16, 0, 0, 0, 0, 40, 0, 40, 10, 0, 10, 0x600});
  v.put(1, cmd{0x0006, 0x00C4, 0x8000 | 16 << 10 | 16 << 5 | 16, 0, 0, 0, 5, 40, 5, 0, 0, 0, 0, 0x600});
  stage st(q, 1);
  st.draw(draw_event(v, 1));
  const uint16_t shaded = uint16_t(0x8000 | 16 << 10 | 16 << 5 | 31);
  EXPECT_EQ(st.at(20, 2), shaded);
  std::fill(st.d.framebuffers[1].begin(), st.d.framebuffers[1].end(), 0);
  pxu1_event e = draw_event(v, 2);
  e.commands.erase(e.commands.begin());  // only the line, over the rows the polygon shaded
  st.draw(e);
  EXPECT_EQ(st.at(20, 5), shaded);
}

// The stepper's colour after i of k steps from a to b, worked out directly:
// an even spread rounded to nearest (ties to the lower value) while the
// difference is under k, else the wider sampling of (|d| + 1) (2i + 1) / 2k.
int model_channel(int a, int b, int k, int i) {
  const int d = b - a;
  if (std::abs(d) < k) {
    if (k == 1) return a;
    // ceil(a + d i / (k - 1) - 1/2)
    const int64_t num = 2 * int64_t(a) * (k - 1) + 2 * int64_t(d) * i - (k - 1), den = 2 * int64_t(k - 1);
    return int(num >= 0 ? (num + den - 1) / den : -((-num) / den));
  }
  const int t = d < 0 ? -1 : 0;
  const int mag = int(((int64_t(std::abs(d)) + 1) * (2 * i + 1) + t) / (2 * int64_t(k)));
  return d < 0 ? a - mag : a + mag;
}

TEST(pxu1_draw, gouraud_stepper_against_a_direct_model) {
  for (int k = 2; k <= 40; ++k)
    for (int a = 0; a < 32; a += 3)
      for (int b = 0; b < 32; ++b) {
        pxu1d::gouraud_stepper g;
        g.start(uint32_t(a | b << 5 | a << 10), uint32_t(b | a << 5 | b << 10), k);
        for (int i = 0; i < k; ++i) {
          ASSERT_EQ(int(g.current & 31), model_channel(a, b, k, i)) << a << "->" << b << " k " << k << " i " << i;
          ASSERT_EQ(int((g.current >> 5) & 31), model_channel(b, a, k, i));
          ASSERT_EQ(int((g.current >> 10) & 31), model_channel(a, b, k, i));
          g.step();
        }
      }
  // A line shorter than half the difference samples it: 0 to 31 over 2
  // steps gives 8 then 24.
  pxu1d::gouraud_stepper g;
  g.start(0, 31, 2);
  EXPECT_EQ(g.current, 8u);
  g.step();
  EXPECT_EQ(g.current, 24u);
}

TEST(pxu1_draw, scaled_offsets_cover_each_texel_with_a_block) {
  for (int s = 2; s <= 8; ++s)
    for (int n = 1; n <= 20; ++n)
      for (int i = 0; i < s * n; ++i) EXPECT_EQ(pxu1d::scaled_offset(i, s * n, n - 1, s), i / s);
  // The stepped walk gives the same offsets for any range.
  for (int s = 2; s <= 8; s += 3)
    for (int P = 1; P <= 60; P += 7)
      for (int D = 0; D <= 90; D += 11) {
        pxu1d::offset_walk w(P, D, s);
        for (int i = 0; i < P; ++i) ASSERT_EQ(w.next(), pxu1d::scaled_offset(i, P, D, s)) << P << " " << D << " " << s;
      }
}

TEST(pxu1_draw, erase) {
  pxu1_event e;
  e.kind = pxu1_event::erase;
  e.framebuffer = 1;
  e.erase_colour = 0x1234;
  e.erase_top_left = 0;
  e.erase_bottom_right = (63u << 9) | 223;  // 504 columns, 224 rows
  e.double_interlace = 0xFF;
  {
    stage st(hardware, 1);
    st.d.erase(e);
    EXPECT_EQ(st.count_set(512), 0) << "nothing before PXU1 is set up";
  }
  e.double_interlace = 0;
  {
    e.tv_mode = 1;  // 8-bit: byte pairs by column parity
    stage st(hardware, 2);
    st.d.erase(e);
    EXPECT_EQ(st.at(0, 0, 1, 1), 0x12);
    EXPECT_EQ(st.at(1, 0, 1, 1), 0x12);
    EXPECT_EQ(st.at(2, 0, 1, 1), 0x34);
    EXPECT_EQ(st.at(2 * 1007 + 1, 447, 1, 1), 0x34);
    tarv_quirks q = hardware;
    q.wide_8bit = true;
    stage wide(q, 1);
    wide.d.erase(e);
    EXPECT_EQ(wide.at(1, 0, 1, 1), 0x1234);
    e.tv_mode = 0;
  }
  {
    // A span wider than the row fills the picture part; with widescreen
    // open a left edge of 0 starts ext_left columns into the margin.
    e.erase_bottom_right = (127u << 9) | 10;
    stage st(hardware, 1, 118);
    st.d.ext_left = 58;
    st.d.ext_right = 59;
    st.d.ext_from = 351;
    st.d.erase(e);
    EXPECT_EQ(st.at(-58, 3), 0x1234);
    EXPECT_EQ(st.at(-59, 3), 0);
    EXPECT_EQ(st.at(511, 3), 0x1234);
    EXPECT_EQ(st.at(0, 11), 0);
  }
}

TEST(pxu1_draw, events_without_vram_and_rows_past_the_buffer) {
  stage st(tarv, 2);
  vram v;
  v.put(0, cmd{0x0004, 0x00C0, 0x801F, 0, 0, 0, 0, 9, 0, 9, 9, 0, 9});
  pxu1_event e = draw_event(v, 1);
  e.vram = std::make_shared<std::vector<uint8_t>>(0x7FFFF, 0);
  st.draw(e);
  e.vram = nullptr;
  st.draw(e);
  EXPECT_EQ(st.count_set(512), 0);
  EXPECT_EQ(st.d.line(1, 0, 0, 512 + 3), st.d.line(1, 0, 0, 1)) << "a row past the event's rows is row mod scale";
  EXPECT_EQ(st.d.line(1, 0, 1, 515), st.d.line(1, 0, 1, 0) + 515 * st.d.pitch(0)) << "interlaced rows go on";
  EXPECT_EQ(st.d.line(0, 9, 0, 5), st.d.line(0, 0, 0, 5));
}

TEST(pxu1_draw, band_split) {
  vram v;
  pxu1_event e = draw_event(v, 0);
  const pxu1d::geometry g = pxu1d::event_geometry(e, 1);
  EXPECT_EQ(g.rows, 256);
  e.double_interlace = 1;
  const pxu1d::geometry g2 = pxu1d::event_geometry(e, 2);
  EXPECT_EQ(g2.rows, 1024);
  // No commands: every band but the last gets one line.
  const pxu1d::band_plan p = pxu1d::plan_bands(e, v.bytes->data(), g, 1, 4, false);
  EXPECT_EQ(p.mask_first, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(p.mask_end, (std::vector<int>{1, 2, 3, 256}));
  // One wide polygon over lines 100..199 takes most of the weight.
  v.put(0, cmd{0x0004, 0, 0, 0, 0, 0, 100, 300, 100, 300, 199, 0, 199});
  pxu1_event f = draw_event(v, 1);
  const pxu1d::band_plan q = pxu1d::plan_bands(f, v.bytes->data(), g, 1, 4, false);
  EXPECT_GE(q.mask_first[1], 100);
  EXPECT_LE(q.mask_end[2], 200);
  EXPECT_EQ(q.mask_end[3], 256);
}

}  // namespace

// The quirks by their numbers, also in constant evaluations, which refuse a
// read past the member a number names.
TEST(tarv_quirks, each_by_its_number) {
  static_assert(tarv_quirks::all(true).byte(tarv_quirks::count - 1) == 1);
  static_assert(tarv_quirks::all(false).byte(0) == 0);
  static_assert(tarv_quirks::all(true).byte(tarv_quirks::count) == 0);
  for (int k = 0; k < tarv_quirks::count; ++k) {
    tarv_quirks q = tarv_quirks::all(false);
    q.*tarv_quirks::member(k) = true;
    for (int n = -1; n <= tarv_quirks::count; ++n) EXPECT_EQ(q.byte(n), n == k ? 1 : 0) << k << " " << n;
  }
  EXPECT_TRUE(tarv_quirks::all(true).line_scroll_runs);
  EXPECT_FALSE(tarv_quirks::all(false).blank_polygons);
}
