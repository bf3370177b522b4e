// The Online page: one builder that looks at the controller and returns the
// page of its state (waiting, watching, failure, a match or a watched match
// over, the room browser, the Rooms 2 room), with the screens of those
// states. A page never changes itself: what changes the state builds the
// page anew.
#include "online/online_menu.h"

#include "online/online_page.h"

namespace online_menu {

using namespace mk;

namespace {
// True once the session is past its handshake while the controller is still in mode 1 or 2. The
// waiting screens then mark Connect as done and Fight as the current step, whatever the phase
// says.
bool started(const Online& o) {
  return (o.mode == 1 || o.mode == 2) && o.session && o.session->state != zknet::Session::handshake;
}

menu_item row(tr::text label, std::function<void()> act) {
  menu_item r;
  r.label = tr::get(label);
  r.activate = std::move(act);
  return r;
}

// A row that starts something: reopen the page on success, else say why.
std::function<void()> starter(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save,
                              const std::shared_ptr<std::string>& problem, std::function<bool(tr::line&)> start) {
  // On failure the page stays and only the shared text changes, which the screen reads when it is
  // drawn again. The captured start is a copy, so it must own or safely refer to what it uses.
  return [&o, &s, &m, save, problem, start] {
    tr::line why;
    if (start(why))
      reopen_page(o, s, m, save);
    else
      *problem = why.str();
  };
}

// The page is rebuilt after the stop because the old one was made for a state that has just ended.
std::function<void()> stopper(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save) {
  return [&o, &s, &m, save] {
    o.stop();
    reopen_page(o, s, m, save);
  };
}

const foot_hint select_hint{"A", "Enter", tr::line(tr::HINT_SELECT)};

// The first hint is the same on these screens. The second differs because Back can leave the menu,
// return to the game or dismiss the page, depending on the state.
std::string foot2(bool pad_mode, tr::text second) {
  const foot_hint h[2] = {select_hint, {"B", "Esc", tr::line(second)}};
  return foot_hints(pad_mode, h, 2);
}

// Gives no markup at all for a null or empty problem, so an error that is not there takes no room
// in the column.
std::string problem_div(const std::shared_ptr<std::string>& problem) {
  return problem && !problem->empty() ? div("problem", esc(*problem)) : "";
}

// The flag goes on the outer side of the pair: before the name for the left player, after it for
// the right one. An unknown country adds nothing, since flag_img returns an empty string.
std::string player_cell(bool me, const std::string& country, const std::string& name, bool flag_first) {
  const std::string f = flag_img(country, "flag");
  return div(me ? "n me" : "n", flag_first ? f + esc(name) : esc(name) + f);
}

// With no win on either side it shows VS and not 0 – 0. Wins of 2 and 1 give "2 – 1".
std::string score_block(const int wins[2]) {
  if (wins[0] + wins[1] <= 0) return div("vs", "VS");
  return div("score", std::to_string(wins[0]) + " \xE2\x80\x93 " + std::to_string(wins[1]));
}

// A code that is not six long gives an empty string, not the bare code.
std::string shown_code(const std::string& code) {
  return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : std::string();
}

}  // namespace

// Pages are recognised by their title, which page() sets before it looks at the state. A page
// given another title there would be popped by back_to_online_page.
bool is_online_page(const menu_page& p) { return p.title == tr::get(tr::P_ONLINE); }

// Closes the whole menu instead of popping one page, and leaves the controller alone, so a search
// or an open room goes on while the player is back in the game. Backspace does not count here.
bool close_on_back(game_menu& menu, const SDL_Event& e) {
  const bool east = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.gbutton.button == SDL_GAMEPAD_BUTTON_EAST;
  const bool esc_key = e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat && e.key.scancode == SDL_SCANCODE_ESCAPE;
  if (!east && !esc_key) return false;
  menu.close();
  return true;
}

// ---- the screens

std::string search_screen(const Online& o, int stop_row, int selected, bool pad_mode) {
  // Clears bit 4 before comparing, so phases 1 and 5 both count as searching. Phase 6 becomes 2
  // and phase 3 stays 3, and neither does.
  const bool searching = (o.phase & ~4) == 1;
  const bool on = started(o);
  std::string sub = "&nbsp;";
  if (!searching) {
    const std::string name = o.peer();
    // The host is player 0, so the opponent is player 1 for a host and player 0 for a guest. Until
    // the name is known a general wording stands in for it.
    sub = flag_img(o.player_country(o.hosting ? 1 : 0), "flag") + esc(name.empty() ? tr::get(tr::YOUR_OPPONENT) : name);
  }
  const std::vector<step> steps = {
      {tr::get(tr::STEP_SEARCH), searching ? now : done},
      {tr::get(tr::STEP_FOUND), searching ? pending : done},
      {tr::get(tr::STEP_CONNECT), on          ? done
                                  : searching ? pending
                                              : now},
      {tr::get(tr::STEP_FIGHT), on ? now : pending},
  };
  std::string col = div("title", esc(searching ? tr::FINDING_OPPONENT : tr::OPPONENT_FOUND)) + div("sub", sub) +
                    div("stepsat", steps_bar(steps)) + div("status", esc(o.status())) +
                    div("btns", button(stop_row, selected, tr::get(tr::BUTTON_STOP)));
  if (o.rooms_watchable) col += div("note quiet", esc(tr::QUICK_WATCHABLE));
  return div("scr", div("col", col) + foot2(pad_mode, tr::HINT_SOLO_WAIT));
}

// The row numbers come from page() and must match the order in which it pushed the rows, or a
// button would light up for another action. A copy_row of -1 leaves the copy button out.
std::string room_code_screen(const Online& o, bool hosting, int copy_row, int stop_row,
                             const std::shared_ptr<std::string>& problem, int selected, bool pad_mode) {
  const std::string code = o.room_code();
  const bool on = started(o);
  std::string col;
  std::vector<step> steps;
  if (hosting) {
    col += div("title", esc(tr::YOUR_ROOM_CODE));
    if (!o.listed_as.empty()) col += div("sub", esc(tr::fill(tr::LISTED_AS, {{"room", o.listed_as}})));
    // room_code() gives seven characters with the separator in the fourth place, so "ABC-DEF"
    // becomes "ABCDEF" for the six boxes, and code_boxes draws the dash itself. Another length,
    // such as no code yet, leaves the boxes empty.
    const std::string bare = code.size() == 7 ? code.substr(0, 3) + code.substr(4) : std::string();
    col += "<div style=\"margin-top: 28dp\">" + code_boxes(bare, 6, "big", false, true, "") + "</div>";
    // Phase 3 is an open room waiting for someone, phase 6 an opponent who has been found. In
    // phase 3 the steps read done, now, pending; in phase 6 the first two are done and Connect is
    // current. In another phase the room itself is still being opened.
    steps = {{tr::get(tr::STEP_ROOM_OPEN), o.phase == 3 || o.phase == 6 ? done : now},
             {tr::get(tr::STEP_OPPONENT), o.phase == 6   ? done
                                          : o.phase == 3 ? now
                                                         : pending}};
  } else {
    col += div("title", esc(tr::fill(tr::JOINING_X, {{"what", code}})));
    const std::string name = o.peer();
    col += div("sub", name.empty()
                          ? "&nbsp;"
                          : flag_img(o.player_country(0), "flag") + esc(tr::fill(tr::NAMES_ROOM, {{"name", name}})));
    steps = {{tr::get(tr::STEP_CODE), done}, {tr::get(tr::STEP_ROOM_FOUND), o.phase == 6 ? done : now}};
  }
  steps.push_back({tr::get(tr::STEP_CONNECT), on ? done : o.phase == 6 ? now : pending});
  steps.push_back({tr::get(tr::STEP_FIGHT), on ? now : pending});
  col += div("stepsat", steps_bar(steps));
  // One status line with an order of precedence for the host: the word that the code was copied,
  // then search_line, then the general status. A guest sees the general status, with a note on
  // direct and relayed connections while phase 6 is still connecting.
  if (hosting && copied_shows(o))
    col += div("status good", esc(tr::COPIED));
  else if (hosting && !o.search_line.empty())
    col += div("status bad", esc(o.search_line.str()));
  else
    col += div("status", esc(o.status()) + (!hosting && o.phase == 6 && !on
                                                ? "<span class=\"why\">" + esc(tr::DIRECT_THEN_RELAY) + "</span>"
                                                : std::string()));
  col += problem_div(problem);
  std::string btns;
  if (copy_row >= 0) btns += button(copy_row, selected, tr::get(tr::BUTTON_COPY_CODE_CAPS));
  btns += button(stop_row, selected, tr::get(tr::BUTTON_STOP));
  col += div("btns", btns);
  return div("scr", div("col", col) + foot2(pad_mode, hosting ? tr::HINT_SOLO_WAIT : tr::HINT_BACK_TO_GAME));
}

std::string address_screen(const Online& o, const OnlineSettings& s, bool hosting, int stop_row, int selected,
                           bool pad_mode) {
  // The opponent counts as known once there is a name for them. For a host that finishes the
  // Opponent step, even though the connection may still be in its handshake.
  const bool on = started(o), known = !o.peer().empty();
  std::string col;
  std::vector<step> steps;
  if (hosting) {
    std::string shown = tr::get(tr::NO_NETWORK);
    // The port is added only when it differs from 7700: 7701 appears as ":7701" after the address.
    // Without a local address the line says that there is no network.
    if (!o.lan_address.empty())
      shown = o.lan_address + (o.host_port != 7700 ? ":" + std::to_string(o.host_port) : std::string());
    col += div("title", esc(tr::WAITING_FOR_A_PLAYER)) + div("sub", esc(tr::ADDR_HOST_SUB)) +
           div("address", esc(shown));
    steps = {{tr::get(tr::STEP_OPPONENT), known ? done : now},
             {tr::get(tr::STEP_CONNECT), on      ? done
                                         : known ? now
                                                 : pending}};
  } else {
    col += div("title", esc(tr::fill(tr::JOINING_X, {{"what", s.online_address}}))) + div("sub", esc(tr::BY_ADDRESS));
    steps = {{tr::get(tr::STEP_CONNECT), on ? done : now}};
  }
  steps.push_back({tr::get(tr::STEP_FIGHT), on ? now : pending});
  col += div("stepsat", steps_bar(steps)) + div("status", esc(o.status())) +
         div("btns", button(stop_row, selected, tr::get(tr::BUTTON_STOP)));
  return div("scr", div("col", col) + foot2(pad_mode, hosting ? tr::HINT_SOLO_WAIT : tr::HINT_BACK_TO_GAME));
}

std::string watching_screen(const Online& o, int stop_row, int selected, bool pad_mode) {
  std::string p1, p2, c1, c2;
  // In mode 4 both names come from the controller by player number. With a session of this side's
  // own, the host is put first, so the names line up with the countries of players 0 and 1.
  if (o.mode == 4) {
    p1 = o.player_name(0), p2 = o.player_name(1);
    c1 = o.player_country(0), c2 = o.player_country(1);
  } else if (o.session) {
    const std::string me = online_menu::clean_name(o.me.name), them = o.opponent();
    p1 = o.hosting ? me : them, p2 = o.hosting ? them : me;
    c1 = o.player_country(0), c2 = o.player_country(1);
  }
  std::string players = "&nbsp;";
  // The sentence is escaped before it is filled in, because the values put into it contain flag
  // markup. The names are therefore escaped one by one; escaping the finished text would print the
  // tags.
  if (!p1.empty())
    players = tr::fill(esc(tr::P1_VS_P2),
                       {{"p1", flag_img(c1, "flag") + esc(p1)}, {"p2", esc(p2) + flag_img(c2, "flag r")}});
  const int stage = o.mode == 4 ? o.watch_step() : 0;
  // Steps before the stage are done, the one at the stage is current and later ones wait. At stage
  // 1, Find is done, Start is current and Catch up is pending. From stage 3 on, Watch stays the
  // current step.
  auto st = [stage](int at) { return stage > at ? done : stage == at ? now : pending; };
  const std::vector<step> steps = {{tr::get(tr::STEP_FIND), st(0)},
                                   {tr::get(tr::STEP_START), st(1)},
                                   {tr::get(tr::STEP_CATCH_UP), st(2)},
                                   {tr::get(tr::STEP_WATCH), stage >= 3 ? now : pending}};
  const std::string col = div("title", esc(tr::fill(tr::WATCHING_CODE, {{"code", o.watch_code()}}))) +
                          div("sub", players) + div("stepsat", steps_bar(steps)) +
                          div("status", esc(o.watch_status())) +
                          div("btns", button(stop_row, selected, tr::get(tr::BUTTON_STOP)));
  return div("scr", div("col", col) + foot2(pad_mode, tr::HINT_CLOSE_MENU));
}

// Shows where a start broke off. o.kind chooses the list of steps and o.failed_phase the step that
// gets the cross, so both must still describe the failed attempt when this is drawn.
std::string failure_screen(const Online& o, const OnlineSettings& s, int try_row, int back_row,
                           const std::shared_ptr<std::string>& problem, int selected, bool pad_mode) {
  const int ph = o.failed_phase;
  std::string sub;
  std::vector<step> steps;
  auto S = [](tr::text t, int state) { return step{tr::get(t), state}; };
  switch (o.kind) {
    case 5:
      sub = tr::get(tr::FINDING_RANDOM);
      steps = {S(tr::STEP_SEARCH, ph == 3 || ph == 6 ? done : bad),
               S(tr::STEP_FOUND, ph == 3 || ph == 6 ? done : pending), S(tr::STEP_CONNECT, ph == 6 ? bad : pending),
               S(tr::STEP_FIGHT, pending)};
      break;
    case 6:
      sub = tr::get(tr::WATCHING_A_MATCH);
      steps = {S(tr::STEP_FIND, bad), S(tr::STEP_START, pending), S(tr::STEP_CATCH_UP, pending),
               S(tr::STEP_WATCH, pending)};
      break;
    case 1:
    case 7:
      sub = tr::get(tr::COULDNT_OPEN_ROOM);
      // Phase 3 means the room was open but no opponent could be connected, so Opponent is bad.
      // Phase 6 moves the cross to Connect with the two steps before it done. Another phase, such
      // as the 0 from an immediate failure, puts it on opening the room.
      steps = {S(tr::STEP_ROOM_OPEN, ph == 3 || ph == 6 ? done : bad),
               S(tr::STEP_OPPONENT, ph == 6   ? done
                                    : ph == 3 ? bad
                                              : pending),
               S(tr::STEP_CONNECT, ph == 6 ? bad : pending), S(tr::STEP_FIGHT, pending)};
      break;
    case 2:
    case 8: {
      // The sentence depends on whether the host's name was learned before the failure: with it
      // the text names both player and code, without it the code alone.
      const std::string name = o.peer();
      // A Rooms 2 room: the one being entered, else (turned away) the one asked for.
      const std::string code = o.kind == 8 && o.room2 && o.room2->code.size() == 6 ? shown_code(o.room2->code)
                               : o.kind == 8 && o.wanted_code.size() == 6          ? shown_code(o.wanted_code)
                                                                                   : o.room_code();
      sub = name.empty() ? tr::fill(tr::TO_ROOM, {{"code", code}})
                         : tr::fill(tr::TO_NAMES_ROOM, {{"name", name}, {"code", code}});
      steps = {S(tr::STEP_CODE, done), S(tr::STEP_ROOM_FOUND, ph == 6 ? done : bad),
               S(tr::STEP_CONNECT, ph == 6 ? bad : pending), S(tr::STEP_FIGHT, pending)};
      break;
    }
    case 4:
      // Reads the address from the settings at drawing time, not from the failed attempt.
      sub = tr::fill(tr::TO_ADDRESS, {{"address", s.online_address}});
      steps = {S(tr::STEP_CONNECT, bad), S(tr::STEP_FIGHT, pending)};
      break;
    default:
      sub = tr::get(tr::HOSTING_BY_ADDRESS);
      steps = {S(tr::STEP_CONNECT, bad), S(tr::STEP_FIGHT, pending)};
      break;
  }
  const std::string col = div("title red", esc(tr::COULDNT_CONNECT)) + div("sub", esc(sub)) +
                          div("stepsat", steps_bar(steps)) + div("status plain", esc(o.failure.str())) +
                          problem_div(problem) +
                          div("btns", button(try_row, selected, tr::get(tr::BUTTON_TRY_AGAIN_CAPS)) +
                                          button(back_row, selected, tr::get(tr::BUTTON_BACK)));
  return div("scr", div("col", col) + foot2(pad_mode, tr::HINT_BACK));
}

// Tells the player what Play again will do. The choice goes by lobby or address, then by host or
// guest, then by whether the opponent's name is known. Each case has its own whole sentence, so
// translations need not be pieced together.
std::string play_again_note(const Online::LastMatch& m, const std::string& address) {
  const bool named = !m.opponent.empty();
  std::string t;
  if (m.via_lobby) {
    if (m.hosting)
      t = named ? tr::fill(tr::AGAIN_KEEPS_CODE, {{"name", m.opponent}}) : tr::get(tr::AGAIN_KEEPS_CODE_ANON);
    else
      t = named ? tr::fill(tr::AGAIN_JOINS_ROOM, {{"code", shown_code(m.code)}, {"name", m.opponent}})
                : tr::fill(tr::AGAIN_JOINS_ROOM_ANON, {{"code", shown_code(m.code)}});
  } else {
    if (m.hosting)
      t = named ? tr::fill(tr::AGAIN_WAITS, {{"name", m.opponent}}) : tr::get(tr::AGAIN_WAITS_ANON);
    else
      t = named ? tr::fill(tr::AGAIN_JOINS_ADDRESS, {{"address", address}, {"name", m.opponent}})
                : tr::fill(tr::AGAIN_JOINS_ADDRESS_ANON, {{"address", address}});
  }
  // Comes last because the finished note is itself a value in this sentence. After a lost
  // connection the player reads the likely cause and then what Play again does.
  if (m.lost) t = tr::fill(tr::USUALLY_WIFI, {{"then", t}});
  return t;
}

std::string match_over_screen(const Online& o, const OnlineSettings& s, int play_row, int new_row, int back_row,
                              const std::shared_ptr<std::string>& problem, int selected, bool pad_mode) {
  const Online::LastMatch& m = o.last_match;
  // Without a name of the player's own, the one this side played under (a
  // start from the command line plays as "PLAYER"), as the other side shows it.
  std::string own = !s.online_name.empty() ? s.online_name : online_menu::clean_name(o.me.name);
  // The last resort follows the numbering of the score line, where the host is player 1 and the
  // guest player 2.
  if (own.empty()) own = m.hosting ? "PLAYER 1" : "PLAYER 2";
  const std::string them = m.opponent.empty() ? "?" : m.opponent;
  // The host stands on the left whichever side this is, matching the order of countries and wins.
  // For a guest the left cell holds the opponent and the right one holds their own name with the
  // "me" class.
  const std::string mini = player_cell(m.hosting, m.countries[0], m.hosting ? own : them, true) + score_block(m.wins) +
                           player_cell(!m.hosting, m.countries[1], m.hosting ? them : own, false);
  const std::string stats = div("stat", div("v", esc(minutes_seconds(m.seconds))) + div("l", esc(tr::STAT_PLAYED))) +
                            div("stat", div("v", esc(tr::fill(tr::N_MS, {{"n", std::to_string(m.ping)}}))) +
                                            div("l", esc(m.lost ? tr::STAT_LAST_PING : tr::STAT_PING))) +
                            div("stat",
                                (m.relay ? div("v relay", esc(tr::CELL_RELAY)) : div("v good", esc(tr::CELL_DIRECT))) +
                                    div("l", esc(tr::STAT_CONNECTION)));
  std::string btns = button(play_row, selected, tr::get(tr::BUTTON_PLAY_AGAIN_CAPS));
  if (new_row >= 0) btns += button(new_row, selected, tr::get(tr::BUTTON_NEW_OPPONENT_CAPS));
  btns += button(back_row, selected, tr::get(tr::BUTTON_BACK));
  const std::string col = (m.lost ? div("title red", esc(tr::CONNECTION_LOST)) : div("title", esc(tr::MATCH_OVER))) +
                          div("mini", mini) + div("sub", esc(m.reason.str())) + div("stats", stats) +
                          problem_div(problem) + div("btns", btns) +
                          div("note", esc(play_again_note(m, s.online_address)));
  return div("scr", div("col", col) + foot2(pad_mode, tr::HINT_PLAY_SOLO));
}

// Takes names and countries from last_match, so it does not need the watched session. An again_row
// of -1 leaves out the button, which page() does when no code was kept.
std::string watch_over_screen(const Online& o, int again_row, int back_row, const std::shared_ptr<std::string>& problem,
                              int selected, bool pad_mode) {
  const Online::LastMatch& m = o.last_match;
  // Both cells are drawn without the "me" class, since the player took part in neither side.
  const std::string mini = player_cell(false, m.countries[0], m.names[0], true) + score_block(m.wins) +
                           player_cell(false, m.countries[1], m.names[1], false);
  const std::string watched = tr::fill(tr::WATCHED_FOR, {{"time", minutes_seconds(m.seconds)}});
  std::string btns;
  if (again_row >= 0) btns += button(again_row, selected, tr::get(tr::BUTTON_WATCH_AGAIN));
  btns += button(back_row, selected, tr::get(tr::BUTTON_BACK));
  const std::string col = div("title", esc(tr::MATCH_OVER)) + div("mini", mini) +
                          div("sub",
                              esc(tr::fill(tr::WATCH_OVER_WHY, {{"why", m.reason.str()}, {"watched", watched}}))) +
                          problem_div(problem) + div("btns", btns) + div("note", esc(tr::WATCH_AGAIN_NOTE));
  return div("scr", div("col", col) + foot2(pad_mode, tr::HINT_PLAY_SOLO));
}

// ---- the page

menu_page page(Online& o, OnlineSettings& s, game_menu& m, save_fn save) {
  // The order of the tests below is the order of precedence: a Rooms 2 room, waiting, watching, a
  // failure, a finished match, and last the room browser. Several can hold at once, for example a
  // failure with an older last match, so moving a branch changes which page is seen.
  menu_page p;
  p.title = tr::get(tr::P_ONLINE);
  // Shared by the row actions that write it and the screen that shows it. Each call makes a new
  // one, so rebuilding the page clears an old message.
  auto problem = std::make_shared<std::string>();
  auto close = [&m](const SDL_Event& e) { return close_on_back(m, e); };
  // The screen closures run after this function has returned, so they copy this pointer. The
  // controller must outlive the page.
  Online* on = &o;
  if (o.room2) return room2_page(o, s, m, std::move(save));
  const bool waiting = o.mode == 1 || o.mode == 2;
  // Tested before via_lobby, so a quick match gets the search screen even when it also runs
  // through the lobby.
  if (waiting && o.quick_match) {
    p.rows.push_back(row(tr::BUTTON_STOP, stopper(o, s, m, save)));
    p.row = 0;
    p.on_event = close;
    p.screen = [on](int sel, bool pad) { return search_screen(*on, 0, sel, pad); };
    return p;
  }
  if (waiting && o.via_lobby) {
    const bool hosting = o.mode == 1;
    if (hosting) {
      p.rows.push_back(row(tr::BUTTON_COPY_CODE, [on, &m, problem] { copy_code(*on, m, *problem); }));
    }
    p.rows.push_back(row(tr::BUTTON_STOP, stopper(o, s, m, save)));
    p.row = 0;
    p.on_event = close;
    // These numbers repeat the order of the pushes above: a host has Copy at 0 and Stop at 1, a
    // guest has Stop at 0 and no Copy. A row added above must be counted here too.
    const int copy_row = hosting ? 0 : -1, stop_row = hosting ? 1 : 0;
    p.screen = [on, hosting, copy_row, stop_row, problem](int sel, bool pad) {
      return room_code_screen(*on, hosting, copy_row, stop_row, problem, sel, pad);
    };
    return p;
  }
  if (waiting) {
    const bool hosting = o.mode == 1;
    p.rows.push_back(row(tr::BUTTON_STOP, stopper(o, s, m, save)));
    p.row = 0;
    p.on_event = close;
    OnlineSettings* set = &s;
    p.screen = [on, set, hosting](int sel, bool pad) { return address_screen(*on, *set, hosting, 0, sel, pad); };
    return p;
  }
  if (o.mode == 4) {
    p.rows.push_back(row(tr::BUTTON_STOP, stopper(o, s, m, save)));
    p.row = 0;
    p.on_event = close;
    p.screen = [on](int sel, bool pad) { return watching_screen(*on, 0, sel, pad); };
    return p;
  }
  if (!o.failure.str().empty()) {
    // The reason has to be emptied before the page is reopened, or page() would find it and return
    // the failure page again.
    auto dismiss = [&o, &s, &m, save] {
      o.failure = tr::line();
      reopen_page(o, s, m, save);
    };
    // A failed retry keeps the failure page with the new reason.
    p.rows.push_back(row(tr::BUTTON_TRY_AGAIN, [&o, &s, &m, save, problem] {
      tr::line why;
      if (o.try_again(s, why)) return reopen_page(o, s, m, save);
      // An empty reason must not get through: stored in o.failure it would count as no failure,
      // and the page would change without telling the player anything.
      if (why.empty()) why = tr::line(tr::NOTHING_TO_TRY);
      // When the old reason is still there it stays as the main text, and the new one appears
      // below it as the problem. This page is kept, so nothing needs rebuilding.
      if (!o.failure.str().empty()) {
        *problem = why.str();
        return;
      }
      o.failure = why;  // the retry emptied the old reason: the new one stands in its place
      reopen_page(o, s, m, save);
    }));
    p.rows.push_back(row(tr::BACK, dismiss));
    p.row = 0;
    // Back dismisses the failure here and keeps the menu open, unlike the waiting pages, where it
    // closes the menu. Backspace works too, because this uses back_pressed.
    p.on_event = [dismiss](const SDL_Event& e) {
      if (!back_pressed(e)) return false;
      dismiss();
      return true;
    };
    OnlineSettings* set = &s;
    p.screen = [on, set, problem](int sel, bool pad) { return failure_screen(*on, *set, 0, 1, problem, sel, pad); };
    return p;
  }
  // Resetting the record makes last_match invalid, so the reopened page falls through to the room
  // browser.
  auto forget = [&o, &s, &m, save] {
    o.last_match = Online::LastMatch();
    reopen_page(o, s, m, save);
  };
  if (o.last_match.valid && o.last_match.watched) {
    // Copied for the row's action, which then does not depend on last_match staying unchanged
    // until it is chosen.
    const std::string code = o.last_match.watch_code;
    int again = -1;
    if (!code.empty()) {
      again = 0;
      p.rows.push_back(row(tr::BUTTON_WATCH_AGAIN, starter(o, s, m, save, problem, [&o, &s, code](tr::line& why) {
                             return o.watch(s, code, why);
                           })));
    }
    const int back = int(p.rows.size());
    p.rows.push_back(row(tr::BACK, forget));
    // Opens on Back, while the page after a match of one's own opens on Play again.
    p.row = back;
    p.on_event = close;
    p.screen = [on, again, back, problem](int sel, bool pad) {
      return watch_over_screen(*on, again, back, problem, sel, pad);
    };
    return p;
  }
  // No state is left to show, so browser_page fills in the page begun here, title included, and
  // shares its problem text.
  if (!o.last_match.valid) {
    browser_page(o, s, m, save, p, problem);
    return p;
  }
  p.rows.push_back(row(tr::BUTTON_PLAY_AGAIN,
                       starter(o, s, m, save, problem, [&o, &s](tr::line& why) { return o.play_again(s, why); })));
  int new_row = -1;
  // Offered only after a quick match. Back is then row 2, otherwise row 1, which is why its
  // position is read from the size of the list.
  if (o.last_match.quick) {
    new_row = 1;
    p.rows.push_back(row(tr::BUTTON_NEW_OPPONENT,
                         starter(o, s, m, save, problem, [&o, &s](tr::line& why) { return o.find_random(s, why); })));
  }
  const int back = int(p.rows.size());
  p.rows.push_back(row(tr::BACK, forget));
  p.row = 0;
  p.on_event = close;
  OnlineSettings* set = &s;
  p.screen = [on, set, new_row, back, problem](int sel, bool pad) {
    return match_over_screen(*on, *set, 0, new_row, back, problem, sel, pad);
  };
  return p;
}

// The page is built from the state as it is now, so callers change the controller first and call
// this afterwards.
void reopen_page(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save) {
  replace_page(m, page(o, s, m, save));
}

// Drops the pages opened above the Online page and then rebuilds that one. If none is found the
// loop stops at the last page, so the menu is not emptied.
void back_to_online_page(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save) {
  while (m.pages.size() > 1 && !is_online_page(m.pages.back())) m.pop();
  reopen_page(o, s, m, save);
}

// Keeps the browser in step with the list of rooms. It does nothing outside the idle state, in
// which page() has no match, wait or failure to show. True means the page was replaced, so the
// caller must not go on using references into the old one.
bool keep_up(Online& o, OnlineSettings& s, game_menu& m, const std::function<menu_page()>& build) {
  if (o.mode != 0 || !o.failure.str().empty() || o.last_match.valid) return false;
  o.rooms_list(s, false);
  BrowserMemory& mem = browser_memory();
  // With the same list only the number of players can call for a redraw. It is remembered, so a
  // change causes one refresh, and the page with its selection is not built anew.
  if (int64_t(o.rooms_version) == mem.built_generation) {
    const int n = o.players_online(s);
    if (n != mem.shown_players) {
      mem.shown_players = n;
      m.refresh();
    }
    return false;
  }
  // Without a builder the stored generation is left alone, so a later call that has one still sees
  // the difference and rebuilds.
  if (!build) return false;
  replace_page(m, build());
  // Once a list (a room page shown builds no browser, which would leave the
  // difference standing and rebuild it every frame).
  mem.built_generation = int64_t(o.rooms_version);
  return true;
}

}  // namespace online_menu
