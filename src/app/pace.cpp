/*
 * Turns elapsed time, sound queue levels and screen rates into the frames to run, the pictures to
 * show and the time to sleep in a pass. The frame clock keeps two running counts: owed grows by
 * fractions with time, done by whole frames handed out. Their gap decides how many frames run,
 * where a smoothed picture lies between two frames, and whether a frame may be posted ahead of the
 * present. Callers pass the time in; only the simulated test screen reads the clock and sleeps by
 * itself.
 */
#include "app/pace.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pace {

namespace {
std::string line(const char* fmt, double a, double b = 0, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}
}  // namespace

pass_frames frame_clock::step(const pass_facts& f) {
  pass_frames r;
  // Held time must not be owed: owed falls back to done, or the game would race through the pause
  // afterwards.
  if (f.held) {
    reset(f.now);
    return r;
  }
  const double dt = f.now > last ? double(f.now - last) / 1e9 : 0.0;
  last = f.now;
  double rate = frame_rate;
  if (f.queue_feedback) {
    const int q = f.queued;
    if (q >= stall_bytes) {
      r.stalled = true;
      if (stalls++ == 0) {
        r.first_stall = true;
        r.stall_ms = int(double(q) * 1000.0 / sound_bytes_per_second);
      }
    }
    // The average closes on the newest level by twice the elapsed seconds, at most fully. It aims
    // at 3.5 queued frames: at 5.5 x is 0.01 and the rate drops 1%, while under 1.5 the 1% faster
    // rate applies.
    queue_average += (double(q) - queue_average) * std::min(2 * dt, 1.0);
    const double x = (queue_average / sound_frame_bytes - 3.5) * 0.005;
    rate = x < -0.01 ? fast_rate : frame_rate * (1 - std::min(0.01, x));
    // A nearly empty queue asks for several frames at once: 4595 bytes give 3, an empty queue
    // gives 4.
    if (q <= refill_bytes) r.catch_up = int(std::ceil(3.5 - double(q) / sound_frame_bytes));
  }
  if (f.online_trim) rate *= 1 - std::clamp(f.advantage * 0.02, 0.0, 0.06);
  owed += dt * rate;

  int64_t n = int64_t(std::floor(owed)) - int64_t(done);
  if (n >= forget_backlog) {
    owed = double(done + 1);
    n = 1;
  }
  n = std::max<int64_t>(n, r.catch_up);
  // Refill frames run before their time, so owed is raised to cover them and done does not
  // overtake it.
  if (n > 0) owed = std::max(owed, double(done + uint64_t(n)));
  const int64_t c = std::max<int64_t>(n, 0);
  int64_t run = c;
  // Too many frames at once are cut and forgotten, not postponed. With 5 due and no refill, 2 run
  // and owed loses 3; with a refill of 3, 3 run and owed loses 2.
  if (n >= 3 && !f.fast_forward && c > r.catch_up) {
    const int64_t k = r.catch_up < 3 ? 2 : r.catch_up;
    owed -= double(c - k);
    run = k;
    r.slip = true;
  }
  if (f.fast_forward) {
    run = fast_forward_frames;
    owed = double(done + fast_forward_frames);
  }
  // This comes last so that a full queue overrules even fast forward; at most one frame stays owed
  // for when it drains.
  if (r.stalled) {
    run = 0;
    owed = std::min(owed, double(done + 1));
  }
  r.frames = int(run);
  done += uint64_t(run);
  return r;
}

std::string stall_line(int ms) {
  return "sound: " + std::to_string(ms) + " ms queued (the device is slow or stalled): the game waits for it\n";
}

double picture_target(double effective_rate, int frame_limit, int vsync_state, bool limit_60) {
  const double base = effective_rate > 0 ? effective_rate : 60.0;
  const double limit = frame_limit == 0 ? 1000000.0 : frame_limit < 0 ? base : double(frame_limit);
  double target = limit;
  // With vsync the screen does the pacing, so the target stays just above its rate unless the
  // limit is clearly lower: at 60 Hz a limit of 30 gives 30, a limit of 60 gives 61.
  if (vsync_state != 0) target = base * 0.95 > limit ? limit : std::max(base + 1, limit);
  if (limit_60) target = std::min(60.0, target);
  return target;
}

void picture_credit::advance(uint64_t now, double target) {
  if (started && now > last) credit = std::min(2.0, credit + double(now - last) * target / 1e9);
  started = true;
  last = now;
}

