/*
 * Moves a delay between 0 and 2 towards a target worked out from the view's state, and returns
 * false while a new scene should be held back. Each call compares the polygon count with those of
 * the two calls before, so it must run once per picture. A blank or a sharp jump starts a hold,
 * and steady counts end it.
 */
#include "app/scene_sync.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Wraps a 9-bit difference to -256..255, so a step from 511 to 1 counts as 2 rather than -510.
int signed9(int v) {
  v &= 0x1FF;
  return v >= 0x100 ? v - 0x200 : v;
}
}  // namespace

bool scene_sync::update(scene_view& v) {
  if (!on) {
    if (delay != 0) {
      delay = 0;
      v.set_delay(0, true);
    }
    delay_value = 0;
    v.set_fraction(0);
    blank_wait = false;
    return true;
  }
  const int b = int16_t(v.word_b());
  const bool special = v.work_byte(0x2B) == 9 && v.work_byte(0x35) == 2;
  const int target = b > 0 && !special ? 2 : 0;

  if (v.smoothing()) {
    // Rising from 0 to 2 takes 32 calls, falling back 20. A value of 1.3125 is set as delay 1 and
    // fraction 0.3125.
    const float current = std::min(float(v.delay()) + v.fraction(), delay_value);
    const float next = float(target) > current ? std::min(current + 0.0625f, float(target))
                                               : std::max(current - 0.1f, float(target));
    delay_value = next;
    delay = std::min(int(next + 0.0001f), 2);
    v.set_delay(delay, false);
    v.set_fraction(std::clamp(delay_value - float(delay), 0.0f, 1.0f));
  } else {
    if (target > delay) {
      ++delay;
    } else if (target < delay && (delay == 2 || steps >= 10)) {
      --delay;
      steps = 0;
    }
    ++steps;
    delay_value = float(delay);
    v.set_delay(delay, true);
  }

  const int n = v.polygons_shown();
  const int p1 = shown, p2 = shown_before;  // the previous call's count, and the one before
  shown_before = shown;
  shown = n;

  const uint16_t a_now = v.word_a(), b_now = v.word_b();
  bool jump = false;
  if (b > 0 && !(a_now == word_a && b_now == word_b)) {
    const int da = signed9(int(a_now) - int(word_a));
    const int db = int(b_now & 0x1FF) - int(word_b & 0x1FF);
    jump = std::abs(da) > 24 || std::abs(db) > 24;
  }
  word_a = a_now;
  word_b = b_now;

  if (!blank_wait) {
    if (b > 0 && n == 0 && !special) {
      blank_wait = true;
      wait_count = 1;
      return false;
    }
    if (jump && delay == 2) {
      const int m = v.polygons_drawn();
      // Holds when under three quarters of the drawn polygons are shown, such as 500 of 800.
      if (m > 0 && 4 * n < 3 * m) return false;
    }
    return true;
  }
  bool settled = false;
  // Within a quarter: 400 polygons match an earlier 300 to 500.
  if (n > 0 && p2 > 0 && 4 * std::abs(n - p2) <= n)
    settled = true;
  else if (n > 0 && p1 > 0 && v.smoothing() && 4 * std::abs(n - p1) <= n)
    settled = !v.newest_cut();
  if (!settled && b > 0) {
    const int before = wait_count++;
    // Gives up after 30 held calls, counting the one that began the wait.
    if (before < 30) return false;
  }
  blank_wait = false;
  if (settled && v.smoothing() && b > 0 && float(target) > delay_value) {
    delay_value = float(target);
    delay = target;
    v.set_delay(target, false);
    v.set_fraction(0);
  }
  return true;
}
