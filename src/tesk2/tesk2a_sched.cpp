// The time-slice scheduler, timers, delayed lines, interrupt controller and
// down-counters.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/tarv.h"
#include "tesk2/tesk2a.h"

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

bool tesk2a::sched_log_on(u128 t) const {
  static const bool on = log_range().first >= 0;
  if (!on) return false;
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

int tesk2a::timer_head() {
  if (head_timer >= 0) return head_timer;
  int best = -1;
  for (int i = 0; i < TIMER_COUNT; ++i) {
    const timer& t = timers[i];
    if (!t.enabled) continue;
    if (best < 0 || t.expire < timers[best].expire ||
        (t.expire == timers[best].expire && t.seq < timers[best].seq))
      best = i;
  }
  head_timer = best;
  return best;
}

void tesk2a::timer_adjust(int t, u128 delay, uint32_t param, u128 period) {
  if (t < 0 || t >= TIMER_COUNT) return;
  if (t == firing_timer) firing_rearmed = true;
  timer& r = timers[t];
  r.param = param;
  r.period = period;
  r.enabled = true;
  const u128 now_t = time();
  r.start = now_t;
  r.expire = now_t + delay;
  r.seq = ++timer_seq;
  if (t == head_timer)
    head_timer = -1;
  else if (head_timer >= 0 && r.expire < timers[head_timer].expire)
    head_timer = t;
  if (sched_log_on(now_t))
    sched_log(now_t, tarv_format("adjust timer %d to %.3f (cpu %d)", t, to_ns(r.expire), running_cpu));
  if (timer_head() == t) abort_timeslice();
}

void tesk2a::timer_disable(int t) {
  if (t < 0 || t >= TIMER_COUNT) return;
  timers[t].enabled = false;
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

void tesk2a::apply_suspend_changes() {
  bool changed = false;
  for (auto& c : cpus) {
    if (c.suspend != c.next_suspend) changed = true;
    c.suspend = c.next_suspend;
    c.eat = c.next_eat;
  }
  suspend_changes = false;
  if (!changed) return;
  int k = 0;
  for (int p = 0; p < 4; ++p)
    if (cpus[p].suspend == 0) run_order[k++] = p;
  for (int p = 0; p < 4; ++p)
    if (cpus[p].suspend != 0) run_order[k++] = p;
}

void tesk2a::timeslice() {
  int head = timer_head();
  if (head < 0) return;
  if (base_time < timers[head].expire) {
    u128 target = timers[head].expire;
    for (;;) {
      if (suspend_changes) apply_suspend_changes();
      for (int k = 0; k < 4; ++k) {
        const int p = run_order[k];
        cpu_sched& c = cpus[p];
        if (sound_only && p != CPU_68K) {
          if (c.local_time < target) c.local_time = target;
          continue;
        }
        if (c.suspend && !c.eat) continue;
        if (c.local_time > target || target - c.local_time < c.period) continue;
        const u128 q = (target - c.local_time) >> c.div_shift;
        // Mostly a 64-bit division; the slice is capped well inside an int.
        const u128 wide = (q >> 64) == 0 ? u128(uint64_t(q) / c.divisor) : q / c.divisor;
        const uint64_t cycles = wide > u128(0x3FFFFFFF) ? 0x3FFFFFFFull : uint64_t(wide);
        int64_t ran;
        const bool suspended = c.suspend != 0;
        if (suspended) {
          ran = int64_t(cycles);
        } else if (p == CPU_CLOCK) {
          ran = int64_t(cycles + (cycles & 1));
        } else if (p == CPU_68K && !m68k) {
          ran = int64_t(cycles);  // no sound CPU: its clock only moves on
        } else if (p == CPU_68K) {
          running_cpu = p;
          if (m68k_hook && !m68k->instruction_hook)
            m68k->instruction_hook = [this](uint32_t a) {
              if (m68k_hook) m68k_hook(a & 0xFFFFFF);
            };
          else if (!m68k_hook && m68k->instruction_hook)
            m68k->instruction_hook = nullptr;
          m68k->cycles_before_slice = c.cycles;
          m68k->slice_cycles = int32_t(cycles);
          *m68k->icount_ref = int32_t(cycles);
          m68k->execute_run();
          ran = int64_t(m68k->slice_cycles) - int64_t(*m68k->icount_ref);
          running_cpu = -1;
        } else {
          running_cpu = p;
          if (p == CPU_I960) {
            if (i960_hook && !cpu.instruction_hook)
              cpu.instruction_hook = [this](uint32_t a) {
                if (i960_hook) i960_hook(a);
              };
            else if (!i960_hook && cpu.instruction_hook)
              cpu.instruction_hook = nullptr;
            cpu.slice_cycles = int32_t(cycles);
            *cpu.icount_ref = int32_t(cycles);
            cpu.execute_run();
            ran = int64_t(cpu.slice_cycles) - int64_t(*cpu.icount_ref);
          } else {
            auto& d = vqn_bus_->dsp;
            d.icount_given = d.icount = int(cycles);
            d.execute_run();
            ran = int64_t(d.icount_given) - int64_t(d.icount);
            dsp_cycles_total += uint64_t(ran);
          }
          running_cpu = -1;
        }
        c.local_time = u128(__int128(c.local_time) + __int128(ran) * __int128(c.period));
        c.cycles += uint64_t(ran);
        if (sched_log_on(c.local_time))
          sched_log(c.local_time, tarv_format("cpu %d %s %d of %d cycles to %.3f (target %.3f)", p,
                                              suspended ? "ate" : "ran", int(ran), int(cycles),
                                              to_ns(c.local_time), to_ns(target)));
        if (c.local_time < target) target = c.local_time > base_time ? c.local_time : base_time;
      }
      base_time = target;
      head = timer_head();
      if (head >= 0 && base_time < timers[head].expire) {
        target = timers[head].expire;
        continue;
      }
      break;
    }
  }
  for (;;) {
    int h = timer_head();
    if (h < 0 || timers[h].expire > base_time) break;
    timer& t = timers[h];
    if (t.period == 0) {
      t.enabled = false;
      head_timer = -1;
    }
    in_timer = true;
    fire_time = t.expire;
    firing_timer = h;
    firing_rearmed = false;
    if (h != 0 && sched_log_on(t.expire)) sched_log(t.expire, tarv_format("fire timer %d", h));
    if (timer_tap) timer_tap(h);
    timer_fired(h);
    in_timer = false;
    firing_timer = -1;
    if (t.period != 0 && !firing_rearmed) {
      t.start = t.expire;
      t.expire += t.period;
      t.seq = ++timer_seq;
      head_timer = -1;
    }
  }
}

void tesk2a::run_until(uint64_t c) {
  const u128 until = u128(c) * i960_period();
  while (base_time < until) {
    if (timer_head() < 0) break;
    timeslice();
  }
}

void tesk2a::set_input_line(int line, int value) {
  if (line < 0 || line >= LINE_COUNT) return;
  line_queues[line].push_back(value);
  if (line_queues[line].size() == 1) timer_adjust(T_LINE0 + line, 0, 0, 0);
}

void tesk2a::apply_line(int line) {
  if (line < 0 || line >= LINE_COUNT) return;
  // The queue is taken whole (values queued while applying wait for the
  // next firing); a small copy avoids allocating on this hot path.
  auto& q = line_queues[line];
  int small[16];
  std::vector<int> large;
  const size_t count = q.size();
  int* values = small;
  if (count > 16) {
    large.assign(q.begin(), q.end());
    values = large.data();
  } else {
    std::copy(q.begin(), q.end(), small);
  }
  q.clear();
  for (size_t k = 0; k < count; ++k) {
    const int v = values[k];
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
                     (unsigned long long)(time() / cpus[CPU_68K].period), pc,
                     (unsigned long long)frame_count);
      }
      if (m68k) m68k->execute_set_input(line - 7, v);
    }
  }
}

