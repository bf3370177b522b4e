#include "app/online_app.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main_loop.h"
#include "menu/pages_context.h"
#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

namespace {

std::atomic<bool> made{false};

void say(const std::string& line) { std::fputs(line.c_str(), stderr); }

// A file a test switch names goes into the data folder, under its last name.
std::string data_file(const std::string& data_folder, const char* value) {
  std::string name = value ? value : "";
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "";
  return data_folder + "/" + name;
}

}  // namespace

std::shared_future<std::vector<int16_t>> start_chime(const romset::result& set, const std::string& data_folder) {
  std::shared_future<std::vector<int16_t>> chime;
  try {
    // Below the game's threads: the start-up and the first frames come first.
    chime = std::async(std::launch::async,
                       [](romset::result copy) {
                         setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
                         return make_chime(std::move(copy));
                       },
                       romset::result(set))
                .share();
  } catch (const std::system_error& e) {
    say(std::string("the match found chime: no thread for it (") + e.what() + "): the bell instead\n");
    std::promise<std::vector<int16_t>> bell;
    bell.set_value(chime_bell(44100));
    chime = bell.get_future().share();
  }
  if (const char* wav = std::getenv("ZK2_TEST_CHIME_WAV")) {
    const std::string path = data_file(data_folder, wav);
    const std::vector<int16_t>& samples = chime.get();
    if (!path.empty() && write_wav(path, samples)) {
      char line[120];
      std::snprintf(line, sizeof line, "(test) the match found chime: the game's coin sound, %.2f s\n",
                    double(samples.size() / 2) / 44100.0);
      say(line);
    }
  }
  return chime;
}

online_app::online_app(tesk2a& board, app_settings& s, bool& settings_dirty, const std::string& folder)
    : online(board), frame(online, s, board, sound_board), page(online, s, board), data_folder(folder) {
  made.store(true);
  online.room2_path = folder + "/room2.txt";
  if (const char* r = std::getenv("ZK2_ROOM2_READY")) online.room2_ready_test = r;
  if (const char* r = std::getenv("ZK2_ROOM2_REGATHER_S")) online.room2_regather_ms = std::max(std::atof(r), 5.0) * 1000;
  online.board_wait = [&board] { board.render_wait(); };
  online.session_hook = [this](bool) { keep_board(frame); };
  install_sound_hooks(sound_board, online, [this] { frame.sound_board_started = true; });
  sound_board.set = &board.set;
  sound_board.log = say;
  if (const char* dump = std::getenv("ZK2_MATCH_SOUND")) sound_board.dump_path = data_file(folder, dump);
  if (const char* dump = std::getenv("ZK2_DUMP_BEGIN")) online.game.dump_begin = data_file(folder, dump);
  sound_board_volumes.store(pack_volumes(s.volume, s.music_volume, s.effects_volume));
  page.settings_changed = &settings_dirty;
  if (const char* q = std::getenv("ZK2_QUIT_AFTER_MATCH")) quit_after_match = std::atoll(q);
}

online_app::~online_app() = default;

// For tests of Rooms 2 through the program:
// ZK2_TEST_ROOM2_RESULT=a|b: seated in a room, this copy tells the lobby that
// result for its first match once 300 of its frames ran (the made-up set's
// program keeps no score for the game to decide by).
// ZK2_TEST_ROOM2_OWNER=N: after its Nth seat at the table the room's owner
// lets the winner change side, and a second later closes the room.
void online_app::room2_test_steps() {
  static const char* result = std::getenv("ZK2_TEST_ROOM2_RESULT");
  static const int owner_after = std::getenv("ZK2_TEST_ROOM2_OWNER") ? std::atoi(std::getenv("ZK2_TEST_ROOM2_OWNER")) : 0;
  Online& o = online;
  if (!o.room2) return;
  room2_switches& t = room2_test;
  Online::Room2& r = *o.room2;
  if (r.seated && !t.was_seated) ++t.seats;
  t.was_seated = r.seated;
  if (result && !t.told && r.seated && o.mode == 3 && o.session && o.session->frames > 300 &&
      r.told_match != r.match_n) {
    t.told = true;
    r.told_match = r.match_n;
    say("online: Rooms 2: (test) the result told: side " + std::string(result) + "\n");
    o.room2_send("result", ",\"winner\":" + zknet::json::quote(result) + ",\"n\":" + std::to_string(r.match_n), true,
                 r.match_n);
  }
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
  page.menu = menu;
  page.finish_picture = f.finish_picture;
  sound_board.stream = stream;
  sound_board.sound_on = sound_on;

  Online& o = online;
  loop.online.frame = [this, &loop] {
    if (loop.pass_number == 60) command_line_request();
    test_steps(loop);
    online_frame(frame);
  };
  loop.online.owns_frames = [&o] {
    return o.mode == 3 || o.mode == 4 || ((o.mode == 1 || o.mode == 2) && o.session_started());
  };
  loop.online.step = [&o](uint16_t word) {
    o.poll(double(SDL_GetTicksNS()) / 1e6);
    return o.step(word);
  };
  loop.online.match_on = [&o] { return o.mode == 3 || o.mode == 4; };
  loop.online.advantage = [&o] { return o.session && o.mode == 3 ? o.session->stats.ahead_frames : 0.0; };
  loop.online.mode = [&o] { return o.mode; };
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
    if (frame.menu) online_menu::match_rows(online, frame.settings.online, *frame.menu, [this] { page.saved(); }, rows);
  };
  pages.packed_volume = &sound_board_volumes;
}

