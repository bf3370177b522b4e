// GPU pictures against the software renderer's: the start-up self-check,
// the test scene at every scale and aspect, generated packets, a busy fight
// scene and widescreen sides.
#include <gtest/gtest.h>

#include <algorithm>

#include "busy_packet.h"
#include "compare.h"
#include "random_packet.h"
#include "wkz/gpu/gpu_state.h"

namespace {

using wkz::frame_packet;
using wkz::gpu_renderer;
using wkz::tarv_quirks;
using namespace wkz_test;

TEST(gpu_self_check, the_test_scene_and_the_callers_packets) {
  SDL_GPUDevice* d = gpu_device();
  ASSERT_NE(d, nullptr);
  for (bool tarv : {true, false}) {
    std::string why = "unset";
    EXPECT_TRUE(gpu_renderer::self_check(d, 1, tarv_quirks::all(tarv), {random_packet(5)}, &why)) << tarv << why;
    EXPECT_TRUE(why.empty());
  }
}

// The test scene at scales 1 to 4 in both quirk modes, also widescreen so
// that the sides are compared: each case a test of its own (each one
// seconds of work for the software driver, on one thread).
class test_scene_at : public testing::TestWithParam<std::tuple<bool, int, double>> {};

TEST_P(test_scene_at, every_scale_and_aspect) {
  const auto [tarv, scale, aspect] = GetParam();
  const picture_diff d = run_both(tarv, scale, aspect, gpu_renderer::test_scene(), aspect > 1.5 ? 15 : -1);
  EXPECT_TRUE(d.same()) << "tarv " << tarv << " scale " << scale << " aspect " << aspect << ": " << d.text();
}

INSTANTIATE_TEST_SUITE_P(gpu_pictures, test_scene_at,
                         testing::Combine(testing::Bool(), testing::Range(1, 5),
                                          testing::Values(4.0 / 3.0, 16.0 / 9.0)));

// Random characters, colours, layers, rotation sets, windows, colour
// calculation and PXU1 commands of every type and mode: the pictures agree
// pixel for pixel (with all quirks on or all off none of the drawing
// kernels' listed differences can arise). Seeds 1 to 8, the odd ones
// widescreen, each in both quirk modes at scales 1 and 2.
class generated_packets : public testing::TestWithParam<std::tuple<uint32_t, bool, int>> {};

TEST_P(generated_packets, agree) {
  const auto [seed, tarv, scale] = GetParam();
  const frame_packet p = random_packet(seed * 7919);
  const bool wide = (seed & 1) != 0;
  const picture_diff d = run_both(tarv, scale, wide ? 16.0 / 9.0 : 4.0 / 3.0, {p}, wide ? 15 : -1);
  EXPECT_TRUE(d.same()) << "seed " << seed << " tarv " << tarv << " scale " << scale << ": " << d.text();
}

INSTANTIATE_TEST_SUITE_P(gpu_pictures, generated_packets,
                         testing::Combine(testing::Range(1u, 9u), testing::Bool(), testing::Values(1, 2)));

TEST(gpu_pictures, a_busy_fight_scene) {
  const frame_packet p = busy_packet();
  for (bool tarv : {true, false})
    for (int scale : {1, 3}) {
      const picture_diff d = run_both(tarv, scale, 4.0 / 3.0, {p});
      EXPECT_TRUE(d.same()) << "tarv " << tarv << " scale " << scale << ": " << d.text();
    }
}

// NBG0 as the head-up layer: character a in even cells and b in odd ones
// across the picture, character 2 (blue) in the cells only the sides show.
pxu2_scene side_scene(uint16_t a, uint16_t b) {
  pxu2_scene s;
  s.nbg(0, 4, 3);
  s.character(1, [](int, int) { return 1; });
  s.character(2, [](int, int) { return 2; });
  s.character(3, [](int, int) { return 3; });
  s.character(5, [](int x, int y) { return (x * 7 + y * 3) % 5 == 0 ? 1 : 3; });
  s.colour(1, 31, 0, 0);
  s.colour(2, 0, 0, 31);
  s.colour(3, 0, 31, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) s.name(4, x, y, (x >= 40) ? 2 : (x & 1) ? b : a);
  s.back(0x20000, 0x0210);
  return s;
}

TEST(gpu_pictures, widescreen_sides) {
  std::vector<std::pair<const char*, frame_packet>> scenes;
  scenes.push_back({"flat", side_scene(1, 1).p});
  scenes.push_back({"periodic", side_scene(1, 3).p});
  scenes.push_back({"irregular", side_scene(5, 1).p});
  {
    // Periodic bands of lines between irregular ones: the irregular lines
    // borrow their neighbours' pattern.
    pxu2_scene s = side_scene(1, 3);
    for (int y = 0; y < 64; ++y)
      if ((y / 3) & 1)
        for (int x = 0; x < 40; ++x) s.name(4, x, y, (x * 13 + y) % 3 == 0 ? 5 : 1);
    scenes.push_back({"borrowed", s.p});
  }
  {
    pxu2_scene s = side_scene(1, 1);
    s.reg(0x0F0, 0x0007);
    s.colour(9, 31, 31, 31);
    vram v;
    v.put(0, cmd{0x0004, 0x00C0, 0x0009, 0, 0, -20, 10, -10, 10, -10, 19, -20, 19});
    v.put(1, cmd{0x0004, 0x00C0, 0x0009, 0, 0, 330, 40, 350, 40, 350, 60, 330, 60});
    pxu1_event e = draw_event(v, 2);
    e.framebuffer = 0;
    for (wkz::command_record& r : e.commands) r.sys_clip_x2 = 400;
    s.p.events.push_back(e);
    scenes.push_back({"sprites", s.p});
  }
  {
    pxu2_scene s = side_scene(1, 3);
    s.nbg(1, 6, 5);
    s.character(4, [](int, int) { return 4; });
    s.colour(4, 31, 31, 0);
    for (int x = 0; x < 64; ++x) s.name(6, x, 0, 4);
    scenes.push_back({"covered", s.p});
  }
  for (auto& [name, p] : scenes)
    for (bool tarv : {true, false})
      for (int scale : {1, 2}) {
        const picture_diff d = run_both(tarv, scale, 16.0 / 9.0, {p}, 1);
        EXPECT_TRUE(d.same()) << name << " tarv " << tarv << " scale " << scale << ": " << d.text();
      }
}

// A white polygon at column x on a blue backdrop, erased and drawn into
// framebuffer 0 and shown, with its 3D corners captured as vertex set 7.
frame_packet smooth_frame(uint64_t frame, int x) {
  pxu2_scene s;
  s.reg(0x0F0, 0x0007);
  s.colour(9, 31, 31, 31);
  s.back(0x20000, 0x7C00);
  vram v;
  v.put(0,
        cmd{0x0004, 0x00C0, 0x0009, 0, 0, int16_t(x), 60, int16_t(x + 40), 60, int16_t(x + 40), 120, int16_t(x), 120});
  pxu1_event e = draw_event(v, 1);
  e.framebuffer = 0;
  wkz::geometry_record g;
  const float gx[4] = {float(x), float(x + 40), float(x + 40), float(x)}, gy[4] = {60, 60, 120, 120};
  for (int k = 0; k < 4; ++k) g.x[k] = gx[k], g.y[k] = gy[k], g.w[k] = 1;
  g.match = 1;
  g.id = 7;
  e.geometry.push_back(g);
  s.p.events.erase(s.p.events.begin() + 1);  // only framebuffer 0 is erased
  s.p.events.push_back(e);
  s.p.display_fb = 0;
  s.p.frame = frame;
  return s.p;
}

// The leftmost column of white on row 90 (-1 when none).
int white_from(gpu_renderer& g) {
  const std::vector<uint32_t>& px = g.picture();
  for (int x = 0; x < g.width(); ++x)
    if (px.size() > size_t(90 * g.width() + x) && (px[size_t(90 * g.width() + x)] & 0xFFFFFF) == 0xFFFFFF) return x;
  return -1;
}

// In-between pictures in the hardware model: at t = 0 the older frame's
// drawing, exactly as the software renderer draws that frame; with 3D
// models the polygon halfway between the two frames.
TEST(gpu_pictures, smooth_in_between_pictures) {
  gpu_renderer& g = shared_renderer(false);
  g.set_tarv_quirks(tarv_quirks::all(false));
  g.set_scale(1);
  g.set_aspect(4.0 / 3.0);
  g.set_hud_layers(-1);
  const frame_packet a = smooth_frame(100, 100), b = smooth_frame(101, 120);
  const std::vector<const frame_packet*> held = {&a, &b};
  for (bool models : {false, true}) {
    g.set_3d(models);
    g.reset();
    g.set_smooth(true);
    gpu_renderer::smooth_info info;
    EXPECT_FALSE(g.compose_smooth(100.5, held, &info));  // no history yet
    g.apply(a, true);
    const int at_a = white_from(g);
    g.apply(b, true);
    const int at_b = white_from(g);
    ASSERT_GE(at_a, 0);
    EXPECT_EQ(at_b, at_a + 20);
    ASSERT_TRUE(g.compose_smooth(101.0, held, &info));
    EXPECT_EQ(info.older_frame, 100u);
    EXPECT_EQ(info.newer_frame, 101u);
    EXPECT_EQ(info.pxu2_frame, 100u);
    EXPECT_EQ(info.t, 0.0);
    EXPECT_EQ(info.blended, 1u);
    EXPECT_EQ(info.total, 1u);
    EXPECT_EQ(info.planes_mixed, 0);
    EXPECT_EQ(white_from(g), at_a) << models;
    if (!models) {
      wkz::renderer c(1, tarv_quirks::all(false));
      c.apply(a, true);
      const picture_diff d = diff(g, c);
      EXPECT_TRUE(d.same()) << d.text();
    }
    ASSERT_TRUE(g.compose_smooth(101.5, held, &info));
    EXPECT_EQ(info.t, 0.5);
    // Without 3D models the captured corners are not drawn: the newer
    // frame's drawing; with them the polygon is halfway.
    EXPECT_NEAR(white_from(g), models ? at_a + 10 : at_b, 1) << models;
    g.set_smooth(false);
    EXPECT_FALSE(g.compose_smooth(101.5, held, &info));
  }
  g.set_3d(false);
}

// Picture sizes: a new size makes new textures (a new generation) and the
// retired ones go again once the presenter moved on, however often the
// size changes.
TEST(gpu_pictures, texture_generations) {
  gpu_renderer& g = shared_renderer(true);
  g.set_scale(1);
  g.set_aspect(4.0 / 3.0);
  g.reset();
  pxu2_scene narrow, wide;
  wide.reg(0x000, 0x8001);  // 352 dots
  g.apply(narrow.p, true);
  const uint64_t first = g.texture_generation();
  EXPECT_EQ(g.width(), 320);
  EXPECT_NE(g.texture(), nullptr);
  EXPECT_EQ(g.picture().size(), size_t(320 * 224));
  g.apply(narrow.p, true);
  EXPECT_EQ(g.texture_generation(), first);
  for (int i = 0; i < 10; ++i) {
    g.apply((i & 1) ? narrow.p : wide.p, true);
    EXPECT_EQ(g.texture_generation(), first + uint64_t(i) + 1);
    EXPECT_EQ(g.width(), (i & 1) ? 320 : 352);
    EXPECT_EQ(g.picture().size(), size_t(g.width() * 224));
    g.presented(g.texture_generation());
    EXPECT_LE(g.inner().retired.size(), 3u);
  }
}

// What the GPU path doesn't draw faithfully is told once each, however many
// frames meet it.
TEST(gpu_pictures, features_not_drawn_are_told_once) {
  std::unique_ptr<gpu_renderer> g = gpu_renderer::create(1, tarv_quirks::all(true), gpu_device());
  ASSERT_NE(g, nullptr);
  pxu2_scene s;
  s.reg(0x000, 0x8004);  // exclusive monitor mode
  s.reg(0x022, 0x0001);  // mosaic
  for (int i = 0; i < 3; ++i) g->apply(s.p, true);
  const std::vector<std::string> notes = g->unported();
  for (const char* n : {"PXU2 exclusive monitor mode (HRES 4-7)", "PXU2 mosaic"})
    EXPECT_EQ(std::count(notes.begin(), notes.end(), n), 1) << n;
}

// Aspect 4 at scale 8 on the 704-dot mode: framebuffers of 226 MB and a
// picture 16,896 pixels wide, beyond the software driver's buffers and any
// GPU's textures. The renderer says once that it can't, makes nothing of
// that size, and the caller draws on the CPU.
TEST(gpu_pictures, a_picture_beyond_the_gpu) {
  testing::internal::CaptureStderr();
  std::unique_ptr<gpu_renderer> g = gpu_renderer::create(1, tarv_quirks::all(true), gpu_device());
  ASSERT_NE(g, nullptr);
  g->set_scale(8);
  g->set_aspect(4.0);
  pxu2_scene s;
  s.reg(0x000, 0x8003);
  EXPECT_TRUE(g->usable());
  g->apply(s.p, true);
  g->apply(s.p, true);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(g->usable());
  EXPECT_TRUE(g->picture().empty());
  const std::string line = " is beyond this GPU: pictures are drawn on the CPU\n";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("gpu renderer: a buffer of"), std::string::npos) << log;
}

}  // namespace
