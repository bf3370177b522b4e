// The first game's main loop: events, the board's frames at the pace, the
// picture, the present, the sound feed, the test switches that concern them,
// and the loop's part of the shutdown.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/board_port.h"
#include "app/display.h"
#include "app/freecam_frame.h"
#include "app/pace.h"
#include "app/pace_stats.h"
#include "frame/record.h"
#include "app/render.h"
#include "app/scene_sync.h"
#include "app/test_harness.h"
#include "base/bitmap.h"
#include "base/workers.h"
#include "frame/save_notices.h"
#include "frame/settings.h"
#include "input/input_script.h"
#include "input/player_input.h"
#include "input/test_pads.h"
#include "input/touch.h"
#include "menu/menu.h"
#include "menu/pages_context.h"

class nvram_saver;

// The online controller's part of the loop (set by main; empty: offline only).
struct loop_online {
  std::function<void()> frame;                  // the online handling, once a pass after the events
  std::function<bool()> owns_frames;            // the board's frames are the session's or the watched match's
  std::function<bool(uint16_t)> step;           // one owed frame with the local word; true when a frame ran
  std::function<bool()> took_word;              // the last step's word is in the session's inputs (empty: when it ran)
  std::function<bool()> ready_start;            // Start at the Rooms 2 ready check; true when it counted
  std::function<bool()> match_on;               // a match is played or watched: the menu doesn't stop it
  std::function<double()> advantage;            // the session's frames ahead, for the pace
  std::function<int()> mode;                    // 0 idle .. 3 playing, 4 watching
  std::function<int()> player;                  // the player this side plays in a match: 1 or 2, 0 none
  bool* closed_for_match = nullptr;             // the handling closed the menu as a match began
  const uint16_t* held_input = nullptr;         // bits added to the local word
  const bool* board_kept = nullptr;             // the board is an online match's: no restart
  bool* ready_shot = nullptr;                   // a test asks for the window with the ready check's banner
  std::function<uint16_t(uint16_t)> test_word;  // the Rooms 2 test inputs over the local word
  std::function<void(const std::string& kind, const std::string& code)> follow_link;  // a join or watch link
};

struct loop_options {
  bool hidden = false;
  bool scene_sync = true;   // not --no-scene-sync
  bool game_thread = true;  // not ZK2_NO_EMU_THREAD
  bool pass_floor = true;   // the benchmark runs passes back to back
  int64_t quit_after = -1;  // ZK2_QUIT_AFTER, -1 unset
  int gpu_load = 0;         // ZK2_TEST_GPU_LOAD
  bool test_saves = false;
  bool pace_log = false;
  std::vector<int64_t> shot_at;  // ZK2_SHOT_AT passes
  std::string ram_log;           // ZK2_TEST_RAM_LOG
  double screen_hz = 0;          // ZK2_SCREEN_HZ
  int stage = -1;                // ZK2_STAGE
  int ko_player = 0;             // ZK2_KO: 1 or 2, 0 off
  uint64_t ko_from = 0, ko_to = UINT64_MAX;
  std::string keys;            // ZK2_KEYS: NAME@FRAME,...
  std::string poke;            // ZK2_TEST_POKE: ADDR=VALUE@FRAME (hex, hex, decimal)
  std::string ram_dump;        // ZK2_TEST_RAM_DUMP: a folder
  std::string data_folder;     // screenshots go to its "Screenshots"
  std::string freecam_path;    // ZK2_TEST_FREECAM_PATH
  std::string freecam_script;  // ZK2_TEST_FREECAM
  bool has_freecam_path = false, has_freecam_script = false;
  harness::options harness;             // menu keys, resets, the resize test, the window log, flicker
  std::string pad_keys;                 // ZK2_PAD_KEYS: the test pads' schedule
  std::string test_vjoy;                // ZK2_TEST_VJOY: the test stick's schedule
  SDL_Joystick** test_stick = nullptr;  // where main keeps the test stick
};

// ZK2_KO's value: P, P@FROM or P@FROM-TO.
void parse_ko(const char* text, int& player, uint64_t& from, uint64_t& to);

