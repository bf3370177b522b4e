#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tesk2/board/board_fixture.h"

using namespace board_test;

namespace {

TEST(BoardClocks, SetRate) {
  const struct {
    uint64_t rate;
    uint64_t period;
    uint32_t shift, divisor;
  } cases[] = {
      {25000000, 40000000000ull, 5, 1250000000u}, {16666667, 59999998800ull, 5, 1874999962u},
      {11289600, 88577097505ull, 6, 1384017148u}, {8000000, 125000000000ull, 6, 1953125000u},
      {465661288, 2147483644ull, 0, 2147483644u},
  };
  for (const auto& c : cases) {
    tesk2a::cpu_sched s;
    s.set_rate(c.rate);
    EXPECT_EQ(uint64_t(s.period), c.period) << c.rate;
    EXPECT_EQ(s.div_shift, c.shift) << c.rate;
    EXPECT_EQ(s.divisor, c.divisor) << c.rate;
  }
  tesk2a::cpu_sched s;
  s.set_rate(465661287);
  EXPECT_GE(s.div_shift, 1u);
}

// A clock whose pre-shifted divisor falls short of its period (the DSP's
// and the 68000's) may count one cycle more in a step whose rest lies near
// a whole period. Where steps_whole says so, every way of cutting a span
// into steps lands the clock at the span's last whole period; spans ending
// just short of a whole period, cut at random and just short of whole
// periods, find the steps that count more, and none of them is where it
// says so.
TEST(BoardClocks, StepsLandOnWholePeriodsWhereTheirSpanSaysSo) {
  std::mt19937_64 random(0x5EEDu);
  for (uint64_t rate : {25000000ull, 16666667ull, 11289600ull, 8000000ull}) {
    tesk2a::cpu_sched c;
    c.set_rate(rate);
    const uint64_t period = uint64_t(c.period);
    int whole_ways = 0, counted_more = 0;
    for (int trial = 0; trial < 20000; ++trial) {
      // The rest lies k short of a whole period: anywhere within twice the
      // guard's (m + 2) shortfalls, or within a few shortfalls of m + 1.
      const uint64_t m = 1 + random() % 200000, f = c.shortfall;
      const uint64_t k = random() & 1 ? 1 + random() % (2 * (m + 2) * f + 4000)
                                      : (m - 1) * f + 1 + random() % (4 * f + 1);
      const uint64_t span = m * period + (period - k);
      // Cut points below the end, some just short of whole periods.
      std::vector<uint64_t> cuts;
      for (int n = int(random() % 5); n > 0; --n) {
        const uint64_t j = 1 + random() % m;
        cuts.push_back(random() & 1 ? j * period - 1 - random() % (2 * (j + 2) * c.shortfall + 1) : random() % span);
      }
      std::sort(cuts.begin(), cuts.end());
      cuts.push_back(span);
      uint64_t at = 0;
      for (uint64_t to : cuts)
        if (to >= at && to - at >= period) at += c.cycles_in(to - at) * period;
      const bool whole = at == m * period;
      if (c.steps_whole(span, 0)) {
        ++whole_ways;
        ASSERT_TRUE(whole) << "rate " << rate << " span " << span << " cuts " << cuts.size();
      }
      counted_more += !whole;
    }
    EXPECT_GT(whole_ways, 1000) << rate;
    if (c.shortfall)
      EXPECT_GT(counted_more, 100) << rate;
    else
      EXPECT_EQ(counted_more, 0) << rate;
  }
}

TEST(BoardHash, MatchesReference) {
  using R = std::vector<std::vector<uint8_t>>;
  std::vector<uint8_t> r40(40), r100(100);
  for (int i = 0; i < 40; ++i) r40[i] = uint8_t(i);
  for (int i = 0; i < 100; ++i) r100[i] = uint8_t(i);
  EXPECT_EQ(tesk2a::hash_regions(R{{}}), 0xda812a146f668251ull);
  EXPECT_EQ(tesk2a::hash_regions(R{{'a', 'b', 'c'}}), 0x96139c2953406ad8ull);
  EXPECT_EQ(tesk2a::hash_regions(R{r40}), 0xba33de99b4cec1f1ull);
  EXPECT_EQ(tesk2a::hash_regions(R{{}, {'a', 'b', 'c'}, r100}), 0xd4cbd394e51f1368ull);
}

struct Sched : ::testing::Test {
  std::unique_ptr<tesk2a> b = make_board(idle_program());
  std::vector<int> fired;
  void SetUp() override {
    b->timer_tap = [this](int t) {
      // Leaves out the UART clock (every microsecond) and the sound chip's
      // interrupt lines (its timers raise them).
      if (t != tesk2a::T_UART && t < 25) fired.push_back(t);
    };
  }
  uint64_t ns(unsigned __int128 t) { return uint64_t(t / 1000000000u); }
};

TEST_F(Sched, ResetFiresLinesAtTimeZeroAndHaltsTheDsp) {
  b->timeslice();  // nothing runs before the time-zero timers
  EXPECT_EQ(b->cpus[tesk2a::CPU_I960].cycles, 0u);
  // Lines 0-3 (timers 18-21) and line 5 (timer 23), in the order queued.
  EXPECT_EQ(fired, (std::vector<int>{18, 19, 20, 21, 23}));
  b->apply_suspend_changes();
  EXPECT_EQ(b->cpus[tesk2a::CPU_DSP].suspend, 1u);
  EXPECT_EQ(b->cpus[tesk2a::CPU_68K].suspend, 1u) << "no sound side: the 68000 eats cycles";
  EXPECT_EQ(b->run_order[0], tesk2a::CPU_I960);
  EXPECT_EQ(b->run_order[1], tesk2a::CPU_CLOCK);
}

TEST_F(Sched, FrameTimersAndFrameCount) {
  b->run_frame();
  EXPECT_EQ(b->frame_count, 1u);
  // The first frame start is 434,600 cycles after reset; the frame end 41,000 later.
  EXPECT_EQ(b->base_time, (434600ull + 41000ull) * I960_PERIOD);
  EXPECT_EQ(b->cpus[tesk2a::CPU_I960].cycles, 475600u);
  b->run_frame();
  EXPECT_EQ(b->base_time, (2 * 434600ull + 41000ull) * I960_PERIOD);
  std::vector<int> frames;
  for (int t : fired)
    if (t == 1 || t == 2) frames.push_back(t);
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 1, 2}));
  // Every clock stays within one of its periods of the others.
  for (int p = 0; p < 4; ++p) {
    EXPECT_LE(b->cpus[p].local_time, b->base_time + b->cpus[p].period) << p;
    EXPECT_GE(b->cpus[p].local_time + b->cpus[p].period, b->base_time) << p;
  }
  EXPECT_EQ(b->cpus[tesk2a::CPU_CLOCK].cycles % 2, 0u);
}

