/*
 * Measures where the time of each pass goes, writes it out as log and title lines, and carries out
 * what the governor decides from it. The loop reports its steps in order: the frames' start and
 * end, the picture, the present, then the end of the pass, which gives the governor a sample. Once
 * a window is long enough, the end of the pass also closes it: the lines are written, the governor
 * judges the window, and its counts go into the ten-second totals. Counters in the renderer and
 * the board only grow, so the keeper remembers their last values and adds the differences.
 */
#include "app/pace_stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/board_port.h"
#include "app/display.h"
#include "app/pace.h"
#include "app/render.h"
#include "frame/settings.h"
#include "frame/sysinfo.h"

namespace {
// Set at static initialization, so the time since launch has a sensible start even before
// note_launch moves it.
std::chrono::steady_clock::time_point launch_time = std::chrono::steady_clock::now();

double ms(uint64_t ns) { return double(ns) / 1e6; }
}  // namespace

void note_launch() { launch_time = std::chrono::steady_clock::now(); }

double seconds_since_launch() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - launch_time).count();
}

// Only half of a window's reset: start, frames, run_time, worst and dropouts are left alone.
// close_window still reads the counts cleared here after it has called restart_first, so the two
// halves cannot be merged.
void stats_window::restart_rest() {
  passes = pictures = held = in_present = 0;
  run = wait = after = draw = upload = blit = present = delay = 0;
  queued_min = queued_start;
  queued_max = 0;
}

std::string window_lines(const stats_window& w, uint64_t now, const window_facts& f) {
  // At least 1 ns, so that a window asked about at its very start does not divide by zero.
  const uint64_t len = std::max<uint64_t>(now - w.start, 1);
  const double s = double(len) / 1e9;
  const double busy = double(w.run_time) / double(len);
  char text[600];
  int n = std::snprintf(
      text, sizeof text, "scale %dx: %.2f ms a frame (worst %.2f), busy %.0f%%, sound ran dry %llu times\n", f.scale,
      w.frames ? ms(w.run_time) / double(w.frames) : 0.0, ms(w.worst), busy * 100, (unsigned long long)w.dropouts);
  // Continues in the same buffer at n, the length of the first line. Times are divided by the
  // window's seconds, so they read as milliseconds spent per second, and 1000 would be all of the
  // time.
  std::snprintf(
      text + n, sizeof text - size_t(n),
      "  %.2f frames/s, %.1f passes/s, %.1f pictures/s (screen %.2f Hz); per second: run %.0f ms (waiting for "
      "the drawing %.0f, then %.0f after), draw %.0f%s, upload %.0f, blit %.0f, present %.0f, delay %.0f; "
      "queued %d-%d bytes; scene sync: 3D %d frames late, %llu held\n",
      double(w.frames) / s, double(w.passes) / s, double(w.pictures) / s, f.screen_hz, ms(w.run) / s, ms(w.wait) / s,
      ms(w.after) / s, ms(w.draw) / s, f.pipelined ? " (alongside)" : "", ms(w.upload) / s, ms(w.blit) / s,
      ms(w.present) / s, ms(w.delay) / s, w.queued_min, w.queued_max, f.sync_delay, (unsigned long long)w.held);
  return text;
}

std::string title_line(const stats_window& w, uint64_t now, int scale) {
  const uint64_t len = std::max<uint64_t>(now - w.start, 1);
  const double s = double(len) / 1e9;
  char text[220];
  std::snprintf(
      text, sizeof text,
      "Zorvak 2  %dx  %.1f frames/s  %.1f shown/s  load %.0f%%  game %.1f ms/frame (worst %.1f)  sound dropouts "
      "%llu",
      scale, double(w.frames) / s, double(w.pictures) / s, double(w.run_time) / double(len) * 100,
      w.frames ? ms(w.run_time) / double(w.frames) : 0.0, ms(w.worst), (unsigned long long)w.dropouts);
  return text;
}

