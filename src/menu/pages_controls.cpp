// The Controls pages: controller choice per player, swapping pads, the
// button set-up wizard, defaults; and the key and pad button pages with
// their captures.
#include "input/pads.h"
#include "menu/pages_context.h"

namespace {

// Indexed by the action number on both binding pages, so the order here must follow the action
// numbering. An entry out of place would show one control's name while the capture binds another.
const tr::text action_labels[action_count] = {
    tr::CTL_UP,        tr::CTL_DOWN,  tr::CTL_LEFT,        tr::CTL_RIGHT,      tr::CTL_GUARD,
    tr::CTL_PUNCH,     tr::CTL_KICK,  tr::CTL_GUARD_PUNCH, tr::CTL_PUNCH_KICK, tr::CTL_GUARD_KICK,
    tr::CTL_ALL_THREE, tr::CTL_START, tr::CTL_COIN,        tr::CTL_MENU,
};

menu_item row(tr::text label, tr::text help) {
  menu_item r;
  r.label = tr::get(label);
  r.help = tr::get(help);
  return r;
}

// Null has two causes: the frame handed over no pad list, or this player has no open pad. Callers
// test for it before asking SDL about the pad.
SDL_Gamepad* pad_of(pages_context& c, int p) { return c.pads ? (*c.pads)[p] : nullptr; }

// An SDL GUID describes a kind of device, not a single unit, so two pads of the same model can
// give the same text. `swap_pads` and `reset_defaults` both branch on that. The pad must not be
// null.
std::string guid_of_pad(SDL_Gamepad* pad) { return pads::guid_text(SDL_GetJoystickGUIDForID(SDL_GetGamepadID(pad))); }

player_bindings& bindings(pages_context& c, int p) { return c.settings->controls[p]; }

// Returns a reference into the settings, so a write through it changes the binding at once and the
// caller has to call `dirty` itself. Set 0 is the first table; another number gives the second.
std::array<int32_t, action_count>& key_table(pages_context& c, int p, int set) {
  return set == 0 ? bindings(c, p).key : bindings(c, p).key2;
}
std::array<int32_t, action_count>& pad_table(pages_context& c, int p, int set) {
  return set == 0 ? bindings(c, p).pad : bindings(c, p).pad2;
}

// Steps through a ring built afresh from the pads connected now: "auto", their GUID texts, then
// "none". With two different pads the ring has 4 entries, so one step back from "auto" gives ((0 -
// 1) % 4 + 4) % 4 = 3, which is "none".
void pad_choice_step(pages_context& c, int p, int step) {
  std::vector<std::string> list = {"auto"};
  int n = 0;
  if (SDL_JoystickID* ids = SDL_GetGamepads(&n)) {
    for (int i = 0; i < n; ++i) {
      char buf[64];
      SDL_GUIDToString(SDL_GetGamepadGUIDForID(ids[i]), buf, sizeof buf);
      list.emplace_back(buf);
    }
    // SDL hands the id array over to the caller, who has to free it.
    SDL_free(ids);
  }
  list.emplace_back("none");
  std::string& choice = bindings(c, p).pad_choice;
  // A stored GUID whose pad is unplugged is not in the list. The index then stays 0 and the step
  // counts from "auto".
  int i = 0;
  for (size_t k = 0; k < list.size(); ++k)
    if (list[k] == choice) {
      i = int(k);
      break;
    }
  int size = int(list.size());
  // The remainder of a negative number is negative in C++, so the size is added before the second
  // remainder to keep the index in range.
  choice = list[size_t((((i + step) % size) + size) % size)];
  std::string& other = bindings(c, 1 - p).pad_choice;
  // A specific pad belongs to one player: if the other one had chosen the same GUID, that choice
  // falls back to "auto". "auto" and "none" may be held by both.
  if (choice != "auto" && choice != "none" && other == choice) other = "auto";
  c.dirty();
  pages_context::call(c.open_pads);
}

// Swaps what is open now, not the two stored choices. If player 1 is on "auto" with a pad open and
// player 2 has none, player 1 ends with "none" and player 2 with that pad's GUID.
void swap_pads(pages_context& c) {
  SDL_Gamepad* a = pad_of(c, 0);
  SDL_Gamepad* b = pad_of(c, 1);
  std::string t1 = a ? guid_of_pad(a) : "none";
  std::string t2 = b ? guid_of_pad(b) : "none";
  // Equal texts mean two pads of one kind, or no pad on either side. Choices by GUID could not
  // express the swap, so the flag is flipped and the open handles change places, leaving the
  // settings as they were.
  if (t1 == t2) {
    if (c.pads_swapped) *c.pads_swapped = !*c.pads_swapped;
    if (c.pads) std::swap((*c.pads)[0], (*c.pads)[1]);
    return;
  }
  bindings(c, 0).pad_choice = t2;
  bindings(c, 1).pad_choice = t1;
  c.dirty();
  pages_context::call(c.open_pads);
}

// Puts one player's bindings back to the defaults, the pad choice included, and tries to forget
// the stored button mapping of the pad in use. That pad is looked up first, while the old choice
// is still in force.
void reset_defaults(pages_context& c, int p) {
  if (SDL_Gamepad* pad = pad_of(c, p)) {
    std::string g = guid_of_pad(pad);
    SDL_Gamepad* other = pad_of(c, 1 - p);
    // Mappings are looked up by GUID, so forgetting one would also change the other player's pad
    // when it is of the same kind. In that case the mapping stays and the toast says so.
    if (other && guid_of_pad(other) == g)
      c.toast(tr::get(tr::CTL_RESET_SAME_KIND));
    else if (forget_pad_mapping(c.settings->pad_mapping, g))
      c.toast(tr::get(tr::CTL_RESET_FORGOTTEN));
  }
  bindings(c, p) = default_bindings(p);
  player_bindings& o = bindings(c, 1 - p);
  // A default key may meanwhile have been given to the other player. It is taken out of both of
  // that player's key tables, so that one press does not act for two players.
  for (int32_t k : bindings(c, p).key) {
    if (k == 0) continue;
    for (auto& x : o.key)
      if (x == k) x = 0;
    for (auto& x : o.key2)
      if (x == k) x = 0;
  }
  c.dirty();
  pages_context::call(c.open_pads);
}

// Translates the buttons whose names are ordinary words. The rest, with "-" for an empty binding,
// come from `pad_button_name`, whose texts stay the same in every language.
std::string button_text(int code) {
  switch (code) {
    case 7: return tr::get(tr::PAD_LEFT_STICK);
    case 8: return tr::get(tr::PAD_RIGHT_STICK);
    case 11: return tr::get(tr::PAD_DPAD_UP);
    case 12: return tr::get(tr::PAD_DPAD_DOWN);
    case 13: return tr::get(tr::PAD_DPAD_LEFT);
    case 14: return tr::get(tr::PAD_DPAD_RIGHT);
    case 20: return tr::get(tr::PAD_TOUCHPAD);
    default: return pad_button_name(code);
  }
}

}  // namespace

