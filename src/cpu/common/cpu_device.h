// The base of the CPU cores: cycle budget, state entries, optional hooks.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class tarv_bus32;

// Stands in for a machine configuration; the cores only pass it along.
struct machine_config {};

// A value a debugger can show: index, name, address and size (1, 2, 4 or 8).
struct device_state_entry {
  int index = 0;
  const char* name = "";
  void* value = nullptr;
  int size = 4;
};

// Describes one address space of a core.
struct address_space_config {
  const char* name = "";
  int data_width = 0;
  int addr_width = 0;
};
using space_config_vector = std::vector<std::pair<int, const address_space_config*>>;

namespace util {
// Turns instructions into text for whoever inspects the emulated program.
class disasm_interface {
 public:
  // Gives the byte at an address; an empty function throws
  // std::bad_function_call when read.
  struct data_buffer {
    std::function<uint8_t(uint32_t)> byte;
    uint8_t r8(uint32_t address) const { return byte(address); }
  };

  // Step flags ORed into the result of disassemble.
  static constexpr uint32_t SUPPORTED = 0x10000000;
  static constexpr uint32_t STEP_OUT = 0x80000000;
  static constexpr uint32_t STEP_OVER = 0x40000000;
  static constexpr uint32_t STEP_COND = 0x20000000;
  static constexpr uint32_t LENGTHMASK = 0x0000FFFF;

  virtual ~disasm_interface() = default;
  virtual uint32_t opcode_alignment() const = 0;
  virtual uint32_t disassemble(std::ostream& stream, uint32_t pc, const data_buffer& opcodes,
                               const data_buffer& params) = 0;
};
}  // namespace util

class cpu_device {
 public:
  explicit cpu_device(uint32_t clock_hz = 0, const char* tag_text = "") : clock(clock_hz), tag(tag_text) {}
  cpu_device(const cpu_device&) = delete;
  cpu_device& operator=(const cpu_device&) = delete;
  virtual ~cpu_device() = default;

  virtual void device_start() {}
  virtual void device_reset() {}
  virtual uint32_t min_instruction_cycles() const { return 1; }
  virtual uint32_t max_instruction_cycles() const { return 1; }
  // Runs until the cycles still to run (*icount_ref) fall to 0 or below.
  virtual void execute_run() = 0;
  // A value equal to the line's current one is ignored by the cores.
  virtual void execute_set_input(int /*line*/, int /*state*/) {}
  virtual space_config_vector memory_space_config() const { return {}; }
  virtual void state_string_export(const device_state_entry& /*entry*/, std::string& /*text*/) const {}
  virtual std::unique_ptr<util::disasm_interface> create_disassembler() { return nullptr; }

  // The bus of the 32-bit cores, given by the owner before device_start.
  tarv_bus32* bus = nullptr;
  // Called with each instruction's address before it is fetched.
  std::function<void(uint32_t)> instruction_hook;
  // Called with (line, address) when an interrupt is taken or posted.
  std::function<void(int, uint32_t)> irq_acknowledge;
  // Filled by device_start.
  std::vector<device_state_entry> state_entries;
  // The core's cycle counter; null until device_start.
  int32_t* icount_ref = nullptr;
  // Cycles the scheduler asked for in the current slice (the core doesn't read it).
  int32_t slice_cycles = 0;
  // Cycles run before the current slice (written by the scheduler).
  uint64_t cycles_before_slice = 0;
  // Set by a bus to have an access repeated later (68000 cores).
  uint8_t bus_retry = 0;
  // Kept for the bus implementation; the core never reads it.
  void* bus_wait_token = nullptr;
  uint32_t clock = 0;
  const char* tag = "";

  // The state entry with this index, or null.
  const device_state_entry* state_entry(int index) const {
    for (const auto& e : state_entries)
      if (e.index == index) return &e;
    return nullptr;
  }
};