TEST_F(Sched, SameExpiryFiresInArmingOrder) {
  b->timeslice();
  fired.clear();
  b->timer_adjust(14, 1000 * I960_PERIOD, 0, 0);
  b->timer_adjust(12, 1000 * I960_PERIOD, 0, 0);
  b->timer_adjust(13, 999 * I960_PERIOD, 0, 0);
  advance_to(*b, 1001);
  EXPECT_EQ(fired, (std::vector<int>{13, 14, 12, 16}));
}

// The earliest timer is kept as timers are armed (at once, later, at the
// same time as others, periodic), stopped and fired, in any order: it must
// always be the one a search of every timer finds.
TEST_F(Sched, TheEarliestTimerIsAlwaysTheOneASearchFinds) {
  b->timeslice();
  uint64_t seed = 12345;
  auto next = [&](uint64_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % n;
  };
  auto searched = [&] {
    int best = -1;
    for (int t = 0; t < tesk2a::TIMER_COUNT; ++t) {
      const auto& r = b->timers[t];
      if (!r.enabled) continue;
      const auto& h = b->timers[best < 0 ? t : best];
      if (best < 0 || r.expire < h.expire || (r.expire == h.expire && r.seq < h.seq)) best = t;
    }
    return best;
  };
  // The frame, counter and sound timers (not the lines, which carry queued values).
  const int pick[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  for (int step = 0; step < 20000; ++step) {
    const int t = pick[next(std::size(pick))];
    switch (next(6)) {
      case 0: b->timer_adjust(t, 0, 0, 0); break;
      case 1: b->timer_adjust(t, (1 + next(4)) * 100 * I960_PERIOD, 0, 0); break;
      case 2: b->timer_adjust(t, next(3) * 250 * I960_PERIOD, 0, (1 + next(3)) * 300 * I960_PERIOD); break;
      case 3: b->timer_disable(t); break;
      default: b->timeslice(); break;
    }
    ASSERT_EQ(b->timer_head(), searched()) << "step " << step;
  }
}

TEST_F(Sched, PeriodicTimerKeepsItsPhase) {
  b->timeslice();
  fired.clear();
  b->timer_adjust(15, 100 * I960_PERIOD, 0, 100 * I960_PERIOD);
  advance_to(*b, 1050);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 15), 10);
  EXPECT_EQ(b->timers[15].expire, 1100 * I960_PERIOD);
  b->timer_disable(15);
  advance_to(*b, 2000);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 15), 10);
}