std::string short_line(const stats_window& w, double seconds, double busy, uint64_t frames, double effective_rate,
                       bool pipelined, const std::string& notes) {
  const double pictures = double(w.pictures) / seconds;
  // Says nothing when the pictures reach 90% of the screen's rate, with that rate counted as 120
  // at most: the bar is 54 pictures at 60 Hz and 108 at 144 Hz. No pictures at all also ends here,
  // which keeps the divisions by per valid.
  if (w.pictures == 0 || pictures >= 0.9 * std::min(120.0, effective_rate)) return {};
  const double per = double(w.pictures);
  char text[400];
  std::snprintf(text, sizeof text,
                "short: %.1f frames/s, %.1f pictures/s, busy %.0f%%; a picture: run %.2f ms (waiting for the drawing "
                "%.2f), draw %.2f%s, upload %.2f; a pass: present %.2f ms; held %llu; %s\n",
                double(frames) / seconds, pictures, busy * 100, ms(w.run) / per, ms(w.wait) / per, ms(w.draw) / per,
                pipelined ? " (alongside)" : "", ms(w.upload) / per,
                ms(w.present) / double(std::max<uint64_t>(w.passes, 1)), (unsigned long long)w.held,
                notes.empty() ? "-" : notes.c_str());
  return text;
}

void add_window(ten_second_totals& t, const stats_window& w, double seconds, double busy, uint64_t frames) {
  t.seconds += seconds;
  // Busy is weighted by the window's length: half busy for 1 s adds 500 ms. pace_lines divides by
  // ten times the seconds, which turns 500 over 1 s back into 50%.
  t.busy_ms += busy * seconds * 1000;
  t.frames += double(frames) / seconds * seconds;
  t.passes += w.passes;
  t.pictures += w.pictures;
  // Capped by the window's own frames, so this window cannot push the share run during the present
  // above 100%.
  t.frames_in_present += std::min(w.in_present, frames);
  t.run_ms += ms(w.run);
  t.draw_ms += ms(w.draw);
  t.upload_ms += ms(w.upload);
  t.present_ms += ms(w.present);
}

std::string pace_lines(const ten_second_totals& t, const pace_facts& f) {
  char thread[64];
  if (!f.game_thread)
    std::snprintf(thread, sizeof thread, ", the game's thread off");
  else
    std::snprintf(thread, sizeof thread, ", %.0f%% of the frames run during the present",
                  100.0 * double(t.frames_in_present) / std::max(t.frames, 1.0));
  const double pictures = double(std::max<uint64_t>(t.pictures, 1));
  char text[500];
  std::snprintf(text, sizeof text,
                "pace: %.1f frames/s, %.1f pictures/s (screen %.2f Hz), busy %.0f%%; a picture: run %.2f ms, draw "
                "%.2f%s, upload %.2f; a pass: present %.2f ms; %dx%s%s\n",
                t.frames / t.seconds, double(t.pictures) / t.seconds, f.effective_rate, t.busy_ms / (t.seconds * 10),
                t.run_ms / pictures, t.draw_ms / pictures, f.pipelined ? " (alongside)" : "", t.upload_ms / pictures,
                t.present_ms / double(std::max<uint64_t>(t.passes, 1)), f.scale, f.smooth_motion ? "" : ", smooth off",
                thread);
  std::string out = text;
  if (!f.placement.empty()) out += "  " + f.placement + "\n";
  if (!f.cpu_frequencies.empty()) out += "  the cores at: " + f.cpu_frequencies + "\n";
  if (!f.gpu_frequencies.empty()) out += "  the GPU at: " + f.gpu_frequencies + "\n";
  // No GPU 3D back-end here: no 3D-on-GPU timing lines.
  return out;
}

// ---- the keeper ----

