// The geometry DSP's link: two word FIFOs with wait lines, program upload
// and boot, and the DSP's bus with its table-driven function units.
#include "base/tarv.h"
#include "tesk2/tesk2a.h"

// Joins the main processor and the DSP. Words go to the DSP through FIFO 0 and come back through
// FIFO 1; a side that finds its FIFO empty or full is held by a wait line, raised in a timer sync.
// While bit 31 of copro_ctl1 is set, the same write port fills program memory instead, and
// clearing that bit boots the DSP. Operands written to external addresses 0x20 to 0x2B stay in
// ext_regs, and a result is worked out from the table only when it is read.
tesk2a::vqn_bus::vqn_bus(tesk2a& o) : owner(o) {}

uint32_t tesk2a::vqn_bus::table(uint32_t i) const {
  if (!tables || i >= table_words) return 0;
  const uint8_t* p = tables + size_t(i) * 4;
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t tesk2a::vqn_bus::program_read(uint32_t a) { return program_ram[a & 0xFFF]; }

uint32_t tesk2a::vqn_bus::internal_read(uint16_t a) {
  if (a <= 0xFF) return ram_a[a];
  if (a >= 0x200 && a <= 0x3FF) return ram_b[a - 0x200];
  return 0;
}

void tesk2a::vqn_bus::internal_write(uint16_t a, uint32_t v) {
  if (a <= 0xFF)
    ram_a[a] = v;
  else if (a >= 0x200 && a <= 0x3FF)
    ram_b[a - 0x200] = v;
}

uint32_t tesk2a::vqn_bus::external_read(uint16_t a) {
  const uint32_t c = ext_regs[0];
  if (c & 0xC00000) {
    if ((c & 0xC00000) == 0x400000) return owner.buffer_ram[a & 0x7FFF];
    return 0;
  }
  if (a >= 0x20 && a <= 0x23) {
    const uint32_t d = ext_regs[1], e = d & 0x3FFF;
    const uint32_t ang = d + uint32_t(a - 0x20) * 0x4000;
    uint32_t index = e;
    // The lookup spans one quarter turn and runs backwards in odd quarters. With d = 0x5000,
    // address 0x20 mirrors 0x1000 to 0x3000, while 0x21 makes ang 0x9000 and reads entry 0x1000
    // with its sign flipped. The clamp catches e = 0, which would mirror to 0x4000.
    if (ang & 0x4000) index = (0x4000 - e) < 0x3FFF ? (0x4000 - e) : 0x3FFF;
    return table(index) ^ ((ang << 16) & 0x80000000u);
  }
  if (a >= 0x24 && a <= 0x27) {
    const uint32_t p = ext_regs[4], q = ext_regs[5], r = ext_regs[7];
    const uint32_t s = (0x88u - (r >> 23)) & 0xFF;
    const uint32_t m = s < 24 ? (((r & 0x7FFFFF) | 0x800000) >> s) : 0;
    // For r = 0.5, s is 10, m is 0x2000 and the index 0x6000. For 1.0, m is 0x4000, which the OR
    // would fold onto the entry for zero, so it gets 0x7FFF instead.
    const uint32_t index = m == 0x4000 ? 0x7FFF : ((m | 0x4000) & 0xFFFF);
    const uint32_t t = table(index);
    const bool big = (p & 0x7FFFFFFF) > (q & 0x7FFFFFFF);
    const bool signs_differ = ((p ^ q) & 0x80000000u) != 0;
    const uint32_t h = (big != signs_differ) ? t : (t >> 16);
    return ((big ? h : h + 0x4000) + (((big ? p : q) >> 16) & 0x8000)) & 0xFFFF;
  }
  if (a == 0x28 || a == 0x29) {
    const uint32_t d = ext_regs[2];
    const uint32_t t = table(0x8000 + (((d >> 9) & 0x3FFE) | (a & 1)));
    // The new exponent is the entry's minus that of d, plus 127: an entry with 0x7F and a d with
    // 0x80 give 0x7E.
    uint32_t v = ((t - (d & 0x7F800000u) + 0x3F800000u) & 0x7F800000u) | (t & 0x7FFFFF);
    if (a == 0x29 && (d & 0x80000000u)) v |= 0x80000000u;
    return v;
  }
  if (a == 0x2A || a == 0x2B) {
    const uint32_t d = ext_regs[3];
    // The exponent is halved below, which drops its lowest bit, so that bit joins the mantissa
    // bits in the index. For d = 4.0 the half is 64, and an entry exponent of 127 becomes 127 - 64
    // + 63 = 126.
    const uint32_t t = table((((d >> 10) & 0x3FFE) | (a & 1)) ^ 0xE000);
    const uint32_t v = (t & 0x807FFFFFu) | ((t - ((d >> 1) & 0x3F800000u) + 0x1F800000u) & 0x7F800000u);
    return a == 0x2B ? v : (v & 0x7FFFFFFFu);
  }
  return 0;
}

void tesk2a::vqn_bus::external_write(uint16_t a, uint32_t v) {
  const uint32_t c = ext_regs[0];
  if (c & 0xC00000) {
    if (c & 0x400000) owner.buffer_ram[a & 0x7FFF] = v;
    return;
  }
  if (a >= 0x20 && a <= 0x23) {
    ext_regs[1] = v;
  } else if (a >= 0x24 && a <= 0x27) {
    ext_regs[4 + (a - 0x24)] = v;
    dsp.set_condition(10, (ext_regs[4] & 0x7FFFFFFF) <= (ext_regs[5] & 0x7FFFFFFF));
  } else if (a == 0x28 || a == 0x29) {
    ext_regs[2] = v;
  } else if (a == 0x2A || a == 0x2B) {
    ext_regs[3] = v;
  }
}

uint32_t tesk2a::vqn_bus::io_read(uint32_t port) {
  if ((port & 0xF) == 1) return owner.fifo_pop(0);
  return 0;
}

void tesk2a::vqn_bus::io_write(uint32_t port, uint32_t v) {
  if ((port & 0xF) == 3)
    ext_regs[0] = v;
  else if ((port & 0xF) == 2)
    owner.fifo_push(1, v);
}

// FIFO f: its reader waits on line f ^ 5, its writer on line f | 4.
// A push with no words waiting that fifo_push could not take: into a FIFO
// whose reader waits, or past its eight words.
void tesk2a::fifo_push_steps(int f, uint32_t v) {
  fifo& q = fifos[f];
  if (q.main.size() < 8) {
    q.main.push_back(v);
    if (q.empty_blocked) {
      q.empty_blocked = false;
      set_input_line(f ^ 5, 0);
    }
    return;
  }
  q.overflow.push_back(v);
  timer_now(T_FIFO0_FULL + 2 * f);
}

// A pop from an empty FIFO: the reader stalls and the empty sync is due.
uint32_t tesk2a::fifo_pop_empty(int f) {
  timer_now(T_FIFO0_EMPTY + 2 * f);
  if (f == 1) {
    cpu.stalled = true;
    // Steps back to the stalled instruction so that the read is run again; the zero returned below
    // is not a FIFO word.
    cpu.ip = cpu.pip;
  } else {
    vqn_bus_->dsp.stall = true;
  }
  return 0;
}

void tesk2a::fifo_sync_empty(int f) {
  fifo& q = fifos[f];
  // A word pushed between the failed pop and this sync makes the wait line unnecessary.
  if (!q.main.empty() || q.empty_blocked) return;
  q.empty_blocked = true;
  sync_line(f ^ 5, 1);
}

void tesk2a::fifo_sync_full(int f) {
  fifo& q = fifos[f];
  while (q.main.size() < 8 && !q.overflow.empty()) {
    q.main.push_back(q.overflow.front());
    q.overflow.pop_front();
  }
  if (!q.overflow.empty() && !q.full_blocked) {
    q.full_blocked = true;
    sync_line(f | 4, 1);
  }
}

void tesk2a::copro_fifo_w(uint32_t v) {
  if (copro_ctl1 & 0x80000000u) {
    vqn_bus_->program_ram[upload_index & 0xFFF] = v;
    vqn_bus_->dsp.program_changed();
    upload_index += 1;
  } else {
    fifo_push(0, v);
  }
}

uint32_t tesk2a::copro_fifo_r() {
  // Counted before the pop, so the tap is not given the zero of an empty read.
  const size_t n = fifos[1].main.size();
  const uint32_t v = fifo_pop(1);
  if (n > 0 && port_tap) port_tap('r', 0x4000, v);
  return v;
}

void tesk2a::copro_ctl1_w(uint32_t data, uint32_t mask) {
  // Has to come before the store below. Only a change of bit 31 alone starts or ends an upload.
  if ((data ^ copro_ctl1) == 0x80000000u) {
    if (data & 0x80000000u) {
      upload_index = 0;
      set_input_line(LINE_DSP_HALT, 1);
      if (log_sink) log_sink(tarv_format("VQN upload start (pc %08x)", cpu.pip));
    } else {
      last_upload_size = upload_index;
      copro_boot();
      if (log_sink)
        log_sink(tarv_format("VQN upload end: %d words, VQN started (pc %08x)", int32_t(upload_index), cpu.pip));
    }
  }
  copro_ctl1 = (data & mask) | (copro_ctl1 & ~mask);
}

void tesk2a::copro_boot() {
  set_input_line(LINE_DSP_HALT, 0);
  set_input_line(LINE_DSP_RESET, 1);
  set_input_line(LINE_DSP_RESET, 0);
}
