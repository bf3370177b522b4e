// The meeting point of a core and the scheduler that runs it in slices.
//
// A core declares what it asks of its executing device (exec_link, with
// exec_timer for its delays) and offers what the device asks of it
// (exec_core). The board implements exec_link over its own scheduler and
// hands each core's exec_core to that scheduler; the cores never see the
// scheduler, its time type or the board.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// A timer of the core's executing device, counted in cycles of that
// device's clock. The device owns it; the core keeps the pointer for its
// whole life.
class exec_timer {
 public:
  virtual ~exec_timer() = default;
  // Fires the callback once with `param` after `cycles` cycles of the
  // device's clock from now (0: at the next timer pass); never fires while
  // the device has no clock.
  virtual void adjust_cycles(uint64_t cycles, int param) = 0;
  // Disarms it: its expiry becomes never.
  virtual void park() = 0;
  // Whether it will fire (a real expiry).
  virtual bool armed() const = 0;
  // Whole cycles of the device's clock until it fires; 0 when due now,
  // meaningless when not armed.
  virtual uint64_t cycles_left() const = 0;
};

// What a core asks of the executing device that runs it.
class exec_link {
 public:
  // Suspension reasons (the scheduler's own numbers).
  static constexpr uint32_t halt_reason = 0x01;
  // Input lines beyond the core's own interrupt lines.
  static constexpr int nmi_line = 64, reset_line = 65, halt_line = 66;

  virtual ~exec_link() = default;
  // The device's name (":maincpu"); timers are named after it.
  virtual std::string tag() const = 0;
  // The device's clock in Hz; 0 when it has none.
  virtual uint32_t clock() const = 0;
  // Cycles executed since the device's last reset, including the part of
  // the running slice already used.
  virtual uint64_t total_cycles() const = 0;
  // A timer that calls `callback` with its param when it fires; parked.
  virtual exec_timer* timer_alloc(std::function<void(int)> callback, const std::string& name) = 0;
  // Suspends the device for `reasons` from the next pass (eating its
  // cycles when `eat` is set) and ends its running slice.
  virtual void suspend(uint32_t reasons, bool eat) = 0;
  // Clears `reasons` from the device's suspension.
  virtual void resume(uint32_t reasons) = 0;
  // Changes one of the device's input lines at the current emulated time,
  // through the line's queue (the change is applied by the scheduler, and
  // ends the running slice when this device is running).
  virtual void set_input_synced(int line, int state) = 0;
};

// What the executing device asks of its core.
class exec_core {
 public:
  virtual ~exec_core() = default;
  // Gives the core its executing device (before the core's start).
  void attach(exec_link* l) { link = l; }
  exec_link* attached() const { return link; }

  // Runs one slice: the budget is in *execute_icount() on entry; the core
  // runs until it is 0 or below and leaves any overshoot there.
  virtual void execute_run() = 0;
  // An input line changed (from the line's queue).
  virtual void execute_set_input(int line, int state) = 0;
  // The reset line was released.
  virtual void execute_reset() = 0;
  // The cycle counter that a slice's budget is put into.
  virtual int32_t* execute_icount() = 0;
  virtual uint32_t execute_min_cycles() const { return 1; }
  // Whether a rise of the line is taken once (edge) rather than held.
  virtual bool execute_input_edge(int line) const { return false; }
  // The vector a line supplies when nothing else was given for it.
  virtual int execute_default_vector(int line) const { return 0; }

 protected:
  exec_link* link = nullptr;
};
