// The rotation layer: parameter tables, plain and rotating entries, the
// plane cache, the rotation probe and ring-edge snapping over a synthetic
// floor.
#include <gtest/gtest.h>

#include <cmath>

#include "wkz/video/pxu2_fixture.h"
#include "wkz/video/pxu2_internal.h"
#include "wkz/video/rbg_probe.h"
#include "wkz/video/renderer.h"
#include "wkz/video/snap.h"

namespace {

using namespace wkz;
using namespace wkz_test;

const tarv_quirks painter = tarv_quirks::all(true);
const tarv_quirks per_pixel = tarv_quirks::all(false);

// Parameter set at VRAM byte `at`: the identity with a parallel move.
void identity_params(pxu2_scene& s, uint32_t at, int move_x = 0, int move_y = 0) {
  s.put32(at + 0x10, 0x10000);  // line_step_y
  s.put32(at + 0x14, 0x10000);  // dot_step_x
  s.put32(at + 0x1C, 0x10000);  // ma
  s.put32(at + 0x2C, 0x10000);  // me
  s.put32(at + 0x44, uint32_t(move_x) << 16);
  s.put32(at + 0x48, uint32_t(move_y) << 16);
  s.put32(at + 0x4C, 0x10000);  // kx
  s.put32(at + 0x50, 0x10000);  // ky
}

// RBG0 of 16-colour 8-dot cells with one-word names, every plane of set A
// (and B) at `plane`, the parameter table at 0x40000 (set B at 0x40080).
pxu2_scene rbg0_scene(int plane, int priority) {
  pxu2_scene s;
  s.or_reg(0x020, 0x10);
  s.reg(0x038, 0x8000);
  for (int i = 0; i < 8; ++i) {
    s.reg(0x050 + 2 * i, uint16_t(plane | plane << 8));
    s.reg(0x060 + 2 * i, uint16_t(plane | plane << 8));
  }
  s.reg(0x0FC, uint16_t(priority));
  s.reg(0x0BC, 2);
  identity_params(s, 0x40000, 7, 3);
  identity_params(s, 0x40080, 7, 3);
  for (int n = 0; n < 16; ++n) s.colour(n, 31 - n, n, 2 * (n & 7));
  s.character(1, [](int x, int y) { return (x * 3 + y) % 15 + 1; });
  s.character(2, [](int x, int y) { return (x + y) & 1 ? 5 : 0; });
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) s.name(plane, x, y, uint16_t((x + y) % 3 == 0 ? 2 : 1), 0, (x * y) & 3);
  s.back(0x20000, 0x7C00);
  return s;
}

std::vector<uint32_t> render(const frame_packet& p, const tarv_quirks& q, int scale = 1) {
  renderer r(scale, q, 1);
  r.apply(p, true);
  return r.picture();
}

TEST(rotation, shortcuts_and_the_dot_map_do_not_change_the_picture) {
  pxu2_scene s = rbg0_scene(4, 3);
  for (const tarv_quirks* base : {&painter, &per_pixel})
    for (int scale : {1, 2}) {
      SCOPED_TRACE(testing::Message() << (base == &painter ? "painter" : "per-pixel") << " scale " << scale);
      std::vector<uint32_t> first;
      for (int variant = 0; variant < 4; ++variant) {
        tarv_quirks q = *base;
        q.rot_shortcuts = variant & 1;        // identity drawn as a plain plane
        q.rot_plane_prerender = variant & 2;  // the plane cache
        q.exact_unit_stepping = false;
        q.rot_opaque_by_colour = false;
        const std::vector<uint32_t> pic = render(s.p, q, scale);
        if (variant == 0)
          first = pic;
        else
          EXPECT_EQ(pic, first) << "variant " << variant;
      }
      EXPECT_NE(first[size_t(10 * scale * 320 * scale + 10 * scale)], 0x0000FFu) << "the layer is drawn";
    }
}

TEST(rotation, a_rotating_plane_reads_the_same_through_the_dot_map) {
  pxu2_scene s = rbg0_scene(4, 3);
  s.put32(0x40000 + 0x1C, 0xE000);  // ma: a little zoom
  s.put32(0x40000 + 0x20, 0x2000);  // mb: and some rotation
  s.put32(0x40000 + 0x28, uint32_t(-0x2000) & 0xFFFFFFC0);
  for (const tarv_quirks* base : {&painter, &per_pixel}) {
    tarv_quirks a = *base, b = *base;
    a.rot_plane_prerender = true;
    b.rot_plane_prerender = false;
    EXPECT_EQ(render(s.p, a, 2), render(s.p, b, 2));
  }
}

