// The SH7604's on-chip register area: which register holds which byte, and
// how an access of 1, 2 or 4 bytes at any address is cut into the register
// accesses it covers, in address order.
#include <algorithm>

#include "cpu/sh2/sh7604.h"

namespace sh2 {

namespace {

// The area is the top 512 bytes of the 32-bit address space, so its last byte is 0xFFFFFFFF and an
// address plus a size can overflow 32 bits.
constexpr uint32_t area = 0xFFFFFE00;
// Marks a byte that no register claims; such bytes read as 0 and writes to them are dropped.
constexpr uint16_t none = 0xFFFF;

#define RD(name) [](sh7604& c) -> uint32_t { return c.name##_r(); }
// The mask is dropped here: a one-byte register is either written whole or not touched.
#define W8(name) [](sh7604& c, uint32_t d, uint32_t) { c.name##_w(uint8_t(d)); }
#define W16(name) [](sh7604& c, uint32_t d, uint32_t m) { c.name##_w(uint16_t(d), uint16_t(m)); }
#define W32(name) [](sh7604& c, uint32_t d, uint32_t m) { c.name##_w(d, m); }

// Takes the bits under the mask from data and keeps the rest. Old 0x11223344 with data 0xAB00 and
// mask 0xFF00 gives 0x1122AB44.
template <typename T>
T merged(T old, uint32_t data, uint32_t mask) {
  return T((data & mask) | (old & ~mask));
}

// The DMA channels' registers do their work here.
template <int ch>
constexpr regmap_entry drcr(uint32_t address) {
  return {address, 1, [](sh7604& c) -> uint32_t { return c.dma[ch].drcr; },
          [](sh7604& c, uint32_t d, uint32_t) {
            c.dma[ch].drcr = uint8_t(d & 3);
            // Must follow the store, so that the interrupt state is worked out from the new value.
            c.sh2_recalc_irq();
          }};
}

// SAR and DAR: merged stores.
template <int ch, uint32_t sh7604::dma_channel::*F>
constexpr regmap_entry dma_address(uint32_t address) {
  return {address, 4, [](sh7604& c) -> uint32_t { return c.dma[ch].*F; },
          [](sh7604& c, uint32_t d, uint32_t m) { c.dma[ch].*F = merged(c.dma[ch].*F, d, m); }};
}

template <int ch>
constexpr regmap_entry tcr(uint32_t address) {
  // The count is 24 bits wide: writing 0xFF000010 stores 0x10, and the top byte reads back as 0.
  return {address, 4, [](sh7604& c) -> uint32_t { return c.dma[ch].tcr; },
          [](sh7604& c, uint32_t d, uint32_t m) { c.dma[ch].tcr = merged(c.dma[ch].tcr, d, m) & 0xFFFFFF; }};
}

template <int ch>
constexpr regmap_entry chcr(uint32_t address) {
  return {address, 4, [](sh7604& c) -> uint32_t { return c.dma[ch].chcr; },
          [](sh7604& c, uint32_t d, uint32_t m) {
            const uint32_t old = c.dma[ch].chcr;
            uint32_t v = merged(old, d, m);
            // TE can only be cleared: a 0 written over it clears it.
            const bool te = (old & 2) && (!(m & 2) || (d & 2));
            // Bit 1 comes only from te, so writing a 1 cannot set it: old 0 with data 3 stores 1.
            // A partial write whose mask misses the bit leaves it as it was.
            v = (v & ~2u) | (te ? 2u : 0u);
            c.dma[ch].chcr = v;
            // Runs after every store, even of a single byte, and sees the merged value.
            c.sh2_dmac_check(ch);
          }};
}

template <int ch>
constexpr regmap_entry vcrdma(uint32_t address) {
  // Only the low 7 bits read back, though the store below keeps whatever was written.
  return {address, 4, [](sh7604& c) -> uint32_t { return c.vcrdma[ch] & 0x7Fu; },
          [](sh7604& c, uint32_t d, uint32_t m) {
            c.vcrdma[ch] = merged(c.vcrdma[ch], d, m);
            c.sh2_recalc_irq();
          }};
}

// Keep the entries in ascending address order, since walk() sorts by index and takes that for
// address order. A null write function marks a read-only register. Where entries overlap, the
// earlier one owns the byte.
const regmap_entry table[] = {
    {0xFFFFFE00, 1, RD(smr), W8(smr)},
    {0xFFFFFE01, 1, RD(brr), W8(brr)},
    {0xFFFFFE02, 1, RD(scr), W8(scr)},
    {0xFFFFFE03, 1, RD(tdr), W8(tdr)},
    {0xFFFFFE04, 1, RD(ssr), W8(ssr)},
    {0xFFFFFE05, 1, RD(rdr), nullptr},
    {0xFFFFFE10, 1, RD(tier), W8(tier)},
    {0xFFFFFE11, 1, RD(ftcsr), W8(ftcsr)},
    {0xFFFFFE12, 2, RD(frc), W16(frc)},
    {0xFFFFFE14, 2, RD(ocra_b), W16(ocra_b)},
    {0xFFFFFE16, 1, RD(frc_tcr), W8(frc_tcr)},
    {0xFFFFFE17, 1, RD(tocr), W8(tocr)},
    {0xFFFFFE18, 2, RD(frc_icr), nullptr},
    {0xFFFFFE60, 2, RD(iprb), W16(iprb)},
    {0xFFFFFE62, 2, RD(vcra), W16(vcra)},
    {0xFFFFFE64, 2, RD(vcrb), W16(vcrb)},
    {0xFFFFFE66, 2, RD(vcrc), W16(vcrc)},
    {0xFFFFFE68, 2, RD(vcrd), W16(vcrd)},
    drcr<0>(0xFFFFFE71),
    drcr<1>(0xFFFFFE72),
    {0xFFFFFE80, 2, RD(wtcnt), W16(wtcnt)},
    {0xFFFFFE82, 2, RD(rstcsr), W16(rstcsr)},
    {0xFFFFFE90, 2, RD(fmr_sbycr), W16(fmr_sbycr)},
    {0xFFFFFE92, 1, RD(ccr), W8(ccr)},
    {0xFFFFFEE0, 2, RD(intc_icr), W16(intc_icr)},
    {0xFFFFFEE2, 2, RD(ipra), W16(ipra)},
    {0xFFFFFEE4, 2, RD(vcrwdt), W16(vcrwdt)},
    {0xFFFFFF00, 4, RD(dvsr), W32(dvsr)},
    {0xFFFFFF04, 4, RD(dvdnt), W32(dvdnt)},
    {0xFFFFFF08, 4, RD(dvcr), W32(dvcr)},
    {0xFFFFFF0C, 4, RD(vcrdiv), W32(vcrdiv)},
    {0xFFFFFF10, 4, RD(dvdnth), W32(dvdnth)},
    {0xFFFFFF14, 4, RD(dvdntl), W32(dvdntl)},
    {0xFFFFFF18, 4, RD(dvdnth), nullptr},
    {0xFFFFFF1C, 4, RD(dvdntl), nullptr},
    {0xFFFFFF40, 2, RD(barah), W16(barah)},
    {0xFFFFFF42, 2, RD(baral), W16(baral)},
    {0xFFFFFF60, 2, RD(barbh), W16(barbh)},
    {0xFFFFFF62, 2, RD(barbl), W16(barbl)},
    dma_address<0, &sh7604::dma_channel::sar>(0xFFFFFF80),
    dma_address<0, &sh7604::dma_channel::dar>(0xFFFFFF84),
    tcr<0>(0xFFFFFF88),
    chcr<0>(0xFFFFFF8C),
    dma_address<1, &sh7604::dma_channel::sar>(0xFFFFFF90),
    dma_address<1, &sh7604::dma_channel::dar>(0xFFFFFF94),
    tcr<1>(0xFFFFFF98),
    chcr<1>(0xFFFFFF9C),
    vcrdma<0>(0xFFFFFFA0),
    vcrdma<1>(0xFFFFFFA8),
    {0xFFFFFFB0, 4, RD(dmaor), W32(dmaor)},
    {0xFFFFFFE0, 4, RD(bcr1), W32(bcr1)},
    {0xFFFFFFE4, 4, RD(bcr2), W32(bcr2)},
    {0xFFFFFFE8, 4, RD(wcr), W32(wcr)},
    {0xFFFFFFEC, 4, RD(mcr), W32(mcr)},
    {0xFFFFFFF0, 4, RD(rtcsr), W32(rtcsr)},
    {0xFFFFFFF4, 4, RD(rtcnt), W32(rtcnt)},
    {0xFFFFFFF8, 4, RD(rtcor), W32(rtcor)},
};
constexpr size_t table_size = sizeof table / sizeof table[0];
// An index must also fit the uint8_t of lookup::exact without reaching no_exact, which limits the
// table to 255 entries.
static_assert(table_size == 57);

// The registers an access touches: distinct, ascending.
struct reg_list {
  // Four entries are enough, as an access is at most 4 bytes long and each byte belongs to one
  // register at most.
  uint8_t count = 0;
  uint16_t entry[4] = {0, 0, 0, 0};
};

// For each direction, the register that holds each byte, the list of
// every in-area access of 1, 2 and 4 bytes, and (small, for the usual case)
// the register that such an access covers exactly, or `no_exact`.
constexpr uint8_t no_exact = 0xFF;
// The first index is the direction, 0 for reads and 1 for writes; the second index of lists and
// exact is the size as a power of two. The constructor must fill byte_index first, because walk()
// builds the lists from it.
struct lookup {
  uint16_t byte_index[2][512];
  reg_list lists[2][3][512];
  uint8_t exact[2][3][512];

