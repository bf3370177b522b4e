// Guarded patches: landing once, landing again after the game rewrites its
// bytes, the dovivailer told of WRAM-H patches; the routines the patches
// write, run on the SH-2 interpreter; the scroll hooks on made-up state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "wkz/board.h"
#include "wkz/patches.h"
#include "wkz_test/forge.h"
#include "wkz_test/recording_engine.h"

namespace {

using wkz::game;
using wkz_test::forge_crc;
using wkz_test::recording_engine;

struct WkzPatches : testing::Test {
  wkz::board b{std::vector<uint8_t>(0x80000), {}, {}, game::zkpello};
  recording_engine* engine = nullptr;
  void SetUp() override {
    auto e = std::make_unique<recording_engine>();
    engine = e.get();
    b.rec = std::move(e);
  }
  std::vector<uint8_t>& ram(uint32_t a) { return (a & 0x07F00000) == 0x00200000 ? b.wram_l : b.wram_h; }
  // Puts bytes with the patch's guard where it goes.
  void unpatched(const wkz::patch& p) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(forge_crc(p.length, p.guard, bytes)) << p.text;
    std::memcpy(ram(p.address).data() + (p.address & 0xFFFFF), bytes.data(), bytes.size());
  }
  bool landed(const wkz::patch& p) {
    return std::memcmp(ram(p.address).data() + (p.address & 0xFFFFF), p.bytes.data(), p.length) == 0;
  }
  // Runs SH-2 code on the master until it returns to a spin at 0x06040000.
  void run_at(uint32_t pc) {
    sh2::sh7604& c = b.cpu(0);
    b.write(0, 0x06040000, 0xAFFE0009, 4);
    c.st.PC = pc;
    c.st.PR = 0x06040000;
    c.st.R[15] = 0x060F0000;
    for (int i = 0; i < 200 && !(c.st.PC == 0x06040000 && c.st.delay == 0); ++i) {
      c.st.icount = 1;
      c.execute_run();
    }
    ASSERT_EQ(c.st.PC, 0x06040000u);
  }
  uint32_t rd32(uint32_t a) { return b.read(0, a, 4); }
};

