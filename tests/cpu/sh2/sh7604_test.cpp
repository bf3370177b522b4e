// The SH7604's on-chip modules through their registers: the free-running
// timer, the watchdog, the DMA controller, the divider, the interrupt
// controller and the register-only modules.
#include <gtest/gtest.h>

#include <random>

#include "cpu/sh2/sh2_machine.h"

using sh2_test::machine;

namespace {

// Register addresses.
constexpr uint32_t TIER = 0xFFFFFE10, FTCSR = 0xFFFFFE11, FRC = 0xFFFFFE12, OCR = 0xFFFFFE14, FRT_TCR = 0xFFFFFE16,
                   TOCR = 0xFFFFFE17, FICR = 0xFFFFFE18, IPRB = 0xFFFFFE60, VCRC = 0xFFFFFE66, VCRD = 0xFFFFFE68,
                   WTCSR = 0xFFFFFE80, RSTCSR = 0xFFFFFE82, ICR = 0xFFFFFEE0, IPRA = 0xFFFFFEE2, VCRWDT = 0xFFFFFEE4,
                   DVSR = 0xFFFFFF00, DVDNT = 0xFFFFFF04, DVCR = 0xFFFFFF08, DVDNTH = 0xFFFFFF10, DVDNTL = 0xFFFFFF14,
                   SAR0 = 0xFFFFFF80, DAR0 = 0xFFFFFF84, TCR0 = 0xFFFFFF88, CHCR0 = 0xFFFFFF8C, VCRDMA0 = 0xFFFFFFA0,
                   DMAOR = 0xFFFFFFB0, BCR1 = 0xFFFFFFE0, MCR = 0xFFFFFFEC;

// Drives the on-chip modules with no program running: with run_core false, link.run() still
// advances time and fires due timers but executes no instruction. Tests therefore read and write
// registers directly, at exact cycle counts.
struct chip : machine {
  explicit chip(int index = 0) : machine(index) { link.run_core = false; }
  uint32_t rd(uint32_t a, int size) { return cpu.internal_read(a, size); }
  void wr(uint32_t a, uint32_t v, int size) { cpu.internal_write(a, v, size); }
  // Channel 0 from `sar` to `dar`, `tcr` units, started by the CHCR write.
  void dma0(uint32_t sar, uint32_t dar, uint32_t tcr, uint32_t chcr) {
    // The order matters: a CHCR write with DE set starts the channel at once, so addresses, count
    // and the DMAOR enable must already be in place.
    wr(SAR0, sar, 4);
    wr(DAR0, dar, 4);
    wr(TCR0, tcr, 4);
    wr(DMAOR, 1, 4);
    wr(CHCR0, chcr, 4);
  }
  uint8_t ftcsr() { return uint8_t(rd(FTCSR, 1)); }
  // A word read returns WTCSR in the high byte and WTCNT in the low one, hence the shift.
  uint8_t wtcsr() { return uint8_t(rd(WTCSR, 2) >> 8); }
};

// ---- free-running timer

TEST(Sh7604Frt, CountsLazilyAndDropsTheFraction) {
  struct row {
    uint8_t tcr;
    uint64_t cycles;
    uint16_t counts;
  };
  // The low two bits of TCR pick the divider: 0 counts every 8 cycles, 1 every 32, 2 every 128. So
  // 87 / 8 gives 10 and 95 / 32 gives 2, rounded down. Setting 3 does not count cycles, so 1000 of
  // them leave FRC at 0.
  const row rows[] = {{0, 80, 10}, {0, 87, 10}, {1, 64, 2}, {1, 95, 2}, {2, 1280, 10}, {3, 1000, 0}};
  for (const row& r : rows) {
    chip c;
    c.wr(FRT_TCR, r.tcr, 1);
    // Moving base by hand passes time without a slice, so no timer callback runs and the read
    // itself must work out the count from the elapsed cycles.
    c.link.base += r.cycles;
    EXPECT_EQ(c.rd(FRC, 2), r.counts) << int(r.tcr) << " " << r.cycles;
  }
  // The 7 cycles past the last count are lost at the read that syncs.
  chip c;
  // The read at 87 brings the count to 10 and restarts the measure there, not at 80. The next
  // count is then due at 87 + 8 = 95, not 88. The read at 94 finds no whole count and must leave
  // the starting point alone, or 95 would still show 10.
  c.link.base = 87;
  EXPECT_EQ(c.rd(FRC, 2), 10u);
  c.link.base = 94;
  EXPECT_EQ(c.rd(FRC, 2), 10u);
  c.link.base = 95;
  EXPECT_EQ(c.rd(FRC, 2), 11u);
}

TEST(Sh7604Frt, OverflowThenCompare) {
  chip c;
  // FRC starts 0x10 counts below the wrap and compare A sits 0x10 counts after it, so the two
  // events are 128 cycles apart at 8 cycles a count.
  c.wr(FRC, 0xFFF0, 2);
  c.wr(OCR, 0x0010, 2);
  // OCRA and OCRB share one address, and TOCR bit 4 selects which of them an access reaches. B is
  // put at 0x8000 so that its flag stays out of this short run.
  c.wr(TOCR, 0x10, 1);
  c.wr(OCR, 0x8000, 2);
  c.wr(TOCR, 0x00, 1);
  c.link.run(0x10 * 8 - 1);
  EXPECT_EQ(c.ftcsr(), 0);
  c.link.run(1);
  EXPECT_EQ(c.ftcsr(), 0x02) << "OVF 0x10 counts on";
  EXPECT_EQ(c.rd(FRC, 2), 0u);
  c.link.run(0x10 * 8 - 1);
  EXPECT_EQ(c.ftcsr(), 0x02);
  c.link.run(1);
  EXPECT_EQ(c.ftcsr(), 0x0A) << "then OCFA";
}

TEST(Sh7604Frt, CompareMatchAClearsTheCounter) {
  chip c;
  c.wr(FTCSR, 0x01, 1);  // CCLRA
  // With TOCR still 0 this sets OCRA; the OCR write after the next line sets OCRB. B at 0x800 is
  // reached first, A at 0x1000 later.
  c.wr(OCR, 0x1000, 2);
  c.wr(TOCR, 0x10, 1);
  c.wr(OCR, 0x0800, 2);
  c.link.run(0x800 * 8);
  // 0x05 is OCFB (0x04) plus the CCLRA bit written at the start; OCFA then adds 0x08.
  EXPECT_EQ(c.ftcsr(), 0x05) << "OCFB first";
  c.link.run(0x800 * 8);
  EXPECT_EQ(c.ftcsr(), 0x0D) << "then OCFA";
  EXPECT_EQ(c.rd(FRC, 2), 0u) << "and the counter back at 0";
  // 0x20000 counts is twice the 16-bit range, but the clear at 0x1000 keeps FRC from reaching the
  // wrap.
  c.link.run(0x20000 * 8);
  EXPECT_EQ(c.ftcsr() & 0x02, 0) << "no overflow is scheduled";
}

TEST(Sh7604Frt, FlagsCanOnlyBeCleared) {
  chip c;
  // The flags are set through the field, since a register write can only clear them. The flag bits
  // are 0x8E and are ANDed with the written value; the others, 0x71, are stored. Writing 0xFE over
  // 0x8F gives 0x8E | 0x70 = 0xFE.
  c.cpu.ftcsr = 0x8F;
  c.wr(FTCSR, 0xFE, 1);
  EXPECT_EQ(c.ftcsr(), 0xFE) << "flags kept, CCLRA cleared, bits 4-6 written";
  c.wr(FTCSR, 0x71, 1);
  EXPECT_EQ(c.ftcsr(), 0x71) << "flags cleared, the other bits written";
  c.wr(FTCSR, 0xFF, 1);
  EXPECT_EQ(c.ftcsr(), 0x71) << "no flag can be set";
}

TEST(Sh7604Frt, InputCaptureEdges) {
  chip c;
  // 800 cycles at 8 a count make FRC 100, the value the capture should copy into FICR.
  c.link.base = 800;
  c.cpu.set_frt_input(1);
  EXPECT_EQ(c.ftcsr(), 0) << "IEDG clear: the rise does not capture";
  c.cpu.set_frt_input(0);
  EXPECT_EQ(c.ftcsr(), 0x80);
  EXPECT_EQ(c.rd(FICR, 2), 100u);
  // Repeating the current level must not capture. The FTCSR write below then drops ICF, so that a
  // later 0x80 can only come from a new edge.
  c.cpu.set_frt_input(0);
  c.wr(FTCSR, 0, 1);
  c.wr(FRT_TCR, 0x80, 1);  // IEDG
  c.link.base = 1600;
  c.cpu.set_frt_input(0);
  EXPECT_EQ(c.ftcsr(), 0) << "the same level changes nothing";
  c.cpu.set_frt_input(1);
  EXPECT_EQ(c.ftcsr(), 0x80);
  EXPECT_EQ(c.rd(FICR, 2), 200u);
  c.wr(FICR, 0x1234, 2);
  EXPECT_EQ(c.rd(FICR, 2), 200u) << "read-only";
}

// A program that counts compare-match interrupts of the timer.
TEST(Sh7604Frt, CompareInterruptsReachTheProgram) {
  // This test uses the plain machine, not chip, because the core has to execute the program and
  // take the interrupts.
  machine m;
  m.boot(R"(
        mov.l   vbrval,r0
        ldc     r0,vbr
        mov.l   frt,r1
        mov.l   intc,r2
        mov.w   vcrc,r0
        mov.w   r0,@(6,r2)              ! VCRC: compare vector 0x70
        mov.w   iprb,r0
        mov.w   r0,@(0,r2)              ! IPRB: FRT priority 9
        mov     #0x01,r0
        mov.b   r0,@(1,r1)              ! FTCSR: CCLRA
        mov.w   ocra,r0
        mov.w   r0,@(4,r1)              ! OCRA = 100 counts (800 cycles)
        mov     #0x08,r0
        mov.b   r0,@(0x00,r1)           ! TIER: OCIAE
        mov     #0,r0
        ldc     r0,sr
        mov     #0,r8
loop:   bra     loop
        nop
        .align  2
vbrval: .long   0x06020000
frt:    .long   0xFFFFFE10
intc:   .long   0xFFFFFE60
vcrc:   .word   0x0070
iprb:   .word   0x0900
ocra:   .word   100
  )");
  // VBR is 0x06020000 and a vector is a 4-byte address, so vector 0x70 is fetched from VBR +
  // 0x1C0.
  m.mem.poke32(0x06020000 + 0x70 * 4, 0x06030000);
  // The handler must clear OCFA before RTE: the request follows the flag, so leaving it set would
  // bring the interrupt back at once and inflate R8.
  m.mem.load(0x06030000, sh2_test::assemble(R"(
        add     #1,r8
        mov.l   regs2,r2
        mov     #0x01,r0
        mov.b   r0,@(1,r2)              ! clear OCFA, keep CCLRA
        rte
        nop
        .align  2
regs2:  .long   0xFFFFFE10
  )",
                                            0x06030000));
  // Fifty periods of 800 cycles plus half a period. The margin of one interrupt either way absorbs
  // the setup instructions and the entry delay.
  m.link.run(100 * 8 * 50 + 400);
  EXPECT_GE(m.r(8), 49u);
  EXPECT_LE(m.r(8), 51u);
}

