/*
 * Lets a processor core run timers counted in its own cycles. The constructor attaches the device
 * to the core as its link, and every timer the core then allocates wraps a scheduler timer in an
 * object the device owns.
 */
#include "wkz/core_device.h"

namespace wkz {

class core_device::timer : public exec_timer {
 public:
  timer(core_device& d, emu::timer* t) : device_(d), t_(t) {}
  void adjust_cycles(uint64_t cycles, int param) override {
    // With a stopped clock, cycles have no length, so the timer is set to never expire.
    if (device_.emu::exec_device::clock() == 0)
      t_->adjust(attotime::never, param);
    else
      t_->adjust(device_.cycles_to_attotime(cycles), param);
  }
  void park() override { t_->adjust(attotime::never, t_->param()); }
  bool armed() const override { return t_->enabled() && !t_->expire().is_never(); }
  uint64_t cycles_left() const override {
    const attotime r = t_->remaining();
    if (r.is_never() || device_.cycles_per_second() == 0) return 0;
    return uint64_t(r.seconds) * device_.cycles_per_second() + device_.attotime_to_cycles(attotime(0, r.attoseconds));
  }

 private:
  core_device& device_;
  emu::timer* t_;
};

core_device::core_device(exec_core& core) : core_(core) {
  cycle_budget = core.execute_icount();
  core.attach(this);
}

core_device::~core_device() = default;

exec_timer* core_device::timer_alloc(std::function<void(int)> callback, const std::string& name) {
  emu::timer* t = owner()->timer_alloc(std::move(callback), name);
  // The raw pointer returned stays valid when the vector grows, because only the unique_ptr moves.
  timers_.push_back(std::make_unique<timer>(*this, t));
  return timers_.back().get();
}

}  // namespace wkz
