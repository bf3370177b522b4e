// The state of one run of the second game and the steps of its parts: the
// start-up, the renderer choice, the main loop, the picture, the window,
// the menu pages, recording and screenshots, and the shutdown. The main
// thread owns all of it; the emulation thread reaches only what emu_args
// hands it.
#pragma once
#include <SDL3/SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/wav.h"
#include "frame/record.h"
#include "frame/save_notices.h"
#include "frame/screen_filter.h"
#include "frame/settings.h"
#include "frame/window.h"
#include "input/input_script.h"
#include "input/pad_setup.h"
#include "menu/pages_context.h"
#include "menu/wizard_host.h"
#include "pello/emulation.h"
#include "pello/pello.h"
#include "pello/picture.h"
#include "pello/player_input.h"
#include "pello/sound.h"
#include "pello/test_switches.h"
#include "tr/tr.h"
#include "wkz/host.h"

namespace pello {

// The fall-back notice the loop shows once; the first of a run wins.
struct renderer_notice {
  tr::line why, what_to_do;
  std::string why_en;
  bool pending = false;
};

// What the GPU start-up marker says for a run.
struct marker_decision {
  bool try_gpu = false;  // ask SDL for its "gpu" renderer
  bool skipped = false;  // this build's marker: the GPU is not tried
  std::string line;      // a log line, or ""
};
marker_decision decide_marker(bool want_gpu, bool marker_exists, const std::string& content, const std::string& build,
                              const std::string& marker_path);

class session {
 public:
  explicit session(const start& s);
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // The whole run: start-up, loop, shutdown; the result of pello::run.
  int run();

  // ---- start-up (and its parts for tests)
  void read_settings();
  int start_up();          // -1: go on into the loop; else the result
  bool choose_renderer();  // false: no renderer at all (the run ends with 1)
  void build_picture_options();
  void auto_on_software_device();
  void run_gpu_self_check();
  void note_renderer_fallback(tr::text why, tr::text what);
  void remove_gpu_marker();  // this run's, while pending
  void read_test_switches_early();
  void read_test_switches_late();
  void start_emulation();
  void read_start_settings();
  bool load_script();
  bool start_sdl();
  bool open_window();
  void hand_game_options();
  void open_audio();
  void wire_sound();
  void reset_shared();
  void read_test_captures();
  void log_start();

  // ---- the loop
  void loop();
  void pass();
  void handle_event(const SDL_Event& e);
  void handle_key(const SDL_Event& e);
  void close_menu_steps();
  void take_input();
  void pace_and_picture(bool& made_new);
  void draw_and_present(bool made_new);
  void gpu_game_check();
  void fullscreen_toggle();
  void next_render_scale();
  void reset_game();
  void tell_save_failures();

  // ---- the picture
  void update_picture_texture();
  bool upload_picture(const uint32_t* pixels, int w, int h);
  void fill_sides();
  bool colours_changed() const;
  void recolour_picture();
  void release_textures();

  // ---- the window, its shape and title
  void fit_window_size();
  int largest_window_scale();
  void set_fullscreen(bool on);
  bool fullscreen_now() const;
  void update_picture_shape();
  void set_picture_shape(int s);
  void set_plain_title();
  void log_render_state(const std::string& why);
  void open_pause_menu();

  // ---- recording and shots
  void recording_step();
  void record_picture();
  void give_up_recording();
  double record_time() const;  // the game time the recorded picture stands for, in seconds
  void screenshot();
  void test_picture_shot();
  void window_shot();

  // ---- saves and the end
  void read_saves();  // nvram.sav (its first 32,897 bytes) and the kept coin setting
  // Each save tells its failure (the file and why) to `failures` when given.
  void save_nvram(end_saves* failures = nullptr);
  void save_coins(end_saves* failures = nullptr);
  bool save_settings(end_saves* failures = nullptr);
  void shutdown();
  static void forget_game_choice(const std::string& settings_path);

  // ---- the menu pages
  menu_page root_page();
  menu_page sound_page();
  menu_page display_page();
  menu_page picture_page();
  menu_page quality_page();
  menu_page screen_page();
  menu_page game_page();
  void version_switch_page();
  void reopen_menu();
  menu_page arcade_page();
  menu_page cheats_page();
  menu_page fight_switches_page();
  void hand_over_cheats();
  menu_item back_row();
  void install_menu();
  void open_pads();
  bool picture_on_cpu();

