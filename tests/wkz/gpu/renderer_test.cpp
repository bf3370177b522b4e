// GPU pictures against the software renderer's: the start-up self-check,
// the test scene at every scale and aspect, generated packets, a busy fight
// scene and widescreen sides.
#include <gtest/gtest.h>

#include "busy_packet.h"
#include "compare.h"
#include "random_packet.h"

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
// that the sides are compared.
TEST(gpu_pictures, the_test_scene_at_every_scale_and_aspect) {
  const std::vector<frame_packet> scene = gpu_renderer::test_scene();
  for (bool tarv : {true, false})
    for (int scale = 1; scale <= 4; ++scale)
      for (double aspect : {4.0 / 3.0, 16.0 / 9.0}) {
        const picture_diff d = run_both(tarv, scale, aspect, scene, aspect > 1.5 ? 15 : -1);
        EXPECT_TRUE(d.same()) << "tarv " << tarv << " scale " << scale << " aspect " << aspect << ": " << d.text();
      }
}

// Random characters, colours, layers, rotation sets, windows, colour
// calculation and PXU1 commands of every type and mode: the pictures agree
// pixel for pixel (with all quirks on or all off none of the drawing
// kernels' listed differences can arise).
TEST(gpu_pictures, generated_packets) {
  for (uint32_t seed = 1; seed <= 8; ++seed)
    for (bool tarv : {true, false})
      for (int scale : {1, 2}) {
        const frame_packet p = random_packet(seed * 7919);
        const bool wide = (seed & 1) != 0;
        const picture_diff d = run_both(tarv, scale, wide ? 16.0 / 9.0 : 4.0 / 3.0, {p}, wide ? 15 : -1);
        EXPECT_TRUE(d.same()) << "seed " << seed << " tarv " << tarv << " scale " << scale << ": " << d.text();
      }
}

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

}  // namespace