// What the board reads at power-on, as twelve 32-bit ints: the seven game
// assignments, ring_size, secret_character, random_opponents, the hash of
// random_p1 + "/" + random_p2, and debug_mode. Compared as raw bytes.
setup_snapshot_record game_setup_snapshot(game_board& board, const app_settings& s);

// The F key's rule: F without Ctrl, Alt or GUI, when it is bound to no game
// input of either player, toggles fullscreen.
bool f_key_toggles_fullscreen(SDL_Keymod mod, const app_settings& s);

class main_loop {
 public:
  // The longest a paused pass waits for an event.
  static constexpr int paused_wait_ms = 100;

  main_loop(game_board& board, render_frame& render, SDL_AudioStream* stream, app_settings& s, bool& settings_dirty,
            input_script* script, const loop_options& o);
  ~main_loop();

  // One pass; false once the loop has ended.
  bool pass();
  // Passes until the running flag is cleared.
  void run();
  bool running() const { return running_; }
  void stop() { running_ = false; }

  // After the loop: the test pictures of a frame-limited run.
  void write_last_pictures();

  // Hooks of the frame (set by main).
  std::function<void()> save_nvram_tick;  // the background NVRAM save
  std::function<bool()> write_settings;   // true when settings.ini was written
  std::function<void()> reset_board;      // the game settings applied and the board reset
  std::function<void()> open_menu;        // open_pause_menu
  std::function<void()> wizard_step;      // the button set-up wizard, once a pass after the events
  std::function<void()> update_step;      // the update check's result and note, once a pass
  save_notices* save_failures = nullptr;  // saves that failed, told over the game once each

  // Powers the game on again: the menu closed, the pause cleared, a black
  // screen, the board reset, the NVRAM saved.
  void restart_game();
  // The keys' actions: fullscreen on or off, the player's render scale
  // (mod 6) + 1, the next picture shape (mod 5).
  void toggle_fullscreen();
  void cycle_render_scale();
  void cycle_picture_shape();
  // The render-state line with the reason ("the menu closed" ...).
  void log_renderer(const std::string& reason);
  // Takes (now) or drops the picture in flight, after the game's thread.
  void finish_picture(bool now);
  // A session takes the board for a match: the input bytes, the pause and
  // the kept picture of playing alone go.
  void clear_for_match();
  // While a match's first frames run outside the passes: the window's
  // events pumped, a showing toast kept up, and at most once a second the
  // menu drawn over black and presented.
  void keep_alive();
  uint64_t keep_alive_pictures = 0;  // presented so (for tests)
  // The players' gamepads opened again from their pad choices.
  void open_pads();
  player_gamepads& gamepads() { return pads_; }
  freecam_frame& freecam() { return freecam_; }
  // The board's current picture (the kept one drawn again) at the shown
  // scale, as the screenshots take it.
  void grab_picture(bitmap_rgb32& out);
  // Whether the on-screen controls are shown (menu closed and the setting's rule).
  bool touch_shown() const;
  // The running flag, for the menu's Quit.
  bool& running_flag() { return running_; }

  // Window captures asked for in this pass (the test story, the Rooms 2
  // shots), taken as the window is presented; `said` is logged once written.
  struct window_shot {
    std::string path, said;
  };
  std::vector<window_shot> window_shots;

  game_menu* menu = nullptr;   // drawn over the picture; none without its assets
  recorder* record = nullptr;  // ZK2_RECORD's recording; none when not asked
  loop_online online;

  uint64_t frames_run = 0;
  int64_t pass_number = 0;
  std::string frame_notes, pending_notes;
  bool paused = false;
  bool in_background = false;
  bool menu_open = false;  // the menu is shown
  bool paused_by_menu = false;
  bool pads_swapped = false;
  bool touch_found = false;  // a real touch device was listed or touched
  touch_controls touch;
  std::optional<setup_snapshot_record> setup_snapshot;  // held by the Arcade and Cheats pages
  std::string pending_link;                             // a join or watch link waiting for the menu

