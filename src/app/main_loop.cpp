/*
 * Drives the program pass by pass: each pass takes the events and the online handling, runs the
 * board frames the clock says are owed, makes a picture, presents it and waits for the next. One
 * more frame may be posted to the game's thread to run during the present, and its follow-up work
 * is done on the loop's own thread once it has finished. The menu, a pause and the background hold
 * offline frames and keep resetting the clock, so that held time is not owed later. Frames report
 * through may_show_ and held_back_, which the picture step reads after them.
 */
#include "app/main_loop.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/png.h"
#include "frame/links.h"
#include "frame/screenshots.h"
#include "frame/sysinfo.h"
#include "input/pads.h"
#include "net/zk2net/input_word.h"
#include "net/zk2net/score.h"

main_loop::main_loop(game_board& board, render_frame& render, SDL_AudioStream* stream, app_settings& s,
                     bool& settings_dirty, input_script* script, const loop_options& o)
    : pace_stats(board, render, render.screen, s, settings_dirty, pending_notes, stream, o.hidden, o.pace_log,
                 o.game_thread, read_governor_switches(o.hidden, o.quit_after >= 0)),
      board_(board),
      render_(render),
      screen_(render.screen),
      stream_(stream),
      s_(s),
      dirty_(settings_dirty),
      script_(script),
      opt_(o),
      freecam_(board.freecam(), {}) {
  render_.running = &running_;
  // Both switches come from one option, so the scene sync and the board's deferred mode start out
  // on together or off together.
  sync.on = o.scene_sync;
  board.set_deferred(o.scene_sync);
  start_ns_ = SDL_GetTicksNS();
  clock.start(start_ns_);
  // A test run's overlay keeps the time of its passes, one frame each.
  if (o.quit_after >= 0) set_menu_clock([this] { return 1000 + uint64_t(double(pass_number) * 1000.0 / 57.52416); });
  // Nanoseconds: the settings are first looked at 3 s after the start, and the NVRAM falls due 60
  // s after that, 63 s in.
  settings_tick_ = start_ns_ + 3000000000ull;
  nvram_due_ = settings_tick_ + 60000000000ull;
  // These callbacks, like the hooks and the menu clock, capture this, so the loop must stay at one
  // address for as long as they may be called.
  pace_stats.judge_screen = [this] { judge_screen(); };
  pace_stats.effective_rate = [this] { return effective_rate; };
  pace_stats.sync_delay = [this] { return sync.delay; };
  pace_stats.log = [this](const std::string& line) { log(line); };
  // When the file can't be opened the pointer stays null, and after_frame then skips the log.
  if (!o.ram_log.empty()) ram_log_ = std::fopen(o.ram_log.c_str(), "w");
  pads::open_all(pads_, s.controls[0].pad_choice, s.controls[1].pad_choice, false);
  touch_found = touch_screen_listed();
  keys_.parse(o.keys);
  // The test pads and the test stick, driven pass by pass; the pads due at
  // start are plugged in before the players' pads are chosen.
  if (!o.pad_keys.empty()) {
    test_pads_.parse(o.pad_keys);
    if (test_pads_.has_start_events()) {
      test_pads_.step(0);
      // SDL has to take in the pads just plugged in before open_pads looks for them; the open_all
      // above ran without them.
      SDL_UpdateJoysticks();
      open_pads();
    }
  }
  if (!o.test_vjoy.empty() && o.test_stick) stick_items_ = test_stick::parse(o.test_vjoy);
  if (!o.harness.picture_log.empty()) picture_log.open(o.harness.picture_log);
  {
    freecam_frame::hooks h;
    // Mode 3: an online match played (watching one is not).
    h.online_match_active = [this] { return online.mode && online.mode() == 3; };
    h.toast = [this](const std::string& text) {
      if (menu) menu->toast(text, 4);
    };
    h.log = [this](const std::string& line) { log(line); };
    h.paused = [this] { return paused; };
    h.set_paused = [this](bool on) { paused = on; };
    h.quit = [this] { running_ = false; };
    h.redraw_kept = [this] {
      game_thread_.wait();
      render_.path.redraw_kept();
    };
    h.shot = [this](const std::string& path) {
      std::error_code ec;
      std::filesystem::create_directories("build", ec);
      bitmap_rgb32 shot;
      grab_picture(shot);
      if (!write_png(path, shot.pixels, shot.width, shot.height, false)) log("couldn't write " + path + "\n");
    };
    // The initialiser list built this member with empty hooks. It is replaced now that the hooks
    // exist, and before start_tests, so that the tests start on the one that has them.
    freecam_ = freecam_frame(board.freecam(), h);
    freecam_.start_tests(o.has_freecam_path ? o.freecam_path.c_str() : nullptr,
                         o.has_freecam_script ? o.freecam_script.c_str() : nullptr);
  }
  if (!o.harness.flicker.empty()) flicker.open(o.harness.flicker, o.harness.flicker_min, o.harness.flicker_from);
  if (!o.poke.empty()) {
    unsigned addr = 0, value = 0;
    unsigned long long frame = 0;
    // Address and value are hexadecimal, the frame decimal: 1F=80@600 writes 0x80 to work RAM at
    // 0x1F once 600 frames have run. All three must be read or the poke stays off, and the value
    // keeps its low eight bits.
    if (std::sscanf(o.poke.c_str(), "%x=%x@%llu", &addr, &value, &frame) == 3) {
      poke_on_ = true;
      poke_addr_ = addr, poke_value_ = uint8_t(value), poke_frame_ = frame;
    }
  }
}

// The menu clock goes first because its function reads this object. The game's thread is then
// waited for, since a frame it still runs uses the board and members of this loop, and render_
// drops its pointer to running_ before that member goes away.
main_loop::~main_loop() {
  if (opt_.quit_after >= 0) set_menu_clock(nullptr);
  game_thread_.wait();
  render_.running = nullptr;
  for (SDL_Gamepad*& pad : pads_)
    if (pad) SDL_CloseGamepad(pad), pad = nullptr;
  // Last opened first, and each joystick is closed before the virtual device behind it is
  // detached.
  for (auto it = test_pads_.pads.rbegin(); it != test_pads_.pads.rend(); ++it) {
    if (it->joystick) SDL_CloseJoystick(it->joystick);
    if (it->id) SDL_DetachVirtualJoystick(it->id);
  }
  if (ram_log_) std::fclose(ram_log_);
  if (flicker.on()) log(flicker.totals_line());
}

void main_loop::log(const std::string& line) { std::fputs(line.c_str(), stderr); }

// Reads which player and which range of frames: 1@600-900 gives player 1 from 600 to 900, 2@600
// gives player 2 from 600 with no end, and a plain 1 covers the whole run. Null text, or a number
// other than 1 or 2, leaves player 0 and the full range.
void parse_ko(const char* text, int& player, uint64_t& from, uint64_t& to) {
  player = 0, from = 0, to = UINT64_MAX;
  if (!text) return;
  const int p = std::atoi(text);
  if (p != 1 && p != 2) return;
  player = p;
  const char* at = std::strchr(text, '@');
  if (!at) return;
  from = std::strtoull(at + 1, nullptr, 10);
  if (const char* dash = std::strchr(at + 1, '-')) to = std::strtoull(dash + 1, nullptr, 10);
}

