/*
 * Chooses the input delay from measured ping, jitter and how often frames were held back. Each
 * update computes a goal, and the first usable one is returned directly. Later changes go through
 * `target`, which is set by a lasting wish or by a trial raise and reached one frame at a time.
 * Lowering is considered only when no raise is pending, and times share the caller's millisecond
 * clock.
 */
#include "net/zknet/auto_delay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zknet {

namespace {

// One-way time plus jitter, rounded up to frames: ping 80 and jitter 5 at 17.384 ms give 45 /
// 17.384 = 2.59, so 3.
int frames_for(double ping, double jitter, double frame_ms) { return int(std::ceil((ping / 2 + jitter) / frame_ms)); }

}  // namespace

int auto_delay(double ping, double jitter, double frame_ms, int room, int least) {
  return std::clamp(std::max(frames_for(ping, jitter, frame_ms) - room, least), 0, 15);
}

int AutoDelay::want(const Session::Stats& s) const {
  const int least = s.ping_ms >= frame_ms ? 1 : 0;
  return std::min(std::max(frames_for(s.ping_ms, s.jitter_ms, frame_ms) - room_of(s), least), 15);
}

int AutoDelay::rollback_room(const Session::Stats& s) const {
  if (s.frames_run < 120 || s.step_ms <= 0) return slow ? 2 : 3;
  // Without a measured rerun cost, 80 % of a normal step is assumed. A step of 5 ms and reruns of
  // 4 ms leave (17.384 - 1.5 - 5) / 4 = 2.72, so 2 frames.
  const double per = s.resim_frame_ms > 0 ? s.resim_frame_ms : 0.8 * s.step_ms;
  if (per <= 0.05) return 3;
  return int(std::clamp(std::floor((frame_ms - 1.5 - s.step_ms) / per), 0.0, 3.0));
}

std::string AutoDelay::ping_line(const Session::Stats& s, const char* tail) const {
  char b[160];
  std::snprintf(b, sizeof b, "ping %.0f ms, jitter %.0f ms%s", s.ping_ms, s.jitter_ms, tail);
  return b;
}

int AutoDelay::update(const Session& session, double now, bool between_rounds) {
  const Session::Stats& s = session.stats;
  if (session.frames <= 120 || s.ping_ms <= 0) return -1;
  const int room = room_of(s);
  const int raw = std::max(frames_for(s.ping_ms, s.jitter_ms, frame_ms) - room, s.ping_ms >= frame_ms ? 1 : 0);
  const int wanted = std::min(raw, 15);
  if (wanted <= want_at_raise - 2) hold_until = 0;
  const int floor_now = hold_until > now ? floor : 0;
  const int goal = std::max(wanted, floor_now);

  if (!started) {
    started = true;
    window_start = started_at = now;
    held_seen = s.held_back;
    note = ping_line(s, slow ? ", a slow frame here" : "");
    return goal;
  }

  const int cur = session.config.delay;
  if (goal > cur) {
    if (raise_since < 0) {
      raise_since = now;
      raise_min = goal;
    } else {
      raise_min = std::min(raise_min, goal);
    }
    // Takes the smallest goal seen during the 2 s, so a short ping spike cannot push the delay
    // higher than the lasting need.
    if (now - raise_since >= 2000 && raise_min > target && raise_min > cur) {
      target = raise_min;
      note = ping_line(s, ", for 2 s");
      raise_since = now;
      raise_min = goal;
    }
  } else {
    raise_since = -1;
  }

  if (now - window_start >= 3000) {
    const uint64_t d = s.held_back - held_seen;
    held_seen = s.held_back;
    window_start = now;
    const bool many = d >= 10;
    bool m = many;
    if (trial) {
      trial_held += d;
      trial_windows += 1;
      // The first window after a raise still includes the change itself, so it cannot start
      // another raise; the verdict waits for the second.
      if (trial_windows == 1) {
        m = false;
      } else {
        trial = false;
        // Two windows are compared with one from before: 20 held frames then, and 28 or more over
        // both windows now, is a failure. The first failure blocks such raises for 120 s, a second
        // one until the record is reset.
        if (trial_held * 10 >= held_at_raise * 14) {  // fell by less than 30 %: the raise failed
          hold_until = 0;
          raise_after = raises == 0 ? now + 120000 : 1e300;
          raises += 1;
        }
      }
    }
    // Needs two busy windows in a row, and lets the delay go at most two frames above the computed
    // need, never past 15.
    if (now - started_at >= 15000 && m && now >= raise_after && was_held && cur < std::min(raw, 13) + 2 &&
        target <= cur) {
      target = floor = cur + 1;
      hold_until = now + 15000;
      want_at_raise = wanted;
      trial = true;
      trial_windows = 0;
      trial_held = 0;
      held_at_raise = d;
      char b[96];
      std::snprintf(b, sizeof b, "%llu frames held back in 3 s", (unsigned long long)d);
      note = b;
    }
    was_held = many;
  }

  if (target > cur) {
    lower_since = -1;
    // At least 6 session frames pass between steps up.
    if (session.frames - stepped_at < 6) return -1;
    stepped_at = session.frames;
    return cur + 1;
  }

  target = -1;
  // Lowering is judged with 10 % more ping, so a value close to the limit does not make the delay
  // swing up and down.
  const double ping2 = 1.1 * s.ping_ms;
  int w2 = std::min(std::max(frames_for(ping2, s.jitter_ms, frame_ms) - room, ping2 >= frame_ms ? 1 : 0), 15);
  w2 = std::max(w2, floor_now);
  if (w2 >= cur) {
    lower_since = -1;
    return -1;
  }
  if (lower_since < 0) lower_since = now;
  if (now - lower_since < 3000) return -1;
  // Between rounds the delay drops straight to the wanted value; during play it falls by one
  // frame, at most once a second.
  if (between_rounds) {
    note = ping_line(s, ", between rounds");
    lowered_at = now;
    return w2;
  }
  if (now - lowered_at < 1000) return -1;
  note = ping_line(s, "");
  lowered_at = now;
  return cur - 1;
}

}  // namespace zknet