  lookup() {
    for (auto& d : byte_index)
      for (uint16_t& b : d) b = none;
    for (size_t e = 0; e < table_size; e++)
      for (uint32_t k = 0; k < table[e].width; k++) {
        const uint32_t s = table[e].address + k - area;
        if (s >= 512) continue;
        if (byte_index[0][s] == none) byte_index[0][s] = uint16_t(e);
        // Read-only registers never enter the write map, so code that takes an index from it can
        // call write without a null test.
        if (table[e].write && byte_index[1][s] == none) byte_index[1][s] = uint16_t(e);
      }
    for (int dir = 0; dir < 2; dir++)
      for (int z = 0; z < 3; z++) {
        const uint32_t size = 1u << z;
        for (uint32_t s = 0; s < 512; s++) {
          exact[dir][z][s] = no_exact;
          // Accesses that run past the top keep an empty list and no_exact; find() sends them to
          // walk() instead.
          if (s + size > 512) continue;
          const reg_list l = lists[dir][z][s] = walk(dir, area + s, size);
          // Both start and width must match. Two bytes at 0xFFFFFE12 are exactly frc, but two
          // bytes at 0xFFFFFE92 reach only the one-byte ccr and so take the general path.
          if (l.count == 1 && table[l.entry[0]].address == area + s && table[l.entry[0]].width == size)
            exact[dir][z][s] = uint8_t(l.entry[0]);
        }
      }
  }

