/*
 * Runs the emulated board on its own thread and keeps it in step with the clock and the sound
 * queue. Each pass of the loop first serves requests from other threads (reset, options, hold,
 * recording), then asks plan_pass how many frames are due and runs them or sleeps briefly. Each
 * frame merges live and scripted input, times the board and publishes counters. Other threads are
 * reached through atomics, and through locks for the options and the NVRAM image.
 */
#include "pello/emulation.h"
#include "pello/text.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/workers.h"
#include "input/input_script.h"

namespace pello {

namespace {

// Rounded up to a whole nanosecond, so a tiny positive wait doesn't become zero.
void sleep_seconds(double s) { std::this_thread::sleep_for(std::chrono::nanoseconds(int64_t(std::ceil(s * 1e9)))); }

void say(const emu_args& a, const std::string& line) {
  if (a.log)
    a.log(line);
  else
    std::fputs(line.c_str(), stderr);
}

int queued_bytes(const emu_args& a) {
  if (a.queued) return a.queued();
  return a.audio_stream ? SDL_GetAudioStreamQueued(a.audio_stream) : 0;
}

void clear_queue(const emu_args& a) {
  if (a.clear_queue)
    a.clear_queue();
  else if (a.audio_stream)
    SDL_ClearAudioStream(a.audio_stream);
}

// Tells an empty queue from none at all, as queued_bytes returns 0 for both.
bool have_queue(const emu_args& a) { return a.audio_stream != nullptr || bool(a.queued); }

}  // namespace

// Resets only the counters this thread keeps; presses not yet taken stay. A start_delay of -1
// means no start is waiting, and 1 << 20 puts the last test press far outside the 600-frame
// window.
void cabinet_input::clear_thread_state() {
  for (int p = 0; p < 2; ++p) coin_hold[p] = 0, start_delay[p] = -1, start_hold[p] = 0;
  test_hold = 0;
  test_menu_up = down_held = false;
  frames_since_test = 1 << 20;
  bios_frames = game_frames = service_hold = 0;
  last_logged = 0;
}

// Must run once per emulated frame, because the holds are counted in calls. Taking a press count
// sets it to zero, so several presses between two frames become one hold.
frame_bytes take_frame_input(cabinet_input& in, bool bios_now, const std::function<void(const std::string&)>& log) {
  frame_bytes b;
  b.cab = in.cabinet.load();
  b.p1 = in.player1.load();
  b.p2 = in.player2.load();
  bool armed = false;
  if (bios_now) {
    // True from the thirtieth BIOS frame in a row. The test menu isn't reported by the board but
    // inferred: a BIOS stay this long within 600 frames of the test bit.
    armed = in.bios_frames >= 29;
    ++in.bios_frames;
    in.game_frames = 0;
  } else {
    ++in.game_frames;
    in.bios_frames = 0;
  }
  if (in.test_menu_up && in.game_frames >= 30) {
    in.test_menu_up = false;
    log("Pello: the WK-Z's test menu is gone\n");
  }
  if (!in.test_menu_up && armed && in.frames_since_test < 600) {
    in.test_menu_up = true;
    log("Pello: the WK-Z's test menu is up: Down and Start work it\n");
  }
  if (in.test_menu_up) {
    // Taking the start presses here leaves none for the player loop below, so in the menu Start
    // sends the test bit and no coin or start.
    for (auto& presses : in.start_presses)
      if (presses.exchange(0) > 0) in.test_hold = 6;
    const bool down = ((b.p1 | b.p2) & 0x10) != 0;
    // Only a new press of Down counts; holding it gives a single six-frame pulse.
    if (down && !in.down_held) in.service_hold = 6;
    in.down_held = down;
  }
  if (in.service_hold > 0) {
    b.cab |= 0x08;
    --in.service_hold;
  }
  for (int p = 0; p < 2; ++p) {
    const uint8_t coin_bit = p == 0 ? 0x01 : 0x02, start_bit = p == 0 ? 0x10 : 0x20;
    const bool auto_coin = in.auto_coin.load();
    if (in.start_presses[p].exchange(0) > 0) {
      in.start_delay[p] = 0;
      if (auto_coin && !in.free_play.load()) {
        in.coin_hold[p] = 6;
        // The coin bit is set in frames 0 to 5 and the start bit in frames 10 to 15, so the coin
        // is released before the start begins. With a delay of 0 the start bit goes out in this
        // same frame.
        in.start_delay[p] = 10;
      }
    }
    // With automatic coins on, the press is still taken but has no effect, so it can't turn up
    // later.
    if (in.coin_presses[p].exchange(0) > 0 && !auto_coin) in.coin_hold[p] = 6;
    if (in.coin_hold[p] > 0) {
      b.cab |= coin_bit;
      --in.coin_hold[p];
    }
    if (in.start_delay[p] >= 0) {
      --in.start_delay[p];
      if (in.start_delay[p] == -1) in.start_hold[p] = 6;
    }
    if (in.start_hold[p] > 0) {
      b.cab |= start_bit;
      --in.start_hold[p];
    }
  }
  if (in.test_presses.exchange(0) > 0) in.test_hold = 10;
  if (in.test_hold > 0) {
    b.cab |= 0x04;
    --in.test_hold;
  }
  // Capped so that the counter can't overflow in a long run.
  in.frames_since_test = (b.cab & 0x04) ? 0 : std::min(in.frames_since_test + 1, 1 << 20);
  return b;
}

void run_one_frame(emu_args& a) {
  host::board& board = *a.board;
  cabinet_input& in = a.shared->input;
  const auto log = [&a](const std::string& line) { say(a, line); };
  frame_bytes b = take_frame_input(in, board.in_bios(), log);
  const uint64_t count = board.frame_count();
  if (a.script && !a.script->events.empty()) {
    // The script marks a press by clearing a bit: 0xFE becomes 0x01 after the inversion. The bits
    // are ORed in, so a script adds presses and never releases a live one. They come after
    // take_frame_input, so its test-menu detection doesn't see them.
    uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    a.script->apply(count, bytes);
    b.cab |= uint8_t(~bytes[0]);
    b.p1 |= uint8_t(~bytes[1]);
    b.p2 |= uint8_t(~bytes[2]);
  }
  if (a.log_inputs) {
    const uint32_t v = uint32_t(b.p2) << 16 | uint32_t(b.p1) << 8 | b.cab;
    if (v != in.last_logged)
      say(a, format("test: frame %llu: cabinet %02x, player 1 %02x, player 2 %02x\n", (unsigned long long)count, b.cab,
                    b.p1, b.p2));
    in.last_logged = v;
  }
  if (have_queue(a) && !a.shared->booting.load() && queued_bytes(a) == 0) a.shared->stats.dropouts.fetch_add(1);
  const uint8_t bytes[3] = {b.cab, b.p1, b.p2};
  const uint64_t t0 = SDL_GetTicksNS();
  board.run_frame(bytes);
  const uint64_t d = SDL_GetTicksNS() - t0;
  a.shared->stats.busy_ns.fetch_add(d);
  a.shared->stats.frames_run.fetch_add(1);
  uint64_t worst = a.shared->stats.worst_ns.load();
  // A failed exchange reloads worst, so a larger value stored meanwhile is kept.
  while (d > worst && !a.shared->stats.worst_ns.compare_exchange_weak(worst, d)) {
  }
  const uint64_t now = board.frame_count();
  a.shared->frame_published.exchange(now);
  // Read at frames 30, 90, 150 and so on, never on the same frame as the NVRAM check. A changed
  // free play setting can take up to 60 frames to be noticed.
  if (now % 60 == 30) {
    const std::vector<int> s = board.arcade_settings();
    in.free_play.store(s.size() == 10 && s[9] == 1);
  }
  if (now % 600 == 0) {
    std::vector<uint8_t> nv = board.nvram();
    // The image is handed over only when it differs from the last one.
    if (nv != a.nvram_bytes) {
      {
        std::lock_guard<std::mutex> lock(a.shared->nvram_lock);
        a.shared->nvram_out = nv;
        a.shared->nvram_dirty = true;
      }
      a.nvram_bytes = std::move(nv);
    }
  }
  if (a.quit_after >= 0 && now >= uint64_t(a.quit_after)) {
    // held before the quit is told, so whoever takes it finds no frame after this one
    a.shared->hold.store(true);
    if (a.quit) {
      a.quit();
    } else {
      SDL_Event e{};
      e.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&e);
    }
  }
}