pace_keeper::pace_keeper(game_board& board, render_frame& render, display& screen, app_settings& s, bool& dirty,
                         std::string& pending_notes, SDL_AudioStream* stream, bool hidden, bool pace_log,
                         bool game_thread, const governor_switches& sw)
    : gov(sw),
      board_(board),
      render_(render),
      screen_(screen),
      s_(s),
      dirty_(dirty),
      pending_notes_(pending_notes),
      stream_(stream),
      hidden_(hidden),
      pace_log_(pace_log),
      game_thread_(game_thread) {
  window.start = SDL_GetTicksNS();
  render_.gov = &gov;
  // The hook captures this, so the keeper must stay at its address while the renderer holds it;
  // the destructor takes both pointers back.
  render_.restart_governor = [this](governor_restart why) { restart(why); };
  // What the renderer counted before the keeper existed is taken as the baseline, or the first
  // pass would be charged with it.
  shown_before_ = render_.path.shown_pictures;
  held_before_ = render_.path.held_pictures;
  const picture_times& t = render_.path.times;
  after_before_ = t.after, draw_before_ = t.draw, upload_before_ = t.upload, blit_before_ = t.blit;
}

pace_keeper::~pace_keeper() {
  render_.gov = nullptr;
  render_.restart_governor = nullptr;
}

render_view pace_keeper::view() const {
  render_view r;
  r.pipelined = render_.pipelined;
  r.smooth60 = render_.smooth60;
  r.smooth_motion = s_.smooth_motion;
  r.scale = render_.effective;
  r.drawn = board_.render_scale();
  r.antialiasing = render_.antialiasing;
  r.player_scale = render_.player_scale;
  r.player_antialiasing = render_.player_antialiasing;
  r.side = board_.side();
  return r;
}

// A window that is minimized or fully hidden by others shows few pictures for reasons that are not
// slowness, so close_window writes no short line then and tells the governor. A hidden run never
// counts as covered.
bool pace_keeper::covered() const {
  return !hidden_ && screen_.window &&
         (SDL_GetWindowFlags(screen_.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_OCCLUDED)) != 0;
}

void pace_keeper::frames_start() {
  frames_t0_ = SDL_GetTicksNS();
  wait_t0_ = board_.render_wait_ms();
  pass_run_ = pass_dropouts_ = 0;
  pass_frames_ = 0;
}

void pace_keeper::frames_end(int frames) {
  pass_frames_ = std::max(frames, 0);
  if (pass_frames_ == 0) return;
  window.run += SDL_GetTicksNS() - frames_t0_;
  // The board counts its wait in milliseconds as a running total; the difference is kept from
  // going negative and turned into nanoseconds.
  window.wait += uint64_t(std::max(0.0, board_.render_wait_ms() - wait_t0_) * 1e6);
  window.frames += uint64_t(pass_frames_);
}

void pace_keeper::frame_starting() {
  // An empty queue at the moment a frame starts means the sound has already run dry. Without a
  // stream nothing is counted.
  if (stream_ && SDL_GetAudioStreamQueued(stream_) == 0) ++window.dropouts, ++pass_dropouts_;
}

void pace_keeper::posted() { frame_starting(); }

// Closes the busy part of the pass. The run time reaches from frames_start to here, so it takes in
// the drawing as well as the frames, and passes that did neither add nothing.
void pace_keeper::picture_done(int frames, bool thread_ran, bool smooth, bool held_back) {
  pass_held_back_ = held_back;
  if (frames > 0 || thread_ran || smooth) {
    const governor_switches& sw = gov.sw;
    if (sw.load_ms > 0 && (!first_done_ || SDL_GetTicksNS() < first_ns_ + uint64_t(sw.load_seconds * 1e9))) {
      // ZK2_TEST_LOAD: a slower machine, busy after the frames.
      const double scale = double(render_.effective);
      // The load grows with the frames and the square of the scale: load_ms is the cost of one
      // frame at scale 3, and four times that at scale 6. It spins instead of sleeping, so the
      // processor is really occupied.
      const uint64_t until = SDL_GetTicksNS() +
                             uint64_t(sw.load_ms * double(std::max(frames, 1)) * scale * scale / 9.0 * 1e6);
      while (SDL_GetTicksNS() < until) {
      }
    }
    const uint64_t run = SDL_GetTicksNS() - frames_t0_;
    pass_run_ = run;
    window.run_time += run;
    window.worst = std::max(window.worst, run / uint64_t(std::max(frames, 1)));
  }
  const picture_times& t = render_.path.times;
  window.after += t.after - after_before_;
  window.draw += t.draw - draw_before_;
  window.upload += t.upload - upload_before_;
  window.blit += t.blit - blit_before_;
  after_before_ = t.after, draw_before_ = t.draw, upload_before_ = t.upload, blit_before_ = t.blit;
}