// 0 means unbound and shows as "-". SDL returns an empty name for a code it has no name for, so
// such codes, and those outside SDL's range such as 600, are shown by number instead.
std::string scancode_text(int scancode) {
  if (scancode == 0) return "-";
  if (scancode > 0 && scancode < SDL_SCANCODE_COUNT) {
    const char* n = SDL_GetScancodeName(SDL_Scancode(scancode));
    if (n && *n) return n;
  }
  return tr::fill(tr::CTL_KEY_N, {{"n", std::to_string(scancode)}});
}

// Codes up to SDL's button count are SDL's own button numbers. 100 and 101 lie above them and
// stand for the triggers, which SDL reports as axes. A code that neither this table nor SDL can
// name gives "?".
std::string pad_button_name(int button) {
  switch (button) {
    case -1: return "-";
    case 0: return "A";
    case 1: return "B";
    case 2: return "X";
    case 3: return "Y";
    case 4: return "View";
    case 5: return "Guide";
    case 6: return "Start";
    case 7: return "Left stick press";
    case 8: return "Right stick press";
    case 9: return "LB";
    case 10: return "RB";
    case 11: return "D-pad up";
    case 12: return "D-pad down";
    case 13: return "D-pad left";
    case 14: return "D-pad right";
    case 20: return "Touchpad click";
    case 100: return "LT";
    case 101: return "RT";
    default: break;
  }
  const char* n = nullptr;
  if (button >= 0 && button < SDL_GAMEPAD_BUTTON_COUNT) n = SDL_GetGamepadStringForButton(SDL_GamepadButton(button));
  return n && *n ? n : "?";
}

