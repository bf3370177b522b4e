// The GPU renderer's CPU side as tables: the PXU2 frame record, smooth
// scrolling, the floor angle, lights, the aspect and its sides, and the
// in-between geometry of smooth pictures.
#include <gtest/gtest.h>

#include <cmath>

#include "compare.h"
#include "pxu2_fixture.h"
#include "random_packet.h"
#include "wkz/gpu/gpu_pxu2.h"
#include "wkz/gpu/gpu_state.h"

namespace {

using wkz::frame_packet;
using wkz::gpu_pxu2;
using wkz::gpu_renderer;
using wkz::tarv_quirks;
using namespace wkz_test;

TEST(gpu_pxu2_setup, picture_size_and_dot_step) {
  for (int scale : {1, 3}) {
    pxu2_scene s;
    s.reg(0x000, 0x8003);
    gpu_pxu2 p;
    gpu_pxu2::frame_data fd;
    ASSERT_TRUE(p.setup(s.p, scale, tarv_quirks::all(true), fd));
    EXPECT_EQ(fd.head.width, 704);
    EXPECT_EQ(fd.head.height, 224);
    EXPECT_EQ(fd.head.display, 1);
    EXPECT_EQ(wkz::gpu::get64(fd.head.dot_step), scale == 1 ? int64_t(1) << 31 : (int64_t(1) << 31) / 3);
    EXPECT_EQ(fd.picture_width, 704 * scale);
    EXPECT_EQ(fd.picture_height, 224 * scale);
  }
  {
    // Only bit 4 of the height bits selects 240 lines.
    pxu2_scene s;
    s.reg(0x000, 0x8020);
    gpu_pxu2 p;
    gpu_pxu2::frame_data fd;
    ASSERT_TRUE(p.setup(s.p, 1, tarv_quirks::all(true), fd));
    EXPECT_EQ(fd.head.height, 224);
  }
  {
    // A packet short of registers leaves the previous record in place.
    pxu2_scene s;
    gpu_pxu2 p;
    gpu_pxu2::frame_data fd;
    ASSERT_TRUE(p.setup(s.p, 2, tarv_quirks::all(true), fd));
    const int32_t w = fd.head.out_width;
    s.p.pxu2_regs.resize(255);
    fd.picture_width = 0;
    EXPECT_FALSE(p.setup(s.p, 2, tarv_quirks::all(true), fd));
    EXPECT_EQ(fd.picture_width, 0);
    EXPECT_EQ(fd.head.out_width, w);
  }
  {
    // 16/9 with 20-dot sides at most on a 320-dot picture.
    pxu2_scene s;
    gpu_pxu2 p;
    p.aspect = 16.0 / 9.0;
    p.side_limit = 20;
    gpu_pxu2::frame_data fd;
    ASSERT_TRUE(p.setup(s.p, 2, tarv_quirks::all(true), fd));
    EXPECT_EQ(fd.head.left, 20);
    EXPECT_EQ(fd.head.right, 54);
    EXPECT_EQ(fd.head.out_width, 394 * 2);
  }
}

// NBG2 scrolled between packets a and b, taken at fraction t.
uint16_t nbg2_between(uint16_t xa, uint16_t xb, bool wide_map, double t) {
  pxu2_scene a;
  a.reg(0x020, 0x0004);
  if (wide_map) a.reg(0x048, 0x0001);  // two plane numbers across: a 1,024-dot repeat
  pxu2_scene b = a;
  a.reg(0x090, xa);
  b.reg(0x090, xb);
  a.p.frame = 10;
  b.p.frame = 11;
  std::vector<uint16_t> regs = a.p.pxu2_regs;
  gpu_pxu2 p;
  p.smooth_scroll(regs.data(), a.p, b.p, nullptr, 0, t);
  return regs[0x090 / 2];
}

TEST(gpu_pxu2_setup, smooth_scrolling) {
  EXPECT_EQ(nbg2_between(100, 104, false, 0.5), 102);
  EXPECT_EQ(nbg2_between(508, 4, false, 0.5), 512);   // unwrapped to +8, not -504
  EXPECT_EQ(nbg2_between(100, 400, true, 0.5), 100);  // 300 dots of 1,024: a jump, kept
  EXPECT_EQ(nbg2_between(100, 104, false, 0.0), 100);
}

// A packet whose RBG0 matrix turns `degrees` about the vertical axis.
frame_packet turned(double degrees, uint16_t stage = 0xFFFF) {
  pxu2_scene s;
  s.reg(0x020, 0x0010);
  s.reg(0x0BC, 2);  // the table at 0x40000
  const double a = degrees * M_PI / 180;
  auto fixed = [](double v) { return uint32_t(int32_t(std::lround(v * 65536))) & ~0x3Fu; };
  s.put32(0x40000 + 0x1C, fixed(std::cos(a)));
  s.put32(0x40000 + 0x24, fixed(std::sin(a)));
  s.put32(0x40000 + 0x28, fixed(-std::sin(a)));
  s.put32(0x40000 + 0x30, fixed(std::cos(a)));
  s.p.game_state = stage;
  return s.p;
}

TEST(gpu_settings, floor_angle) {
  const wkz::floor_angle f = wkz::floor_angle_of(turned(30));
  ASSERT_TRUE(f.known);
  EXPECT_NEAR(f.angle, 30 * M_PI / 180, 1e-3);
  EXPECT_TRUE(wkz::same_floor_angle(turned(30), turned(33)));
  EXPECT_FALSE(wkz::same_floor_angle(turned(30), turned(35)));
  EXPECT_TRUE(wkz::same_floor_angle(turned(179), turned(-178)));  // across pi
  pxu2_scene flat;
  EXPECT_FALSE(wkz::floor_angle_of(flat.p).known);
  EXPECT_TRUE(wkz::same_floor_angle(flat.p, turned(90)));
}

TEST(gpu_settings, lights) {
  gpu_renderer::light_set set;
  set.default_light = gpu_renderer::light{0, 0, 2, 0, 0.75f, 0.38f, 1};  // straight up, pulsing
  struct row {
    double t, h;
  };
  const wkz::floor_angle none;
  for (const row& r :
       {row{0, 0.5}, row{30, 1.1}, row{62, 1.7}, row{94, 1.1}, row{200, 0.5}, row{-56, 0.5}, row{256 + 62, 1.7}}) {
    const gpu_renderer::light_sample l = wkz::gpu::sample_light(set, none, r.t);
    EXPECT_NEAR(l.y, r.h, 1e-6) << r.t;
    EXPECT_EQ(l.index, -1);
    EXPECT_FLOAT_EQ(l.a, 0.75f);
  }
  // A stage light turns with the floor; stage -1 takes the default light
  // unturned.
  set.lights.resize(3);
  set.lights[2] = gpu_renderer::light{1, 1, 0, 0, 0.5f, 0.5f, 0};
  set.default_light = gpu_renderer::light{1, 1, 0, 0, 0.5f, 0.5f, 0};
  const wkz::floor_angle at2 = wkz::floor_angle_of(turned(90, 2));
  ASSERT_TRUE(at2.known);
  gpu_renderer::light_sample l = wkz::gpu::sample_light(set, at2, 0);
  EXPECT_EQ(l.index, 2);
  EXPECT_NEAR(l.x, 0, 1e-3);
  EXPECT_NEAR(l.z, -1, 1e-3);
  l = wkz::gpu::sample_light(set, wkz::floor_angle_of(turned(90)), 0);
  EXPECT_EQ(l.index, -1);
  EXPECT_NEAR(l.x, 1, 1e-6);
  EXPECT_NEAR(l.z, 0, 1e-6);
  // The built-in stage table: stage 0 the default light, 1-9 turning.
  const gpu_renderer::light_set zuvel = gpu_renderer::zk_zuvel_lights();
  ASSERT_EQ(zuvel.lights.size(), 10u);
  EXPECT_EQ(zuvel.lights[0].turns_with_floor, 0);
  EXPECT_EQ(zuvel.lights[3].pulse, 1);
  const double th = 27.43 * M_PI / 180;
  EXPECT_NEAR(zuvel.lights[3].x, 0.25 * std::cos(th) + 0.35 * std::sin(th), 1e-6);
  EXPECT_NEAR(zuvel.lights[3].z, 0.25 * std::sin(th) - 0.35 * std::cos(th), 1e-6);
  EXPECT_EQ(zuvel.params[4], 849.4911f);
}

TEST(gpu_settings, aspect_sides_and_clamps) {
  gpu_renderer& g = shared_renderer(true);
  struct row {
    double asked, aspect;
    int side;
  };
  for (const row& r : {row{16.0 / 9.0, 16.0 / 9.0, 118}, row{1.0, 4.0 / 3.0, 0}, row{4.0, 4.0, 705}, row{9.0, 4.0, 705},
                       row{4.0 / 3.0, 4.0 / 3.0, 0}}) {
    g.set_aspect(r.asked);
    EXPECT_DOUBLE_EQ(g.aspect(), r.aspect) << r.asked;
    EXPECT_EQ(g.inner().p1.margin, r.side) << r.asked;
    EXPECT_EQ(g.inner().p2.side_limit, r.side) << r.asked;
    if (r.side == 0) {
      EXPECT_EQ(g.inner().p1.ext_left, 0);
    }
  }
  for (auto [asked, stored] : {std::pair{7, 3}, {-5, -1}, {2, 2}}) {
    g.set_wings(asked);
    EXPECT_EQ(g.inner().p2.wings, stored);
  }
  g.set_wings(2);
  for (auto [asked, stored] : {std::pair{5, 2}, {-1, 0}, {1, 1}}) {
    g.set_lighting(asked, gpu_renderer::light_set{});
    EXPECT_EQ(g.lighting(), stored);
    EXPECT_EQ(g.inner().p2.lighting_on, stored > 0);
  }
  g.set_lighting(0, gpu_renderer::light_set{});
  for (auto [asked, stored] : {std::pair{0, 1}, {-3, 1}, {12, 8}, {3, 3}}) {
    g.set_scale(asked);
    EXPECT_EQ(g.scale(), stored);
  }
  g.set_scale(1);
}

// History entries of one draw event each, with these 3D records.
wkz::gpu::history_entry entry(uint64_t frame, const std::vector<wkz::geometry_record>& records) {
  wkz::gpu::history_entry e;
  e.frame = frame;
  wkz::pxu1_event d;
  d.kind = wkz::pxu1_event::draw;
  d.geometry = records;
  d.commands.resize(records.size());
  e.state.draws.push_back(d);
  return e;
}

wkz::geometry_record quad(uint32_t id, float x, float y, float size = 10, float w = 1) {
  wkz::geometry_record g;
  const float xs[4] = {x, x + size, x + size, x}, ys[4] = {y, y, y + size, y + size};
  for (int k = 0; k < 4; ++k) g.x[k] = xs[k], g.y[k] = ys[k], g.w[k] = w;
  g.match = 1;
  g.id = id;
  return g;
}

struct moved {
  std::vector<wkz::geometry_record> records;
  uint32_t blended = 0, total = 0;
};

moved between(const wkz::gpu::history_entry& older, const wkz::gpu::history_entry& newer, double t) {
  gpu_renderer r;  // no device: the geometry is CPU work
  moved m;
  r.inner().move_geometry(older, newer, t, m.blended, m.total);
  for (const wkz::pxu1_event& e : r.inner().between)
    for (const wkz::geometry_record& g : e.geometry) m.records.push_back(g);
  return m;
}

TEST(gpu_smooth, in_between_geometry) {
  {
    // Moved (10, 0) at every corner: halfway at t = 0.5.
    const moved m = between(entry(1, {quad(7, 100, 50)}), entry(2, {quad(7, 110, 50)}), 0.5);
    ASSERT_EQ(m.records.size(), 1u);
    EXPECT_EQ(m.blended, 1u);
    EXPECT_FLOAT_EQ(m.records[0].x[0], 105);
    EXPECT_FLOAT_EQ(m.records[0].x[1], 115);
    EXPECT_FLOAT_EQ(m.records[0].y[2], 60);
  }
  {
    // At t = 0 the older records are drawn and every partner counts; at
    // t = 1 the newer ones, with none blended.
    const auto O = entry(1, {quad(7, 100, 50)}), N = entry(2, {quad(7, 110, 50)});
    moved m = between(O, N, 0);
    EXPECT_FLOAT_EQ(m.records[0].x[0], 100);
    EXPECT_EQ(m.blended, 1u);
    m = between(O, N, 1);
    EXPECT_FLOAT_EQ(m.records[0].x[0], 110);
    EXPECT_EQ(m.blended, 0u);
  }
  {
    // An id twice in the older entry is ambiguous: not moved.
    const moved m = between(entry(1, {quad(7, 100, 50), quad(7, 200, 50)}), entry(2, {quad(7, 110, 50)}), 0.5);
    EXPECT_FLOAT_EQ(m.records[0].x[0], 110);
    EXPECT_EQ(m.blended, 0u);
  }
  {
    // Four partners among ten records: too few, nothing moves.
    std::vector<wkz::geometry_record> o, n;
    for (uint32_t i = 0; i < 10; ++i) {
      n.push_back(quad(i + 1, 20.0f * float(i), 100 + 2));
      if (i < 4) o.push_back(quad(i + 1, 20.0f * float(i), 100));
    }
    const moved m = between(entry(1, o), entry(2, n), 0.5);
    EXPECT_EQ(m.total, 10u);
    EXPECT_EQ(m.blended, 0u);
    EXPECT_FLOAT_EQ(m.records[0].y[0], 102);
  }
  {
    // A new part sharing two corners with a moved one follows at those two
    // corners and moves by their mean at the other two.
    const auto O = entry(1, {quad(7, 100, 50)});
    wkz::geometry_record part = quad(9, 120, 50);  // left edge on the moved quad's right edge
    const auto N = entry(2, {quad(7, 110, 50), part});
    const moved m = between(O, N, 0.5);
    ASSERT_EQ(m.records.size(), 2u);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(m.records[1].x[k], part.x[k] - 5) << k;
    EXPECT_EQ(m.records[1].collapsed, 0);
  }
}

// The rotation map bitmaps kept in line_buf: unchanged frames make no job,
// and a bitmap whose size keeps changing reuses its place instead of
// growing line_buf frame after frame.
TEST(gpu_pxu2_setup, plane_cache_stays_bounded) {
  frame_packet p;
  for (uint32_t seed = 1;; ++seed) {
    ASSERT_LT(seed, 200u) << "no generated packet with a rotating plane";
    p = random_packet(seed * 7919);
    gpu_pxu2 g;
    gpu_pxu2::frame_data fd;
    if (g.setup(p, 1, tarv_quirks::all(true), fd) && !fd.plane_jobs.empty() && fd.plane_jobs[0].job >= 0) break;
  }
  gpu_pxu2 g;
  gpu_pxu2::frame_data fd;
  ASSERT_TRUE(g.setup(p, 1, tarv_quirks::all(true), fd));
  const uint32_t base = fd.plane_jobs[0].base;
  ASSERT_TRUE(g.setup(p, 1, tarv_quirks::all(true), fd));
  EXPECT_TRUE(fd.plane_jobs.empty() || fd.plane_jobs[0].job < 0);  // cached
  uint32_t most = 0;
  for (int i = 0; i < 12; ++i) {
    p.pxu2_regs[0x03A / 2] = uint16_t((i & 1) ? 0x0500 : 0x0000);  // the plane size back and forth
    ASSERT_TRUE(g.setup(p, 1, tarv_quirks::all(true), fd));
    if (i >= 2) {
      EXPECT_LE(uint32_t(g.alloc), most) << i;
    }
    most = std::max(most, uint32_t(g.alloc));
  }
  (void)base;
}

}  // namespace