// Takes the next free name in the folder, with last_shot_ carried from one call to the next. A
// failed write is logged and also handed to save_failures, from which tell_save_failures makes the
// toast. The caller waits for the game's thread first, as save_shown may have to draw from the
// board.
void main_loop::screenshot() {
  const std::string folder = opt_.data_folder + "/Screenshots";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = next_screenshot(folder, "zk2", last_shot_,
                                           [](const std::string& p) { return std::filesystem::exists(p); });
  if (path.empty()) {
    log("screenshot: no free name left in " + folder + ": none saved\n");
    return;
  }
  if (save_shown(path)) return;
  log("screenshot: couldn't write " + path + "\n");
  if (save_failures) save_failures->failed(save_notices::screenshot);
}

bool main_loop::save_shown(const std::string& path) {
  // The picture shown, at the shown scale; before the first, the board's,
  // averaged down when the board draws supersampled.
  bitmap_rgb32 shot = render_.path.shown();
  if (shot.width <= 0) {
    board_.render(shot);
    downscale_shown(shot);
  }
  return write_png(path, shot.pixels, shot.width, shot.height, false);
}

// With supersampling the board draws A times the shown scale: averaged down.
void main_loop::downscale_shown(bitmap_rgb32& shot) {
  // The factor between the board's scale and the shown one: a board at 4 with 2 shown gives 2, so
  // 1280 x 960 becomes 640 x 480. A shown scale of 0 or less counts as no supersampling, and a
  // picture smaller than the factor is left as it is, since the division would give it a side of
  // 0.
  const int a = render_.effective > 0 ? board_.render_scale() / render_.effective : 1;
  if (a > 1 && shot.width >= a && shot.height >= a) {
    bitmap_rgb32 shown(shot.width / a, shot.height / a);
    downscale_picture(shot, a, shown.pixels, shown.pitch);
    shot = shown;
  }
}

// Redraws the kept picture from the board. The waits come in this order because a frame on the
// game's thread can still start drawing: first the frame ends, then the drawing it left behind,
// and then the board can be asked for another picture.
void main_loop::grab_picture(bitmap_rgb32& out) {
  game_thread_.wait();
  board_.render_wait();
  out = board_.redraw_picture(render_.path.kept_desc);
  downscale_shown(out);
}

void main_loop::toggle_fullscreen() { render_.toggle_fullscreen(); }

void main_loop::cycle_render_scale() {
  game_thread_.wait();
  // Steps through 1 to 6 and round again: 5 % 6 + 1 is 6, and 6 % 6 + 1 is 1.
  render_.set_render_scale(render_.player_scale % 6 + 1, true);
}

void main_loop::cycle_picture_shape() {
  game_thread_.wait();
  // Shapes are numbered from 0 to 4, so after 4 comes 0. It starts from the shape in use.
  render_.set_picture_shape((render_.shape_in_use + 1) % 5);
}

void main_loop::log_renderer(const std::string& reason) { render_.log_renderer(reason); }

// Packs what a game is set up with into twelve 32-bit values, so that menu_closed can tell by
// comparing bytes whether anything changed. The two random lists go in as one hash, since the
// record has a fixed size. The order matters: menu_closed reads the debug setting from the last
// slot by its offset.
setup_snapshot_record game_setup_snapshot(game_board& board, const app_settings& s) {
  int32_t v[12];
  for (int i = 0; i < 7; ++i) v[i] = board.assignment(i);
  v[7] = s.ring_size;
  v[8] = s.secret_character;
  v[9] = s.random_opponents ? 1 : 0;
  v[10] = int32_t(uint32_t(std::hash<std::string>{}(s.random_p1 + "/" + s.random_p2)));
  v[11] = s.debug_mode ? 1 : 0;
  setup_snapshot_record r;
  static_assert(sizeof v == sizeof r);
  std::memcpy(r.data(), v, sizeof v);
  return r;
}

// F is free for fullscreen only when neither of the players' key sets uses it, first or second
// choice, and Ctrl, Alt and the GUI key are up. Shift and the lock keys don't prevent it.
bool f_key_toggles_fullscreen(SDL_Keymod mod, const app_settings& s) {
  if (mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)) return false;
  for (const player_bindings& b : s.controls)
    for (int a = 0; a < action_count; ++a)
      if (b.key[size_t(a)] == SDL_SCANCODE_F || b.key2[size_t(a)] == SDL_SCANCODE_F) return false;
  return true;
}

void main_loop::finish_picture(bool now) {
  game_thread_.wait();
  render_.path.finish_picture(now);
}

// Drops what was held or pending so that no press from before reaches the match, lifts a pause,
// and forgets the kept picture so that a redraw can't bring back the earlier game.
void main_loop::clear_for_match() {
  inputs_ = frame_inputs{};
  pending_start_ = 0;
  paused = false;
  render_.path.kept_desc.reset();
}

// Keeps the window alive while the loop itself is not passing. Events are pumped but left in the
// queue for handle_events. A toast still up gets at least one more second: at 5000 ms, one ending
// at 5200 now ends at 6000, and one ending at 7000 is untouched. The window is redrawn at most
// once every 1000 ms.
void main_loop::keep_alive() {
  SDL_PumpEvents();
  const uint64_t now = menu_clock();
  if (menu && menu->toast_until > now) menu->toast_until = std::max(menu->toast_until, now + 1000);
  if (!screen_.renderer || now - keep_alive_ms_ < 1000) return;
  keep_alive_ms_ = now;
  SDL_SetRenderDrawColor(screen_.renderer, 0, 0, 0, 255);
  SDL_RenderClear(screen_.renderer);
  if (menu) menu->render(s_.show_fps);
  SDL_RenderPresent(screen_.renderer);
  ++keep_alive_pictures;
}

void main_loop::open_pads() {
  pads::open_all(pads_, s_.controls[0].pad_choice, s_.controls[1].pad_choice, pads_swapped);
}

bool main_loop::touch_shown() const {
  return touch_controls_in_use(menu && menu->shown, s_.on_screen_controls, touch_found, pads_[0] != nullptr);
}

void main_loop::restart_game() {
  // While an online match keeps the board, the restart is refused before anything has been
  // changed.
  if (online.board_kept && *online.board_kept) {
    log("(no restart: an online match's board)\n");
    return;
  }
  finish_picture(false);
  inputs_ = frame_inputs{};
  {
    // These are the bytes frame_ports uses when no script runs. With the inputs just cleared, the
    // board restarts on ports that carry no press from the old game.
    const uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t ports[4];
    board_ports(inputs_, none, false, ports);
    board_.set_ports(ports);
  }
  // Cleared before the menu closes: events_and_online may then call menu_closed, which would
  // otherwise compare the settings and restart the game a second time.
  setup_snapshot.reset();
  if (menu) menu->close();
  paused = false;
  // Black is presented before the board is reset, so the last picture of the old game doesn't
  // stand in the window meanwhile.
  if (screen_.renderer) {
    SDL_SetRenderDrawColor(screen_.renderer, 0, 0, 0, 255);
    SDL_RenderClear(screen_.renderer);
    SDL_RenderPresent(screen_.renderer);
  }
  stage_latch_ = false;
  if (reset_board) reset_board();
  cancel_input_pulses();
  if (save_nvram_tick) save_nvram_tick();
  log("the game restarted\n");
  render_.path.restart();  // the texture black, nothing kept or waiting
  may_show_ = held_back_ = false;
  // The time the restart took is not owed as frames.
  clock.reset(SDL_GetTicksNS());
}

// The saves that failed and were not told yet: one toast over the game
// that names them all (so that none replaces another), and the log.
void main_loop::tell_save_failures() {
  // Without a menu nothing is taken from the list, so the failures wait there until they can be
  // shown. Each take removes one text; the player reads it in the chosen language and the log has
  // it in English.
  if (!menu || !save_failures) return;
  std::string shown;
  for (tr::text failed; save_failures->take(failed);) {
    shown += (shown.empty() ? "" : " ") + std::string(tr::get(failed));
    log(std::string("save failed, the player told: ") + tr::get(failed, tr::lang::en) + "\n");
  }
  if (!shown.empty()) menu->toast(shown, 8);
}

