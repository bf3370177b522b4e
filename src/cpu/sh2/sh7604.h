// Hitachi SH7604: the SH-2 core plus its on-chip modules (free-running
// timer, watchdog, two-channel DMA controller, divider, interrupt
// controller, and register-only serial port, bus state controller, user
// break controller, cache and standby control) and their register area at
// 0xFFFFFE00-0xFFFFFFFF.
//
// The modules keep time by the CPU's executed cycles and by four timers of
// the executing device (exec_link), which the board attaches before
// device_start. Counters are never ticked per cycle: FRC and WTCNT are
// computed when read, and one timer per module marks its next event.
#pragma once
#include <cstdint>
#include <vector>

#include "cpu/common/exec_core.h"
#include "cpu/sh2/sh2.h"

namespace sh2 {

class sh7604;

// One register of the on-chip area.
struct regmap_entry {
  uint32_t address;  // its first byte
  uint32_t width;    // 1, 2 or 4 bytes
  // The register's value, right-aligned.
  uint32_t (*read)(sh7604& c);
  // Data in the register's own byte lanes, with 0xFF in each lane the
  // access covers; null for a read-only register.
  void (*write)(sh7604& c, uint32_t data, uint32_t mask);
};

class sh7604 : public cpu, public exec_core {
 public:
  // cpu_index: 0 master, 1 slave.
  sh7604(sh2::bus& b, int cpu_index);

  // Allocates the four timers (" frt", " wdt", " dma0", " dma1" after the
  // device's tag), parked. Needs the executing device attached.
  void device_start();
  // The core's reset, then the module state that a reset clears.
  void device_reset();

  void set_frt_input(int level) override;

  // Accesses of the CPU's own program to the on-chip area: `size` bytes (1,
  // 2 or 4) at `address` (at least 0xFFFFFE00), big-endian, right-aligned.
  uint32_t internal_read(uint32_t address, int size);
  void internal_write(uint32_t address, uint32_t data, int size);
  // The register table, sorted by address (built once per process).
  static const std::vector<regmap_entry>& regmap();

  // ---- as an executing device
  void execute_run() override { cpu::execute_run(); }
  void execute_set_input(int line, int state) override { set_input(line, state); }
  void execute_reset() override { device_reset(); }
  int32_t* execute_icount() override { return &st.icount; }
  bool execute_input_edge(int line) const override { return line == exec_link::nmi_line; }

  // The interrupt evaluation: the modules' flags into one internal request.
  void sh2_recalc_irq();

  // ---- the module state (register names as the hardware manual has them)
  int cpu_index;
  // serial port (stored only)
  uint8_t smr = 0, brr = 0, scr = 0, tdr = 0, ssr = 0;
  // free-running timer
  uint8_t tier = 0, ftcsr = 0, frc_tcr = 0, tocr = 0;
  uint16_t frc = 0, ocra = 0, ocrb = 0, frc_icr = 0;
  uint64_t frc_base = 0;  // executed cycles when FRC was last brought up to date
  int32_t frt_input = 0;
  // interrupt controller
  uint16_t ipra = 0, iprb = 0, vcra = 0, vcrb = 0, vcrc = 0, vcrd = 0, vcrwdt = 0, vcrdiv = 0;
  uint16_t vcrdma[2] = {0, 0};
  uint16_t intc_icr = 0;
  bool vector_mode = false, nmi_enable = false;
  uint32_t internal_vector = 0;
  // divider
  uint32_t dvsr = 0, dvdntl = 0, dvdnth = 0;
  bool divu_ovf = false, divu_ovfie = false;
  // watchdog
  uint8_t wtcnt = 0, wtcsr = 0, rstcsr = 0;
  uint16_t wtcnt_latch = 0, rstcsr_latch = 0;
  // user break controller (stored only)
  uint16_t barah = 0, baral = 0, barbh = 0, barbl = 0;
  // DMA controller
  struct dma_channel {
    uint8_t drcr = 0;
    uint32_t sar = 0, dar = 0, tcr = 0, chcr = 0;
    // the working copy of a running transfer
    uint32_t src_mode = 0, dst_mode = 0, unit = 0;  // unit: 0 byte, 1 word, 2 long, 3 16 bytes
    bool burst = false;
    uint32_t src = 0, dst = 0, left = 0;
    bool active = false, end_pending = false;
    exec_timer* timer = nullptr;
  } dma[2];
  uint8_t dmaor = 0;
  // bus state controller (stored only)
  uint32_t bcr1 = 0, bcr2 = 0, wcr = 0, mcr = 0, rtcsr = 0;
  uint8_t rtcnt = 0, rtcor = 0;
  // cache and standby control (stored only)
  uint8_t ccr = 0, sbycr = 0;
  exec_timer* frt_timer = nullptr;
  exec_timer* wdt_timer = nullptr;

  // ---- the modules' operations
  // Cycles executed (0 without an executing device).
  uint64_t executed_cycles() const { return link ? link->total_cycles() : 0; }
  void frt_sync();
  void frt_next_event();
  void sh2_timer_callback();
  void sh2_wdtimer_callback();
  void wdt_count_from_timer();
  void wdt_arm(uint8_t count);
  void sh2_dmac_check(int channel);
  void sh2_do_dma(int channel);
  void divu_overflow();
  // A merged store into an interrupt controller register, then evaluation.
  void store_and_evaluate(uint16_t& reg, uint16_t data, uint16_t mask);

