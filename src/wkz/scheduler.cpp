/*
 * Runs clocked devices in turn along one shared time line and fires timers between their slices.
 * timeslice picks a target no later than the first expiry, gives each runnable device the whole
 * cycles up to it, moves the base time forward and, once that expiry is reached, calls
 * execute_timers. Devices, timers and input lines act on each other through the scheduler: a new
 * earliest timer or a suspend change cuts the running slice short, so that it is seen soon.
 * Suspend changes are first written to the next_ fields and take effect at the start of a pass.
 * Devices must be added before time can be shared out among them.
 */
#include "wkz/scheduler.h"

#include <algorithm>
#include <climits>

namespace emu {

namespace {

constexpr int64_t ATTO = attotime::per_second;

// target - from as a count of attoseconds, from <= target in whole seconds.
// Spans of a second or more are cut just short of one second: the device
// catches up over several passes rather than in one slice of billions of
// cycles.
int64_t span_between(const attotime& target, const attotime& from) {
  // A gap of two in whole seconds is more than one second whatever the fractions are, and
  // returning here keeps the product below from overflowing. With a gap of one, 1.0 s minus 0.9 s
  // gives 10^18 - 9 * 10^17 = 10^17. The result is negative when target is earlier within the same
  // second; the caller skips such a span.
  const int64_t ds = int64_t(target.seconds) - from.seconds;
  if (ds >= 2) return ATTO - 1;
  const int64_t span = ds * ATTO + (target.attoseconds - from.attoseconds);
  return span >= ATTO ? ATTO - 1 : span;
}

}  // namespace

// ---------------------------------------------------------------- timer

void timer::init(scheduler& owner, callback_type cb, const attotime& duration, int param, bool temporary) {
  scheduler_ = &owner;
  next_ = prev_ = nullptr;
  // A recycled timer was unlinked before it reached the free list, so its links can be reset
  // without touching a list.
  listed_ = false;
  callback_ = std::move(cb);
  param_ = param;
  temporary_ = temporary;
  period_ = attotime::never;
  start_ = owner.time();
  if (start_.is_never() || duration.is_never() || (start_ + duration).is_never()) {
    expire_ = attotime::never;
    enabled_ = false;
  } else {
    expire_ = start_ + duration;
    enabled_ = true;
  }
  owner.timer_list_insert(*this);
  // The running slice was sized for the old first expiry. Ending it here keeps the device from
  // running far past the new one.
  if (owner.timer_list_ == this && owner.current_device_) owner.current_device_->abort_timeslice();
}

// Returns the previous state. The expiry is kept while the timer is disabled; relinking moves it
// between the active and inactive lists.
bool timer::enable(bool state) {
  if (enabled_ == state) return enabled_;
  const bool old = enabled_;
  enabled_ = state;
  scheduler_->timer_list_remove(*this);
  scheduler_->timer_list_insert(*this);
  return old;
}

void timer::adjust(const attotime& duration, int param, const attotime& period) {
  scheduler& s = *scheduler_;
  // Tells execute_timers that the callback has rearmed its own timer, so that it neither
  // reschedules nor recycles it.
  if (s.callback_timer_ == this) s.callback_timer_changed_ = true;
  param_ = param;
  enabled_ = true;
  start_ = s.time();
  if (start_.is_never() || duration.is_never()) {
    expire_ = attotime::never;
  } else {
    attotime d = duration;
    // A negative delay would put the expiry before the current time; it is treated as due now.
    if (d.seconds < 0) d = attotime::zero;
    expire_ = start_ + d;
  }
  period_ = period;
  s.timer_list_remove(*this);
  s.timer_list_insert(*this);
  if (s.timer_list_ == this && s.current_device_) s.current_device_->abort_timeslice();
}

attotime timer::elapsed() const {
  const attotime now = scheduler_->time();
  if (now.is_never()) return attotime::never;
  return now - start_;
}

attotime timer::remaining() const {
  const attotime now = scheduler_->time();
  // Tested first so that the subtraction below can't go negative; an overdue timer has zero left.
  if (expire_ <= now) return attotime::zero;
  if (expire_.is_never()) return attotime::never;
  return expire_ - now;
}

void timer::schedule_next_period() {
  // Counts from the expiry, not from the current time, so late handling adds no drift: a 10 ms
  // timer due at 10 ms is next due at 20 ms, even if the base time has already passed 10 ms.
  start_ = expire_;
  if (expire_.is_never() || period_.is_never())
    expire_ = attotime::never;
  else
    expire_ = expire_ + period_;
  scheduler_->timer_list_remove(*this);
  scheduler_->timer_list_insert(*this);
}

// ---------------------------------------------------------------- timer lists

void scheduler::timer_list_insert(timer& t) {
  if (t.listed_) timer_list_remove(t);
  t.listed_ = true;
  if (t.enabled_ && !t.expire_.is_never()) {
    // In front of the first timer that is strictly later; the permanent
    // last timer (never) always is.
    timer* after = nullptr;
    timer* at = timer_list_;
    // Equal expiries are passed over, so timers due at the same time fire in the order they were
    // inserted.
    while (at && !(t.expire_ < at->expire_)) {
      after = at;
      at = at->next_;
    }
    t.prev_ = after;
    t.next_ = at;
    if (at) at->prev_ = &t;
    if (after)
      after->next_ = &t;
    else
      timer_list_ = &t;
  } else {
    t.prev_ = nullptr;
    t.next_ = inactive_list_;
    if (inactive_list_) inactive_list_->prev_ = &t;
    inactive_list_ = &t;
  }
}

void scheduler::timer_list_remove(timer& t) {
  if (!t.listed_) return;
  // A listed timer without a predecessor heads one of the two lists; comparing with both heads
  // tells which.
  if (t.prev_)
    t.prev_->next_ = t.next_;
  else if (timer_list_ == &t)
    timer_list_ = t.next_;
  else if (inactive_list_ == &t)
    inactive_list_ = t.next_;
  if (t.next_) t.next_->prev_ = t.prev_;
  t.next_ = t.prev_ = nullptr;
  t.listed_ = false;
}

// ---------------------------------------------------------------- exec_device

exec_device::exec_device() {
  for (int i = 0; i < MAX_INPUT_LINES; ++i) {
    inputs[i].device = this;
    inputs[i].line = i;
  }
}

exec_device::~exec_device() = default;

bool exec_device::executing() const { return scheduler_ && scheduler_->current_device_ == this; }

// The budget counts down from cycles_running, so the difference is what the current slice has
// used: 1000 given and 400 left makes 600. abort_timeslice lowers both by the same amount, which
// leaves this result unchanged.
int64_t exec_device::used_cycles() const {
  if (!cycle_budget) return 0;
  const int64_t used = int64_t(cycles_running) - *cycle_budget;
  return used > 0 ? used : 0;
}

// Within a slice the stored time is still that of the slice's start, so the cycles used so far are
// added.
attotime exec_device::local_time() const {
  if (!executing()) return local_time_;
  if (cycles_per_second_ == 0) return attotime::never;
  return local_time_ + attotime::from_cycles(uint64_t(used_cycles()), cycles_per_second_);
}

uint64_t exec_device::total_cycles() const {
  if (!executing()) return total_cycles_;
  return total_cycles_ + uint64_t(used_cycles());
}

// The time of the device's shortest step, used by compute_perfect_interleave. A stopped device
// reports nearly a second, so it doesn't tighten the interleave.
int64_t exec_device::minimum_quantum() const {
  if (clock_ == 0) return ATTO - 1;
  const uint64_t per = attoseconds_per_cycle_ ? attoseconds_per_cycle_ : uint64_t(ATTO) / clock_;
  return int64_t(per * execute_min_cycles());
}

attotime exec_device::cycles_to_attotime(uint64_t n) const {
  if (cycles_per_second_ == 0) return attotime::never;
  return attotime::from_cycles(n, cycles_per_second_);
}

// Handles spans under one second only; others give 0, as does a device that has had no clock yet.
// The span is shifted like the divisor: at 1 MHz, 2 us is 2 * 10^12 >> 9 = 3906250000, and divided
// by 1953125000 that is 2 cycles.
uint64_t exec_device::attotime_to_cycles(const attotime& t) const {
  if (divisor == 0 || t.seconds != 0 || t.attoseconds < 0) return 0;
  const uint64_t s = uint64_t(t.attoseconds) >> divshift;
  return s <= 0xFFFFFFFFull ? uint32_t(s) / divisor : s / divisor;
}

// The new reasons are applied at the start of the next pass, so a device that changes itself must
// also leave its current slice.
void exec_device::mark_pending_and_abort() {
  if (scheduler_) scheduler_->suspend_changes_pending_ = true;
  if (executing()) abort_timeslice();
}

void exec_device::set_clock(uint32_t clock) {
  clock_ = clock;
  if (clock == 0) {
    // The old rate stays in place, so a device stopped this way still has its time moved on by
    // timeslice, without executing.
    next_suspend_reasons |= SUSPEND_REASON_CLOCK;
    next_eat_cycles = true;
    mark_pending_and_abort();
    return;
  }
  if (next_suspend_reasons & SUSPEND_REASON_CLOCK) {
    next_suspend_reasons &= ~SUSPEND_REASON_CLOCK;
    mark_pending_and_abort();
  }
  cycles_per_second_ = clock;
  attoseconds_per_cycle_ = uint64_t(ATTO) / clock;
  uint8_t shift = 0;
  while ((attoseconds_per_cycle_ >> shift) >= (1ull << 31)) ++shift;
  // Scales the cycle length below 2^31 so that the divisor fits 32 bits. At 1 MHz a cycle is 10^12
  // attoseconds; shifted by 8 it is still too large, by 9 it is 1953125000.
  divshift = shift;
  divisor = uint32_t(attoseconds_per_cycle_ >> shift);
  if (scheduler_) scheduler_->compute_perfect_interleave();
}

void exec_device::suspend(uint32_t reasons, bool eat) {
  // Reasons add up, and the device runs again only when all of them are cleared; the eat flag is
  // simply that of the latest call.
  next_suspend_reasons |= reasons;
  next_eat_cycles = eat;
  mark_pending_and_abort();
}

void exec_device::resume(uint32_t reasons) {
  next_suspend_reasons &= ~reasons;
  mark_pending_and_abort();
}

void exec_device::suspend_until_trigger(int id, bool eat) {
  next_suspend_reasons |= SUSPEND_REASON_TRIGGER;
  next_eat_cycles = eat;
  waiting_trigger = id;
  mark_pending_and_abort();
}

void exec_device::trigger(int id) {
  if (executing()) abort_timeslice();
  // Tests the pending reasons, so a trigger that comes before the wait has taken effect still
  // cancels it.
  if ((next_suspend_reasons & SUSPEND_REASON_TRIGGER) && waiting_trigger == id) {
    next_suspend_reasons &= ~SUSPEND_REASON_TRIGGER;
    if (scheduler_) scheduler_->suspend_changes_pending_ = true;
    waiting_trigger = 0;
  }
}

// Takes back the unused cycles. With 1000 given and 400 left, cycles_stolen grows by 400 and
// cycles_running falls to 600; timeslice then computes 1000 - (0 + 400) = 600 cycles run. Without
// cycles_stolen the emptied budget would count as 1000.
void exec_device::abort_timeslice() {
  if (!executing() || !cycle_budget || *cycle_budget <= 0) return;
  const int32_t left = *cycle_budget;
  cycles_stolen += left;
  cycles_running -= left;
  *cycle_budget = 0;
}

// Queued events are dropped and the lines read as clear, but the device's execute_set_input isn't
// called.
void exec_device::reset_input_lines() {
  for (int i = 0; i < MAX_INPUT_LINES; ++i) {
    device_input& in = inputs[i];
    in.device = this;
    in.line = i;
    in.default_vector = in.current_vector = execute_default_irq_vector(i);
    in.current_state = CLEAR_LINE;
    in.event_count = 0;
  }
}

// ---------------------------------------------------------------- input lines

void exec_device::device_input::set_state_synced(int state, int vector) {
  // The queue holds 32 events; a full one is delivered at once to make room.
  if (event_count >= 32) empty_event_queue(0);
  const int index = event_count++;
  if (vector == -1) vector = default_vector;
  // State in the low byte, vector above it: vector 0x40 with state 1 is stored as 0x4001. The
  // vector therefore has 24 bits.
  events[index] = int32_t((uint32_t(vector) << 8) | uint32_t(state & 0xFF));
  // Only the first event schedules a delivery; later ones wait for the same one and keep their
  // order.
  if (index != 0) return;
  if (device->scheduler_)
    device->scheduler_->synchronize([this](int) { empty_event_queue(0); }, 0);
  else
    empty_event_queue(0);
}

void exec_device::device_input::empty_event_queue(int) {
  exec_device& d = *device;
  // Events queued by a device's reaction join this loop.
  for (int i = 0; i < event_count && i < 32; ++i) {
    const int32_t e = events[i];
    current_state = e & 0xFF;
    current_vector = e >> 8;
    if (line == INPUT_LINE_HALT) {
      if (current_state == CLEAR_LINE)
        d.resume(SUSPEND_REASON_HALT);
      else if (current_state == ASSERT_LINE)
        d.suspend(SUSPEND_REASON_HALT, true);
    } else if (line == INPUT_LINE_RESET) {
      if (current_state == ASSERT_LINE) {
        d.suspend(SUSPEND_REASON_RESET, true);
      } else if (d.next_suspend_reasons & SUSPEND_REASON_RESET) {
        d.total_cycles_ = 0;
        if (d.clock_ != 0) {
          // A reset also ends a halt or a wait for a trigger. Without a clock the other reasons
          // stay, and only the reset reason is removed below.
          d.next_suspend_reasons = 0;
          d.mark_pending_and_abort();
        }
        d.execute_reset();
        for (int k = 0; k < MAX_INPUT_LINES; ++k)
          d.inputs[k].default_vector = d.inputs[k].current_vector = d.execute_default_irq_vector(k);
        d.next_suspend_reasons &= ~SUSPEND_REASON_RESET;
        d.mark_pending_and_abort();
      }
    } else {
      if (current_state >= CLEAR_LINE && current_state <= HOLD_LINE)
        d.execute_set_input(line, current_state == CLEAR_LINE ? 0 : 1);
      // An active line also wakes a device that is waiting for its own trigger.
      if (current_state != CLEAR_LINE) d.trigger(d.own_trigger);
    }
  }
  // Cleared only after the loop: until then new events get a non-zero index, join the loop and
  // schedule no second delivery.
  event_count = 0;
}

int exec_device::device_input::default_irq_callback() {
  const int v = current_vector;
  // A held line lasts until it is acknowledged, so it is released here; an asserted one stays up
  // until it is cleared by an event.
  if (current_state == HOLD_LINE) {
    device->execute_set_input(line, 0);
    current_state = CLEAR_LINE;
  }
  return v;
}

// ---------------------------------------------------------------- scheduler

scheduler::scheduler() {
  auto t = std::make_unique<timer>();
  timer* last = t.get();
  all_timers_.push_back(std::move(t));
  last->init(*this, {}, attotime::never, 0, true);
  // The permanent last timer of the active list: never due, never fires.
  timer_list_remove(*last);
  // Linked by hand because timer_list_insert puts timers that never expire on the inactive list.
  // With this timer in place timer_list_ is never null, and the loops read its expiry unchecked.
  last->listed_ = true;
  last->next_ = last->prev_ = nullptr;
  timer_list_ = last;
}

scheduler::~scheduler() = default;

void scheduler::add_device(exec_device& d, const std::string& name, uint32_t clock) {
  d.scheduler_ = this;
  d.name_ = name;
  // Gives each device its own trigger number: 1000001 for the first, 1000002 for the second. Other
  // triggers should keep clear of this range.
  d.own_trigger = int32_t(devices_.size()) + 1000001;
  d.suspend_reasons = SUSPEND_REASON_RESET;
  for (int i = 0; i < MAX_INPUT_LINES; ++i) {
    d.inputs[i].device = &d;
    d.inputs[i].line = i;
    d.inputs[i].default_vector = d.inputs[i].current_vector = d.execute_default_irq_vector(i);
  }
  // Only the pointer is kept, so the device must outlive its use here. It is listed before
  // set_clock so that the interleave computed there includes it.
  devices_.push_back(&d);
  d.set_clock(clock);
}

// In a callback this is the timer's exact expiry, in a slice the running device's own time,
// otherwise the base time. Timers set from either place thus count from the right moment.
attotime scheduler::time() const {
  if (callback_timer_) return callback_time_;
  if (current_device_) {
    const exec_device& d = *current_device_;
    if (d.cycles_per_second_ == 0) return attotime::never;
    return d.local_time_ + attotime::from_cycles(uint64_t(d.used_cycles()), d.cycles_per_second_);
  }
  return base_time_;
}

// Finds the second smallest of the devices' minimum quanta, which becomes the floor for slice
// lengths: 200, 50 and 80 give 80. With a single device the floor is just under a second.
void scheduler::compute_perfect_interleave() {
  if (devices_.empty()) return;
  int64_t smallest = ATTO - 1, second = ATTO - 1;
  bool first = true;
  for (const exec_device* d : devices_) {
    const int64_t q = d->minimum_quantum();
    if (first) {
      smallest = q;
      first = false;
    } else if (q < smallest) {
      second = smallest;
      smallest = q;
    } else if (q < second) {
      second = q;
    }
  }
  if (devices_.size() == 1) second = ATTO - 1;
  if (second != quantum_minimum_) {
    quantum_minimum_ = second;
    // Recomputed from the requested value, so a quantum raised by an earlier floor can shrink
    // again.
    for (quantum_slot& s : quantum_list_) s.actual = std::max(s.requested, quantum_minimum_);
  }
}

void scheduler::add_quantum(const attotime& quantum, const attotime& duration) {
  const attotime now = time();
  const attotime expire = now + duration;
  // Only the fraction of a second is read, so a quantum must be shorter than one second.
  const int64_t q = quantum.attoseconds;
  int remembered = -1;
  for (size_t i = 0; i < quantum_list_.size();) {
    if (quantum_list_[i].expire <= now) {
      quantum_list_.erase(quantum_list_.begin() + long(i));
      continue;
    }
    // The list is kept sorted by requested length, shortest first, as timeslice uses the front
    // entry. Adding 200 to 100 and 300 remembers index 0 and inserts at 1; an equal request only
    // extends the existing entry.
    if (quantum_list_[i].requested <= q) remembered = int(i);
    ++i;
  }
  if (remembered >= 0 && quantum_list_[size_t(remembered)].requested == q) {
    quantum_slot& s = quantum_list_[size_t(remembered)];
    if (s.expire < expire) s.expire = expire;
    return;
  }
  quantum_slot s;
  s.actual = std::max(q, quantum_minimum_);
  s.requested = q;
  s.expire = expire;
  quantum_list_.insert(quantum_list_.begin() + long(remembered + 1), s);
}

void scheduler::rebuild_execute_list() {
  if (quantum_list_.empty()) add_quantum(default_quantum, attotime::never);
  exec_device* head = nullptr;
  exec_device** tail = &head;
  // Runnable devices go first, then suspended ones, each group in the order added: with A
  // suspended, A, B, C becomes B, C, A.
  for (int pass = 0; pass < 2; ++pass)
    for (exec_device* d : devices_)
      if ((d->suspend_reasons == 0) == (pass == 0)) {
        *tail = d;
        tail = &d->next_in_list;
      }
  *tail = nullptr;
  execute_list_ = head;
}

void scheduler::apply_suspend_changes() {
  bool changed = false;
  for (exec_device* d = execute_list_; d; d = d->next_in_list) {
    if (d->suspend_reasons != d->next_suspend_reasons) changed = true;
    d->suspend_reasons = d->next_suspend_reasons;
    d->eat_cycles = d->next_eat_cycles;
  }
  // After a rebuild the pending flag stays set; the next pass finds nothing changed and clears it.
  if (changed)
    rebuild_execute_list();
  else
    suspend_changes_pending_ = false;
}

void scheduler::timeslice() {
  if (!execute_list_) rebuild_execute_list();
  while (!quantum_list_.empty() && quantum_list_.front().expire <= base_time_)
    quantum_list_.erase(quantum_list_.begin());
  if (quantum_list_.empty()) add_quantum(default_quantum, attotime::never);

  while (base_time_ < timer_list_->expire_) {
    attotime target = base_time_.is_never() ? attotime::never : base_time_ + attotime(0, quantum_list_.front().actual);
    // No pass goes beyond the first expiry, so timers fire on time.
    if (timer_list_->expire_ < target) target = timer_list_->expire_;

    if (suspend_changes_pending_) apply_suspend_changes();

    for (exec_device* d = execute_list_; d; d = d->next_in_list) {
      // Without eating, a suspended device's local time stands still, and it has that time to
      // catch up once resumed. With eating, the cycles are counted below as if they had run.
      if (d->suspend_reasons != 0 && !d->eat_cycles) continue;
      if (target.seconds < d->local_time_.seconds) continue;
      if (d->attoseconds_per_cycle_ == 0) {
        d->local_time_ = target;
        continue;
      }
      const int64_t span = span_between(target, d->local_time_);
      // Less than one cycle is left over. Skipping the device without pulling the target back lets
      // the base time move on; the remainder is kept in its local time.
      if (span < int64_t(d->attoseconds_per_cycle_)) continue;
      const uint64_t shifted = uint64_t(span) >> d->divshift;
      uint64_t n = shifted <= 0xFFFFFFFFull ? uint32_t(shifted) / d->divisor : shifted / d->divisor;
      // The budget is a signed 32-bit count; what is cut off here is left for later passes.
      if (n > uint64_t(INT32_MAX)) n = INT32_MAX;
      const int32_t cycles = int32_t(n);
      d->cycles_running = cycles;
      int64_t ran = cycles;
      if (d->suspend_reasons == 0 && d->cycle_budget) {
        d->cycles_stolen = 0;
        // Set just for the call, since time(), executing() and abort_timeslice depend on it.
        current_device_ = d;
        *d->cycle_budget = cycles;
        d->execute_run();
        current_device_ = nullptr;
        // A budget driven below zero counts as extra cycles: 1000 given and -5 left is 1005, and
        // the device starts the next pass that much ahead.
        ran = int64_t(cycles) - (int64_t(*d->cycle_budget) + d->cycles_stolen);
        if (ran < 0) ran = 0;
      }
      d->total_cycles_ += uint64_t(ran);
      d->local_time_ += attotime::from_cycles(uint64_t(ran), d->cycles_per_second_);
      // A device that stopped early pulls the target back, so those after it don't run ahead: if
      // it stops at 60 us of 100, they run to 60 us. The target never falls below the base time,
      // which keeps time from going backwards.
      if (d->local_time_ < target) target = d->local_time_ < base_time_ ? base_time_ : d->local_time_;
    }
    current_device_ = nullptr;
    base_time_ = target;
  }
  execute_timers();
}

void scheduler::execute_timers() {
  while (timer_list_->expire_ <= base_time_) {
    timer& t = *timer_list_;
    const bool was_enabled = t.enabled_;
    // One-shot timers are disabled before the callback, so that an adjust within it can enable
    // them again. A zero period counts as one-shot; otherwise the timer would stay due and this
    // loop wouldn't end.
    if (t.period_ == attotime::zero || t.period_.is_never()) t.enabled_ = false;
    callback_timer_changed_ = false;
    callback_timer_ = &t;
    callback_time_ = t.expire_;
    if (was_enabled && t.callback_) t.callback_(t.param_);
    if (callback_timer_changed_) continue;
    if (!t.temporary_) {
      t.schedule_next_period();
    } else {
      timer_list_remove(t);
      // Releases what the callback captured, once it has returned; the timer itself goes back for
      // reuse by alloc_timer.
      t.callback_ = nullptr;
      free_timers_.push_back(&t);
    }
  }
  callback_timer_ = nullptr;
}

// Hands out a recycled timer or a new one owned by all_timers_. It still holds old state, so init
// must follow.
timer* scheduler::alloc_timer() {
  if (!free_timers_.empty()) {
    timer* t = free_timers_.back();
    free_timers_.pop_back();
    return t;
  }
  all_timers_.push_back(std::make_unique<timer>());
  return all_timers_.back().get();
}

// The timer starts disabled and does nothing until adjust gives it an expiry. It isn't temporary,
// so it is not recycled after firing.
timer* scheduler::timer_alloc(timer::callback_type cb, const std::string& name) {
  timer* t = alloc_timer();
  t->name_ = name;
  t->init(*this, std::move(cb), attotime::never, 0, false);
  return t;
}

// Returns no pointer because the timer is recycled after it fires.
void scheduler::timer_set(const attotime& delay, timer::callback_type cb, int param) {
  timer* t = alloc_timer();
  t->init(*this, std::move(cb), delay, param, true);
  t->name_ = "timer_set";
}

// A zero delay makes the timer due at the caller's present time. Called from a running device, it
// normally ends that slice, and the callback runs from execute_timers after the pass.
void scheduler::synchronize(timer::callback_type cb, int param) {
  timer* t = alloc_timer();
  t->init(*this, std::move(cb), attotime::zero, param, true);
  t->name_ = "synchronize";
}

void scheduler::trigger(int id, const attotime& after) {
  if (!execute_list_) rebuild_execute_list();
  // A delayed trigger comes back here through a timer that carries the id as its parameter.
  if (!(after == attotime::zero)) {
    timer_set(
        after, [this](int p) { trigger(p, attotime::zero); }, id);
    return;
  }
  for (exec_device* d = execute_list_; d; d = d->next_in_list) {
    if (d->executing()) d->abort_timeslice();
    if ((d->next_suspend_reasons & SUSPEND_REASON_TRIGGER) && d->waiting_trigger == id) {
      d->next_suspend_reasons &= ~SUSPEND_REASON_TRIGGER;
      suspend_changes_pending_ = true;
      d->waiting_trigger = 0;
    }
  }
}

}  // namespace emu