// Combines the stored choice with the pad really open. "none" wins even while a pad is open,
// "auto" names the pad it found, and a chosen GUID with no open pad reads as gone.
std::string pad_choice_text(pages_context& c, int p) {
  std::string name;
  if (SDL_Gamepad* pad = pad_of(c, p)) {
    const char* n = SDL_GetGamepadName(pad);
    name = n && *n ? n : tr::get(tr::CTL_GAMEPAD);
  }
  const std::string& choice = bindings(c, p).pad_choice;
  if (choice == "none") return tr::get(tr::CTL_NONE);
  if (choice == "auto")
    return name.empty() ? std::string(tr::get(tr::CTL_ANY_PAD_NONE)) : tr::fill(tr::CTL_ANY_PAD, {{"pad", name}});
  return name.empty() ? std::string(tr::get(tr::CTL_CHOSEN_PAD_GONE)) : name;
}

menu_page controls_page(pages_context& c) {
  pages_context* ctx = &c;
  game_menu* m = c.menu;
  menu_page page;
  page.title = tr::get(tr::P_CONTROLS);
  const tr::text labels[2] = {tr::P_PLAYER_1, tr::P_PLAYER_2};
  const tr::text helps[2] = {tr::CTL_P1_HELP, tr::CTL_P2_HELP};
  for (int p = 0; p < 2; ++p) {
    menu_item r = row(labels[p], helps[p]);
    // The text is worked out when the row is asked for it, so a swap or a new choice shows without
    // building the page again. The lambda keeps the context pointer because it outlives this
    // function.
    r.value = [ctx, p] { return pad_choice_text(*ctx, p); };
    r.activate = [ctx, m, p] { m->push(player_page(*ctx, p)); };
    page.rows.push_back(std::move(r));
  }
  menu_item sw = row(tr::CTL_SWAP, tr::CTL_SWAP_HELP);
  sw.activate = [ctx] { swap_pads(*ctx); };
  page.rows.push_back(std::move(sw));
  page.rows.push_back(back_row(c));
  return page;
}

menu_page player_page(pages_context& c, int p) {
  pages_context* ctx = &c;
  game_menu* m = c.menu;
  menu_page page;
  page.title = tr::get(p == 0 ? tr::P_PLAYER_1 : tr::P_PLAYER_2);

  menu_item pad = row(tr::CTL_PAD, tr::CTL_PAD_HELP);
  pad.value = [ctx, p] { return pad_choice_text(*ctx, p); };
  pad.change = [ctx, p](int step) { pad_choice_step(*ctx, p, step); };
  page.rows.push_back(std::move(pad));

  struct sub {
    tr::text label, help;
    bool keys;
    int set;
  };
  const sub subs[4] = {{tr::CTL_KEYBOARD, tr::CTL_KEYBOARD_HELP, true, 0},
                       {tr::CTL_KEYBOARD2, tr::CTL_KEYBOARD2_HELP, true, 1},
                       {tr::CTL_PAD_BUTTONS, tr::CTL_PAD_BUTTONS_HELP, false, 0},
                       {tr::CTL_PAD_BUTTONS2, tr::CTL_PAD_BUTTONS2_HELP, false, 1}};
  for (const sub& s : subs) {
    menu_item r = row(s.label, s.help);
    // Copied out of the table because `subs` is a local array: a lambda holding a reference to `s`
    // would read it after this function has returned.
    bool keys = s.keys;
    int set = s.set;
    r.activate = [ctx, m, p, keys, set] {
      m->push(keys ? keys_page(*ctx, p, set, false) : pad_buttons_page(*ctx, p, set));
    };
    page.rows.push_back(std::move(r));
  }

  menu_item setup = row(tr::CTL_SETUP, tr::CTL_SETUP_HELP);
  setup.activate = [ctx, p] {
    // The pad is looked up at the moment of the press, since it may have been unplugged after the
    // page was built.
    if (!pad_of(*ctx, p)) {
      ctx->toast(tr::get(tr::SETUP_NO_PAD));
      return;
    }
    pages_context::call(ctx->start_pad_setup, p);
  };
  page.rows.push_back(std::move(setup));

  menu_item reset = row(tr::CTL_RESET, tr::CTL_RESET_HELP);
  reset.activate = [ctx, p] { reset_defaults(*ctx, p); };
  page.rows.push_back(std::move(reset));
  page.rows.push_back(back_row(c));
  return page;
}