TEST_F(Sched, InterruptEnableTakesEffect80nsLater) {
  b->timeslice();
  b->write_dword(0xE80004, 0x1);
  EXPECT_EQ(b->irq_enable, 0u);
  advance_to(*b, 1);  // 40 ns
  EXPECT_EQ(b->irq_enable, 0u);
  b->write_dword(0xE80004, 0x4);  // replaces the first write: 80 ns from now
  advance_to(*b, 2);
  EXPECT_EQ(b->irq_enable, 0u);
  advance_to(*b, 4);
  EXPECT_EQ(b->irq_enable, 0x4u);
  // A byte write merges into the pending value's lane.
  b->write_byte(0xE80005, 0x12);
  advance_to(*b, 7);
  EXPECT_EQ(b->irq_enable, 0x1204u);
}

TEST_F(Sched, IrqRequestDrivesTheFourLines) {
  // (the test program has no interrupt handlers: the i960 stops when it takes one)
  testing::internal::CaptureStderr();
  b->timeslice();
  const struct {
    uint32_t request;
    int8_t lines[4];
  } cases[] = {
      {0x001, {1, 0, 0, 0}}, {0x002, {0, 1, 0, 0}}, {0x004, {0, 0, 1, 0}},  {0x200, {0, 0, 1, 0}},
      {0x400, {0, 0, 0, 1}}, {0x800, {0, 0, 0, 1}}, {0x1000, {0, 0, 0, 0}}, {0xFFF, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    b->irq_request = c.request;
    b->irq_update();
    advance_to(*b, b->now() + 1);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(b->cpu.line_state[l], c.lines[l]) << std::hex << c.request;
  }
  testing::internal::GetCapturedStderr();
  // A write to 0xE80000 ANDs the request.
  b->irq_request = 0x3F;
  b->write_dword(0xE80000, 0x0F);
  EXPECT_EQ(b->irq_request, 0x0Fu);
}

TEST_F(Sched, FrameStartRequestsInterruptOnlyWhenEnabled) {
  b->run_frame();
  EXPECT_EQ(b->irq_request & 1, 0u);
  b->write_dword(0xE80004, 1);
  b->run_frame();
  EXPECT_EQ(b->irq_request & 1, 1u);
  advance_to(*b, b->now() + 1);
  EXPECT_EQ(b->cpu.line_state[0], 1);
}

TEST_F(Sched, DownCounters) {
  b->timeslice();
  b->write_dword(0xE80004, 0x3C);
  advance_to(*b, 10);
  fired.clear();
  // Written with 0: fires at once and reads back 0xFFFFF.
  b->write_dword(0xF00000, 0);
  advance_to(*b, 11);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 3), 1);
  EXPECT_EQ(b->read_dword(0xF00000), 0x000FFFFFu);
  EXPECT_EQ(b->irq_request & 0x4, 0x4u);
  // Counting down one per i960 cycle.
  b->write_dword(0xF00008, 1000);
  advance_to(*b, b->now() + 300);
  EXPECT_EQ(b->read_dword(0xF00008), 700u);
  EXPECT_TRUE(b->counter_running[2]);
  advance_to(*b, b->now() + 700);
  EXPECT_FALSE(b->counter_running[2]);
  EXPECT_EQ(b->irq_request & 0x10, 0x10u);
  // Without its enable bit the expiry requests nothing.
  b->irq_request = 0;
  b->write_dword(0xE80004, 0);
  advance_to(*b, b->now() + 3);
  b->write_dword(0xF0000C, 5);
  advance_to(*b, b->now() + 10);
  EXPECT_EQ(b->irq_request, 0u);
  EXPECT_EQ(b->read_dword(0xF0000C), 0x000FFFFFu);
}