// Steps once the menu has closed: the renderer line, settings.ini, the
// power-on settings compared, the held-input guards and the pace.
void main_loop::menu_closed() {
  log_renderer("the menu closed");
  // dirty_ is cleared only when the write succeeded, so a failed one is tried again by
  // save_when_due. Test runs, those with quit_after set, write the file only when test_saves asks
  // for it.
  if (dirty_ && (opt_.quit_after < 0 || opt_.test_saves) && write_settings && write_settings()) dirty_ = false;
  if (setup_snapshot) {
    const setup_snapshot_record before = *setup_snapshot;
    setup_snapshot.reset();
    const setup_snapshot_record now = game_setup_snapshot(board_, s_);
    // The twelfth value, at byte 44 of the record, is the debug setting. A change there needs a
    // power-on of the board and not just a restart, so it is compared on its own first.
    constexpr size_t debug_at = 11 * sizeof(int32_t);
    if (std::memcmp(before.data() + debug_at, now.data() + debug_at, sizeof(int32_t)) != 0) {
      // The board powered on with the player's backup RAM and EEPROM kept.
      finish_picture(false);
      // The backup RAM and the EEPROM are copied out before power_on, as the image holds pointers
      // and the bytes behind them may not outlast it. The copies are put back before the restart
      // below, which follows because the records differ.
      const nvram_image n = board_.nvram();
      const std::vector<uint8_t> backup(n.backup, n.backup + n.backup_size);
      uint8_t eeprom[128];
      std::memcpy(eeprom, n.eeprom, sizeof eeprom);
      board_.power_on();
      board_.set_nvram(backup, eeprom);
    }
    if (before != now) restart_game();
  }
  pad_states_[0].hold_all();
  pad_states_[1].hold_all();
  hold_keys();
  clock.reset(SDL_GetTicksNS());
}

// The pending text is cleared first: take_links calls this on each pass while there is one, so a
// refused link would otherwise be tried and logged again and again. Only its first 40 characters,
// with addresses masked, reach the log.
void main_loop::follow_link() {
  const std::string text = pending_link;
  pending_link.clear();
  links::Link link;
  if (!links::parse(text, link)) {
    log("links: not a link this game takes: " + links::mask_addresses(text.substr(0, 40)) + "\n");
    return;
  }
  // Following a link is the online controller's: without it the link is dropped.
  if (online.follow_link) {
    online.follow_link(link.kind, link.code);
    return;
  }
  log("links: " + link.kind + " " + link.code + ": online play is not part of this build\n");
}

void main_loop::run() {
  while (pass()) {
  }
}

// The textures are gone after a reset, so all of them are released and the picture's texture is
// made again before anything draws. The game's thread is waited for first. If the texture can't be
// made there is nothing to show the game on, and the loop ends.
void main_loop::renderer_reset(bool device) {
  log(std::string("the renderer's ") + (device ? "device" : "targets") + " reset: its textures made again\n");
  game_thread_.wait();
  render_.release_gpu_targets();
  render_.release_2d_textures();
  render_.path.release_glass();
  if (menu) menu->textures_lost();
  if (!render_.make_picture_texture())
    running_ = false;
  else
    render_.redraw();
}

// The window's geometry and fullscreen state, before the menu sees the event.
void main_loop::window_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_EVENT_WINDOW_MOVED:
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_RESTORED: window_moved_ = true; break;
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN: {
      const bool on = e.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN;
      // The setting follows the window when the system or the player changes its state, but not in
      // borderless mode. Leaving fullscreen with a fixed window scale asks for a new fit, which
      // window_upkeep does on the next pass.
      if (!screen_.ws.borderless && s_.fullscreen != on) s_.fullscreen = on, dirty_ = true;
      if (!on && s_.window_scale > 0) fit_pending_ = true;
      break;
    }
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED: {
      // Tells apart three causes of a new pixel size. The size of the last fit is that fit's own
      // event and is ignored. Other pixels at the same points mean another density: 640 x 480
      // points going from 640 x 480 to 1280 x 960 pixels is fitted again. Other points, say 800 x
      // 600, mean the window was resized, and the scale becomes 0, Free.
      if (s_.window_scale <= 0 || fit_pending_ || !screen_.window || screen_.fullscreen_now()) break;
      const int w = e.window.data1, h = e.window.data2;
      if (w == screen_.ws.fit_px_w && h == screen_.ws.fit_px_h) break;
      int pw = 0, ph = 0;
      SDL_GetWindowSize(screen_.window, &pw, &ph);
      if (pw == screen_.ws.fit_pt_w && ph == screen_.ws.fit_pt_h) {
        fit_pending_ = true;  // the same points on a display of another density
      } else {
        log("window size: resized to " + std::to_string(w) + " x " + std::to_string(h) + " pixels: Free\n");
        s_.window_scale = 0;
        dirty_ = true;
        if (menu) menu->refresh();
      }
      break;
    }
    default: break;
  }
}

// Start at the Rooms 2 ready check says ready, whatever else takes the event.
void main_loop::ready_check_start(const SDL_Event& e) {
  // Looks at the event without using it up, so the menu and the game still get it. A second key of
  // 0 counts as unbound, and key repeats are ignored. On a pad, SDL's Start button or the Start
  // binding of either player will do.
  if (!online.ready_start) return;
  const char* way = nullptr;
  if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) {
    const player_bindings& p1 = s_.controls[0];
    const int32_t k = int32_t(e.key.scancode);
    if (k == p1.key[act_start] || (p1.key2[act_start] != 0 && k == p1.key2[act_start])) way = "keyboard";
  } else if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    const int32_t b = e.gbutton.button;
    if (b == SDL_GAMEPAD_BUTTON_START || b == s_.controls[0].pad[act_start] || b == s_.controls[1].pad[act_start])
      way = "pad";
  }
  if (way && online.ready_start()) log(std::string("online: Rooms 2: Start pressed (") + way + "): ready\n");
}

