// An executing device for a core run without a scheduler (tests and
// benchmarks): a fixed name and clock, no cycle count, no timers, and
// suspensions ignored. Line changes are recorded; a reset asserted while
// the core runs ends its slice, as the scheduler's synchronised change does.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "cpu/common/exec_core.h"

struct idle_link : exec_link {
  std::string name;
  uint32_t hz;
  exec_core* core = nullptr;
  bool running = false;
  int stolen = 0;  // cycles an ended slice did not use
  std::vector<std::pair<int, int>> lines;

  idle_link(std::string n, uint32_t clock) : name(std::move(n)), hz(clock) {}
  std::string tag() const override { return name; }
  uint32_t clock() const override { return hz; }
  uint64_t total_cycles() const override { return 0; }
  exec_timer* timer_alloc(std::function<void(int)>, const std::string&) override { return nullptr; }
  void suspend(uint32_t, bool) override {}
  void resume(uint32_t) override {}
  void set_input_synced(int line, int state) override {
    lines.push_back({line, state});
    int32_t* counter = core ? core->execute_icount() : nullptr;
    if (running && line == reset_line && state && counter && *counter > 0) {
      stolen += *counter;
      *counter = 0;
    }
  }
  // One slice of `cycles` on the core; the cycles it used.
  int run(int32_t cycles) {
    int32_t& counter = *core->execute_icount();
    counter = cycles;
    stolen = 0;
    running = true;
    core->execute_run();
    running = false;
    return cycles - counter - stolen;
  }
};
