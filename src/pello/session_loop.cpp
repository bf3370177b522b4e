// The second game's main loop: events and keys, the menu, the input hand-
// over, the pictures at the display's pace, the GPU's check on the game's
// pictures, and the test hooks. The main thread never runs a frame.
#include <SDL3/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "frame/links.h"
#include "frame/update_check.h"
#include "input/pads.h"
#include "input/test_pads.h"
#include "pello/session.h"
#include "pello/text.h"

namespace pello {

namespace {

void sleep_ns(uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

// Read from the environment once and kept. The variable counts when it is set at all, whatever its
// value.
bool test_fast() {
  static const bool on = std::getenv("ZK2_TEST_FAST") != nullptr;
  return on;
}

}  // namespace

// Sets the clocks and counters that pass() and its helpers share, then runs passes until something
// clears running: a quit signal or event, the end of a recording, or its failure in a hidden run.
void session::loop() {
  running = true;
  pass_count = 0;
  // A full credit makes the first picture due at once.
  picture_credit = 1.0;
  // A guess of 60 Hz until draw_and_present has read the display's own rate.
  refresh_period = 1.0 / 60.0;
  window_shown = hidden;
  loop_start = show_at = fps_at = title_at = steady_now();
  last_pass_ns = vsync_checked_ns = display_checked_ns = SDL_GetTicksNS();
  nvram_save_at = SDL_GetTicksNS() + 60'000'000'000ull;
  gpu_check_pending = gpu_check_done = false;
  // A test run's overlay keeps the time of its passes, one frame each.
  if (quit_after >= 0) set_menu_clock([this] { return 1000 + uint64_t(double(pass_count) * 1000.0 / 57.52416); });
  while (running) pass();
  if (quit_after >= 0) set_menu_clock(nullptr);
}

// One turn of the main thread, in a fixed order: quit signal, test input, events, hold and sound,
// menu closing, controls, recording, then the picture and its drawing. Input comes before the
// recording step because that step may wait for the emulation thread to run the frames that use
// it.
void session::pass() {
  if (const std::string quit = links::quit_signal_line(); !quit.empty()) {
    // Ctrl-C, SIGTERM or SIGHUP: the Quit of the menu, with every save.
    say(quit);
    running = false;
    return;
  }
  // The test's key is queued before the events are polled, so it takes the same path as a real
  // key, and in the same pass. It is marked as no repeat because the key handlers drop repeats.
  if (const std::string* word = menu_key_due(menu_keys, pass_count)) {
    const SDL_Scancode sc = menu_key_scancode(*word);
    if (sc != SDL_SCANCODE_UNKNOWN) {
      SDL_Event e{};
      e.type = SDL_EVENT_KEY_DOWN;
      e.key.windowID = SDL_GetWindowID(win.window);
      e.key.scancode = sc;
      e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, true);
      e.key.down = true;
      e.key.repeat = false;
      SDL_PushEvent(&e);
    }
  }
  ++pass_count;
  if (test_pad) {
    bool buttons[26];
    test_pad_buttons(test_pad_events, pass_count, shared.frame_published.load(), buttons);
    for (int b = 0; b < 26; ++b) SDL_SetJoystickVirtualButton(test_pad, b, buttons[b]);
  }
  // window_moved and refit_pending were set by the events of the pass before. Handling them here,
  // once, turns a burst of resize events into one step. Both are cleared before polling, so what
  // new events set is kept for the next pass.
  if (window_moved && win.remember_window_place(settings)) settings_dirty = true;
  if (refit_pending) {
    fit_window_size();
    if (menu_ready) menu->refresh();
  }
  // Taken before the events are handled. Compared with menu_open afterwards, it shows a menu that
  // closed during this pass.
  menu_open_at_start = menu_ready && menu->shown;
  refit_pending = false;
  window_moved = false;

  SDL_Event e;
  while (SDL_PollEvent(&e)) handle_event(e);
  if (wizard && wizard->running()) wizard->poll();