// ---- watchdog

TEST(Sh7604Wdt, IntervalOverflow) {
  chip c;
  // WTCNT and WTCSR are written as words at the same address, and the high byte is the key that
  // chooses: 0x5A stores the low byte in WTCNT, 0xA5 in WTCSR. From 0xF0 there are 16 counts to
  // the overflow, which is 32 cycles at clock / 2.
  c.wr(WTCSR, 0x5AF0, 2);  // WTCNT = 0xF0
  c.wr(WTCSR, 0xA520, 2);  // interval mode, on, clock / 2
  c.link.run(16);
  EXPECT_EQ(c.rd(WTCSR, 2) & 0xFF, 0xF8u) << "8 counts left";
  c.link.run(15);
  EXPECT_EQ(c.wtcsr() & 0x80, 0);
  c.link.run(1);
  // Bits 3 and 4 (0x18) read as 1 although they were not written.
  EXPECT_EQ(c.wtcsr(), 0x20 | 0x80 | 0x18) << "OVF after 32 cycles";
  // 256 cycles are 128 counts from 0 after the overflow, hence 0x80.
  c.link.run(256);
  EXPECT_EQ(c.rd(WTCSR, 2) & 0xFF, 0x80u) << "re-armed for 256 counts (512 cycles)";
  c.wr(WTCSR, 0xA5A0, 2);
  EXPECT_EQ(c.wtcsr() & 0x80, 0x80) << "a 1 over OVF leaves it";
  c.wr(WTCSR, 0xA520, 2);
  EXPECT_EQ(c.wtcsr() & 0x80, 0) << "a 0 clears it";
  c.wr(WTCSR, 0xA500, 2);
  EXPECT_EQ(c.rd(WTCSR, 2) & 0xFF, 0u) << "off: the counter is 0";
  c.link.run(100000);
  EXPECT_EQ(c.wtcsr() & 0x80, 0);
  c.wr(WTCSR, 0x1234, 2);
  EXPECT_EQ(c.wtcsr(), 0x18) << "a write without a key changes nothing";
}