// Returns true once the key has bound or cleared the action. False means that nothing changed: the
// event was no key press, or the key is one that may not be bound.
bool key_capture_event(pages_context& c, int p, int set, int a, const SDL_Event& e) {
  if (e.type != SDL_EVENT_KEY_DOWN) return false;
  int k = int(e.key.scancode);
  // These keys empty the binding, which also means that Backspace and Delete cannot themselves be
  // bound here.
  if (k == 0 || k == SDL_SCANCODE_BACKSPACE || k == SDL_SCANCODE_DELETE) {
    key_table(c, p, set)[size_t(a)] = 0;
    c.dirty();
    return true;
  }
  switch (k) {
    case 19:
    case 34:
    case 35:
    case 38:
    case 43:
    case 59:
    case 60:
    case 62:
    case 63:
    case 66:
    case 68:
    case 69: return false;  // keys the frame keeps for itself
    // 61 is F4 in SDL's scancodes. It is refused while it switches the free camera and is
    // otherwise bound like a normal key.
    case 61:
      if (c.free_camera_key) return false;
      break;
    default: break;
  }
  // A key serves one action across both players and both sets, so it is removed everywhere before
  // it is stored. If K was player 2's kick and player 1 now takes it for guard, that kick becomes
  // 0. Clearing after the store would wipe the new binding too.
  for (int q = 0; q < 2; ++q) {
    for (auto& x : bindings(c, q).key)
      if (x == k) x = 0;
    for (auto& x : bindings(c, q).key2)
      if (x == k) x = 0;
  }
  key_table(c, p, set)[size_t(a)] = k;
  c.dirty();
  return true;
}

// Takes a button, a trigger pulled far enough, or Backspace or Delete from the keyboard to clear
// the binding. Other events return false and change nothing.
bool pad_capture_event(pages_context& c, int p, int set, int a, const SDL_Event& e) {
  int code;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    int b = e.gbutton.button;
    // Here View leaves the binding as it is yet still counts as an answer, hence true without a
    // write. In the first set, coin and the actions after it can take View as their button.
    // `pad_buttons_page` picks its prompt by the same condition, so the two must change together.
    if (b == SDL_GAMEPAD_BUTTON_BACK && (set == 1 || a < act_coin)) return true;
    code = b;
  } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    // A trigger sends a stream of values from 0 to 32767. Nothing below 16001, about half way,
    // counts, so a light touch is not taken for a choice.
    if (e.gaxis.value < 16001) return false;
    if (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER)
      code = pad_left_trigger;
    else if (e.gaxis.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)
      code = pad_right_trigger;
    else
      return false;
  } else if (e.type == SDL_EVENT_KEY_DOWN) {
    if (e.key.scancode != SDL_SCANCODE_BACKSPACE && e.key.scancode != SDL_SCANCODE_DELETE) return false;
    pad_table(c, p, set)[size_t(a)] = pad_none;
    c.dirty();
    return true;
  } else {
    return false;
  }
  player_bindings& b = bindings(c, p);
  // Duplicates are cleared within this player's two sets alone, because the other player has a
  // separate pad and may use the same button. Actions before `act_guard` are left out, just as
  // they have no row on the page.
  for (int i = act_guard; i < action_count; ++i) {
    if (b.pad[size_t(i)] == code) b.pad[size_t(i)] = pad_none;
    if (b.pad2[size_t(i)] == code) b.pad2[size_t(i)] = pad_none;
  }
  pad_table(c, p, set)[size_t(a)] = code;
  c.dirty();
  return true;
}

