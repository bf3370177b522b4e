/*
 * Watches how long passes take and decides when to lighten or restore the drawing work. The sample
 * method adds up undisturbed passes and can ask for pipelining early; judge closes a window, rates
 * it from those sums and the caller's window values, and returns at most one change. The change is
 * only described, with its log line and note, so the caller must carry it out and pass the new
 * state in the next render_view. Runs of short, overloaded or quiet windows, and a patience that
 * grows after failed raises, keep the quality from swinging back and forth.
 */
#include "app/governor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/render.h"

governor_switches governor_switches_from(const char* govern, const char* cuts, const char* pipeline, const char* load,
                                         bool hidden, bool quit_after_set) {
  governor_switches s;
  // Being set is enough, even to an empty text. Without it the governor runs only in a visible
  // session that doesn't quit after its set.
  s.on = govern != nullptr || (!hidden && !quit_after_set);
  s.cuts = cuts != nullptr;
  if (pipeline) {
    s.pipeline_override = std::atoi(pipeline);
    if (s.pipeline_override < 0) s.pipeline_override = -1;
  }
  // Both numbers are needed: "5:10" is taken, while "5" alone leaves both at 0.
  if (load && std::sscanf(load, "%lf:%lf", &s.load_ms, &s.load_seconds) != 2) s.load_ms = s.load_seconds = 0;
  return s;
}

governor_switches read_governor_switches(bool hidden, bool quit_after_set) {
  return governor_switches_from(std::getenv("ZK2_GOVERN"), std::getenv("ZK2_GOVERN_CUTS"), std::getenv("ZK2_PIPELINE"),
                                std::getenv("ZK2_TEST_LOAD"), hidden, quit_after_set);
}

bool drawn_larger(const render_view& r) { return r.drawn / std::max(1, r.scale) >= 2; }

// A setting of 0 counts as on; drawing at twice the render scale or more smooths the picture too,
// whatever the setting.
bool antialiasing_on(const render_view& r) { return r.antialiasing == 0 || drawn_larger(r); }

namespace {

std::string pipelining_line(double per, bool half_second) {
  char text[200];
  std::snprintf(text, sizeof text,
                "a frame's run and draw take %.1f ms of its %.1f%s: each picture drawn alongside the next frame from "
                "now on\n",
                per, frame_period_ms, half_second ? " (half a second)" : "");
  return text;
}

std::string window_line(const window_values& w, const char* what) {
  char text[200];
  std::snprintf(text, sizeof text, "%.1f frames a second, %.1f shown, busy %.0f%% of the time: %s\n",
                w.frames_per_second, w.shown, w.busy * 100, what);
  return text;
}

governor_change pipelining_on(double per, bool half_second) {
  governor_change c;
  c.kind = governor_change::pipelining;
  c.line = pipelining_line(per, half_second);
  c.note = "gov:pipelined,";
  return c;
}

}  // namespace

governor_change governor::sample(const pass_sample& p, const render_view& r) {
  const bool disturbed = p.held || p.sync_held || p.cut || p.ram_changes > ram_change_limit || p.frames > 2 || p.notes;
  if (disturbed) {
    // Every disturbed pass starts the wait afresh, and the passes that count it down are left out
    // of the sums as well.
    cooldown = governor_cooldown;
    return {};
  }
  if (cooldown > 0) {
    --cooldown;
    return {};
  }
  const uint64_t frames = uint64_t(p.frames) + (p.posted ? 1 : 0);
  sampled_time += p.duration;
  sampled_run += p.run;
  sampled_frames += frames;
  sampled_pictures += p.picture ? 1 : 0;
  sampled_dropouts += p.dropouts;
  short_frames += frames;
  short_run_time += p.run;
  if (short_frames < 30) return {};
  // Nanoseconds to milliseconds per frame: 600,000,000 over 30 frames is 20 ms.
  const double per = double(short_run_time) / 1e6 / double(short_frames);
  short_frames = short_run_time = 0;
  if (may_pipeline(r) && per > over_frame_ms) return pipelining_on(per, true);
  return {};
}

void governor::lowered_after_raise() {
  if (!raised) return;
  // A cut after a raise means the raise came too soon, so the next one waits longer: from 5 quiet
  // windows to 10, 20 and then 30 at most.
  patience = std::min(2 * patience, 30);
  raised = false;
}

