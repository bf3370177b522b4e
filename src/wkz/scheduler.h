// The second board's device scheduler: processors derived from exec_device
// run one after another, each for a slice of emulated time, and timers fire
// between the slices. Everything runs on the one thread that runs the board.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wkz/attotime.h"

namespace emu {

class scheduler;
class exec_device;

// A named callback due at an emulated time. Owned by its scheduler; users
// hold plain pointers, valid for the scheduler's life.
class timer {
 public:
  using callback_type = std::function<void(int)>;

  void init(scheduler& owner, callback_type cb, const attotime& duration, int param, bool temporary);
  // Arms or disarms without touching the expiry; returns the previous state.
  bool enable(bool state = true);
  // Fires `duration` from now with `param`, then every `period` (zero or
  // never: once).
  void adjust(const attotime& duration, int param = 0, const attotime& period = attotime::never);
  attotime elapsed() const;
  attotime remaining() const;
  void schedule_next_period();

  bool enabled() const { return enabled_; }
  attotime expire() const { return expire_; }
  attotime start() const { return start_; }
  attotime period() const { return period_; }
  int param() const { return param_; }
  bool temporary() const { return temporary_; }
  const std::string& name() const { return name_; }

 private:
  friend class scheduler;
  std::string name_;
  scheduler* scheduler_ = nullptr;
  timer* next_ = nullptr;
  timer* prev_ = nullptr;
  callback_type callback_;
  int32_t param_ = 0;
  bool enabled_ = false;
  bool temporary_ = false;
  bool listed_ = false;  // linked into one of the scheduler's lists
  attotime period_ = attotime::zero;
  attotime start_ = attotime::zero;
  attotime expire_ = attotime::never;
};

// Suspend reasons.
constexpr uint32_t SUSPEND_REASON_HALT = 0x01;
constexpr uint32_t SUSPEND_REASON_RESET = 0x02;
constexpr uint32_t SUSPEND_REASON_TRIGGER = 0x08;
constexpr uint32_t SUSPEND_REASON_CLOCK = 0x40;
constexpr uint32_t SUSPEND_ANY_REASON = ~0u;

// Input lines with a fixed meaning.
constexpr int INPUT_LINE_NMI = 64;
constexpr int INPUT_LINE_RESET = 65;
constexpr int INPUT_LINE_HALT = 66;
constexpr int MAX_INPUT_LINES = 67;

// Line states.
constexpr int CLEAR_LINE = 0;
constexpr int ASSERT_LINE = 1;
constexpr int HOLD_LINE = 2;

// The base of every processor the scheduler runs.
class exec_device {
 public:
  // One input line: changes are queued and applied at the emulated time of
  // the change, once the other devices have caught up.
  struct device_input {
    exec_device* device = nullptr;
    int32_t line = 0;
    int32_t default_vector = 0;
    int32_t current_vector = 0;
    int32_t current_state = 0;
    int32_t event_count = 0;
    int32_t events[32] = {};

    // vector -1: the line's default vector.
    void set_state_synced(int state, int vector = -1);
    void empty_event_queue(int param = 0);
    // The acknowledge: returns the vector and drops a held line.
    int default_irq_callback();
  };

  exec_device();
  virtual ~exec_device();
  exec_device(const exec_device&) = delete;
  exec_device& operator=(const exec_device&) = delete;

  // Runs until the counter at cycle_budget is 0 or below.
  virtual void execute_run() = 0;
  virtual void execute_set_input(int line, int state) {}
  virtual void execute_reset() {}
  virtual uint32_t execute_min_cycles() const { return 1; }
  virtual int execute_default_irq_vector(int line) const { return 0; }
  virtual bool execute_input_edge_triggered(int line) const { return false; }

  void set_clock(uint32_t clock);
  void suspend(uint32_t reasons, bool eat_cycles);
  void resume(uint32_t reasons);
  void suspend_until_trigger(int id, bool eat_cycles);
  void trigger(int id);
  void abort_timeslice();

  bool executing() const;
  attotime local_time() const;
  uint64_t total_cycles() const;
  int64_t minimum_quantum() const;

