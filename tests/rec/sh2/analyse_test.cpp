// What the dovivailer compiles: accepted opcodes, flow classes, the walk
// over WRAM-H from entry addresses, entries from vector tables, the
// wait-loop finder's accepted and rejected bodies, and the skip of rounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "rec/sh2/sh2rec.h"
#include "sh2_image.h"

namespace {

using sh2rec::flow_kind;

TEST(Sh2Analyse, AcceptedOpcodes) {
  struct row {
    uint16_t op;
    bool ok;
  } rows[] = {
      {0x0009, true},  {0x4A3F, true},  {0x0013, false}, {0x4A3E, false}, {0x8A00, false}, {0xF000, false},
      {0x0108, true},  // only the low six bits of line 0 count
      {0x0000, false}, {0x0038, false}, {0x003B, false}, {0x003C, true},  {0x2003, false}, {0x2004, true},
      {0x3001, false}, {0x3009, false}, {0x300E, true},  {0x400C, false}, {0x401D, false}, {0x4030, false},
      {0x402B, true},  {0x8200, false}, {0x8E00, false}, {0x8F00, true},  {0x1234, true},  {0xE7FF, true},
  };
  for (const row& r : rows) EXPECT_EQ(sh2rec::valid(r.op), r.ok) << std::hex << r.op;
}

TEST(Sh2Analyse, FlowClasses) {
  struct row {
    uint16_t op;
    flow_kind f;
  } rows[] = {
      {0x8912, flow_kind::conditional},
      {0x8B80, flow_kind::conditional},
      {0x8D01, flow_kind::conditional_delayed},
      {0x8FFF, flow_kind::conditional_delayed},
      {0xA123, flow_kind::jump},
      {0xBFFF, flow_kind::call},
      {0x432B, flow_kind::register_jump},
      {0x430B, flow_kind::register_call},
      {0x000B, flow_kind::ret},
      {0x002B, flow_kind::ret},
      {0x0523, flow_kind::register_jump},
      {0x0043, flow_kind::register_call},  // low six bits 0x03: BSRF
      {0x001B, flow_kind::stop},
      {0xC312, flow_kind::stop},
      {0x8800, flow_kind::plain},
      {0xD000, flow_kind::plain},
      {0x6003, flow_kind::plain},
  };
  for (const row& r : rows) EXPECT_EQ(int(sh2rec::flow(r.op)), int(r.f)) << std::hex << r.op;
}

TEST(Sh2Analyse, EntriesOutsideOrOddAreIgnored) {
  image img;
  img.put(0, {0x0009, 0x0009});
  const uint32_t entries[] = {0x06000001, 0x05FFFFFE, 0x06100000};
  EXPECT_TRUE(sh2rec::analyse(img.data(), entries, 3).empty());
  EXPECT_TRUE(sh2rec::analyse(img.data(), nullptr, 0).empty());
  sh2rec::Rec rec;
  ASSERT_TRUE(rec.build(img.data(), entries, 0));
  EXPECT_TRUE(rec.code.empty());
  EXPECT_EQ(rec.code_map.size(), 0x80002u);
  for (uint8_t b : rec.code_map) ASSERT_EQ(b, 0);
}

TEST(Sh2Analyse, WalkFollowsBranchesAndMarksSlots) {
  image img;
  // 0: BT +4 (to 0x0C)   2: NOP   4: BRA -> 0x20 with slot 6 = 0xFFFF
  // 0x0C: BSR -> 0x30 (slot 0x0E), continues at 0x10: RTS (slot 0x12)
  // 0x20: JSR @R1 (slot 0x22), continues at 0x24: SLEEP, 0x26: an invalid word
  // 0x30: BT/S -> 0x40 (slot 0x32), continues at 0x34: RTE (slot 0x36)
  img.put(0x00, {0x8904, 0x0009, 0xA00C, 0xFFFF});
  img.put(0x0C, {0xB010, 0x0009, 0x000B, 0x0009});
  img.put(0x20, {0x410B, 0x0009, 0x001B, 0xFFFF});
  img.put(0x30, {0x8D06, 0x0009, 0x002B, 0x0009});
  img.put(0x40, {0x0009, 0x000B, 0x0009});
  const uint32_t e[] = {0x06000000};
  const std::vector<uint32_t> want = {0x00, 0x02, 0x04, 0x06, 0x0C, 0x0E, 0x10, 0x12, 0x20,
                                      0x22, 0x24, 0x30, 0x32, 0x34, 0x36, 0x40, 0x42, 0x44};
  EXPECT_EQ(sh2rec::analyse(img.data(), e, 1), want);
}

TEST(Sh2Analyse, WalkEdges) {
  // A BT at offset 0 whose target lies below WRAM-H: only the fall-through.
  image low;
  low.put(0, {0x89FD, 0x0009, 0x000B, 0x0009});
  const uint32_t at0[] = {0x06000000};
  EXPECT_EQ(sh2rec::analyse(low.data(), at0, 1), (std::vector<uint32_t>{0, 2, 4, 6}));
  // A BRA in the last halfword marks no slot and stops.
  image top;
  top.put(0xFFFFE, {0xA000});
  const uint32_t last[] = {0x060FFFFE};
  EXPECT_EQ(sh2rec::analyse(top.data(), last, 1), (std::vector<uint32_t>{0xFFFFE}));
  // A branch into an already marked delay slot is not followed from there.
  image slot;
  slot.put(0, {0xA001, 0x0009, 0x0009, 0x8BFC, 0x000B, 0x0009});  // BRA 6; BF back to the slot at 2
  const uint32_t e[] = {0x06000000};
  EXPECT_EQ(sh2rec::analyse(slot.data(), e, 1), (std::vector<uint32_t>{0, 2, 6, 8, 10}));
}

TEST(Sh2Analyse, EntriesFromVectorTables) {
  image img;
  // Vectors at 0x06000400: the reset vectors with their stack pointers
  // (never entries), an interrupt handler, a BIOS address, an odd one and
  // one outside.
  img.put32(0x400, 0x06001000);
  img.put32(0x404, 0x060FFF00);
  img.put32(0x408, 0x00000200);
  img.put32(0x40C, 0x060FE000);
  img.put32(0x410, 0x06000800);
  img.put32(0x414, 0x06000801);
  img.put32(0x418, 0x06100000);
  img.put32(0x41C, 0x06001000);
  const uint32_t vbrs[] = {0x06000400, 0x00000000};  // the second lies in the BIOS: not read
  const uint32_t extra[] = {0x06002002, 0x00000100};
  EXPECT_EQ(sh2rec::vector_entries(img.data(), vbrs, 2, extra, 2),
            (std::vector<uint32_t>{0x06000800, 0x06001000, 0x06002002}));
}

TEST(Sh2Analyse, IslandsOfCode) {
  image img;
  // 0: NOP; NOP; BRA 0x20; NOP. 0x20: ADD #1,R0; RTS; NOP (joined by the BRA).
  img.put(0x00, {0x0009, 0x0009, 0xA00C, 0x0009});
  img.put(0x20, {0x7001, 0x000B, 0x0009});
  // 0x40: NOP; RTS; NOP, and 0x60: BT 0x40; RTS; NOP (joined by the BT).
  img.put(0x40, {0x0009, 0x000B, 0x0009});
  img.put(0x60, {0x89EE, 0x000B, 0x0009});
  // 0x80: RTS; NOP, right after 0x7E: NOP (joined by running on).
  img.put(0x7E, {0x0009, 0x000B, 0x0009});
  // 0x100: RTS; NOP alone.
  img.put(0x100, {0x000B, 0x0009});
  const uint32_t e[] = {0x06000000, 0x06000060, 0x0600007E, 0x06000100};
  const std::vector<uint32_t> code = sh2rec::analyse(img.data(), e, 4);
  std::vector<uint8_t> map(sh2rec::halfwords + 2, 0);
  for (uint32_t o : code) map[o >> 1] = 1;
  std::vector<uint32_t> island;
  EXPECT_EQ(sh2rec::find_islands(img.data(), code, map.data(), island), 4u);
  std::vector<uint32_t> of;
  for (uint32_t o : code) of.push_back(island[o >> 1]);
  EXPECT_EQ(code, (std::vector<uint32_t>{0x00, 0x02, 0x04, 0x06, 0x20, 0x22, 0x24, 0x40, 0x42, 0x44, 0x60, 0x62, 0x64,
                                         0x7E, 0x80, 0x82, 0x100, 0x102}));
  EXPECT_EQ(of, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3}));
}