  const bool menu_open = menu_ready && menu->shown;
  const bool want_hold = user_paused || menu_open;
  // Stream and flag are touched only when the hold changes, so the sound stops and starts together
  // with the game.
  if (want_hold != shared.hold.load()) {
    shared.hold.store(want_hold);
    if (audio_stream) {
      if (want_hold)
        SDL_PauseAudioStreamDevice(audio_stream);
      else
        SDL_ResumeAudioStreamDevice(audio_stream);
    }
  }
  // Runs in the pass where the menu closed and before take_input, so the closing steps clear the
  // controls before new ones are read.
  if (menu_open_at_start && !menu_open) close_menu_steps();
  shared.arcade_mode.store(settings.arcade_mode);
  take_input();
  recording_step();

  const uint64_t now_ns = SDL_GetTicksNS();
  if (now_ns - vsync_checked_ns > 1'000'000'000ull) {
    int v = 0;
    // Asked about once a second, since vsync can change while the game runs. A failed query counts
    // as off.
    vsync_on = SDL_GetRenderVSync(win.renderer, &v) && v != 0;
    vsync_checked_ns = now_ns;
  }
  bool made_new = false;
  pace_and_picture(made_new);

  // The window stays hidden until there is a picture and the boot is over. In a hidden run
  // window_shown starts true, so this never opens it.
  if (pic.picture && !window_shown && !shared.booting.load()) {
    SDL_ShowWindow(win.window);
    SDL_RaiseWindow(win.window);
    window_shown = true;
    say(format("Pello: first picture %.1f s after launch\n", steady_now() - launch_time));
  }
  // The marker outlasts the first shown picture by 15 seconds. Until the window is up and a
  // picture was counted, no deadline is set and the marker stays.
  if (!gpu_marker_pending.empty()) {
    if (marker_deadline == 0 && window_shown && pictures_shown > 0) {
      marker_deadline = SDL_GetTicks() + 15000;
      // The GPU started and showed a picture: an end the player asks for
      // from now on is no driver's crash, however quick.
      links::remove_at_immediate_end(gpu_marker_pending);
    }
    if (marker_deadline != 0 && SDL_GetTicks() >= marker_deadline) remove_gpu_marker();
  }
  gpu_game_check();
  if (st.updates) {
    // The answer of the frame's update check: logged and kept in the settings
    // (the first game's menu offers the release; its note comes there).
    const std::string line = update_check::take_result(*st.updates, settings, settings_dirty);
    if (!line.empty()) say(line);
  }
  if (notice.pending && window_shown && menu_ready) {
    notice.pending = false;
    const tr::line line(tr::CPU_NOTICE, {{"why", notice.why}, {"todo", notice.what_to_do}});
    menu->toast_line(line, 12);
    say("the notice: " + line.en() + "\n");
  } else if (!pic.picture && !shared.booting.load()) {
    update_picture_texture();
  }
  tell_save_failures();
  // Set back to -1 before the reset, so it happens once.
  if (test_reset_at >= 0 && shared.frame_published.load() >= uint64_t(test_reset_at)) {
    say(format("test: frame %llu: reset (F3)\n", (unsigned long long)shared.frame_published.load()));
    test_reset_at = -1;
    reset_game();
  }
  test_picture_shot();

