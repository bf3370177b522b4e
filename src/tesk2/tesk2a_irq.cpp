// The interrupt controller (the request register at 0xE80000, the enable
// register at 0xE80004, the i960's four interrupt lines) and the four
// down-counters at 0xF00000-0xF0000F, which raise a request when they run out.
#include "tesk2/tesk2a.h"

uint32_t tesk2a::irq_read(uint32_t a) const { return a == 0xE80000 ? irq_request : irq_enable; }

void tesk2a::irq_write(uint32_t a, uint32_t data, uint32_t mask) {
  if (a == 0xE80000) {
    irq_request &= data;
    irq_update();
    if (link_mode) link_schedule();
    return;
  }
  // Takes effect 80 ns later; a second write within them replaces the first.
  timer_adjust(T_IRQ_ENABLE, 80000000000ull, (data & mask) | (irq_enable & ~mask), 0);
}

void tesk2a::irq_update() {
  set_input_line(0, (irq_request & 1) ? 1 : 0);
  set_input_line(1, (irq_request & 2) ? 1 : 0);
  set_input_line(2, (irq_request & 0x3FC) ? 1 : 0);
  set_input_line(3, (irq_request & 0xC00) ? 1 : 0);
}

uint32_t tesk2a::counter_read(int n) {
  if (!counter_running[n]) return counters[n];
  const u128 elapsed = (time() - timers[T_COUNTER0 + n].start) / i960_period();
  counters[n] = counter_reload[n] - uint32_t(uint64_t(elapsed));
  return counters[n];
}

void tesk2a::counter_write(int n, uint32_t data, uint32_t mask) {
  const uint32_t v = (data & mask) | (counters[n] & ~mask);
  counters[n] = counter_reload[n] = v;
  timer_adjust(T_COUNTER0 + n, u128(v) * 40000000000ull, 0, 0);
  counter_running[n] = true;
}

// A counter ran out.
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