// ---- the wait-loop finder

struct loop_case {
  const char* name;
  std::vector<uint16_t> code;  // at offset 0x100
  bool found;
  int32_t cycles;
  size_t constants, reads, counters;
};

TEST(Sh2WaitLoops, Table) {
  const loop_case cases[] = {
      // MOV.L @(2,PC),R1 ; MOV.L @R1,R0 ; TST R0,R0 ; BT start ; RTS ; NOP ; (literal 0x06080000)
      {"literal, load, test", {0xD102, 0x6012, 0x2008, 0x89FB, 0x000B, 0x0009, 0x0608, 0x0000}, true, 6, 1, 0, 0},
      // R1 set before the loop: MOV.L @R1,R0 ; TST R0,R0 ; BT start
      {"register read", {0x6012, 0x2008, 0x89FC}, true, 5, 0, 1, 0},
      // ADD #1,R2 reads R2, which the body writes
      {"add to a register it writes", {0x7201, 0x6012, 0x2008, 0x89FB}, false, 0, 0, 0, 0},
      {"DT", {0x4210, 0x89FD}, false, 0, 0, 0, 0},
      {"a shift", {0x4001, 0x2008, 0x89FC}, false, 0, 0, 0, 0},
      // MOV.L R0,@R3 with R3 not a constant
      {"store through a register", {0x6012, 0x2302, 0x2008, 0x89FB}, false, 0, 0, 0, 0},
      // R2 = the long at 0x06080000, plus 1, stored back (a counter); then
      // R2 = the flag at 0x06080004 ; TST R2,R2 ; BT start
      {"a counter",
       {0xD104, 0x6212, 0x7201, 0x2122, 0x5211, 0x2228, 0x89F8, 0x000B, 0x0009, 0x0009, 0x0608, 0x0000},
       true,
       9,
       1,
       0,
       1},
      // The same with the counter left in R2 at the end: not a wait
      {"a counter still in a register",
       {0xD104, 0x6212, 0x7201, 0x2122, 0x5011, 0x2008, 0x89F8, 0x000B, 0x0009, 0x0009, 0x0608, 0x0000},
       false,
       0,
       0,
       0,
       0},
      // A store into compiled code (the literal points at the loop itself)
      {"a store into code", {0xD102, 0x2102, 0x89FC, 0x000B, 0x0009, 0x0009, 0x0600, 0x0100}, false, 0, 0, 0, 0},
      // BRA back with a NOP slot; the BF in the body targets the BRA
      {"backward BRA", {0x6012, 0x2008, 0x8B00, 0x0009, 0xAFFA, 0x0009}, true, 8, 0, 1, 0},
      {"BRA without a NOP slot", {0x6012, 0x2008, 0x8B00, 0x0009, 0xAFFA, 0x000B}, false, 0, 0, 0, 0},
      // Polls the free-running timer's status byte (through a constant address)
      {"timer status", {0xD102, 0x6010, 0xC880, 0x89FB, 0x000B, 0x0009, 0xFFFF, 0xFE11}, true, 6, 1, 0, 0},
  };
  for (const loop_case& c : cases) {
    image img;
    img.put(0x100, c.code);
    sh2rec::Rec rec;
    const uint32_t e[] = {0x06000100};
    ASSERT_TRUE(rec.build(img.data(), e, 1)) << c.name;
    const auto& loops = rec.loops;
    EXPECT_EQ(!loops.empty(), c.found) << c.name;
    if (loops.empty() || !c.found) continue;
    EXPECT_EQ(loops[0].start, 0x06000100u) << c.name;
    EXPECT_EQ(loops[0].cycles, c.cycles) << c.name;
    EXPECT_EQ(loops[0].constants.size(), c.constants) << c.name;
    EXPECT_EQ(loops[0].reads.size(), c.reads) << c.name;
    EXPECT_EQ(loops[0].counters.size(), c.counters) << c.name;
  }
}