  // Nobody can see the window: the pass waits one refresh instead of drawing, and show_at moves
  // with the clock so that drawing resumes without a backlog.
  if (occluded) {
    sleep_ns(uint64_t(refresh_period * 1e9));
    show_at = steady_now() + refresh_period;
    return;
  }
  const bool started = rec && rec->begun();
  // Passes that draw: a new picture, vsync (where the present paces the loop), an open menu that
  // must stay live, no picture yet, or a recording. The others sleep below.
  if (made_new || vsync_on || (menu_ready && menu->shown) || !pic.picture || started) {
    draw_and_present(made_new);
    return;
  }
  const double cap = settings.frame_limit < 0    ? 1.0 / refresh_period
                     : settings.frame_limit == 0 ? 1e6
                                                 : settings.frame_limit;
  // Sleeps until the next picture is due, between 0.2 and 2 ms so that input stays quick. At a cap
  // of 60, credit 0.9 gives 0.1 / 60, or 1.7 ms; credit 0.4 would give 10 ms and is cut to 2.
  // Without a limit (1e6) it is 0.2 ms.
  const double t = std::clamp((1.0 - picture_credit) / cap, 0.0002, 0.002);
  sleep_ns(uint64_t(t * 1e9));
}

// A save that failed and was not told yet: a toast over the game once the
// toast before it has gone (so that each is seen), and the log.
void session::tell_save_failures() {
  tr::text failed;
  // take() stands last on purpose: the tests before it end the condition early, so a failure is
  // taken off the list only when it can be shown now.
  if (!window_shown || !menu_ready || notice.pending || !menu->toast_text.empty() || !save_failures.take(failed))
    return;
  menu->toast(tr::get(failed), 8);
  say(std::string("save failed, the player told: ") + tr::get(failed, tr::lang::en) + "\n");
}

// Borderless is tested first because the window's fullscreen flag isn't asked in that mode: there
// the toggle always turns fullscreen off.
void session::fullscreen_toggle() {
  if (win.ws.borderless)
    set_fullscreen(false);
  else
    set_fullscreen(!(SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN));
}

// Works in two stages. The switch does the window's own bookkeeping: a case that returns has used
// the event up, one that breaks passes it on. Then the menu gets it, and only what the menu
// refuses reaches the pads, the picture's shape and the game's keys.
void session::handle_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_EVENT_QUIT: running = false; break;
    case SDL_EVENT_WINDOW_MOVED:
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_RESTORED: window_moved = true; break;
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN: {
      const bool on = e.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN;
      // In borderless mode the events don't touch the setting. Otherwise it follows the window,
      // also when the system and not the game made the change.
      if (!win.ws.borderless && settings.fullscreen != on) {
        settings.fullscreen = on;
        settings_dirty = true;
      }
      // Back in a window with a fixed scale, the size is fitted again, in the next pass.
      if (!on && settings.window_scale > 0) refit_pending = true;
      break;
    }
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
      // Looks for a resize by the player. A size equal to the last fit is the echo of our own
      // resize, and fullscreen, borderless or a refit still to come don't count.
      if (settings.window_scale > 0 && !refit_pending && !win.ws.borderless &&
          !(SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN) &&
          !(e.window.data1 == win.ws.fit_px_w && e.window.data2 == win.ws.fit_px_h)) {
        int pw = 0, ph = 0;
        SDL_GetWindowSize(win.window, &pw, &ph);
        // The window size is unchanged but the pixels differ. A window fitted at 640x480 with
        // 1280x960 pixels that reports 640x480 pixels has moved to a display of another density:
        // it is fitted again and keeps its scale.
        if (pw == win.ws.fit_pt_w && ph == win.ws.fit_pt_h) {
          refit_pending = true;  // the display's pixel density changed
        } else {
          say(format("window size: resized to %d x %d pixels: Free\n", e.window.data1, e.window.data2));
          // The player chose another size: 0 is the Free setting, which ends the fitting.
          settings.window_scale = 0;
          settings_dirty = true;
          if (menu_ready) menu->refresh();
        }
      }
      break;
    case SDL_EVENT_RENDER_TARGETS_RESET:
    case SDL_EVENT_RENDER_DEVICE_RESET:
      // The renderer's textures are lost here. The menu is told through textures_lost and the
      // event goes no further; the picture is made again by a later pass.
      release_textures();
      // The colour shader goes while its device is there; it is made again
      // when the colours next need it.
      colours.release();
      colours.use_renderer(win.renderer, [this](const std::string& line) { say(line); });
      if (menu_ready) menu->textures_lost();
      return;
    case SDL_EVENT_JOYSTICK_ADDED: pads::map_unknown(); return;
    case SDL_EVENT_KEY_DOWN:
      // Taken before the menu sees the key, so fullscreen works while it is open. While the menu
      // captures an event the key goes to it instead. With the menu closed, handle_key does the
      // same job.
      if (!e.key.repeat && menu_ready && menu->shown && !menu->capture_event &&
          ((e.key.scancode == SDL_SCANCODE_RETURN && (e.key.mod & SDL_KMOD_ALT)) ||
           e.key.scancode == SDL_SCANCODE_F11)) {
        fullscreen_toggle();
        return;
      }
      break;
    default: break;
  }
  if (menu_ready && menu->handle_event(e)) return;
  if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED) {
    open_pads();
    return;
  }
  if (e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED && shape == 0) {
    update_picture_shape();
    return;
  }
  if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) handle_key(e);
}