  // The register that an access covers exactly, or no_exact.
  uint8_t exactly(int dir, uint32_t address, int size) const {
    const uint32_t s = address - area;
    if (address < area || s >= 512 || (size != 1 && size != 2 && size != 4)) return no_exact;
    // The shift turns sizes 1, 2 and 4 into 0, 1 and 2.
    return exact[dir][size >> 1][s];
  }

  // The byte-by-byte form, for any access.
  reg_list walk(int dir, uint32_t address, uint32_t size) const {
    reg_list l;
    // The 64-bit counter lets the loop end after 0xFFFFFFFF; bytes past the top are left out
    // rather than wrapped to address 0.
    for (uint64_t a = address; a < uint64_t(address) + size && a <= 0xFFFFFFFFu; a++) {
      // An access may begin below the area: 4 bytes at 0xFFFFFDFE still reach smr and brr with
      // their last two.
      if (a < area) continue;
      const uint16_t e = byte_index[dir][a - area];
      if (e == none) continue;
      bool seen = false;
      for (int i = 0; i < l.count; i++) seen |= l.entry[i] == e;
      if (!seen && l.count < 4) l.entry[l.count++] = e;
    }
    for (int i = 1; i < l.count; i++)
      for (int j = i; j > 0 && l.entry[j - 1] > l.entry[j]; j--) std::swap(l.entry[j - 1], l.entry[j]);
    return l;
  }

