/*
 * Ties online play to the main loop, the menu, the sound and the board. The constructor sets the
 * hooks that need only the board and the settings and reads the test switches; wire adds those
 * that need the loop, the pages and the window. From then on the loop drives everything through
 * loop.online: its frame hook runs the requests, the test steps and online_frame, and its step
 * hook advances a match. Command line and test starts are only noted at first and carried out at
 * pass 60. At the end shutdown stops play and gives the board its kept memory back.
 */
#include "app/online_app.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "app/main_loop.h"
#include "input/test_pads.h"
#include "menu/pages_context.h"
#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

namespace {

// Set by the constructor and not cleared again, so online_exit_due stays true even after the
// online_app is gone.
std::atomic<bool> made{false};
std::atomic<bool> chime_running{false};  // the chime's job, detached, runs

void say(const std::string& line) { std::fputs(line.c_str(), stderr); }

// A file a test switch names goes into the data folder, under its last name.
std::string data_file(const std::string& data_folder, const char* value) {
  std::string name = value ? value : "";
  // Both kinds of slash count: "../shots/a.wav" becomes "a.wav" in the data folder. A value that
  // ends in a slash leaves an empty name and gives "", which callers take as no file.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "";
  return data_folder + "/" + name;
}

}  // namespace

// The caller gets a future at once and can ask for the samples later. An exception in make_chime
// travels through the promise and is thrown again by get().
std::shared_future<std::vector<int16_t>> start_chime(const romset::result& set, const std::string& data_folder) {
  std::shared_future<std::vector<int16_t>> chime;
  try {
    // Below the game's threads: the start-up and the first frames come first.
    // The job has a copy of its own and nobody waits for it at the end: a
    // quit during the start isn't held by a job the machine's load starves.
    auto made_chime = std::make_shared<std::promise<std::vector<int16_t>>>();
    chime = made_chime->get_future().share();
    // Raised before the thread exists, so online_exit_due can't miss a job that is just starting.
    // The handler below lowers it again when no thread could be made.
    chime_running.store(true);
    std::thread(
        [made_chime](romset::result copy) {
          // On Linux a thread id given to PRIO_PROCESS changes the nice value of that thread
          // alone, so the game's own threads keep theirs.
          setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
          try {
            made_chime->set_value(make_chime(std::move(copy)));
          } catch (...) {
            made_chime->set_exception(std::current_exception());
          }
          chime_running.store(false);
        },
        romset::result(set))
        .detach();
  } catch (const std::system_error& e) {
    chime_running.store(false);
    say(std::string("the match found chime: no thread for it (") + e.what() + "): the bell instead\n");
    std::promise<std::vector<int16_t>> bell;
    bell.set_value(chime_bell(44100));
    chime = bell.get_future().share();
  }
  if (const char* wav = std::getenv("ZK2_TEST_CHIME_WAV")) {
    const std::string path = data_file(data_folder, wav);
    // This get() waits for the job, so with the test switch set the start is held until the chime
    // is made.
    const std::vector<int16_t>& samples = chime.get();
    if (!path.empty() && write_wav(path, samples)) {
      char line[120];
      // The samples are stereo pairs at 44100 a second: 88200 values are 44100 pairs, which prints
      // as 1.00 s.
      std::snprintf(line, sizeof line, "(test) the match found chime: the game's coin sound, %.2f s\n",
                    double(samples.size() / 2) / 44100.0);
      say(line);
    }
  }
  return chime;
}