// Each event passes a chain of takers, and the first to use it ends its way. The ready check,
// links and the window's state look at it first without taking it; then come the application's own
// events, the fullscreen key over an open menu, the menu, the free camera, and last the game's
// shortcuts. Moving a step changes who wins a key.
void main_loop::handle_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    ready_check_start(e);
    // The text is copied, because SDL's event data is temporary, and cut to 64 characters. A later
    // link replaces one still waiting.
    if (e.type == SDL_EVENT_DROP_FILE && e.drop.data && links::is_link(e.drop.data))
      pending_link = std::string(e.drop.data).substr(0, 64);
    if (e.type == SDL_EVENT_JOYSTICK_ADDED) pads::map_unknown();
    window_event(e);
    switch (e.type) {
      // The time spent in the background is not owed as frames. The sound resumes here only if the
      // menu had not paused it; otherwise sync_sound_pause decides.
      case SDL_EVENT_DID_ENTER_FOREGROUND:
        clock.reset(SDL_GetTicksNS());
        in_background = false;
        if (stream_ && !paused_by_menu) SDL_ResumeAudioStreamDevice(stream_);
        continue;
      case SDL_EVENT_WILL_ENTER_BACKGROUND:
        // The fingers' release may not arrive once the program is in the background, so their
        // controls are let go now.
        touch.release_all();
        in_background = true;
        if (stream_ && !paused_by_menu) SDL_PauseAudioStreamDevice(stream_);
        continue;
      case SDL_EVENT_QUIT: running_ = false; continue;
      case SDL_EVENT_RENDER_TARGETS_RESET:
      case SDL_EVENT_RENDER_DEVICE_RESET: renderer_reset(e.type == SDL_EVENT_RENDER_DEVICE_RESET); continue;
      case SDL_EVENT_RENDER_DEVICE_LOST:
        log("the graphics device was lost: closing\n");
        running_ = false;
        continue;
      // The system's Back key goes one menu page back, or opens the menu when none is shown. Its
      // repeats are swallowed, so holding it doesn't run through the pages.
      case SDL_EVENT_KEY_DOWN:
        if (e.key.scancode != SDL_SCANCODE_AC_BACK) break;
        if (!e.key.repeat) {
          if (menu && menu->shown)
            menu->pop();
          else if (open_menu)
            open_menu();
        }
        continue;
      default: break;
    }
    const bool alt_return = e.type == SDL_EVENT_KEY_DOWN && e.key.scancode == SDL_SCANCODE_RETURN &&
                            (e.key.mod & SDL_KMOD_ALT) != 0;
    const bool fullscreen_key = e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat &&
                                (e.key.scancode == SDL_SCANCODE_F11 || alt_return);
    // Handled ahead of the menu so that fullscreen works while it is open. When the menu is
    // capturing an event the key goes to it instead.
    if (fullscreen_key && menu && menu->shown && !menu->capture_event) {
      toggle_fullscreen();
      continue;
    }
    if (menu && menu->handle_event(e)) continue;

    // What the menu did not use.
    if (freecam_.event(e)) continue;
    switch (e.type) {
      case SDL_EVENT_FINGER_DOWN:
      case SDL_EVENT_FINGER_UP:
      case SDL_EVENT_FINGER_MOTION:
      case SDL_EVENT_FINGER_CANCELED:
        if (!real_touch(e.tfinger.touchID)) break;  // the mouse's and the pen's
        // A touch screen not listed at the start is found by its first finger. The flag is set
        // before touch_shown is asked, so that same finger can already count.
        touch_found = true;
        if (touch_shown())
          touch.touch(screen_.renderer, screen_.window, e.tfinger,
                      e.type == SDL_EVENT_FINGER_DOWN || e.type == SDL_EVENT_FINGER_MOTION);
        break;
      case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        // Of the shapes, only 0 is worked out again when the window's size changes, and the game's
        // thread is waited for only if the result has to be applied.
        if (s_.picture_shape == 0 && render_.apply_picture_shape()) {
          game_thread_.wait();
          render_.apply_new_shape();
        }
        break;
      case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
      case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
        if (menu) menu->refresh();
        if (screen_.window && SDL_GetKeyboardFocus() != screen_.window && !opt_.hidden) SDL_RaiseWindow(screen_.window);
        break;
      case SDL_EVENT_GAMEPAD_ADDED:
      case SDL_EVENT_GAMEPAD_REMOVED:
        open_pads();
        if (menu) menu->refresh();
        // A pad plugged in can hide the on-screen controls; letting them go keeps a button under a
        // finger from staying held.
        if (!touch_shown()) touch.release_all();
        break;
      case SDL_EVENT_KEY_DOWN:
        if (e.key.repeat) break;
        switch (e.key.scancode) {
          case SDL_SCANCODE_P:
            if (!(online.match_on && online.match_on())) paused = !paused;  // online: as any other key
            break;
          case SDL_SCANCODE_F5: cycle_render_scale(); break;
          case SDL_SCANCODE_F6: cycle_picture_shape(); break;
          case SDL_SCANCODE_F9:
            s_.frame_timings = !s_.frame_timings;
            if (!s_.frame_timings && screen_.window) SDL_SetWindowTitle(screen_.window, screen_.ws.title);
            dirty_ = true;
            break;
          case SDL_SCANCODE_F12:
            // The screenshot may have to draw from the board, so a frame still running has to end
            // first.
            game_thread_.wait();
            screenshot();
            break;
          case SDL_SCANCODE_F3:
            if (!(online.match_on && online.match_on())) restart_game();
            break;
          case SDL_SCANCODE_ESCAPE:
            if (open_menu) open_menu();
            break;
          case SDL_SCANCODE_F11: toggle_fullscreen(); break;
          case SDL_SCANCODE_F:
            if (!(menu && menu->shown) && f_key_toggles_fullscreen(e.key.mod, s_)) toggle_fullscreen();
            break;
          default:
            if (alt_return) toggle_fullscreen();
            break;
        }
        break;
      default: break;
    }
  }
}

// Runs one board frame, on the loop's thread or on the game's. With the scene sync on, each frame
// is drawn even if it won't be shown, as after_frame hands each frame's scene to the sync. Drawing
// is switched back on at the end for whatever uses the board next.
void main_loop::run_offline_frame(bool draw) {
  board_.set_draw(draw || sync.on);
  uint8_t* w = board_.work_ram();
  if (board_.work_ram_size() > 0x64) {
    const uint8_t mode = w[0x2B];
    if (opt_.stage >= 0 && (mode == 7 || mode == 8)) w[0x64] = uint8_t(opt_.stage);
    // Arcade settings > Stage select: a versus from the select screen on the chosen stage.
    const int s = s_.stage_select;
    // Ends what the branch below began. In mode 9 the byte at 0x5B is cleared if it still holds
    // the chosen stage and 0x56 is 0; the latch is dropped in either case, so this runs once for
    // each choice.
    if (stage_latch_ && mode == 9) {
      if (w[0x56] == 0 && w[0x5B] == s) w[0x5B] = 0;
      stage_latch_ = false;
    }
    // Writing 0x5B makes this condition false, so while that byte keeps its value the choice is
    // made once per select. The setting counts from 0, which does nothing here, and the log counts
    // from 1: a setting of 10 is written as 10 and logged as stage 11.
    if (s > 0 && mode == 6 && w[0x5B] == 0 && w[0xA2] == 0 && w[0x54] == 1) {
      w[0x64] = uint8_t(s);
      w[0x5B] = uint8_t(s);
      stage_latch_ = true;
      log("Arcade settings > Stage select: a versus from this select on stage " + std::to_string(s + 1) +
          (s == 10 ? " (Quessa's)" : "") + "\n");
    }
  }
  board_.run_frame();
  sysinfo::note_frame();
  board_.set_draw(true);
}

// This frame's inputs (the script's bytes over the players') as the board's
// ports, and what the players asked of the program.
input_request main_loop::frame_ports(uint8_t (&ports)[4]) {
  // 0xFF in all four bytes stands for no script. player_input has to run before board_ports,
  // because it fills inputs_, from which the ports are made.
  uint8_t script_bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (script_) script_->apply(frames_run, script_bytes);
  const uint8_t mode = board_.work_ram_size() > 0x2B ? board_.work_ram()[0x2B] : 0;
  const input_request req = player_input(mode, pads_, pad_states_, s_.controls[0], s_.controls[1], inputs_,
                                         touch_shown() ? &touch : nullptr);
  board_ports(inputs_, script_bytes, freecam_.on, ports);
  return req;
}

// This side's word for the next online frame (the session puts both sides'
// words on the board), from the same inputs as an offline frame: either
// local player's controls drive this side.
uint16_t main_loop::online_word() {
  // Both players' ports are packed as if each were this side's and joined by OR, so a button
  // counts when either local player presses it. Bits still pending from a word that was not taken,
  // and any input the online side holds, are added the same way.
  uint8_t ports[4];
  const input_request req = frame_ports(ports);
  if (req == req_pause_menu && open_menu) open_menu();
  uint16_t word = zk2net::pack(ports[0], ports[1], 0) | zk2net::pack(ports[0], ports[2], 1) | pending_start_;
  if (online.held_input) word |= *online.held_input;
  return word;
}