TEST_F(Sched, ArmingNowInsideTheI960SliceEndsIt) {
  // The program writes a down-counter with 0 at once, then loops.
  i960_asm a(CODE);
  a.ldconst(0, i960_regs::g1);
  a.abs("st", i960_regs::g1, 0xF00000);
  a.label("loop");
  a.ctrl("b", "loop");
  b = make_board(a.finish());
  b->timer_tap = [this](int t) { fired.push_back(t); };
  b->timeslice();  // time zero
  b->timeslice();  // the i960 runs until the write, then the others catch up
  const uint64_t ran = b->cpus[tesk2a::CPU_I960].cycles;
  EXPECT_GT(ran, 0u);
  EXPECT_LT(ran, 20u) << "the slice ended right after the write";
  EXPECT_LE(b->cpus[tesk2a::CPU_CLOCK].local_time,
            b->cpus[tesk2a::CPU_I960].local_time + b->cpus[tesk2a::CPU_CLOCK].period);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 3), 1);
}

TEST_F(Sched, ShortTimeLeftRunsNothing) {
  b->timeslice();
  const uint64_t before = b->cpus[tesk2a::CPU_CLOCK].cycles;
  // 30 ns: less than one 125 ns clock-only period, less than a DSP cycle.
  b->timer_adjust(16, 30000000000ull, 0, 0);
  b->timeslice();
  EXPECT_EQ(b->cpus[tesk2a::CPU_CLOCK].cycles, before);
  EXPECT_EQ(b->base_time, 30000000000ull);
}

TEST_F(Sched, DspResetReleaseDropsQueuedHalts) {
  b->timeslice();
  b->apply_suspend_changes();
  ASSERT_EQ(b->cpus[tesk2a::CPU_DSP].next_suspend, 1u);
  b->set_input_line(tesk2a::LINE_DSP_RESET, 1);
  advance_to(*b, b->now() + 1);
  EXPECT_EQ(b->cpus[tesk2a::CPU_DSP].next_suspend, 3u);
  b->set_input_line(tesk2a::LINE_DSP_RESET, 0);
  b->set_input_line(tesk2a::LINE_DSP_HALT, 1);  // queued behind the release: dropped
  b->vqn().pc = 77;
  advance_to(*b, b->now() + 1);
  EXPECT_EQ(b->cpus[tesk2a::CPU_DSP].next_suspend, 0u);
  EXPECT_TRUE(b->line_queues[tesk2a::LINE_DSP_HALT].empty());
  EXPECT_FALSE(b->timers[tesk2a::T_LINE0 + tesk2a::LINE_DSP_HALT].enabled);
  EXPECT_LE(b->vqn().pc, 2) << "reset to 0";
  // A 0 on line 6 without a pending reset does nothing.
  b->set_input_line(tesk2a::LINE_DSP_HALT, 1);
  b->set_input_line(tesk2a::LINE_DSP_RESET, 0);
  advance_to(*b, b->now() + 1);
  EXPECT_EQ(b->cpus[tesk2a::CPU_DSP].next_suspend, 1u);
}