// The hooks set here keep this object's address and references to the board, and the page keeps a
// pointer to settings_dirty. All of them must stay in place for as long as a hook can be called.
online_app::online_app(tesk2a& board, app_settings& s, bool& settings_dirty, const std::string& folder)
    : online(board), frame(online, s, board, sound_board), page(online, s, board), data_folder(folder) {
  made.store(true);
  online.room2_path = folder + "/room2.txt";
  if (const char* r = std::getenv("ZK2_ROOM2_READY")) online.room2_ready_test = r;
  // Seconds in the switch, milliseconds in the field, with a floor of five seconds: "2" gives 5000
  // and "12" gives 12000. Text that isn't a number reads as 0 and also gives 5000.
  if (const char* r = std::getenv("ZK2_ROOM2_REGATHER_S"))
    online.room2_regather_ms = std::max(std::atof(r), 5.0) * 1000;
  online.board_wait = [&board] { board.render_wait(); };
  online.session_hook = [this](bool) { keep_board(frame); };
  install_sound_hooks(sound_board, online, [this] { frame.sound_board_started = true; });
  sound_board.set = &board.set;
  sound_board.log = say;
  if (const char* dump = std::getenv("ZK2_MATCH_SOUND")) sound_board.dump_path = data_file(folder, dump);
  if (const char* dump = std::getenv("ZK2_DUMP_BEGIN")) online.game.dump_begin = data_file(folder, dump);
  sound_board_volumes.store(pack_volumes(s.volume, s.music_volume, s.effects_volume));
  page.settings_changed = &settings_dirty;
  // Counted in passes of the loop once a match has ended, not in seconds; test_steps does the
  // counting.
  if (const char* q = std::getenv("ZK2_QUIT_AFTER_MATCH")) quit_after_match = std::atoll(q);
  test_requests& t = tests;
  t.watch_code = std::getenv("ZK2_WATCH_CODE");
  t.random = std::getenv("ZK2_RANDOM") != nullptr;
  t.join_code = std::getenv("ZK2_JOIN_CODE");
  t.host_room = std::getenv("ZK2_HOST_ROOM") != nullptr;
  t.room2_create = std::getenv("ZK2_ROOM2_CREATE") != nullptr;
  t.room2_enter = std::getenv("ZK2_ROOM2_ENTER");
  t.host_public = std::getenv("ZK2_HOST_PUBLIC") != nullptr;
  t.rule_change = std::getenv("ZK2_ROOM2_RULE_CHANGE") != nullptr;
  if (const char* at = std::getenv("ZK2_ROOM2_LEAVE_AT")) t.leave_at_set = true, t.leave_at = std::atoll(at);
  t.story = harness::parse_story(std::getenv("ZK2_TEST_STORY_AT"));
  t.select_shot = std::getenv("ZK2_ROOM2_SELECT_SHOT") != nullptr;
  t.banner_log = std::getenv("ZK2_TEST_HASH_LOG") != nullptr;
  room2_inputs = harness::read_room2_inputs([](const char* name) { return std::getenv(name); });
}

online_app::~online_app() = default;

// For tests of Rooms 2 through the program:
// ZK2_TEST_ROOM2_RESULT=a|b: seated in a room, this copy tells the lobby that
// result for its first match once 300 of its frames ran and someone waits in
// the line (the made-up set's program keeps no score for the game to decide
// by; a copy slow to enter on a busy machine still finds the line it needs).
// ZK2_TEST_ROOM2_OWNER=N: after its Nth seat at the table the room's owner
// lets the winner change side, and a second later closes the room.
void online_app::room2_test_steps() {
  // Static, so the environment is read once, at the first call, and not on each pass.
  static const char* result = std::getenv("ZK2_TEST_ROOM2_RESULT");
  static const int owner_after = std::getenv("ZK2_TEST_ROOM2_OWNER") ? std::atoi(std::getenv("ZK2_TEST_ROOM2_OWNER"))
                                                                     : 0;
  Online& o = online;
  if (!o.room2) return;
  room2_switches& t = room2_test;
  Online::Room2& r = *o.room2;
  // Counts the change from not seated to seated, so staying at the table for many passes is one
  // seat.
  if (r.seated && !t.was_seated) ++t.seats;
  t.was_seated = r.seated;
  if (result && !t.told && r.seated && o.mode == 3 && o.session && o.session->frames > 300 && !r.line.empty() &&
      r.told_match != r.match_n) {
    // Both marks are set before the send: told limits the test to one result in the run, and
    // told_match records which match it was for.
    t.told = true;
    r.told_match = r.match_n;
    say("online: Rooms 2: (test) the result told: side " + std::string(result) + "\n");
    o.room2_send("result", ",\"winner\":" + zknet::json::quote(result) + ",\"n\":" + std::to_string(r.match_n), true,
                 r.match_n);
  }
  // Moves through three stages: 0 waits for the Nth seat with a match on, 1 waits out the second
  // after the rule change, 2 is done. With N=2 the rules change during the second seat's match and
  // room2_close follows 1000 ms later by the online clock.
  if (owner_after > 0 && t.owner_stage == 0 && t.seats >= owner_after && o.mode == 3) {
    OnlineSettings s = frame.settings.online;
    s.rule_side = true;
    o.room2_rules(s);
    t.owner_stage = 1;
    t.close_at = o.now_ms + 1000;
  } else if (t.owner_stage == 1 && o.now_ms >= t.close_at) {
    t.owner_stage = 2;
    o.room2_close();
  }
}