// The frames the pace owes, run by the session (or the watched match): the
// menu doesn't hold them, and the board's own sound stays quiet (the match
// plays on the sound board).
int main_loop::run_online_frames(uint64_t pass_start, bool& stalled) {
  // The clock gives the number of frames, trimmed by the advantage the session reports. The
  // session may refuse a step; such a frame is handed back to the clock and left out of the
  // returned count.
  fast_forward_ = false;
  pace::pass_facts f;
  f.now = pass_start;
  f.online_trim = true;
  f.advantage = online.advantage ? online.advantage() : 0;
  const pace::pass_frames r = clock.step(f);
  if (r.slip) frame_notes += "slip,";
  stalled = r.stalled;
  int ran = 0;
  for (int i = 0; i < r.frames && running_; ++i) {
    // With the menu open the game still runs, but this side sends an empty word, so keys used in
    // the menu don't reach the match.
    uint16_t word = menu_open ? 0 : online_word();
    if (online.test_word) word = online.test_word(word);
    // Only the pass's last frame is shown (and the frames a rollback runs
    // again never are: the adapter sees to those).
    board_.set_draw(i == r.frames - 1 || sync.on);
    const bool frame_ran = online.step && online.step(word);
    // A press stays in the words until the session has taken one (after a
    // hold, the first frame it runs takes none).
    const bool taken = online.took_word ? online.took_word() : frame_ran;
    // If a word with 0x100 set is not taken, that bit goes into the next word through online_word,
    // and it is dropped once a word is taken. Of the word, only the bits under 0x300 are carried
    // on like this; the rest is read afresh.
    pending_start_ = taken ? 0 : word & 0x300;
    if (!frame_ran) {
      // The min keeps the count from going below zero.
      clock.done -= std::min<uint64_t>(clock.done, 1);  // the frame is still owed
      continue;
    }
    ++ran;
    sysinfo::note_frame();
    if (board_.scene().newest_cut()) pass_cut_ = true;
    const bool in_sync = sync.update(board_.scene());
    if (in_sync && !last_sync_) board_.scene().smooth_cut();
    last_sync_ = in_sync;
    held_back_ = !in_sync;
    may_show_ = in_sync;
    board_.samples().clear();
    ++frames_run;
    if (quit_due()) running_ = false;
  }
  board_.set_draw(true);
  return ran;
}

// The work after each offline frame, done on the loop's thread also when the game's thread ran the
// frame. It judges whether the frame may be shown, sets the next inputs, passes on the sound,
// counts the frame and then does what the players asked for. False means the frames still owed in
// this pass must not run, because the game restarted or the menu is open.
bool main_loop::after_frame(bool draw) {
  if (opt_.ko_player && frames_run >= opt_.ko_from && frames_run <= opt_.ko_to &&
      zk2net::knock_out(board_.work_ram(), board_.work_ram_size(), opt_.ko_player - 1))
    frame_notes += "ko,";
  // A camera cut between the two newest frames marks the pass.
  if (board_.scene().newest_cut()) pass_cut_ = true;
  const bool r = sync.update(board_.scene());
  // The newest frame may be shown again after being held back: no
  // in-between picture blends across the change.
  if (r && !last_sync_) board_.scene().smooth_cut();
  last_sync_ = r;
  // A frame that wasn't drawn is not called held back, as there was no picture to hold.
  held_back_ = draw && !r;
  // A frame the script wants a shot of is drawn into shot_ at once, before the ports change, and
  // is not offered as the pass's picture. Several names on one frame number all get the same
  // picture.
  const bool shots = draw && script_ && script_->shots.count(frames_run) > 0;
  if (shots) {
    board_.render(shot_);
    may_show_ = false;
  } else {
    may_show_ = r;
  }

  uint8_t ports[4];
  const input_request req = frame_ports(ports);
  // The frame has already run, so inputs read now reach the board with the next one.
  board_.set_ports(ports);
  board_.fight_cheats(s_.infinite_energy, s_.one_hit_ko, s_.no_time_limit, s_.ring_cheat, s_.brevan_bird);

  if (shots) {
    auto range = script_->shots.equal_range(frames_run);
    for (auto it = range.first; it != range.second; ++it)
      if (!save_png("build/host_" + it->second + ".png", shot_.pixels, shot_.width, shot_.height))
        log("couldn't write build/host_" + it->second + ".png\n");
  }

  std::vector<int16_t>& samples = board_.samples();
  if (record) record->add_samples(samples.data(), samples.size());
  // Fast forward and a recording keep the sound from being played; a recording still got its
  // samples above. The buffer is emptied after each frame in any case, so nothing piles up for
  // later.
  if (stream_ && !fast_forward_ && !samples.empty() && !(record && record->asked()))
    SDL_PutAudioStreamData(stream_, samples.data(), int(samples.size() * sizeof(int16_t)));
  const size_t made = samples.size();
  samples.clear();

  // Above this line frames_run is the number of the frame just run, counted from 0, and below it
  // is how many have run. A script shot at 10 is thus the eleventh frame, while a poke at 10 comes
  // after the tenth.
  ++frames_run;
  if (poke_on_ && frames_run == poke_frame_ && poke_addr_ < board_.work_ram_size())
    board_.work_ram()[poke_addr_] = poke_value_;
  if (!opt_.ram_dump.empty() && frames_run % 10 == 0) {
    board_.render_wait();
    const std::string path = opt_.ram_dump + "/ram_" + std::to_string(frames_run) + ".bin";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(board_.work_ram(), 1, board_.work_ram_size(), f);
      std::fclose(f);
    }
  }
  if (ram_log_ && frames_run % 30 == 0) {
    board_.render_wait();
    // Each byte is mixed in by XOR and then a multiply that wraps at 64 bits, so the order of the
    // bytes counts too. Two runs can be compared line by line to find the 30 frames in which they
    // part.
    uint64_t h = 0x14650fb0739d0383ull;
    const uint8_t* ram = board_.work_ram();
    for (size_t i = 0; i < board_.work_ram_size(); ++i) h = (h ^ ram[i]) * 0x100000001b3ull;
    std::fprintf(ram_log_, "%llu %016llx %016llx\n", (unsigned long long)frames_run, (unsigned long long)h,
                 (unsigned long long)board_.video_frame());
    std::fflush(ram_log_);
  }
  if (opt_.pace_log && frames_run % 60 == 0) {
    char line[160];
    std::snprintf(line, sizeof line, "frame %llu at %.3f s, queued %d bytes, made %zu\n",
                  (unsigned long long)frames_run, double(SDL_GetTicksNS() - start_ns_) / 1e9,
                  stream_ ? SDL_GetAudioStreamQueued(stream_) : -1, made);
    log(line);
  }
  if (quit_due()) running_ = false;

  // Acted on only now, when the frame is counted and its sound and ports are done, because these
  // calls can redraw the picture or open the menu.
  if (req == req_window_scale)
    cycle_picture_shape();
  else if (req == req_render_scale)
    cycle_render_scale();
  else if (req == req_pause_menu && open_menu)
    open_menu();
  test_menu_state& test_menu = input_test_menu();
  // The flag is cleared before the restart so that one exit is handled once. In arcade mode
  // leaving the test menu restarts the game, and nothing of the old one may be shown; otherwise
  // the ring width from the settings is put back.
  if (test_menu.test_menu_left) {
    // The game left its test menu.
    test_menu.test_menu_left = false;
    if (s_.arcade_mode) {
      restart_game();
      may_show_ = held_back_ = false;
      return false;
    }
    board_.set_ring_width(s_.ring_size);
  }
  // The menu may have been opened just above. The frame beneath it follows the sync's answer
  // alone, even when it was a script shot, and the remaining frames are not run.
  if (menu && menu->shown) {
    may_show_ = r;
    held_back_ = !r;
    return false;
  }
  return true;
}

