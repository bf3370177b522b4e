// The time-slice scheduler, timers and delayed lines (the interrupt
// controller and the down-counters are in tesk2a_irq.cpp).
//
// Every event keeps its place in the step-by-step order (shortcuts off):
// each slice ends at the earliest timer, the processors run in run_order,
// one that stops early pulls the target back for the ones after it. The
// shortcuts only leave out work whose result is known:
// - when one of the i960's slices ends inside run_frame, the schedule runs
//   on from inside the i960 (advance, nested) and the i960 goes on at once,
//   instead of leaving and re-entering its code;
// - inside run_frame, processors that only eat cycles owe their landing at
//   each round's end (owe_rounds, lazy_step) and stand where their steps
//   would bring them when they run again, start or end a wait or the frame
//   is left (settle_owed), unless a step could count one cycle more; then,
//   as outside run_frame, their steps are taken one by one (eat_now);
// - online, from the end of one of the i960's slices the rounds run in a
//   loop for the usual board (link_rounds): the i960 and the DSP run code
//   or wait, the sound CPU waits; its FIFO syncs and wait lines fire in
//   place and the waits change the run order from a table;
// - at the bit-mode UART clock's quiet ticks the processors after the i960
//   run to the tick, it is fired and the i960's next slice opened in place
//   (quiet_tick); while the i960 waits, the rounds from tick to tick are
//   run in place (quick_rounds);
// - a FIFO sync's wait line, when its timer would fire next, is applied in
//   place with the timer's record left as that firing leaves it (sync_line).
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/tarv.h"
#include "tesk2/tesk2a.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace {

struct sched_log_range {
  double first = -1, last = 1e300;
};

const sched_log_range& log_range() {
  static const sched_log_range r = [] {
    sched_log_range out;
    if (const char* s = std::getenv("ZK2_SCHED_LOG")) out.first = std::atof(s);
    if (const char* s = std::getenv("ZK2_SCHED_LOG_END")) out.last = std::atof(s);
    return out;
  }();
  return r;
}

double to_ns(u128 t) { return double(t / 1000000000u) + double(uint64_t(t % 1000000000u)) / 1e9; }

}  // namespace