TEST(rotation, parameter_table) {
  pxu2_scene s = rbg0_scene(4, 3);
  s.put32(0x40000 + 0x34, 0x10002000);  // view x 0x1000, view y 0x2000
  s.put32(0x40000 + 0x00, 0x1FFFFFC0);  // start x: all 23 bits, negative
  s.put32(0x40000 + 0x4C, 0x00800000);  // kx: sign bit only
  s.reg(0x0B2, 0x0001);                 // keep start x
  frame_rig r(s.p, per_pixel);
  rot_layer e;
  e.param = 1;
  pxu2::read_rot_params(r.f, e);
  EXPECT_EQ(e.view_x, 4096 * 65536);
  EXPECT_EQ(e.view_y, -8192 * 65536);
  EXPECT_EQ(e.start_x, -64);
  EXPECT_EQ(e.kx, -0x800000);
  s.reg(0x0B2, 0);
  r.stage.load_memories(s.p);
  pxu2::read_rot_params(r.f, e);
  EXPECT_EQ(e.start_x, 0) << "register 0x0B2 bit 0 clear zeroes start x";
}

TEST(rotation, entries) {
  pxu2_scene s = rbg0_scene(4, 3);
  auto entries = [&](const tarv_quirks& q) {
    frame_rig r(s.p, q);
    std::vector<rot_layer> v = pxu2::make_rot_entries(r.f, pxu2::make_rbg0_base(r.f));
    for (rot_layer& e : v) pxu2::prepare_rotating(e);
    return v;
  };
  std::vector<rot_layer> v = entries(painter);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].rotating, 0) << "identity with the shortcuts: a plain plane";
  v = entries(per_pixel);
  EXPECT_EQ(v[0].rotating, 1);
  EXPECT_EQ(v[0].dots_w, 512) << "all planes equal: one plane";
  s.reg(0x0B0, 2);
  v = entries(per_pixel);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].param, 2);
  EXPECT_TRUE(v[0].secondary);
  EXPECT_EQ(v[1].partner, 0);
  v = entries(painter);
  EXPECT_FALSE(v[0].secondary);
  EXPECT_EQ(v[1].partner, -1);
  s.reg(0x0B0, 3);
  v = entries(per_pixel);
  EXPECT_TRUE(v[0].window_switched && v[1].window_switched);
  s.reg(0x0B0, 0);
  s.reg(0x03A, 2 << 8);  // plane size 2: a map of 0 x 0
  v = entries(per_pixel);
  EXPECT_EQ(v[0].rotating, 0);
  EXPECT_EQ(v[0].dots_w, 0);
  EXPECT_EQ(render(s.p, per_pixel)[1000], rgb8(0, 0, 31)) << "it shows nothing";
}

TEST(rotation, plane_cache_follows_vram_and_colour_ram) {
  pxu2_scene s = rbg0_scene(4, 3);
  renderer r(1, painter, 1);
  tarv_quirks q = painter;
  q.rot_shortcuts = false;  // rotating, so the plane is cached
  r.set_tarv_quirks(q);
  r.apply(s.p, true);
  r.apply(s.p, true);
  EXPECT_EQ(r.pxu2().rebuilds, 1) << "two equal frames build the map once";
  s.put8(32 + 5, 0x77);  // character 1 changes
  r.apply(s.p, true);
  EXPECT_EQ(r.pxu2().rebuilds, 2);
  s.put8(0x7F000, 0x55);  // outside the map and the characters
  r.apply(s.p, true);
  EXPECT_EQ(r.pxu2().rebuilds, 2);
  const uint32_t before = r.picture()[1000];
  for (int n = 0; n < 16; ++n) s.colour(n, 0, 31, 0);  // a palette fade
  r.apply(s.p, true);
  EXPECT_EQ(r.pxu2().rebuilds, 3);
  EXPECT_NE(r.picture()[1000], before);
  EXPECT_EQ(r.picture(), render(s.p, q));
}

// A floor: RBG0 opaque from picture line `top` down (cells of 8 lines).
pxu2_scene floor_scene(int top_cell_row) {
  pxu2_scene s = rbg0_scene(4, 3);
  identity_params(s, 0x40000);
  s.character(1, [](int, int) { return 3; });
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) s.name(4, x, y, uint16_t(y >= top_cell_row ? 1 : 0));
  return s;
}

