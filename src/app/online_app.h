// The first game's frame and online play: the one controller over the
// board, its handling once a pass, the match sound board and the chime, the
// command line's and the environment's requests, and the exit's order.
#pragma once
#include <SDL3/SDL.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/test_harness.h"
#include "frame/settings.h"
#include "online/online.h"
#include "online/online_frame.h"
#include "online/online_page.h"
#include "online/sound_board.h"

class main_loop;
struct pages_context;
class tesk2a;

// The chime task, started over a copy of the set before the board is built
// on a thread of its own that nobody waits for; with ZK2_TEST_CHIME_WAV it
// is waited for and written into the data folder.
std::shared_future<std::vector<int16_t>> start_chime(const romset::result& set, const std::string& data_folder);

struct online_app {
  online_app(tesk2a& board, app_settings& s, bool& settings_dirty, const std::string& data_folder);
  ~online_app();

  Online online;
  match_sound_board sound_board;
  online_frame_context frame;
  online_page_entry page;
  std::string data_folder;

  // Hooks the loop, the pages and the menu to the controller.
  void wire(main_loop& loop, pages_context& pages, game_menu* menu, SDL_AudioStream* stream, SDL_Window* window,
            bool sound_on, bool hidden, bool show_boot, bool script);
  // ZK2_KO (player 1 or 2, 0 off; the loop's frame counts) in a match: told
  // to the peer at the handshake, and acted on only when the peer tells one
  // too.
  void ko_switch(int player, uint64_t from, uint64_t to);
  // --host, --join and --port, kept for the loop's pass 60.
  void start_requests(const start_options& o);
  // The command line's request, made at pass 60: hosting or joining by
  // address, and the menu opened on the Online page to show how it goes.
  void command_line_request();
  // No online play under way: the controller idle, no Rooms 2 room, and the
  // player's own game data on the board.
  bool idle() const { return online.mode == 0 && !online.room2 && !frame.board_kept; }
  // At exit: the activity stopped, the goodbyes given their time, the sound
  // board stopped, and the player's own memories back on the board.
  void shutdown();

  // The command line's --host or --join (with the address to join) and --port.
  bool asked_host = false, asked_join = false;
  std::string join_to;
  int asked_port = 0;
  bool step_took_word = false;  // the last step's word went into the session's inputs
  // The online and Rooms 2 test requests of the environment, read once,
  // and the test story (harness_steps).
  struct test_requests {
    const char *watch_code = nullptr, *join_code = nullptr, *room2_enter = nullptr;
    bool random = false, host_room = false, room2_create = false, host_public = false, rule_change = false;
    bool leave_at_set = false;
    int64_t leave_at = 0;
    std::vector<harness::story_item> story;
    std::vector<std::unique_ptr<std::string>> typed;  // the story's texts, kept for their events
    bool select_shot = false, ready_shot_done = false;
    int select_count = 0;
    std::vector<std::pair<uint64_t, int>> select_due;  // (ms, count) of the select-end captures
    bool banner_log = false;                           // ZK2_TEST_HASH_LOG: each banner shown is logged and captured
    std::string banner_said = "\n\n";
    int banners = 0;
  } tests;
  harness::room2_inputs room2_inputs;
  // ZK2_QUIT_AFTER_MATCH: passes of the loop to run after the first match ended.
  int64_t quit_after_match = -1;
  int64_t quit_at_pass = -1;
  // ZK2_SCRIPT's test commands, by frame; the next frame not yet looked at.
  const std::multimap<uint64_t, std::string>* script_commands = nullptr;
  uint64_t script_next = 0;
  // Rooms 2 test switches (online_app.cpp's room2_test_steps).
  struct room2_switches {
    int seats = 0, owner_stage = 0;
    bool was_seated = false, told = false;
    double close_at = 0;
  } room2_test;

 private:
  void room2_test_steps();
  void test_steps(main_loop& loop);
  void harness_steps(main_loop& loop);
  void pass_60_requests();
  void banner_test_log(main_loop& loop);
  void story_action(main_loop& loop, const std::string& action);
  // The Online page on top of the menu, built anew (the menu opened on it
  // when it was closed).
  void open_on_online_page_top();
};

// Whether the controller was made this run, or the chime's job still runs;
// after the controller's flush the program then ends without static
// destructors, which detached threads may still need.
bool online_exit_due();
[[noreturn]] void online_exit(int code);
