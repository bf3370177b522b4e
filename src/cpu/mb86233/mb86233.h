// Fujitsu MB86233 geometry DSP: an interpreter over an abstract bus.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

// What the DSP reaches: program RAM, its two internal RAMs, the external bus
// and two I/O ports. A read that must be repeated later sets the device's
// stall flag (mb86233_device::stall) and returns anything.
class mb86233_bus {
 public:
  virtual ~mb86233_bus() = default;
  virtual uint32_t program_read(uint32_t address) = 0;
  virtual uint32_t internal_read(uint16_t address) = 0;
  virtual void internal_write(uint16_t address, uint32_t value) = 0;
  virtual uint32_t external_read(uint16_t address) = 0;
  virtual void external_write(uint16_t address, uint32_t value) = 0;
  virtual uint32_t io_read(uint32_t port) = 0;
  virtual void io_write(uint32_t port, uint32_t value) = 0;
};

class mb86233_device;

// Native code that runs the device's program in place of the interpreter,
// with the same results (set by the owner; never copied with the device).
class mb86233_native {
 public:
  virtual ~mb86233_native() = default;
  virtual void execute_run(mb86233_device& d) = 0;
  // Program words changed under the device (an upload or a loaded state).
  virtual void program_changed() = 0;
};

class mb86233_device {
 public:
  std::function<void(uint16_t)> hook;  // called before each instruction when set
  mb86233_bus* bus = nullptr;
  int icount_given = 0;  // cycles given to the running slice
  int icount = 0;        // cycles still to run

  uint32_t st = 0xF8000003;
  uint32_t a = 0, b = 0, d = 0, p = 0;
  uint32_t alu_mask = 0, alu_set = 0, alu_r1 = 0;
  float alu_r2 = 0;
  uint16_t ppc = 0, pc = 0;
  int16_t reg8 = 0;
  uint16_t b0 = 0, b1 = 0, x0 = 0, x1 = 0;
  int16_t i0 = 0, i1 = 0;
  int16_t mask = 7;
  uint16_t pcs[4] = {0, 0, 0, 0};
  int16_t reg60 = 0;
  uint16_t mode = 1;
  uint8_t repeat = 1;
  uint8_t reg52 = 1;
  uint8_t c0 = 1, c1 = 1;
  uint8_t shift = 0;
  uint8_t mask_exp = 0;
  uint8_t cond_in[4] = {0, 0, 0, 0};  // condition inputs 10, 11, 12, 18
  bool stall = false;

  // The chip's own memories where the owner keeps them as plain words (the
  // interpreter then reads and writes them in place of the bus's program and
  // internal operations): 4096 program words, internal RAM at 0-0xFF and at
  // 0x200-0x3FF. Null: through the bus.
  const uint32_t* program = nullptr;
  uint32_t* ram_low = nullptr;
  uint32_t* ram_high = nullptr;
  // By program address (its low 12 bits): the word last run there and the
  // function that runs it, made when the address first runs that word
  // (copies of the device share it).
  struct decoded_step {
    uint32_t op = 0;
    int (*run)(mb86233_device&, uint32_t) = nullptr;
  };
  std::shared_ptr<decoded_step[]> decoded;

  uint32_t program_word(uint32_t address) const {
    return program ? program[address & 0xFFF] : bus->program_read(address);
  }
  uint32_t internal_read(uint16_t address) const {
    if (!ram_low) return bus->internal_read(address);
    if (address <= 0xFF) return ram_low[address];
    if (address >= 0x200 && address <= 0x3FF) return ram_high[address - 0x200];
    return 0;
  }
  void internal_write(uint16_t address, uint32_t value) {
    if (!ram_low) {
      bus->internal_write(address, value);
    } else if (address <= 0xFF) {
      ram_low[address] = value;
    } else if (address >= 0x200 && address <= 0x3FF) {
      ram_high[address - 0x200] = value;
    }
  }

  // Copies of the device start without native code; an assignment keeps
  // the target's own.
  struct native_slot {
    mb86233_native* engine = nullptr;
    native_slot() = default;
    native_slot(const native_slot&) {}
    native_slot& operator=(const native_slot&) { return *this; }
  };
  native_slot native;

  // What an instruction's function returns.
  enum step_result { step_done, step_stalled, step_no_repeat };
  using step_fn = int (*)(mb86233_device&, uint32_t);
  // The interpreter's function for an instruction word: everything the
  // instruction does but its fetch, its repeat and its last cycle.
  static step_fn step_for(uint32_t op);

  void reset();
  void execute_run();
  // The interpreter's run, native code or not.
  void interpret();
  // One turn of the interpreter's loop (one instruction, or one stalled try).
  void step();
  // Called by the owner when it writes program words.
  void program_changed() {
    if (native.engine) native.engine->program_changed();
  }

  // Condition inputs by their condition number (10, 11, 12 or 18).
  void set_condition(int number, bool value);
  bool condition_input(int number) const;

  uint32_t read_reg(uint32_t number);
  void write_reg(uint32_t number, uint32_t value);

  void alu_pre(uint32_t op);
  void alu_post_1(uint32_t op);
  void alu_post_2(uint32_t op);
  void alu_update_st();
  static bool alu_early(uint32_t op);

  uint16_t ea_pre_0(uint32_t field) const;
  void ea_post_0(uint32_t field);
  uint16_t ea_pre_1(uint32_t field) const;
  void ea_post_1(uint32_t field);
  void write_mem_internal_1(uint32_t field, uint32_t value, bool upper);
  void write_mem_io_1(uint32_t field, uint32_t value);

  void pcs_push();
  void pcs_pop();
  static uint32_t get_exp(uint32_t v);
  static uint32_t set_exp(uint32_t v, uint32_t e);
  static uint32_t get_mant(uint32_t v);
  static uint32_t set_mant(uint32_t v, uint32_t m);
  bool test_condition(uint32_t c);

 private:
  uint16_t ea(uint32_t field, uint16_t base, uint16_t index) const;
};