  // The vector of the request the evaluation chose, and of an external
  // interrupt: the one supplied in vector mode (ICR bit 0), else the auto-vector.
  uint32_t on_chip_vector() const override { return internal_vector; }
  uint32_t external_vector(int level, int supplied) const override {
    return vector_mode ? uint32_t(supplied) : cpu::external_vector(level, supplied);
  }

  // ---- the registers' handlers
  uint32_t smr_r() { return smr; }
  void smr_w(uint8_t v) { smr = v; }
  uint32_t brr_r() { return brr; }
  void brr_w(uint8_t v) { brr = v; }
  uint32_t scr_r() { return scr; }
  void scr_w(uint8_t v) { scr = v; }
  uint32_t tdr_r() { return tdr; }
  void tdr_w(uint8_t v) { tdr = v; }
  uint32_t ssr_r() { return ssr | 0x84u; }
  void ssr_w(uint8_t v) { ssr = v; }
  uint32_t rdr_r() { return 0; }

  uint32_t tier_r() { return tier; }
  void tier_w(uint8_t v);
  uint32_t ftcsr_r() { return ftcsr; }
  void ftcsr_w(uint8_t v);
  uint32_t frc_r();
  void frc_w(uint16_t data, uint16_t mask);
  uint32_t ocra_b_r() { return (tocr & 0x10) ? ocrb : ocra; }
  void ocra_b_w(uint16_t data, uint16_t mask);
  uint32_t frc_tcr_r() { return frc_tcr & 0x83u; }
  void frc_tcr_w(uint8_t v);
  uint32_t tocr_r() { return (tocr & 0x13u) | 0xE0u; }
  void tocr_w(uint8_t v);
  uint32_t frc_icr_r() { return frc_icr; }

  uint32_t intc_icr_r();
  void intc_icr_w(uint16_t data, uint16_t mask);
  uint32_t ipra_r() { return ipra & 0xFFF0u; }
  void ipra_w(uint16_t data, uint16_t mask);
  uint32_t iprb_r() { return iprb & 0xFF00u; }
  void iprb_w(uint16_t data, uint16_t mask);
  uint32_t vcra_r() { return vcra & 0x7F7Fu; }
  void vcra_w(uint16_t data, uint16_t mask);
  uint32_t vcrb_r() { return vcrb & 0x7F7Fu; }
  void vcrb_w(uint16_t data, uint16_t mask);
  uint32_t vcrc_r() { return vcrc & 0x7F7Fu; }
  void vcrc_w(uint16_t data, uint16_t mask);
  uint32_t vcrd_r() { return vcrd & 0x7F00u; }
  void vcrd_w(uint16_t data, uint16_t mask);
  uint32_t vcrwdt_r() { return vcrwdt & 0x7F7Fu; }
  void vcrwdt_w(uint16_t data, uint16_t mask);

  uint32_t wtcnt_r();
  void wtcnt_w(uint16_t data, uint16_t mask);
  uint32_t rstcsr_r() { return rstcsr | 0x1Fu; }
  void rstcsr_w(uint16_t data, uint16_t mask);

  uint32_t fmr_sbycr_r() { return sbycr; }
  void fmr_sbycr_w(uint16_t data, uint16_t mask);
  uint32_t ccr_r() { return ccr & 0xCFu; }
  void ccr_w(uint8_t v) { ccr = v; }

  uint32_t dvsr_r() { return dvsr; }
  void dvsr_w(uint32_t data, uint32_t mask);
  uint32_t dvdnt_r() { return dvdntl; }
  void dvdnt_w(uint32_t data, uint32_t mask);
  uint32_t dvcr_r() { return (divu_ovfie ? 2u : 0u) | (divu_ovf ? 1u : 0u); }
  void dvcr_w(uint32_t data, uint32_t mask);
  uint32_t vcrdiv_r() { return vcrdiv; }
  void vcrdiv_w(uint32_t data, uint32_t mask);
  uint32_t dvdnth_r() { return dvdnth; }
  void dvdnth_w(uint32_t data, uint32_t mask);
  uint32_t dvdntl_r() { return dvdntl; }
  void dvdntl_w(uint32_t data, uint32_t mask);

  uint32_t barah_r() { return barah; }
  void barah_w(uint16_t data, uint16_t mask);
  uint32_t baral_r() { return baral; }
  void baral_w(uint16_t data, uint16_t mask);
  uint32_t barbh_r() { return barbh; }
  void barbh_w(uint16_t data, uint16_t mask);
  uint32_t barbl_r() { return barbl; }
  void barbl_w(uint16_t data, uint16_t mask);

  uint32_t dmaor_r() { return dmaor & 0x0Fu; }
  void dmaor_w(uint32_t data, uint32_t mask);

  uint32_t bcr1_r() { return (cpu_index == 1 ? 0x8000u : 0u) | (bcr1 & ~0xE008u); }
  void bcr1_w(uint32_t data, uint32_t mask);
  uint32_t bcr2_r() { return bcr2; }
  void bcr2_w(uint32_t data, uint32_t mask);
  uint32_t wcr_r() { return wcr; }
  void wcr_w(uint32_t data, uint32_t mask);
  uint32_t mcr_r() { return mcr & ~0x103u; }
  void mcr_w(uint32_t data, uint32_t mask);
  uint32_t rtcsr_r() { return rtcsr & 0xF8u; }
  void rtcsr_w(uint32_t data, uint32_t mask);
  uint32_t rtcnt_r() { return rtcnt; }
  void rtcnt_w(uint32_t data, uint32_t mask);
  uint32_t rtcor_r() { return rtcor; }
  void rtcor_w(uint32_t data, uint32_t mask);
};

}  // namespace sh2