TEST(Sh7604Wdt, WatchdogModeOnlySetsTheResetFlag) {
  chip c;
  // The watchdog gets the highest priority, 15, so that a request raised by mistake would show in
  // internal_irq_level.
  c.wr(IPRA, 0x00F0, 2);
  // 0x60 is the watchdog mode bit plus the enable bit. The count starts at 0, so the overflow
  // comes after 256 counts of 2 cycles.
  c.wr(WTCSR, 0xA560, 2);
  c.link.run(512);
  // 0x9F is WOVF (0x80) with the five low bits, which read as 1.
  EXPECT_EQ(c.rd(RSTCSR, 2), 0x9Fu);
  EXPECT_EQ(c.wtcsr() & 0x80, 0);
  EXPECT_EQ(c.cpu.st.internal_irq_level, 0) << "no interrupt";
  EXPECT_FALSE(c.cpu.wdt_timer->armed()) << "and no further count";
  c.wr(RSTCSR, 0x5A40, 2);
  EXPECT_EQ(c.rd(RSTCSR, 2), 0xDFu) << "0x5A writes bits 5-6 and keeps WOVF";
  c.wr(RSTCSR, 0xA580, 2);
  EXPECT_EQ(c.rd(RSTCSR, 2) & 0x80, 0x80u);
  c.wr(RSTCSR, 0xA500, 2);
  EXPECT_EQ(c.rd(RSTCSR, 2), 0x5Fu) << "0xA5 with bit 7 clear clears WOVF";
}

