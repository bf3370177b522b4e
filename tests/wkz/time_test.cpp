// Emulated time and the timers' arming, disarming and periodic rules.
#include <gtest/gtest.h>

#include <vector>

#include "wkz/scheduler.h"

namespace {

constexpr int64_t MS = 1000000000000000ll;

attotime ms(int64_t n) { return attotime::from_attoseconds(n * MS); }

TEST(Attotime, SumsCarryAndReachNever) {
  const attotime a(0, 600000000000000000ll), b(0, 700000000000000000ll);
  EXPECT_EQ(a + b, attotime(1, 300000000000000000ll));
  EXPECT_TRUE((attotime(999999999, 0) + attotime(1, 0)).is_never());
  EXPECT_TRUE((attotime(999999999, attotime::per_second - 1) + attotime(0, 1)).is_never());
  EXPECT_FALSE((attotime(999999998, attotime::per_second - 1) + attotime(0, 1)).is_never());
  EXPECT_TRUE((attotime::never + attotime::zero).is_never());
  EXPECT_EQ(attotime(2, 100) - attotime(1, 200), attotime(0, attotime::per_second - 100));
  EXPECT_LT(attotime(999999999, attotime::per_second - 1), attotime::never);
}

TEST(Attotime, CyclesToTime) {
  // A 1,000 Hz clock: 1,500 cycles are 1.5 s exactly.
  EXPECT_EQ(attotime::from_cycles(1500, 1000), attotime(1, 500000000000000000ll));
  // 3 cycles of a 3 Hz clock: the truncated cycle time is not used past whole seconds.
  EXPECT_EQ(attotime::from_cycles(3, 3), attotime(1, 0));
  EXPECT_EQ(attotime::from_cycles(2, 3), attotime(0, 2 * (attotime::per_second / 3)));
  EXPECT_TRUE(attotime::from_cycles(5, 0).is_never());
}

// A scheduler with no devices: timeslice() only moves time to the next timer.
struct Timers : testing::Test {
  emu::scheduler s;
  std::vector<std::pair<int, attotime>> fired;
  emu::timer* make(int id) {
    return s.timer_alloc([this, id](int) { fired.emplace_back(id, s.time()); }, "t");
  }
  void run_to(const attotime& t) {
    while (s.base_time() < t && !s.first_timer()->expire().is_never() && s.first_timer()->expire() <= t) s.timeslice();
  }
};

TEST_F(Timers, NegativeDurationFiresNowAndNeverParks) {
  emu::timer* a = make(1);
  a->adjust(attotime(-1, 5), 0);
  EXPECT_EQ(a->expire(), attotime::zero);
  s.timeslice();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].second, attotime::zero);

  emu::timer* b = make(2);
  b->adjust(attotime::never, 0);
  EXPECT_TRUE(b->enabled());
  EXPECT_TRUE(b->remaining().is_never());
  EXPECT_TRUE(s.first_timer()->expire().is_never());  // b is not in the active list
}

TEST_F(Timers, EqualTimesFireInArmingOrder) {
  emu::timer* a = make(1);
  emu::timer* b = make(2);
  emu::timer* c = make(3);
  c->adjust(ms(10));
  a->adjust(ms(10));
  b->adjust(ms(5));
  b->adjust(ms(10));  // re-armed to a time equal to the others': behind them
  s.timeslice();
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0].first, 3);
  EXPECT_EQ(fired[1].first, 1);
  EXPECT_EQ(fired[2].first, 2);
  for (const auto& f : fired) EXPECT_EQ(f.second, ms(10));
}

TEST_F(Timers, PeriodicTimerDoesNotDrift) {
  emu::timer* a = make(1);
  const attotime d(0, 123456789), p(0, 987654321987ll);
  a->adjust(d, 0, p);
  for (int i = 0; i < 5; ++i) s.timeslice();
  ASSERT_EQ(fired.size(), 5u);
  attotime want = d;
  for (const auto& f : fired) {
    EXPECT_EQ(f.second, want);
    want = want + p;
  }
}

TEST_F(Timers, RemainingAndEnable) {
  emu::timer* a = make(1);
  emu::timer* b = make(2);
  a->adjust(ms(20));
  b->adjust(ms(10));
  s.timeslice();  // b fires at 10 ms
  EXPECT_EQ(a->remaining(), ms(10));
  a->enable(false);
  EXPECT_EQ(a->remaining(), ms(10));  // the kept expiry
  emu::timer* c = make(3);
  c->adjust(ms(20));
  s.timeslice();  // c at 30 ms; a stays quiet
  fired.clear();
  // Re-enabled after its time passed: fires at the next pass, in expiry order.
  emu::timer* d = make(4);
  d->adjust(attotime::zero);
  a->enable(true);
  s.timeslice();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].first, 1);
  EXPECT_EQ(fired[0].second, ms(20));  // time() is the timer's own expiry
  EXPECT_EQ(fired[1].first, 4);
  EXPECT_EQ(fired[1].second, ms(30));
  // Due exactly now.
  d->adjust(attotime::zero);
  EXPECT_EQ(d->remaining(), attotime::zero);
}

TEST_F(Timers, OneShotsAfterFiring) {
  emu::timer* never_period = make(1);
  emu::timer* zero_period = make(2);
  never_period->adjust(ms(1), 0, attotime::never);
  zero_period->adjust(ms(1), 0, attotime::zero);
  s.timeslice();
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_TRUE(never_period->remaining().is_never());
  EXPECT_EQ(zero_period->expire(), ms(1));
  EXPECT_FALSE(zero_period->enabled());

  emu::timer* later = make(3);
  later->adjust(ms(5));
  s.timeslice();  // to 6 ms
  fired.clear();
  never_period->enable(true);
  zero_period->enable(true);
  EXPECT_TRUE(s.first_timer() == zero_period);
  s.timeslice();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].first, 2);
}

TEST_F(Timers, CallbackRearmingItselfStands) {
  int calls = 0;
  emu::timer* t = nullptr;
  t = s.timer_alloc(
      [&](int) {
        if (++calls == 1) t->adjust(ms(7), 0, attotime::never);
      },
      "self");
  t->adjust(ms(1), 0, ms(1));
  emu::timer* tick = make(9);
  tick->adjust(ms(50), 0, ms(50));
  for (int i = 0; i < 5; ++i) s.timeslice();
  EXPECT_EQ(calls, 2);  // at 1 ms and at 8 ms, then never again
  EXPECT_TRUE(t->remaining().is_never());
}

TEST_F(Timers, TemporaryTimersReturnToThePool) {
  int n = 0;
  s.timer_set(
      ms(1), [&](int p) { n += p; }, 5);
  s.synchronize([&](int p) { n += p; }, 1);
  const size_t made = s.timers_made();
  s.timeslice();
  s.timeslice();
  EXPECT_EQ(n, 6);
  EXPECT_EQ(s.timers_free(), 2u);
  s.timer_set(
      ms(1), [&](int p) { n += p; }, 1);
  EXPECT_EQ(s.timers_made(), made);  // reused, nothing new allocated
}

}  // namespace