// Works out the rate pictures can be shown at. A hidden window or an unknown display leaves 0 Hz
// for the judge. It runs at the end of the first pass, when the window is up, and whenever
// pace_stats calls for it.
void main_loop::judge_screen() {
  double display_hz = 0;
  if (!opt_.hidden && screen_.window) {
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(screen_.window));
    if (mode && mode->refresh_rate > 0) display_hz = mode->refresh_rate;
  }
  const double rate = pace::judge_screen_rate(opt_.hidden, display_hz, opt_.screen_hz, present_rate.test_rate);
  // Another screen rate makes the measured picture rate worthless, so it is dropped, and
  // effective_rate falls back to the screen's own until present_rate has a new measure.
  if (rate != screen_rate) {
    screen_rate = rate;
    present_rate.pictures = 0;
    present_rate.suspicions = 0;
  }
  effective_rate = present_rate.pictures > 0 ? present_rate.pictures : screen_rate;
  int vsync = 0;
  // A test rate counts as vsync being on without asking the renderer. If the renderer can't
  // answer, it counts as off. The log line comes only when the state changes.
  bool on = !present_rate.test_rate.empty();
  if (!on && screen_.renderer && SDL_GetRenderVSync(screen_.renderer, &vsync)) on = vsync != 0;
  if (int(on) != screen_.vsync_state) {
    log(std::string("vsync: ") + (on ? "on" : "off (pictures by Display > Frame limit, not one each refresh)") + "\n");
    screen_.vsync_state = on ? 1 : 0;
  }
}