TEST(Sh2WaitLoops, NoneWhenSwitchedOff) {
  image img;
  img.put(0x100, {0x6012, 0x2008, 0x89FC});
  const uint32_t e[] = {0x06000100};
  setenv("WKZ_REC_NO_WAIT", "1", 1);
  sh2rec::Rec rec;
  const bool built = rec.build(img.data(), e, 1);
  unsetenv("WKZ_REC_NO_WAIT");
  ASSERT_TRUE(built);
  EXPECT_TRUE(rec.loops.empty());
  ASSERT_TRUE(rec.build(img.data(), e, 1));
  EXPECT_EQ(rec.loops.size(), 1u);
}

TEST(Sh2WaitLoops, SkipRounds) {
  image img;
  // The counter loop of the table above: counter at 0x06080000, flag at 0x06080004.
  img.put(0x100, {0xD104, 0x6212, 0x7201, 0x2122, 0x5211, 0x2228, 0x89F8, 0x000B, 0x0009, 0x0009, 0x0608, 0x0000});
  sh2rec::Rec rec;
  const uint32_t e[] = {0x06000100};
  ASSERT_TRUE(rec.build(img.data(), e, 1));
  ASSERT_EQ(rec.loops.size(), 1u);
  sh2rec::wait_loop& l = rec.loops[0];
  const int32_t c = l.cycles;
  struct row {
    int32_t icount, after;
    uint32_t counter;  // grown by the rounds skipped
  } rows[] = {{c, c, 0}, {10 * c + 1, 1, 10}, {10 * c, c, 9}, {c + 1, 1, 1}, {1, 1, 0}};
  for (const row& r : rows) {
    img.put32(0x80000, 0xFFFFFFFE);
    sh2::core_state st{};
    st.icount = r.icount;
    sh2rec::skip_rounds(st, l, rec);
    EXPECT_EQ(st.icount, r.after) << r.icount;
    EXPECT_EQ(img.get32(0x80000), 0xFFFFFFFEu + r.counter) << r.icount;
  }
  // A changed literal stops every skip.
  img.put32(0x114, 0x06080008);
  sh2::core_state st{};
  st.icount = 10 * c + 1;
  sh2rec::skip_rounds(st, l, rec);
  EXPECT_EQ(st.icount, 10 * c + 1);
}

