// The WK-Z board: every RAM, the two SH7604s, the 68000 with the sound
// chip, the BLQ with its DSP, the WOLM, the serial EEPROM, the PXU1 device
// and the PXU2 register state, on one scheduler with its screen timing. It
// decodes every bus access of the three CPUs and wires the devices to each
// other.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpu/blqdsp/blqdsp_port.h"
#include "cpu/sh2/sh7604.h"
#include "dev/eeprom93c46.h"
#include "wkz/audiocpu.h"
#include "wkz/blq.h"
#include "wkz/core_device.h"
#include "wkz/native.h"
#include "wkz/romset.h"
#include "wkz/scheduler.h"
#include "wkz/screen.h"
#include "wkz/video/frame_packet.h"
#include "wkz/video/pxu1.h"
#include "wkz/wolm.h"
#include "wkz/zavo_port.h"

namespace wkz {

class board;

// The SH-2s' bus: every access goes into the board's memory map.
class cpu_bus : public sh2::bus {
 public:
  cpu_bus(board& b, int cpu) : board_(&b), cpu_(cpu) {}
  uint8_t read8(uint32_t address) override;
  uint16_t read16(uint32_t address) override;
  uint32_t read32(uint32_t address) override;
  void write8(uint32_t address, uint8_t value) override;
  void write16(uint32_t address, uint16_t value) override;
  void write32(uint32_t address, uint32_t value) override;
  int irq_vector(int level) override;
  // The work RAMs and the BIOS: read without side effects or waits.
  const uint8_t* plain_block(uint32_t address, uint32_t& base, uint32_t& size) override;

 private:
  void wait(uint32_t address);
  board* board_;
  int cpu_;
};

// The 68000's bus: sound RAM and the sound chip.
class sound_bus : public audiocpu::bus {
 public:
  explicit sound_bus(board& b) : board_(&b) {}
  uint16_t read(unsigned int address, unsigned short mask) override;
  void write(unsigned int address, unsigned short data, unsigned short mask) override;

 private:
  board* board_;
};

class board {
 public:
  static constexpr uint32_t master_clock = 28636362;
  static constexpr uint32_t slow_clock = 26846589;
  static constexpr uint32_t nvram_size = 128 + 0x8000;

  board(std::vector<uint8_t> bios, std::vector<uint8_t> cart, std::vector<uint8_t> eeprom_default, game g);
  ~board();
  board(const board&) = delete;
  board& operator=(const board&) = delete;

  // The SH-2 memory map (size 1, 2 or 4; right-aligned values).
  uint32_t read(int cpu, uint32_t address, int size);
  void write(int cpu, uint32_t address, uint32_t value, int size);

  // `length` bytes at WRAM-H `offset` were written other than by the SH-2
  // map (a fill, a patch, a cheat): native code compiled there is told.
  void wram_h_written(uint32_t offset, uint32_t length);

  uint16_t pxu2_regs_r(uint32_t word);
  void pxu2_regs_w(uint32_t word, uint16_t data, uint16_t mask);
  uint8_t ioga_r(uint32_t reg);
  void ioga_w(uint32_t reg, uint8_t value);
  void minit_w();
  void sinit_w();
  void system_reset_w(int state);
  void system_halt_w(int state);
  void dot_select_w(int state);
  int get_vblank_start_position() const;
  int get_ystep_count() const;
  void set_volumes(float group0, float group1);
  // The voice group a 68000 write to a slot's first register gets: 0, 1,
  // or -1 when the program counter says nothing.
  int voice_group() const;

  // Start, frames and saved data.
  void start();
  void reset();
  void scanline(int which);
  void rec_frame();
  void capture(frame_packet& packet, uint64_t frame);
  std::vector<uint8_t> save_nvram() const;
  bool load_nvram(const std::vector<uint8_t>& image);

  sh2::sh7604& cpu(int n) { return n ? *slave : *maincpu; }
  core_device& cpu_device(int n) { return n ? *slave_device : *master_device; }

