// The BLQ system control unit: the interrupt controller of the master SH-2
// (fixed levels, vectors 0x40 + source), three DMA levels over the master's
// bus (direct or through a table, started by software or a board event),
// two line timers and the front of the BLQ DSP.
#pragma once
#include <cstdint>
#include <vector>

#include "cpu/blqdsp/blqdsp_port.h"
#include "cpu/sh2/sh2.h"
#include "wkz/scheduler.h"

namespace wkz {

class blq {
 public:
  // An indirect table without its end mark stops after this many entries.
  static constexpr int max_table_entries = 4096;

  struct dma_level {
    uint32_t read_address = 0, write_address = 0;
    uint32_t read_step = 0, write_step = 0;
    uint32_t count = 0;
    uint32_t table_pointer = 0;
    uint8_t start_factor = 0, enabled = 0, indirect = 0, read_update = 0, write_update = 0;
  };

  struct reg_entry {
    uint32_t offset;
    uint32_t size;
    uint32_t (*read)(blq& b, uint32_t index);  // null: none
    void (*write)(blq& b, uint32_t index, uint32_t data, uint32_t mask);
  };

  // maincpu: the master SH-2 as the scheduler runs it (its input lines and
  // its clock); bus: the master's bus.
  blq(emu::scheduler& s, emu::exec_device& maincpu, sh2::bus& bus, blqdsp_port& dsp);

  void device_start();
  void device_reset();
  uint32_t read(uint32_t offset, int size);
  void write(uint32_t offset, uint32_t data, int size);
  static const std::vector<reg_entry>& regmap();

  // Board events (nothing happens for state 0).
  void vblank_in_w(int state);
  void vblank_out_w(int state);
  void hblank_in_w(int state);
  void pxu1_end_w(int state);
  void sound_req_w(int state);
  void wolm_irq_w(int state);
  void blqdsp_end_w(int state);
  void check_scanline_timers(int line, int step);
  uint16_t blqdsp_dma_r(uint32_t address, uint16_t mask);
  void blqdsp_dma_w(uint32_t address, uint16_t data, uint16_t mask);

  uint32_t dma_common_r(int level, uint32_t word) const;
  void dma_common_w(int level, uint32_t word, uint32_t data);
  uint32_t dma_status_r() const { return dma_status; }
  void t0_compare_w(uint32_t data, uint32_t mask) { t0_compare = (data & mask) | (t0_compare & ~mask); }
  void t1_setdata_w(uint32_t data, uint32_t mask) { t1_set_data = (data & mask) | (t1_set_data & ~mask); }
  void t1_mode_w(uint32_t data);
  uint32_t irq_mask_r() const { return irq_mask; }
  void irq_mask_w(uint32_t data, uint32_t mask);
  uint32_t irq_status_r() const { return irq_status; }
  void irq_status_w(uint32_t data);
  void test_pending_irqs();
  uint32_t version_r() const { return 4; }
  void handle_dma_direct(int level);
  void handle_dma_indirect(int level);

  uint32_t irq_mask = 0, irq_status = 0;
  uint32_t t0_compare = 0, t1_set_data = 0;
  uint32_t dma_status = 0;
  uint8_t t1_line_mode = 0, timer_enable = 0;
  dma_level dma[3];
  emu::timer* dma_timer[3] = {};

 private:
  // Raises source n; true when it was masked (only its status bit is set).
  bool raise(int source);
  void event(int source, int factor, int state);
  void start_levels(int factor);
  void run_level(int level);
  // 16-bit stores from 32-bit source words; the write address steps by 2
  // in WRAM-H (work_ram_rule < 0: the write address's own window; 0 or 1:
  // fixed) and by write_step elsewhere.
  void copy16(uint32_t& read_address, uint32_t& write_address, uint32_t count, uint32_t read_step, uint32_t write_step,
              int work_ram_rule);
  void arm_end(int level, uint64_t bytes);
  void dma_end(int level);

  emu::scheduler& scheduler_;
  emu::exec_device& maincpu_;
  sh2::bus& bus_;
  blqdsp_port& dsp_;
};

}  // namespace wkz