// Decides one pass from the clock and the queue; it changes only s and leaves the running,
// clearing and sleeping to the caller. s.target is a fractional frame position whose whole part is
// compared with count. A negative queued means there is no queue to steer by.
pace_plan plan_pass(pace_state& s, double rate, int sample_rate, double now, uint64_t count, int queued, bool unpaced) {
  pace_plan p;
  // At 44,100 Hz and 60 frames a second this gives 735 samples and 5,880 bytes a frame.
  const int samples_per_frame = int(double(sample_rate) / rate);
  const int frame_bytes = samples_per_frame * 8;
  p.elapsed = now - s.last_time;
  // After a long gap the position starts again from count, so the missed frames aren't owed.
  if (p.elapsed > 2.0) {
    p.restart = true;
    s.last_time = now;
    s.target = double(count);
    return p;
  }
  p.speed = rate;
  if (queued >= 0 && !unpaced && frame_bytes > 0) {
    s.queue_min = std::min(s.queue_min, queued);
    s.queue_max = std::max(s.queue_max, queued);
    // About 0.3 s of sound: 18 frames, or 105,840 bytes, at the rates above.
    const int limit = int(rate * 0.3) * frame_bytes;
    if (queued > limit) {
      if (s.device_stalled) {
        p.clear_queue = true;  // a device found stalled gets no more than it takes
      } else {
        if (s.over_since < 0) s.over_since = now;
        if (now - s.over_since > stall_seconds) {
          p.clear_queue = true;
          s.device_stalled = true;
          s.over_since = -1;
        } else {
          p.over = true;
        }
      }
    } else {
      s.over_since = -1;
    }
    const double base = s.queue_avg > 0 ? s.queue_avg : 3.5 * frame_bytes;
    // The weight grows with the time passed: about 3% after 16 ms, and the whole reading after
    // half a second.
    s.queue_avg = base + std::min(2 * p.elapsed, 1.0) * (double(queued) - base);
    // Steers the average queue towards 3.5 frames by at most 1% of speed. At 60 frames a second,
    // an average of 5.5 gives 59.4 and one of 1.5 gives 60.6.
    const double error = (s.queue_avg / frame_bytes - 3.5) * 0.005;
    p.speed = error < -0.01 ? rate * 1.01 : rate * (1 - std::min(0.01, error));
    // Below one and a half frames of sound, extra frames are asked for: one frame queued gives 3,
    // an empty queue 4.
    if (queued < 12 * samples_per_frame) p.catch_up = int(std::ceil(3.5 - double(queued) / frame_bytes));
  }
  const double pos = s.target + p.elapsed * p.speed;
  // From 100.4, 0.02 s at speed 60 leads to 101.6; with count 100 one frame is due, and the 0.6
  // stays in target for the next pass.
  int64_t due = int64_t(std::floor(pos)) - int64_t(count);
  if (due < 9) {
    s.target = pos;
  } else {
    // Nine or more frames behind is too far to make up, so one runs and the rest are dropped.
    s.target = double(count + 1);
    due = 1;
  }
  const int64_t k = std::max<int64_t>(p.catch_up, due);
  int64_t n = 0;
  if (k >= 1) {
    // Frames run ahead for the queue's sake push target forward too, or they would fall due a
    // second time.
    const double t = std::max(double(count + uint64_t(k)), s.target);
    if (k < 3 || unpaced || due <= p.catch_up) {
      s.target = t;
      n = k;
    } else {
      // Limits a burst. With count 100, position 105.3 and no catch-up, two frames run and target
      // becomes 102.3: the other three are let go, not owed.
      n = p.catch_up >= 3 ? p.catch_up : 2;
      s.target = t - double(k - n);
    }
  }
  if (unpaced) {
    p.run = 1;
    s.target = double(count + 1);
  } else if (p.over) {
    p.run = 0;
    // Capped at one frame ahead, so waiting for the device doesn't build up a debt of frames.
    s.target = std::min(double(count + 1), s.target);
  } else {
    p.run = int(n);
  }
  return p;
}