// Turns a range of loop frame counts into the match's own frame numbers. With match_first_count at
// 1000, a range of 900 to 1300 becomes 0 to 300. A range that ends before the match, or a player
// other than 1 or 2, leaves the default ko, which replaces an earlier one. Both ends are capped to
// fit 32 bits.
void online_app::ko_switch(int player, uint64_t from, uint64_t to) {
  // A match's frame f runs as the loop counts match_first_count + f.
  zk2net::ko_test ko;
  if ((player == 1 || player == 2) && to >= match_first_count) {
    ko.player = player;
    ko.from = uint32_t(std::min<uint64_t>(from > match_first_count ? from - match_first_count : 0, 0xFFFFFFFFu));
    ko.to = uint32_t(std::min<uint64_t>(to - match_first_count, 0xFFFFFFFFu));
  }
  online.game.own_ko = ko;
  online.me.test = zk2net::ko_text(ko);
}

// Must run before the loop does, as it fills the hooks the loop calls. They hold references to
// loop and pages, so both have to outlive their use. The menu may be null, and the code that uses
// it here checks for that.
void online_app::wire(main_loop& loop, pages_context& pages, game_menu* menu, SDL_AudioStream* stream,
                      SDL_Window* window, bool sound_on, bool hidden, bool show_boot, bool script) {
  online_frame_context& f = frame;
  f.menu = menu;
  f.audio_stream = stream;
  f.window = window;
  f.sound_on = sound_on;
  f.hidden = hidden;
  f.show_boot = show_boot;
  f.script = script;
  f.root_page = [&pages] { return root_page(pages); };
  f.open_online_page = [this] { return page.open(); };
  f.online_row = &pages.online_row;
  f.gamepad = [&loop] { return loop.gamepads()[0]; };
  f.frame_count = &loop.frames_run;
  f.audio_paused = &loop.paused_by_menu;
  f.drop_setup_snapshot = [&loop] { loop.setup_snapshot.reset(); };
  f.restart_pacing = [&loop] { loop.clock.reset(SDL_GetTicksNS()); };
  f.finish_picture = [&loop](bool now) { loop.finish_picture(now); };
  f.restart_game = [&loop] { loop.restart_game(); };
  f.clear_for_match = [&loop] { loop.clear_for_match(); };
  page.menu = menu;
  page.finish_picture = f.finish_picture;
  sound_board.stream = stream;
  sound_board.sound_on = sound_on;

  Online& o = online;
  // The order matters: requests and test steps act first, so online_frame handles their effect in
  // the same pass, and the banner is logged after online_frame has had its turn.
  loop.online.frame = [this, &loop] {
    if (loop.pass_number == 60) command_line_request();
    test_steps(loop);
    online_frame(frame);
    // The ready check's banner, once it shows (ZK2_ROOM2_SELECT_SHOT).
    if (tests.select_shot && !tests.ready_shot_done && online.room2_ready_left() >= 0) {
      tests.ready_shot_done = true;
      frame.room2_shot_request = true;
    }
    banner_test_log(loop);
  };
  // Modes 3 and 4 are a match played or watched. In modes 1 and 2 the loop keeps its own frames
  // until the session has started.
  loop.online.owns_frames = [&o] {
    return o.mode == 3 || o.mode == 4 || ((o.mode == 1 || o.mode == 2) && o.session_started());
  };
  // Reports whether a frame ran and, apart from that, notes whether the input word was used. While
  // playing, growth of local_inputs tells it: from 12 to 13 entries means the word was taken, even
  // if no frame ran.
  loop.online.step = [this, &o](uint16_t word) {
    o.poll(double(SDL_GetTicksNS()) / 1e6);
    const zknet::Session* s = o.mode == 3 ? o.session.get() : nullptr;
    const size_t words = s ? s->local_inputs.size() : 0;
    const bool ran = o.step(word);
    // poll or step can end the session or put another in its place. The old pointer is only
    // compared then, not followed, and the step's own answer is used instead.
    step_took_word = s && o.session.get() == s ? s->local_inputs.size() > words : ran;
    return ran;
  };
  // Answers for the latest step, so it has to be asked after step and before the next one.
  loop.online.took_word = [this] { return step_took_word; };
  loop.online.ready_start = [&o] { return o.room2_ready_left() >= 0 && o.room2_ready(); };
  // Without one of these switches the hook stays empty and the player's input isn't touched.
  if (room2_inputs.spam_start || room2_inputs.fight || room2_inputs.away_ms >= 0)
    loop.online.test_word = [this, &o](uint16_t word) {
      harness::room2_inputs::facts f;
      f.in_room = o.room2 != nullptr;
      f.seated = f.in_room && o.room2->seated;
      f.watching = o.mode == 4;
      f.start_wait = room2_inputs.fight ? o.start_wait() : 0;
      f.now_ms = double(SDL_GetTicks());
      return room2_inputs.word(word, f, [] { return uint64_t(SDL_GetTicksNS()); });
    };
  // The window serviced while a match's first frames run.
  o.game.on_progress = [&loop] {
    // keep_alive doesn't draw on every call; comparing the picture count before and after shows
    // whether this one did.
    const uint64_t before = loop.keep_alive_pictures;
    loop.keep_alive();
    static const bool test_log = std::getenv("ZK2_TEST_HASH_LOG") != nullptr;
    if (test_log && loop.keep_alive_pictures != before) say("online: (test) the menu drawn while the match starts\n");
  };
  loop.online.match_on = [&o] { return o.mode == 3 || o.mode == 4; };
  loop.online.advantage = [&o] { return o.session && o.mode == 3 ? o.session->stats.ahead_frames : 0.0; };
  loop.online.mode = [&o] { return o.mode; };
  // The host plays side 1 and the one who joined side 2. 0 means this copy isn't playing, which
  // includes watching.
  loop.online.player = [&o] { return o.mode == 3 ? (o.hosting ? 1 : 2) : 0; };
  // The loop gets pointers to these fields of frame, so both sides work on the same values with no
  // copying between them.
  loop.online.closed_for_match = &f.menu_closed_for_match;
  loop.online.held_input = &f.held_input;
  loop.online.board_kept = &f.board_kept;
  loop.online.ready_shot = &f.room2_shot_request;

  // A link from outside is asked about first (a page that names the code
  // and what will happen); never while a match is played, hosted or on
  // its way.
  loop.online.follow_link = [this, &o](const std::string& kind, const std::string& code) {
    const tr::line refused = online_menu::link_refused(o, kind, code);
    if (!refused.empty()) {
      if (frame.menu) frame.menu->toast(refused.str(), 4.0);
      say("links: " + kind + " " + code + ": not now (" + refused.en() + ")\n");
      return;
    }
    if (!frame.menu || !frame.menu->ready()) {
      say("links: " + kind + " " + code + ": no menu to ask with, the link is dropped\n");
      return;
    }
    page.make_identity();
    say("links: " + kind + " " + code + ": asking the player\n");
    online_menu::follow_link(
        o, frame.settings.online, *frame.menu, [this] { page.saved(); }, kind, code,
        [this] {
          if (!frame.menu->shown) open_on_online_page(frame, false);
        },
        [this] { open_on_online_page_top(); });
  };
  pages.online_mode = [&o] { return o.mode; };
  pages.online_owns_board = [this] { return frame.board_kept; };
  pages.open_online_page = [this] { return page.open(); };
  pages.match_rows = [this](std::vector<menu_item>& rows) {
    if (frame.menu)
      online_menu::match_rows(
          online, frame.settings.online, *frame.menu, [this] { page.saved(); }, rows);
  };
  pages.packed_volume = &sound_board_volumes;
}