// Gets key presses the menu didn't take, without repeats, so a held key acts once.
void session::handle_key(const SDL_Event& e) {
  const SDL_Keymod mod = e.key.mod;
  switch (e.key.scancode) {
    case SDL_SCANCODE_F:
      // F is a plain letter that the player may have given to a control; then, or with Ctrl, Alt
      // or GUI held, it doesn't switch fullscreen.
      if (!(mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)) && !key_bound(settings.controls, SDL_SCANCODE_F))
        fullscreen_toggle();
      break;
    // Only flips the flag: pass() works out the hold after the events, so the game stops in the
    // same pass.
    case SDL_SCANCODE_P: user_paused = !user_paused; break;
    case SDL_SCANCODE_RETURN:
      if (mod & SDL_KMOD_ALT) fullscreen_toggle();
      break;
    case SDL_SCANCODE_ESCAPE: open_pause_menu(); break;
    case SDL_SCANCODE_F3: reset_game(); break;
    case SDL_SCANCODE_F5: next_render_scale(); break;
    case SDL_SCANCODE_F6: set_picture_shape(shape + 1); break;
    case SDL_SCANCODE_F9:
      settings.frame_timings = !settings.frame_timings;
      settings_dirty = true;
      if (!settings.frame_timings) set_plain_title();
      break;
    case SDL_SCANCODE_F11: fullscreen_toggle(); break;
    case SDL_SCANCODE_F12: screenshot(); break;
    default: break;
  }
}

// Steps through 1 to 6 and round again: 3 gives 4, 6 gives 6 % 6 = 0 and so 1, and a 0 or negative
// setting also gives 1. The settings and the board's options must carry the same scale.
void session::next_render_scale() {
  const int s = settings.scale % 6 <= 0 ? 0 : settings.scale % 6;
  settings.scale = s + 1;
  options.scale = settings.scale;
  settings_dirty = true;
  board->set_picture_options(options);
  set_plain_title();
  log_render_state("the render scale");
}

// Only asks for the reset through the shared flag. The menu is closed and the pause ended first,
// since either would keep the game on hold.
void session::reset_game() {
  if (menu_ready) menu->close();
  user_paused = false;
  shared.reset_request.exchange(true);
}

// Puts into effect what was changed in the menu, once, when it closes. The controls are zeroed
// first, so nothing held in the menu stays on in the game.
void session::close_menu_steps() {
  shared.input.cabinet.store(0), shared.input.player1.store(0), shared.input.player2.store(0);
  input_mem.hold_all();
  // A failed save leaves settings_dirty set, so the next close or the shutdown tries again.
  if (settings_dirty && quit_after < 0 && save_settings()) settings_dirty = false;
  bool restart = false;
  if (arcade_read) {
    // Compared with what was read, so a menu left without changes doesn't restart the game. The
    // copy is dropped either way, so it isn't compared again at the next close.
    if (arcade_edit != *arcade_read) {
      board->set_arcade_settings(arcade_edit);
      restart = true;
    }
    arcade_read.reset();
  }
  // handed_arcade_mode is the mode the board was last given. A setting switched there and back in
  // the menu compares equal and costs no restart.
  if (settings.arcade_mode != handed_arcade_mode) {
    shared.input.auto_coin.store(!settings.arcade_mode);
    board->set_play_style(!settings.arcade_mode, board->saved_coin_setting());
    {
      // The option and its changed flag are set under one lock, so a reader holding it sees both
      // or neither.
      std::lock_guard<std::mutex> lock(shared.options_lock);
      shared.game_options.free_play_notices = !settings.arcade_mode;
      shared.options_changed.exchange(true);
    }
    handed_arcade_mode = settings.arcade_mode;
    restart = true;
  }
  if (restart) {
    say("Pello: the arcade settings or Play style changed: the game restarts\n");
    reset_game();
  }
  // Last, so that it compares the coin setting as the changes above left it.
  save_coins();
}

