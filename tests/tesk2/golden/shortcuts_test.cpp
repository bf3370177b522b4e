// The scheduler's shortcuts (the i960 going on in place at its slice ends,
// eaters owing their landings, quiet clock ticks taken in place, the sound
// CPU idle in STOP eating like a suspended one, online rounds in a loop of
// their own) leave the same board, frame by frame, as every step taken one
// by one.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "boardload/boardload.h"
#include "cpu/m68000/m68000.h"

namespace {

struct run {
  std::unique_ptr<tesk2a> board;
  uint64_t sound = 0;
  void frame() {
    board->run_frame();
    sound = boardload::hash_bytes(board->samples.data(), board->samples.size() * sizeof(int16_t), sound);
    board->samples.clear();
  }
};

// The sound CPU's place, which the save state leaves out: its registers,
// its cycle count and the cycles its last instruction ran past its slice.
std::string sound_cpu(const tesk2a& b) {
  const m68000_device* c = b.m68k_core;
  if (!c) return "none";
  std::string s = std::to_string(c->pc) + " " + std::to_string(c->sr) + " " + std::to_string(c->overrun) + " " +
                  std::to_string(c->inst_state) + " " + std::to_string(b.cpus[tesk2a::CPU_68K].cycles);
  for (uint32_t r : c->regs) s += " " + std::to_string(r);
  return s;
}

// Runs `frames` frames of a workload with the shortcuts on (with `margin`
// added to the eaters' margins) and off, comparing after every frame; the
// shortcuts the first run took into `taken`.
void compare(const std::string& workload, bool link, bool native, bool sound, int frames, uint64_t margin = 0,
             tesk2a::shortcut_counts* taken = nullptr, uint32_t shorter = 0) {
  SCOPED_TRACE(workload + (link ? " link" : " bit") + (native ? " native" : " interpreter") + " margin " +
               std::to_string(margin));
  boardload::options o;
  o.link_mode = link;
  o.native = native;
  o.sound = sound;
  run fast{boardload::make_board(workload, o)}, plain{boardload::make_board(workload, o)};
  ASSERT_TRUE(fast.board && plain.board);
  fast.board->eater_margin_extra = margin;
  plain.board->shortcuts = false;
  if (shorter)
    for (tesk2a* b : {fast.board.get(), plain.board.get()})
      for (int p : {tesk2a::CPU_DSP, tesk2a::CPU_68K}) {
        // A divisor that falls far shorter: steps count a cycle more often.
        tesk2a::cpu_sched& c = b->cpus[p];
        c.divisor -= shorter;
        c.reciprocal = ~0ull / c.divisor;
        c.shortfall = uint64_t(c.period) - (uint64_t(c.divisor) << c.div_shift);
      }
  for (int f = 1; f <= frames; ++f) {
    fast.frame();
    plain.frame();
    ASSERT_EQ(boardload::state_hash(*fast.board), boardload::state_hash(*plain.board)) << "frame " << f;
    ASSERT_EQ(fast.sound, plain.sound) << "frame " << f;
    ASSERT_EQ(sound_cpu(*fast.board), sound_cpu(*plain.board)) << "frame " << f;
  }
  if (taken) *taken = fast.board->shortcuts_taken;
}

TEST(SchedulerShortcuts, EveryWorkloadMatchesTheStepByStepRun) {
  for (const auto& w : boardload::names())
    for (bool link : {false, true}) compare(w, link, true, w == "busy", 12);
  compare("busy", false, false, true, 12);
  compare("dsp8", true, false, false, 12);
  // The sound CPU idle in STOP eats with the others: the scene's tune in
  // bit mode, where the clock's ticks are taken in place around it.
  compare("scene", false, true, true, 12);
}

// The eaters owe their landings at the ends of rounds (and of the ticks
// taken in place); when the margins say a step could count a cycle more,
// the owed rounds are taken again one by one: the same board either way,
// offline (the sound CPU idle in STOP among them) and online.
TEST(SchedulerShortcuts, EatersLandTheSameOwedOrStepped) {
  struct run {
    const char* workload;
    bool link, sound;
    int frames;
    uint64_t margin;
  };
  const run runs[] = {
      {"idle", false, false, 6, 20000000000ull},  // a third of the DSP's period: some owe
      {"idle", false, false, 3, ~0ull >> 2},      // none owe
      {"busy", false, false, 6, 20000000000ull}, {"scene", false, true, 6, 0},
      {"scene", false, true, 4, ~0ull >> 2},     {"dsp8", true, false, 6, 20000000000ull},
      {"scene", true, false, 6, ~0ull >> 2},
  };
  for (const run& r : runs) {
    tesk2a::shortcut_counts n;
    compare(r.workload, r.link, true, r.sound, r.frames, r.margin, &n);
    SCOPED_TRACE(std::string(r.workload) + (r.link ? " link" : " bit") + " margin " + std::to_string(r.margin));
    EXPECT_GT(n.stepped, 0u);
    if (r.margin == 0)
      EXPECT_GT(n.owed, n.stepped);
    else if (r.margin > (uint64_t(1) << 40))
      EXPECT_GE(n.retaken * 10, n.owed * 9);  // the owed rounds taken again one by one
    else
      EXPECT_GT(n.owed, 0u);
  }
}

// With the DSP's and the 68000's divisors made far shorter, steps that
// count a cycle more are common: the eaters' owed rounds are found unclean
// and taken again one by one, and the board stays as every step taken one
// by one, offline (the 68000 idle in STOP among the eaters) and online.
TEST(SchedulerShortcuts, EatersLandTheSameWhereStepsCountACycleMore) {
  for (uint32_t shorter : {1u << 14, 1u << 20})
    for (bool link : {false, true}) {
      SCOPED_TRACE("shorter by " + std::to_string(shorter));
      tesk2a::shortcut_counts n;
      compare("scene", link, true, !link, 8, 0, &n, shorter);
      EXPECT_GT(n.retaken, 20u) << (link ? "link" : "bit");
      EXPECT_GT(n.owed, n.retaken) << (link ? "link" : "bit");
    }
  compare("busy", false, true, true, 6, 0, nullptr, 1u << 20);
}

// Online, the rounds from the end of one of the i960's slices run in the
// link loop (the i960 and the DSP waiting on each other's FIFOs by turns)
// and leave the board as every step taken one by one.
TEST(SchedulerShortcuts, OnlineRoundsInTheLinkLoopMatchTheStepByStepRun) {
  for (const char* w : {"scene", "dsp8", "dsp12"}) {
    tesk2a::shortcut_counts n;
    compare(w, true, true, false, 10, 0, &n);
    EXPECT_GT(n.link_rounds, 1000u) << w;
  }
}

// An exception out of the part of the schedule that runs on from inside
// the i960 (here an observer of the timers) leaves run_frame as it would
// leave the step-by-step run, on native code (never through it) and on the
// interpreter.
TEST(SchedulerShortcuts, AnExceptionFromTheScheduleLeavesTheFrame) {
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "interpreter");
    boardload::options o;
    o.native = native;
    auto b = boardload::make_board("dsp8", o);
    ASSERT_TRUE(b);
    b->run_frame();
    int fires = 0;
    b->timer_tap = [&](int) {
      if (++fires == 500) throw std::runtime_error("an observer gave up");
    };
    EXPECT_THROW(b->run_frame(), std::runtime_error);
    EXPECT_EQ(fires, 500);
    EXPECT_FALSE(b->cpu.stopped) << "the i960 was not stopped for it";
  }
}

}  // namespace