TEST(rotation, probe) {
  const tarv_quirks q = per_pixel;
  pxu2_scene s = floor_scene(12);
  auto probe = make_rbg_probe(s.p, q, 64);
  ASSERT_TRUE(probe);
  EXPECT_FALSE(probe->opaque_at(50, 95.99));
  EXPECT_TRUE(probe->opaque_at(50, 96.0));
  EXPECT_FALSE(probe->opaque_at(50, -0.001));
  EXPECT_FALSE(probe->opaque_at(50, 224.0));
  EXPECT_FALSE(probe->opaque_at(50, std::nan("")));
  EXPECT_FALSE(probe->opaque_at(std::nan(""), 100));
  EXPECT_FALSE(probe->opaque_at(1e300, 100));
  struct null_case {
    const char* what;
    int reg, value;
  };
  const null_case nulls[] = {{"RBG0 off", 0x020, 0},
                             {"bitmap", 0x02A, 0x0200},
                             {"RGB colours", 0x02A, 0x3000},
                             {"exclusive monitor", 0x000, 0x8004}};
  for (const null_case& c : nulls) {
    pxu2_scene n = floor_scene(12);
    n.reg(c.reg, uint16_t(c.value));
    EXPECT_FALSE(make_rbg_probe(n.p, q, 64)) << c.what;
  }
  // Parameter mode 2: where set A's coefficient is transparent, set B
  // answers; set A's own transparent dots do not ask B.
  pxu2_scene m = floor_scene(12);
  for (int i = 0; i < 8; ++i) m.reg(0x060 + 2 * i, 6 | 6 << 8);  // set B on plane 6: opaque everywhere
  m.fill_names(6, 1);
  m.reg(0x0B0, 2);
  auto p = make_rbg_probe(m.p, q, 1);
  EXPECT_FALSE(p->opaque_at(50, 10)) << "A answers with its own transparent dot";
  m.reg(0x0B4, 0x0001);    // set A: a coefficient per line, two-word, at 0
  m.put32(0, 0x80000000);  // transparent
  p = make_rbg_probe(m.p, q, 1);
  EXPECT_TRUE(p->opaque_at(50, 10));
  tarv_quirks q14 = q;
  q14.rot_shortcuts = true;
  m.reg(0x0B4, 0);
  p = make_rbg_probe(m.p, q14, 1);
  EXPECT_TRUE(p->opaque_at(50, 10)) << "with the shortcuts B is an entry of its own";
}

// A draw event with floor strips: distorted sprites of draw mode 0x10C0 with
// their captured corners.
struct strip_event {
  vram v;
  pxu1_event e;
  void add(float x0, float y0, float x1, float y1, uint16_t mode = 0x10C0) {
    const int i = int(e.commands.size());
    const int16_t X0 = int16_t(std::lround(x0)), Y0 = int16_t(std::lround(y0));
    const int16_t X1 = int16_t(std::lround(x1)), Y1 = int16_t(std::lround(y1));
    v.put(i, cmd{0x0002, mode, 0, 0, 0, X0, Y0, X1, Y0, X1, Y1, X0, Y1});
    e.commands.push_back(record(i));
    geometry_record g;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; ++k) {
      g.x[k] = xs[k];
      g.y[k] = ys[k];
      g.w[k] = 1.0f;
    }
    g.match = 1;
    e.geometry.push_back(g);
  }
  strip_event() {
    e.kind = pxu1_event::draw;
    e.framebuffer = 1;
    e.vram = v.bytes;
  }
};

