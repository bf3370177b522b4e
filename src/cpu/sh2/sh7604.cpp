// The SH7604's on-chip modules.
#include "cpu/sh2/sh7604.h"

#include <algorithm>

namespace sh2 {

namespace {

// FTCSR bits.
constexpr uint8_t ICF = 0x80, OCFA = 0x08, OCFB = 0x04, OVF = 0x02, CCLRA = 0x01;
// FRC counts CPU cycles divided by 8, 32 or 128, or external events (3).
constexpr int frt_shift[4] = {3, 5, 7, 0};
// WTCNT counts CPU cycles divided by 2 to 8192.
constexpr int wdt_shift[8] = {1, 6, 7, 8, 9, 10, 12, 13};

// Takes the bits of data where mask is set and keeps old elsewhere, so a partial write leaves the
// other byte lanes alone: old 0x1234, data 0x00AB, mask 0x00FF gives 0x12AB. The cast cuts the
// 32-bit result to the register's width.
template <typename T>
T merged(T old, uint32_t data, uint32_t mask) {
  return T((data & mask) | (old & ~mask));
}

}  // namespace

sh7604::sh7604(sh2::bus& b, int index) : cpu(b), cpu_index(index) {}

void sh7604::device_start() {
  // Without an executing device the timer pointers stay null, which is why the code that arms or
  // parks them tests them first.
  if (!link) return;
  const std::string tag = link->tag();
  frt_timer = link->timer_alloc([this](int) { sh2_timer_callback(); }, tag + " frt");
  wdt_timer = link->timer_alloc([this](int) { sh2_wdtimer_callback(); }, tag + " wdt");
  // The DMA timers carry the channel number as their parameter; p & 1 keeps it a valid index into
  // dma.
  dma[0].timer = link->timer_alloc([this](int p) { sh2_do_dma(p & 1); }, tag + " dma0");
  dma[1].timer = link->timer_alloc([this](int p) { sh2_do_dma(p & 1); }, tag + " dma1");
}

void sh7604::device_reset() {
  reset();
  frc_base = 0;
  frt_input = 0;
  wtcnt = wtcsr = 0;
  frc = ocra = ocrb = frc_icr = 0;
  barah = baral = barbh = barbl = 0;
  for (dma_channel& c : dma) {
    c.src_mode = c.dst_mode = c.unit = 0;
    c.burst = false;
    c.src = c.dst = c.left = 0;
    c.active = c.end_pending = false;
    // A step left armed would end a transfer that no longer exists.
    if (c.timer) c.timer->park();
  }
  // The counters' timers follow the registers as they now stand.
  if (wdt_timer) wdt_timer->park();
  frt_next_event();
}

// ---- interrupts

void sh7604::sh2_recalc_irq() {
  int level = 0;
  uint32_t vector = 0;
  // The enable bits in TIER sit at the same positions as the flags in FTCSR, so the AND leaves
  // just the enabled requests. Capture goes before compare, and compare before overflow, in the
  // choice of vector.
  const uint8_t s = tier & ftcsr;
  const int frt_priority = (iprb >> 8) & 15;
  if ((s & (ICF | OCFA | OCFB | OVF)) && frt_priority) {
    level = frt_priority;
    if (s & ICF)
      vector = (vcrc >> 8) & 0x7F;
    else if (s & (OCFA | OCFB))
      vector = vcrc & 0x7F;
    else
      vector = (vcrd >> 8) & 0x7F;
  }
  const int wdt_priority = (ipra >> 4) & 15;
  // The strict comparison lets the timer keep the request when both priorities are equal. A
  // priority of 0 can never win, as level starts at 0.
  if ((wtcsr & 0x80) && wdt_priority > level) {
    level = wdt_priority;
    vector = (vcrwdt >> 8) & 0x7F;
  }
  // A DMA end is handed over once: once chosen it is not asked for again.
  const int dmac_priority = (ipra >> 8) & 15;
  for (int ch = 0; ch < 2; ch++) {
    dma_channel& c = dma[ch];
    if ((c.chcr & 6) != 6 || !c.end_pending) continue;
    if (dmac_priority > level) {
      c.end_pending = false;
      level = dmac_priority;
      vector = vcrdma[ch] & 0x7F;
    }
    // The first channel with an end to report stops the search, so channel 0 goes ahead of channel
    // 1. If its priority was too low, end_pending stays set for a later evaluation.
    break;
  }
  st.internal_irq_level = level;
  internal_vector = vector;
  test_irq = 1;
}

// ---- free-running timer

void sh7604::frt_sync() {
  const uint64_t now = executed_cycles();
  // If the cycle count has gone backwards, only the base moves; the unsigned subtraction below
  // would otherwise yield a huge count.
  if (now < frc_base) {
    frc_base = now;
    return;
  }
  const uint32_t cs = frc_tcr & 3;
  const uint64_t n = (now - frc_base) >> frt_shift[cs];
  // Until a whole count has passed the base stays put, so reads that come faster than the counter
  // still let cycles add up. At divider 8, 80 cycles give 10 counts. With external clocking FRC
  // stands still but the base advances, so that time is not counted after a later switch to a
  // divider.
  if (n > 0) {
    if (cs != 3) frc = uint16_t(frc + n);
    frc_base = now;
  }
}

// Arms the one timer for the nearest of compare A, compare B and overflow, leaving out events
// whose flag is already set. FRC must be current on entry, because the base is moved to now
// without counting the cycles before it.
void sh7604::frt_next_event() {
  if (!frt_timer) return;
  frt_timer->park();
  // 0xFFFFF stands for no event and lies above any real distance, which is at most 0x10000. The
  // 16-bit cast handles wraparound: ocra 0x0010 with frc 0xFFF0 is 0x20 counts away.
  uint32_t a = (ftcsr & OCFA) ? 0xFFFFF : uint16_t(ocra - frc);
  // With CCLRA set FRC returns to 0 at ocra, so a larger ocrb would not be reached and is not
  // considered.
  if (!(ftcsr & OCFB) && (!(ftcsr & CCLRA) || ocrb <= ocra)) a = std::min<uint32_t>(a, uint16_t(ocrb - frc));
  if (!(ftcsr & (CCLRA | OVF))) a = std::min<uint32_t>(a, 0x10000u - frc);
  const uint32_t cs = frc_tcr & 3;
  if (a == 0xFFFFF || cs == 3) return;
  frc_base = executed_cycles();
  // The shift turns counts back into cycles: 0x20 counts at divider 8 are 256 cycles.
  frt_timer->adjust_cycles(uint64_t(a) << frt_shift[cs], 0);
}

// The timer does not say which event it was armed for, so the synced FRC is compared with each of
// them. Several can match at once, as when ocra equals ocrb.
void sh7604::sh2_timer_callback() {
  frt_sync();
  if (frc == ocrb) ftcsr |= OCFB;
  if (frc == 0) ftcsr |= OVF;
  // This test comes last because it may zero FRC; done earlier, that zero would be taken for an
  // overflow.
  if (frc == ocra) {
    ftcsr |= OCFA;
    if (ftcsr & CCLRA) frc = 0;
  }
  sh2_recalc_irq();
  frt_next_event();
}

void sh7604::set_frt_input(int level) {
  if (frt_input == level) return;
  frt_input = level;
  // TCR bit 7 picks the edge: set, a change to a nonzero level captures; clear, a change to a
  // level other than 1.
  const bool capture = (frc_tcr & 0x80) ? level != 0 : level != 1;
  if (!capture) return;
  frt_sync();
  frc_icr = frc;
  ftcsr |= ICF;
  sh2_recalc_irq();
}

void sh7604::tier_w(uint8_t v) {
  frt_sync();
  tier = v;
  frt_next_event();
  sh2_recalc_irq();
}

// Writing 0 to a flag clears it, writing 1 leaves it as it was. The next event is worked out again
// because a cleared flag makes its event eligible once more.
void sh7604::ftcsr_w(uint8_t v) {
  const uint8_t old = ftcsr;
  frt_sync();
  // CCLRA and bits 4-6 take the value; the flags can only be cleared.
  ftcsr = uint8_t(v & (old | 0x71));
  frt_next_event();
  sh2_recalc_irq();
}

uint32_t sh7604::frc_r() {
  frt_sync();
  return frc;
}

void sh7604::frc_w(uint16_t data, uint16_t mask) {
  frt_sync();
  frc = merged(frc, data, mask);
  frt_next_event();
  sh2_recalc_irq();
}

void sh7604::ocra_b_w(uint16_t data, uint16_t mask) {
  frt_sync();
  // The two compare registers share one address, and TOCR bit 4 selects which is accessed.
  if (tocr & 0x10)
    ocrb = merged(ocrb, data, mask);
  else
    ocra = merged(ocra, data, mask);
  frt_next_event();
  sh2_recalc_irq();
}

void sh7604::frc_tcr_w(uint8_t v) {
  // The elapsed cycles have to be counted with the old divider before the new one is stored.
  frt_sync();
  frc_tcr = v & 0x83;
  frt_next_event();
  sh2_recalc_irq();
}

void sh7604::tocr_w(uint8_t v) {
  frt_sync();
  tocr = v & 0x13;
  frt_next_event();
  sh2_recalc_irq();
}

// ---- interrupt controller

void sh7604::store_and_evaluate(uint16_t& reg, uint16_t data, uint16_t mask) {
  reg = merged(reg, data, mask);
  sh2_recalc_irq();
}

// Bit 15 is not stored but derived from the NMI line at each read; of the written bits only 8 and
// 0 read back.
uint32_t sh7604::intc_icr_r() { return (nmi_line == 1 ? 0u : 0x8000u) | (intc_icr & 0x0101u); }

void sh7604::intc_icr_w(uint16_t data, uint16_t mask) {
  intc_icr = merged(intc_icr, data, mask);
  nmi_enable = (intc_icr & 0x100) != 0;
  vector_mode = (intc_icr & 1) != 0;
}

void sh7604::ipra_w(uint16_t data, uint16_t mask) { store_and_evaluate(ipra, data, mask); }
void sh7604::iprb_w(uint16_t data, uint16_t mask) { store_and_evaluate(iprb, data, mask); }
void sh7604::vcra_w(uint16_t data, uint16_t mask) { store_and_evaluate(vcra, data, mask); }
void sh7604::vcrb_w(uint16_t data, uint16_t mask) { store_and_evaluate(vcrb, data, mask); }
void sh7604::vcrc_w(uint16_t data, uint16_t mask) { store_and_evaluate(vcrc, data, mask); }
void sh7604::vcrd_w(uint16_t data, uint16_t mask) { store_and_evaluate(vcrd, data, mask); }
void sh7604::vcrwdt_w(uint16_t data, uint16_t mask) { store_and_evaluate(vcrwdt, data, mask); }

// ---- watchdog

void sh7604::wdt_count_from_timer() {
  if (!wdt_timer || !wdt_timer->armed()) return;
  // The count is recovered from the time left to overflow: 32 cycles at divider 2 are 16 counts,
  // so WTCNT is 240. With the timer parked, the stored wtcnt stands.
  const uint64_t counts_left = wdt_timer->cycles_left() >> wdt_shift[wtcsr & 7];
  wtcnt = uint8_t(256 - counts_left);
}

void sh7604::wdt_arm(uint8_t count) {
  if (!wdt_timer) return;
  if (!link->clock()) {
    wdt_timer->park();
    return;
  }
  wdt_timer->adjust_cycles(uint64_t(256 - count) << wdt_shift[wtcsr & 7], 0);
}

void sh7604::sh2_wdtimer_callback() {
  wtcnt = 0;
  if (wtcsr & 0x40) {
    // Watchdog mode: the flag only; no reset follows.
    rstcsr |= 0x80;
    return;
  }
  // Interval mode: raise the overflow flag, then start another full period of 256 counts.
  wtcsr |= 0x80;
  sh2_recalc_irq();
  wdt_arm(0);
}

uint32_t sh7604::wtcnt_r() {
  wdt_count_from_timer();
  return uint32_t(wtcsr | 0x18) << 8 | wtcnt;
}

void sh7604::wtcnt_w(uint16_t data, uint16_t mask) {
  // The upper byte of the merged word is a key: 0xA5 directs the lower byte to WTCSR, 0x5A to
  // WTCNT. Any other key changes nothing but the latch.
  wtcnt_latch = merged(wtcnt_latch, data, mask);
  const uint8_t key = uint8_t(wtcnt_latch >> 8), v = uint8_t(wtcnt_latch);
  if (key == 0xA5) {
    // The count must be taken before WTCSR changes, since its low three bits give the divider used
    // in the conversion.
    wdt_count_from_timer();
    // Bit 7, the overflow flag, survives only if it was set and is written as 1, so software can
    // clear it but not set it.
    wtcsr = uint8_t((v & 0x7F) | (wtcsr & v & 0x80));
    if (wtcsr & 0x20) {
      wdt_arm(wtcnt);
    } else {
      wtcnt = 0;
      if (wdt_timer) wdt_timer->park();
    }
    sh2_recalc_irq();
  } else if (key == 0x5A) {
    wtcnt = v;
    if (wtcsr & 0x20) wdt_arm(wtcnt);
  }
}

void sh7604::rstcsr_w(uint16_t data, uint16_t mask) {
  // Key 0x5A writes bits 5 and 6 and keeps the overflow flag in bit 7; key 0xA5 can only clear
  // that flag, so 0xA500 clears it and 0xA580 does nothing.
  rstcsr_latch = merged(rstcsr_latch, data, mask);
  const uint8_t key = uint8_t(rstcsr_latch >> 8), v = uint8_t(rstcsr_latch);
  if (key == 0x5A)
    rstcsr = uint8_t((v & 0x60) | (rstcsr & 0x80));
  else if (key == 0xA5 && !(v & 0x80))
    rstcsr &= 0x7F;
}

// ---- standby control

void sh7604::fmr_sbycr_w(uint16_t data, uint16_t mask) {
  if (mask == 0x00FF) sbycr = uint8_t(data);
}

// ---- divider

void sh7604::divu_overflow() {
  divu_ovf = true;
  dvdntl = dvdnth = 0x7FFFFFFF;
  sh2_recalc_irq();
}

void sh7604::dvsr_w(uint32_t data, uint32_t mask) { dvsr = merged(dvsr, data, mask); }
void sh7604::dvdnth_w(uint32_t data, uint32_t mask) { dvdnth = merged(dvdnth, data, mask); }

// Writing the dividend performs the 32-bit division at once, so DVSR must be loaded beforehand.
// The quotient goes to dvdntl and the remainder to dvdnth: -7 by 2 leaves -3 and -1.
void sh7604::dvdnt_w(uint32_t data, uint32_t mask) {
  const int32_t d = int32_t(merged(dvdntl, data, mask));
  const int32_t divisor = int32_t(dvsr);
  // A zero divisor and the one quotient that does not fit take the
  // overflow path before anything divides.
  if (divisor == 0 || (d == INT32_MIN && divisor == -1)) {
    divu_overflow();
    return;
  }
  dvdntl = uint32_t(d / divisor);
  dvdnth = uint32_t(d % divisor);
}

// Starts the 64-bit by 32-bit division; DVSR and the high half in DVDNTH must already be in place,
// and DVDNTH is then overwritten with the remainder.
void sh7604::dvdntl_w(uint32_t data, uint32_t mask) {
  const uint32_t low = merged(dvdntl, data, mask);
  const int64_t dividend = int64_t(uint64_t(dvdnth) << 32 | low);
  const int64_t divisor = int32_t(dvsr);
  if (divisor == 0 || (dividend == INT64_MIN && divisor == -1)) {
    divu_overflow();
    return;
  }
  const int64_t q = dividend / divisor;
  // The quotient has to fit a signed 32-bit register. A dividend of 0x100000000 overflows with
  // divisor 2 (0x80000000) but fits with divisor 4 (0x40000000).
  if (q < INT32_MIN || q > INT32_MAX) {
    divu_overflow();
    return;
  }
  dvdntl = uint32_t(q);
  dvdnth = uint32_t(dividend % divisor);
}

void sh7604::dvcr_w(uint32_t data, uint32_t mask) {
  if (!(mask & 0xFF)) return;
  divu_ovf = (data & 1) != 0;
  divu_ovfie = (data & 2) != 0;
  sh2_recalc_irq();
}

void sh7604::vcrdiv_w(uint32_t data, uint32_t mask) {
  vcrdiv = merged(vcrdiv, data, mask);
  sh2_recalc_irq();
}

// ---- user break controller

void sh7604::barah_w(uint16_t data, uint16_t mask) { barah = merged(barah, data, mask); }
void sh7604::baral_w(uint16_t data, uint16_t mask) { baral = merged(baral, data, mask); }
void sh7604::barbh_w(uint16_t data, uint16_t mask) { barbh = merged(barbh, data, mask); }
void sh7604::barbl_w(uint16_t data, uint16_t mask) { barbl = merged(barbl, data, mask); }

// ---- DMA controller

void sh7604::dmaor_w(uint32_t data, uint32_t mask) {
  if (!(mask & 0xFF)) return;
  const uint8_t v = uint8_t(data);
  // NMIF and AE can only be cleared.
  dmaor = uint8_t((v & 0xF9) | (v & dmaor & 0x06));
  sh2_dmac_check(0);
  sh2_dmac_check(1);
}

void sh7604::sh2_dmac_check(int channel) {
  dma_channel& c = dma[channel];
  if ((c.chcr & 1) && (dmaor & 1)) {
    // A running transfer keeps its working copy, and a channel whose end flag (CHCR bit 1) is
    // still set does not start again until software clears it.
    if (c.active || (c.chcr & 2)) return;
    c.dst_mode = (c.chcr >> 14) & 3;
    c.src_mode = (c.chcr >> 12) & 3;
    c.unit = (c.chcr >> 10) & 3;
    c.burst = (c.chcr & 0x10) != 0;
    if (c.dst_mode == 3 || c.src_mode == 3) return;
    c.src = c.sar & address_mask;
    c.dst = c.dar & address_mask;
    // A count of 0 stands for the maximum, 0x1000000 units.
    c.left = c.tcr ? c.tcr : 0x1000000;
    c.active = true;
    if (c.unit == 1) {
      c.src &= ~1u;
      c.dst &= ~1u;
    } else if (c.unit >= 2) {
      c.src &= ~3u;
      c.dst &= ~3u;
    }
    // In 16-byte mode the count is in longs, four to a step, so it is rounded down to a multiple
    // of 4: a count of 6 moves 16 bytes.
    if (c.unit == 3) c.left &= ~3u;
    // A burst holds the CPU for the whole transfer; the final step in sh2_do_dma resumes it with
    // the same reason.
    if (c.burst && link) link->suspend(exec_link::halt_reason, true);
    if (c.timer) c.timer->adjust_cycles(2, channel);
  } else if (c.active) {
    if (c.timer) c.timer->park();
    c.active = false;
  }
}

// Moves one unit per timer event and finishes on the event after the last one: with two units
// left, data moves at 2 and 4 cycles and the end comes at 6.
void sh7604::sh2_do_dma(int channel) {
  dma_channel& c = dma[channel];
  if (!c.active) return;
  if (c.left == 0) {
    if (c.burst && link) link->resume(exec_link::halt_reason);
    c.tcr = 0;
    c.chcr |= 2;
    c.active = false;
    // Both this and the end flag in CHCR must be set before the evaluation, which looks for them
    // together with the interrupt enable in CHCR bit 2.
    c.end_pending = true;
    sh2_recalc_irq();
    return;
  }
  c.timer->adjust_cycles(2, channel);
  if (c.unit == 3) {
    const uint32_t dst = c.dst_mode == 2 ? c.dst - 16 : c.dst;
    for (uint32_t k = 0; k < 16; k += 4) mem->write32(dst + k, mem->read32(c.src + k));
    c.src += 16;
    if (c.dst_mode == 2)
      c.dst -= 16;
    else if (c.dst_mode == 1)
      c.dst += 16;
    c.left = c.left >= 4 ? c.left - 4 : 0;
    return;
  }
  const uint32_t size = 1u << c.unit;
  // Decrementing addresses step down before the access: a long at 0x1004 is read from 0x1000. Mode
  // 0 keeps the address fixed.
  const uint32_t src = c.src_mode == 2 ? c.src - size : c.src;
  const uint32_t dst = c.dst_mode == 2 ? c.dst - size : c.dst;
  if (c.unit == 0)
    mem->write8(dst, mem->read8(src));
  else if (c.unit == 1)
    mem->write16(dst, mem->read16(src));
  else
    mem->write32(dst, mem->read32(src));
  if (c.src_mode == 2)
    c.src -= size;
  else if (c.src_mode == 1)
    c.src += size;
  if (c.dst_mode == 2)
    c.dst -= size;
  else if (c.dst_mode == 1)
    c.dst += size;
  c.left -= 1;
}

// ---- bus state controller

void sh7604::bcr1_w(uint32_t data, uint32_t mask) {
  // The upper half must hold the key 0xA55A or the write is ignored. The mask below keeps the key
  // out of the register: 0xA55A03F0 stores 0x03F0.
  if ((data >> 16) != 0xA55A || !mask) return;
  bcr1 = merged(bcr1, data, mask & 0xFFFF);
}
void sh7604::bcr2_w(uint32_t data, uint32_t mask) {
  if ((data >> 16) != 0xA55A || !mask) return;
  bcr2 = merged(bcr2, data, mask & 0xFFFF);
}
void sh7604::wcr_w(uint32_t data, uint32_t mask) { wcr = merged(wcr, data, mask); }
void sh7604::mcr_w(uint32_t data, uint32_t mask) { mcr = merged(mcr, data, mask); }
void sh7604::rtcsr_w(uint32_t data, uint32_t mask) { rtcsr = merged(rtcsr, data, mask); }
void sh7604::rtcnt_w(uint32_t data, uint32_t mask) { rtcnt = merged(rtcnt, data, mask); }
void sh7604::rtcor_w(uint32_t data, uint32_t mask) { rtcor = merged(rtcor, data, mask); }

}  // namespace sh2