  // Sets a line through its queue (the usual way for devices and boards).
  void set_input_line(int line, int state, int vector = -1) {
    if (line >= 0 && line < MAX_INPUT_LINES) inputs[line].set_state_synced(state, vector);
  }
  // Back to construction state of every line (no events, default vectors).
  void reset_input_lines();
  // n cycles of this device as time (0 while it has no clock).
  attotime cycles_to_attotime(uint64_t n) const;
  // Cycles of this device in a span shorter than a second.
  uint64_t attotime_to_cycles(const attotime& t) const;

  uint32_t clock() const { return clock_; }
  uint32_t cycles_per_second() const { return cycles_per_second_; }
  uint64_t attoseconds_per_cycle() const { return attoseconds_per_cycle_; }
  const std::string& name() const { return name_; }
  emu::scheduler* owner() const { return scheduler_; }

  // Filled by add_device and the scheduler; public for the scheduler and tests.
  std::string name_;
  int32_t* cycle_budget = nullptr;
  emu::scheduler* scheduler_ = nullptr;
  exec_device* next_in_list = nullptr;
  device_input inputs[MAX_INPUT_LINES];
  uint32_t suspend_reasons = 0;
  uint32_t next_suspend_reasons = 0;
  bool eat_cycles = false;
  bool next_eat_cycles = false;
  int32_t waiting_trigger = 0;
  int32_t own_trigger = 0;
  int32_t cycles_running = 0;
  int32_t cycles_stolen = 0;
  uint64_t total_cycles_ = 0;
  attotime local_time_ = attotime::zero;
  uint32_t clock_ = 0;
  uint32_t cycles_per_second_ = 0;
  uint32_t divisor = 0;
  uint64_t attoseconds_per_cycle_ = 0;
  uint8_t divshift = 0;

 private:
  friend class scheduler;
  void mark_pending_and_abort();
  int64_t used_cycles() const;
};

class scheduler {
 public:
  struct quantum_slot {
    int64_t actual = 0;
    int64_t requested = 0;
    attotime expire = attotime::zero;
  };

  scheduler();
  ~scheduler();
  scheduler(const scheduler&) = delete;
  scheduler& operator=(const scheduler&) = delete;

  void add_device(exec_device& device, const std::string& name, uint32_t clock);
  attotime time() const;
  void timeslice();

  timer* timer_alloc(timer::callback_type cb, const std::string& name);
  void timer_set(const attotime& delay, timer::callback_type cb, int param = 0);
  void synchronize(timer::callback_type cb = {}, int param = 0);
  void trigger(int id, const attotime& after = attotime::zero);
  void add_quantum(const attotime& quantum, const attotime& duration);

  void compute_perfect_interleave();
  void rebuild_execute_list();
  void apply_suspend_changes();
  void execute_timers();
  timer* alloc_timer();
  void timer_list_insert(timer& t);
  void timer_list_remove(timer& t);

  // Views for the devices and for tests.
  exec_device* current_device() const { return current_device_; }
  const timer* callback_timer() const { return callback_timer_; }
  const std::vector<exec_device*>& devices() const { return devices_; }
  const std::vector<quantum_slot>& quantum_list() const { return quantum_list_; }
  int64_t quantum_minimum() const { return quantum_minimum_; }
  attotime base_time() const { return base_time_; }
  const timer* first_timer() const { return timer_list_; }
  size_t timers_made() const { return all_timers_.size(); }
  size_t timers_free() const { return free_timers_.size(); }

  static constexpr attotime default_quantum{0, 16666666666666666ll};

 private:
  friend class timer;
  friend class exec_device;

  std::vector<exec_device*> devices_;
  exec_device* current_device_ = nullptr;
  exec_device* execute_list_ = nullptr;
  attotime base_time_ = attotime::zero;
  timer* timer_list_ = nullptr;     // active, earliest first
  timer* inactive_list_ = nullptr;  // most recently placed first
  timer* callback_timer_ = nullptr;
  bool callback_timer_changed_ = false;
  attotime callback_time_ = attotime::zero;
  bool suspend_changes_pending_ = true;
  int64_t quantum_minimum_ = 1000000;
  std::vector<quantum_slot> quantum_list_;
  std::vector<timer*> free_timers_;
  std::vector<std::unique_ptr<timer>> all_timers_;
};

}  // namespace emu
