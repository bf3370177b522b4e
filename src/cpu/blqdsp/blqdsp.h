// The BLQ DSP interpreter: a small DSP with 256 words of program RAM and 256
// words of data RAM in four banks, a 32 x 32 multiplier, a 48-bit
// accumulator and a DMA engine that moves words through the BLQ.
//
// Errors (an illegal opcode, a bad DMA destination in a loaded state) go
// through the fatal path: "fatal: " and the message on the error stream,
// and the DSP stops; the emulation thread goes on.
//
// Every register is a plain field of the standard-layout record
// blqdsp_registers, so native code reaches it at a fixed offset; the RAMs
// are reached through program_ram and data_ram, set by device_start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "cpu/blqdsp/blqdsp_port.h"
#include "cpu/common/exec_core.h"

namespace wkz {
class blqdsp_runner;
}

struct blqdsp_dma {
  uint32_t src, dst;  // read: BLQ byte address and bank; write: bank and address
  uint16_t add, size, update, ex, dir, count;
};

struct blqdsp_registers {
  uint8_t pc;        // program counter, wraps 255 to 0
  uint8_t delay;     // pending delay-slot address; 0 none
  uint8_t top;       // loop-top address
  uint8_t ra;        // host data RAM port address
  uint8_t ct[4];     // bank address counters, 0-63
  uint16_t lop;      // loop counter
  uint16_t ph, ach;  // high parts of P and A (sign words)
  uint8_t update_mul;
  uint32_t flags;
  int32_t rx, ry;
  uint32_t pl, acl;
  uint32_t ra0, wa0;  // DMA word addresses
  int64_t mul;
  uint64_t alu;
  int32_t icount;
  blqdsp_dma dma;
};
static_assert(std::is_standard_layout_v<blqdsp_registers>);

// Flag bits.
inline constexpr uint32_t BLQDSP_EXECUTE = 1u << 16;
inline constexpr uint32_t BLQDSP_END = 1u << 18;
inline constexpr uint32_t BLQDSP_OVERFLOW = 1u << 19;
inline constexpr uint32_t BLQDSP_CARRY = 1u << 20;
inline constexpr uint32_t BLQDSP_ZERO = 1u << 21;
inline constexpr uint32_t BLQDSP_SIGN = 1u << 22;
inline constexpr uint32_t BLQDSP_DMA_BUSY = 1u << 23;

class blqdsp_cpu_device : public exec_core {
 public:
  blqdsp_cpu_device();
  ~blqdsp_cpu_device() override = default;
  blqdsp_cpu_device(const blqdsp_cpu_device&) = delete;
  blqdsp_cpu_device& operator=(const blqdsp_cpu_device&) = delete;

  // Zeroes the registers and the DMA state (not the RAMs, icount or
  // update_mul) and clears a stop.
  void device_start();
  void device_reset() {}

  // ---- as an executing device
  // One slice, under a trap: a fatal error stops the DSP. Runs slice().
  void execute_run() override;
  void execute_set_input(int, int) override {}
  void execute_reset() override { device_reset(); }
  int32_t* execute_icount() override { return &r.icount; }

  // The engine of a slice: the interpreter unless replaced.
  virtual void slice() { interpret(); }
  // The interpreter: instructions until icount is 0 or below (at least one).
  void interpret();

  // ---- the instructions (the word already fetched, PC past it)
  void op_alu(uint32_t op);
  void op_move_immediate(uint32_t op);
  void op_dma(uint32_t op);
  void op_jump(uint32_t op);
  void op_loop(uint32_t op);
  void op_end(uint32_t op);
  // One word of a transfer that a loaded state left running.
  void exec_dma();
  bool condition(uint32_t op) const;
  uint32_t source(uint32_t code);
  void destination(uint32_t code, uint32_t value);

  // ---- the BLQ's ports
  uint32_t program_control_r();
  void program_control_w(uint32_t value, uint32_t mask);
  void program_w(uint32_t word);
  void ram_address_control_w(uint32_t value) { r.ra = uint8_t(value); }
  uint32_t ram_address_r() { return data_ram[r.ra++]; }
  void ram_address_w(uint32_t value) { data_ram[r.ra++] = value; }
  void get_state(wkz::blqdsp_state& out) const;
  void set_state(const wkz::blqdsp_state& in);

  // Stops the DSP with a message through the fatal path (does not return).
  [[noreturn]] void fail(const char* format, unsigned value);

  blqdsp_registers r{};
  uint32_t program[256] = {};
  uint32_t data[256] = {};
  uint32_t* program_ram = program;
  uint32_t* data_ram = data;
  uint64_t instruction_count = 0;
  // Towards the BLQ.
  std::function<void(int)> end_callback;
  std::function<uint16_t(uint32_t, uint16_t)> dma_read;
  std::function<void(uint32_t, uint16_t, uint16_t)> dma_write;
  uint16_t dma_idle = 0;  // what a read gives without a read callback
  bool stopped = false;
  // Errors stop the DSP without the "fatal:" line (for checks that
  // provoke them on purpose).
  bool quiet_errors = false;
  // The native runner while native code is on (owned by the port).
  wkz::blqdsp_runner* native_runner = nullptr;
  char error_text[64] = {};
};

namespace wkz {

// Native code for one DSP: runs slices in place of the interpreter.
class blqdsp_runner {
 public:
  virtual ~blqdsp_runner() = default;
  // One slice (handing over to dsp.interpret() where it must).
  virtual void execute_run() = 0;
  // Program RAM may have changed.
  virtual void program_changed() = 0;
};

// Makes the native runner of a device; the native-code library installs
// one. Without it, set_native(true) leaves the DSP on its interpreter.
using blqdsp_runner_maker = std::unique_ptr<blqdsp_runner> (*)(blqdsp_cpu_device& dsp, const blqdsp_port& port);
void set_blqdsp_runner_maker(blqdsp_runner_maker maker);

}  // namespace wkz