// Gathers the facts of the pass into one record, so that the render path decides from a single
// moment. step chooses and prepares the picture, the notice is set after it, and draw then puts it
// on the window; the menu comes later, in draw_over_picture.
void main_loop::picture_step(bool frame_ran, bool thread_ran_last, bool online_frames) {
  picture_pass p;
  p.now = SDL_GetTicksNS();
  p.frame_ran = frame_ran;
  p.may_show = may_show_;
  p.held_back = held_back_;
  p.sync_held = !last_sync_;
  p.thread_ran = thread_ran_last;
  p.game_held = paused || menu_open || in_background;
  p.menu_open = menu_open;
  p.fast_forward = fast_forward_;
  p.online = online_frames;  // no in-between pictures of the session's board
  p.window_hidden = !opt_.hidden && screen_.window &&
                    (SDL_GetWindowFlags(screen_.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) && screen_.shown;
  p.smooth_motion = s_.smooth_motion && sync.on;
  p.recording = record && record->begun();
  p.show_fps = s_.show_fps;
  p.target = pace::picture_target(effective_rate, s_.frame_limit, screen_.vsync_state, render_.smooth60);
  p.owed = clock.owed;
  p.done = clock.done;
  p.scale = render_.effective;
  p.pipelined = render_.pipelined;
  p.draw_locked = render_.facts.can_lock && render_.facts.draw_locked;
  p.crt_colours = s_.crt_colours;
  p.brightness = s_.brightness;
  p.gamma = s_.gamma;
  p.screen_filter = s_.screen_filter;
  // In a pause the free camera can still move, so the held picture has to be drawn again from its
  // new place. The menu and the background stop that.
  p.redraw_held = freecam_.on && paused && !menu_open && !in_background;
  p.picture_due = [this](float fraction) { freecam_.set_pilot_clock(frames_run, fraction); };
  render_.path.menu = menu;
  render_.path.step(p, credit);
  render_.show_notice(menu, online.mode ? online.mode() : 0);
  render_.path.draw();
}

bool main_loop::pass() {
  if (!running_) return false;
  if (const std::string quit = links::quit_signal_line(); !quit.empty()) {
    // Ctrl-C, SIGTERM or SIGHUP: the Quit of the menu, with every save.
    log(quit);
    running_ = false;
    return false;
  }
  // Notes made after the last pass's line was written belong to this pass, so they are moved over
  // and the list is emptied for new ones.
  frame_notes = pending_notes;
  pending_notes.clear();
  pass_cut_ = false;
  pass_marks m;
  m.composed_before = render_.textures_2d.composed;  // pictures put together on the GPU
  take_links();
  m.start = SDL_GetTicksNS();
  harness_step();
  window_upkeep();
  events_and_online();
  const bool match_on = online.match_on && online.match_on();
  m.online_frames = online.owns_frames && online.owns_frames();
  paused_by_menu = sync_sound_pause(stream_, menu_open, match_on, paused_by_menu);
  freecam_step(m.start);
  run_frames(m);
  check_3d_step(m);
  picture_step(m.frames > 0 || frame_ran_on_thread_, frame_ran_on_thread_, m.online_frames);
  pace_stats.picture_done(m.frames, frame_ran_on_thread_, render_.path.h.smooth, held_back_);
  // Posted once this pass's picture has been made, so that the frame runs while the present
  // blocks. From here until finish_posted_frame the game's thread may be using the board, and code
  // put between the two must not touch it without waiting.
  m.posted = post_next_frame(m);
  draw_over_picture(m);
  present(m);
  wait_for_next_pass();
  finish_posted_frame(m.posted);
  render_.after_pass();
  keys_.shots(screen_, menu_open, m.frames > 0 || m.posted, frames_run);
  tell_keyboard_focus();
  if (picture_log.on()) log_picture(m);
  // The statistics, the title and the governor.
  if (pass_number == 0) judge_screen();
  pace_stats.end_of_pass(m.start, in_background || paused || menu_open, m.posted, frame_notes, pass_cut_);
  save_when_due();
  if (!running_) render_.checks_summary();
  ++pass_number;
  return running_;
}

// Links: one left by another copy, looked for every 60 passes; followed
// once the menu is ready.
void main_loop::take_links() {
  // The first look is on pass 0. A link found replaces one still waiting.
  if (pass_number % 60 == 0 && !opt_.data_folder.empty()) {
    std::string text;
    if (links::take(opt_.data_folder, text)) pending_link = text;
  }
  if (!pending_link.empty() && pass_number >= 60 && menu && menu->ready()) follow_link();
}

// Window upkeep asked by the last pass's events.
void main_loop::window_upkeep() {
  // Cleared before this pass's events and steps can add tags; log_picture reads them at its end.
  render_.event_tags.clear();
  if (fit_pending_) {
    game_thread_.wait();
    render_.fit_window_size();
    if (menu) menu->refresh();
  }
  if (window_moved_ && screen_.remember_window_place(s_)) dirty_ = true;
  // Cleared before handle_events runs, so a flag set from here on is kept for the next pass.
  fit_pending_ = window_moved_ = false;
}

// The events, the wizard, the menu's closing and the online handling.
void main_loop::events_and_online() {
  const bool menu_was_open = menu && menu->shown;  // also when a frame opened it after the last check
  handle_events();
  if (wizard_step) wizard_step();
  {
    const bool shown = menu && menu->shown;
    menu_open = shown;
    if (menu_was_open && !shown) menu_closed();
  }
  if (online.frame) {
    online.frame();
    // The online side can close the menu after the check above has been made, so its closing steps
    // are run here, with menu_open brought up to date first.
    if (online.closed_for_match && *online.closed_for_match) {
      *online.closed_for_match = false;
      menu_open = menu && menu->shown;
      menu_closed();
    }
    if (online.ready_shot && *online.ready_shot) {
      *online.ready_shot = false;
      const std::string path = "build/host_room2_ready.png";
      window_shots.push_back({path, "(test) the ready check's banner: " + path + "\n"});
    }
  }
}

// The free camera: its pads' switch, its controls, its tests.
void main_loop::freecam_step(uint64_t pass_start) {
  SDL_Gamepad* const pads[2] = {pads_[0], pads_[1]};
  freecam_.pad_toggle(pads, menu_open);
  // Seconds since the last pass began, so that the camera's speed doesn't depend on the rate of
  // passes. The first pass has nothing to measure from and gets 0.
  const double pass_s = last_pass_ns_ ? double(pass_start - last_pass_ns_) / 1e9 : 0.0;
  freecam_.controls(pass_s, screen_.window, pads, menu_open, in_background, opt_.hidden);
  if (in_background || paused || menu_open) freecam_.count_still_pass();
  freecam_.tests(frames_run);
  last_pass_ns_ = pass_start;
}

// The frames owed at the pace (the session's when online), and after them
// the frame the game's thread ran during the last present, counted as this pass's.
void main_loop::run_frames(pass_marks& m) {
  // Running totals as they stand before the pass's work; log_picture subtracts them to get the
  // pass's own share.
  m.times_before = render_.path.times;
  m.shown_before = render_.path.shown_pictures;
  m.deferred_before = board_.deferred_drawing();
  const uint64_t frames_t0 = SDL_GetTicksNS();
  pace_stats.frames_start();
  // Cleared on each pass, so a pass that runs no frame offers no new picture unless the game's
  // thread ran one.
  may_show_ = held_back_ = false;
  if (m.online_frames) {
    m.frames = run_online_frames(m.start, m.stalled);
  } else if (in_background || paused || menu_open) {
    // Repeated on each held pass, so the game goes on from the moment it is let go instead of
    // catching up.
    clock.reset(m.start);
  } else {
    const bool* keys = SDL_GetKeyboardState(nullptr);
    fast_forward_ = keys && keys[SDL_SCANCODE_TAB];
    pace::pass_facts f;
    f.now = m.start;
    f.fast_forward = fast_forward_;
    f.queue_feedback = stream_ != nullptr;
    f.queued = stream_ ? SDL_GetAudioStreamQueued(stream_) : 0;
    pace::pass_frames r;
    if (record) record_begin_if_due(screen_.renderer, *record, frames_run, clock.done);
    if (record && record->asked()) {
      // Game time follows the recorded pictures.
      fast_forward_ = false;
      // The clock's step is skipped while recording, so its last time is moved along by hand; the
      // recording's length would otherwise look like one long gap afterwards.
      clock.last = m.start;
      r.frames = record->pass_frames(clock.owed, clock.done, pace::frame_rate, pace::fast_forward_frames);
    } else {
      r = clock.step(f);
    }
    if (r.first_stall) log(pace::stall_line(r.stall_ms));
    if (r.slip) frame_notes += "slip,";
    m.stalled = r.stalled;
    m.frames = r.frames;
    for (int i = 0; i < r.frames && running_; ++i) {
      const bool last = i == r.frames - 1;
      const bool script_shot = script_ && script_->shots.count(frames_run) > 0;
      // When several frames are owed only the last is seen, so the others are not drawn.
      // Exceptions are frames the script shoots and the last one of a test run: with quit_after at
      // 600, the frame run at a count of 599 is drawn.
      const bool draw = last || script_shot || (opt_.quit_after >= 0 && int64_t(frames_run) + 1 >= opt_.quit_after);
      if (pass_number > 0 && !fast_forward_) pace_stats.frame_starting();
      run_offline_frame(draw);
      if (!after_frame(draw)) break;
    }
  }
  pace_stats.frames_end(m.frames);
  m.run_ns = SDL_GetTicksNS() - frames_t0;
  m.thread_frame = frame_ran_on_thread_;

  // The thread's frame ran during the last pass's present, after that pass's picture was made, so
  // its flags are joined to those of this pass's own frames.
  if (frame_ran_on_thread_) {
    may_show_ = may_show_ || thread_may_show_;
    held_back_ = held_back_ || thread_held_back_;
  }
}

// The GPU 3D check's step, where it can't disturb the picture.
void main_loop::check_3d_step(const pass_marks& m) {
  check_pass cp;
  cp.pass = pass_number;
  cp.pass_start = m.start;
  cp.scene_holds = held_back_;
  cp.no_scene_sync = !opt_.scene_sync;
  cp.frames_owed = m.frames > 0;
  cp.picture_held = paused || menu_open || in_background;
  cp.thread_ran = frame_ran_on_thread_;
  cp.async_picture = render_.path.h.in_flight;
  cp.screen_rate = screen_rate;
  cp.hidden = opt_.hidden;
  render_.check_3d_pass(cp, frame_notes);
}

// The next frame runs on the game's thread during the present; true when posted.
bool main_loop::post_next_frame(const pass_marks& m) {
  pace::post_facts pf;
  pf.first_pass = pass_number == 0;
  pf.thread_on = opt_.game_thread;
  pf.running = running_;
  pf.smooth_motion = s_.smooth_motion;
  pf.paused = paused || in_background;
  pf.fast_forward = fast_forward_;
  pf.menu_open = menu_open;
  pf.stalled = m.stalled;
  pf.online = m.online_frames;
  pf.test_action_due = script_ && script_->shots.count(frames_run) > 0;
  pf.hidden = opt_.hidden;
  // No in-between pictures are counted here, unlike in picture_step, which passes smooth60 for the
  // same target.
  pf.target = pace::picture_target(effective_rate, s_.frame_limit, screen_.vsync_state, false);
  pf.quit_after = opt_.quit_after;
  pf.frames_run = frames_run;
  pf.owed = clock.owed;
  pf.done = clock.done;
  pf.effective_rate = effective_rate;
  const bool posted = pace::post_next_frame(pf);
  if (posted) {
    // Counted as done when it is posted, so the next pass's clock doesn't ask for the same frame
    // again.
    clock.done += 1;
    pace_stats.posted();
    // Drawn in every case, as nobody knows yet whether the next pass will run a newer frame over
    // it.
    game_thread_.post([this] { pace_stats.run_on_thread([this] { run_offline_frame(true); }); });
  }
  return posted;
}

// The on-screen controls and the menu over the picture, the test shots of the
// window as it is presented (the menu included), the GPU load test and the
// recording's picture.
void main_loop::draw_over_picture(const pass_marks& m) {
  if (touch_shown()) touch.draw(screen_.renderer);
  if (menu) menu->render(s_.show_fps);
  render_.checks_after_menu();
  // These numbers are passes, not board frames. Taken after the controls and the menu are drawn
  // and before the present.
  if (std::find(opt_.shot_at.begin(), opt_.shot_at.end(), pass_number) != opt_.shot_at.end()) {
    const std::string path = "build/host_window_at_" + std::to_string(pass_number) + ".png";
    if (!screen_.capture(path)) log("couldn't write " + path + "\n");
  }
  for (const window_shot& shot : window_shots) {
    if (!screen_.capture(shot.path))
      log("couldn't write " + shot.path + "\n");
    else if (!shot.said.empty())
      log(shot.said);
  }
  window_shots.clear();
  // The load is added only on passes that put a new picture together, told by the count having
  // moved since the pass began.
  if (opt_.gpu_load > 0 && render_.textures_2d.composed != m.composed_before) render_.gpu_load(opt_.gpu_load);
  if (record && record->begun()) {
    record_window(screen_.renderer, *record, paused || menu_open || in_background);
    if (record->end_due(frames_run)) running_ = false;
  }
}

// The present, the screen's rate it shows, the window shown after the first
// one, and the flicker measurement.
void main_loop::present(pass_marks& m) {
  const uint64_t t0 = SDL_GetTicksNS();
  SDL_RenderPresent(screen_.renderer);
  present_rate.sleep_after_present();
  pace_stats.present_done(t0);
  m.present_ns = SDL_GetTicksNS() - t0;
  // The times of presents say something about the screen only when vsync paces them, so measuring
  // is switched off for a hidden window or with vsync off.
  const std::string said = present_rate.after_present(t0, screen_.vsync_state == 1 && !opt_.hidden, screen_rate,
                                                      SDL_GetTicksNS());
  if (!said.empty()) log(said);
  if (!opt_.hidden && screen_rate > 0) effective_rate = present_rate.pictures > 0 ? present_rate.pictures : screen_rate;
  // The window stays hidden until one picture has been presented, so it doesn't open empty. The
  // second present puts the picture on the window now that it is visible.
  if (pass_number == 0 && !opt_.hidden && screen_.window) {
    SDL_ShowWindow(screen_.window);
    SDL_RaiseWindow(screen_.window);
    SDL_RenderPresent(screen_.renderer);
    screen_.shown = true;
  }
  if (pass_number == 0) pace_stats.first_picture();
  if (flicker.on()) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (screen_.read_window(px, w, h)) flicker.picture(px, w, h, pass_number, frames_run);
  }
}

