/*
 * Puts the machine together: it owns the memories, builds the CPUs and devices, adds the
 * processors to one scheduler and connects the signals in wire(). The SH-2s reach memory through
 * cpu_bus, which has a short path for aligned WRAM-H accesses and leaves the other windows to
 * board::read() and board::write(). The 68000 comes in through sound_bus and shares the sound RAM
 * and the zavo registers with them. Signals from wolm reset, halt and reclock the CPUs, and a
 * change of the PXU2 mode reshapes the screen.
 */
#include "wkz/board.h"

#include <cstring>

namespace wkz {

namespace {

constexpr uint32_t MiB = 0x100000;

uint32_t be(const uint8_t* p, int size) {
  uint32_t v = 0;
  for (int k = 0; k < size; ++k) v = (v << 8) | p[k];
  return v;
}

// Bytes of a big-endian block at `offset`, each offset taken modulo the
// block's size (a power of two for every block but the ROMs).
uint32_t read_block(const std::vector<uint8_t>& m, uint32_t offset, int size) {
  const size_t n = m.size();
  if (n == 0) return 0;
  // An access that stays inside the block takes this quick path. Otherwise each byte wraps on its
  // own, so a long at offset 0xFFFFE of a 1 MB block ends with bytes 0 and 1.
  if (offset + uint32_t(size) <= n) return be(m.data() + offset, size);
  uint32_t v = 0;
  for (int k = 0; k < size; ++k) v = (v << 8) | m[(offset + uint32_t(k)) % n];
  return v;
}

void write_block(std::vector<uint8_t>& m, uint32_t offset, uint32_t value, int size) {
  const size_t n = m.size();
  if (n == 0) return;
  for (int k = 0; k < size; ++k) m[(offset + uint32_t(k)) % n] = uint8_t(value >> (8 * (size - 1 - k)));
}

}  // namespace

native_provider& native_code() {
  // One provider for the whole process, built at the first call.
  static native_provider p;
  return p;
}

// ---------------------------------------------------------------- construction

board::board(std::vector<uint8_t> bios_image, std::vector<uint8_t> cart_image, std::vector<uint8_t> eeprom_image,
             game g)
    : game_id(g),
      bios(std::move(bios_image)),
      cart(std::move(cart_image)),
      eeprom_default(std::move(eeprom_image)),
      wram_l(MiB),
      wram_h(MiB),
      pxu2_vram(0x80000),
      pxu2_cram(0x1000),
      pxu2_regs(0x20000),
      sound_ram(MiB),
      backup_ram(0x8000),
      bus{{*this, 0}, {*this, 1}},
      snd_bus(*this),
      audiocpu(snd_bus),
      zavo(scheduler, sound_ram, [this] { return next_random(); }),
      pxu1_link_(*this),
      v1(pxu1_link_) {
  // The BIOS window reads 512 KB: a shorter image reads 0 past its end.
  if (bios.size() < romset::bios_size) bios.resize(romset::bios_size, 0);
  cache_ram[0].assign(0x800, 0);
  cache_ram[1].assign(0x800, 0);
  blqdsp = make_blqdsp();
  maincpu = std::make_unique<sh2::sh7604>(bus[0], 0);
  slave = std::make_unique<sh2::sh7604>(bus[1], 1);
  master_device = std::make_unique<core_device>(*maincpu);
  slave_device = std::make_unique<core_device>(*slave);
  blqdsp_device = std::make_unique<core_device>(blqdsp->device());
  scheduler.add_device(*master_device, ":maincpu", master_clock);
  scheduler.add_device(*slave_device, ":slave", master_clock);
  scheduler.add_device(audiocpu, ":audiocpu", audiocpu::clock);
  scheduler.add_device(*blqdsp_device, blqdsp_tag, blqdsp_clock);
  // blq needs the master's device and the DSP made above, and wire() comes last because it sets
  // fields of both wolm and the sound devices and its callbacks use blq.
  blq = std::make_unique<wkz::blq>(scheduler, *master_device, bus[0], *blqdsp);
  wolm = std::make_unique<wkz::wolm>(scheduler, screen);
  screen.set_raw(6711647, 427, 0, 352, 263, 0, 224);
  if (g == game::zkzuvel) minit_slice = sinit_slice = attotime::from_usec(20);
  wire();
}

board::~board() {
  // Cleared while both cores still exist: this body runs before the members are destroyed.
  for (int n = 0; n < 2; ++n) cpu(n).dovivailer = nullptr;
}

uint32_t board::next_random() {
  // A linear congruential step modulo 2^32, whose low bits repeat soonest; swapping the halves
  // puts the better mixed high bits at the bottom. Each draw moves the board's one seed, so the
  // order of draws matters.
  rng_seed = rng_seed * 1664525u + 1013904223u;
  return (rng_seed << 16) | (rng_seed >> 16);
}

attotime board::master_cycles(uint64_t n) const {
  // Takes the clock as it is now, since dot_select_w() changes it.
  const uint32_t c = master_device->clock();
  if (c == 0) return attotime::never;
  return attotime::from_cycles(n, c);
}

void board::pxu1_link::timer_alloc(std::function<void(int)> fire, const char* name) {
  t = b.scheduler.timer_alloc(std::move(fire), name);
}

void board::pxu1_link::adjust_after_cycles(uint64_t cycles) {
  if (t) t->adjust(b.master_cycles(cycles), 0, attotime::never);
}

void board::wire() {
  wolm->area_code = 1;
  wolm->master_reset = [this](int s) { master_device->set_input_line(emu::INPUT_LINE_RESET, s != 0); };
  wolm->master_nmi = [this](int s) { master_device->set_input_line(emu::INPUT_LINE_NMI, s != 0); };
  wolm->slave_reset = [this](int s) { slave_device->set_input_line(emu::INPUT_LINE_RESET, s != 0); };
  wolm->system_reset = [this](int s) { system_reset_w(s); };
  wolm->system_halt = [this](int s) { system_halt_w(s); };
  wolm->dot_select = [this](int s) { dot_select_w(s); };
  wolm->irq = [this](int s) { blq->wolm_irq_w(s); };
  wolm->pdr1_in = [] { return uint8_t(0x7F); };
  wolm->pdr2_in = [this] { return eeprom_port2(eeprom, scheduler.time()); };
  wolm->pdr1_out = [this](uint8_t p) { eeprom_port1(eeprom, p, scheduler.time()); };
  wolm->pdr2_out = [this](uint8_t p) {
    // Port bit 4 holds the sound CPU in reset while it is 1; sound_cpu_running is then 0 and
    // zavo's interrupts to that CPU are dropped.
    audiocpu.set_input_line(emu::INPUT_LINE_RESET, (p >> 4) & 1);
    sound_cpu_running = (p & 0x10) ? 0 : 1;
  };
  audiocpu.reset_hook = [this](int) {
    // The hook comes at both the start and the end of the RESET instruction, so the 100
    // microseconds are set again at its end.
    if (wolm->sndres_timer) wolm->sndres_timer->adjust(attotime::from_usec(100), 0, attotime::never);
  };
  zavo.irq_out = [this](uint32_t level, uint8_t state) {
    if (!sound_cpu_running) return;
    int l = int(level);
    if (l == 0) l = sound_irq_level;
    if (level != 0 && state == 1) sound_irq_level = int(level);
    audiocpu.set_input_line(l, state);
  };
  zavo.main_irq_out = [this](int state) { blq->sound_req_w(state); };
}

// ---------------------------------------------------------------- the SH-2 map

uint32_t board::read(int cpu_n, uint32_t a, int size) {
  // The mask leaves out bit 29, so the SH-2's cache-through mirror lands on the same memory, and
  // bits 20-24, so the 1 MB repeats: 0x26100010 reads offset 0x10.
  if ((a & 0xDE000000) == 0x06000000) return read_block(wram_h, a & 0xFFFFF, size);
  if ((a & 0xDFE00000) == 0x00200000) return read_block(wram_l, a & 0xFFFFF, size);
  if ((a & 0xDFF80000) == 0) return read_block(bios, a & 0x7FFFF, size);
  if (a >= 0xFFFFFE00) return cpu(cpu_n).internal_read(a, size);
  if (a >= 0x40000000 && a <= 0xBFFFFFFF) return size == 4 ? 0xA5A5A5A5u : size == 2 ? 0xA5A5u : 0xA5u;
  if ((a & 0xFFFFF800) == 0xC0000000) {
    uint32_t v = 0;
    // Each CPU has its own 2 KB here, and an access past the end wraps to its start.
    for (int k = 0; k < size; ++k) v = (v << 8) | cache_ram[cpu_n & 1][(a + uint32_t(k)) & 0x7FF];
    return v;
  }
  // The word devices: 16-bit registers, a long is two words, a byte is
  // the high half at an even address and the low half at an odd one.
  auto words = [&](auto&& word_at, uint32_t i) -> uint32_t {
    // A byte read still reads the whole register, with what that read changes: one byte of PXU2
    // word 2 is enough to clear the latch.
    if (size == 4) return (uint32_t(word_at(i)) << 16) | word_at(i + 1);
    const uint16_t w = word_at(i);
    if (size == 2) return w;
    return (a & 1) ? (w & 0xFFu) : uint32_t(w >> 8);
  };
  if ((a & 0xFFFC0000) == 0x05F80000)
    return words([this](uint32_t i) { return pxu2_regs_r(i); }, (a - 0x05F80000) >> 1);
  if (a >= 0x05FE0000 && a <= 0x05FE00CF) return blq->read(a - 0x05FE0000, size);
  // The byte devices, asked once per byte.
  auto bytes = [&](auto&& byte_at) -> uint32_t {
    uint32_t v = 0;
    for (int k = 0; k < size; ++k) v = (v << 8) | byte_at(a + uint32_t(k));
    return v;
  };
  if ((a & 0xDFF80000) == 0x00100000) return bytes([this](uint32_t x) { return wolm->read(x & 0x7F); });
  // The RAM answers at odd addresses only: 0x00180003 is backup_ram[1], and even bytes read 0.
  if ((a & 0xFFFF0000) == 0x00180000)
    return bytes([this](uint32_t x) { return (x & 1) ? backup_ram[(x >> 1) & 0x7FFF] : uint8_t(0); });
  if ((a & 0xFFFFFFC0) == 0x00400000)
    return bytes([this](uint32_t x) { return (x & 1) ? ioga_r((x - 0x00400000) >> 1) : uint8_t(0); });
  if (!(a & 0xC0000000) && (a & 0x1FFFFFFF) >= 0x02000000 && (a & 0x1FFFFFFF) <= 0x04FFFFFF)
    return read_block(cart, (a & 0x1FFFFFFF) - 0x02000000, size);
  if ((a & 0xFFF00000) == 0x05A00000) return read_block(sound_ram, a & 0xFFFFF, size);
  if ((a & 0xFFFFF000) == 0x05B00000)
    return words([this](uint32_t i) { return zavo.read(i & 0x7FF); }, (a >> 1) & 0x7FF);
  if ((a & 0xFFF80000) == 0x05C00000) return read_block(v1.vram, a & 0x7FFFF, size);
  if ((a & 0xFFFC0000) == 0x05C80000) {
    // s is the distance in bits from the top of the long: a byte at address 1 modulo 4 gives s =
    // 8, the mask 0x00FF0000 and a shift down by 16.
    const uint32_t s = (a & 3) * 8;
    const uint32_t mask = size == 4 ? 0xFFFFFFFFu : size == 2 ? (0xFFFF0000u >> s) : (0xFF000000u >> s);
    const uint32_t v = v1.fb_r((a >> 2) & 0xFFFF, mask);
    if (size == 4) return v;
    if (size == 2) return (v >> (16 - s)) & 0xFFFF;
    return (v >> (24 - s)) & 0xFF;
  }
  if ((a & 0xFFFFFFE0) == 0x05D00000) return words([this](uint32_t i) { return v1.regs_r(i & 0xF); }, (a >> 1) & 0xF);
  if ((a & 0xFFF00000) == 0x05E00000) return read_block(pxu2_vram, a & 0x7FFFF, size);
  if ((a & 0xFFF80000) == 0x05F00000) return read_block(pxu2_cram, a & 0xFFF, size);
  // Addresses without a window read 0, among them the two ranges from 0x01000000 that only act on
  // writes.
  return 0;
}

void board::write(int cpu_n, uint32_t a, uint32_t value, int size) {
  if ((a & 0xDE000000) == 0x06000000) {
    const uint32_t offset = a & 0xFFFFF;
    write_block(wram_h, offset, value, size);
    // rec is told only of writes that touch marked bytes, and only once the new bytes are in
    // place.
    if (rec && !rec->code_map_empty() && rec->marks(offset, uint32_t(size))) rec->code_written(offset, uint32_t(size));
    return;
  }
  if ((a & 0xDFE00000) == 0x00200000) {
    write_block(wram_l, a & 0xFFFFF, value, size);
    return;
  }
  if (a >= 0xFFFFFE00) {
    cpu(cpu_n).internal_write(a, value, size);
    return;
  }
  if ((a & 0xFFFFF800) == 0xC0000000) {
    for (int k = 0; k < size; ++k)
      cache_ram[cpu_n & 1][(a + uint32_t(k)) & 0x7FF] = uint8_t(value >> (8 * (size - 1 - k)));
    return;
  }
  // Other writes from 0x40000000 up are dropped here; the windows below all lie under that limit.
  if (a > 0x3FFFFFFF) return;
  auto each_byte = [&](auto&& put) {
    for (int k = 0; k < size; ++k) put(a + uint32_t(k), uint8_t(value >> (8 * (size - 1 - k))));
  };
  // The word devices get (word, data, mask) calls.
  auto words = [&](auto&& put, uint32_t i) {
    // A long goes out as two writes, the high half first. A byte keeps to its lane: 0x12 at an
    // even address becomes 0x1200 with mask 0xFF00, which tells the device to leave the other half
    // alone.
    if (size == 4) {
      put(i, uint16_t(value >> 16), uint16_t(0xFFFF));
      put(i + 1, uint16_t(value), uint16_t(0xFFFF));
    } else if (size == 2) {
      put(i, uint16_t(value), uint16_t(0xFFFF));
    } else if (a & 1) {
      put(i, uint16_t(value & 0xFF), uint16_t(0x00FF));
    } else {
      put(i, uint16_t((value & 0xFF) << 8), uint16_t(0xFF00));
    }
  };
  if ((a & 0x1FF80000) == 0x00100000) {
    each_byte([this](uint32_t x, uint8_t v) { wolm->write(x & 0x7F, v); });
  } else if ((a & 0x3FFF0000) == 0x00180000) {
    each_byte([this](uint32_t x, uint8_t v) {
      if (x & 1) backup_ram[(x >> 1) & 0x7FFF] = v;
    });
  } else if ((a & 0x3FFFFFC0) == 0x00400000) {
    each_byte([this](uint32_t x, uint8_t v) {
      if (x & 1) ioga_w((x >> 1) & 0xF, v);
    });
  } else if ((a & 0x3F800000) == 0x01000000) {
    // Value and size don't matter here: one access sends one signal, whether it is a byte, a word
    // or a long.
    minit_w();
  } else if ((a & 0x3F800000) == 0x01800000) {
    sinit_w();
  } else if ((a & 0x3FF00000) == 0x05A00000) {
    write_block(sound_ram, a & 0xFFFFF, value, size);
  } else if ((a & 0x3FFFF000) == 0x05B00000) {
    words([this](uint32_t i, uint16_t d, uint16_t m) { zavo.write(i & 0x7FF, d, m); }, (a >> 1) & 0x7FF);
  } else if ((a & 0x3FF80000) == 0x05C00000) {
    write_block(v1.vram, a & 0x7FFFF, value, size);
  } else if ((a & 0x3FFC0000) == 0x05C80000) {
    // The value is moved into its lane before the masked write: a word at address 2 modulo 4 gives
    // s = 16, no shift and the mask 0x0000FFFF.
    const uint32_t s = (a & 3) * 8;
    if (size == 4)
      v1.fb_w((a >> 2) & 0xFFFF, value, 0xFFFFFFFFu);
    else if (size == 2)
      v1.fb_w((a >> 2) & 0xFFFF, (value & 0xFFFF) << (16 - s), 0xFFFF0000u >> s);
    else
      v1.fb_w((a >> 2) & 0xFFFF, (value & 0xFF) << (24 - s), 0xFF000000u >> s);
  } else if ((a & 0x3FFFFFE0) == 0x05D00000) {
    words([this](uint32_t i, uint16_t d, uint16_t m) { v1.regs_w(i & 0xF, d, m); }, (a >> 1) & 0xF);
  } else if ((a & 0x3FF00000) == 0x05E00000) {
    write_block(pxu2_vram, a & 0x7FFFF, value, size);
  } else if ((a & 0x3FF80000) == 0x05F00000) {
    write_block(pxu2_cram, a & 0xFFF, value, size);
  } else if ((a & 0x3FFC0000) == 0x05F80000) {
    words([this](uint32_t i, uint16_t d, uint16_t m) { pxu2_regs_w(i, d, m); }, ((a & 0x3FFFFFFF) - 0x05F80000) >> 1);
  } else if (a >= 0x05FE0000 && a <= 0x05FE00CF) {
    blq->write(a - 0x05FE0000, value, size);
  }
}

void board::wram_h_written(uint32_t offset, uint32_t length) {
  // Serves code that changes WRAM-H without going through write(), as system_reset_w() does; marks
  // are not tested here.
  if (rec) rec->code_written(offset, length);
}

// ---------------------------------------------------------------- buses

void cpu_bus::wait(uint32_t a) {
  board& b = *board_;
  // Only the read methods call this, so writes to sound RAM cost no wait. The cycles come off the
  // budget of the CPU that makes the access.
  if (b.sound_ram_wait != 0 && (a & 0x1FF00000) == 0x05A00000) b.cpu(cpu_).st.icount -= b.sound_ram_wait;
}

uint8_t cpu_bus::read8(uint32_t a) {
  wait(a);
  return uint8_t(board_->read(cpu_, a, 1));
}

uint16_t cpu_bus::read16(uint32_t a) {
  // WRAM-H, the hottest window, first.
  if ((a & 0xDE000001) == 0x06000000) {
    // The test also covers bit 0, so p[1] lies inside the block; an odd address takes the long
    // way, where the bytes can wrap.
    const uint8_t* p = board_->wram_h.data() + (a & 0xFFFFF);
    return uint16_t((p[0] << 8) | p[1]);
  }
  wait(a);
  return uint16_t(board_->read(cpu_, a, 2));
}

uint32_t cpu_bus::read32(uint32_t a) {
  if ((a & 0xDE000003) == 0x06000000) {
    const uint8_t* p = board_->wram_h.data() + (a & 0xFFFFF);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
  wait(a);
  return board_->read(cpu_, a, 4);
}

void cpu_bus::write8(uint32_t a, uint8_t v) { board_->write(cpu_, a, v, 1); }

void cpu_bus::write16(uint32_t a, uint16_t v) {
  // Aligned WRAM-H writes skip the map walk; a watched code word still goes the long way.
  board& b = *board_;
  if ((a & 0xDE000001) == 0x06000000 && (!b.rec || b.rec->code_map_empty())) {
    uint8_t* p = b.wram_h.data() + (a & 0xFFFFF);
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
    return;
  }
  b.write(cpu_, a, v, 2);
}

void cpu_bus::write32(uint32_t a, uint32_t v) {
  board& b = *board_;
  // A single code mark turns this path off for the whole of WRAM-H, because only board::write()
  // looks at the marks.
  if ((a & 0xDE000003) == 0x06000000 && (!b.rec || b.rec->code_map_empty())) {
    uint8_t* p = b.wram_h.data() + (a & 0xFFFFF);
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
    return;
  }
  b.write(cpu_, a, v, 4);
}

const uint8_t* cpu_bus::plain_block(uint32_t a, uint32_t& base, uint32_t& size) {
  board& b = *board_;
  // base keeps the mirror bits of the address asked for: 0x26012345 gives base 0x26000000, so a -
  // base is the offset into the block. For addresses outside the three blocks the result is null
  // and base and size are left untouched.
  if ((a & 0xDE000000) == 0x06000000) {
    base = a & 0xFFF00000;
    size = 0x100000;
    return b.wram_h.data();
  }
  if ((a & 0xDFE00000) == 0x00200000) {
    base = a & 0xFFF00000;
    size = 0x100000;
    return b.wram_l.data();
  }
  if ((a & 0xDFF80000) == 0) {
    base = a & 0xFFF80000;
    size = uint32_t(b.bios.size() < 0x80000 ? b.bios.size() : 0x80000);
    return b.bios.data();
  }
  return nullptr;
}

int cpu_bus::irq_vector(int level) {
  if (level < 0 || level >= emu::MAX_INPUT_LINES) return 0;
  // The acknowledge goes to the scheduler device's input line, the one on which blq sets the
  // vector 0x40 + source.
  return board_->cpu_device(cpu_).inputs[level].default_irq_callback();
}

uint16_t sound_bus::read(unsigned int address, unsigned short) {
  board& b = *board_;
  // The whole word comes back whatever the lane mask. This is the same RAM that the SH-2s see at
  // 0x05A00000, high byte first.
  if ((address & 0xF00000) == 0) {
    const uint32_t a = address & 0xFFFFE;
    return uint16_t((b.sound_ram[a] << 8) | b.sound_ram[a + 1]);
  }
  return b.zavo.read((address >> 1) & 0x7FF);
}

void sound_bus::write(unsigned int address, unsigned short data, unsigned short mask) {
  board& b = *board_;
  if ((address & 0xF00000) == 0) {
    const uint32_t a = address & 0xFFFFE;
    if (mask >= 0x100) b.sound_ram[a] = uint8_t(data >> 8);
    if (mask & 0xFF) b.sound_ram[a + 1] = uint8_t(data);
    return;
  }
  const uint32_t r = address & 0xFFF;
  // Below 0x400 each voice has 32 bytes, so a write at 0x0E0 is the first word of voice 7. The
  // group has to be set before that write reaches zavo.
  if (r < 0x400 && (r & 0x1F) == 0) {
    const int g = b.voice_group();
    if (g >= 0) b.zavo.set_next_group(int(r >> 5), g);
  }
  b.zavo.write(r >> 1, data, mask);
}

int board::voice_group() const {
  // Tells the group from the place in the sound program that makes the write, so the addresses
  // below hold only for these two games' programs. A result of -1 makes sound_bus::write() set no
  // group.
  const wkz::audiocpu& c = audiocpu;
  const uint32_t pc = c.pc() & 0xFFFFFF;
  if (game_id == game::zkpello) {
    if (pc != 0x9BE) return -1;
    const uint32_t p = c.reg(8) & 0xFFFFFF;
    // Within this range bit 0 of the byte at p is the group; outside it, and at 0x3E60, the group
    // is 0.
    if (p >= 0x3C40 && p <= 0x403F && p != 0x3E60) return sound_ram[p] & 1;
    return 0;
  }
  if (game_id == game::zkzuvel) {
    if (pc == 0x186C || pc == 0x189C || pc == 0x1968) return 0;
    if (pc == 0x2CF8) return (sound_ram[0x41C] || sound_ram[0x41D]) ? 1 : 0;
  }
  return -1;
}

void board::set_volumes(float group0, float group1) {
  zavo.set_group_gain(0, group0);
  zavo.set_group_gain(1, group1);
}

// ---------------------------------------------------------------- IOGA and PXU2

uint8_t board::ioga_r(uint32_t reg) {
  // Registers 3 and 14 give back what was last written, while ioga_w() ignores writes to the
  // others. Numbers without a case read 0xFF.
  switch (reg & 0xF) {
    case 0: return ioga_in[0];
    case 1: return ioga_in[1];
    case 2: return ioga_in[2];
    case 3: return ioga_out3;
    case 4: return ioga_in[4];
    case 5: return ioga_in[5];
    case 6: return ioga_in[6];
    case 13: return 0;
    case 14: return ioga_out14;
    default: return 0xFF;
  }
}

void board::ioga_w(uint32_t reg, uint8_t value) {
  if ((reg & 0xF) == 3) ioga_out3 = value;
  if ((reg & 0xF) == 14) ioga_out14 = value;
}

int board::get_vblank_start_position() const {
  static const int starts[4] = {224, 240, 256, 256};
  // The factor 2 * pal + 1 lets both height bits through for PAL but only the lower one otherwise:
  // height bits of 2 give 256 with pal 1 and 224 with pal 0.
  return starts[(pxu2_regs[0] >> 4) & (2 * pal + 1) & 3];
}

int board::get_ystep_count() const {
  const int h = screen.height();
  // Frames of the plain height, 263 lines or 313 for PAL, count one scanline per step. Other
  // heights count two, and the vertical blank test in pxu2_regs_r() scales its start line by this.
  return ((h == 263 && !pal) || (h == 313 && pal)) ? 1 : 2;
}

uint16_t board::pxu2_regs_r(uint32_t w) {
  w &= 0x1FFFF;
  switch (w) {
    case 1:
      // Reading word 1 sets the latch unless bit 9 of that word is on; word 2 then reports it
      // once.
      if (!(pxu2_regs[1] & 0x200)) ext_latch = 1;
      break;
    case 2: {
      const uint16_t m = pxu2_regs[0];
      const int ystep = get_ystep_count();
      int vblank = screen.vpos() >= ystep * get_vblank_start_position() ? 1 : 0;
      const int hblank = screen.hpos() > screen.visible_area().max_x ? 1 : 0;
      const int odd = (m & 4) ? 1 : odd_field;
      // With the display bit off, the status shows vertical blank wherever the beam is.
      if (!(m & 0x8000)) vblank = 1;
      // With the display on, outside both blanks, odd 1, pal 0 and the latch set, this gives
      // 0x202; the latch is then cleared, so the next read gives 0x002.
      pxu2_regs[2] = uint16_t((ext_latch << 9) | (vblank << 3) | (hblank << 2) | (odd << 1) | pal);
      ext_latch = 0;
      break;
    }
    case 3: pxu2_regs[3] &= 0x8000; break;
    case 4:
    case 5: pxu2_regs[w] = 0; break;
    default: break;
  }
  return pxu2_regs[w];
}

void board::pxu2_regs_w(uint32_t w, uint16_t data, uint16_t mask) {
  w &= 0x1FFFF;
  pxu2_regs[w] = uint16_t((data & mask) | (pxu2_regs[w] & ~mask));
  // Only a changed mode restarts the field and rebuilds the screen; writing the same value again
  // does neither.
  if (w == 0 && int(pxu2_regs[0]) != last_mode) {
    last_mode = pxu2_regs[0];
    odd_field = 1;
    reconfigure_screen(pxu2_regs[0]);
  }
}

void board::reconfigure_screen(uint16_t m) {
  static const int widths[4] = {320, 352, 640, 704};
  static const int starts[4] = {224, 240, 256, 256};
  const int width = widths[m & 3];
  const int vbstart = starts[(m >> 4) & (2 * pal + 1) & 3];
  const int dbl = ((m >> 6) & 3) == 3 ? 1 : 0;
  emu::rect r;
  r.min_x = 0;
  r.max_x = width - 1;
  r.min_y = 0;
  // Bit 2 gives 480 lines whatever the height bits say; otherwise dbl doubles the height, turning
  // 224 into 448.
  r.max_y = (m & 4) ? 479 : (vbstart << dbl) - 1;
  const int htotal = ((m & 1) ? 455 : 427) << ((m >> 1) & 1);
  const int vtotal = !(m & 4) ? (pal ? 313 : 263) << dbl : ((m & 1) ? 561 : 525);
  // Each step of the shift halves the dot clock. Mode 0 gives a shift of 3, and 53693178 >> 3 =
  // 6711647 is the clock the constructor starts the screen with.
  const int shift = int(!(m & 2)) + 2 - dbl - int((m & 4) != 0);
  const uint32_t base = dot_hi ? 57272724 : 53693178;
  const uint32_t clock = shift >= 0 ? base >> shift : base << -shift;
  // The length of a frame in attoseconds. The division comes first because 10^18 times the number
  // of dots would not fit in 64 bits. Mode 0 without PAL has 427 * 263 = 112301 dots, about 16.7
  // ms at the lower dot clock.
  const int64_t period = int64_t(uint64_t(attotime::per_second) / clock) * htotal * vtotal;
  screen.configure(htotal, vtotal, r, period);
}

// ---------------------------------------------------------------- control writes

void board::minit_w() {
  // Short slices are asked for before the signal, so that the CPUs run closely interleaved for
  // minit_us after it. The 1 and 0 at the end make one pulse on the slave's timer input.
  scheduler.add_quantum(minit_slice, attotime::from_usec(minit_us));
  scheduler.trigger(1000);
  scheduler.synchronize();
  slave->set_frt_input(1);
  slave->set_frt_input(0);
}

void board::sinit_w() {
  // The same towards the master, with its own slice and duration and without a trigger.
  scheduler.add_quantum(sinit_slice, attotime::from_usec(sinit_us));
  scheduler.synchronize();
  maincpu->set_frt_input(1);
  maincpu->set_frt_input(0);
}

void board::system_reset_w(int state) {
  if (!state) return;
  blq->device_reset();
  blqdsp_device->resume(emu::SUSPEND_ANY_REASON);
  blqdsp->device().execute_reset();
  blqdsp_device->reset_input_lines();
  // The DSP is left held in reset. The line is asserted after reset_input_lines(), so that the
  // clearing can't undo it.
  blqdsp_device->set_input_line(emu::INPUT_LINE_RESET, emu::ASSERT_LINE);
  std::memset(sound_ram.data(), 0, 0x80000);
  std::fill(wram_h.begin(), wram_h.end(), 0);
  // The fill goes round board::write(), so rec has to be told here that the whole block changed.
  wram_h_written(0, uint32_t(wram_h.size()));
  std::fill(wram_l.begin(), wram_l.end(), 0);
  std::fill(pxu2_regs.begin(), pxu2_regs.end(), 0);
  std::fill(pxu2_vram.begin(), pxu2_vram.end(), 0);
  std::fill(pxu2_cram.begin(), pxu2_cram.end(), 0);
  std::fill(v1.vram.begin(), v1.vram.end(), 0);
}

void board::system_halt_w(int state) {
  // Both SH-2s and the sound CPU stop and go on together; the DSP is not among them.
  const int s = state != 0 ? emu::ASSERT_LINE : emu::CLEAR_LINE;
  master_device->set_input_line(emu::INPUT_LINE_HALT, s);
  slave_device->set_input_line(emu::INPUT_LINE_HALT, s);
  audiocpu.set_input_line(emu::INPUT_LINE_HALT, s);
}

void board::dot_select_w(int state) {
  const uint32_t c = state == 1 ? slow_clock : master_clock;
  master_device->set_clock(c);
  slave_device->set_clock(c);
  dot_hi = state ? 0 : 1;
  odd_field = 1;
  // The frame period depends on dot_hi, so the screen is rebuilt even though the mode register
  // hasn't changed.
  reconfigure_screen(pxu2_regs[0]);
}

}  // namespace wkz