// Pops pages until an online page or the bottom page is on top. With root, online, dialog the
// dialog goes and the online page is replaced by a fresh one. With root, settings the settings
// page goes and the online page is pushed on root, so going back still leads there.
void online_app::open_on_online_page_top() {
  game_menu* m = frame.menu;
  if (!m) return;
  if (!m->shown) return open_on_online_page(frame, false);
  while (m->pages.size() > 1 && !online_menu::is_online_page(m->pages.back())) m->pop();
  if (online_menu::is_online_page(m->pages.back()))
    online_menu::replace_page(*m, page.open());
  else
    m->push(page.open());
}

// Hosting wins when both were asked for. The stand-by name and the port go into the copy s and so
// serve this start only, while the address to join is also stored in the settings and saved.
void online_app::command_line_request() {
  if (!asked_host && !asked_join) return;
  page.prepare();
  OnlineSettings s = frame.settings.online;
  if (s.online_name.empty()) s.online_name = "PLAYER";
  if (asked_port != 0) s.online_port = asked_port;
  if (!asked_host) {
    s.online_address = frame.settings.online.online_address = join_to;
    page.saved();
  }
  tr::line why;
  const bool ok = asked_host ? online.host(s, why) : online.join(s, why);
  if (ok)
    say("online: " + (asked_host ? std::string("hosting by address") : "joining " + Online::log_masked(join_to)) +
        " from the command line\n");
  else
    say(std::string("online: ") + (asked_host ? "--host" : "--join") + ": " + Online::log_masked(why.en()) + "\n");
  // A start refused at once (the port held by another program, an address
  // that can't be joined) is the activity's failure.
  if (!ok && online.failure.empty()) {
    online.failure = why;
    online.failed_phase = 0;
  }
  // The page shows the wait and, when it fails, why.
  if (!frame.menu || !frame.menu->ready()) return;
  // Closing first makes the menu open anew on the online page, whatever page was showing.
  if (frame.menu->shown) frame.menu->close();
  open_on_online_page(frame, false);
}

