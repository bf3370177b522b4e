// The application frame's online handling, once a pass of the main loop
// after the events: the controller's poll, its notices as toasts and log
// lines, a match's beginning and end on screen (the chime, the match sound
// board, the versus screen, the names on the picture), the Start prompts and
// banners, the notice card, the net panel and the upkeep of the Online page.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "menu/menu.h"
#include "online/online.h"
#include "online/sound_board.h"
#include "tesk2/video/hud.h"

class tesk2a;

// The loop's frame count as a match's first frame runs.
constexpr uint64_t match_first_count = 1200;

struct online_frame_context {
  online_frame_context(Online& o, app_settings& s, tesk2a& b, match_sound_board& sb)
      : online(o), settings(s), board(b), sound_board(sb) {}

  Online& online;
  app_settings& settings;
  tesk2a& board;
  match_sound_board& sound_board;
  game_menu* menu = nullptr;  // none without the menu's assets
  bool sound_on = true;
  SDL_AudioStream* audio_stream = nullptr;
  bool hidden = false;
  SDL_Window* window = nullptr;
  std::shared_future<std::vector<int16_t>> chime;
  SDL_AudioStream* chime_stream = nullptr;
  std::function<menu_page()> root_page, open_online_page;
  const int* online_row = nullptr;
  bool show_boot = false;
  bool script = false;  // ZK2_SCRIPT drives the input
  std::function<SDL_Gamepad*()> gamepad;

  // The frame's state the handling reads and writes.
  uint64_t* frame_count = nullptr;
  bool* audio_paused = nullptr;
  std::function<void()> drop_setup_snapshot;  // the game-setup snapshot no longer valid
  std::function<void()> restart_pacing;       // no frames owed from now
  std::function<void(bool)> finish_picture;
  std::function<void()> restart_game;
  std::function<void()> clear_for_match;        // the input bytes, the pause and the kept picture cleared
  std::function<void(const std::string&)> log;  // one line with its line feed
  bool menu_closed_for_match = false;           // the loop does its closed-menu work and clears it
  uint16_t held_input = 0;
  bool room2_shot_request = false;

  // The player's own board memories, kept aside while a session has the board.
  bool board_kept = false;
  std::vector<uint8_t> kept_backup_ram;
  uint8_t kept_eeprom[128] = {};

  // The handling's own state.
  bool in_match = false;
  bool sound_board_started = false;
  std::string player_names[2], player_countries[2];
  int hud_state = -1;
  std::string streak_texts[2], streak_texts_shown[2];
  bool dropped = false;
  uint64_t rematch_wait_since_ms = 0;
  int start_state_logged = 0;
  uint64_t room2_shot_since_ms = 0;
  bool room2_shot_done = false;
  uint64_t alone_since_ms = 0;
  bool alone_done = false, room_page_opened = false, room_page_pushed = false, menu_was_open = false;
  uint64_t notice_since_ms = 0;
  int pct_shown = -1;
  uint64_t pct_match = 0;
  bool pct_off = false;
  game_menu::net_cells panel_cells;
  bool net_panel_ok = false;
  uint64_t net_panel_ms = 0;
  int page_key = 0;
  std::string status_shown;
  uint64_t page_refresh_ms = 0;
  int prev_mode = 0;
  std::string kept_room_code;
  uint64_t matches_ended = 0;  // the alone way's count (tests quit after a match)
};

// One pass of the handling.
void online_frame(online_frame_context& c);
// The menu opened on the root page with the Online page over it.
void open_on_online_page(online_frame_context& c, bool room_start);
// The session took the board: the picture finished, the player's own
// backup RAM and EEPROM kept aside once, and the frame's inputs, pause and
// kept picture cleared.
void keep_board(online_frame_context& c);
// The game's audio device paused exactly while the menu is open outside play.
void online_sound_pause(online_frame_context& c);
// Flashes the window when it lacks the focus, and plays the samples.
void play_chime(SDL_AudioStream*& stream, SDL_Window* window, const std::vector<int16_t>& samples, int rate,
                float volume);
// The board's head-up names, flags and streak texts, under its HUD lock.
void set_hud_names(tesk2a& board, const std::string& n0, const std::string& n1, const t2hud::Flag* f0,
                   const t2hud::Flag* f1, const std::string* s0, const std::string* s1);
// The line under a player's name on the versus screen.
std::string fighter_line(const Online& online, int side);
// Whether a two-letter code (either case) has a flag.
bool country_has_flag(const std::string& code);
// How the player's own pad (or keyboard) calls Start.
std::string start_key_text(const app_settings& s, SDL_Gamepad* pad);
std::string start_key_for(int binding, const char* pad_name, int pad_type, const char* button_name, int key);