TEST(Sh7604Wdt, IntervalInterrupt) {
  chip c;
  c.wr(IPRA, 0x0070, 2);
  // The interval vector is the high byte of VCRWDT, here 0x44.
  c.wr(VCRWDT, 0x4400, 2);
  c.wr(WTCSR, 0xA527, 2);  // clock / 8192
  // 256 counts of 8192 cycles; stopping one cycle short pins the interrupt to the exact cycle.
  c.link.run((256ull << 13) - 1);
  EXPECT_EQ(c.cpu.st.internal_irq_level, 0);
  c.link.run(1);
  EXPECT_EQ(c.cpu.st.internal_irq_level, 7);
  EXPECT_EQ(c.cpu.internal_vector, 0x44u);
}

// ---- DMA controller

constexpr uint32_t DE = 1, TE = 2, IE = 4, TB = 0x10;
// Builds a CHCR value. dm and sm are the destination and source modes (0 fixed, 1 up, 2 down, 3
// reserved); ts is the unit (0 byte, 1 word, 2 long, 3 sixteen bytes). For example chcr(1, 1, 2,
// DE) is 0x4000 | 0x1000 | 0x800 | 1 = 0x5801.
uint32_t chcr(uint32_t dm, uint32_t sm, uint32_t ts, uint32_t flags) { return dm << 14 | sm << 12 | ts << 10 | flags; }

TEST(Sh7604Dmac, LongTransferTiming) {
  chip c;
  for (uint32_t i = 0; i < 4; i++) c.mem.poke32(0x06001000 + 4 * i, 0x11111111 * (i + 1));
  c.dma0(0x26001000, 0x06002000, 4, chcr(1, 1, 2, DE));
  // One unit moves every 2 cycles, at 2, 4, 6 and 8, and a further step at 10 only reports the
  // end. A transfer of n units thus finishes after 2 * (n + 1) cycles.
  c.link.run(9);
  EXPECT_EQ(c.rd(CHCR0, 4) & TE, 0u);
  EXPECT_EQ(c.mem.peek32(0x0600200C), 0x44444444u) << "the fourth unit went at 8 cycles";
  c.link.run(1);
  EXPECT_EQ(c.rd(CHCR0, 4) & TE, TE) << "the end at the fifth step, 10 cycles after the start";
  EXPECT_EQ(c.rd(TCR0, 4), 0u);
  EXPECT_EQ(c.rd(SAR0, 4), 0x26001000u) << "the addresses keep what was written";
  EXPECT_EQ(c.rd(DAR0, 4), 0x06002000u);
  EXPECT_EQ(c.mem.peek32(0x06002000), 0x11111111u) << "the source folded onto 0x06001000";
}

TEST(Sh7604Dmac, AddressModesAndUnits) {
  struct row {
    const char* what;
    uint32_t chcr, sar, dar, tcr;
    std::vector<sh2_test::access> want;
  };
  // A decreasing address is lowered before the access, so a byte source at 0x06001000 first reads
  // 0x06000FFF. A 16-byte unit lowers the destination by 16 once, to 0x06001FF0, then writes its
  // four longs upwards; its source advances even in fixed mode.
  const row rows[] = {
      {"bytes, source down",
       chcr(1, 2, 0, DE),
       0x06001000,
       0x06002000,
       2,
       {{'r', 0x06000FFF, 0, 1}, {'w', 0x06002000, 0, 1}, {'r', 0x06000FFE, 0, 1}, {'w', 0x06002001, 0, 1}}},
      {"words, destination down, odd addresses aligned",
       chcr(2, 1, 1, DE),
       0x06001001,
       0x06002001,
       2,
       {{'r', 0x06001000, 0, 2}, {'w', 0x06001FFE, 0, 2}, {'r', 0x06001002, 0, 2}, {'w', 0x06001FFC, 0, 2}}},
      {"longs, both fixed",
       chcr(0, 0, 2, DE),
       0x06001003,
       0x06002002,
       2,
       {{'r', 0x06001000, 0, 4}, {'w', 0x06002000, 0, 4}, {'r', 0x06001000, 0, 4}, {'w', 0x06002000, 0, 4}}},
      {"16 bytes, destination down: the count in longs, 6 rounds down to 4",
       chcr(2, 0, 3, DE),
       0x06001000,
       0x06002000,
       6,
       {{'r', 0x06001000, 0, 4},
        {'w', 0x06001FF0, 0, 4},
        {'r', 0x06001004, 0, 4},
        {'w', 0x06001FF4, 0, 4},
        {'r', 0x06001008, 0, 4},
        {'w', 0x06001FF8, 0, 4},
        {'r', 0x0600100C, 0, 4},
        {'w', 0x06001FFC, 0, 4}}},
      {"reserved mode 3: nothing starts", chcr(3, 1, 0, DE), 0x06001000, 0x06002000, 2, {}},
  };
  for (const row& r : rows) {
    chip c;
    c.wr(SAR0, r.sar, 4);
    c.wr(DAR0, r.dar, 4);
    c.wr(TCR0, r.tcr, 4);
    c.wr(DMAOR, 1, 4);
    c.mem.logging = true;
    c.wr(CHCR0, r.chcr, 4);
    c.link.run(40);
    std::vector<sh2_test::access> got;
    // Values are zeroed so that only the kind, address, size and order of the accesses are
    // compared.
    for (auto a : c.mem.log) got.push_back({a.kind, a.address, 0, a.size});
    EXPECT_EQ(got, r.want) << r.what;
    // TE is expected exactly when accesses are: the reserved-mode row has an empty list and must
    // not report an end either.
    EXPECT_EQ((c.rd(CHCR0, 4) & TE) != 0, !r.want.empty()) << r.what;
  }
}