  pace::frame_clock clock;
  pace::picture_credit credit;
  pace::PresentRate present_rate{std::getenv("ZK2_TEST_SCREEN_HZ"), std::getenv("ZK2_TEST_SCREEN_KEEP") != nullptr};
  pace::pass_floor floor;
  scene_sync sync;
  double screen_rate = 0;
  double effective_rate = 0;
  pace_keeper pace_stats;  // the statistics window and the governor

 private:
  // A save that failed and was not told yet: a toast over the game, and the log.
  void tell_save_failures();
  void handle_events();
  void menu_closed();
  void follow_link();
  void run_offline_frame(bool draw);
  int run_online_frames(uint64_t pass_start, bool& stalled);
  void ready_check_start(const SDL_Event& e);
  input_request frame_ports(uint8_t (&ports)[4]);
  uint16_t online_word();
  bool after_frame(bool draw);
  void picture_step(bool frame_ran, bool thread_ran_last, bool online_frames);
  void renderer_reset(bool device);
  void window_event(const SDL_Event& e);
  void judge_screen();
  void screenshot();
  // The picture shown as a PNG file; false when it couldn't be written.
  bool save_shown(const std::string& path);
  void downscale_shown(bitmap_rgb32& shot);
  void log(const std::string& line);
  void harness_step();
  // What a pass's phases hand on to the later ones.
  struct pass_marks {
    uint64_t start = 0, composed_before = 0, shown_before = 0, run_ns = 0, present_ns = 0;
    picture_times times_before{};
    game_board::deferred_drawing_total deferred_before{};
    int frames = 0;
    bool stalled = false, online_frames = false, thread_frame = false, posted = false;
  };
  // The phases of a pass, in their order.
  void take_links();
  void window_upkeep();
  void events_and_online();
  void freecam_step(uint64_t pass_start);
  void run_frames(pass_marks& m);
  void check_3d_step(const pass_marks& m);
  bool post_next_frame(const pass_marks& m);
  void draw_over_picture(const pass_marks& m);
  void present(pass_marks& m);
  void wait_for_next_pass();
  void finish_posted_frame(bool posted);
  void tell_keyboard_focus();
  void log_picture(const pass_marks& m);
  void save_when_due();
  bool quit_due() const { return opt_.quit_after >= 0 && int64_t(frames_run) >= opt_.quit_after; }

  game_board& board_;
  render_frame& render_;
  display& screen_;
  SDL_AudioStream* stream_;
  app_settings& s_;
  bool& dirty_;
  input_script* script_;
  loop_options opt_;

  bool running_ = true;
  bool fast_forward_ = false;
  bool may_show_ = false, held_back_ = false, last_sync_ = true;
  bool pass_cut_ = false;  // a frame of this pass was a camera cut
  bool frame_ran_on_thread_ = false;
  bool thread_may_show_ = false, thread_held_back_ = false;  // the frame the game's thread ran
  bitmap_rgb32 shot_;                                        // a script shot's picture
  player_gamepads pads_{};
  freecam_frame freecam_;
  uint64_t last_pass_ns_ = 0;
  pad_state pad_states_[2];
  frame_inputs inputs_;         // the three input bytes of the next frame
  uint16_t pending_start_ = 0;  // Start and service bits of online words the session didn't take
  uint64_t keep_alive_ms_ = 0;  // the menu clock of keep_alive's last picture
  job_worker game_thread_;
  uint64_t start_ns_ = 0;
  uint64_t settings_tick_ = 0;
  uint64_t nvram_due_ = 0;
  std::FILE* ram_log_ = nullptr;
  bool stage_latch_ = false;
  harness::key_script keys_;  // ZK2_KEYS
  bool poke_on_ = false;
  uint32_t poke_addr_ = 0;
  uint8_t poke_value_ = 0;
  uint64_t poke_frame_ = 0;
  int focus_count_ = 600;
  int last_shot_ = 0;
  bool window_moved_ = false, fit_pending_ = false;
  test_pads test_pads_;                        // ZK2_PAD_KEYS
  std::vector<test_stick::item> stick_items_;  // ZK2_TEST_VJOY

 public:
  harness::flicker_meter flicker;    // ZK2_FLICKER
  harness::picture_log picture_log;  // ZK2_PICTURE_LOG
};