  // ---- the memories (big-endian)
  const game game_id;
  std::vector<uint8_t> bios, cart, eeprom_default;
  std::vector<uint8_t> wram_l, wram_h, pxu2_vram, pxu2_cram;
  std::vector<uint16_t> pxu2_regs;  // host order
  std::vector<uint8_t> sound_ram, backup_ram;
  std::vector<uint8_t> cache_ram[2];

  // ---- the devices, in construction order
  emu::scheduler scheduler;
  emu::screen screen{scheduler};
  cpu_bus bus[2];
  std::unique_ptr<sh2::sh7604> maincpu, slave;
  std::unique_ptr<core_device> master_device, slave_device;
  wkz::sound_bus snd_bus;
  wkz::audiocpu audiocpu;
  wkz::zavo_port zavo;
  emu::timer* sound_timer = nullptr;

 private:
  struct pxu1_link : pxu1::scheduler_link {
    board& b;
    emu::timer* t = nullptr;
    explicit pxu1_link(board& o) : b(o) {}
    void timer_alloc(std::function<void(int)> fire, const char* name) override;
    void adjust_after_cycles(uint64_t cycles) override;
  } pxu1_link_;

 public:
  wkz::pxu1 v1;
  std::unique_ptr<blqdsp_port> blqdsp;
  std::unique_ptr<core_device> blqdsp_device;
  std::unique_ptr<wkz::blq> blq;
  std::unique_ptr<wkz::wolm> wolm;
  // The EEPROM, timed in attoseconds of emulated time; a READ gives 1s
  // after the word.
  static dev::eeprom93c46 new_eeprom() { return dev::eeprom93c46(uint64_t(attotime::per_second), 0xFFFF); }
  static dev::eeprom93c46::ticks eeprom_time(const attotime& t) {
    return dev::eeprom93c46::ticks(uint64_t(t.seconds)) * uint64_t(attotime::per_second) + uint64_t(t.attoseconds);
  }
  // A write of WOLM port 1 with p: the clock is bit 3, then data in bit 4,
  // then chip select bit 2.
  static void eeprom_port1(dev::eeprom93c46& e, uint8_t p, const attotime& now) {
    e.clk_w((p >> 3) & 1, eeprom_time(now));
    e.di_w((p >> 4) & 1);
    e.cs_w((p >> 2) & 1, eeprom_time(now));
  }
  // A read of WOLM port 2: bit 0 is the data-out (or ready) line.
  static uint8_t eeprom_port2(const dev::eeprom93c46& e, const attotime& now) {
    return uint8_t(0x7E | e.do_r(eeprom_time(now)));
  }
  dev::eeprom93c46 eeprom = new_eeprom();
  emu::timer* scan_timer[2] = {};
  bool scan_first[2] = {false, false};
  std::unique_ptr<native_engine> rec;

  // ---- scalar state
  int pal = 0;
  int dot_hi = 0;
  int odd_field = 0;
  int last_mode = -1;
  int ext_latch = 0;
  uint8_t ioga_out3 = 0, ioga_out14 = 0;
  uint8_t ioga_in[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  int sound_cpu_running = 0;
  int sound_irq_level = 0;
  uint32_t rng_seed = 0x9D14ABD7;
  uint64_t frame_count = 0;
  int sound_ram_wait = 0;  // SH-2 cycles per sound RAM read
  bool rec_on = false;
  bool rec_failed = false, rec_full = false;
  uint64_t rec_hash = 0;
  // The game's code maps from its set (full, boot); when both are empty
  // the entries come from the SH-2s' vector tables in WRAM-H, and
  // rec_vectors keeps the list the last build used.
  std::vector<uint32_t> code_maps[2];
  std::vector<uint32_t> rec_vectors;
  std::string rec_waiting;  // why no native code has been made yet, as last logged
  int minit_us = 400, sinit_us = 400;
  attotime minit_slice = attotime::zero, sinit_slice = attotime::zero;

 private:
  friend class cpu_bus;
  friend class sound_bus;
  uint32_t next_random();
  attotime master_cycles(uint64_t n) const;
  void wire();
  void reconfigure_screen(uint16_t mode);
  void scan_work(int which, int line);
  void no_code_yet(const char* why);
};

}  // namespace wkz
