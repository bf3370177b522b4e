// The software renderer's frame: worker counts, scale, aspect and side
// widths, notes, timings, and the all-commands test scene as a fixed,
// deterministic picture.
#include "wkz/video/renderer.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "support/child_process.h"
#include "wkz/video/pxu2_fixture.h"
#include "wkz/video/test_scene.h"

namespace {

using namespace wkz;
using namespace wkz_test;

TEST(renderer, worker_count_rule) {
  // A set variable wins over the core count and is clamped to 1 to 64, with text that is no number
  // giving 1. Unset, the rows give half the cores, at least 1 and at most 8 (6 gives 3, 32 gives
  // 8), while a count of 0 gives 4.
  struct c {
    const char* env;
    int hw, n;
  } cases[] = {{"0", 16, 1},    {"x", 16, 1},     {"100", 16, 64}, {"5", 1, 5},    {nullptr, 1, 1},
               {nullptr, 6, 3}, {nullptr, 32, 8}, {nullptr, 0, 4}, {nullptr, 2, 1}};
  for (const auto& k : cases) EXPECT_EQ(render_threads_for(k.env, k.hw), k.n) << (k.env ? k.env : "unset") << k.hw;
  row_pool pool(3);
  // The caller works too, so one worker needs no pool threads, and asking for 8 is capped at the 3
  // the pool has.
  EXPECT_EQ(workers(1, &pool).threads(), 0);
  EXPECT_EQ(workers(8, &pool).threads(), 3);
  // One item runs once on the caller even with pool threads.
  workers w(8, &pool);
  int calls = 0;
  const std::thread::id me = std::this_thread::get_id();
  w.run(1, [&](int i) {
    EXPECT_EQ(i, 0);
    EXPECT_EQ(std::this_thread::get_id(), me);
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  // Every item once under contention.
  std::vector<std::atomic<int>> seen(1000);
  // The items run on several threads, hence the atomic counters. They are read right after the
  // last round, so run must not return before its items are done.
  for (int round = 0; round < 20; ++round) w.run(1000, [&](int i) { seen[size_t(i)]++; });
  for (auto& s : seen) EXPECT_EQ(s.load(), 20);
}

TEST(renderer, default_workers_count_the_cores_the_process_may_use) {
  // A child pinned to k of the allowed cores sizes its workers from k, as
  // the row pool does, not from the machine's hardware threads.
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  for (int k : {2, 5}) {
    // The list ascends, so once k exceeds the allowed cores the later entries do too.
    if (k > CPU_COUNT(&all)) break;
    // Clearing the variables inside the child leaves the parent's environment alone, and they must
    // be unset because the expected size is computed with a null setting. The outcome travels back
    // as 0 or 1 for the parent to check.
    const auto sized_from_k = [k] {
      unsetenv("WKZ_RENDER_THREADS");
      unsetenv("ZK2_THREADS");
      return workers().threads() == workers(render_threads_for(nullptr, k)).threads() ? 0 : 1;
    };
    EXPECT_EQ(in_child_on_cores(k, sized_from_k), 0) << k << " cores";
  }
}

frame_packet wide_packet(uint16_t r0, uint8_t fb_mode) {
  pxu2_scene s;
  s.reg(0x000, r0);
  s.p.fb_mode = fb_mode;
  return s.p;
}

TEST(renderer, aspect_margins_and_side_widths) {
  renderer r(1, tarv_quirks::all(false), 1);
  struct m {
    double aspect;
    int margin;
  } margins[] = {{4.0 / 3, 0}, {16.0 / 10, 71}, {16.0 / 9, 118}, {21.0 / 9, 265}, {4, 705}, {1.0, 0}, {5, 705}};
  // The margins fit 352 * (aspect / (4/3) - 1), cut to a whole number plus one: 16:9 gives 117.33
  // and so 118, 21:9 gives 264 and so 265. At 4:3 the margin is 0.
  for (const auto& k : margins) {
    r.set_aspect(k.aspect);
    EXPECT_EQ(r.pxu1().margin, k.margin) << k.aspect;
  }
  // The loop ended on 5, which is held to the upper limit of 4; below, 1.0 is raised to 4:3.
  EXPECT_EQ(r.aspect(), 4.0);
  r.set_aspect(1.0);
  EXPECT_EQ(r.aspect(), 4.0 / 3);
  EXPECT_EQ(r.pxu1().ext_left + r.pxu1().ext_right + r.pxu1().ext_from, 0);

  r.set_aspect(16.0 / 9);
  struct w {
    uint16_t r0;
    uint8_t fb_mode;
    int left, right, from;
  } widths[] = {
      {0x8001, 0, 58, 59, 351}, {0x8003, 0, 59, 59, 351}, {0x8003, 1, 117, 118, 703}, {0x8003, 0xFF, 117, 118, 703}};
  // The last picture column is in `from`: 351 or 703. At 16:9 both sides of a 704-dot line
  // together add 235 dots, split 117 and 118.
  for (const auto& k : widths) {
    r.apply(wide_packet(k.r0, k.fb_mode), false);
    EXPECT_EQ(r.pxu1().ext_left, k.left) << std::hex << k.r0 << " " << int(k.fb_mode);
    EXPECT_EQ(r.pxu1().ext_right, k.right);
    EXPECT_EQ(r.pxu1().ext_from, k.from);
  }
  // Setting the same aspect again keeps the framebuffers.
  const uint16_t* before = r.pxu1().framebuffers[0].data();
  r.set_aspect(16.0 / 9);
  EXPECT_EQ(r.pxu1().framebuffers[0].data(), before);
}

TEST(renderer, scale_waits_for_an_erase) {
  renderer r(2, tarv_quirks::all(true), 1);
  r.set_scale(0);
  EXPECT_EQ(r.scale(), 1);
  r.set_scale(12);
  EXPECT_EQ(r.scale(), 8);
  r.set_scale(3);
  frame_packet p = test_scene()[1];  // a swap only
  r.apply(p, true);
  // The requested scale is 3 by now, but a packet without an erase still draws at the old 2, so
  // the width is 320 * 2.
  EXPECT_EQ(r.pxu1().scale(), 2);
  EXPECT_EQ(r.width(), 640);
  r.apply(test_scene()[0], true);
  EXPECT_EQ(r.pxu1().scale(), 3);
  EXPECT_EQ(r.width(), 960);
  r.set_wings(-5);
  EXPECT_EQ(r.pxu2().wings, -1);
  r.set_wings(7);
  EXPECT_EQ(r.pxu2().wings, 3);
}

TEST(renderer, compose_false_keeps_the_picture) {
  renderer r(1, tarv_quirks::all(false), 1);
  const std::vector<frame_packet> scene = test_scene();
  r.apply(scene[0], true);
  r.apply(scene[1], true);
  const std::vector<uint32_t> pic = r.picture();
  r.apply(scene[0], false);
  // Applying scene[0] again without composing must leave the last composed pixels and width
  // untouched, yet the first timing still has to be positive.
  EXPECT_EQ(r.picture(), pic);
  EXPECT_EQ(r.width(), 320);
  EXPECT_GT(r.last_timing().first, 0.0);
  EXPECT_LT(r.last_timing().second, 1.0);
}

TEST(renderer, notes_are_listed_once) {
  renderer r(1, tarv_quirks::all(true), 1);
  frame_packet p = test_scene()[0];
  // A colour mode 6 normal sprite, met twice.
  auto vram = std::make_shared<std::vector<uint8_t>>(*p.events[2].vram);
  (*vram)[4] = 0x00;
  (*vram)[5] = 0x30;
  // Bytes 4 and 5 form the word 0x0030, whose bits 3 to 5 hold 6. The edit goes into a copy
  // because the VRAM is held by shared pointer.
  p.events[2].vram = vram;
  p.pxu2_regs[0] |= 4;        // exclusive monitor mode
  // Registers are 16-bit words, so a byte offset is halved to index them.
  p.pxu2_regs[0x22 / 2] = 1;  // mosaic
  r.apply(p, true);
  r.apply(p, true);
  const std::vector<std::string> notes = r.unported();
  // The set drops repeats, so equal sizes prove that the second apply added no note twice.
  const std::set<std::string> unique(notes.begin(), notes.end());
  EXPECT_EQ(unique.size(), notes.size());
  EXPECT_TRUE(unique.count("PXU1 sprite colour mode 6 (TARV draws random pixels)"));
  EXPECT_TRUE(unique.count("PXU2 exclusive monitor mode (HRES 4-7)"));
  EXPECT_TRUE(unique.count("PXU2 mosaic"));
}

uint64_t fnv(const std::vector<uint32_t>& v) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t x : v)
    for (int k = 0; k < 4; ++k) {
      // FNV-1a taken byte by byte, low byte first, so the hash does not depend on the host's byte
      // order.
      h ^= (x >> (8 * k)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  return h;
}

// The test scene's picture, drawn with `n` workers. The hashes below were
// made once from these pictures; a change in any pixel changes them.
uint64_t scene_hash(bool tarv, int scale, double aspect, int n, row_pool* pool) {
  renderer r(scale, tarv_quirks::all(tarv), n, pool);
  r.set_aspect(aspect);
  // One renderer takes the packets in order, as later ones build on the state earlier ones leave,
  // such as a swap showing what was drawn before.
  for (const frame_packet& p : test_scene()) r.apply(p, true);
  // Shifts bind tighter than ^, so the width lands in bits 48 and up and the height from bit 32.
  // Equal pixels in a different shape therefore hash differently.
  return fnv(r.picture()) ^ uint64_t(r.width()) << 48 ^ uint64_t(r.height()) << 32;
}

TEST(renderer, the_test_scene_is_a_fixed_picture_for_any_worker_count) {
  struct golden {
    bool tarv;
    int scale;
    double aspect;
    uint64_t hash;
  };
  const golden cases[] = {
      {true, 1, 4.0 / 3, 0xd3618cbd0208c25full},  {true, 2, 4.0 / 3, 0x1bc16224a737dc24ull},
      {false, 1, 4.0 / 3, 0x5c8713d9d7688cbdull}, {false, 2, 4.0 / 3, 0x1c469a2b4eeb0324ull},
      {true, 2, 16.0 / 9, 0x5d59815644087edcull}, {false, 3, 21.0 / 9, 0x9f589efe14b6b35eull},
  };
  row_pool pool(7);
  for (const golden& g : cases) {
    SCOPED_TRACE(testing::Message() << (g.tarv ? "tarv" : "hardware") << " scale " << g.scale << " aspect "
                                    << g.aspect);
    // The single-worker hash is the reference, so a difference caused by dividing the work shows
    // apart from a changed picture, which fails only the stored hash.
    const uint64_t one = scene_hash(g.tarv, g.scale, g.aspect, 1, &pool);
    EXPECT_EQ(scene_hash(g.tarv, g.scale, g.aspect, 8, &pool), one);
    EXPECT_EQ(scene_hash(g.tarv, g.scale, g.aspect, 3, &pool), one);
    EXPECT_EQ(one, g.hash) << std::hex << "0x" << one;
  }
}

}  // namespace