TEST(Sh7604Dmac, EndInterruptIsHandedOverOnce) {
  chip c;
  c.wr(IPRA, 0x0800, 2);  // DMAC 8
  c.wr(IPRB, 0x0500, 2);  // FRT 5
  c.wr(VCRDMA0, 0x61, 4);
  c.wr(TIER, 0x02, 1);
  // Setting the field evaluates nothing by itself; the overflow request is seen at the next
  // evaluation, where it competes at level 5 with the DMA end at level 8.
  c.cpu.ftcsr = 0x02;  // an overflow asks too
  c.dma0(0x06001000, 0x06002000, 1, chcr(1, 1, 2, DE | IE));
  // One unit at 2 cycles and the end step at 4.
  c.link.run(4);
  EXPECT_EQ(c.cpu.st.internal_irq_level, 8);
  EXPECT_EQ(c.cpu.internal_vector, 0x61u);
  // The same priority is written again only to force an evaluation. The DMA request was used up
  // when it was first handed to the CPU, so the timer's overflow is what remains.
  c.wr(IPRA, 0x0800, 2);  // any evaluation before the CPU takes it
  EXPECT_EQ(c.cpu.st.internal_irq_level, 5) << "the DMA end is not asked for again";
}

TEST(Sh7604Dmac, ControlBits) {
  chip c;
  c.wr(SAR0, 0x06001000, 4);
  c.wr(DAR0, 0x06002000, 4);
  c.wr(TCR0, 0x12345678, 4);
  EXPECT_EQ(c.rd(TCR0, 4), 0x00345678u) << "24 bits";
  // A count of 1 makes the transfers below end within 4 cycles.
  c.wr(TCR0, 1, 4);
  c.wr(DMAOR, 0x07, 4);
  EXPECT_EQ(c.rd(DMAOR, 4), 1u) << "AE and NMIF cannot be set";
  c.wr(CHCR0, chcr(1, 1, 0, DE | TE), 4);
  EXPECT_EQ(c.rd(CHCR0, 4) & TE, 0u) << "TE cannot be set";
  c.link.run(4);
  EXPECT_EQ(c.rd(CHCR0, 4) & TE, TE);
  // The count is reloaded while TE is still set. Writing DE with TE as 1 keeps TE, which blocks
  // the start, so TCR stays at 1.
  c.wr(TCR0, 1, 4);
  c.wr(CHCR0, chcr(1, 1, 0, DE | TE), 4);
  c.link.run(4);
  EXPECT_EQ(c.rd(TCR0, 4), 1u) << "a 1 over TE leaves it, and nothing restarts";
  c.wr(CHCR0, chcr(1, 1, 0, DE), 4);
  EXPECT_EQ(c.rd(CHCR0, 4) & TE, 0u) << "a 0 clears it";
  c.link.run(4);
  EXPECT_EQ(c.rd(TCR0, 4), 0u) << "and the channel starts again";
}

