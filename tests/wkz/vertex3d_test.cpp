// The 3D-model capture on made-up CPU states and work RAM: the Zuvel
// game's corner test, the second game's vertex and polygon hooks, matching
// PXU1 commands, and the two ways of hooking the CPUs.
#include <gtest/gtest.h>

#include "wkz/board.h"
#include "wkz/vertex3d.h"

namespace {

using wkz::game;

struct WkzCapture : testing::Test {
  std::unique_ptr<wkz::board> b;
  std::unique_ptr<wkz::vertex3d> v;
  void make(game g) {
    b = std::make_unique<wkz::board>(std::vector<uint8_t>(0x80000), std::vector<uint8_t>{}, std::vector<uint8_t>{}, g);
  }
  void put32(uint32_t a, uint32_t x) {
    for (int k = 0; k < 4; ++k) b->wram_h[(a & 0xFFFFF) + uint32_t(k)] = uint8_t(x >> (24 - 8 * k));
  }
  // The CPU reaching a watched instruction.
  void reach(int cpu, uint32_t pc, uint16_t op) {
    sh2::cpu& c = b->cpu(cpu);
    if (c.pc_hook && c.pc_hook_table[(pc >> 1) & 63] == pc)
      c.pc_hook(c.pc_hook_user, c, pc, op);
    else if (c.step_hook)
      c.step_hook(c.step_hook_user, c, pc, op);
  }
  // A PXU1 draw event with one command of `type` whose corners are `corners`.
  wkz::pxu1_event event(int type, const uint32_t corners[4]) {
    auto vram = std::make_shared<std::vector<uint8_t>>(0x80000, 0);
    const uint32_t at = 0x40;
    (*vram)[at + 1] = uint8_t(type);
    for (int k = 0; k < 4; ++k) {
      const uint32_t f = at + 0x0C + 4 * uint32_t(k);
      for (int i = 0; i < 4; ++i) (*vram)[f + uint32_t(i)] = uint8_t(corners[k] >> (24 - 8 * i));
    }
    wkz::pxu1_event e;
    e.kind = wkz::pxu1_event::draw;
    e.vram = vram;
    wkz::command_record r;
    r.address = at;
    e.commands.push_back(r);
    return e;
  }
  wkz::geometry_record annotate(int type, const uint32_t corners[4]) {
    wkz::pxu1_event e = event(type, corners);
    b->v1.geometry_hook(e);
    EXPECT_EQ(e.geometry.size(), 1u);
    return e.geometry.empty() ? wkz::geometry_record{} : e.geometry[0];
  }
};

// A Zuvel vertex entry for depth z whose stored screen word is consistent.
uint32_t zuvel_vertex(WkzCapture& t, uint32_t base, uint32_t j, int32_t X, int32_t Y, int32_t z) {
  const int64_t az = z < 0 ? -int64_t(z) : z;
  const uint64_t m = 3648536838144ull / uint64_t(az + 256);
  const int64_t hx = (int64_t(X) * int64_t(m)) >> 32, hy = (int64_t(Y) * int64_t(m)) >> 32;
  const uint32_t stored = (uint32_t(int32_t(2 * hx + 351)) << 16) + (uint32_t(int32_t(27 - hy)) & 0xFFFF);
  const uint32_t e = base + 16 * j;
  t.put32(e, uint32_t(X));
  t.put32(e + 4, uint32_t(Y));
  t.put32(e + 8, uint32_t(z));
  t.put32(e + 12, stored);
  return stored;
}

// A Zuvel quad at R8 = 0x06060010 with vertices j = 1..4 (or a triangle).
void zuvel_quad(WkzCapture& t, const int32_t z[4], uint32_t corners[4], bool triangle = false) {
  const uint32_t r8 = 0x06060010, r14 = 0x06060100;
  for (int k = 0; k < 4; ++k) {
    if (triangle && k == 3) {
      corners[3] = corners[2];
    } else {
      corners[k] = zuvel_vertex(t, 0x060EE000, uint32_t(1 + k), 1000 * (k + 1), 500 * (k % 2 + 1), z[k]);
    }
    t.put32(r8 + 4 * uint32_t(k), corners[k]);
  }
  for (int k = 0; k < 4; ++k) t.b->wram_h[(r14 - 4 + uint32_t(k)) & 0xFFFFF] = uint8_t(1 + k);
  t.b->wram_h[(r14 - 2) & 0xFFFFF] = 3;  // the triangle's third vertex again
  sh2::cpu& c = t.b->cpu(0);
  c.st.R[8] = r8;
  c.st.R[14] = r14;
  c.st.R[12] = triangle ? 1 : 0;
}

TEST_F(WkzCapture, ThirdSetGetsNone) {
  make(game::grondel);
  EXPECT_EQ(wkz::vertex3d::attach(*b), nullptr);
  EXPECT_FALSE(b->cpu(0).pc_hooks_on);
  EXPECT_FALSE(bool(b->v1.geometry_hook));
}

TEST_F(WkzCapture, ZuvelDepthLimitsAndFlatQuads) {
  make(game::zkzuvel);
  v = wkz::vertex3d::attach(*b);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(b->cpu(0).pc_hooks_on);
  struct row {
    int32_t z[4];
    uint8_t kind;
  } rows[] = {
      {{1443, 2000, 3000, 4000}, 1},   // accepted at 1443
      {{2000, 1442, 3000, 4000}, 0},   // refused at 1442
      {{-1500, 1442, 3000, 4000}, 2},  // refused, but a corner read before was at z <= 0: flat
  };
  for (const auto& r : rows) {
    uint32_t corners[4];
    zuvel_quad(*this, r.z, corners);
    reach(0, 0x060249C0, 0xD008);
    reach(0, 0x06027582, 0xD513);  // the frame's end
    const wkz::geometry_record g = annotate(2, corners);
    EXPECT_EQ(g.match, r.kind) << r.z[0] << " " << r.z[1];
    if (r.kind == 1) {
      EXPECT_FLOAT_EQ(g.w[0], float(65536.0 / (1443 + 256)));
      EXPECT_NE(g.id, 0u);
      EXPECT_NEAR(g.x[0], double(int16_t(corners[0] >> 16)), 2.0);  // the packed word is rounded down
    }
    if (r.kind == 2) {
      EXPECT_FLOAT_EQ(g.w[2], 1.0f);
    }
  }
  EXPECT_EQ(v->stats().refusals, 2u);
  EXPECT_EQ(v->stats().flat, 1u);
  EXPECT_EQ(v->stats().distorted_3d, 1u);
}

TEST_F(WkzCapture, ZuvelTriangleAndSameSlotTwice) {
  make(game::zkzuvel);
  v = wkz::vertex3d::attach(*b);
  const int32_t z[4] = {3000, 3000, 3000, 3000};
  uint32_t corners[4];
  zuvel_quad(*this, z, corners, true);
  EXPECT_EQ(corners[3], corners[2]);  // D is C again
  reach(0, 0x060249C0, 0xD008);
  reach(0, 0x060249C0, 0xD008);  // captured twice in one frame: the second replaces the first
  reach(0, 0x06027582, 0xD513);
  wkz::geometry_record once = annotate(4, corners);
  EXPECT_EQ(once.match, 1);
  EXPECT_EQ(v->stats().captures, 2u);
  // The same quad in a later frame keeps its id (the first capture of its slot).
  reach(0, 0x060249C0, 0xD008);
  reach(0, 0x06027582, 0xD513);
  wkz::geometry_record again = annotate(4, corners);
  EXPECT_NE(again.id, once.id);  // `once` was the second of its frame
  reach(0, 0x060249C0, 0xD008);
  reach(0, 0x06027582, 0xD513);
  EXPECT_EQ(annotate(4, corners).id, again.id);
  // A word other than the game's own at the PC: nothing happens.
  const uint64_t before = v->stats().captures;
  reach(0, 0x060249C0, 0x0009);
  EXPECT_EQ(v->stats().captures, before);
  // A frame end with nothing pending changes nothing.
  reach(0, 0x06027582, 0xD513);
  EXPECT_EQ(annotate(4, corners).id, again.id);
}

TEST_F(WkzCapture, PelloVerticesAndPolygons) {
  make(game::zkpello);
  v = wkz::vertex3d::attach(*b);
  sh2::cpu& c = b->cpu(1);  // either CPU
  uint32_t corners[4];
  for (int k = 0; k < 4; ++k) {
    // A vertex: (X, Y) at R0, the result's address R12, scale R1 and R7 + R2, depth R11.
    const uint32_t r0 = 0x06070000 + 16 * uint32_t(k), r12 = 0x06071000 + 4 * uint32_t(k);
    put32(r0, uint32_t(10 + k));
    put32(r0 + 4, uint32_t(20 + k));
    c.st.R[0] = r0;
    c.st.R[12] = r12;
    c.st.R[1] = 1 << 16;
    c.st.R[7] = 1 << 15;
    c.st.R[2] = 1 << 15;
    c.st.R[11] = 512;
    reach(1, 0x0602A96C, 0x5300);
    // The game stores the packed corner where R12 points.
    corners[k] = (uint32_t(10 + k) << 16) | uint32_t(20 + k);
    put32(r12, corners[k]);
  }
  for (int k = 0; k < 4; ++k) c.st.R[5 + k] = 0x06071000 + 4 * uint32_t(k);
  c.st.R[11] = 0x06072000;  // the capture record's key
  c.st.R[13] = 0x00012345;  // its slot
  reach(1, 0x0602A84E, 0x5550);
  reach(0, 0x06051428, 0xD01C);  // the master ends the frame
  const wkz::geometry_record g = annotate(3, corners);
  EXPECT_EQ(v->stats().captures, 1u);
  EXPECT_EQ(v->stats().refusals, 0u);
  EXPECT_EQ(g.match, 1);
  EXPECT_FLOAT_EQ(g.x[1], 11.0f);
  EXPECT_FLOAT_EQ(g.y[3], 23.0f);
  EXPECT_FLOAT_EQ(g.w[0], 0.5f);
  // A command whose corners match nothing keeps nothing.
  const uint32_t other[4] = {1, 2, 3, 4};
  EXPECT_EQ(annotate(3, other).match, 0);
  // A normal sprite (type 0) is not looked at.
  EXPECT_EQ(annotate(0, corners).match, 0);
}

TEST_F(WkzCapture, TwoNewestRecordsThatDisagreeAreAmbiguous) {
  make(game::zkzuvel);
  v = wkz::vertex3d::attach(*b);
  const int32_t z[4] = {3000, 3000, 3000, 3000};
  uint32_t corners[4];
  zuvel_quad(*this, z, corners);
  reach(0, 0x060249C0, 0xD008);
  // The same corners from another routine family (another key, other values).
  b->cpu(0).st.R[8] = 0x06061010;
  for (int k = 0; k < 4; ++k) put32(0x06061010 + 4 * uint32_t(k), corners[k]);
  put32(0x060EE000 + 16 + 8, 3100);  // another depth for vertex 1: refused against its stored word
  reach(0, 0x060255A6, 0xD00A);
  reach(0, 0x06027582, 0xD513);
  EXPECT_EQ(annotate(2, corners).match, 0);
  EXPECT_EQ(v->stats().ambiguous, 1u);
}

TEST_F(WkzCapture, InstructionHooksWhenTheTableIsTaken) {
  make(game::zkpello);
  int earlier = 0;
  sh2::cpu& m = b->cpu(0);
  m.pc_hook = [](void*, sh2::cpu&, uint32_t, uint16_t) {};  // another user of the table
  sh2::hook_fn previous = [](void* u, sh2::cpu&, uint32_t, uint16_t) { ++*static_cast<int*>(u); };
  b->cpu(1).step_hook = previous;
  b->cpu(1).step_hook_user = &earlier;
  b->v1.geometry_hook = [](wkz::pxu1_event&) {};
  v = wkz::vertex3d::attach(*b);
  EXPECT_FALSE(m.pc_hooks_on);
  ASSERT_NE(b->cpu(1).step_hook, nullptr);
  b->cpu(1).step_hook(b->cpu(1).step_hook_user, b->cpu(1), 0x06001000, 0x0009);
  EXPECT_EQ(earlier, 1);  // chained
  v->detach();
  EXPECT_EQ(b->cpu(1).step_hook, previous);
  EXPECT_EQ(b->cpu(1).step_hook_user, &earlier);
  EXPECT_EQ(b->cpu(0).step_hook, nullptr);
  EXPECT_TRUE(bool(b->v1.geometry_hook));  // the previous sink is back
  // In table mode detach empties the tables.
  make(game::zkpello);
  v = wkz::vertex3d::attach(*b);
  EXPECT_EQ(b->cpu(1).pc_hook_table[(0x0602A96C >> 1) & 63], 0x0602A96Cu);
  v.reset();  // the destructor detaches
  for (uint32_t s : b->cpu(1).pc_hook_table) EXPECT_EQ(s, 1u);
  EXPECT_FALSE(b->cpu(1).pc_hooks_on);
  EXPECT_EQ(b->cpu(0).pc_hook, nullptr);
}

}  // namespace