// Reads keyboard and pads into the shared atomics for the emulation thread. The cabinet and player
// values are states, replaced in each pass; starts and coins are counts that are added to. With
// the menu open the states are zero, so the game sees nothing held.
void session::take_input() {
  if (menu_ready && menu->shown) {
    shared.input.cabinet.exchange(0), shared.input.player1.exchange(0), shared.input.player2.exchange(0);
    return;
  }
  int n = 0;
  const bool* state = SDL_GetKeyboardState(&n);
  const bool* keys = state;
  // Test keys need a copy they can be written to. The copy also has 512 entries when SDL gives
  // fewer, with the missing ones false, so scancodes below 512 stay in range.
  if (!test_keys.empty() || n < 512) {
    std::fill(keys_copy, keys_copy + 512, false);
    std::copy(state, state + std::min(n, 512), keys_copy);
    const uint64_t frame = shared.frame_published.load();
    // A test key is held for 8 frames: one set for frame 100 is down from 100 to 107. Testing
    // frame >= k.frame first keeps the unsigned subtraction from wrapping.
    for (const test_key& k : test_keys)
      if (k.scancode < 512 && frame >= k.frame && frame - k.frame < 8) keys_copy[k.scancode] = true;
    keys = keys_copy;
  }
  const pad_reading pads[2] = {read_pad(player_pads[0]), read_pad(player_pads[1])};
  const pass_input in = read_input(keys, settings.controls, pads, shared.input.auto_coin.load(), input_mem);
  shared.input.cabinet.exchange(in.cabinet);
  shared.input.player1.exchange(in.player[0]);
  shared.input.player2.exchange(in.player[1]);
  for (int p = 0; p < 2; ++p) {
    // Added rather than stored, so presses of several passes add up and a later pass can't wipe
    // out one not yet used.
    if (in.start_presses[p]) shared.input.start_presses[p].fetch_add(in.start_presses[p]);
    if (in.coin_presses[p]) shared.input.coin_presses[p].fetch_add(in.coin_presses[p]);
  }
  shared.fast.store(keys[SDL_SCANCODE_TAB] || test_fast());
  switch (in.action) {
    case ask_picture_shape: set_picture_shape(shape + 1); break;
    case ask_render_scale: next_render_scale(); break;
    case ask_menu:
      open_pause_menu();
      // The hold for the menu is set only in the next pass, so the states stored a few lines up
      // are cleared here, or the game could still run on them.
      shared.input.cabinet.exchange(0), shared.input.player1.exchange(0), shared.input.player2.exchange(0);
      input_mem.hold_all();
      break;
    default: break;
  }
}