// Only notes what was asked. The start itself waits for pass 60 in the frame hook, so a call after
// that pass has no effect on it.
void online_app::start_requests(const start_options& opt) {
  page.make_identity();
  asked_host = opt.host;
  asked_join = !opt.join.empty();
  join_to = join_address(opt);
  asked_port = opt.port;
}

void online_app::test_steps(main_loop& loop) {
  room2_test_steps();
  // Several frames can run between two passes, so the whole span is searched. With script_next at
  // 100 and frames_run at 103, the commands of frames 100 to 103 run in order and the next search
  // begins at 104. That way none is skipped or run twice.
  if (script_commands && loop.frames_run >= script_next) {
    for (auto it = script_commands->lower_bound(script_next);
         it != script_commands->end() && it->first <= loop.frames_run; ++it)
      online.room2_set_ready(it->second == "readyon", "");
    script_next = loop.frames_run + 1;
  }
  harness_steps(loop);
  // The pass to quit at is fixed when the first ended match is seen: at pass 5000 with a value of
  // 120 the loop stops at pass 5120. A value of 0 stops it in the same pass.
  if (quit_after_match >= 0 && frame.matches_ended > 0) {
    if (quit_at_pass < 0) quit_at_pass = loop.pass_number + quit_after_match;
    if (loop.pass_number >= quit_at_pass) loop.stop();
  }
}

// The test requests due at this pass: the pass-60 requests, the leave of
// ZK2_ROOM2_LEAVE_AT, the test story and the captures at the selects' ends.
void online_app::harness_steps(main_loop& loop) {
  test_requests& t = tests;
  if (loop.pass_number == 60) pass_60_requests();
  if (t.leave_at_set && loop.pass_number == t.leave_at && online.room2) {
    say("online: (test) Leave room\n");
    online.room2_leave(false);
  }
  if (!t.story.empty())
    for (const harness::story_item& item : harness::story_due(t.story, SDL_GetTicks())) {
      say(harness::story_line(item));
      story_action(loop, item.action);
    }
  if (t.select_shot) {
    const uint64_t now = SDL_GetTicks();
    // A changed sel_count marks a new select, and each gets its own due time, so several captures
    // can be pending together.
    if (online.sel_count != t.select_count) {
      t.select_count = online.sel_count;
      const char* v = std::getenv("ZK2_ROOM2_SELECT_SHOT");
      double seconds = v ? std::atof(v) : 0;
      // Written as a negation so that NaN also falls back to 4 seconds, like a missing value or
      // one under 2. The cap of a day below keeps the conversion to whole milliseconds in range;
      // "2.5" gives 2500.
      if (!(seconds >= 2)) seconds = 4;
      t.select_due.emplace_back(now + uint64_t(std::min(seconds, 86400.0) * 1000), t.select_count);
    }
    for (auto it = t.select_due.begin(); it != t.select_due.end();)
      if (it->first <= now) {
        loop.window_shots.push_back({"build/select_end_" + std::to_string(it->second) + ".png", ""});
        // erase returns the next entry, so the iterator moves on only in the other branch.
        it = t.select_due.erase(it);
      } else {
        ++it;
      }
  }
}

// (test) The banner as it changes: its title, sub line and key cap, and a
// capture of the window that shows it.
void online_app::banner_test_log(main_loop& loop) {
  test_requests& t = tests;
  // Compared with the last key logged, so a banner that stays up gives one line and one capture.
  if (!t.banner_log || !frame.menu || frame.menu->banner_key == t.banner_said) return;
  t.banner_said = frame.menu->banner_key;
  std::string shown = t.banner_said;
  std::replace(shown.begin(), shown.end(), '\n', '|');
  // The key's parts are joined by line feeds, so two bare separators mean that title, sub line and
  // key cap are all empty.
  if (shown == "||") {
    say("online: (test) the banner hidden\n");
    return;
  }
  const std::string path = "build/banner_" + std::to_string(++t.banners) + ".png";
  say("online: (test) the banner: " + shown + " (" + path + ")\n");
  loop.window_shots.push_back({path, ""});
}

