// The pages the player types on (name, room name, room code, address) and
// the pages around them: More, Play by address and the online settings.
#include <algorithm>

#include "online/online_menu.h"

namespace online_menu {

using namespace mk;

namespace {
// Pops down to the Online page (or the last page) and builds it anew.
void to_online(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save) { back_to_online_page(o, s, m, save); }

// One bundle feeds both ways of typing, the pad rows and the page's event hook, so both edit the
// same shared Entry. letters is a plain pointer that the page's lambdas keep, so the string has to
// outlive the page.
struct typing_setup {
  std::shared_ptr<Entry> entry;
  const std::string* letters;  // what typing keeps
  size_t limit;
  std::function<void()> confirm, cancel, typed;
  bool delete_clears = false;  // the DELETE key clears the problem line too (not on the name pages)
};

// The key rows of a pad keyboard (one per key, then DELETE, then OK) and
// the page's typing hook.
void typing_rows(menu_page& p, game_menu& m, const std::string& keys, bool with_ok, const typing_setup& t,
                 const std::function<void(bool added)>& after_key) {
  // Rows follow the order of keys: for n keys, rows 0 to n-1 type a character, row n deletes and
  // row n+1, if asked for, confirms. The screens hand the same string to pad_keyboard, so change
  // both together.
  for (char c : keys) {
    const std::string one(1, c);
    auto entry = t.entry;
    const std::string* letters = t.letters;
    const size_t limit = t.limit;
    p.rows.push_back(plain(one, "", [entry, letters, limit, one, after_key] {
      // after_key learns whether the text really grew; code_page needs that to tell a sixth letter
      // from a key that was refused.
      const bool added = type_text(*entry, *letters, limit, one);
      if (after_key) after_key(added);
    }));
  }
  auto entry = t.entry;
  p.rows.push_back(plain(tr::get(tr::KEY_DELETE), "", [entry, clears = t.delete_clears] {
    // pop_back on an empty string is undefined, hence the test.
    if (!entry->text.empty()) entry->text.pop_back();
    if (clears) entry->problem.clear();
  }));
  if (with_ok) p.rows.push_back(plain(tr::get(tr::KEY_OK), "", t.confirm));
  p.row = 0;
  p.typing = true;
  game_menu* menu = &m;
  // The hook holds a copy of t, so confirm, cancel and typed have to be set before typing_rows is
  // called; a later change to the caller's t would not reach it.
  p.on_event = [menu, t](const SDL_Event& e) {
    return typing_event(*menu, *t.entry, *t.letters, t.limit, e, t.confirm, t.cancel, t.typed);
  };
}

// Each entry is pad button, keyboard key, text, with nullptr where one device has no part. Keys
// and buttons are listed apart here, which lets each device have its own order.
const foot_hint name_hints[] = {
    {nullptr, "Enter", tr::line(tr::HINT_SAVE)}, {nullptr, "Backspace", tr::line(tr::HINT_DELETE)},
    {nullptr, "Esc", tr::line(tr::HINT_CANCEL)}, {"A", nullptr, tr::line(tr::HINT_TYPE)},
    {"X", nullptr, tr::line(tr::HINT_DELETE)},   {"Start", nullptr, tr::line(tr::HINT_SAVE)},
    {"B", nullptr, tr::line(tr::HINT_CANCEL)},
};

std::string problem_of(const Entry& e) { return e.problem.empty() ? "" : div("problem", esc(e.problem)); }

}  // namespace

// Runs then at once if a usable name is stored, otherwise passes it to the name page, which runs
// it after a name is confirmed. Cancelling that page drops it. The test is on the cleaned name, so
// a stored name that cleans to nothing counts as missing.
void with_name(OnlineSettings& s, game_menu& m, const save_fn& save, std::function<void()> then) {
  if (!online_menu::clean_name(s.online_name).empty()) {
    if (then) then();
    return;
  }
  m.push(name_page(s, m, save, std::move(then)));
}

namespace {

// A page on which a name is typed: the player's or a room's.
struct name_kind {
  tr::text title, big_title, sub, letters_note, needs;
  const std::string* letters;  // what typing keeps
  const std::string* keys;     // the pad keyboard
  size_t limit;
  // An empty result means the text is refused, and the needs text is shown instead of storing
  // anything.
  std::string (*clean)(const std::string&);
  // A pointer to member, so the same confirm code can write either the player's name or the
  // room's.
  std::string OnlineSettings::*field;
  bool boxes;  // character boxes, else a line with a caret
};

// Typing changes only the shared Entry; the setting is written on confirm, so cancelling needs
// nothing but a pop. The lambdas copy k and the shared pointer, and hold s and m by address, so
// those two must outlive the page.
menu_page typed_name_page(const name_kind& k, const std::string& start, OnlineSettings& s, game_menu& m,
                          const save_fn& save, std::function<void()> then) {
  menu_page p;
  p.title = tr::get(k.title);
  auto entry = std::make_shared<Entry>();
  entry->text = start;
  OnlineSettings* set = &s;
  game_menu* menu = &m;
  typing_setup t{entry, k.letters, k.limit, nullptr, [menu] { menu->pop(); }, [] {}};
  // The order matters: the name is stored and saved before then runs, because then may read it,
  // and the page is popped first so that a page pushed by then does not land on top of this one.
  t.confirm = [entry, set, menu, save, then, k] {
    const std::string name = k.clean(entry->text);
    if (name.empty()) {
      entry->problem = tr::get(k.needs);
      return;
    }
    set->*k.field = name;
    if (save) save();
    menu->pop();
    if (then) then();
  };
  typing_rows(p, m, *k.keys, true, t, {});
  p.screen = [entry, k](int sel, bool pad) {
    std::string col = div("title", esc(k.big_title)) + div("sub", esc(k.sub));
    if (k.boxes)
      col += "<div style=\"margin-top: " + std::string(pad ? "36dp" : "64dp") + "\">" +
             code_boxes(entry->text, k.limit, "nm", true, false, "set") + "</div>";
    else
      col += div("roomname", esc(entry->text) + "<span class=\"caret\"></span>");
    if (pad)
      col += pad_keyboard(*k.keys, 14, sel, true, "name");
    else
      col += div("typed", "<div>" + esc(tr::JUST_TYPE_IT) + "</div>" + div("small", esc(k.letters_note)));
    col += problem_of(*entry);
    // The 7 is the number of entries in name_hints and has to change with it.
    return div("scr", div("col", col) + foot_hints(pad, name_hints, 7));
  };
  return p;
}

}  // namespace

menu_page name_page(OnlineSettings& s, game_menu& m, save_fn save, std::function<void()> then) {
  static const name_kind k{tr::P_YOUR_NAME,
                           tr::NAME_TITLE,
                           tr::NAME_SUB,
                           tr::NAME_LETTERS,
                           tr::NAME_NEEDS,
                           &name_letters,
                           &name_pad_letters,
                           10,
                           &online_menu::clean_name,
                           &OnlineSettings::online_name,
                           true};
  return typed_name_page(k, s.online_name, s, m, save, std::move(then));
}

// The derived name is not stored, so it follows the player's name until a room name is confirmed.
// For the name ALEX, clean_room is given ALEX'S ROOM.
std::string shown_room_name(const OnlineSettings& s) {
  if (!s.online_room_name.empty()) return s.online_room_name;
  return online_menu::clean_room(s.online_name + "'S ROOM");
}

menu_page room_name_page(OnlineSettings& s, game_menu& m, save_fn save) {
  static const name_kind k{tr::P_ROOM_NAME,
                           tr::ROOM_NAME_TITLE,
                           tr::ROOM_NAME_SUB,
                           tr::ROOM_NAME_LETTERS,
                           tr::ROOM_NAME_NEEDS,
                           &room_letters,
                           &room_pad_letters,
                           16,
                           &online_menu::clean_room,
                           &OnlineSettings::online_room_name,
                           false};
  // Typing starts from the shown name, so confirming an untouched default stores it, and from then
  // on it no longer follows the player's name.
  return typed_name_page(k, shown_room_name(s), s, m, save, {});
}

menu_page code_page(Online& o, OnlineSettings& s, game_menu& m, save_fn save) {
  menu_page p;
  p.title = tr::get(tr::P_ENTER_CODE);
  auto entry = std::make_shared<Entry>();
  Online* on = &o;
  OnlineSettings* set = &s;
  game_menu* menu = &m;
  // Every route to joining ends here, and the length is checked again because confirm can come
  // with fewer than six letters. After a refusal the typed text stays, so it can be corrected.
  auto submit = [entry, on, set, menu, save] {
    if (entry->text.size() != 6) {
      entry->problem = tr::get(tr::CODE_NEEDS_6);
      return;
    }
    tr::line why;
    if (on->room2_enter(*set, entry->text, why, false))
      to_online(*on, *set, *menu, save);
    else
      entry->problem = why.str();
  };
  // typed starts out null because it needs entry and submit; it is filled in just below, before
  // typing_rows copies the setup.
  typing_setup t{entry, &code_letters, 6, submit, [menu] { menu->pop(); }, nullptr, true};
  t.typed = [entry, submit] {
    if (entry->text.size() == 6) submit();
  };
  // The pad rows' route to submit; t.typed is the one for the event hook. Without the test of
  // added, pressing a key on a full code would send the same code again. There is no OK row, since
  // the sixth letter submits.
  typing_rows(p, m, code_letters, false, t, [entry, submit](bool added) {
    if (added && entry->text.size() == 6) submit();
  });
  p.screen = [entry](int sel, bool pad) {
    std::string col = div("title", esc(tr::CODE_TITLE)) + div("sub", esc(tr::CODE_SUB)) +
                      "<div style=\"margin-top: " + std::string(pad ? "36dp" : "64dp") + "\">" +
                      code_boxes(entry->text, 6, "", true, true, "set") + "</div>";
    if (pad) {
      col += pad_keyboard(code_letters, 11, sel, false, "code");
    } else {
      // These pieces close the div around the sentence, add the key caps beside it and open a new
      // div for the rest. Only the part of paste_keys before the plus sign is used: Ctrl+V would
      // give a cap reading Ctrl, then the fixed plus and V.
      const std::string keys = "</div><div class=\"key\">" + esc(paste_keys().substr(0, paste_keys().find('+'))) +
                               "</div><div>+</div><div class=\"key\">V</div><div>";
      // The sentence is escaped before it is filled, because keys is markup and escaping it
      // afterwards would show the tags as text.
      std::string hint = "<div>" + tr::fill(esc(tr::CODE_PASTE), {{"keys", keys}}) + "</div>";
      // A sentence that begins or ends with the keys leaves an empty div on that side. Each one is
      // cut out; 11 is the length of the searched string, and the loop ends because every pass
      // shortens the hint.
      for (size_t at; (at = hint.find("<div></div>")) != std::string::npos;) hint.erase(at, 11);
      col += div("typed", div("line", hint) + div("small", esc(tr::CODE_JOINS_ITSELF)));
    }
    col += problem_of(*entry);
    const foot_hint h[] = {{"A", nullptr, tr::line(tr::HINT_TYPE)},
                           {"X", "Backspace", tr::line(tr::HINT_DELETE)},
                           {"Y", nullptr, tr::line(tr::HINT_PASTE)},
                           {"B", "Esc", tr::line(tr::HINT_BACK)}};
    return div("scr", div("col", col) + foot_hints(pad, h, 4));
  };
  return p;
}

// The row actions hold o, s and m by reference, so all three must outlive the page; save is
// copied.
menu_page more_page(Online& o, OnlineSettings& s, game_menu& m, save_fn save) {
  menu_page p;
  p.title = tr::get(tr::P_MORE);
  p.rows.push_back(plain(tr::get(tr::PLAY_BY_ADDRESS), tr::get(tr::PLAY_BY_ADDRESS_HELP),
                         [&o, &s, &m, save] { m.push(address_page(o, s, m, save)); }));
  p.rows.push_back(plain(tr::get(tr::SETTINGS), tr::get(tr::SETTINGS_HELP),
                         [&o, &s, &m, save] { m.push(settings_page(o, s, m, save)); }));
  p.rows.push_back(back_item(m));
  return p;
}

menu_page address_page(Online& o, OnlineSettings& s, game_menu& m, save_fn save) {
  menu_page p;
  p.title = tr::get(tr::P_PLAY_ADDRESS);
  p.help = tr::get(tr::ADDR_PAGE_NOTE);
  // Shared by the host action, which writes it, and the row's check, which reads it on each call,
  // so a failure shows without building the page anew.
  auto problem = std::make_shared<std::string>();
  menu_item host = plain(tr::get(tr::ADDR_HOST), tr::get(tr::ADDR_HOST_HELP), [&o, &s, &m, save, problem] {
    // Hosting and joining both pass through with_name, so neither starts without a usable name. If
    // one has to be typed, the rest waits until it is confirmed.
    with_name(s, m, save, [&o, &s, &m, save, problem] {
      tr::line why;
      if (o.host(s, why))
        to_online(o, s, m, save);  // the Online page below More shows the hosting
      else
        *problem = why.str();
    });
  });
  host.check = [problem] { return *problem; };
  p.rows.push_back(host);
  p.rows.push_back(plain(tr::get(tr::ADDR_JOIN), tr::get(tr::ADDR_JOIN_HELP), [&o, &s, &m, save] {
    with_name(s, m, save, [&o, &s, &m, save] { m.push(join_address_page(o, s, m, save)); });
  }));
  menu_item port;
  port.label = tr::get(tr::ADDR_PORT);
  port.help = tr::get(tr::ADDR_PORT_HELP);
  port.value = [&s] { return std::to_string(s.online_port); };
  port.change = [&s, save](int step) {
    // Only the sign of step counts, and the port stops at the ends instead of wrapping: 65535
    // stays there going up. A stored 80 jumps to 1024 on the first step.
    s.online_port = std::clamp(s.online_port + (step < 0 ? -1 : 1), 1024, 65535);
    if (save) save();
  };
  p.rows.push_back(port);
  p.rows.push_back(plain(tr::get(tr::BACK), "", [&m] { m.pop(); }));
  return p;
}

menu_page join_address_page(Online& o, OnlineSettings& s, game_menu& m, save_fn save) {
  menu_page p;
  p.title = tr::get(tr::P_JOIN_ADDRESS);
  auto entry = std::make_shared<Entry>();
  // The stored address is shown in capitals; ASCII small letters lie 32 above them, so a (97)
  // becomes A (65). Other characters pass unchanged.
  for (char c : s.online_address) entry->text += c >= 'a' && c <= 'z' ? char(c - 32) : c;
  Online* on = &o;
  OnlineSettings* set = &s;
  game_menu* menu = &m;
  auto join = [entry, on, set, menu, save] {
    const std::string a = online_menu::clean_address(entry->text);
    if (a.empty()) {
      entry->problem = tr::get(tr::ADDR_TYPE);
      return;
    }
    // Stored and saved before the attempt, so an address that fails to join is still there next
    // time.
    set->online_address = a;
    if (save) save();
    tr::line why;
    if (on->join(*set, why))
      to_online(*on, *set, *menu, save);  // the Online page below More shows the joining
    else
      entry->problem = why.str();
  };
  typing_setup t{entry, &address_pad_letters, 64, join, [menu] { menu->pop(); }, [] {}, true};
  typing_rows(p, m, address_pad_letters, true, t, {});
  p.screen = [entry](int sel, bool pad) {
    std::string col = div("title", esc(tr::ADDR_TITLE)) + div("sub", esc(tr::ADDR_SUB)) +
                      div("address", entry->text.empty() ? "&nbsp;" : esc(entry->text));
    if (pad)
      col += pad_keyboard(address_pad_letters, 14, sel, true, "name");
    else
      col += div("typed", "<div>" + esc(tr::JUST_TYPE_IT) + "</div>" + div("small", esc(tr::ADDR_LETTERS)));
    col += problem_of(*entry);
    const foot_hint h[] = {{"A", nullptr, tr::line(tr::HINT_TYPE)},
                           {"X", "Backspace", tr::line(tr::HINT_DELETE)},
                           {"Start", "Enter", tr::line(tr::HINT_JOIN)},
                           {"B", "Esc", tr::line(tr::HINT_CANCEL)}};
    return div("scr", div("col", col) + foot_hints(pad, h, 4));
  };
  return p;
}

// A negative online_delay stands for automatic; otherwise it is a number of frames, which this row
// keeps between 0 and 10.
menu_item delay_row(Online& o, OnlineSettings& s, save_fn save) {
  menu_item r;
  r.label = tr::get(tr::OS_DELAY);
  r.help = tr::get(tr::OS_DELAY_HELP);
  r.value = [&o, &s] {
    const int v = s.online_delay;
    if (v < 0) {
      // In modes 3 and 4 the automatic setting also shows the delay the session is using, or 0
      // while there is no session.
      if (o.mode == 3 || o.mode == 4)
        return tr::fill(tr::AUTO_N, {{"n", std::to_string(o.session ? o.session->config.delay : 0)}});
      return std::string(tr::get(tr::AUTO));
    }
    if (v == 1) return std::string(tr::get(tr::ONE_FRAME));
    return tr::fill(tr::N_FRAMES, {{"n", std::to_string(v)}});
  };
  r.change = [&o, &s, save](int step) {
    // Does not wrap: one step down from 0 gives -1, automatic, and further steps stay there; a
    // step up from 10 stays at 10.
    int v = s.online_delay + step;
    if (v < 0) v = -1;
    v = std::min(v, 10);
    s.online_delay = v;
    // In these modes the new value, which may be -1, is also passed on at once instead of only
    // being stored.
    if (o.mode == 3 || o.mode == 4) o.set_delay(v);
    if (save) save();
  };
  return r;
}

menu_item connection_row(OnlineSettings& s, save_fn save) {
  menu_item r;
  r.label = tr::get(tr::OS_CONNECTION);
  r.help = tr::get(tr::OS_CONNECTION_HELP);
  r.value = [&s] {
    const int v = s.online_connection;
    return std::string(tr::get(v == 0 ? tr::OFF : v == 2 ? tr::DETAILED : tr::ON));
  };
  r.change = [&s, save](int step) {
    // The clamp keeps the remainder from going negative on a bad stored value. The setting then
    // wraps: up from 2 gives 3 % 3 = 0, down from 0 gives 2.
    const int v = std::clamp(s.online_connection, 0, 2);
    s.online_connection = step < 0 ? (v + 2) % 3 : (v + 1) % 3;
    if (save) save();
  };
  return r;
}

namespace {
// Keeps a reference to flag, so the setting must outlive the row. The direction of the step is
// ignored, since either one flips the value.
menu_item toggle(tr::text label, tr::text help, bool& flag, const save_fn& save) {
  menu_item r;
  r.label = tr::get(label);
  r.help = tr::get(help);
  r.value = [&flag] { return std::string(tr::get(flag ? tr::ON : tr::OFF)); };
  r.change = [&flag, save](int) {
    flag = !flag;
    if (save) save();
  };
  return r;
}
}  // namespace

// fighter_rows remembers where its first row lands, here index 4, and the page is later reopened
// at that index. The number of rows above it must therefore be the same each time the page is
// built.
menu_page settings_page(Online& o, OnlineSettings& s, game_menu& m, save_fn save) {
  menu_page p;
  p.title = tr::get(tr::P_SETTINGS);
  p.rows.push_back(delay_row(o, s, save));
  p.rows.push_back(connection_row(s, save));
  p.rows.push_back(toggle(tr::OS_HIDE_IP, tr::OS_HIDE_IP_HELP, s.online_hide_ip, save));
  menu_item ping;
  ping.label = tr::get(tr::OS_MAX_PING);
  ping.help = tr::get(tr::OS_MAX_PING_HELP);
  ping.value = [&s] {
    if (s.online_max_ping <= 0) return std::string(tr::get(tr::ANY));
    return tr::fill(tr::N_MS, {{"n", std::to_string(s.online_max_ping)}});
  };
  ping.change = [&s, save](int step) {
    static const int cycle[6] = {0, 80, 100, 150, 200, 250};
    // A value that is not in the cycle counts as the first entry: a stored 120 goes to 80 on a
    // step up and to 250 on a step down.
    int at = 0;
    for (int i = 0; i < 6; ++i)
      if (cycle[i] == s.online_max_ping) at = i;
    at = step < 0 ? (at + 5) % 6 : (at + 1) % 6;
    s.online_max_ping = cycle[at];
    if (save) save();
  };
  p.rows.push_back(ping);
  fighter_rows(o, s, m, save, p.rows);
  p.rows.push_back(toggle(tr::OS_CHIME, tr::OS_CHIME_HELP, s.online_chime, save));
  p.rows.push_back(toggle(tr::QUICK_LISTED, tr::QUICK_LISTED_HELP, s.online_quick_listed, save));
  p.rows.push_back(back_item(m));
  return p;
}

// Returns the neighbour of value in the cycle, wrapping at both ends: 16 steps up to 0, and 0
// steps down to 16. A value not listed counts as 0, so 7 steps up to 2.
int step_max(int value, int step) {
  static const int cycle[10] = {0, 2, 3, 4, 5, 6, 8, 10, 12, 16};
  int at = 0;
  for (int i = 0; i < 10; ++i)
    if (cycle[i] == value) at = i;
  at = step < 0 ? (at + 9) % 10 : (at + 1) % 10;
  return cycle[at];
}

}  // namespace online_menu