// Decides whether this pass gets a picture. Credit grows with time at cap pictures a second and a
// shown picture costs 1: at a cap of 60, a pass of 10 ms adds 0.6. A negative limit follows the
// display, and 0 means no limit.
void session::pace_and_picture(bool& shown) {
  const double cap = settings.frame_limit < 0    ? 1.0 / refresh_period
                     : settings.frame_limit == 0 ? 1e6
                                                 : settings.frame_limit;
  const uint64_t now_ns = SDL_GetTicksNS();
  // At most two pictures can be owed, so a long stall isn't followed by a rush of them.
  picture_credit = std::min(picture_credit + double(now_ns - last_pass_ns) * cap / 1e9, 2.0);
  const bool started = rec && rec->begun();
  // With vsync and a cap of at least 95% of the refresh rate, the present itself sets the pace and
  // credit isn't asked for. At 60 Hz that means a cap of 57 or more.
  const bool paced = !hidden && vsync_on && cap >= 0.95 / refresh_period;
  const bool due = paced || picture_credit >= 1.0 || started;
  const SDL_WindowFlags flags = SDL_GetWindowFlags(win.window);
  // A hidden run has no visible window by design, so it doesn't count as covered.
  occluded = window_shown && !hidden && (flags & (SDL_WINDOW_OCCLUDED | SDL_WINDOW_MINIMIZED));
  bool allowed = !shared.booting.load() && !occluded;
  // Before the recording begins, only one pass in 60 may make a picture, so the run gets to its
  // first frame sooner.
  if (rec && shared.recording.load() && !started) allowed = allowed && pass_count % 60 == 0;
  const bool made = board->picture(allowed && (picture_credit >= 1.0 || cap >= 0.95 * board->frame_rate()));
  shown = made;
  if (allowed && board->smooth() && due) {
    // A recording takes its moment from the count of recorded pictures, not from the clock, so its
    // motion doesn't depend on how fast the passes run.
    const double when = started ? record_time() : show_at;
    shown = board->smooth_picture(trace_file ? &trace_note : nullptr, when) || made;
  }
  if (shown) {
    picture_credit -= 1;
    update_picture_texture();
    // A picture that was due for another reason than credit leaves no debt: 0.3 - 1 gives -0.7,
    // put back to 0.
    picture_credit = std::max(picture_credit, 0.0);
    ++pictures_shown;
  }
  last_pass_ns = now_ns;
}

// Runs in steps over many passes. It starts once, from frame 900 on, when the game is past the
// BIOS and drawn by the GPU; then it asks for the result until that is no longer negative.
// gpu_check_pending stays set, so a loop makes one check. A result of 0 moves this run to the CPU
// picture.
void session::gpu_game_check() {
  if (!gpu_check_pending) {
    if (!shared.booting.load() && shared.frame_published.load() >= 900 && !board->in_bios() && !picture_on_cpu()) {
      board->gpu_check_begin();
      gpu_check_pending = true;
    }
    return;
  }
  if (gpu_check_done) return;
  std::string text;
  const int r = board->gpu_check(&text);
  if (r < 0) return;
  gpu_check_done = true;
  say("Pello: the GPU's check on the game's pictures: " + text + ": " +
      (r == 1 ? "kept on the GPU" : "the picture on the CPU for this run") + "\n");
  if (r == 0) {
    gpu_check_failed = true;
    board->gpu_give_up();
    note_renderer_fallback(tr::CPU_WHY_WRONG, tr::CPU_TODO_UPDATE_MAC);
  }
}