// A Rooms 2 request and a lobby request can both run, in that order. Of the lobby switches only
// the first set one counts: watch, random, join, then host.
void online_app::pass_60_requests() {
  test_requests& t = tests;
  const bool room2 = t.room2_create || t.room2_enter;
  const bool lobby = t.watch_code || t.random || t.join_code || t.host_room;
  if (!room2 && !lobby) return;
  page.make_identity();
  // A reference, unlike the copy in command_line_request: the connection and rule changes made
  // here stay in the settings for the rest of the run.
  OnlineSettings& s = frame.settings.online;
  if (t.host_public) s.online_connection = 2;
  tr::line why;
  bool ok = true;
  if (room2) {
    if (t.rule_change) s.rule_change = true;
    ok = t.room2_enter ? online.room2_enter(s, t.room2_enter, why, false) : online.room2_create(s, why);
    if (!ok) say("online: (test) " + Online::log_masked(why.en()) + "\n");
  }
  if (!lobby) return;
  if (t.watch_code)
    ok = online.watch(s, t.watch_code, why);
  else if (t.random)
    ok = online.find_random(s, why);
  else if (t.join_code)
    ok = online.join_room(s, t.join_code, why, false);
  else
    ok = online.host_room(s, why, "");
  if (!ok) say("online: (test) " + Online::log_masked(why.en()) + "\n");
}

// An action that matches none of the names is ignored. The prefixed ones carry their argument
// after the colon: "shot:menu" captures to build/story_menu.png.
void online_app::story_action(main_loop& loop, const std::string& action) {
  game_menu* m = frame.menu;
  if (action == "open") {
    if (m && m->shown) m->close();
    open_on_online_page(frame, false);
  } else if (action == "close") {
    if (m && m->shown) m->close();
  } else if (action == "leave") {
    online.room2_leave(false);
  } else if (action == "joinline" || action == "leaveline") {
    online.room2_line(action == "joinline");
  } else if (action == "closeroom") {
    online.room2_close();
  } else if (action == "readyon" || action == "readyoff") {
    online.room2_set_ready(action == "readyon", "");
  } else if (action.rfind("shot:", 0) == 0) {
    loop.window_shots.push_back({"build/story_" + action.substr(5) + ".png", ""});
  } else if (action.rfind("text:", 0) == 0) {
    // SDL's text event holds only a pointer, and the event is read later from the queue, so the
    // string must live on. Each has its own allocation because a growing vector would move short
    // strings, and their characters with them.
    tests.typed.push_back(std::make_unique<std::string>(action.substr(5)));
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = tests.typed.back()->c_str();
    SDL_PushEvent(&e);
  } else if (action.rfind("key:", 0) == 0) {
    const SDL_Scancode code = menu_key_scancode(action.substr(4));
    if (code == SDL_SCANCODE_UNKNOWN) return;
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = code;
    // Both the scancode and the key it stands for in the current layout are filled in, as with a
    // real key press, so a handler can read either.
    e.key.key = SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, false);
    e.key.down = true;
    SDL_PushEvent(&e);
  }
}

// Play stops before the board is touched, so no match frame runs over the restored memory. The
// backup copy takes the smaller of the two sizes, and clearing board_kept keeps a second call from
// copying again.
void online_app::shutdown() {
  online.stop();
  Online::flush(1500);
  stop_sound_board(sound_board);
  if (frame.board_kept) {
    tesk2a& b = frame.board;
    std::copy_n(frame.kept_backup_ram.begin(), std::min(frame.kept_backup_ram.size(), b.backup_ram.size()),
                b.backup_ram.begin());
    std::memcpy(b.eeprom.data, frame.kept_eeprom, sizeof frame.kept_eeprom);
    frame.board_kept = false;
  }
}

// True once an online_app was made or while the detached chime job runs, the cases in which
// threads may outlast the normal end of the program.
bool online_exit_due() { return made.load() || chime_running.load(); }

// _Exit runs no destructors and no atexit handlers, so a thread still at work doesn't lose static
// objects under it. It need not flush streams either, hence the fflush before it. Anything that
// must reach the disk, such as a save, has to be written before this call.
void online_exit(int code) {
  SDL_Quit();
  std::fflush(nullptr);
  std::_Exit(code);
}