  // Uses the prepared list where there is one; size 3 and accesses that cross either end of the
  // area are walked byte by byte.
  reg_list find(int dir, uint32_t address, int size) const {
    const uint32_t s = address - area;
    if (address >= area && (size == 1 || size == 2 || size == 4) && s + uint32_t(size) <= 512)
      return lists[dir][size == 1 ? 0 : size == 2 ? 1 : 2][s];
    return walk(dir, address, uint32_t(size));
  }
};

const lookup& the_lookup() {
  // Built on the first access and unchanged afterwards.
  static const lookup l;
  return l;
}

}  // namespace

const std::vector<regmap_entry>& sh7604::regmap() {
  static const std::vector<regmap_entry> list(table, table + table_size);
  return list;
}

uint32_t sh7604::internal_read(uint32_t address, int size) {
  if (size < 1 || size > 4) return 0;
  const lookup& look = the_lookup();
  // One whole register, the usual case.
  const uint8_t e = look.exactly(0, address, size);
  if (e != no_exact) return table[e].read(*this);
  const reg_list l = look.find(0, address, size);
  // Kept in 64 bits because an access that touches the last byte ends at 0x100000000.
  const uint64_t end = uint64_t(address) + uint32_t(size);
  uint32_t result = 0;
  for (int i = 0; i < l.count; i++) {
    const regmap_entry& r = table[l.entry[i]];
    // Each register is read once per access, however many of its bytes are wanted, so a side
    // effect of the read happens once.
    const uint32_t v = r.read(*this);
    const uint64_t lo = std::max<uint64_t>(address, r.address);
    const uint64_t hi = std::min<uint64_t>(end, uint64_t(r.address) + r.width);
    for (uint64_t a = lo; a < hi; a++) {
      // Big-endian: the lowest address is the top byte. With frc at 0x1234, a one-byte read of
      // 0xFFFFFE13 shifts by 0 and gets 0x34.
      const uint32_t byte = (v >> (8 * (r.address + r.width - 1 - a))) & 0xFF;
      // Puts the byte at its place in the access. Four bytes at 0xFFFFFE10 give tier in bits
      // 24-31, ftcsr in 16-23 and frc in 0-15.
      result |= byte << (8 * (end - 1 - a));
    }
  }
  return result;
}

void sh7604::internal_write(uint32_t address, uint32_t data, int size) {
  if (size < 1 || size > 4) return;
  const lookup& look = the_lookup();
  const uint8_t e = look.exactly(1, address, size);
  if (e != no_exact) {
    // Size 4 has its own mask because shifting a 32-bit 1 by 32 is undefined. Data may carry bits
    // above the access size; the narrow wrappers cut them off.
    table[e].write(*this, data, size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1);
    return;
  }
  const reg_list l = look.find(1, address, size);
  const uint64_t end = uint64_t(address) + uint32_t(size);
  // Registers are written in ascending address order, which matters when one write affects the
  // next.
  for (int i = 0; i < l.count; i++) {
    const regmap_entry& r = table[l.entry[i]];
    const uint64_t lo = std::max<uint64_t>(address, r.address);
    const uint64_t hi = std::min<uint64_t>(end, uint64_t(r.address) + r.width);
    uint32_t value = 0, mask = 0;
    for (uint64_t a = lo; a < hi; a++) {
      const uint32_t byte = (data >> (8 * (end - 1 - a))) & 0xFF;
      const uint32_t lane = uint32_t(8 * (r.address + r.width - 1 - a));
      value |= byte << lane;
      // The mask tells the register which bytes are real. Writing 0xAB to 0xFFFFFE12 calls frc_w
      // with value 0xAB00 and mask 0xFF00.
      mask |= 0xFFu << lane;
    }
    // One call carries all the bytes for this register, so its side effects run once per access.
    r.write(*this, value, mask);
  }
}

}  // namespace sh2