TEST_F(Sched, I960WaitLineSuspendsWithEating) {
  b->timeslice();
  b->set_input_line(tesk2a::LINE_I960_WAIT, 1);
  advance_to(*b, 10);
  const uint32_t pip = b->cpu.pip;
  advance_to(*b, 1000);
  EXPECT_EQ(b->cpu.pip, pip) << "no instruction ran while waiting";
  EXPECT_GE(b->now(), 1000u) << "but its clock kept pace";
  b->set_input_line(tesk2a::LINE_I960_WAIT, 0);
  advance_to(*b, 1100);
  EXPECT_NE(b->cpu.regs[i960_regs::g0], 0u);
}

TEST_F(Sched, ResetLeavesTheBoardAsNew) {
  b->run_frame();
  b->write_dword(0xE80004, 0xF);
  b->fifo_push(0, 1);
  b->reset();
  EXPECT_EQ(b->frame_count, 0u);
  EXPECT_EQ(b->base_time, 0u);
  EXPECT_EQ(b->irq_enable, 0u);
  EXPECT_TRUE(b->fifos[0].main.empty());
  EXPECT_EQ(b->timer_head(), 18);
  EXPECT_TRUE(b->timers[tesk2a::T_FRAME_START].enabled);
  EXPECT_EQ(b->timers[tesk2a::T_FRAME_START].expire, 434600 * I960_PERIOD);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b->counters[i], 0x000FFFFFu);
}

}  // namespace

namespace {

// Stands in for the sound CPU: runs 4-cycle steps and records its input lines.
struct stepping_cpu : cpu_device {
  int32_t count = 0;
  uint64_t steps = 0;
  std::vector<std::pair<int, int>> inputs;
  stepping_cpu() { icount_ref = &count; }
  void execute_run() override {
    while (count > 0) {
      if (instruction_hook) instruction_hook(0xAB000000u | uint32_t(steps));
      ++steps;
      count -= 4;
    }
  }
  void execute_set_input(int line, int state) override { inputs.push_back({line, state}); }
};

TEST(SchedSound, TheSoundCpuRunsWhenThereIsOneAndSoundIsOn) {
  auto b = make_board(idle_program());
  b->sound_on = true;
  std::vector<uint32_t> seen;
  b->m68k_hook = [&](uint32_t a) {
    if (seen.size() < 2) seen.push_back(a);
  };
  b->reset();
  // The reset made the board's 68000; a stand-in takes its place.
  auto* snd = new stepping_cpu;
  b->m68k.reset(snd);
  b->run_frame();
  // 475,600 i960 cycles = 19.024 ms = 214,771 cycles at 11,289,600 Hz.
  EXPECT_NEAR(double(b->cpus[tesk2a::CPU_68K].cycles), 214771.0, 8.0);
  EXPECT_NEAR(double(snd->steps), 214771.0 / 4, 2.0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 0x000000u) << "addresses are masked to 24 bits";
  EXPECT_EQ(seen[1], 0x000001u);
  b->set_input_line(7 + 3, 1);
  advance_to(*b, b->now() + 10);
  ASSERT_EQ(snd->inputs.size(), 1u);
  EXPECT_EQ(snd->inputs[0], std::make_pair(3, 1));

  // With sound off the same board only eats the 68000's cycles.
  b->sound_on = false;
  b->reset();
  snd = new stepping_cpu;
  b->m68k.reset(snd);
  b->run_frame();
  b->run_frame();
  EXPECT_EQ(snd->steps, 0u);
  EXPECT_GT(b->cpus[tesk2a::CPU_68K].cycles, 214771u);
}

}  // namespace