TEST(Sh7604Dmac, BurstHaltsTheCpuAndStopping) {
  chip c;
  c.dma0(0x06001000, 0x06002000, 3, chcr(1, 1, 0, DE | TB));
  // Burst mode holds the CPU from the CHCR write itself, before any unit has moved, until the end
  // step at 2 * (3 + 1) = 8 cycles.
  EXPECT_EQ(c.link.suspended, exec_link::halt_reason);
  c.link.run(8);
  EXPECT_EQ(c.link.suspended, 0u) << "resumed at the end";

  chip s;
  // Both source bytes are nonzero because unwritten memory reads 0: a second unit moved after the
  // stop would be visible at 0x06002001.
  s.mem.poke(0x06001000, 1);
  s.mem.poke(0x06001001, 2);
  s.dma0(0x06001000, 0x06002000, 10, chcr(1, 1, 0, DE | IE));
  // At 3 cycles one unit has gone and the second is due at 4, so clearing DE here falls between
  // the two.
  s.link.run(3);
  s.wr(CHCR0, chcr(1, 1, 0, IE), 4);
  s.link.run(40);
  EXPECT_EQ(s.mem.peek(0x06002000), 1);
  EXPECT_EQ(s.mem.peek(0x06002001), 0) << "stopped after one unit";
  EXPECT_EQ(s.rd(CHCR0, 4) & TE, 0u) << "without TE";
  EXPECT_FALSE(s.cpu.dma[0].end_pending);
}

TEST(Sh7604Dmac, ResetForgetsARunningTransfer) {
  chip c;
  c.dma0(0x06001000, 0x06002000, 100, chcr(1, 1, 0, DE | IE));
  c.wr(WTCSR, 0xA520, 2);
  c.link.run(5);
  c.cpu.device_reset();
  // Long enough for both events that the reset must cancel: the end of 100 units, at 202 cycles,
  // and the watchdog overflow, at 512.
  c.link.run(2000);
  EXPECT_EQ(c.rd(CHCR0, 4) & TE, 0u) << "no end of a transfer that no longer runs";
  EXPECT_FALSE(c.cpu.dma[0].end_pending);
  EXPECT_EQ(c.wtcsr() & 0x80, 0) << "nor a watchdog count";
}

// ---- divider

TEST(Sh7604Divu, ThirtyTwoBitDivision) {
  struct row {
    uint32_t dvsr, dividend;
    bool overflow;
    uint32_t q, r;
  };
  // Quotients truncate toward zero and the remainder takes the dividend's sign: -100 / 7 is -14
  // remainder -2, and 100 / -7 is -14 remainder 2. On overflow both results read 0x7FFFFFFF.
  const row rows[] = {
      {7, 100, false, 14, 2},
      {7, uint32_t(-100), false, uint32_t(-14), uint32_t(-2)},
      {uint32_t(-7), 100, false, uint32_t(-14), 2},
      {0, 5, true, 0x7FFFFFFF, 0x7FFFFFFF},
      {0xFFFFFFFF, 0x80000000, true, 0x7FFFFFFF, 0x7FFFFFFF},  // the one quotient that does not fit
      {1, 0x80000000, false, 0x80000000, 0},
  };
  for (const row& r : rows) {
    chip c;
    c.wr(DVSR, r.dvsr, 4);
    // The write to DVDNT starts the 32-bit division, so the divisor has to be stored before it.
    c.wr(DVDNT, r.dividend, 4);
    EXPECT_EQ(c.rd(DVDNTL, 4), r.q) << r.dividend << " / " << r.dvsr;
    EXPECT_EQ(c.rd(DVDNT, 4), r.q);
    EXPECT_EQ(c.rd(DVDNTH, 4), r.r) << r.dividend << " % " << r.dvsr;
    EXPECT_EQ(c.rd(0xFFFFFF18, 4), r.r) << "the read-only copies";
    EXPECT_EQ(c.rd(0xFFFFFF1C, 4), r.q);
    EXPECT_EQ(c.rd(DVCR, 4) & 1, r.overflow ? 1u : 0u);
  }
}