// Builds two pages from one loop: with `combos` false the single actions plus a link row, with
// `combos` true the combinations alone. The second form adds no link row, so the nesting ends
// after one level.
menu_page keys_page(pages_context& c, int p, int set, bool combos) {
  pages_context* ctx = &c;
  game_menu* m = c.menu;
  menu_page page;
  if (combos)
    page.title = tr::get(tr::CTL_COMBOS);
  else
    page.title = tr::get(p == 0 ? (set == 0 ? tr::P_P1_KEYBOARD : tr::P_P1_KEYBOARD2)
                                : (set == 0 ? tr::P_P2_KEYBOARD : tr::P_P2_KEYBOARD2));
  for (int a = 0; a < action_count; ++a) {
    bool combo = a >= act_guard_punch && a <= act_all_three;
    // The link goes in where the first combination would have stood, which keeps the other rows in
    // action order.
    if (!combos && a == act_guard_punch) {
      menu_item cr = row(tr::CTL_COMBOS, tr::CTL_COMBOS);
      cr.help = tr::fill(tr::CTL_COMBOS_HELP,
                         {{"list", join_list({tr::get(tr::CTL_GUARD_PUNCH), tr::get(tr::CTL_PUNCH_KICK),
                                              tr::get(tr::CTL_GUARD_KICK), tr::get(tr::CTL_ALL_THREE)})}});
      cr.activate = [ctx, m, p, set] { m->push(keys_page(*ctx, p, set, true)); };
      page.rows.push_back(std::move(cr));
    }
    if (combo != combos) continue;
    tr::text help = a == act_coin ? tr::CTL_KEY_HELP_COIN : a == act_menu ? tr::CTL_KEY_HELP_MENU : tr::CTL_KEY_HELP;
    menu_item r = row(action_labels[a], help);
    r.value = [ctx, p, set, a] { return scancode_text(key_table(*ctx, p, set)[size_t(a)]); };
    r.activate = [ctx, m, p, set, a] {
      std::string prompt = tr::fill(p == 0 ? tr::CTL_PRESS_KEY_P1 : tr::CTL_PRESS_KEY_P2,
                                    {{"control", tr::get(action_labels[a])}});
      m->capture(prompt, [ctx, p, set, a](const SDL_Event& e) { return key_capture_event(*ctx, p, set, a, e); }, {});
    };
    r.clear = [ctx, p, set, a] {
      key_table(*ctx, p, set)[size_t(a)] = 0;
      ctx->dirty();
    };
    page.rows.push_back(std::move(r));
  }
  page.rows.push_back(back_row(c));
  return page;
}

menu_page pad_buttons_page(pages_context& c, int p, int set) {
  pages_context* ctx = &c;
  game_menu* m = c.menu;
  menu_page page;
  page.title = tr::get(p == 0 ? (set == 0 ? tr::P_P1_PAD : tr::P_P1_PAD2) : (set == 0 ? tr::P_P2_PAD : tr::P_P2_PAD2));
  // Starts at `act_guard`, so the directions get no row; `pad_capture_event` clears duplicates
  // over the same range.
  for (int a = act_guard; a < action_count; ++a) {
    tr::text help = a == act_coin ? tr::CTL_PADB_HELP_COIN : a == act_menu ? tr::CTL_PADB_HELP_MENU : tr::CTL_PADB_HELP;
    menu_item r = row(action_labels[a], help);
    r.value = [ctx, p, set, a] { return button_text(pad_table(*ctx, p, set)[size_t(a)]); };
    r.activate = [ctx, m, p, set, a] {
      // Same test as in `pad_capture_event`: the prompt mentions View as the way to keep the
      // binding exactly where the capture treats it so.
      bool view_keeps = set == 1 || a < act_coin;
      tr::text id = view_keeps ? (p == 0 ? tr::CTL_PRESS_PAD_VIEW_P1 : tr::CTL_PRESS_PAD_VIEW_P2)
                               : (p == 0 ? tr::CTL_PRESS_PAD_P1 : tr::CTL_PRESS_PAD_P2);
      std::string prompt = tr::fill(id, {{"control", tr::get(action_labels[a])}});
      m->capture(prompt, [ctx, p, set, a](const SDL_Event& e) { return pad_capture_event(*ctx, p, set, a, e); }, {});
    };
    r.clear = [ctx, p, set, a] {
      pad_table(*ctx, p, set)[size_t(a)] = pad_none;
      ctx->dirty();
    };
    page.rows.push_back(std::move(r));
  }
  page.rows.push_back(back_row(c));
  return page;
}