governor_change governor::judge(const window_values& w, const render_view& r) {
  const double t = double(sampled_time) / 1e9;
  // b is the busy share of the sampled time, g the frames and h the pictures per second; all are 0
  // when nothing was sampled.
  const double b = sampled_time ? double(sampled_run) / double(sampled_time) : 0;
  const double g = t > 0 ? double(sampled_frames) / t : 0;
  const double h = t > 0 ? double(sampled_pictures) / t : 0;

  double floor = 55;
  if (r.smooth_motion) floor = std::max(0.9 * std::min(r.smooth60 ? 60.0 : 120.0, w.effective_rate), 55.0);
  // With a target and rate of 120 and smooth motion on, need is 108; limited to 60 it is 55. A
  // target of 60 gives 54.
  const double need = std::min(0.9 * w.target, floor);
  const bool blocked = fresh || w.covered || w.held_pass;
  // A plainly overloaded window is judged from the caller's values, without waiting for half of it
  // to be sampled.
  const bool early_short = !blocked && w.settled && w.held == 0 && w.busy > 0.9 && w.shown < need;
  const bool judged = early_short || (!blocked && w.settled && t >= 0.5 * w.seconds);
  // A low rate counts as short only with enough load; otherwise less drawing work wouldn't help.
  const bool is_short = early_short || (judged && b > 0.6 && (h < need || g < 56.5));
  const bool over = judged && (b > 0.9 || (sampled_dropouts > 0 && b > 0.6));

  governor_change c;
  const double per = sampled_frames ? double(sampled_run) / 1e6 / double(sampled_frames) : 0;
  if (judged && may_pipeline(r) && per > over_frame_ms) {
    c = pipelining_on(per, false);
  } else if (sw.cuts && !r.smooth60 && r.smooth_motion && w.effective_rate > 65 && judged &&
             ((short_run + 1 > 2 && is_short) || (over_run >= 2 && over))) {
    c.kind = governor_change::smooth60_on;
    lowered_after_raise();
    c.note = "gov:smooth60,";
    c.line = window_line(w, "smooth pictures limited to 60 a second");
  }
  const bool changed = c.kind != governor_change::none;

  if (judged) {
    // A window that can't be judged leaves the runs as they are.
    over_run = over ? over_run + 1 : 0;
    short_run = is_short ? short_run + 1 : 0;
  }
  if (changed) over_run = short_run = 0;
  // A held pass also spoils the following window, since fresh blocks it.
  fresh = w.held_pass;
  sampled_time = sampled_run = sampled_frames = sampled_pictures = sampled_dropouts = 0;
  if (changed) return c;

  // The runs now include this window, so a cut comes at the third short or fourth overloaded one
  // in a row. Antialiasing goes first, then one scale step at a time.
  if (sw.cuts && judged && (short_run > 2 || over_run >= 4) && (antialiasing_on(r) || r.scale >= 2)) {
    if (antialiasing_on(r)) {
      c.kind = governor_change::antialiasing_off;
      c.antialiasing = 1;
      c.line = window_line(w, "antialiasing off");
    } else {
      c.kind = governor_change::scale_down;
      c.scale = r.scale - 1;
      char what[64];
      std::snprintf(what, sizeof what, "render scale lowered to %dx", c.scale);
      c.line = window_line(w, what);
    }
    c.note = "gov:lowered,";
    short_run = over_run = quiet = 0;
    lowered_after_raise();
    return c;
  }

  // Raising asks for more slack than avoiding a cut: a load of 0.58 is neither over nor quiet, and
  // sets the count back to 0.
  if (judged) quiet = !is_short && !over && b < 0.55 && g >= 56.5 && h >= need ? quiet + 1 : 0;

  if (!sw.cuts || quiet < patience) return c;
  // Steps come back in reverse order: scale, then antialiasing, and the 60 limit is lifted only
  // once both are restored.
  const int limit = std::min(width_cap(r.side), r.player_scale);
  // The player's scale as far as the picture's width allows it.
  if (r.smooth60 && r.scale >= limit && r.antialiasing == r.player_antialiasing) {
    c.kind = governor_change::smooth60_off;
    c.line = window_line(w, "smooth pictures no longer limited to 60");
    c.note = "gov:smooth-all,";
  } else if (r.scale < limit) {
    c.kind = governor_change::scale_up;
    c.scale = r.scale + 1;
    char what[64];
    std::snprintf(what, sizeof what, "render scale back up to %dx", c.scale);
    c.line = window_line(w, what);
    c.note = "gov:raised,";
  } else if (r.antialiasing != r.player_antialiasing) {
    c.kind = governor_change::antialiasing_back;
    c.antialiasing = r.player_antialiasing;
    c.line = window_line(w, "antialiasing back on");
    c.note = "gov:raised,";
  } else {
    return c;
  }
  // Marks the raise as on trial, so that a later cut lengthens the patience.
  raised = true;
  quiet = short_run = over_run = 0;
  return c;
}

void governor::restart(governor_restart why) {
  over_run = 0;
  short_run = 0;
  // The next window is not judged, as it may still hold the effects of what caused the restart.
  fresh = true;
  sampled_time = sampled_run = sampled_frames = sampled_pictures = sampled_dropouts = 0;
  // Only a change by the player or of the display forgets what earlier raises taught; other
  // restarts keep the patience and the quiet count.
  if (why == governor_restart::player || why == governor_restart::display) {
    quiet = 0;
    raised = false;
    patience = 5;
  }
}