TEST(WkzPatchSets, Crc) {
  const char* text = "123456789";
  EXPECT_EQ(wkz::crc32_of(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

TEST(WkzPatchSets, WidescreenShapes) {
  EXPECT_TRUE(wkz::widescreen_patches(game::zkpello, 4.0 / 3.0).patches.empty());
  EXPECT_TRUE(wkz::widescreen_patches(game::grondel, 16.0 / 9.0).patches.empty());
  const wkz::patch_set p = wkz::widescreen_patches(game::zkpello, 16.0 / 9.0);
  ASSERT_EQ(p.patches.size(), 5u);
  EXPECT_EQ(p.patches[0].length, 44u);
  EXPECT_EQ(p.patches[1].bytes, (std::vector<uint8_t>{0x00, 0x09, 969 >> 8, 969 & 0xFF}));
  EXPECT_EQ(p.patches[2].bytes, (std::vector<uint8_t>{843 >> 8, 843 & 0xFF}));
  // The box routine's literal holds a = 587 in both halves.
  EXPECT_EQ(std::vector<uint8_t>(p.patches[0].bytes.begin() + 28, p.patches[0].bytes.begin() + 32),
            (std::vector<uint8_t>{0x02, 0x4B, 0x02, 0x4B}));
  const wkz::patch_set z = wkz::widescreen_patches(game::zkzuvel, 16.0 / 9.0);
  ASSERT_EQ(z.patches.size(), 5u);
  EXPECT_EQ(z.patches[0].bytes, (std::vector<uint8_t>{0xFF, 0x80, 831 >> 8, 831 & 0xFF}));  // -128, 831
  EXPECT_EQ(z.patches[3].length, 40u);
  // A huge or broken aspect stays inside the halfwords.
  const wkz::patch_set huge = wkz::widescreen_patches(game::zkzuvel, 1e12);
  ASSERT_EQ(huge.patches.size(), 5u);
  EXPECT_EQ(huge.patches[0].bytes, (std::vector<uint8_t>{0xFD, 0x36, 0x05, 0x89}));  // -714, 1417: aspect 4
  EXPECT_TRUE(wkz::widescreen_patches(game::zkpello, NAN).patches.empty());
}

TEST_F(WkzPatches, LandsOnceAndAgainAfterTheGameRewritesIt) {
  wkz::patch_set set = wkz::widescreen_patches(game::zkpello, 16.0 / 9.0);
  for (const auto& p : set.patches) unpatched(p);
  set.apply(b);
  EXPECT_EQ(set.applied, 5u);
  for (const auto& p : set.patches) EXPECT_TRUE(landed(p)) << p.text;
  ASSERT_EQ(engine->written.size(), 5u);
  EXPECT_EQ(engine->written[0], std::make_pair(0x2A98Cu, 44u));
  set.apply(b);
  EXPECT_EQ(set.applied, 5u);  // the guards no longer match
  unpatched(set.patches[2]);   // the game copies its code in again
  set.apply(b);
  EXPECT_EQ(set.applied, 6u);
  EXPECT_TRUE(landed(set.patches[2]));
}

TEST_F(WkzPatches, RegionsAndLengths) {
  wkz::patch_set set;
  auto p = [](uint32_t address, uint32_t length, size_t bytes) {
    wkz::patch q;
    q.address = address;
    q.length = length;
    q.bytes.assign(bytes, 0xAB);
    q.guard = wkz::crc32_of(std::vector<uint8_t>(length, 0).data(), length);
    return q;
  };
  set.patches.push_back(p(0x26001000, 4, 4));  // cache-through WRAM-H
  set.patches.push_back(p(0x05C00000, 4, 4));  // not a work RAM
  set.patches.push_back(p(0x06002000, 4, 3));  // a byte short
  set.patches.push_back(p(0x060FFFFE, 4, 4));  // past the end of WRAM-H
  set.patches.push_back(p(0x00201000, 4, 4));  // WRAM-L: the dovivailer isn't told
  set.apply(b);
  EXPECT_EQ(set.applied, 2u);
  EXPECT_EQ(b.wram_h[0x1000], 0xAB);
  EXPECT_EQ(b.wram_h[0x2000], 0);
  EXPECT_EQ(b.wram_l[0x1000], 0xAB);
  ASSERT_EQ(engine->written.size(), 1u);
  EXPECT_EQ(engine->written[0].first, 0x1000u);
}

TEST_F(WkzPatches, PelloBoxRoutineRuns) {
  const int a = 587;
  const std::vector<uint8_t> code = wkz::pello_box_routine(a);
  std::memcpy(b.wram_h.data() + 0x2A98C, code.data(), code.size());
  b.write(0, 0x0602A9B8 + 2 * 4, 0x00100020, 4);  // box 2 of the table after the routine
  b.cpu(0).st.R[4] = 2;
  run_at(0x0602A98C);
  EXPECT_EQ(b.read(0, 0x06097A94, 2), 0x0202u);
  const uint32_t want = ((0x10u + a) << 16) | (0x20u + a);
  EXPECT_EQ(rd32(0x0602A900), want);
  EXPECT_EQ(rd32(0x0602AB84), want);
}

TEST_F(WkzPatches, ZuvelDivideRunsOnTheDivider) {
  wkz::board z{std::vector<uint8_t>(0x80000), {}, {}, game::zkzuvel};
  wkz::patch_set set = wkz::widescreen_patches(game::zkzuvel, 16.0 / 9.0);
  const wkz::patch& copy = set.patches[3];
  std::memcpy(z.wram_h.data() + 0xE8100, copy.bytes.data(), copy.length);
  z.write(0, 0x06040000, 0xAFFE0009, 4);
  struct q {
    int32_t n, d;
  } cases[] = {{3, 2}, {-3, 2}, {1000, -7}, {0x7FFF, 3}};
  for (const auto& c : cases) {
    sh2::sh7604& cpu = z.cpu(0);
    cpu.st.R[4] = uint32_t(c.n);
    cpu.st.R[5] = uint32_t(c.d);
    cpu.st.SR = 0;
    cpu.st.PC = 0x060E8100;
    cpu.st.PR = 0x06040000;
    cpu.st.R[15] = 0x060F0000;
    for (int i = 0; i < 100 && !(cpu.st.PC == 0x06040000 && cpu.st.delay == 0); ++i) {
      cpu.st.icount = 1;
      cpu.execute_run();
    }
    EXPECT_EQ(int32_t(cpu.st.R[0]), int32_t((int64_t(c.n) * 65536) / c.d)) << c.n << "/" << c.d;
    EXPECT_EQ(cpu.st.SR & 0xF0, 0u);  // the mask restored
  }
  // Not written over RAM that is in use.
  wkz::board used{std::vector<uint8_t>(0x80000), {}, {}, game::zkzuvel};
  used.wram_h[0xE8127] = 1;
  set.apply(used);
  EXPECT_EQ(used.wram_h[0xE8100], 0);
  wkz::board free_ram{std::vector<uint8_t>(0x80000), {}, {}, game::zkzuvel};
  set.apply(free_ram);
  EXPECT_EQ(free_ram.wram_h[0xE8100], 0x4F);
}

TEST_F(WkzPatches, ZuvelDepthRoutineRuns) {
  wkz::board z{std::vector<uint8_t>(0x80000), {}, {}, game::zkzuvel};
  wkz::patch_set fixes = wkz::game_fixes(game::zkzuvel);
  const wkz::patch& routine = fixes.patches[3];
  ASSERT_EQ(routine.address, 0x060E8080u);
  std::vector<uint8_t>& ram = z.wram_h;
  auto put = [&](uint32_t a, uint32_t v) {
    for (int k = 0; k < 4; ++k) ram[(a & 0xFFFFF) + uint32_t(k)] = uint8_t(v >> (24 - 8 * k));
  };
  fixes.apply(z);  // the free RAM at 0x060E8080 is zero: the routine lands
  EXPECT_EQ(std::memcmp(ram.data() + 0xE8080, routine.bytes.data(), routine.length), 0);
  const int32_t m[3] = {0x00012000, -0x00008000, 0x00030000}, pt[3] = {0x00050000, 0x00020000, -0x00010000};
  for (int i = 0; i < 3; ++i) {
    put(0x0609D828 + 4 * uint32_t(i), uint32_t(m[i]));
    put(0x06050000 + 4 * uint32_t(i), uint32_t(pt[i]));
  }
  put(0x0609D83C, 0x00001000);
  z.write(0, 0x06040000, 0xAFFE0009, 4);
  sh2::sh7604& cpu = z.cpu(0);
  cpu.st.R[4] = 0x06050000;
  cpu.st.PC = 0x060E8080;
  cpu.st.PR = 0x06040000;
  cpu.st.SR = 0;
  for (int i = 0; i < 100 && !(cpu.st.PC == 0x06040000 && cpu.st.delay == 0); ++i) {
    cpu.st.icount = 1;
    cpu.execute_run();
  }
  int64_t sum = 0;
  for (int i = 0; i < 3; ++i) sum += int64_t(m[i]) * pt[i];
  EXPECT_EQ(cpu.st.R[0], uint32_t(uint64_t(sum) >> 16) + 0x1000u);
}

TEST_F(WkzPatches, FixesAndNotices) {
  wkz::patch_set notices = wkz::free_play_notices(game::zkpello);
  ASSERT_EQ(notices.patches.size(), 4u);
  for (const auto& p : notices.patches) unpatched(p);
  notices.apply(b);
  for (const auto& p : notices.patches) EXPECT_TRUE(landed(p)) << p.text;
  // The image in WRAM-L is not the dovivailer's business; the string is.
  ASSERT_EQ(engine->written.size(), 3u);
  EXPECT_EQ(engine->written[0].first, 0x3C664u);
  EXPECT_EQ(notices.patches[1].length, 154u);
  EXPECT_TRUE(wkz::game_fixes(game::zkpello).patches.empty());
  EXPECT_TRUE(wkz::attract_effects(game::zkzuvel).patches.empty());
  EXPECT_TRUE(wkz::free_play_notices(game::grondel).patches.empty());
  // The Zuvel game's image hook keeps its blank cells blank.
  wkz::board z{std::vector<uint8_t>(0x80000), {}, {}, game::zkzuvel};
  wkz::patch_set zn = wkz::free_play_notices(game::zkzuvel);
  z.wram_h[0xEA010] = 7;
  zn.apply(z);
  EXPECT_EQ(z.wram_h[0xEA010], 0);
  EXPECT_EQ(wkz::game_fixes(game::zkzuvel).patches.size(), 8u);
}

TEST_F(WkzPatches, ParallaxPatchAndLogHook) {
  unsetenv("WKZ_PARALLAX_LOG");
  wkz::patch_set set = wkz::parallax_patches(game::zkpello);
  ASSERT_EQ(set.patches.size(), 1u);
  EXPECT_EQ(set.hooks.size(), 1u);
  EXPECT_EQ(set.patches[0].bytes[4], 0xD0);
  EXPECT_EQ(set.patches[0].bytes[5], 0x54);  // the game's own literal at 0x06033BF8
  EXPECT_EQ(wkz::parallax_patches(game::zkzuvel).hooks.size(), 1u);
  EXPECT_TRUE(wkz::parallax_patches(game::zkzuvel).patches.empty());
  setenv("WKZ_PARALLAX_LOG", "", 1);
  EXPECT_EQ(wkz::parallax_patches(game::zkpello).hooks.size(), 2u);
  wkz::patch_set logged = wkz::parallax_patches(game::zkzuvel);
  unsetenv("WKZ_PARALLAX_LOG");
  testing::internal::CaptureStderr();
  logged.apply(b);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("PL 0 00000000 00000000  0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("PR 0 00000000 00000000 00000000 00000000 -\n"), std::string::npos) << log;
  EXPECT_TRUE(wkz::parallax_patches(game::grondel).hooks.empty());
}

TEST_F(WkzPatches, PelloScrollHook) {
  wkz::patch_set set = wkz::parallax_patches(game::zkpello);
  auto reg32 = [&](uint32_t o) { return (uint32_t(b.pxu2_regs[o / 2]) << 16) | b.pxu2_regs[o / 2 + 1]; };
  auto set_reg32 = [&](uint32_t o, uint32_t v) {
    b.pxu2_regs[o / 2] = uint16_t(v >> 16);
    b.pxu2_regs[o / 2 + 1] = uint16_t(v);
  };
  // Without its patch in place the hook leaves the scrolls alone.
  set_reg32(0x70, 0x00100000);
  set.apply(b);
  EXPECT_EQ(reg32(0x70), 0x00100000u);
  unpatched(set.patches[0]);
  // Each frame the game writes its scroll with its own yaw term (2y for
  // layer 0) and leaves the term -(yaw x 512) for the host.
  const uint32_t S0 = 0x00100000;
  auto game_frame = [&](int32_t y) {
    b.write(0, 0x060AA70C, uint32_t(y), 4);
    set_reg32(0x70, S0 + 2 * uint32_t(y));
    set_reg32(0x80, 0x00200000);
    set.apply(b);
  };
  b.pxu2_regs[0x78 / 2] = 1, b.pxu2_regs[0x7A / 2] = 0;  // zoom 1.0 on both layers
  b.pxu2_regs[0x88 / 2] = 1, b.pxu2_regs[0x8A / 2] = 0;
  game_frame(-65536);                                // yaw 128: the first term only takes the game's values over
  EXPECT_EQ(b.read(0, 0x060AA70C, 4), 0x00000001u);  // taken and marked
  EXPECT_EQ(reg32(0x70), S0 - 2 * 65536u);
  game_frame(-131072);                      // yaw 256
  EXPECT_EQ(reg32(0x70), S0 - 2 * 65536u);  // one frame behind
  game_frame(-196608);                      // yaw 384
  const int32_t step = -128 * int32_t((65536u * 5372u) >> 16);
  EXPECT_EQ(reg32(0x70), S0 - 2 * 65536u + uint32_t(step));
  // No new term: the registers keep the hook's values as the game rewrites them.
  const uint32_t out = reg32(0x70);
  set_reg32(0x70, S0 + 2 * uint32_t(-196608));
  set.apply(b);
  EXPECT_EQ(reg32(0x70), out);
}

TEST_F(WkzPatches, ZuvelScrollHookFollowsTheGame) {
  wkz::board z{std::vector<uint8_t>(0x80000), {}, {}, game::zkzuvel};
  wkz::patch_set set = wkz::parallax_patches(game::zkzuvel);
  std::vector<uint8_t> guard;
  ASSERT_TRUE(forge_crc(112, 0x69550B61, guard));
  std::memcpy(z.wram_h.data() + 0x282AC, guard.data(), 112);
  auto set_reg32 = [&](uint32_t o, uint32_t v) {
    z.pxu2_regs[o / 2] = uint16_t(v >> 16);
    z.pxu2_regs[o / 2 + 1] = uint16_t(v);
  };
  z.write(0, 0x060FF510, 0x00345678, 4);
  set_reg32(0x80, 0x00111111);  // not the game's value: not active
  set.apply(z);
  EXPECT_EQ(z.pxu2_regs[0x80 / 2], 0x0011);
  set_reg32(0x80, 0x00345678);  // active from here: the hook's marked value
  set.apply(z);
  EXPECT_EQ(z.pxu2_regs[0x80 / 2] & 0xFC00, 0xFC00);
  EXPECT_EQ(z.pxu2_regs[0x82 / 2], 0x5678);
  // A program that differs from the expected one turns it off.
  z.wram_h[0x282AC] ^= 1;
  set_reg32(0x80, 0x00345678);
  set.apply(z);
  EXPECT_EQ(z.pxu2_regs[0x80 / 2], 0x0034);
}

}  // namespace
