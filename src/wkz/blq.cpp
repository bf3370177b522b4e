/*
 * Decodes accesses to the system control registers and turns register writes and board events into
 * interrupts and DMA copies for the master SH-2. read() and write() walk regmap() through
 * each_unit(), which hands register units to the handlers. Events go through raise(): a masked
 * source is only latched in irq_status, while an unmasked one is sent to the CPU and, for the
 * sources with a start factor, starts the DMA levels waiting for it. A DMA copies its data at
 * once; only its end, with the status bit and the interrupt, is delayed by a timer.
 */
#include "wkz/blq.h"

namespace wkz {

namespace {

// Interrupt level of each source (0: never delivered).
constexpr int source_level[32] = {15, 14, 13, 12, 11, 10, 9, 8, 8, 6, 6, 5, 3, 2, 0, 0,
                                  7,  7,  7,  7,  4,  4,  4, 4, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr int SRC_VBLANK_IN = 0, SRC_VBLANK_OUT = 1, SRC_HBLANK_IN = 2, SRC_TIMER0 = 3, SRC_TIMER1 = 4, SRC_DSP_END = 5,
              SRC_SOUND = 6, SRC_WOLM = 7, SRC_ILLEGAL_DMA = 12, SRC_PXU1_END = 13;
constexpr int FACTOR_VBLANK_IN = 0, FACTOR_VBLANK_OUT = 1, FACTOR_HBLANK_IN = 2, FACTOR_TIMER0 = 3, FACTOR_TIMER1 = 4,
              FACTOR_SOUND = 5, FACTOR_PXU1_END = 6;

bool in_work_ram_h(uint32_t a) { return ((a >> 24) & 7) == 6; }

}  // namespace

blq::blq(emu::scheduler& s, emu::exec_device& maincpu, sh2::bus& bus, blqdsp_port& dsp)
    : scheduler_(s), maincpu_(maincpu), bus_(bus), dsp_(dsp) {
  // The DSP port keeps callbacks that hold this, so the object must stay at its address for as
  // long as they can be called.
  dsp.end_w = [this](int state) { blqdsp_end_w(state); };
  dsp.dma_r = [this](uint32_t a, uint16_t m) { return blqdsp_dma_r(a, m); };
  dsp.dma_w = [this](uint32_t a, uint16_t d, uint16_t m) { blqdsp_dma_w(a, d, m); };
}

void blq::device_start() {
  static const char* names[3] = {"blq dma0", "blq dma1", "blq dma2"};
  for (int l = 0; l < 3; ++l) dma_timer[l] = scheduler_.timer_alloc([this, l](int) { dma_end(l); }, names[l]);
}

void blq::device_reset() {
  // Bit 14 is the only one of the low 16 left unmasked. The addresses, counts and enable flags of
  // the DMA levels keep their values, but a start factor of 7 matches no board event.
  irq_mask = 0xBFFF;
  irq_status = 0;
  for (int l = 0; l < 3; ++l) {
    dma[l].start_factor = 7;
    if (dma_timer[l]) dma_timer[l]->adjust(attotime::never, 0, attotime::never);
  }
  dma_status = 0;
}

// ---------------------------------------------------------------- the window

const std::vector<blq::reg_entry>& blq::regmap() {
  static const std::vector<reg_entry> map = [] {
    // reg_entry holds plain function pointers, which can't capture the level, so each level has
    // its own lambda; the unary + gives the branches one return type.
    auto lv_r = [](int level) {
      switch (level) {
        case 0: return +[](blq& b, uint32_t i) { return b.dma_common_r(0, i); };
        case 1: return +[](blq& b, uint32_t i) { return b.dma_common_r(1, i); };
        default: return +[](blq& b, uint32_t i) { return b.dma_common_r(2, i); };
      }
    };
    auto lv_w = [](int level) {
      switch (level) {
        case 0: return +[](blq& b, uint32_t i, uint32_t d, uint32_t) { b.dma_common_w(0, i, d); };
        case 1: return +[](blq& b, uint32_t i, uint32_t d, uint32_t) { b.dma_common_w(1, i, d); };
        default: return +[](blq& b, uint32_t i, uint32_t d, uint32_t) { b.dma_common_w(2, i, d); };
      }
    };
    auto status = +[](blq& b, uint32_t) { return b.dma_status_r(); };
    std::vector<reg_entry> m = {
        {0x00, 0x18, lv_r(0), lv_w(0)},
        {0x20, 0x18, lv_r(1), lv_w(1)},
        {0x40, 0x18, lv_r(2), lv_w(2)},
        {0x5C, 4, status, nullptr},
        {0x7C, 4, status, nullptr},
        {0x80, 4, [](blq& b, uint32_t) { return b.dsp_.program_control_r(); },
         [](blq& b, uint32_t, uint32_t d, uint32_t mask) { b.dsp_.program_control_w(d, mask); }},
        {0x84, 4, nullptr, [](blq& b, uint32_t, uint32_t d, uint32_t) { b.dsp_.program_w(d); }},
        {0x88, 4, nullptr, [](blq& b, uint32_t, uint32_t d, uint32_t) { b.dsp_.ram_address_control_w(d); }},
        {0x8C, 4, [](blq& b, uint32_t) { return b.dsp_.ram_address_r(); },
         [](blq& b, uint32_t, uint32_t d, uint32_t) { b.dsp_.ram_address_w(d); }},
        {0x90, 4, nullptr, [](blq& b, uint32_t, uint32_t d, uint32_t mask) { b.t0_compare_w(d, mask); }},
        {0x94, 4, nullptr, [](blq& b, uint32_t, uint32_t d, uint32_t mask) { b.t1_setdata_w(d, mask); }},
        {0x9A, 2, nullptr, [](blq& b, uint32_t, uint32_t d, uint32_t) { b.t1_mode_w(d); }},
        {0xA0, 4, [](blq& b, uint32_t) { return b.irq_mask_r(); },
         [](blq& b, uint32_t, uint32_t d, uint32_t mask) { b.irq_mask_w(d, mask); }},
        {0xA4, 4, [](blq& b, uint32_t) { return b.irq_status_r(); },
         [](blq& b, uint32_t, uint32_t d, uint32_t) { b.irq_status_w(d); }},
        {0xC8, 4, [](blq& b, uint32_t) { return b.version_r(); }, nullptr},
    };
    return m;
  }();
  return map;
}

namespace {

// Calls at(entry, unit index, lo, hi, first, last) for each register unit
// [lo, hi) of the map that the access [o, end) overlaps, with the
// overlapping bytes [first, last).
template <class At>
void each_unit(uint32_t o, uint32_t end, bool reads, At&& at) {
  for (const blq::reg_entry& e : blq::regmap()) {
    if (reads ? !e.read : !e.write) continue;
    // A DMA entry of 0x18 bytes is six 4-byte units, numbered by k. A 4-byte write at 0x98
    // overlaps only the 2-byte unit at 0x9A, so that handler gets the low half of the data and the
    // high half is dropped.
    const uint32_t u = e.size < 4 ? e.size : 4;
    for (uint32_t k = 0; k * u < e.size; ++k) {
      const uint32_t lo = e.offset + k * u, hi = lo + u;
      if (hi <= o || lo >= end) continue;
      at(e, k, hi, lo > o ? lo : o, hi < end ? hi : end);
    }
  }
}

}  // namespace

uint32_t blq::read(uint32_t o, int size) {
  uint32_t result = 0;
  const uint32_t end = o + uint32_t(size);
  each_unit(o, end, true, [&](const reg_entry& e, uint32_t k, uint32_t hi, uint32_t first, uint32_t last) {
    const uint32_t v = e.read(*this, k);
    // Registers are big-endian: a 2-byte read at 0xA6 takes the low half of the register at 0xA4.
    // Bytes that no readable unit covers stay 0.
    for (uint32_t a = first; a < last; ++a) result |= ((v >> (8 * (hi - 1 - a))) & 0xFF) << (8 * (end - 1 - a));
  });
  return result;
}

void blq::write(uint32_t o, uint32_t data, int size) {
  const uint32_t end = o + uint32_t(size);
  each_unit(o, end, false, [&](const reg_entry& e, uint32_t k, uint32_t hi, uint32_t first, uint32_t last) {
    // A byte 0x12 written at 0xA1 becomes d = 0x00120000 with m = 0x00FF0000. Handlers that take
    // no mask see the unwritten bytes as 0.
    uint32_t d = 0, m = 0;
    for (uint32_t a = first; a < last; ++a) {
      d |= ((data >> (8 * (end - 1 - a))) & 0xFF) << (8 * (hi - 1 - a));
      m |= 0xFFu << (8 * (hi - 1 - a));
    }
    e.write(*this, k, d, m);
  });
}

uint32_t blq::dma_common_r(int level, uint32_t word) const {
  const dma_level& d = dma[level];
  switch (word) {
    case 0: return d.read_address;
    case 1: return d.write_address;
    case 2: return d.count;
    default: return 0;
  }
}

void blq::dma_common_w(int level, uint32_t word, uint32_t data) {
  dma_level& d = dma[level];
  switch (word) {
    case 0: d.read_address = data & 0x07FFFFFF; break;
    case 1: d.write_address = data & 0x07FFFFFF; break;
    case 2: d.count = data & (level == 0 ? 0xFFFFF : 0xFFF); break;
    case 3:
      // Data 0x101 gives a read step of 4 and a write step of 2. The write step is a power of two
      // from 2 to 128, or 0 for a fixed address.
      d.read_step = (data & 0x100) ? 4 : 0;
      d.write_step = (data & 7) ? 1u << (data & 7) : 0;
      break;
    case 4:
      d.enabled = (data >> 8) & 1;
      // A software start needs the enable bit, the start bit and factor 7 together, so the mode in
      // word 5 must already be in place.
      if ((data & 0x101) == 0x101 && d.start_factor == 7) run_level(level);
      break;
    case 5:
      d.indirect = (data >> 24) & 1;
      d.read_update = (data >> 16) & 1;
      d.write_update = (data >> 8) & 1;
      d.start_factor = data & 7;
      if ((data & 0x01000000) && !(data & 0x100)) d.table_pointer = d.write_address;
      break;
    default: break;
  }
}

void blq::t1_mode_w(uint32_t data) {
  t1_line_mode = (data >> 8) & 1;
  timer_enable = data & 1;
}

void blq::irq_mask_w(uint32_t data, uint32_t mask) {
  irq_mask = (data & mask) | (irq_mask & ~mask);
  test_pending_irqs();
}

void blq::irq_status_w(uint32_t data) {
  // A 0 bit clears and a 1 bit keeps, so a write can't raise a source.
  irq_status &= data;
  test_pending_irqs();
}

// ---------------------------------------------------------------- interrupts

void blq::test_pending_irqs() {
  // Delivers at most one latched source per call, by lowest number and not by highest level:
  // source 13 at level 2 goes before source 16 at level 7. The others stay latched for a later
  // call. Sources 14 and 15 have level 0 and are passed over.
  for (int n = 0; n < 32; ++n) {
    if (n == 14 || n == 15) continue;
    const uint32_t bit = 1u << n;
    if ((irq_status & bit) && !(irq_mask & bit)) {
      maincpu_.set_input_line(source_level[n], emu::HOLD_LINE, 0x40 + n);
      irq_status &= ~bit;
      return;
    }
  }
}

bool blq::raise(int n) {
  const uint32_t bit = 1u << n;
  // A masked source leaves its bit for test_pending_irqs(); an unmasked one goes straight to the
  // CPU and sets no status bit.
  if (irq_mask & bit) {
    irq_status |= bit;
    return true;
  }
  if (source_level[n] > 0) maincpu_.set_input_line(source_level[n], emu::HOLD_LINE, 0x40 + n);
  return false;
}

void blq::start_levels(int factor) {
  for (int l = 0; l < 3; ++l)
    if (dma[l].enabled == 1 && dma[l].start_factor == factor) run_level(l);
}

void blq::event(int source, int factor, int state) {
  if (state == 0) return;
  // While the source is masked, the DMA levels waiting for this event don't start either.
  if (raise(source)) return;
  start_levels(factor);
}

void blq::vblank_in_w(int state) { event(SRC_VBLANK_IN, FACTOR_VBLANK_IN, state); }
void blq::vblank_out_w(int state) { event(SRC_VBLANK_OUT, FACTOR_VBLANK_OUT, state); }
void blq::hblank_in_w(int state) { event(SRC_HBLANK_IN, FACTOR_HBLANK_IN, state); }
void blq::pxu1_end_w(int state) { event(SRC_PXU1_END, FACTOR_PXU1_END, state); }
void blq::sound_req_w(int state) { event(SRC_SOUND, FACTOR_SOUND, state); }

void blq::wolm_irq_w(int state) {
  if (state) raise(SRC_WOLM);
}

void blq::blqdsp_end_w(int state) {
  if (state) raise(SRC_DSP_END);
}

void blq::check_scanline_timers(int line, int step) {
  if (!timer_enable) return;
  bool timer1 = false;
  if (line == step * int(t0_compare & 0x3FF)) {
    if (!raise(SRC_TIMER0)) start_levels(FACTOR_TIMER0);
    timer1 = t1_line_mode == 1 || (step != 0 && line % step == 0);
  } else {
    timer1 = t1_line_mode == 0 && step != 0 && line % step == 0;
  }
  if (timer1 && !raise(SRC_TIMER1)) start_levels(FACTOR_TIMER1);
}

uint16_t blq::blqdsp_dma_r(uint32_t address, uint16_t) { return bus_.read16(address); }
void blq::blqdsp_dma_w(uint32_t address, uint16_t data, uint16_t) { bus_.write16(address, data); }

// ---------------------------------------------------------------- DMA

void blq::run_level(int level) {
  if (dma[level].indirect)
    handle_dma_indirect(level);
  else
    handle_dma_direct(level);
}

void blq::copy16(uint32_t& r, uint32_t& w, uint32_t count, uint32_t read_step, uint32_t write_step, int work_ram_rule) {
  // Chooses which half of the 32-bit word is stored first; the read address moves only after a low
  // half. With read step 4, a start at 0x06001002 stores the low half of the word at 0x06001000,
  // then the high half of the one at 0x06001004.
  uint32_t half = (r >> 1) & 1;
  // The count is in bytes and an odd one rounds up: 5 bytes make 3 stores.
  for (uint32_t i = 0; i < count; i += 2) {
    const uint32_t base = r & 0x07FFFFFC;
    uint32_t v = bus_.read32(base);
    if (r & 1) v = (v << 8) | (bus_.read32(base + 4) >> 24);
    bus_.write16(w, uint16_t(half ? v : v >> 16));
    if (half) r += read_step;
    const bool by_two = work_ram_rule < 0 ? in_work_ram_h(w) : work_ram_rule != 0;
    w += by_two ? 2 : write_step;
    half ^= 1;
  }
}

void blq::handle_dma_direct(int level) {
  dma_level& d = dma[level];
  // A source address below 0x100000 only raises the illegal DMA source: nothing is copied and no
  // end is armed.
  if ((d.read_address & 0x07F00000) == 0) {
    raise(SRC_ILLEGAL_DMA);
    return;
  }
  dma_status |= 1u << (4 + 4 * level);
  // A count of 0 stands for the largest transfer, and the replaced value is what the register
  // reads afterwards.
  if (d.count == 0) d.count = level == 0 ? 0x100000 : 0x1000;
  // Cuts a long copy at the end of the 512 KB block: a write address of 0x05C10000 leaves 0x70000
  // bytes.
  if ((d.write_address & 0x07F00000) == 0x05C00000 && d.count >= 0x80000)
    d.count = 0x80000 - (d.write_address & 0x7FFFE);
  const uint32_t keep_r = d.read_address, keep_w = d.write_address;
  if (d.read_address == 0x05818000 && d.read_step == 0) {
    // A fixed 32-bit port: whole words.
    d.write_step = in_work_ram_h(d.write_address) ? 4 : d.write_step * 2;
    for (uint32_t done = 0; done < d.count;) {
      bus_.write32(d.write_address, bus_.read32(0x05818000));
      if (d.write_step == 8) bus_.write32(d.write_address + 4, bus_.read32(d.read_address));
      d.read_address += d.read_step;
      if (d.write_step == 0) break;  // nothing would ever end the copy
      done += d.write_step;
      d.write_address += d.write_step;
    }
  } else {
    copy16(d.read_address, d.write_address, d.count, d.read_step, d.write_step, -1);
  }
  // Without the update flags the start addresses come back, so the next start begins at the same
  // places.
  if (!d.read_update) d.read_address = keep_r;
  if (!d.write_update) d.write_address = keep_w;
  arm_end(level, d.count);
}

void blq::handle_dma_indirect(int level) {
  dma_level& d = dma[level];
  dma_status |= 1u << (4 + 4 * level);
  d.table_pointer = d.write_address;
  uint64_t total = 0;
  // Decided once, by where the table lies, and used for the writes of the whole run.
  const bool to_work_ram = in_work_ram_h(d.write_address);
  for (int entry = 0; entry < max_table_entries; ++entry) {
    const uint32_t p = d.table_pointer;
    // An entry is 12 bytes: count, destination and source, with bit 31 of the source marking the
    // last one.
    uint32_t n = bus_.read32(p) & (level == 0 ? 0xFFFFF : 0x3FFFF);
    if (n == 0) n = level == 0 ? 0x100000 : 0x2000;
    uint32_t dest = bus_.read32(p + 4) & 0x07FFFFFF;
    const uint32_t src_word = bus_.read32(p + 8);
    uint32_t src = src_word & 0x7FFFFFFF;
    copy16(src, dest, n, d.read_step, d.write_step, to_work_ram ? 1 : 0);
    // The 12 bytes of the entry itself count towards the time: two entries of 0x100 bytes give 536
    // bytes, or 134 cycles.
    total += uint64_t(n) + 12;
    d.table_pointer += 12;
    if (src_word & 0x80000000u) break;
  }
  arm_end(level, total);
}

void blq::arm_end(int level, uint64_t bytes) {
  // Four bytes take one cycle of the master's present clock; with that clock at 0 the end never
  // comes.
  const uint32_t c = maincpu_.clock();
  const uint64_t n = bytes / 4;
  if (c == 0) {
    dma_timer[level]->adjust(attotime::never, 0, attotime::never);
    return;
  }
  dma_timer[level]->adjust(attotime::from_cycles(n, c), 0, attotime::never);
}

void blq::dma_end(int level) {
  // Levels 0, 1 and 2 end with sources 11, 10 and 9, at interrupt levels 5, 6 and 6.
  static const int source[3] = {11, 10, 9};
  raise(source[level]);
  dma_status &= ~(1u << (4 + 4 * level));
  scheduler_.synchronize();
}

}  // namespace wkz
