// The dovivailer's self-check: it passes on this build over its own
// vectors and over many more programs and states; its snapshots, listing
// and test bus behave as the check relies on.
#include <gtest/gtest.h>

#include "rec/sh2/sh2rec.h"
#include "sh2_image.h"

namespace {

TEST(Sh2SelfCheck, Passes) {
  std::string report = "untouched";
  EXPECT_TRUE(sh2rec::self_check(report));
  EXPECT_EQ(report, "untouched");
}

TEST(Sh2SelfCheck, ManyMoreProgramsAndStates) {
  // Every opcode first in a block for a quarter of the opcodes; every
  // opcode in the slot of every branch kind for a sixteenth; up to three
  // slices per block.
  for (unsigned first = 0; first < 16; first++) {
    const sh2rec::vec_result r = sh2rec::run_vectors(sh2rec::vec_kind::ops, first, 1024, 64, 3, 10 + first, false);
    EXPECT_EQ(r.failed, 0u) << (r.messages.empty() ? "" : r.messages[0]);
    EXPECT_GT(r.native_slices, r.passed / 2);
  }
  for (unsigned first = 0; first < 32; first++) {
    const sh2rec::vec_result r = sh2rec::run_vectors(sh2rec::vec_kind::branches, first * 16 + 3, 128, 512, 2,
                                                     100 + first, false);
    EXPECT_EQ(r.failed, 0u) << (r.messages.empty() ? "" : r.messages[0]);
  }
}

TEST(Sh2SelfCheck, SnapshotListing) {
  sh2rec::cpu_state a, b;
  EXPECT_EQ(a.diff(b), "");
  a.R[3] = 5;
  b.R[3] = 6;
  EXPECT_EQ(a.diff(b), "R3 5/6");
  a.PC = 0x06001000;
  a.sleep_mode = 2;
  EXPECT_EQ(a.diff(b), "R3 5/6, PC 6001000/0, sleep_mode 2/0");
  // put and of carry every field; put clears what the snapshot has not.
  image img;
  sh2rec::test_bus bus(img.data());
  sh2::cpu c(bus);
  c.st.delay = 0x1234;
  a.test_irq = 1;
  a.internal_irq_level = uint32_t(-1);
  a.put(c);
  EXPECT_EQ(sh2rec::cpu_state::of(c).diff(a), "");
  EXPECT_EQ(c.internal_irq_vector, 64u);
}

TEST(Sh2SelfCheck, TestBus) {
  image img;
  sh2rec::test_bus bus(img.data());
  img.put32(0x100, 0x11223344);
  EXPECT_EQ(bus.rd(0x26000101, 2), 0x2233u);  // WRAM-H without an alignment test
  EXPECT_EQ(bus.rd(0xFFFFFE11, 1), 0x12u);    // the timer's status byte, not logged
  EXPECT_TRUE(bus.log.empty());
  const uint32_t v = bus.rd(0xFFFFFE10, 2);
  const uint32_t w = bus.rd(0xFFFFFE10, 2);
  ASSERT_EQ(bus.log.size(), 2u);
  EXPECT_NE(v, w);  // made from the access count
  EXPECT_EQ(bus.log[0], (sh2rec::test_bus::access{0xFFFFFE10, v, 2, false}));
  bus.wr(0x05000000, 0xAB, 1);
  EXPECT_EQ(bus.log[2], (sh2rec::test_bus::access{0x05000000, 0xAB, 1, true}));
  EXPECT_EQ(bus.min, 0xFFFFFFFFu);
  bus.wr(0x06090000, 0xCAFE, 2);
  EXPECT_EQ(img.get16(0x90000), 0xCAFE);
  EXPECT_EQ(bus.min, 0x90000u);
  // irq_vector reads a byte of the device at level - 16.
  const int vec = bus.irq_vector(8);
  EXPECT_EQ(bus.log.back().address, 0xFFFFFFF8u);
  EXPECT_EQ(uint32_t(vec), bus.log.back().value & 0x7F);
  // Writes into compiled code reach the Rec.
  sh2rec::Rec rec;
  img.put(0, {0x0009, 0x0009, 0x000B, 0x0009});
  const uint32_t e[] = {0x06000000};
  ASSERT_TRUE(rec.build(img.data(), e, 1));
  bus.rec = &rec;
  bus.wr(0x06000002, 0x7001, 2);
  EXPECT_EQ(rec.islands_off, 1u);
  bus.wr(0x06000002, 0x0009, 2);
  EXPECT_EQ(rec.islands_off, 0u);
}

}  // namespace