void tesk2a::irq_update() {
  set_input_line(0, (irq_request & 1) ? 1 : 0);
  set_input_line(1, (irq_request & 2) ? 1 : 0);
  set_input_line(2, (irq_request & 0x3FC) ? 1 : 0);
  set_input_line(3, (irq_request & 0xC00) ? 1 : 0);
}

void tesk2a::timer_fire(int n) {
  if (n < 0 || n > 3 || !counter_running[n]) return;
  const int t = T_COUNTER0 + n;
  if (irq_enable & (1u << (t - 1))) {
    irq_request |= 1u << (t - 1);
    irq_update();
  }
  counters[n] = 0x000FFFFF;
  counter_running[n] = false;
}

void tesk2a::timer_fired(int t) {
  if (t >= T_LINE0 && t < T_LINE0 + LINE_COUNT) {
    apply_line(t - T_LINE0);
    return;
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
      if (frame_end_on) video3d->frame_end((geo_ctl[0] & 1) != 0, frame_count);
      frame_count += 1;
      break;
    case 3: case 4: case 5: case 6: timer_fire(t - T_COUNTER0); break;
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
    case 12: case 13: case 14: case 15: case 16:
      if (zavo) zavo->timer_fired(t - T_SOUND0);
      break;
    case T_SOUND_UPDATE: sound_update_tick(); break;
    default: break;
  }
}