// Leaves its measurements in thread_run_ and thread_wait_ms_ and does not touch the window.
// end_of_pass adds them when told a frame was posted, so the frame must have finished by then.
void pace_keeper::run_on_thread(const std::function<void()>& frame) {
  const uint64_t t0 = SDL_GetTicksNS();
  const double w0 = board_.render_wait_ms();
  frame();
  thread_run_ = SDL_GetTicksNS() - t0;
  thread_wait_ms_ = std::max(0.0, board_.render_wait_ms() - w0);
}

void pace_keeper::present_done(uint64_t t0) {
  window.present += SDL_GetTicksNS() - t0;
  ++window.passes;
}

void pace_keeper::delayed(uint64_t ns) { window.delay += ns; }

void pace_keeper::first_picture() {
  if (pace_log_) {
    char text[64];
    std::snprintf(text, sizeof text, "first picture %.3f s after launch\n", seconds_since_launch());
    say(text);
  }
  first_ns_ = SDL_GetTicksNS();
  // For ten seconds after the first picture the windows are reported to the governor as not
  // settled.
  settle_ns_ = first_ns_ + 10000000000ull;
  first_done_ = true;
  render_.log_renderer("the start");
}

// Carries out one decision of the governor, whether it came from a single pass or from a whole
// window. The line goes to the log at once, while the note is added to the pending notes that the
// short line prints.
void pace_keeper::apply(const governor_change& c) {
  if (c.kind == governor_change::none) return;
  say(c.line);
  pending_notes_ += c.note;
  switch (c.kind) {
    case governor_change::pipelining:
      render_.pipelined = true;
      // The scale at which pipelining became necessary is kept in the settings, which are marked
      // for saving only when it changed.
      if (s_.pipelined_at != render_.effective) s_.pipelined_at = render_.effective, dirty_ = true;
      render_.log_renderer("the governor's");
      break;
    case governor_change::smooth60_on:
    case governor_change::smooth60_off:
      render_.smooth60 = c.kind == governor_change::smooth60_on;
      render_.log_renderer("the governor's");
      break;
    case governor_change::antialiasing_off:
    case governor_change::antialiasing_back:
      render_.antialiasing = c.antialiasing;
      render_.set_render_scale(render_.effective, false);
      break;
    case governor_change::scale_down:
    case governor_change::scale_up: render_.set_render_scale(c.scale, false); break;
    case governor_change::none: break;
  }
}

void pace_keeper::end_of_pass(uint64_t pass_start, bool held, bool was_posted, const std::string& notes, bool cut) {
  if (was_posted) {
    // The frame the game's thread ran during the present.
    window.run_time += thread_run_;
    window.run += thread_run_;
    window.wait += uint64_t(thread_wait_ms_ * 1e6);
    window.frames += 1;
    window.worst = std::max(window.worst, thread_run_);
    pass_run_ += thread_run_;
    window.in_present += 1;
  }
  if (stream_) {
    const int q = SDL_GetAudioStreamQueued(stream_);
    window.queued_min = std::min(window.queued_min, q);
    window.queued_max = std::max(window.queued_max, q);
  }
  const uint64_t shown = render_.path.shown_pictures - shown_before_;
  const uint64_t held_pictures = render_.path.held_pictures - held_before_;
  shown_before_ = render_.path.shown_pictures;
  held_before_ = render_.path.held_pictures;
  // What the pass showed: a new picture or the held one, one at most.
  window.pictures += shown + held_pictures > 0 ? 1 : 0;
  window.held += held_pictures;

  const uint64_t now = SDL_GetTicksNS();
  pass_sample p;
  p.held = held;
  p.sync_held = pass_held_back_;
  p.cut = cut;
  p.ram_changes = board_.take_3d_ram_changes();
  p.frames = pass_frames_;
  p.posted = was_posted;
  p.notes = !notes.empty();
  p.duration = now - pass_start;
  p.run = pass_run_;
  p.picture = shown > 0;
  p.dropouts = pass_dropouts_;
  // The sample is taken before the pass's own values are cleared, and what the governor answers is
  // applied at once, so a window closed below already sees the new state.
  apply(gov.sample(p, view()));
  pass_run_ = pass_dropouts_ = 0;
  pass_frames_ = 0;
  // Only picture_done sets this, so without the reset a pass that made no picture would repeat the
  // previous answer.
  pass_held_back_ = false;

  // Windows close only at the end of a pass and so run somewhat over; rates are therefore worked
  // out from the real length.
  if (now - window.start >= stats_window_ns) close_window(now, held);
}

