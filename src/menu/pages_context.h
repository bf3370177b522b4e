// The application's own menu pages: root and pause menu, Display, Picture,
// Quality, Screen filter, Sound, Controls with its key and pad button pages,
// Game, Arcade settings, Cheats and Fight switches.
//
// The pages keep no copies of settings: every row reads `app_settings` when
// the menu rebuilds and writes it back, sets the settings-dirty flag and asks
// the frame or the board, through `pages_context`, to apply the change.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "input/player_input.h"
#include "menu/pages_engine.h"
#include "tr/tr.h"

// What the pages use of the first board. The frame implements it over its
// `tesk2a` (see pages_board_tesk2a.h); tests give a synthetic one.
struct pages_board {
  virtual ~pages_board() = default;
  // Game assignment 0..6 (0 rounds vs CPU, 1 rounds vs player, 2 difficulty,
  // 3 demo sound, 4 continue, 5 version, 6 after a versus): its value, -1
  // when the settings block is missing or fails its check.
  virtual int assignment(int row) const = 0;
  virtual bool set_assignment(int row, int value) = 0;
  virtual bool set_ring_width(int width) = 0;
  virtual void set_volumes(float music, float effects) = 0;
  virtual void set_output_gain(float gain) = 0;
  virtual void set_hide_hud(bool hide) = 0;
  virtual void set_background_filter(bool on) = 0;
  virtual int side_width() const = 0;      // widescreen columns on each side (E)
  virtual int internal_scale() const = 0;  // render scale in use times supersampling
  virtual void show_free_play_text() = 0;
  virtual int hide_free_play_text() = 0;
  // Whether the text is exactly the name of a made random fighter.
  virtual bool random_fighter_name(const std::string& name) const = 0;
};

// The 3D renderer state of the frame, as far as the pages read and write it.
struct pages_3d_state {
  bool backend = false;      // a GPU 3D back-end exists
  std::string backend_name;  // its name ("metal"); empty without one
  int choice = 2;            // 0 CPU, 1 GPU, 2 Auto
  bool on_gpu = false;       // the 3D is drawn on the GPU now
  bool failed = false;       // the GPU failed its check
  bool no_gpu = false;       // this renderer has no GPU 3D
  bool next_start = false;   // the GPU 3D can only start with the next start
};

// One player's seed typing on the Cheats page; lives for the program.
struct seed_entry {
  bool editing = false;
  bool pending = false;
  std::string text;
  tr::line note;
};

// One open-file dialog for the second game's sets, consumed by the frame.
struct rom_chooser {
  std::atomic<bool> done{false};  // set last, with release order
  bool failed = false;
  std::vector<std::string> files;
};

using setup_snapshot_record = std::array<uint8_t, 48>;

// Everything the pages hold references to; made once by the frame and kept
// for the life of its main loop.
struct pages_context {
  game_menu* menu = nullptr;
  app_settings* settings = nullptr;
  bool* settings_dirty = nullptr;
  pages_board* board = nullptr;

  // Frame state the pages read or write.
  int* shape_in_use = nullptr;
  int* player_scale = nullptr;
  int* scale_in_use = nullptr;
  int* aa_in_use = nullptr;
  pages_3d_state* r3d = nullptr;
  bool* free_camera = nullptr;  // the switch the Display page shows
  bool touch_found = false;     // a touch device was found at start-up
  bool* paused = nullptr;
  bool* app_running = nullptr;
  bool* restart_on_exit = nullptr;
  bool second_game_found = false;
  std::string data_folder;
  SDL_Window* window = nullptr;      // the parent of the open-file dialog
  SDL_Renderer* renderer = nullptr;  // asked when vsync_now / renderer_name are empty
  std::string settings_path;         // settings.ini, for changes that must survive a crash
  tr::line* add_message = nullptr;   // the Add row's message, shown in the menu's language
  std::shared_ptr<rom_chooser>* chooser = nullptr;
  player_gamepads* pads = nullptr;
  bool* pads_swapped = nullptr;
  std::optional<setup_snapshot_record>* snapshot = nullptr;
  seed_entry seeds[2];
  std::atomic<int32_t>* packed_volume = nullptr;
  bool* service_request = nullptr;  // the Service menu row raises it
  bool free_camera_key = true;      // F4 switches the free camera: no binding takes it
  int online_row = 5;               // the root page's Online row, written by root_page
  int fighter_rows[2] = {-1, -1};   // the Cheats page's rows, written by each build
  int seed_rows[2] = {-1, -1};

