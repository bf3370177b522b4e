/*
 * Runs a 68000 core as a scheduler device and stands between it and the board's sound bus.
 * Accesses made through read() and write() pass wait(), which takes one cycle from the core's
 * budget and may put the access off to the next slice, while interrupt acknowledges go to
 * acknowledge(). An access put off is not done at all: the core is told to repeat it, and the
 * token or next_ack kept in between ties the repeat to its first try.
 */
#include "wkz/audiocpu.h"

namespace wkz {

struct audiocpu::impl : m68000_bus {
  audiocpu* owner;
  audiocpu::bus& bus;
  m68000_device core;
  uint64_t next_ack = 0;
  // Which region's access was stalled, told apart by address.
  uint8_t ram_token = 0, chip_token = 0;
  bool hooked = false;

  impl(audiocpu* o, audiocpu::bus& b) : owner(o), bus(b), core(*this, audiocpu::clock) {}

  // The wait cycle of a sound RAM or sound chip access; false when it ends
  // the slice (the access is then repeated first in the next one).
  bool wait(uint8_t* token) {
    // A matching token means this access paid its cycle in the slice that ended, so the repeat
    // goes through free.
    if (core.bus_wait_token == token) {
      core.bus_wait_token = nullptr;
      return true;
    }
    core.icount -= 1;
    if (core.icount <= 0) {
      core.bus_wait_token = token;
      core.bus_retry = 1;
      return false;
    }
    core.bus_wait_token = nullptr;
    return true;
  }
  uint8_t* region(uint32_t a) {
    if (a < 0x100000) return &ram_token;
    if (a < 0x101000) return &chip_token;
    return nullptr;
  }

  uint16_t read(int space, uint32_t address, uint16_t mem_mask) override {
    if (space == 2) return acknowledge(address, mem_mask);
    const uint32_t a = address & 0xFFFFFF;
    uint8_t* r = region(a);
    if (!r || !wait(r)) return 0;
    return bus.read(a, mem_mask);
  }
  void write(uint32_t address, uint16_t data, uint16_t mem_mask) override {
    const uint32_t a = address & 0xFFFFFF;
    uint8_t* r = region(a);
    if (!r || !wait(r)) return;
    bus.write(a, data, mem_mask);
  }
  uint16_t read_direct(uint32_t address) override {
    const uint32_t a = address & 0xFFFFFF;
    return a <= 0x100FFF ? bus.read(a, 0xFFFF) : 0;
  }

  uint16_t acknowledge(uint32_t address, uint16_t mem_mask) {
    if ((address & 0xFFFFFE) < 0xFFFFF2) return 0;
    const uint64_t c = owner->total_cycles();
    // The target is a multiple of 10 at least 4 cycles away: at cycle 123 it is 130, at 128 it is
    // 140. It is kept across a retry, which so waits for the same point.
    if (next_ack < c) next_ack = 10 * (c / 10) + (c % 10 < 7 ? 10 : 20);
    const uint64_t w = next_ack >= c ? next_ack - c : 0;
    if (int64_t(core.icount) > int64_t(w)) {
      core.icount -= int32_t(w + 1);
      // Level 7, at 0xFFFFFE, gives 0x18 | 7 = 0x1F, the 68000's autovector number; without the
      // low byte lane the result is 0.
      return (mem_mask & 0xFF) ? uint16_t(0x18 | ((address >> 1) & 7)) : 0;
    }
    if (core.icount > 0) core.icount = 0;
    core.bus_retry = 1;
    return 0;
  }
};

audiocpu::audiocpu(bus& b) : impl_(std::make_unique<impl>(this, b)) {
  cycle_budget = &impl_->core.icount;
  impl_->core.irq_acknowledge = [this](int level, uint32_t) {
    // The core numbers the NMI 32; execute_set_input() makes the opposite change.
    const int line = level == 32 ? emu::INPUT_LINE_NMI : level;
    if (line >= 0 && line < emu::MAX_INPUT_LINES) inputs[line].default_irq_callback();
  };
  impl_->core.reset_output = [this](int state) {
    if (reset_hook) reset_hook(state);
  };
}

// Defined here because unique_ptr needs the complete impl to delete it.
audiocpu::~audiocpu() = default;

void audiocpu::device_start() {
  impl_->core.device_start();
  impl_->next_ack = 0;
}

void audiocpu::execute_run() {
  m68000_device& c = impl_->core;
  if (instruction_hook) {
    c.instruction_hook = [this](uint32_t a) { instruction_hook(a); };
    impl_->hooked = true;
  } else if (impl_->hooked) {
    c.instruction_hook = nullptr;
    impl_->hooked = false;
  }
  c.execute_run();
  if (end_of_slice) end_of_slice();
}

void audiocpu::execute_set_input(int line, int state) {
  impl_->core.execute_set_input(line == emu::INPUT_LINE_NMI ? 32 : line, state);
}

void audiocpu::execute_reset() {
  impl_->core.device_reset();
  impl_->next_ack = 0;
}

uint16_t audiocpu::inst_state() const { return impl_->core.inst_state; }
uint16_t audiocpu::inst_substate() const { return impl_->core.inst_substate; }
uint32_t audiocpu::pc() const { return impl_->core.curpc; }
uint16_t audiocpu::sr() const { return impl_->core.sr; }
uint32_t audiocpu::reg(int n) const { return n >= 0 && n < 17 ? impl_->core.regs[n] : 0; }
m68000_device& audiocpu::core() { return impl_->core; }

}  // namespace wkz
