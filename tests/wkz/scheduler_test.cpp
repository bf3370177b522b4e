// The device scheduler with made-up devices: slices, aborts, quanta,
// triggers, input-line queues, reset and clock changes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "wkz/scheduler.h"

namespace {

constexpr int64_t MS = 1000000000000000ll;
attotime ms(int64_t n) { return attotime::from_attoseconds(n * MS); }

// At least one pass, then passes until the scheduler's time reaches t.
void run_until(emu::scheduler& s, const attotime& t) {
  do s.timeslice();
  while (s.base_time() < t);
}

// Counts its budget down one cycle at a time; `step` runs before each cycle.
struct device : emu::exec_device {
  int32_t icount = 0;
  uint64_t ran = 0;
  int runs = 0, resets = 0;
  std::vector<std::pair<int, int>> inputs_seen;
  std::function<void(device&)> step;
  device() { cycle_budget = &icount; }
  void execute_run() override {
    ++runs;
    while (icount > 0) {
      if (step) step(*this);
      if (icount <= 0) break;
      --icount;
      ++ran;
    }
  }
  void execute_set_input(int line, int state) override { inputs_seen.emplace_back(line, state); }
  void execute_reset() override { ++resets; }
  int execute_default_irq_vector(int line) const override { return 0x40 + line; }
};

TEST(Scheduler, OneDeviceRunsToTheTimer) {
  emu::scheduler s;
  device d;
  s.add_device(d, "d", 1000);
  EXPECT_EQ(s.quantum_minimum(), attotime::per_second - 1);  // one device: slices end at timers
  attotime seen = attotime::never;
  emu::timer* t = s.timer_alloc([&](int) { seen = s.time(); }, "t");
  t->adjust(ms(10));
  s.timeslice();
  EXPECT_EQ(d.ran, 10u);
  EXPECT_EQ(d.total_cycles(), 10u);
  EXPECT_EQ(seen, ms(10));
  EXPECT_EQ(d.local_time(), ms(10));
}

TEST(Scheduler, AbortPullsThePassBack) {
  emu::scheduler s;
  device a, b;
  s.add_device(a, "a", 1000);
  s.add_device(b, "b", 1000);
  int aborts_left = 1;
  a.step = [&](device& d) {
    if (d.ran == 3 && aborts_left-- > 0) d.abort_timeslice();
  };
  emu::timer* t = s.timer_alloc({}, "t");
  t->adjust(ms(100));
  s.add_quantum(ms(100), attotime::never);
  s.timeslice();
  // a stopped after 3 cycles: b ran only as far, and so did the pass.
  EXPECT_EQ(a.ran, 100u);
  EXPECT_EQ(b.ran, 100u);
  EXPECT_GE(a.runs, 2);
  EXPECT_EQ(b.runs, a.runs);
  EXPECT_EQ(s.base_time(), ms(100));
}

TEST(Scheduler, AbortLimitsDevicesBehind) {
  emu::scheduler s;
  device a, b;
  s.add_device(a, "a", 1000);
  s.add_device(b, "b", 1000);
  uint64_t b_when_a_resumed = 99;
  a.step = [&](device& d) {
    if (d.ran == 3 && d.runs == 1) d.abort_timeslice();
    if (d.runs == 2 && b_when_a_resumed == 99) b_when_a_resumed = b.total_cycles();
  };
  emu::timer* t = s.timer_alloc({}, "t");
  t->adjust(ms(100));
  s.add_quantum(ms(100), attotime::never);
  s.timeslice();
  EXPECT_EQ(b_when_a_resumed, 3u);  // the pass ended where a stopped
  EXPECT_EQ(a.total_cycles(), 100u);
  EXPECT_EQ(b.total_cycles(), 100u);
}

TEST(Scheduler, TimerArmedInsideASliceEndsIt) {
  emu::scheduler s;
  device a, b;
  s.add_device(a, "a", 1000);
  s.add_device(b, "b", 1000);
  attotime fired_at = attotime::never;
  uint64_t b_at_fire = 0;
  emu::timer* early = s.timer_alloc(
      [&](int) {
        fired_at = s.time();
        b_at_fire = b.total_cycles();
      },
      "early");
  a.step = [&](device& d) {
    if (d.ran == 2 && early->expire().is_never()) early->adjust(ms(3));  // due at 5 ms
  };
  emu::timer* t = s.timer_alloc({}, "t");
  t->adjust(ms(50));
  s.add_quantum(ms(50), attotime::never);
  s.timeslice();
  EXPECT_EQ(fired_at, ms(5));
  EXPECT_EQ(b_at_fire, 5u);  // b was held to a's time, then ran on to the timer
  EXPECT_LE(a.total_cycles(), 6u);
}

TEST(Scheduler, QuantumMinimumAndSlots) {
  emu::scheduler s;
  device m, sl, snd, dsp;
  s.add_device(m, ":maincpu", 28636362);
  s.add_device(sl, ":slave", 28636362);
  s.add_device(snd, ":audiocpu", 11289600);
  s.add_device(dsp, ":blq:blqdsp", 14318181);
  EXPECT_EQ(s.quantum_minimum(), 34920636916ll);
  s.add_quantum(attotime(0, 1000), ms(1));
  ASSERT_EQ(s.quantum_list().size(), 1u);
  EXPECT_EQ(s.quantum_list()[0].actual, 34920636916ll);
  EXPECT_EQ(s.quantum_list()[0].requested, 1000);
  // The same length again: one slot, with the later expiry.
  s.add_quantum(attotime(0, 1000), ms(5));
  s.add_quantum(attotime(0, 1000), ms(2));
  ASSERT_EQ(s.quantum_list().size(), 1u);
  EXPECT_EQ(s.quantum_list()[0].expire, ms(5));
  // Slots stay ordered by their requested length.
  s.add_quantum(attotime(0, 500), ms(5));
  s.add_quantum(attotime(0, 90000000000ll), ms(5));
  ASSERT_EQ(s.quantum_list().size(), 3u);
  EXPECT_EQ(s.quantum_list()[0].requested, 500);
  EXPECT_EQ(s.quantum_list()[1].requested, 1000);
  EXPECT_EQ(s.quantum_list()[2].requested, 90000000000ll);
  EXPECT_EQ(s.quantum_list()[2].actual, 90000000000ll);
}

TEST(Scheduler, ShortQuantumInterleavesDevices) {
  emu::scheduler s;
  device a, b;
  s.add_device(a, "a", 1000000);
  s.add_device(b, "b", 2000000);
  emu::timer* t = s.timer_alloc({}, "t");
  t->adjust(ms(1));
  s.add_quantum(attotime(0, 100 * 1000000000000ll), attotime::never);  // 100 us
  s.timeslice();
  EXPECT_EQ(a.runs, 10);
  EXPECT_EQ(b.runs, 10);
  EXPECT_EQ(a.total_cycles(), 1000u);
  EXPECT_EQ(b.total_cycles(), 2000u);
}

TEST(Scheduler, TriggerAbortsTheSliceAndWakes) {
  emu::scheduler s;
  device a, b;
  s.add_device(a, "a", 1000);
  s.add_device(b, "b", 1000);
  b.suspend_until_trigger(5, true);
  bool woke = false;
  a.step = [&](device& d) {
    if (d.ran == 4 && d.runs == 1) s.trigger(7);  // nobody waits for 7: still aborts
    if (d.ran == 20 && !woke) {
      woke = true;
      s.trigger(5);
    }
  };
  emu::timer* t = s.timer_alloc({}, "t");
  t->adjust(ms(100));
  s.add_quantum(ms(100), attotime::never);
  s.timeslice();
  EXPECT_GE(a.runs, 3);   // the trigger of 7 ended the first slice after 4 cycles
  EXPECT_EQ(b.ran, 80u);  // asleep (eating its time) until 20 ms, then running
  EXPECT_EQ(b.total_cycles(), 100u);
}

TEST(Scheduler, InputQueueOverflow) {
  emu::scheduler s;
  struct recorder : device {
    std::vector<bool> in_slice;  // per applied change: applied inside a slice
    void execute_set_input(int line, int state) override {
      device::execute_set_input(line, state);
      in_slice.push_back(scheduler_->current_device() == this);
    }
  } a;
  s.add_device(a, "a", 1000);
  a.step = [&](device& d) {
    if (d.ran == 1 && d.runs == 1)
      for (int i = 0; i < 33; ++i) d.set_input_line(3, i & 1);
  };
  emu::timer* t = s.timer_alloc({}, "t");
  t->adjust(ms(10));
  s.timeslice();
  // The 33rd call applied the first 32 at once, inside the slice; the
  // synchronize asked for by the first call applied the 33rd.
  ASSERT_EQ(a.inputs_seen.size(), 33u);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(a.in_slice[size_t(i)]) << i;
  EXPECT_FALSE(a.in_slice[32]);
  EXPECT_EQ(a.inputs_seen.back(), std::make_pair(3, 0));
  EXPECT_EQ(a.inputs[3].event_count, 0);
  EXPECT_EQ(a.ran, 1u);  // the first synchronize ended the slice
  run_until(s, ms(10));
  EXPECT_EQ(a.inputs_seen.size(), 33u);
}

TEST(Scheduler, HoldLineAndAcknowledge) {
  emu::scheduler s;
  device a;
  s.add_device(a, "a", 1000);
  a.set_input_line(9, emu::HOLD_LINE, 0x46);
  s.timeslice();
  ASSERT_EQ(a.inputs_seen.size(), 1u);
  EXPECT_EQ(a.inputs_seen[0], std::make_pair(9, 1));
  EXPECT_EQ(a.inputs[9].default_irq_callback(), 0x46);
  ASSERT_EQ(a.inputs_seen.size(), 2u);
  EXPECT_EQ(a.inputs_seen[1], std::make_pair(9, 0));
  // Default vector from the device.
  a.set_input_line(4, emu::ASSERT_LINE);
  s.timeslice();
  EXPECT_EQ(a.inputs[4].default_irq_callback(), 0x44);
  EXPECT_EQ(a.inputs_seen.size(), 3u);  // asserted, not held: stays
}

TEST(Scheduler, ResetLine) {
  emu::scheduler s;
  device a;
  s.add_device(a, "a", 1000);
  emu::timer* t = s.timer_alloc({}, "t");
  t->adjust(ms(10), 0, ms(10));
  run_until(s, ms(10));
  EXPECT_EQ(a.ran, 10u);
  a.inputs[5].current_vector = 99;
  a.set_input_line(emu::INPUT_LINE_RESET, emu::ASSERT_LINE);
  run_until(s, ms(30));
  EXPECT_EQ(a.ran, 10u);             // held in reset: no slices
  EXPECT_EQ(a.total_cycles(), 30u);  // but it ate its time
  EXPECT_EQ(a.resets, 0);
  a.set_input_line(emu::INPUT_LINE_RESET, emu::CLEAR_LINE);
  run_until(s, ms(30));
  EXPECT_EQ(a.resets, 1);
  EXPECT_EQ(a.inputs[5].current_vector, 0x45);
  EXPECT_EQ(a.total_cycles(), 0u);  // counted afresh from the release
  run_until(s, ms(40));
  EXPECT_EQ(a.ran, 20u);
  EXPECT_EQ(a.total_cycles(), 10u);
}

TEST(Scheduler, HaltLineSuspendsEating) {
  emu::scheduler s;
  device a;
  s.add_device(a, "a", 1000);
  emu::timer* t = s.timer_alloc({}, "t");
  t->adjust(ms(10), 0, ms(10));
  a.set_input_line(emu::INPUT_LINE_HALT, emu::ASSERT_LINE);
  run_until(s, ms(20));
  EXPECT_EQ(a.ran, 0u);
  EXPECT_EQ(a.total_cycles(), 20u);
  a.set_input_line(emu::INPUT_LINE_HALT, emu::CLEAR_LINE);
  run_until(s, ms(30));
  EXPECT_EQ(a.ran, 10u);
}

TEST(Scheduler, StoppedClock) {
  emu::scheduler s;
  device a, b;
  s.add_device(a, "a", 0);
  s.add_device(b, "b", 1000);
  emu::timer* t = s.timer_alloc({}, "t");
  t->adjust(ms(10), 0, ms(10));
  s.timeslice();
  EXPECT_EQ(a.ran, 0u);
  EXPECT_EQ(b.ran, 10u);
  a.set_clock(2000);
  s.timeslice();
  EXPECT_EQ(a.ran, 20u);  // from its local time, which followed the passes
  EXPECT_EQ(a.total_cycles(), 20u);
}

TEST(Scheduler, CallbackTimeIsTheExpiryDespiteOvershoot) {
  emu::scheduler s;
  struct overshooter : emu::exec_device {
    int32_t icount = 0;
    overshooter() { cycle_budget = &icount; }
    void execute_run() override { icount -= 7; }  // always 7 cycles at once
  } d;
  s.add_device(d, "d", 1000);
  attotime seen = attotime::never;
  emu::timer* t = s.timer_alloc([&](int) { seen = s.time(); }, "t");
  t->adjust(ms(10) + attotime(0, 1));
  s.timeslice();
  EXPECT_EQ(seen, ms(10) + attotime(0, 1));
  EXPECT_GT(d.local_time(), seen);
}

}  // namespace