// ---- the fighter a player brings, and the seed typed for it

namespace online_menu {

// One state for the whole program, kept outside the pages because the settings page is rebuilt
// during seed typing and has to pick up where it was.
SeedTyping& seed_typing() {
  static SeedTyping t;
  return t;
}

// Reduces the setting to three choices: empty, * or =, where = stands for any seed. While a seed
// is being typed or still owed the answer is = even if online_fighter holds something else, which
// keeps the seed row on the page.
std::string fighter_mode(const OnlineSettings& s) {
  const SeedTyping& t = seed_typing();
  if (t.typing || t.pending || (!s.online_fighter.empty() && s.online_fighter != "*")) return "=";
  return s.online_fighter;
}

namespace {
// at is the index of the fighter row and the seed row comes right after it, so with at 4 the page
// reopens on row 4 or 5.
void reopen_settings(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save, int at, bool seed_row) {
  m.replace(settings_page(o, s, m, save), at + (seed_row ? 1 : 0));
}

// With no test installed, any seed that is not empty passes.
bool seed_accepted(const OnlineSettings& s, const std::string& seed) {
  return !seed.empty() && (!s.random_name_test || s.random_name_test(seed));
}

}  // namespace

// Edits the seed one event at a time. It returns true only on the two ways out, cancel by the east
// button and an accepted seed; both end typing and reopen the page. It returns false for
// everything else, handled or not, including a refused seed.
bool seed_event(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save, int at, const SDL_Event& e) {
  SeedTyping& t = seed_typing();
  bool confirm = false;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    switch (e.gbutton.button) {
      case SDL_GAMEPAD_BUTTON_SOUTH: confirm = true; break;
      case SDL_GAMEPAD_BUTTON_EAST:
        // pending is left as it was, so giving up does not change which fighter was chosen.
        t.typing = false;
        t.message = tr::line();
        reopen_settings(o, s, m, save, at, true);
        return true;
      // Up and down turn the last letter like a wheel: up from Z gives A, down from A gives Z. On
      // an empty seed both start with A.
      case SDL_GAMEPAD_BUTTON_DPAD_UP:
        if (t.text.empty())
          t.text = "A";
        else
          t.text.back() = t.text.back() == 'Z' ? 'A' : char(t.text.back() + 1);
        break;
      case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
        if (t.text.empty())
          t.text = "A";
        else
          t.text.back() = t.text.back() == 'A' ? 'Z' : char(t.text.back() - 1);
        break;
      case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
        if (!t.text.empty()) t.text.pop_back();
        break;
      case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
        // A new letter begins as a copy of the last one, so AB becomes ABB and up or down goes on
        // from there. Twelve letters is the limit, as on the keyboard.
        if (t.text.size() < 12) t.text += t.text.empty() ? 'A' : t.text.back();
        break;
      default: return false;
    }
  } else if (e.type == SDL_EVENT_KEY_DOWN) {
    SDL_Keycode k = e.key.key;
    // For events that carry no key code, the letter is worked out from the scancode. Those run
    // from A to Z without gaps, so the one two above A gives c.
    if (k == 0 && e.key.scancode >= SDL_SCANCODE_A && e.key.scancode <= SDL_SCANCODE_Z)
      k = SDL_Keycode('a' + (e.key.scancode - SDL_SCANCODE_A));
    if (k >= 'a' && k <= 'z') {
      if (t.text.size() < 12) t.text += char('A' + (k - 'a'));
    } else if (e.key.scancode == SDL_SCANCODE_RETURN || e.key.scancode == SDL_SCANCODE_KP_ENTER) {
      confirm = true;
    } else if (e.key.scancode == SDL_SCANCODE_BACKSPACE) {
      if (!t.text.empty()) t.text.pop_back();
    } else {
      return false;
    }
  } else {
    return false;
  }
  // Any handled input clears the old message first; the checks below may then set a new one.
  // Inputs that are not handled returned earlier and leave it standing.
  t.message = tr::line();
  if (confirm) {
    if (t.text.empty()) {
      t.message = tr::line(tr::SEED_TYPE_ONE);
    } else if (s.random_name_test && !s.random_name_test(t.text)) {
      t.message = tr::line(tr::SEED_NONE, {{"seed", tr::line(t.text)}});
    } else if (o.mode != 0) {
      t.message = tr::line(tr::SEED_NOT_NOW);
    } else {
      // The seed is also kept in random_p1_name, where the fighter row finds it when the player
      // later steps back to the seed choice.
      s.random_p1_name = t.text;
      s.online_fighter = t.text;
      t.typing = t.pending = false;
      if (save) save();
      reopen_settings(o, s, m, save, at, true);
      return true;
    }
  }
  m.refresh();
  return false;
}

