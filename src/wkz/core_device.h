// A processor core (the SH7604s, the BLQ DSP) as an executing device of
// the board's scheduler: the core asks for time, timers, suspension and
// input lines through exec_link, the scheduler runs it through exec_device.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpu/common/exec_core.h"
#include "wkz/scheduler.h"

namespace wkz {

class core_device : public emu::exec_device, public exec_link {
 public:
  explicit core_device(exec_core& core);
  ~core_device() override;

  exec_core& core() const { return core_; }

  // As an executing device.
  void execute_run() override { core_.execute_run(); }
  void execute_set_input(int line, int state) override { core_.execute_set_input(line, state); }
  void execute_reset() override { core_.execute_reset(); }
  uint32_t execute_min_cycles() const override { return core_.execute_min_cycles(); }
  int execute_default_irq_vector(int line) const override { return core_.execute_default_vector(line); }
  bool execute_input_edge_triggered(int line) const override { return core_.execute_input_edge(line); }

  // As the core's link.
  std::string tag() const override { return name(); }
  uint32_t clock() const override { return emu::exec_device::clock(); }
  uint64_t total_cycles() const override { return emu::exec_device::total_cycles(); }
  exec_timer* timer_alloc(std::function<void(int)> callback, const std::string& name) override;
  void suspend(uint32_t reasons, bool eat) override { emu::exec_device::suspend(reasons, eat); }
  void resume(uint32_t reasons) override { emu::exec_device::resume(reasons); }
  void set_input_synced(int line, int state) override { set_input_line(line, state); }

 private:
  class timer;
  exec_core& core_;
  std::vector<std::unique_ptr<timer>> timers_;
};

}  // namespace wkz