void online_app::open_on_online_page_top() {
  game_menu* m = frame.menu;
  if (!m) return;
  if (!m->shown) return open_on_online_page(frame, false);
  while (m->pages.size() > 1 && !online_menu::is_online_page(m->pages.back())) m->pop();
  if (online_menu::is_online_page(m->pages.back()))
    m->replace(page.open(), -1);
  else
    m->push(page.open());
}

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
  // The page shows the wait and, when it fails, why.
  if (!frame.menu || !frame.menu->ready()) return;
  if (frame.menu->shown) frame.menu->close();
  open_on_online_page(frame, false);
}

void online_app::start_requests(const start_options& opt) {
  page.make_identity();
  asked_host = opt.host;
  asked_join = !opt.join.empty();
  join_to = join_address(opt);
  asked_port = opt.port;
  OnlineSettings s = frame.settings.online;
  if (opt.port != 0) s.online_port = opt.port;
  tr::line why;
  // For tests: a lobby activity at start-up ("random", "host_room[:CODE]",
  // "join_room:CODE", "enter:CODE", "watch:CODE", "browse", "room2_create"
  // or "room2_enter:CODE").
  const char* env = std::getenv("ZK2_TEST_ONLINE");
  if (!env || !*env) return;
  const std::string request = env;
  const size_t colon = request.find(':');
  const std::string what = request.substr(0, colon), arg = colon == std::string::npos ? "" : request.substr(colon + 1);
  bool ok = true;
  if (what == "random")
    ok = online.find_random(s, why);
  else if (what == "host_room")
    ok = online.host_room(s, why, arg);
  else if (what == "join_room")
    ok = online.join_room(s, arg, why, false);
  else if (what == "enter")
    ok = online.enter_code(s, arg, why);
  else if (what == "watch")
    ok = online.watch(s, arg, why);
  else if (what == "browse")
    browsing = true;
  else if (what == "room2_create")
    ok = online.room2_create(s, why);
  else if (what == "room2_enter")
    ok = online.room2_enter(s, arg, why, false);
  else
    say("(test) ZK2_TEST_ONLINE: " + what + " isn't a request\n");
  if (!ok) say("online: " + what + ": " + Online::log_masked(why.en()) + "\n");
}

void online_app::test_steps(main_loop& loop) {
  room2_test_steps();
  if (script_commands && loop.frames_run >= script_next) {
    for (auto it = script_commands->lower_bound(script_next); it != script_commands->end() && it->first <= loop.frames_run;
         ++it)
      online.room2_set_ready(it->second == "readyon", "");
    script_next = loop.frames_run + 1;
  }
  if (browsing) {
    const std::vector<Online::RoomRow>& rows = online.rooms_list(frame.settings.online, browse_asked_ms == 0);
    browse_asked_ms = 1;
    for (const Online::RoomRow& r : rows) {
      if (r.random || r.code.empty() || r.v2) continue;
      browsing = false;
      say("(test) the room browser: " + std::to_string(rows.size()) + " rooms; joining " + r.code + " (" + r.name +
          ", " + r.names[0] + ")\n");
      tr::line why;
      if (!online.join_room(frame.settings.online, r.code, why, false))
        say("online: join_room: " + Online::log_masked(why.en()) + "\n");
      break;
    }
  }
  if (quit_after_match >= 0 && frame.matches_ended > 0) {
    if (quit_at_pass < 0) quit_at_pass = loop.pass_number + quit_after_match;
    if (loop.pass_number >= quit_at_pass) loop.stop();
  }
}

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

bool online_exit_due() { return made.load(); }

void online_exit(int code) {
  SDL_Quit();
  std::fflush(nullptr);
  std::_Exit(code);
}