TEST(rotation, snapping_moves_floor_strips_onto_the_edge) {
  pxu2_scene s = floor_scene(12);  // floor from line 96
  strip_event se;
  se.add(100, 92, 140, 95);
  s.p.events.push_back(se.e);
  frame_packet out;
  ASSERT_TRUE(snap_ring_edges(s.p, per_pixel, out));
  const geometry_record& g = out.events.back().geometry[0];
  EXPECT_EQ(g.snapped, 1);
  const float shift = float(3.9921875 + 0.4);
  EXPECT_FLOAT_EQ(g.y[0], 92 + shift);
  EXPECT_FLOAT_EQ(g.y[1], 92 + shift);
  EXPECT_FLOAT_EQ(g.y[2], 95 + shift);
  EXPECT_FLOAT_EQ(g.y[3], 95 + shift);
  EXPECT_EQ(g.x[1], 140.0f);
  EXPECT_EQ(s.p.events.back().geometry[0].y[0], 92.0f) << "the input is unchanged";
  EXPECT_EQ(out.events.back().vram, s.p.events.back().vram) << "VRAM copies are shared";

  // Stacked strips: the upper moves whole, the lower only its top corners.
  strip_event two;
  two.add(100, 93.5f, 140, 94.5f);
  two.add(100, 94.5f, 140, 97);
  pxu2_scene t = floor_scene(12);
  t.p.events.push_back(two.e);
  frame_packet out2;
  ASSERT_TRUE(snap_ring_edges(t.p, per_pixel, out2));
  const geometry_record& up = out2.events.back().geometry[0];
  const geometry_record& low = out2.events.back().geometry[1];
  EXPECT_FLOAT_EQ(up.y[0], 93.5f + float(2.4921875 + 0.4));
  EXPECT_FLOAT_EQ(up.y[3], 94.5f + float(2.4921875 + 0.4));
  EXPECT_FLOAT_EQ(low.y[0], 94.5f + float(1.4921875 + 0.4));
  EXPECT_EQ(low.y[3], 97.0f);

  // All four corners over the floor: only the nearest-edge snap moves the
  // strip, its top edge onto the edge (and 0.4 into the floor).
  strip_event deep;
  deep.add(100, 97, 140, 99);
  pxu2_scene u = floor_scene(12);
  u.p.events.push_back(deep.e);
  frame_packet out3;
  ASSERT_TRUE(snap_ring_edges(u.p, per_pixel, out3));
  const geometry_record& dg = out3.events.back().geometry[0];
  EXPECT_FLOAT_EQ(dg.y[0], float(97 - 1.0078125 + 0.4));
  EXPECT_FLOAT_EQ(dg.y[1], float(97 - 1.0078125 + 0.4));
  EXPECT_EQ(dg.y[2], 99.0f);

  // A top corner too far above the floor takes its shift from the fitted
  // edge, and then neither top corner gets the extra 0.4.
  strip_event slant;
  slant.add(100, 88, 140, 95);
  slant.e.geometry[0].y[1] = 92;
  slant.e.geometry[0].y[3] = 94;
  slant.v.put16(18, 92);
  slant.v.put16(26, 94);
  pxu2_scene w = floor_scene(12);
  w.p.events.push_back(slant.e);
  frame_packet out4;
  ASSERT_TRUE(snap_ring_edges(w.p, per_pixel, out4));
  const geometry_record& sg = out4.events.back().geometry[0];
  EXPECT_NEAR(sg.y[0], 96.0, 1.0 / 32) << "onto the fitted edge, not 0.4 into the floor";
  EXPECT_NEAR(sg.y[3] - sg.y[0], 6.0, 1e-4);
  EXPECT_FLOAT_EQ(sg.y[1], 92 + 3.9921875f);
  EXPECT_FLOAT_EQ(sg.y[2], 95 + 3.9921875f);

  struct no_case {
    const char* what;
    uint16_t mode;
    bool rbg0;
    bool geometry;
  };
  const no_case nos[] = {{"not a floor draw mode", 0x10C8, true, true},
                         {"no rotation layer", 0x10C0, false, true},
                         {"no geometry records", 0x10C0, true, false}};
  for (const no_case& c : nos) {
    pxu2_scene n = floor_scene(12);
    if (!c.rbg0) n.reg(0x020, 0);
    strip_event x;
    x.add(100, 92, 140, 95, c.mode);
    if (!c.geometry) x.e.geometry.clear();
    n.p.events.push_back(x.e);
    frame_packet o;
    o.frame = 77;
    EXPECT_FALSE(snap_ring_edges(n.p, per_pixel, o)) << c.what;
    EXPECT_EQ(o.frame, 77u);
  }
  // Corners the capture made non-finite are left alone.
  strip_event bad;
  bad.add(100, 92, 140, 95);
  bad.e.geometry[0].y[2] = std::nanf("");
  pxu2_scene n = floor_scene(12);
  n.p.events.push_back(bad.e);
  frame_packet o;
  EXPECT_FALSE(snap_ring_edges(n.p, per_pixel, o));
}

TEST(rotation, p3d_offsets) {
  for (int accepted : {15, 16}) {
    strip_event se;
    for (int i = 0; i < 4; ++i) se.add(float(10 * i) - 0.3f, 20, float(10 * i + 5) - 0.3f, 30);
    se.e.geometry[0].x[0] = float(accepted == 15 ? -3.3 : -0.3);
    // The commands' x lie 0.3 right of the captured x; y agree exactly.
    for (int i = 0; i < 4; ++i) {
      se.v.put16(uint32_t(32 * i + 12), uint16_t(10 * i));
      se.v.put16(uint32_t(32 * i + 16), uint16_t(10 * i + 5));
      se.v.put16(uint32_t(32 * i + 20), uint16_t(10 * i + 5));
      se.v.put16(uint32_t(32 * i + 24), uint16_t(10 * i));
    }
    double x, y;
    p3d_offsets(se.e, x, y);
    EXPECT_EQ(x, accepted == 16 ? 1.0 : 0.5) << accepted;
    EXPECT_EQ(y, 0.5);
  }
}

}  // namespace