void fighter_rows(Online& o, OnlineSettings& s, game_menu& m, const save_fn& save, std::vector<menu_item>& rows) {
  // Taken before anything is added, so it is the fighter row's own index; the lambdas need it to
  // reopen the page on the right row.
  const int at = int(rows.size());
  menu_item f;
  f.label = tr::get(tr::F_YOUR_FIGHTER);
  f.help = tr::get(tr::F_YOUR_FIGHTER_HELP);
  f.value = [&s] {
    const std::string k = fighter_mode(s);
    return std::string(tr::get(k.empty() ? tr::FIGHTER_NORMAL : k == "*" ? tr::FIGHTER_RANDOM : tr::FIGHTER_SEED));
  };
  f.change = [&o, &s, &m, save, at](int step) {
    if (o.mode != 0) return;
    static const char* choices[3] = {"", "*", "="};
    const std::string k = fighter_mode(s);
    const int b = k.empty() ? 0 : k == "*" ? 1 : 2;
    // The 3 added keeps the sum from going negative: from normal (0) a step down gives (-1 + 0 +
    // 3) % 3 = 2, the seed choice.
    const std::string next = choices[((step < 0 ? -1 : 1) + b + 3) % 3];
    SeedTyping& t = seed_typing();
    t.typing = t.pending = false;
    t.message = tr::line();
    if (next != "=") {
      s.online_fighter = next;
    } else if (seed_accepted(s, s.random_p1_name)) {
      s.online_fighter = s.random_p1_name;
    } else {
      // With no usable seed to fall back on, the random fighter is stored for now, while pending
      // makes fighter_mode still answer = so that the seed row appears.
      t.pending = true;
      s.online_fighter = "*";
    }
    if (save) save();
    // The page has to be rebuilt, not just refreshed, because the seed row comes or goes with the
    // choice.
    reopen_settings(o, s, m, save, at, false);
  };
  rows.push_back(f);
  if (fighter_mode(s) != "=") return;
  menu_item seed;
  seed.label = tr::get(tr::FIGHTER_SEED);
  seed.help = tr::get(tr::F_SEED_HELP);
  seed.sub = true;
  seed.value = [&s] {
    // The order matters: pending can still be set while a seed is being typed, and then the typed
    // letters must win.
    const SeedTyping& t = seed_typing();
    if (t.typing) return t.text + "_";
    if (t.pending) return std::string(tr::get(tr::SEED_PENDING));
    return s.online_fighter;
  };
  seed.check = [] {
    const SeedTyping& t = seed_typing();
    return t.typing ? t.message.str() : std::string();
  };
  seed.activate = [&o, &s, &m, save, at] {
    if (o.mode != 0) return;
    SeedTyping& t = seed_typing();
    // Set before the page is reopened, so the rebuilt seed row already shows the empty text with
    // its underscore. Typing starts blank, not from the stored seed.
    t.typing = true;
    t.text.clear();
    t.message = tr::line();
    reopen_settings(o, s, m, save, at, true);
    m.capture(
        tr::get(tr::SEED_HINT), [&o, &s, &m, save, at](const SDL_Event& e) { return seed_event(o, s, m, save, at, e); },
        [&o, &s, &m, save, at] {
          // Ends typing just as the east button does in seed_event, again without touching pending
          // or the stored fighter.
          SeedTyping& st = seed_typing();
          st.typing = false;
          st.message = tr::line();
          reopen_settings(o, s, m, save, at, true);
        });
  };
  rows.push_back(seed);
}

}  // namespace online_menu