uint64_t board_meter::now() {
#if defined(__x86_64__)
  return __rdtsc();
#else
  return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

bool tesk2a::sched_log_wanted() { return log_range().first >= 0; }

bool tesk2a::sched_log_on(u128 t) const {
  if (!sched_logging_) return false;
  const auto& r = log_range();
  double ns = to_ns(t);
  return r.first <= ns && ns <= r.last;
}

void tesk2a::sched_log(u128 t, const std::string& text) const {
  std::fprintf(stderr, "[%.3f ns] %s\n", to_ns(t), text.c_str());
}

u128 tesk2a::time() const {
  if (in_timer) return fire_time;
  switch (running_cpu) {
    case CPU_I960: {
      int32_t ran = int32_t(uint32_t(cpu.slice_cycles) - uint32_t(*cpu.icount_ref));
      return cpus[0].local_time + u128(__int128(ran) * __int128(cpus[0].period));
    }
    case CPU_DSP: {
      const auto& d = vqn_bus_->dsp;
      int32_t ran = int32_t(uint32_t(d.icount_given) - uint32_t(d.icount));
      return cpus[1].local_time + u128(__int128(ran) * __int128(cpus[1].period));
    }
    case CPU_68K: {
      int32_t ran = int32_t(uint32_t(m68k->slice_cycles) - uint32_t(*m68k->icount_ref));
      return cpus[2].local_time + u128(__int128(ran) * __int128(cpus[2].period));
    }
    default: return base_time;
  }
}

uint64_t tesk2a::now() const {
  uint64_t c = cpus[CPU_I960].cycles;
  if (running_cpu == CPU_I960) c += uint64_t(int64_t(cpu.slice_cycles) - int64_t(*cpu.icount_ref));
  return c;
}

uint64_t tesk2a::vqn_now() const {
  uint64_t c = cpus[CPU_DSP].cycles;
  if (running_cpu == CPU_DSP) {
    const auto& d = vqn_bus_->dsp;
    c += uint64_t(int64_t(d.icount_given) - int64_t(d.icount));
  }
  return c - vqn_cycle_mark;
}

// The first of the timers in `mask` in timer order (-1 for none).
int tesk2a::earliest_timer(uint64_t mask) const {
  int best = -1;
  for (uint64_t m = mask; m; m &= m - 1) {
    const int i = __builtin_ctzll(m);
    const timer& t = timers[i];
    if (best < 0 || t.expire < timers[best].expire || (t.expire == timers[best].expire && t.seq < timers[best].seq))
      best = i;
  }
  return best;
}

void tesk2a::timers_written() {
  timer_mask = 0;
  for (int i = 0; i < TIMER_COUNT; ++i)
    if (timers[i].enabled) timer_mask |= uint64_t(1) << i;
  head_timer = -1;
  others_dirty_ = true;
}

// The earliest enabled timer but the UART's, as timer_head orders them.
int tesk2a::others_head() {
  if (others_dirty_) {
    others_head_ = earliest_timer(timer_mask & ~(uint64_t(1) << T_UART));
    others_next_ = -2;
    others_dirty_ = false;
  }
  return others_head_;
}

// timer_adjust's steps once t is known to be a timer.
[[gnu::always_inline]] inline void tesk2a::adjust_steps(int t, u128 delay, uint32_t param, u128 period) {
  const u128 now_t = time();
  arm_timer(t, now_t, delay, param, period);
  const timer& r = timers[t];
  if (sched_logging_ && sched_log_on(now_t))
    sched_log(now_t, tarv_format("adjust timer %d to %.3f (cpu %d)", t, to_ns(r.expire), running_cpu));
  if (timer_head() == t) abort_timeslice();
}

void tesk2a::timer_adjust(int t, u128 delay, uint32_t param, u128 period) {
  if (t < 0 || t >= TIMER_COUNT) return;
  adjust_steps(t, delay, param, period);
}

// timer_adjust(t, 0, 0, 0) for a line or FIFO change that takes effect at once.
void tesk2a::timer_now(int t) { adjust_steps(t, 0, 0, 0); }

void tesk2a::timer_disable(int t) {
  if (t < 0 || t >= TIMER_COUNT) return;
  disable_timer(t);
  if (t == head_timer) head_timer = -1;
  if (t == firing_timer) firing_rearmed = true;
}

void tesk2a::abort_timeslice() {
  switch (running_cpu) {
    case CPU_I960:
      cpu.slice_cycles -= *cpu.icount_ref;
      *cpu.icount_ref = 0;
      break;
    case CPU_DSP: {
      auto& d = vqn_bus_->dsp;
      d.icount_given -= d.icount;
      d.icount = 0;
      break;
    }
    case CPU_68K:
      m68k->slice_cycles -= *m68k->icount_ref;
      *m68k->icount_ref = 0;
      break;
    default: break;
  }
}

void tesk2a::suspend(int p, uint32_t reasons) {
  cpus[p].next_suspend |= reasons;
  cpus[p].next_eat = true;
  suspend_changes = true;
  if (running_cpu == p) abort_timeslice();
}

void tesk2a::resume(int p, uint32_t reasons) {
  cpus[p].next_suspend &= ~reasons;
  suspend_changes = true;
  if (running_cpu == p) abort_timeslice();
}

namespace {

// run_order for each set of suspended processors (bit p: p is suspended):
// the others in index order, then the suspended ones in index order.
struct run_orders {
  int order[16][4];
  constexpr run_orders() : order{} {
    for (int m = 0; m < 16; ++m) {
      int k = 0;
      for (int p = 0; p < 4; ++p)
        if (!(m >> p & 1)) order[m][k++] = p;
      for (int p = 0; p < 4; ++p)
        if (m >> p & 1) order[m][k++] = p;
    }
  }
};
constexpr run_orders orders_by_suspended;

}  // namespace

void tesk2a::apply_suspend_changes() {
  // One that starts or ends a wait stands exact (the sound CPU idle in STOP
  // counts what it ate at once), and the logged rounds ran in the order
  // before.
  int changing = 0;
  for (int p = 0; p < 4; ++p)
    if (cpus[p].suspend != cpus[p].next_suspend || cpus[p].eat != cpus[p].next_eat) changing |= 1 << p;
  if (changing && owe_count_) resolve_owed();
  for (int c = changing & owing_; c; c &= c - 1) settle_owed(__builtin_ctz(unsigned(c)));
  bool changed = false;
  int suspended = 0;
  for (int p = 0; p < 4; ++p) {
    cpu_sched& c = cpus[p];
    changed |= c.suspend != c.next_suspend;
    c.suspend = c.next_suspend;
    c.eat = c.next_eat;
    suspended |= (c.suspend != 0) << p;
  }
  suspend_changes = false;
  if (!changed) return;
  tail_ = -1;
  for (int k = 0; k < 4; ++k) run_order[k] = orders_by_suspended.order[suspended][k];
}

// Runs processor p (the DSP or the 68000) for `cycles`; the cycles it ran.
int64_t tesk2a::run_cpu(int p, uint64_t cycles) {
  if (meter) meter->enter(p == CPU_DSP ? board_meter::dsp : board_meter::m68k);
  running_cpu = p;
  int64_t ran;
  if (p == CPU_DSP) {
    vqn_bus& v = *vqn_bus_;
    auto& d = v.dsp;
    d.program = v.program_ram.data();  // the DSP reads its own memories in place
    d.ram_low = v.ram_a.data();
    d.ram_high = v.ram_b.data();
    d.icount_given = d.icount = int(cycles);
    d.execute_run();
    ran = int64_t(d.icount_given) - int64_t(d.icount);
    dsp_cycles_total += uint64_t(ran);
  } else {
    if (m68k_hook && !m68k->instruction_hook)
      m68k->instruction_hook = [this](uint32_t a) {
        if (m68k_hook) m68k_hook(a & 0xFFFFFF);
      };
    else if (!m68k_hook && m68k->instruction_hook)
      m68k->instruction_hook = nullptr;
    m68k->cycles_before_slice = cpus[CPU_68K].cycles;
    m68k->slice_cycles = int32_t(cycles);
    *m68k->icount_ref = int32_t(cycles);
    m68k->execute_run();
    sound_cpu_ran();
    ran = int64_t(m68k->slice_cycles) - int64_t(*m68k->icount_ref);
  }
  running_cpu = -1;
  if (meter) meter->leave();
  return ran;
}

// The i960's slice of `cycles` begins.
[[gnu::always_inline]] inline void tesk2a::open_leader(uint64_t cycles) {
  leader_open_ = true;
  leader_cycles_ = cycles;
  running_cpu = CPU_I960;
  cpu.slice_cycles = int32_t(cycles);
  *cpu.icount_ref = int32_t(cycles);
}

// The i960's slice is over: its clock moves on by what it ran, and a slice
// that stopped early pulls the target back for the processors after it.
[[gnu::always_inline]] inline void tesk2a::close_leader() {
  leader_open_ = false;
  running_cpu = -1;
  const int64_t ran = int64_t(cpu.slice_cycles) - int64_t(*cpu.icount_ref);
  cpu_sched& c = cpus[CPU_I960];
  c.advance(ran);
  u128& target = cursor_.target;
  if (sched_logging_ && sched_log_on(c.local_time))
    sched_log(c.local_time, tarv_format("cpu %d %s %d of %d cycles to %.3f (target %.3f)", CPU_I960, "ran", int(ran),
                                        int(leader_cycles_), to_ns(c.local_time), to_ns(target)));
  if (c.local_time < target) target = c.local_time > base_time ? c.local_time : base_time;
  ++cursor_.k;
}

[[gnu::always_inline]] inline bool tesk2a::nest_allowed() const {
  return shortcuts && nesting_ && frame_count == nest_frame_ && !sched_logging_ && !sound_only && !i960_hook &&
         !cpu.instruction_hook && !(native && native->changes_waiting());
}

bool tesk2a::start_timeslice() {
  const int head = timer_head();
  if (head < 0) return false;
  cursor_.active = true;
  cursor_.running = base_time < timers[head].expire;
  if (cursor_.running) {
    cursor_.target = timers[head].expire;
    cursor_.k = 0;
  }
  return true;
}

void tesk2a::timeslice() {
  sound_cpu_changed();  // it may have been changed from outside
  if (!start_timeslice()) return;
  advance(false);
}

// True for a processor that only eats cycles (or stands still) this run:
// suspended, the clock-only entry, a missing sound CPU, or the sound CPU
// repeating a STOP that nothing wakes (its core then only counts the
// cycles: sound_cpu_ate).
[[gnu::always_inline]] inline bool tesk2a::eats(int p) const {
  const cpu_sched& c = cpus[p];
  if (c.suspend || p == CPU_CLOCK) return true;
  if (p != CPU_68K) return false;
  if (!m68k) return true;
  if (m68k_hook || m68k.get() != m68k_core) return false;
  if (m68k_idle_ < 0) m68k_idle_ = m68k_core->stop_idle();
  return m68k_idle_ != 0;
}

// The sound CPU, running but idle in a STOP, ate `cycles` in place of a run.
void tesk2a::sound_cpu_ate(uint64_t cycles) {
  if (m68k && m68k.get() == m68k_core && !cpus[CPU_68K].suspend && cycles) m68k_core->idle_run(int32_t(cycles));
}

// The rest of a timeslice's run from place `from` of run_order, when every
// processor from there on only eats cycles and the ones before it will not
// move again before the earliest timer (the run's end). Inside run_frame the
// eaters owe their landings when the run stands at or before the end
// (owe_rounds); else their steps are worked out here (eat_now). False
// leaves them exact.
bool tesk2a::eat_rounds(u128 now_target, int from) {
  if (owe_rounds(now_target, from)) return true;
  settle_owed();
  return eat_now(now_target, from);
}

// True when no processor before place `from` would run again before `end`.
[[gnu::always_inline]] inline bool tesk2a::runners_done(int from, u128 end) const {
  for (int k = 0; k < from; ++k) {
    const cpu_sched& c = cpus[run_order[k]];
    if ((c.suspend && !c.eat) || c.local_time >= end) continue;
    if (end - c.local_time >= c.period) return false;  // it runs again
  }
  return true;
}

// Step by step, the eaters land short and pull the target back for each
// other until none can move; when the run stands at or before its end, each
// clock then stands at its last whole period before the end (the clock-only
// entry at an even count), one that stood past it where it stood. So each
// eater owes the end alone, and stands there when worked out with one step
// from where it last stood exact (settle_owed), unless the pre-shifted
// divisor, a little short of a period, could count one cycle more in one of
// the steps (cpu_sched::steps_whole): then the owed rounds are taken again
// one by one (resolve_owed).
bool tesk2a::owe_rounds(u128 now_target, int from) {
  // (A run of the sound CPU before them leaves the tail to be found again.)
  if (!lazy_allowed_ || suspend_changes || find_tail() != from) return false;
  const int head = timer_head();
  if (head < 0) return false;
  const u128 end = timers[head].expire;
  if (now_target > end || !runners_done(from, end)) return false;
  owe(end, now_target);
  base_time = end;
  return true;
}

// Each of the eaters (the tail's) owes `end`, the round's end; `first` is
// where the round stood when they came to their turn. While a clock whose
// divisor falls short is among them, the rounds are logged until
// resolve_owed says their one step lands where their steps would.
[[gnu::always_inline]] inline void tesk2a::owe(u128 end, u128 first) {
  if (eater_margin_extra || (eater_mask_ & short_clocks_)) {
    if (owe_count_ == owe_room) resolve_owed();
    if (!owe_count_) {
      if (!owing_) certified_end_ = 0;  // every eater stands exact
      owe_tail_ = tail_;
    }
    owe_log_[owe_count_++] = {end, first, base_time};
  }
  owed_end_ = end;
  owing_ |= eater_mask_;
  ++shortcuts_taken.owed;
}

// The rounds logged since the owed end was last found clean. When every
// such clock's steps from where it stands exact to the owed end count whole
// periods however they were cut (cpu_sched::steps_whole), one step takes
// each eater there; else they all stand at the end found clean before, and
// the logged rounds are taken one by one from there.
void tesk2a::resolve_owed() {
  if (!owe_count_) return;
  const int n = owe_count_;
  owe_count_ = 0;
  bool clean = true;
  for (int check = eater_margin_extra ? owing_ : owing_ & short_clocks_; check && clean; check &= check - 1) {
    const cpu_sched& c = cpus[__builtin_ctz(unsigned(check))];
    clean = c.local_time >= owed_end_ || c.steps_whole(owed_end_ - c.local_time, eater_margin_extra);
  }
  if (clean) {
    certified_end_ = owed_end_;
    return;
  }
  shortcuts_taken.retaken += uint64_t(n);
  const u128 saved_base = base_time;
  for (int owing = std::exchange(owing_, 0); owing; owing &= owing - 1)
    step_to(__builtin_ctz(unsigned(owing)), certified_end_);
  const uint64_t sound = cpus[CPU_68K].cycles;
  for (int i = 0; i < n; ++i) {
    base_time = owe_log_[i].base;
    dance_eaters(owe_log_[i].end, owe_log_[i].first, owe_tail_);
  }
  sound_cpu_ate(cpus[CPU_68K].cycles - sound);
  base_time = saved_base;
}

// Processor p's one step towards `to` as an eater takes it.
void tesk2a::step_to(int p, u128 to) {
  cpu_sched& c = cpus[p];
  if (to > c.local_time && to - c.local_time >= c.period) {
    uint64_t cycles = c.cycles_in(to - c.local_time);
    if (!c.suspend && p == CPU_CLOCK) cycles += cycles & 1;
    c.advance(int64_t(cycles));
    if (p == CPU_68K) sound_cpu_ate(cycles);
  }
}

void tesk2a::settle_owed() {
  while (owing_) settle_owed(__builtin_ctz(unsigned(owing_)));
}

// The eaters' steps as advance takes them, this round's to now_target and
// then the rounds' to the end until none of them moves, each landing short
// pulling the target back for the ones after it. False (nothing changed)
// when a processor before them would run again or a suspension change
// waits. True leaves base_time where the rounds end.
bool tesk2a::eat_now(u128 now_target, int from) {
  const int head = timer_head();
  if (head < 0 || suspend_changes) return false;
  const u128 end = timers[head].expire;
  if (!runners_done(from, end)) return false;
  const uint64_t sound = cpus[CPU_68K].cycles;
  dance_eaters(end, now_target, from);
  sound_cpu_ate(cpus[CPU_68K].cycles - sound);
  return true;
}

// From this place of run_order on only eaters (kept in tail_ while the
// suspensions and the sound CPU stay as they are).
[[gnu::always_inline]] inline int tesk2a::find_tail() {
  if (tail_ >= 0 && tail_check_) {
    // The sound CPU ran or its lines changed: the tail stays while it eats
    // or runs as before.
    tail_check_ = false;
    if (eats(CPU_68K) != tail_68k_eats_) tail_ = -1;
  }
  if (tail_ < 0) {
    tail_check_ = false;
    tail_68k_eats_ = eats(CPU_68K);
    int t = 4;
    if (shortcuts && !sched_logging_ && !sound_only)
      while (t > 1 && eats(run_order[t - 1])) --t;
    int mask = 0;
    for (int k = t; k < 4; ++k)
      if (!(cpus[run_order[k]].suspend && !cpus[run_order[k]].eat)) mask |= 1 << run_order[k];
    // The logged rounds ran with the tail as it was.
    if (owe_count_ && (t != owe_tail_ || mask != eater_mask_)) resolve_owed();
    if (owing_)
      for (int k = 0; k < t; ++k) settle_owed(run_order[k]);  // they run
    tail_ = t;
    eater_count_ = 0;
    eater_mask_ = mask;
    for (int k = t; k < 4; ++k)
      if (mask >> run_order[k] & 1) eater_list_[eater_count_++] = int8_t(run_order[k]);
    link_kind_ = link_mode ? link_kind() : -1;
  }
  return tail_;
}

// Runs the schedule on from the cursor. From timeslice (nested false) it
// does the rest of that timeslice. From the end of one of the i960's slices
// (nested true) it goes on through the timeslices that follow until the
// i960 is to run again, opens that slice and returns true; false when the
// frame being run is over first.
bool tesk2a::advance(bool nested) {
  for (;;) {
    if (!cursor_.active) {
      if (!nested || !nest_allowed() || !start_timeslice()) return false;
    }
    if (lazy_allowed_ && !link_mode && cursor_.running && cursor_.k == 0 && cpus[CPU_I960].suspend) quick_rounds();
    if (cursor_.running) {
      for (;;) {
        if (cursor_.k == 0 && suspend_changes && !quick_suspend()) apply_suspend_changes();
        int k = cursor_.k;
        u128 target = cursor_.target;
        // From `tail` on, run_order holds only eaters.
        const int tail = find_tail();
        while (k < 4) {
          if (k == tail && k > 0 && eat_rounds(target, k)) {
            target = base_time;
            k = 4;
            break;
          }
          const int p = run_order[k];
          settle_owed(p);
          cpu_sched& c = cpus[p];
          if (sound_only && p != CPU_68K) {
            if (c.local_time < target) c.local_time = target;
            ++k;
            continue;
          }
          if ((c.suspend && !c.eat) || c.local_time > target) {
            ++k;
            continue;
          }
          const u128 span = target - c.local_time;
          if (span < c.period) {
            ++k;
            continue;
          }
          const uint64_t cycles = c.cycles_in(span);
          const bool suspended = c.suspend != 0;
          if (p == CPU_I960 && !suspended) {
            cursor_.k = k;
            cursor_.target = target;
            open_leader(cycles);
            if (nested) return true;
            if (i960_hook && !cpu.instruction_hook)
              cpu.instruction_hook = [this](uint32_t a) {
                if (i960_hook) i960_hook(a);
              };
            else if (!i960_hook && cpu.instruction_hook)
              cpu.instruction_hook = nullptr;
            outer_trap_ = g_tarv_trap;
            if (meter) meter->enter(board_meter::i960);
            cpu.execute_run();  // its slice ends may run the schedule on (i960_slice_over)
            if (meter) meter->leave();
            if (nested_exception_) std::rethrow_exception(std::exchange(nested_exception_, nullptr));
            if (leader_open_) close_leader();
            if (!cursor_.active) return false;
            k = cursor_.k;
            target = cursor_.target;
            continue;
          }
          int64_t ran;
          if (suspended || (p == CPU_68K && !m68k))
            ran = int64_t(cycles);  // eats; a missing sound CPU's clock only moves on
          else if (p == CPU_CLOCK)
            ran = int64_t(cycles + (cycles & 1));
          else
            ran = run_cpu(p, cycles);
          c.advance(ran);
          if (sched_logging_ && sched_log_on(c.local_time))
            sched_log(c.local_time,
                      tarv_format("cpu %d %s %d of %d cycles to %.3f (target %.3f)", p, suspended ? "ate" : "ran",
                                  int(ran), int(cycles), to_ns(c.local_time), to_ns(target)));
          if (c.local_time < target) target = c.local_time > base_time ? c.local_time : base_time;
          ++k;
        }
        base_time = target;
        const int head = timer_head();
        if (head >= 0 && base_time < timers[head].expire) {
          cursor_.target = timers[head].expire;
          cursor_.k = 0;
          continue;
        }
        cursor_.target = target;
        cursor_.k = 4;
        cursor_.running = false;
        break;
      }
    }
    fire_due_timers();
    cursor_.active = false;
    if (!nested) return false;
  }
}

// Online, from the end of one of the i960's slices: advance's rounds until
// the i960 is to run again, for the board as online play runs it (every
// processor but the i960 and the geometry DSP only eating), without its
// turns for what cannot be there. Anything else goes on in advance.
bool tesk2a::link_rounds() {
  close_leader();
  for (;;) {
    ++shortcuts_taken.link_rounds;
    u128 target = cursor_.target;
    int k = cursor_.k;
    for (; k < tail_; ++k) {
      const int p = run_order[k];
      cpu_sched& c = cpus[p];
      if (c.local_time > target) continue;
      const u128 span = target - c.local_time;
      if (span < c.period) continue;
      const uint64_t cycles = c.cycles_in(span);
      if (p == CPU_I960) {
        cursor_.k = k;
        cursor_.target = target;
        open_leader(cycles);
        return true;
      }
      c.advance(run_cpu(p, cycles));
      if (c.local_time < target) target = c.local_time > base_time ? c.local_time : base_time;
    }
    if (!link_land(target)) {
      cursor_.k = k;
      cursor_.target = target;
      return advance(true);
    }
    const int head = timer_head();
    if (head >= 0 && base_time < timers[head].expire) {
      cursor_.target = timers[head].expire;
      cursor_.k = 0;
      if (suspend_changes) return advance(true);
      continue;
    }
    cursor_.target = base_time;
    cursor_.k = 4;
    cursor_.running = false;
    const bool others = link_fire();
    cursor_.active = false;
    if ((others && !nest_allowed()) || !start_timeslice()) return false;
    if (!cursor_.running) return advance(true);
    if (suspend_changes && !quick_suspend()) {
      apply_suspend_changes();
      find_tail();
    }
    if (!link_plan()) return advance(true);
  }
}

// fire_due_timers for link_rounds: the FIFO syncs and the wait lines, the
// usual ones there, fired in place as fire_one fires them. True when
// another timer fired.
bool tesk2a::link_fire() {
  bool others = false;
  for (;;) {
    const int h = timer_head();
    if (h < 0 || timers[h].expire > base_time) return others;
    timer& t = timers[h];
    const bool sync = h >= T_FIFO0_EMPTY && h <= T_FIFO1_FULL;
    if (t.period || timer_tap || sched_logging_ ||
        !(sync || h == T_LINE0 + LINE_I960_WAIT || h == T_LINE0 + LINE_DSP_HALT)) {
      fire_one(h);
      others = true;
      continue;
    }
    firing(h, [&] {
      if (!sync)
        apply_line(h - T_LINE0);
      else if (h & 1)
        fifo_sync_full((h - T_FIFO0_EMPTY) >> 1);
      else
        fifo_sync_empty((h - T_FIFO0_EMPTY) >> 1);
    });
  }
}

// apply_suspend_changes and find_tail at once, when the sound CPU waits,
// eating, and the change is the i960 or the DSP starting or ending a wait
// that eats: run_order, the tail and the board's kind as they would leave
// them. False for any other change.
bool tesk2a::quick_suspend() {
  const cpu_sched &i = cpus[CPU_I960], &d = cpus[CPU_DSP], &s = cpus[CPU_68K], &c = cpus[CPU_CLOCK];
  if (!shortcuts || sched_logging_ || sound_only || !s.suspend || !s.eat || s.next_suspend != s.suspend ||
      s.next_eat != s.eat || c.suspend || c.next_suspend || (i.next_suspend && !i.next_eat) ||
      (d.next_suspend && !d.next_eat) || (i.next_suspend && d.next_suspend))
    return false;
  const int kind = i.next_suspend ? 1 : d.next_suspend ? 2 : 0;
  const bool changed = (i.suspend != 0) != (i.next_suspend != 0) || (d.suspend != 0) != (d.next_suspend != 0);
  if (changed) resolve_owed();  // the logged rounds ran in the order before
  for (int p = CPU_I960; p <= CPU_DSP; ++p) {
    cpu_sched& x = cpus[p];
    x.suspend = x.next_suspend;
    x.eat = x.next_eat;
  }
  suspend_changes = false;
  if (!changed && tail_ >= 0 && !tail_check_) return true;
  static constexpr int orders[3][4] = {{0, 1, 3, 2}, {1, 3, 0, 2}, {0, 3, 1, 2}};
  for (int k = 0; k < 4; ++k) run_order[k] = orders[kind][k];
  tail_ = kind ? 1 : 2;
  // The one that runs again stands exact; the one that waits eats on.
  if (kind != 1) settle_owed(CPU_I960);
  if (kind != 2) settle_owed(CPU_DSP);
  eater_count_ = 0;
  eater_list_[eater_count_++] = CPU_CLOCK;
  if (kind) eater_list_[eater_count_++] = int8_t(kind == 1 ? CPU_I960 : CPU_DSP);
  eater_list_[eater_count_++] = CPU_68K;
  eater_mask_ = 1 << CPU_CLOCK | 1 << CPU_68K | (kind ? 1 << (kind == 1 ? CPU_I960 : CPU_DSP) : 0);
  link_kind_ = link_mode ? kind : -1;
  return true;
}

// The board as link_rounds takes it (link_kind_, made with the tail): the
// i960 and the geometry DSP run code or wait, eating, the sound CPU waits,
// eating, and run_order is theirs.
bool tesk2a::link_plan() const { return link_kind_ >= 0 && link_mode && lazy_allowed_; }

int tesk2a::link_kind() const {
  const cpu_sched &i = cpus[CPU_I960], &d = cpus[CPU_DSP], &s = cpus[CPU_68K];
  if (!s.suspend || !s.eat || (i.suspend && !i.eat) || (d.suspend && !d.eat) || (i.suspend && d.suspend)) return -1;
  const int kind = i.suspend ? 1 : d.suspend ? 2 : 0;
  static constexpr int orders[3][4] = {{0, 1, 3, 2}, {1, 3, 0, 2}, {0, 3, 1, 2}};
  for (int k = 0; k < 4; ++k)
    if (run_order[k] != orders[kind][k]) return -1;
  return tail_ == (kind ? 1 : 2) ? kind : -1;
}

// link_rounds' eaters at the end of a round that stands at `target`: the
// clock-only entry, the one of the i960 and the DSP that waits, and the
// sound CPU, in that order. They owe the end (owe_rounds) when the round
// stands at or before it; else their steps are taken here one by one as
// advance takes them. False when a runner would run again or a suspension
// change waits.
bool tesk2a::link_land(u128 target) {
  const int head = timer_head();
  if (head < 0 || suspend_changes) return false;
  const u128 end = timers[head].expire;
  const auto runs_again = [&](const cpu_sched& c) { return c.local_time < end && end - c.local_time >= c.period; };
  if ((link_kind_ != 1 && runs_again(cpus[CPU_I960])) || (link_kind_ != 2 && runs_again(cpus[CPU_DSP]))) return false;
  if (target <= end) {
    owe(end, target);
    base_time = end;
    return true;
  }
  cpu_sched* const waiting = link_kind_ == 1 ? &cpus[CPU_I960] : link_kind_ == 2 ? &cpus[CPU_DSP] : nullptr;
  cpu_sched &clock = cpus[CPU_CLOCK], &sound = cpus[CPU_68K];
  settle_owed();
  ++shortcuts_taken.stepped;
  // One by one: this round to `target`, then rounds to the end.
  u128 base = base_time;
  const auto step = [&](cpu_sched& c, bool even) {
    if (c.local_time > target) return;
    const u128 span = target - c.local_time;
    if (span < c.period) return;
    uint64_t cycles = c.cycles_in(span);
    if (even) cycles += cycles & 1;  // the clock-only entry counts in twos
    c.advance(int64_t(cycles));
    if (c.local_time < target) target = c.local_time > base ? c.local_time : base;
  };
  for (;;) {
    step(clock, true);
    if (waiting) step(*waiting, false);
    step(sound, false);
    base = target;
    if (base >= end) break;
    target = end;
  }
  base_time = base;
  return true;
}

// Rounds of the schedule, each from its start, while the bit-mode clock's
// tick is the earliest timer and the i960 waits (offline, inside
// run_frame): the processors that run code run to the tick as advance runs
// them and, when they would not run again before it, the eaters' landing is
// left to settle_eaters and the tick fired in place. Leaves the cursor
// where advance goes on: a round to begin, the rest of one from the
// eaters, or due timers to fire.
void tesk2a::quick_rounds() {
  for (;;) {
    if (suspend_changes || timer_head() != T_UART || timers[T_UART].expire != cursor_.target || !nest_allowed()) return;
    const u128 target = cursor_.target;
    const int other = others_head();
    if (other >= 0 && timers[other].expire <= target) return;
    const int tail = find_tail();
    const uint64_t others_before = others_changes_;
    u128 now_target = target;
    uint64_t nearest;
    if (!runners_to_tick(0, tail, target, others_before, now_target, nearest)) {
      cursor_.k = tail;
      cursor_.target = now_target;
      return;
    }
    lazy_step(target, tail, uint64_t(target - now_target));
    base_time = target;
    if (timers[T_UART].period != 0)
      fire_one(T_UART);
    else
      uart_tick_in_place(target);
    if (others_changes_ != others_before) {
      cursor_.k = 4;
      cursor_.target = target;
      cursor_.running = false;  // the due ones fire next
      return;
    }
    // The next round, as start_timeslice begins it.
    const int head = timer_head();
    cursor_.target = timers[head].expire;
    cursor_.k = 0;
    if (!cpus[CPU_I960].suspend) return;
  }
}

// The i960's budget is spent (called by the core between instructions).
// An exception out of the schedule run on here ends the i960's run and is
// thrown again once the i960 has left (never through its native code), as
// it would be thrown out of the step-by-step run.
bool tesk2a::i960_slice_over() {
  if (!leader_open_ || nested_exception_ || !nest_allowed()) return false;
  std::jmp_buf* const inner = g_tarv_trap;
  if (meter) meter->enter(board_meter::other);
  bool again = true;
  try {
    for (;;) {
      const int tick = link_mode ? int(tick_not_quiet) : quiet_tick();
      if (tick != tick_opened) {
        g_tarv_trap = outer_trap_;
        if (tick == tick_not_quiet && cursor_.running && cursor_.k == 0 && link_mode && find_tail() >= 0 &&
            link_plan()) {
          again = link_rounds();
        } else {
          if (tick == tick_not_quiet) close_leader();
          again = advance(true);
        }
        g_tarv_trap = inner;
        if (!again) break;
      }
      if (!cpu.burst_active) cpu.check_immediate_irqs();
      if (*cpu.icount_ref > 0) break;
    }
  } catch (...) {
    g_tarv_trap = inner;
    nested_exception_ = std::current_exception();
    if (leader_open_) {
      *cpu.icount_ref = 0;  // the i960 leaves at once
    }
    again = false;
  }
  if (meter) meter->leave();
  return again;
}

// True when the bit-mode clock's tick that is due does nothing but count:
// it toggles the phase, steps the divider, and at most keeps an idle line
// high with nothing to send and no interrupt to raise.
bool tesk2a::tick_is_quiet() const {
  if (uart_clock_phase == 0) return true;  // this tick makes the phase 1
  if (uart_divider + 1 != uart_divisor) return true;
  if (uart_bit_count != 0 || (uart_command & 8)) return false;
  if (!((uart_status & 1) || (!(uart_command & 1) && !uart_tx_latched))) return false;  // a byte starts
  return !((uart_command & 1) && (uart_status & 1) && (irq_enable & 0x400));
}

// Runs the processors at places [from, tail) of run_order, which run code,
// to the bit-mode clock's tick at `target` as a round of advance runs them
// (now_target: the target as they leave it). True when nothing came before
// the tick and none of them would run again before it; nearest is then the
// nearest of their ends short of it (~0: none).
[[gnu::always_inline]] inline bool tesk2a::runners_to_tick(int from, int tail, u128 target, uint64_t others_before,
                                                           u128& now_target, uint64_t& nearest) {
  for (int k = from; k < tail; ++k) {
    cpu_sched& r = cpus[run_order[k]];
    if (r.local_time > now_target) continue;
    const u128 span = now_target - r.local_time;
    if (span < r.period) continue;
    r.advance(run_cpu(run_order[k], r.cycles_in(span)));
    if (r.local_time < now_target) now_target = r.local_time > base_time ? r.local_time : base_time;
  }
  if (suspend_changes || others_changes_ != others_before || timer_head() != T_UART || timers[T_UART].expire != target)
    return false;
  nearest = ~0ull;
  for (int k = from; k < tail; ++k) {
    const cpu_sched& r = cpus[run_order[k]];
    if (r.local_time >= target) continue;
    const u128 gap = target - r.local_time;
    if (gap >= r.period) return false;  // it runs again
    if (uint64_t(gap) < nearest) nearest = uint64_t(gap);
  }
  return true;
}

// At the end of one of the i960's slices, when it reached the target, the
// due timer is the bit-mode clock's quiet tick and no other timer comes
// before the tick after it: the processors after the i960 that run code
// (offline, inside run_frame) run to the tick in place as advance runs them,
// and when they would not run again before it, the tick is fired and the
// i960's next slice opened in place, the eaters' landing left to
// settle_eaters (lazy_eaters_). When those runs end otherwise, the round
// goes on from the eaters (tick_resumed).
int tesk2a::quiet_tick() {
  if (!cursor_.running || cursor_.k != 0 || suspend_changes || link_mode || sched_logging_) return tick_not_quiet;
  const int tail = find_tail();
  if (tail > 1 && !lazy_allowed_) return tick_not_quiet;
  const u128 target = cursor_.target;
  if (timer_head() != T_UART || timers[T_UART].expire != target || !tick_is_quiet()) return tick_not_quiet;
  const int other = others_head();
  constexpr u128 us = 1000000000000ull;
  if (other >= 0 && timers[other].expire <= target + us) return tick_not_quiet;
  cpu_sched& c = cpus[CPU_I960];
  const int64_t ran = int64_t(cpu.slice_cycles) - int64_t(*cpu.icount_ref);
  if (ran < 0) return tick_not_quiet;
  const u128 local = c.local_time + u128(uint64_t(ran)) * uint64_t(c.period);
  if (local < target) return tick_not_quiet;
  const u128 next = target + us;
  if (local > next || next - local < c.period) return tick_not_quiet;  // the i960 sits out the next slice
  const uint64_t others_before = others_changes_;

  // The i960's slice ends; the processors after it run to the tick.
  c.advance(ran);
  leader_open_ = false;
  running_cpu = -1;
  u128 now_target = target;
  if (tail > 1) {
    std::jmp_buf* const inner = g_tarv_trap;
    g_tarv_trap = outer_trap_;
    uint64_t nearest;
    const bool on = runners_to_tick(1, tail, target, others_before, now_target, nearest);
    g_tarv_trap = inner;
    if (!on) {
      cursor_.k = tail;
      cursor_.target = now_target;
      return tick_resumed;
    }
    lazy_step(target, tail, uint64_t(target - now_target));
  } else {
    lazy_step(target, 1, 0);
  }
  base_time = target;
  if (timer_tap || timers[T_UART].period != 0) {
    fire_one(T_UART);  // a one-shot that re-arms itself 1 us on
  } else {
    uart_tick_in_place(target);
  }
  if (others_changes_ != others_before || !nest_allowed()) {
    // The tick armed or stopped another timer: the due ones fire next, as
    // after any firing, before anything runs.
    cursor_.active = true;
    cursor_.running = false;
    return tick_fired;
  }
  head_timer = T_UART;  // the others come after the next tick
  // The next timeslice: the tick is the earliest timer, the i960 runs first.
  cursor_.active = true;
  cursor_.running = true;
  cursor_.target = timers[T_UART].expire;
  cursor_.k = 0;
  open_leader(c.cycles_in(cursor_.target - c.local_time));
  return tick_opened;
}

// One more landing of the eaters (run_order's places from `from` on, the
// tail) at `at`, where the processors before them, which will not run again
// before it, pulled the target `pull` short of it: each eater owes it
// (owe_rounds); eaters from another place take their steps at once.
[[gnu::always_inline]] inline void tesk2a::lazy_step(u128 at, int from, uint64_t pull) {
  if (from == find_tail()) {
    owe(at, at - pull);
    return;
  }
  settle_owed();
  const uint64_t sound = cpus[CPU_68K].cycles;
  dance_eaters(at, at - pull, from);
  sound_cpu_ate(cpus[CPU_68K].cycles - sound);
}

// The eaters' steps of a landing at `at` (places from `from` on), the first
// to `first` (where the processors before them pulled the target), from
// base_time on; base_time is left at `at`.
void tesk2a::dance_eaters(u128 at, u128 first, int from) {
  ++shortcuts_taken.stepped;
  u128 target = first;
  for (;;) {
    for (int k = from; k < 4; ++k) {
      const int p = run_order[k];
      cpu_sched& c = cpus[p];
      if ((c.suspend && !c.eat) || c.local_time > target || target - c.local_time < c.period) continue;
      const uint64_t cycles = c.cycles_in(target - c.local_time);
      c.advance(int64_t((c.suspend || p != CPU_CLOCK) ? cycles : cycles + (cycles & 1)));
      if (c.local_time < target) target = c.local_time > base_time ? c.local_time : base_time;
    }
    base_time = target;
    if (base_time >= at) return;
    target = at;
  }
}

void tesk2a::fire_due_timers() {
  for (;;) {
    const int h = timer_head();
    if (h < 0 || timers[h].expire > base_time) break;
    if (h == T_UART && shortcuts && !timer_tap && !sched_logging_ && timers[T_UART].period == 0 && !link_mode &&
        !sound_only)
      uart_tick_in_place(timers[T_UART].expire);
    else
      fire_one(h);
  }
}

// fire_one (T_UART) of the bit-mode clock written out: the one-shot re-armed
// 1 us on from inside its firing (uart_clock_tick), the transmitter stepped
// on every second tick with the firing's time in place.
void tesk2a::uart_tick_in_place(u128 at) {
  constexpr u128 us = 1000000000000ull;
  timer& u = timers[T_UART];
  u.param = 0;
  u.start = at;
  u.expire = at + us;
  u.seq = ++timer_seq;
  head_timer = -1;
  firing_rearmed = true;
  uart_clock_phase ^= 1;
  if (uart_clock_phase == 0) {
    in_timer = true;
    fire_time = at;
    firing_timer = T_UART;
    uart_transmit_clock();
    in_timer = false;
    firing_timer = -1;
  }
}

// Timer h fires: a one-shot is disabled first, a periodic one moves on a
// period unless its firing armed or disabled it.
void tesk2a::fire_one(int h) {
  firing(h, [&] {
    if (sched_logging_ && h != 0 && sched_log_on(timers[h].expire))
      sched_log(timers[h].expire, tarv_format("fire timer %d", h));
    if (timer_tap) timer_tap(h);
    timer_fired(h);
  });
}

// Timer h fires, `work` doing what its firing does (fire_one).
template <class F>
[[gnu::always_inline]] inline void tesk2a::firing(int h, F&& work) {
  timer& t = timers[h];
  if (t.period == 0) {
    disable_timer(h);
    head_timer = -1;
  }
  in_timer = true;
  fire_time = t.expire;
  firing_timer = h;
  firing_rearmed = false;
  work();
  in_timer = false;
  firing_timer = -1;
  if (t.period != 0 && !firing_rearmed) {
    t.start = t.expire;
    t.expire += t.period;
    t.seq = ++timer_seq;
    head_timer = -1;
    if (h != T_UART) others_moved(h);
  }
}

void tesk2a::run_until(uint64_t c) {
  const u128 until = u128(c) * i960_period();
  while (base_time < until) {
    if (timer_head() < 0) break;
    timeslice();
  }
  settle_eaters();
}

void tesk2a::set_input_line(int line, int value) {
  if (line < 0 || line >= LINE_COUNT) return;
  line_queues[line].push_back(value);
  if (line_queues[line].size() == 1) timer_now(T_LINE0 + line);
}

// A FIFO sync's wait line, set as the last step of its firing. When no
// other timer is due by then, the line's timer would be armed now and fire
// next: its record is left as that firing leaves it and the value applied
// at once.
void tesk2a::sync_line(int line, int value) {
  auto& q = line_queues[line];
  const int h = timer_head();
  if (!shortcuts || !q.empty() || !in_timer || timer_tap || sched_logging_ ||
      (h >= 0 && timers[h].expire <= fire_time)) {
    set_input_line(line, value);
    return;
  }
  const int t = T_LINE0 + line;
  timer& r = timers[t];
  r.param = 0;
  r.period = 0;
  r.start = fire_time;
  r.expire = fire_time;
  r.seq = ++timer_seq;
  ++others_changes_;
  disable_timer(t);
  if (t == head_timer) head_timer = -1;
  apply_line_value(line, value);
}

void tesk2a::apply_line(int line) {
  if (line < 0 || line >= LINE_COUNT) return;
  // The queue is taken whole (values queued while applying wait for the
  // next firing); a small copy avoids allocating on this hot path.
  auto& q = line_queues[line];
  const size_t count = q.size();
  if (count == 1) {  // the usual case
    const int v = q.front();
    q.clear();
    apply_line_value(line, v);
    return;
  }
  int small[16];
  std::vector<int> large;
  int* values = small;
  if (count > 16) {
    large.assign(q.begin(), q.end());
    values = large.data();
  } else {
    for (size_t k = 0; k < count; ++k) small[k] = q[k];
  }
  q.clear();
  for (size_t k = 0; k < count; ++k) apply_line_value(line, values[k]);
}

void tesk2a::apply_line_value(int line, int v) {
  {
    if (line <= 3) {
      cpu.execute_set_input(line, v);
    } else if (line == LINE_I960_WAIT) {
      if (v == 1) {
        cpus[CPU_I960].next_suspend |= 1;
        cpus[CPU_I960].next_eat = true;
      } else {
        cpus[CPU_I960].next_suspend &= ~1u;
      }
      suspend_changes = true;
      if (running_cpu == CPU_I960) abort_timeslice();
    } else if (line == LINE_DSP_HALT || line == LINE_DSP_RESET) {
      cpu_sched& d = cpus[CPU_DSP];
      if (line == LINE_DSP_HALT) {
        if (v == 1) {
          d.next_suspend |= 1;
          d.next_eat = true;
        } else {
          d.next_suspend &= ~1u;
        }
      } else if (v == 1) {
        d.next_suspend |= 2;
        d.next_eat = true;
      } else if (d.next_suspend & 2) {
        settle_eaters();  // the DSP's count, where a reset left it eating
        vqn_cycle_mark = d.cycles;
        d.next_suspend = 0;
        if (running_cpu == CPU_DSP) abort_timeslice();
        vqn_bus_->dsp.reset();
        line_queues[LINE_DSP_HALT].clear();
        timer_disable(T_LINE0 + LINE_DSP_HALT);
      }
      suspend_changes = true;
      if (running_cpu == CPU_DSP) abort_timeslice();
    } else {
      static const bool snd_log = std::getenv("ZK2_SND_LOG") != nullptr;
      if (snd_log) {
        const device_state_entry* e = m68k ? m68k->state_entry(-2) : nullptr;
        const uint32_t pc = (e && e->size == 4) ? *static_cast<const uint32_t*>(e->value) : 0;
        std::fprintf(stderr, "68k line %d %d at %llu (pc %06x, frame %llu)\n", line - 7, v,
                     (unsigned long long)(time() / cpus[CPU_68K].period), pc, (unsigned long long)frame_count);
      }
      settle_owed(CPU_68K);
      if (m68k) m68k->execute_set_input(line - 7, v);
      sound_cpu_ran();
    }
  }
}

void tesk2a::timer_fired(int t) {
  if (t >= T_LINE0 && t < T_LINE0 + LINE_COUNT) {
    apply_line(t - T_LINE0);
    return;
  }
  if (meter) {
    const bool chip = t >= T_SOUND0 && t <= T_SOUND_UPDATE, video = t == T_FRAME_START || t == T_FRAME_END;
    if (chip || video) {
      meter->enter(chip ? board_meter::chip : board_meter::video);
      board_meter* const m = meter;
      meter = nullptr;  // the part is charged whole
      timer_fired(t);
      meter = m;
      meter->leave();
      return;
    }
  }
  switch (t) {
    case T_UART:
      if (sound_only)
        snd_link_byte();
      else if (link_mode)
        link_event();
      else
        uart_clock_tick();
      break;
    case T_FRAME_START:
      timer_adjust(T_FRAME_START, u128(frame_cycles) * i960_period(), 0, 0);
      timer_adjust(T_FRAME_END, u128(frame_end_cycles) * i960_period(), 0, 0);
      frame_low = uint32_t(frame_count);
      // The half-rate mode (bit 0 of 0x98000C) parses the list on even frames only.
      if (!((geo_mode & 1) && (frame_count & 1))) {
        video3d->geo_frame = frame_count;
        video3d->geo_parse();
      }
      if (irq_enable & 1) {
        irq_request |= 1;
        irq_update();
      }
      break;
    case T_FRAME_END:
      render_wait();
      if (frame_end_on) video3d->frame_end((geo_ctl[0] & 1) != 0, frame_count, draw_flag != 0);
      frame_count += 1;
      break;
    case 3:
    case 4:
    case 5:
    case 6: timer_fire(t - T_COUNTER0); break;
    case T_IRQ_ENABLE:
      irq_enable = timers[T_IRQ_ENABLE].param;
      if ((uart_command & 1) && (uart_status & 1) && (irq_enable & 0x400)) {
        irq_request |= 0x400;
        irq_update();
      }
      if (link_mode) link_schedule();
      break;
    case T_FIFO0_EMPTY: fifo_sync_empty(0); break;
    case T_FIFO0_FULL: fifo_sync_full(0); break;
    case T_FIFO1_EMPTY: fifo_sync_empty(1); break;
    case T_FIFO1_FULL: fifo_sync_full(1); break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
      if (zavo) zavo->timer_fired(t - T_SOUND0);
      break;
    case T_SOUND_UPDATE: sound_update_tick(); break;
    default: break;
  }
}