  // Frame operations (each may be empty; an empty one is skipped).
  std::function<void(int)> set_picture_shape;
  std::function<void()> fit_window_size;
  std::function<int()> largest_window_scale;
  std::function<void(bool)> set_fullscreen;
  std::function<bool()> fullscreen_now;  // borderless flag or SDL's fullscreen flag
  std::function<void(int, bool)> set_render_scale;
  std::function<void(bool)> finish_picture;
  std::function<void()> redraw_picture;
  std::function<void()> apply_vsync;
  std::function<void()> choose_gpu_3d;
  std::function<void(const std::string&)> use_cpu_3d;
  std::function<void(const std::string&)> log_renderer;
  std::function<void()> restart_governor;  // the governor's measurements start again
  std::function<void(bool)> gpu3d_fast;
  std::function<void()> restart_game;
  std::function<void()> release_touch;       // touch_controls::release_all
  std::function<void()> open_pads;           // pads::open_all
  std::function<void(int)> start_pad_setup;  // pad_setup::start for the player
  // Empty: asked of `renderer` and `window` through SDL.
  std::function<int()> vsync_now;  // -1 when the renderer cannot tell
  std::function<std::string()> renderer_name;
  std::function<int()> refresh_rate;           // of the window's display, rounded; 0 when unknown
  std::function<bool()> screen_filter_failed;  // the last picture's adjustment could not be drawn
  std::function<bool()> update_row_shown;
  std::function<int()> online_mode;  // 0 idle .. 3 playing, 4 watching
  std::function<bool()> online_owns_board;
  std::function<bool()> free_camera_on;
  std::function<bool(const std::string&)> open_url;  // false with SDL's error set
  std::function<menu_page()> open_online_page;
  std::function<void(std::vector<menu_item>&)> match_rows;
  std::function<setup_snapshot_record()> take_snapshot;  // game_setup_snapshot
  std::function<void()> reopen_menu_at_game;
  // Shows the open-file dialog for the record; false when it could not be
  // shown. Empty: SDL's dialog over `window` (show_rom_dialog).
  std::function<bool(const std::shared_ptr<rom_chooser>&)> show_file_dialog;
  std::function<void(bool)> set_pc_way;   // the play style for the frame and the input (true: PC)
  std::function<void(bool)> pause_audio;  // the audio device paused or resumed
  std::function<bool()> audio_paused;     // empty without an audio stream
  // Called whenever a setting that the board reads at power-on changed, so
  // that the frame knows a restart is due even without a held snapshot.
  std::function<void()> power_on_changed;
  std::function<void(const std::string&)> log;  // one line, without its line feed

  // Runs the frame operation when it is set.
  template <class F, class... A>
  static void call(const F& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
  }
  void dirty() const {
    if (settings_dirty) *settings_dirty = true;
  }
  void note(const std::string& line) const;
  void toast(const std::string& text) const;
  // Takes the power-on snapshot unless one is held.
  void hold_snapshot() const;
  // Writes settings.ini now (atomic write); true when it holds the settings.
  bool save_now() const;
};

// ---- the pages ----

// Texts joined pairwise with LIST_PAIR, empty texts skipped.
std::string join_list(const std::vector<std::string>& texts);
menu_item back_row(pages_context& c);
// A row with its label and help text in the current language.
menu_item labelled_row(tr::text label, tr::text help);
std::string on_off(bool on);

menu_page root_page(pages_context& c);
void open_pause_menu(pages_context& c);
void reopen_menu_at_game(pages_context& c);

menu_page display_page(pages_context& c);
void picture_page(pages_context& c);
void screen_page(pages_context& c);
void quality_page(pages_context& c);
std::string picture_summary(pages_context& c);
std::string quality_summary(pages_context& c);
std::string screen_summary(pages_context& c);

menu_page sound_page(pages_context& c);
int32_t pack_volumes(int volume, int music, int effects);

menu_page controls_page(pages_context& c);
menu_page player_page(pages_context& c, int player);
std::string pad_choice_text(pages_context& c, int player);
menu_page keys_page(pages_context& c, int player, int set, bool combinations);
menu_page pad_buttons_page(pages_context& c, int player, int set);
// The fixed English name of a pad button code ("A", "LB", "LT" ...).
std::string pad_button_name(int button);
std::string scancode_text(int scancode);
// The capture handlers, apart for tests.
bool key_capture_event(pages_context& c, int player, int set, int action, const SDL_Event& e);
bool pad_capture_event(pages_context& c, int player, int set, int action, const SDL_Event& e);

menu_page game_page(pages_context& c);
// SDL's open-file dialog for the second game's zip files; the record stays
// alive until the dialog has answered, whoever else lets go of it.
void show_rom_dialog(pages_context& c, const std::shared_ptr<rom_chooser>& record);
void switch_game_page(pages_context& c);

void arcade_page(pages_context& c);
menu_page cheats_page(pages_context& c);
menu_page fight_switches_page(pages_context& c);
bool seed_typing_event(pages_context& c, int player, const SDL_Event& e);
