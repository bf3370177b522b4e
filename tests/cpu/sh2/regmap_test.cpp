// The on-chip register area: the table, and how accesses of 1, 2 and 4
// bytes at any address are cut into the registers they cover, checked
// against a byte-by-byte model of the same table.
#include <gtest/gtest.h>

#include <random>

#include "cpu/sh2/sh2_machine.h"

namespace {

constexpr uint32_t area = 0xFFFFFE00;

const sh2::regmap_entry* holder(uint32_t a, bool for_write) {
  for (const sh2::regmap_entry& r : sh2::sh7604::regmap())
    if (a >= r.address && a - r.address < r.width && (!for_write || r.write)) return &r;
  return nullptr;
}

TEST(Sh7604Regmap, Table) {
  const auto& t = sh2::sh7604::regmap();
  ASSERT_EQ(t.size(), 57u);
  int held = 0;
  for (size_t i = 0; i < t.size(); i++) {
    EXPECT_GE(t[i].address, area);
    EXPECT_TRUE(t[i].width == 1 || t[i].width == 2 || t[i].width == 4);
    EXPECT_EQ(t[i].address % t[i].width, 0u);
    if (i) {
      EXPECT_GE(t[i].address, t[i - 1].address + t[i - 1].width) << "sorted, no overlap";
    }
    held += int(t[i].width);
  }
  EXPECT_EQ(512 - held, 359) << "bytes that no register holds";
  int read_only = 0;
  for (const auto& r : t) read_only += r.write == nullptr;
  EXPECT_EQ(read_only, 4) << "RDR, FICR and the divider's two copies";
}

// Distinct values in every register, then every read of the area against
// the bytes of the registers that hold them.
TEST(Sh7604Regmap, EveryReadIsTheBytesOfItsRegisters) {
  sh2_test::machine m;
  sh2::sh7604& c = m.cpu;
  std::mt19937 rng(3);
  auto r8 = [&] { return uint8_t(rng()); };
  auto r16 = [&] { return uint16_t(rng()); };
  c.smr = r8(), c.brr = r8(), c.scr = r8(), c.tdr = r8(), c.ssr = r8();
  c.tier = r8(), c.ftcsr = r8(), c.frc_tcr = r8(), c.tocr = r8();
  c.frc = r16(), c.ocra = r16(), c.ocrb = r16(), c.frc_icr = r16();
  c.ipra = r16(), c.iprb = r16(), c.vcra = r16(), c.vcrb = r16(), c.vcrc = r16(), c.vcrd = r16();
  c.vcrwdt = r16(), c.vcrdiv = r16(), c.vcrdma[0] = r16(), c.vcrdma[1] = r16(), c.intc_icr = r16();
  c.dvsr = rng(), c.dvdntl = rng(), c.dvdnth = rng();
  c.wtcnt = r8(), c.wtcsr = r8(), c.rstcsr = r8(), c.ccr = r8(), c.sbycr = r8();
  c.barah = r16(), c.baral = r16(), c.barbh = r16(), c.barbl = r16();
  for (auto& d : c.dma)
    d.drcr = uint8_t(rng() & 3), d.sar = rng(), d.dar = rng(), d.tcr = rng() & 0xFFFFFF, d.chcr = rng();
  c.dmaor = r8();
  c.bcr1 = rng(), c.bcr2 = rng(), c.wcr = rng(), c.mcr = rng(), c.rtcsr = rng(), c.rtcnt = r8(), c.rtcor = r8();
  auto byte_at = [&](uint64_t a) -> uint32_t {
    if (a > 0xFFFFFFFFu) return 0;
    const sh2::regmap_entry* r = holder(uint32_t(a), false);
    if (!r) return 0;
    return (r->read(c) >> (8 * (r->address + r->width - 1 - uint32_t(a)))) & 0xFF;
  };
  int checked = 0;
  for (uint64_t a = area - 2; a <= 0xFFFFFFFF; a++)
    for (int size : {1, 2, 4}) {
      uint32_t want = 0;
      for (int k = 0; k < size; k++) want = want << 8 | byte_at(a + uint64_t(k));
      ASSERT_EQ(c.internal_read(uint32_t(a), size), want) << std::hex << a << " size " << size;
      checked++;
    }
  EXPECT_EQ(checked, 514 * 3);
}

// Writes of every size at every address over the plain stores (the break
// registers and the DMA address registers) against a byte model.
TEST(Sh7604Regmap, EveryWriteOfPlainRegisters) {
  struct block {
    uint32_t from, to;
  };
  const block blocks[] = {
      {0xFFFFFF40, 0xFFFFFF44}, {0xFFFFFF60, 0xFFFFFF64}, {0xFFFFFF80, 0xFFFFFF88}, {0xFFFFFF90, 0xFFFFFF98}};
  std::mt19937 rng(5);
  for (const block& b : blocks)
    for (uint32_t a = b.from; a < b.to; a++)
      for (int size : {1, 2, 4}) {
        if (a + uint32_t(size) > b.to) continue;
        sh2_test::machine m;
        uint8_t model[16];
        for (uint32_t k = 0; k < b.to - b.from; k++) {
          model[k] = uint8_t(rng());
          m.cpu.internal_write(b.from + k, model[k], 1);
        }
        const uint32_t v = rng();
        m.cpu.internal_write(a, v, size);
        for (int k = 0; k < size; k++) model[a - b.from + uint32_t(k)] = uint8_t(v >> (8 * (size - 1 - k)));
        for (uint32_t k = 0; k < b.to - b.from; k++)
          ASSERT_EQ(m.cpu.internal_read(b.from + k, 1), model[k]) << std::hex << a << " size " << size << " byte " << k;
      }
}

TEST(Sh7604Regmap, AccessesAcrossRegisters) {
  sh2_test::machine m;
  sh2::sh7604& c = m.cpu;
  m.link.run_core = false;
  // A word over TIER and FTCSR: each gets its own byte.
  c.internal_write(0xFFFFFE10, 0x8E71, 2);
  EXPECT_EQ(c.tier, 0x8E);
  EXPECT_EQ(c.ftcsr, 0x71);
  c.frc = 0x1234;
  EXPECT_EQ(c.internal_read(0xFFFFFE10, 4), 0x8E711234u);
  EXPECT_EQ(c.internal_read(0xFFFFFE13, 1), 0x34u) << "a byte of a word register";
  // A long over the watchdog's two words: WTCSR/WTCNT, then RSTCSR.
  c.internal_write(0xFFFFFE80, 0xA5205A40, 4);
  EXPECT_EQ(c.wtcsr, 0x20);
  EXPECT_TRUE(c.wdt_timer->armed());
  EXPECT_EQ(c.rstcsr, 0x40);
  // SBYCR is stored only by a write of its byte alone.
  c.internal_write(0xFFFFFE91, 0x5A, 1);
  EXPECT_EQ(c.sbycr, 0x5A);
  c.internal_write(0xFFFFFE90, 0x00A5, 2);
  EXPECT_EQ(c.sbycr, 0x5A);
  // A byte of CHCR0 reaches it in its lowest lane.
  c.internal_write(0xFFFFFF8F, 0x04, 1);
  EXPECT_EQ(c.dma[0].chcr, 0x04u);
  // A word over SSR and RDR: SSR takes the high byte; RDR reads 0.
  c.internal_write(0xFFFFFE04, 0xAB55, 2);
  EXPECT_EQ(c.ssr, 0xAB);
  EXPECT_EQ(c.internal_read(0xFFFFFE04, 4), (0xABu | 0x84u) << 24) << "RDR and two unheld bytes read 0";
  // Read-only registers and unheld bytes take nothing.
  c.internal_write(0xFFFFFE18, 0xFFFF, 2);
  EXPECT_EQ(c.frc_icr, 0);
  c.dvdnth = 0x11112222;
  c.internal_write(0xFFFFFF18, 0x33334444, 4);
  EXPECT_EQ(c.dvdnth, 0x11112222u);
  EXPECT_EQ(c.internal_read(0xFFFFFF18, 4), c.internal_read(0xFFFFFF10, 4));
  c.internal_write(0xFFFFFE06, 0xFFFFFFFF, 4);
  EXPECT_EQ(c.internal_read(0xFFFFFE06, 4), 0u);
  EXPECT_EQ(c.internal_read(0xFFFFFE04, 2), 0xAFu << 8) << "the neighbours are untouched";
  // Past the end of the address space.
  c.rtcor = 0x77;
  EXPECT_EQ(c.internal_read(0xFFFFFFFF, 2), 0u);
  c.internal_write(0xFFFFFFFE, 0xFFFFFFFF, 4);
  EXPECT_EQ(c.rtcor, 0x77);
  EXPECT_EQ(c.internal_read(0xFFFFFFFB, 4), 0x77000000u);
}

TEST(Sh7604Regmap, EachCpuHasItsOwnRegisters) {
  sh2_test::machine master, slave(1);
  master.cpu.internal_write(0xFFFFFF40, 0x1111, 2);
  slave.cpu.internal_write(0xFFFFFF40, 0x2222, 2);
  EXPECT_EQ(master.cpu.internal_read(0xFFFFFF40, 2), 0x1111u);
  EXPECT_EQ(slave.cpu.internal_read(0xFFFFFF40, 2), 0x2222u);
  EXPECT_EQ(&sh2::sh7604::regmap(), &sh2::sh7604::regmap());
}

}  // namespace