void main_loop::wait_for_next_pass() {
  // With the floor off the loop doesn't sleep here, and only the present slows it.
  if (!opt_.pass_floor) return;
  if ((paused || in_background) && !menu_open && !(record && record->begun())) {
    // Nothing moves: the loop waits for the next event (a key, the
    // window, a quit), looking at its clocks every tenth of a second.
    SDL_WaitEventTimeout(nullptr, paused_wait_ms);
  } else {
    const uint64_t sleep = floor.sleep_for(SDL_GetTicksNS(), opt_.hidden);
    if (sleep) SDL_DelayNS(sleep), pace_stats.delayed(sleep);
  }
}

// The frame posted to the game's thread: its picture is shown by the next pass.
void main_loop::finish_posted_frame(bool posted) {
  // Set on each pass, also to false, so that the next run_frames doesn't use the flags of an older
  // posted frame.
  frame_ran_on_thread_ = posted;
  if (!posted) return;
  game_thread_.wait();
  // after_frame writes its answer into the shared flags, which run_frames clears at the start of
  // the next pass; the copies in the thread's own flags carry it across.
  may_show_ = held_back_ = false;
  after_frame(true);
  thread_may_show_ = may_show_;
  thread_held_back_ = held_back_;
}

// Whether the window has the keyboard, told once.
void main_loop::tell_keyboard_focus() {
  if (opt_.hidden || focus_count_ <= 0 || !screen_.window) return;
  // The count goes down by one a pass until the window has the focus. From 90 it would be raised
  // at 60, 30 and 0, and at 0 the log says that the keyboard is not ours.
  --focus_count_;
  const bool ours = SDL_GetKeyboardFocus() == screen_.window;
  if (!ours && focus_count_ % 30 == 0) SDL_RaiseWindow(screen_.window);
  if (ours || focus_count_ == 0) {
    static bool told = false;
    if (!told) log(std::string("keyboard: ") + (ours ? "ours" : "not ours (click the window)") + "\n");
    told = true;
    focus_count_ = 0;
  }
}

// The pass's line of ZK2_PICTURE_LOG.
void main_loop::log_picture(const pass_marks& m) {
  harness::picture_row r;
  r.pass = pass_number;
  r.frame = frames_run;
  r.due = m.frames;
  r.ran_frame = m.frames > 0 || m.thread_frame;
  // The count of shown pictures tells whether this pass made one; if not, the row says held when
  // the sync kept it back, or same. The blend fraction is meant for smooth pictures, so the others
  // get 1.0.
  const bool made = render_.path.shown_pictures > m.shown_before;
  const bool smooth = made && render_.path.h.smooth;
  r.picture = made ? (smooth ? "smooth" : "new") : held_back_ ? "held" : "same";
  r.alpha = smooth ? render_.path.h.fraction : 1.0;
  if (smooth) r.moment3d = board_.picture_moment();
  // The path's times only grow, so each column is the difference from the marks taken in
  // run_frames, turned from nanoseconds into milliseconds.
  const picture_times& t = render_.path.times;
  r.run = double(m.run_ns) / 1e6;
  r.wait = double(t.after - m.times_before.after) / 1e6;
  r.draw = double(t.draw - m.times_before.draw) / 1e6;
  r.upload = double(t.upload - m.times_before.upload) / 1e6;
  r.blit = double(t.blit - m.times_before.blit) / 1e6;
  r.present = double(m.present_ns) / 1e6;
  r.pass_ms = double(SDL_GetTicksNS() - m.start) / 1e6;
  const game_board::deferred_drawing_total deferred = board_.deferred_drawing();
  r.deferred_ms = deferred.ms - m.deferred_before.ms;
  // Counts are cut at INT_MAX because the row holds ints.
  r.deferred_n = int(std::min<uint64_t>(deferred.n - m.deferred_before.n, INT_MAX));
  r.ram_changes = int(std::min<uint64_t>(board_.peek_3d_ram_changes(), INT_MAX));
  r.polygons = board_.scene().polygons_shown();
  r.delay = sync.delay;
  r.pipelined = render_.pipelined;
  r.scale = render_.effective;
  r.notes = frame_notes + render_.event_tags;
  picture_log.pass(r, pass_cut_);
}

// The update check's step, settings.ini every 3 s when changed, the NVRAM
// every minute, and the saves that failed.
void main_loop::save_when_due() {
  const uint64_t now = SDL_GetTicksNS();
  if (update_step) update_step();
  if (now >= settings_tick_) {
    // Counted from now, not from the time it was due, so a long stall is followed by one look and
    // not by several in a row.
    settings_tick_ = now + 3000000000ull;
    if (dirty_ && !menu_open && (opt_.quit_after < 0 || opt_.test_saves) && write_settings && write_settings())
      dirty_ = false;
    // Looked at only on a settings tick, so the NVRAM can be saved about 3 s after it fell due.
    // Its minute doesn't depend on the menu, while the settings wait until menu_closed writes
    // them.
    if (now >= nvram_due_) {
      nvram_due_ = now + 60000000000ull;
      if (save_nvram_tick) save_nvram_tick();
    }
  }
  tell_save_failures();
}

// The test switches that drive the loop from outside, before the pass's events.
void main_loop::harness_step() {
  keys_.step(frames_run);
  if (!stick_items_.empty()) test_stick::drive(*opt_.test_stick, stick_items_, pass_number);
  // Step 0 belongs to the constructor, which runs it when pads are due at the start, so the
  // schedule goes on from pass 1.
  if (!test_pads_.schedule.empty() && pass_number >= 1) test_pads_.step(pass_number);
  harness::drive_pass(opt_.harness, pass_number, screen_.window, screen_.renderer, s_.window_scale);
}

// Leaves two pictures at the end of a test run: the board's own, at the size it draws, and the
// window as it stands. Drawing still under way is waited for first, so that the board's picture is
// of the last frame.
void main_loop::write_last_pictures() {
  if (opt_.quit_after < 0) return;
  board_.render_wait();
  bitmap_rgb32 last;
  board_.render(last);
  if (!save_png("build/host_last.png", last.pixels, last.width, last.height))
    log("couldn't write build/host_last.png\n");
  if (!screen_.capture("build/host_window.png")) log("couldn't write build/host_window.png\n");
}