// The order matters here. Length, busy share, frames and scale are copied first, because the
// governor's answer and restart_first come before the last lines are written. held is the state of
// the closing pass alone, and it stands for the whole window.
void pace_keeper::close_window(uint64_t now, bool held) {
  const uint64_t len = now - window.start;
  const double s = double(len) / 1e9;
  const double busy = double(window.run_time) / double(len);
  const uint64_t frames = window.frames;
  const int scale = render_.effective;
  if (pace_log_) {
    window_facts f;
    f.scale = scale;
    if (screen_.window)
      if (const SDL_DisplayMode* m = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(screen_.window)))
        f.screen_hz = double(m->refresh_rate);
    f.pipelined = render_.pipelined;
    f.sync_delay = sync_delay ? sync_delay() : 0;
    say(window_lines(window, now, f));
  }
  if (s_.frame_timings && !held) {
    const std::string title = title_line(window, now, scale);
    if (screen_.window) SDL_SetWindowTitle(screen_.window, title.c_str());
    say(title + "\n");
  }
  // Runs before effective_rate is asked, so a rate judged anew now already counts in this window's
  // target.
  if (judge_screen) judge_screen();

  window_values w;
  w.seconds = s;
  w.busy = busy;
  w.frames_per_second = double(frames) / s;
  w.shown = double(window.pictures) / s;
  w.held = window.held;
  w.covered = covered();
  w.held_pass = held;
  w.settled = first_done_ && now >= settle_ns_;
  w.effective_rate = effective_rate ? effective_rate() : 0;
  w.target = pace::picture_target(w.effective_rate, s_.frame_limit, screen_.vsync_state, render_.smooth60);
  apply(gov.judge(w, view()));
  window.restart_first(now);

  if (!covered() && !held) {
    const std::string line = short_line(window, s, busy, frames, w.effective_rate, render_.pipelined, pending_notes_);
    if (!line.empty()) say(line);
  }
  // Held windows stay out of the totals, so the ten seconds are seconds of play and may take
  // longer to gather.
  if (!held) {
    add_window(totals, window, s, busy, frames);
    if (totals.seconds >= 10) {
      pace_facts f;
      f.effective_rate = w.effective_rate;
      f.pipelined = render_.pipelined;
      f.scale = render_.effective;
      f.smooth_motion = s_.smooth_motion;
      f.game_thread = game_thread_;
      f.placement = sysinfo::placement();
      f.cpu_frequencies = sysinfo::cpu_frequencies();
      f.gpu_frequencies = sysinfo::gpu_frequencies();
      say(pace_lines(totals, f));
      totals = ten_second_totals{};
    }
  }
  window.restart_rest();
}

// Also reached from the renderer through the hook set in the constructor. The ten-second totals
// are not cleared, so they can span a restart.
void pace_keeper::restart(governor_restart why) {
  // The whole window starts again: its counts are over its own time.
  window.restart_first(SDL_GetTicksNS());
  window.restart_rest();
  gov.restart(why);
  if (governor::smooth60_off(why)) render_.smooth60 = false;
  if (why == governor_restart::new_width) render_.work_out_pipelined();
}