TEST(Sh7604Divu, SixtyFourBitDivision) {
  struct row {
    uint32_t dvsr, hi, lo;
    bool overflow;
    uint32_t q, r;
  };
  // The dividend is hi:lo as one signed 64-bit number. 0x00000000FFFFFFFF / -2 is -2147483647
  // remainder 1, so the quotient reads 0x80000001. 0xFFFFFFFFFFFF0000 is -65536, which divided by
  // 0x10000 gives -1.
  const row rows[] = {
      {3, 0, 10, false, 3, 1},
      {2, 0x00000001, 0x00000000, true, 0x7FFFFFFF, 0x7FFFFFFF},  // the quotient 0x80000000 does not fit
      {0xFFFFFFFE, 0x00000000, 0xFFFFFFFF, false, 0x80000001, 1},
      {0xFFFFFFFF, 0x80000000, 0x00000000, true, 0x7FFFFFFF, 0x7FFFFFFF},  // INT64_MIN / -1
      {0, 1, 1, true, 0x7FFFFFFF, 0x7FFFFFFF},
      {0x10000, 0xFFFFFFFF, 0xFFFF0000, false, 0xFFFFFFFF, 0},
  };
  for (const row& r : rows) {
    chip c;
    c.wr(DVSR, r.dvsr, 4);
    c.wr(DVDNTH, r.hi, 4);
    // Writing DVDNTL starts the 64-bit division, so the high half must be in DVDNTH first.
    c.wr(DVDNTL, r.lo, 4);
    EXPECT_EQ(c.rd(DVDNTL, 4), r.q) << std::hex << r.hi << ":" << r.lo << " / " << r.dvsr;
    EXPECT_EQ(c.rd(DVDNTH, 4), r.r);
    EXPECT_EQ(c.rd(DVCR, 4) & 1, r.overflow ? 1u : 0u);
  }
  std::mt19937 rng(7);
  // One chip serves the whole loop, so a division also runs over the results left by the one
  // before it.
  chip c;
  for (int i = 0; i < 2000; i++) {
    // The random arithmetic shifts spread the operands over small and large magnitudes of both
    // signs, so that quotients that fit and quotients that overflow both turn up.
    const int32_t d = int32_t(rng()) >> (rng() % 31);
    const int64_t n = int64_t(uint64_t(rng()) << 32 | rng()) >> (rng() % 63);
    // The expected values come from the host's own division, which is undefined for a zero
    // divisor.
    if (d == 0) continue;
    c.wr(DVSR, uint32_t(d), 4);
    c.wr(DVDNTH, uint32_t(uint64_t(n) >> 32), 4);
    c.wr(DVDNTL, uint32_t(n), 4);
    // INT64_MIN / -1 is ruled out first because the host division would itself overflow; && stops
    // before n / d is evaluated.
    const bool fits = !(n == INT64_MIN && d == -1) && n / d >= INT32_MIN && n / d <= INT32_MAX;
    if (fits) {
      ASSERT_EQ(int32_t(c.rd(DVDNTL, 4)), int32_t(n / d)) << n << " / " << d;
      ASSERT_EQ(int32_t(c.rd(DVDNTH, 4)), int32_t(n % d)) << n << " % " << d;
    } else {
      ASSERT_EQ(c.rd(DVDNTL, 4), 0x7FFFFFFFu) << n << " / " << d;
    }
  }
}

TEST(Sh7604Divu, ControlRegister) {
  chip c;
  c.wr(DVSR, 0, 4);
  c.wr(DVDNT, 1, 4);
  EXPECT_EQ(c.rd(DVCR, 4), 1u);
  c.wr(DVCR, 2, 4);
  EXPECT_EQ(c.rd(DVCR, 4), 2u) << "OVF written to 0, OVFIE to 1";
  // DVCR is a 4-byte register, so a word write at its address covers only the upper half and
  // misses the control bits in the lowest byte.
  c.wr(DVCR, 0x100, 2);
  EXPECT_EQ(c.rd(DVCR, 4), 2u) << "only a write of its low byte acts";
  c.wr(0xFFFFFF0C, 0x12345678, 4);
  EXPECT_EQ(c.rd(0xFFFFFF0C, 4), 0x5678u) << "VCRDIV is 16 bits";
}

// ---- interrupt controller

TEST(Sh7604Intc, PriorityOrderAndRegisterMasks) {
  chip c;
  c.wr(TIER, 0x8E, 1);
  c.cpu.ftcsr = 0x02;
  c.wr(VCRD, 0x5A00, 2);
  c.wr(VCRWDT, 0x6B00, 2);
  c.wr(IPRB, 0x0500, 2);
  // The flag is planted in the field, and the IPRA write that follows makes the controller
  // evaluate it. Timer and watchdog then both ask at level 5.
  c.cpu.wtcsr = 0x80;
  c.wr(IPRA, 0x0050, 2);
  EXPECT_EQ(c.cpu.st.internal_irq_level, 5);
  EXPECT_EQ(c.cpu.internal_vector, 0x5Au) << "an equal priority does not replace the earlier source";
  c.wr(IPRA, 0x0060, 2);
  EXPECT_EQ(c.cpu.st.internal_irq_level, 6);
  EXPECT_EQ(c.cpu.internal_vector, 0x6Bu);
  c.wr(IPRB, 0x0000, 2);
  c.wr(IPRA, 0x0000, 2);
  EXPECT_EQ(c.cpu.st.internal_irq_level, 0) << "a priority of 0 asks for nothing";
  // Read masks.
  c.wr(IPRA, 0xFFFF, 2);
  c.wr(IPRB, 0xFFFF, 2);
  c.wr(VCRC, 0xFFFF, 2);
  c.wr(VCRD, 0xFFFF, 2);
  EXPECT_EQ(c.rd(IPRA, 2), 0xFFF0u);
  EXPECT_EQ(c.rd(IPRB, 2), 0xFF00u);
  EXPECT_EQ(c.rd(VCRC, 2), 0x7F7Fu);
  EXPECT_EQ(c.rd(VCRD, 2), 0x7F00u);
  c.wr(ICR, 0xFFFF, 2);
  EXPECT_EQ(c.rd(ICR, 2), 0x8101u);
  c.cpu.st.R[15] = 0x06080000;
  c.cpu.set_input(64, 1);
  EXPECT_EQ(c.rd(ICR, 2), 0x0101u) << "bit 15 is clear while the NMI line is high";
}