TEST(Sh2WaitLoops, SkipNeedsReadsInWorkRamAwayFromStores) {
  image img;
  // MOV.L @R1,R0 ; TST R0,R0 ; BT start
  img.put(0x100, {0x6012, 0x2008, 0x89FC});
  sh2rec::Rec rec;
  const uint32_t e[] = {0x06000100};
  ASSERT_TRUE(rec.build(img.data(), e, 1));
  ASSERT_EQ(rec.loops.size(), 1u);
  sh2rec::wait_loop& l = rec.loops[0];
  auto skipped = [&](uint32_t r1) {
    sh2::core_state st{};
    st.R[1] = r1;
    st.icount = 100;
    sh2rec::skip_rounds(st, l, rec);
    return st.icount != 100;
  };
  EXPECT_TRUE(skipped(0x06080000));
  EXPECT_TRUE(skipped(0x26080000));   // the cache-through mirror
  EXPECT_FALSE(skipped(0x05FE0000));  // a device now
  EXPECT_FALSE(skipped(0x06080002));  // misaligned
  // A read that overlaps a store of the loop stops the skip.
  l.stores.push_back({0x80000, 4});
  EXPECT_FALSE(skipped(0x06080000));
  EXPECT_TRUE(skipped(0x06080004));
}

}  // namespace