// Time until target reaches its next whole frame, kept between 0.2 and 2 ms. From 101.6 at speed
// 60 that would be 6.7 ms, so it sleeps 2 and the loop looks at its requests again.
double pace_sleep(const pace_state& s, double speed) {
  const double t = (std::floor(s.target) + 1 - s.target) / speed;
  return std::clamp(t, 0.0002, 0.002);
}

void emulation_loop(emu_args& a) {
  set_thread_interactive();
  host::board& board = *a.board;
  board.start(a.nvram_bytes);
  a.nvram_bytes = board.nvram();  // the image last handed over
  pace_state ps;
  double rate_time = steady_now(), log_time = steady_now();
  ps.last_time = steady_now();
  ps.target = double(board.frame_count());
  uint64_t rate_frames = 0, log_frames = 0;
  int game_run = 0;
  // Static, so each message is said once per process even if the loop is started again.
  static std::atomic<bool> slow_said{false}, stall_said{false};
  const auto restart_pacing = [&] {
    ps.last_time = steady_now();
    ps.target = double(board.frame_count());
  };
  const auto one_frame = [&] {
    run_one_frame(a);
    // Counts frames in a row outside the BIOS; more than 29 of them end the hidden boot.
    game_run = board.in_bios() ? 0 : game_run + 1;
  };

  while (!a.shared->stop.load()) {
    if (a.shared->reset_request.exchange(false)) {
      say(a, format("Pello: off and on again at frame %llu\n", (unsigned long long)board.frame_count()));
      board.reset();
      rate_time = steady_now();
      clear_queue(a);
      a.shared->booting.store(a.boot_hidden && !a.shared->arcade_mode.load());
      restart_pacing();
      rate_frames = 0;
      game_run = 0;
    }
    // The flag is taken before the options are read, so one raised meanwhile is served on the next
    // pass.
    if (a.shared->options_changed.exchange(false)) {
      std::lock_guard<std::mutex> lock(a.shared->options_lock);
      board.set_game_options(a.shared->game_options);
    }
    if (a.shared->hold.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Keeps the held time from counting as frames due.
      restart_pacing();
      continue;
    }
    if (a.shared->booting.load() && (game_run > 29 || board.frame_count() >= 1200)) {
      // The line before the flag: whoever sees the boot over finds it logged.
      say(a, format("Pello: boot: %llu frames in %.1f s, unseen\n", (unsigned long long)board.frame_count(),
                    steady_now() - a.launch_time));
      a.shared->booting.exchange(false);
      clear_queue(a);
      restart_pacing();
    }
    const bool unpaced = a.shared->fast.load() || a.shared->booting.load();
    // The drawing side behind: no more packets for it until it catches up.
    // A recording waits for its own pictures instead (the main thread asks
    // for frames and takes the packets), so it is never held here.
    const bool recording = a.shared->recording.load();
    if (!recording && board.queued_frames() >= 7) {
      sleep_seconds(0.0005);
      continue;
    }
    if (recording) {
      // Recording bypasses the pacing and leaves ps alone, so after more than two seconds of it
      // the first paced pass starts the pacing again.
      if (board.frame_count() < a.shared->record_limit.load()) {
        a.shared->record_started.store(board.frame_count() >= a.record_from);
        one_frame();
      } else {
        sleep_seconds(0.0002);
      }
      continue;
    }

    const double rate = board.frame_rate();
    const double now = steady_now();
    const uint64_t count = board.frame_count();
    const int queued = have_queue(a) && !a.hidden && !unpaced ? queued_bytes(a) : -1;
    const pace_plan plan = plan_pass(ps, rate, board.sample_rate(), now, count, queued, unpaced);
    if (plan.restart) {
      say(a, format("Pello: %.1f s without a frame: the pacing starts again\n", plan.elapsed));
      clear_queue(a);
      continue;
    }
    if (plan.over && !slow_said.exchange(true)) {
      const int frame_bytes = int(double(board.sample_rate()) / rate) * 8;
      say(a, format("sound: %d ms queued (the device is slow or stalled): the game waits for it\n",
                    int(double(queued) * 1000 / (rate * frame_bytes))));
    }
    if (plan.clear_queue) {
      clear_queue(a);
      if (!stall_said.exchange(true))
        say(a, format("sound: the device took nothing for %.0f s: its queue is cleared and the game goes on\n",
                      stall_seconds));
    }
    int ran = 0;
    // Stop and hold are checked before each frame, so either can cut a batch short.
    for (; ran < plan.run && !a.shared->stop.load() && !a.shared->hold.load(); ++ran) one_frame();
    if (ran > 0) {
      const double t_after = steady_now();
      const uint64_t frames = board.frame_count();
      if (t_after - rate_time >= 1.0) {
        a.shared->measured_rate.exchange(double(frames - rate_frames) / (t_after - rate_time));
        rate_frames = frames;
        rate_time = t_after;
      }
      if (t_after - log_time >= 10.0) {
        const int frame_bytes = int(double(board.sample_rate()) / rate) * 8;
        const auto ms = [&](int bytes) { return int(double(bytes) * 1000 / (rate * frame_bytes)); };
        say(a, format("Pello pace: %.1f frames/s, sound queued %d-%d ms\n",
                      double(frames - log_frames) / (t_after - log_time),
                      ps.queue_min == 0x7fffffff ? 0 : ms(ps.queue_min), ms(ps.queue_max)));
        log_frames = frames;
        ps.queue_min = 0x7fffffff;
        ps.queue_max = 0;
        log_time = t_after;
      }
      // Set to the time before the frames ran, so that the time they took counts in the next pass.
      ps.last_time = now;
    } else {
      sleep_seconds(pace_sleep(ps, plan.speed));
      ps.last_time = now;
    }
  }
  // The final image is handed over whether or not it changed, since the periodic check may be up
  // to 600 frames old.
  std::lock_guard<std::mutex> lock(a.shared->nvram_lock);
  a.shared->nvram_out = board.nvram();
  a.shared->nvram_dirty = true;
}

}  // namespace pello