picture_credit::choice picture_credit::decide(bool smooth_possible, bool new_due, bool recording, bool idle,
                                              double owed, uint64_t done, double target) {
  choice c;
  // A new frame or a recording gets its picture even without a full credit; an idle pass must have
  // saved up a whole one.
  if (smooth_possible && (new_due || recording || (idle && credit >= 1))) {
    credit = std::max(0.0, credit - 1);
    c.smooth = true;
    c.fraction = float(std::clamp(owed - double(done), 0.0, 1.0));
    return c;
  }
  if (target < threaded_floor && new_due) credit = std::max(0.0, credit - 1);
  return c;
}

bool post_next_frame(const post_facts& f) {
  if (f.first_pass || !f.thread_on || !f.running || !f.smooth_motion || f.paused || f.fast_forward || f.menu_open ||
      f.stalled || f.online || f.test_action_due || f.target < threaded_floor)
    return false;
  if (f.quit_after >= 0 && !(int64_t(f.frames_run) + 1 < f.quit_after)) return false;
  const double p = f.hidden || f.effective_rate <= 0 ? default_per_present : frame_rate / f.effective_rate;
  // Posts only a frame that falls due within one present: at 120 Hz p is about 0.48, so owed must
  // already be about 0.52 past done.
  return f.owed + p >= double(f.done + 1);
}

PresentRate::PresentRate(const char* rate, bool keep_flag) : keep(keep_flag) {
  if (rate && std::atof(rate) > 1.0) test_rate = rate;
}

void PresentRate::sleep_after_present() {
  if (test_rate.empty()) return;
  const double r = std::atof(test_rate.c_str());
  const uint64_t now = SDL_GetTicksNS();
  if (!simulated_) simulated_ = now;
  const uint64_t step = uint64_t(1e9 / r);
  while (simulated_ <= now) simulated_ += step;
  if (simulated_ - now < 1000000000ull) SDL_DelayNS(simulated_ - now);
}

std::string PresentRate::after_present(uint64_t t0, bool measuring, double screen_rate, uint64_t now) {
  const uint64_t d = now - last;
  last = now;
  if (measuring && d < 250000000ull) {
    interval += (double(d) / 1e9 - interval) * 0.05;
    blocked += (double(now - t0) / 1e9 - blocked) * 0.05;
  }
  if (keep) return {};
  if (now - judged < 1000000000ull) return {};
  judged = now;
  std::string said;
  if (!measuring || screen_rate <= 0 || interval <= 0) {
    if (pictures > 0) said = line("screen: no vsync pacing, its own rate (%.0f Hz) again\n", screen_rate);
    pictures = 0;
    return said;
  }
  const double r = screen_rate * interval;
  const double m = std::max(1.0, std::round(r));
  if (pictures == 0) {
    // On a 120 Hz screen, presents 16.7 ms apart make r 2 and the result 60 pictures. Two
    // judgements in a row must agree, and over 40% of the interval must be spent blocked, or slow
    // work would pass for a slow screen.
    if (m >= 2 && blocked > 0.4 * interval && now >= trusted_until) {
      if (suspicions == 0) {
        suspicions = 1;
      } else {
        suspicions = 0;
        pictures = screen_rate / m;
        said = line("screen: takes %.0f pictures a second, not %.0f (presents %.1f ms apart): a picture a frame\n",
                    pictures, screen_rate, interval * 1000);
      }
    } else {
      suspicions = 0;
    }
  } else if (r < 1.3) {
    pictures = 0;
    trusted_until = now + 30000000000ull;
    said = line("screen: takes a picture each refresh again (%.0f Hz): its rate trusted 30 s\n", screen_rate);
  } else if (screen_rate / m != pictures && blocked > 0.4 * interval) {
    pictures = screen_rate / m;
    said = line("screen: takes %.0f pictures a second\n", pictures);
  }
  return said;
}

double judge_screen_rate(bool hidden, double display_hz, double screen_hz_switch, const std::string& test_rate) {
  double rate = hidden ? 120 : 60;
  if (!hidden && display_hz > 0) rate = display_hz;
  if (screen_hz_switch > 0) rate = screen_hz_switch;
  if (!hidden && !test_rate.empty()) {
    const size_t comma = test_rate.find(',');
    rate = comma == std::string::npos ? 120 : std::atof(test_rate.c_str() + comma + 1);
  }
  return rate;
}

uint64_t pass_floor::sleep_for(uint64_t now, bool hidden) {
  if (hidden) {
    if (!started) hidden_clock = now, started = true;
    // The hidden clock moves in fixed steps, so uneven passes still average 120 a second; a late
    // pass restarts it at now and leaves no backlog.
    hidden_clock += hidden_pass_ns;
    if (hidden_clock > now) return hidden_clock - now;
    hidden_clock = now;
    return 0;
  }
  uint64_t sleep = 0;
  if (started && now - previous_end < pass_floor_ns) sleep = pass_floor_ns - (now - previous_end);
  started = true;
  previous_end = now + sleep;
  return sleep;
}

}  // namespace pace