// Draws from back to front: black, the picture, the screen filter, then the menu. Counters and
// title are brought up to date on the way, and the present ends the frame.
void session::draw_and_present(bool made_new) {
  SDL_Renderer* r = win.renderer;
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  colour_active = !colours_neutral(settings.crt_colours, settings.brightness, settings.gamma);
  // The colour pass works on the pixels on their way to the texture: a
  // picture drawn by the GPU straight into its own texture can't take it.
  colour_failed = colour_active && pic.picture && !picture_is_raw;
  if (colour_failed && !colour_fail_said) {
    colour_fail_said = true;
    say("CRT colours, brightness and gamma: not on this renderer (the GPU's own picture)\n");
  }
  if (pic.picture) {
    // New colours also reach a picture that stands still, as when the menu is open and no new one
    // is made.
    if (colours_changed()) recolour_picture();
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(r, &w, &h);
    const double a = options.aspect;
    double pw = w, ph = h;
    // Fits the picture into the window at its aspect. At 1920x1080 and 4:3, 1920 / (4/3) = 1440 is
    // more than 1080, so it becomes 1440x1080 with its edges at 240 and 1680. Both edges are
    // rounded to whole pixels and the width taken between them.
    if (double(w) / a > double(h))
      pw = double(h) * a;
    else
      ph = double(w) / a;
    const double x0 = std::round((w - pw) / 2), y0 = std::round((h - ph) / 2);
    const double x1 = std::round((w - pw) / 2 + pw), y1 = std::round((h - ph) / 2 + ph);
    const SDL_FRect rect = {float(x0), float(y0), float(x1 - x0), float(y1 - y0)};
    draw_scaled(r, pic.picture, &rect);
    if (settings.screen_filter != 0 && rect.w >= 1 && rect.h >= 1) glass.draw(r, rect, settings.screen_filter, 448);
  }

  const double now = steady_now();
  // The rate is divided by the time really passed, since a pass seldom falls on the full second.
  if (now - fps_at >= 1.0) {
    const double rate = double(pictures_shown - shown_at_fps) / (now - fps_at);
    if (menu_ready) menu->set_fps(settings.show_fps ? format("%.0f FPS", rate) : std::string());
    if (pace_log)
      say(format("Pello: %.1f frames a second run, %.1f pictures shown, %dx, %s\n", shared.measured_rate.load(), rate,
                 settings.scale, shape_name(shape)));
    fps_at = now;
    shown_at_fps = pictures_shown;
  }
  if (now - title_at >= 2.0) {
    const double elapsed = now - title_at;
    // exchange(0) reads and clears in one step, so nothing the other thread adds in between is
    // lost. It happens even when no title is shown, so that later figures don't cover older time.
    const uint64_t busy = shared.stats.busy_ns.exchange(0), frames = shared.stats.frames_run.exchange(0),
                   worst = shared.stats.worst_ns.exchange(0), dropouts = shared.stats.dropouts.exchange(0);
    if (settings.frame_timings && !shared.hold.load()) {
      const std::string title = format(
          "Zorvak Pello  %dx  %.1f frames/s  %.1f shown/s  load %.0f%%  game %.1f ms/frame (worst %.1f)  sound "
          "dropouts %llu",
          settings.scale, double(frames) / elapsed, double(pictures_shown - shown_at_title) / elapsed,
          double(busy) / 1e9 / elapsed * 100, frames ? double(busy) / 1e6 / double(frames) : 0.0, double(worst) / 1e6,
          (unsigned long long)dropouts);
      SDL_SetWindowTitle(win.window, title.c_str());
      say(title + "\n");
    }
    shown_at_title = pictures_shown;
    title_at = now;
  }
  if (menu_ready) menu->render(true);
  // Window shots and the recording read the finished frame, menu included. They must come before
  // the present, after which the back buffer's content can't be relied on.
  window_shot();
  record_picture();
  SDL_RenderPresent(r);
  if (trace_file)
    std::fprintf(trace_file, "%lld %.3f %.3f %llu %c %s\n", (long long)pass_count, (steady_now() - loop_start) * 1000,
                 (show_at - loop_start) * 1000, (unsigned long long)shared.frame_published.load(), made_new ? 'N' : '-',
                 trace_note.c_str());

  const uint64_t now_ns = SDL_GetTicksNS();
  if (now_ns - display_checked_ns > 1'000'000'000ull) {
    display_checked_ns = now_ns;
    if (const SDL_DisplayMode* m = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(win.window)))
      if (m->refresh_rate > 20) refresh_period = 1.0 / double(m->refresh_rate);
  }
  const double next = show_at + refresh_period, later = steady_now() + refresh_period;
  // The next showing time stays on an even grid while that is within half a refresh of the clock.
  // At 60 Hz (16.7 ms) a pass 3 ms late keeps the grid; one 20 ms late starts it anew from now.
  show_at = std::fabs(next - later) < 0.5 * refresh_period ? next : later;
  if (hidden) sleep_ns(4'000'000);
  // Save about once a minute, so a crash loses little. save_nvram returns at once when nothing
  // changed.
  if (SDL_GetTicksNS() >= nvram_save_at) {
    nvram_save_at = SDL_GetTicksNS() + 60'000'000'000ull;
    if (quit_after < 0) save_nvram();
  }
}

}  // namespace pello