  void say(const std::string& line) const;

  // ---- the run's state
  const start& st;
  bool hidden = false;
  double launch_time = 0;
  std::string pello_dir, settings_path, nvram_path, coins_path, gpu_marker_path;
  app_settings settings;
  bool settings_existed = false;
  int first_window_scale = 0;
  bool scale_fixed = false;
  int auto_scale = 0;
  std::string rom_folder_found, start_error;
  int result = 0;

  game_window win;
  void* gpu_device = nullptr;
  host::picture_options options;
  renderer_notice notice;
  int choice_3d = 2;
  bool want_gpu = false;
  std::string gpu_marker_pending;
  uint64_t marker_deadline = 0;
  bool gpu_renderer_tried = false, gpu_skipped_by_marker = false, gpu_check_failed = false;
  bool gpu_retry_chosen = false;

  std::unique_ptr<host::board> board;
  wkz::game_options game_options;
  SDL_AudioStream* audio_stream = nullptr;
  bool boot_hidden = false;
  std::vector<uint8_t> nvram_bytes;
  bool nvram_odd = false;  // nvram.sav isn't the board's size: moved aside before it is replaced
  int64_t coins = -1;
  save_notices save_failures;  // told over the game once each; those at the end only logged

  // test and diagnostic state
  int64_t quit_after = -1;
  input_script script;
  record_switches record;  // ZK2_RECORD and its companions
  std::unique_ptr<recorder> rec;
  std::mutex record_lock;  // the recorder's sound file: the sink and the held pictures' silence
  bool record_asked_at_start = false;
  wav_writer test_wav;
  std::vector<test_key> test_keys;
  SDL_Joystick* test_pad = nullptr;
  SDL_JoystickID test_pad_id = 0;
  std::vector<test_pad_event> test_pad_events;
  std::vector<std::string> menu_keys;
  std::vector<shot> shots_at, window_shots_at;
  std::FILE* trace_file = nullptr;
  bool pace_log = false;
  int64_t test_reset_at = -1;
  bool test_saves = false;

  // shared with the emulation thread
  emu_args emu;
  emu_shared shared;
  sound_sink sink;
  std::thread emu_thread;

  // the loop
  bool running = true;
  uint64_t pass_count = 0;
  bool window_shown = false, window_moved = false, refit_pending = false, menu_open_at_start = false;
  bool user_paused = false, settings_dirty = false;
  double refresh_period = 1.0 / 60.0, picture_credit = 1.0;
  bool vsync_on = false;
  double show_at = 0, loop_start = 0;
  uint64_t last_pass_ns = 0, pictures_shown = 0, vsync_checked_ns = 0, display_checked_ns = 0;
  bool gpu_check_pending = false, gpu_check_done = false;
  uint64_t nvram_save_at = 0;
  double fps_at = 0, title_at = 0;
  uint64_t shown_at_fps = 0, shown_at_title = 0;
  std::string trace_note;
  bool colour_active = false;
  bool occluded = false;
  bool handed_arcade_mode = false;
  int shape = 0;
  input_memory input_mem;
  bool keys_copy[512] = {};

  // the picture and its look
  picture_textures pic;
  colour_pass colours;
  screen_glass glass;
  bool colour_failed = false;  // the colour pass can't reach this picture
  bool colour_fail_said = false;
  std::vector<uint32_t> colour_pixels;
  bool picture_is_raw = false;  // the picture came through the CPU (and the colour pass)
  int colour_key[3] = {0, 100, 100};

  // the menu
  std::unique_ptr<game_menu> menu;
  bool menu_ready = false;
  bool switch_to_first = false;
  std::optional<std::vector<int>> arcade_read;
  std::vector<int> arcade_edit;
  player_gamepads player_pads{nullptr, nullptr};
  bool pads_swapped = false;
  pages_context pages;  // for the shared controls, key and pad pages
  std::unique_ptr<menu_wizard_host> wizard_host;
  std::unique_ptr<pad_setup> wizard;
  int shot_counter = 0;
};

}  // namespace pello