TEST(Sh7604Intc, CaptureVectorBeatsCompareAndOverflow) {
  chip c;
  c.wr(IPRB, 0x0300, 2);
  // VCRC holds the capture vector in its high byte and the compare vector in its low byte; VCRD
  // holds the overflow vector in its high byte. The three share the timer's single priority, so
  // only the flags decide the vector.
  c.wr(VCRC, 0x1122, 2);
  c.wr(VCRD, 0x3300, 2);
  c.wr(TIER, 0x8E, 1);
  c.cpu.ftcsr = 0x8E;
  // Writing the field directly does not update the request, so the evaluation is called by hand
  // after each change.
  c.cpu.sh2_recalc_irq();
  EXPECT_EQ(c.cpu.internal_vector, 0x11u);
  c.cpu.ftcsr = 0x0E;
  c.cpu.sh2_recalc_irq();
  EXPECT_EQ(c.cpu.internal_vector, 0x22u);
  c.cpu.ftcsr = 0x02;
  c.cpu.sh2_recalc_irq();
  EXPECT_EQ(c.cpu.internal_vector, 0x33u);
}

// ---- the register-only modules

TEST(Sh7604Registers, StoredOnlyModules) {
  chip master, slave(1);
  EXPECT_EQ(slave.rd(BCR1, 4), 0x8000u) << "the slave's BCR1 has bit 15";
  EXPECT_EQ(master.rd(BCR1, 4), 0u);
  master.wr(BCR1, 0x000003F0, 4);
  EXPECT_EQ(master.rd(BCR1, 4), 0u) << "no key, no write";
  // BCR1 is taken only with 0xA55A in the upper half, and of the lower half just the bits in
  // 0x1FF7 are kept.
  master.wr(BCR1, 0xA55AFFFF, 4);
  EXPECT_EQ(master.rd(BCR1, 4), 0x1FF7u);
  master.wr(MCR, 0xFFFFFFFF, 4);
  EXPECT_EQ(master.rd(MCR, 4), 0xFFFFFEFCu);
  master.wr(0xFFFFFE04, 0x00, 1);
  EXPECT_EQ(master.rd(0xFFFFFE04, 1), 0x84u) << "SSR always says transmit empty and end";
  master.wr(0xFFFFFE00, 0x5C, 1);
  EXPECT_EQ(master.rd(0xFFFFFE00, 1), 0x5Cu);
  EXPECT_EQ(master.rd(0xFFFFFE05, 1), 0u) << "RDR";
  master.wr(0xFFFFFE92, 0xFF, 1);
  EXPECT_EQ(master.rd(0xFFFFFE92, 1), 0xCFu) << "CCR";
  master.wr(0xFFFFFFF0, 0xFF, 4);
  EXPECT_EQ(master.rd(0xFFFFFFF0, 4), 0xF8u) << "RTCSR";
  master.wr(0xFFFFFFF8, 0x1234, 4);
  EXPECT_EQ(master.rd(0xFFFFFFF8, 4), 0x34u) << "RTCOR is 8 bits";
  master.wr(0xFFFFFF40, 0xBEEF, 2);
  EXPECT_EQ(master.rd(0xFFFFFF40, 2), 0xBEEFu) << "BARAH";
  master.wr(FRT_TCR, 0xFF, 1);
  // 0x83 keeps the capture edge bit and the two clock select bits.
  EXPECT_EQ(master.rd(FRT_TCR, 1), 0x83u);
  master.wr(TOCR, 0xFF, 1);
  EXPECT_EQ(master.rd(TOCR, 1), 0xF3u);
}

TEST(Sh7604Registers, ResetClearsTheCountersAndKeepsTheRest) {
  chip c;
  // device_reset() takes PC from address 0 and R15 from address 4, so both words must be in memory
  // before it is called.
  c.mem.poke32(0, 0x06000000);
  c.mem.poke32(4, 0x06080000);
  c.wr(OCR, 0x1234, 2);
  c.wr(IPRA, 0x5550, 2);
  c.wr(0xFFFFFF40, 0xBEEF, 2);
  c.wr(DVSR, 9, 4);
  c.link.base = 8000;
  c.cpu.device_reset();
  EXPECT_EQ(c.rd(OCR, 2), 0u);
  EXPECT_EQ(c.rd(0xFFFFFF40, 2), 0u);
  EXPECT_EQ(c.rd(IPRA, 2), 0x5550u);
  EXPECT_EQ(c.rd(DVSR, 4), 9u);
  EXPECT_EQ(c.cpu.st.PC, 0x06000000u);
}

}  // namespace
