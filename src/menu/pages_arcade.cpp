// The Arcade settings page (the board's settings block, ring, stage select,
// debug mode, service menu) and the Cheats and Fight switches pages.
#include "base/helpers.h"
#include "menu/pages_context.h"

namespace {

// Builds menu pages whose rows are closures: value gives the text to show, change takes a step,
// activate does an action. The closures keep pointers to the pages_context and its settings, so
// both must outlive the pages. A change writes the setting, calls dirty and, for some settings,
// reports through power_on_changed. The cheats page can gain or lose a seed row, so it is built
// anew and swapped in, with fighter_rows and seed_rows telling which row to select. Typing a seed
// runs through an event capture that works on the player's seed_entry.
menu_item row(tr::text label, tr::text help) {
  menu_item r;
  r.label = tr::get(label);
  r.help = tr::get(help);
  return r;
}

// The two tables run in parallel: a width and its name have the same index. The value 0 is stored
// for the default.
const int ring_widths[5] = {0, 1300, 1400, 1500, 1600};
const tr::text ring_texts[5] = {tr::A_RING_DEFAULT, tr::A_RING_SMALL, tr::A_RING_MEDIUM, tr::A_RING_LARGE,
                                tr::A_RING_XL};

// Returns 5, one past the tables, for a width they do not hold. Callers must check or clamp it
// before indexing.
int ring_index(int width) {
  for (int i = 0; i < 5; ++i)
    if (ring_widths[i] == width) return i;
  return 5;
}

// Used here for board assignments, ring, debug mode, fighters, random opponents and the secret
// character. Stage select and the fight switches only call dirty.
void power_on_changed(pages_context& c) { pages_context::call(c.power_on_changed); }

// Makes a row for a value held by the board, not by app_settings, so dirty is not called. The
// board is looked up through the context on each use, so the row keeps working when it comes or
// goes.
menu_item assignment_row(pages_context& c, tr::text label, tr::text help, int which,
                         std::function<std::string(int)> format) {
  pages_context* p = &c;
  menu_item r = row(label, help);
  r.value = [p, which, format] {
    int v = p->board ? p->board->assignment(which) : -1;
    // A negative value, also used when there is no board, shows as a dash, and change then does
    // nothing.
    return v < 0 ? std::string("-") : format(v);
  };
  r.change = [p, which](int step) {
    if (!p->board) return;
    int v = p->board->assignment(which);
    if (v < 0) return;
    // The step is passed on without a range check here; only a true result is reported as a
    // change.
    if (p->board->set_assignment(which, v + step)) power_on_changed(*p);
  };
  return r;
}

}  // namespace

// Builds the page and pushes it itself, unlike cheats_page and fight_switches_page, which return
// theirs to the caller.
void arcade_page(pages_context& c) {
  c.hold_snapshot();
  pages_context* p = &c;
  app_settings* s = c.settings;
  game_menu* m = c.menu;
  menu_page page;
  page.title = tr::get(tr::P_ARCADE);
  auto number = [](int v) { return std::to_string(v); };
  auto onoff = [](int v) { return on_off(v != 0); };

  page.rows.push_back(assignment_row(c, tr::A_DIFFICULTY, tr::A_DIFFICULTY_HELP, 2, [](int v) {
    const tr::text t[4] = {tr::A_EASY, tr::A_NORMAL, tr::A_HARD, tr::A_HARDEST};
    // The clamp keeps an unexpected board value inside the four names.
    return std::string(tr::get(t[clampi(v, 0, 3)]));
  }));

  menu_item ring = row(tr::A_RING, tr::A_RING_HELP);
  ring.value = [s] {
    int i = ring_index(s->ring_size);
    if (i < 5) return std::string(tr::get(ring_texts[i]));
    return std::to_string(s->ring_size);  // a width the table does not hold
  };
  ring.change = [p, s](int step) {
    // Stops at both ends. A width outside the table has index 5, so a step of one either way lands
    // on 4, which is 1600.
    int i = clampi(ring_index(s->ring_size) + step, 0, 4);
    // Compared before the write, so a press at the end of the list does not report a change.
    bool moved = s->ring_size != ring_widths[i];
    s->ring_size = ring_widths[i];
    p->dirty();
    if (p->board) p->board->set_ring_width(s->ring_size);
    if (moved) power_on_changed(*p);
  };
  page.rows.push_back(std::move(ring));

  page.rows.push_back(assignment_row(c, tr::A_ROUNDS_CPU, tr::A_ROUNDS_CPU_HELP, 0, number));
  page.rows.push_back(assignment_row(c, tr::A_ROUNDS_VS, tr::A_ROUNDS_VS_HELP, 1, number));
  page.rows.push_back(assignment_row(c, tr::A_CONTINUE, tr::A_CONTINUE_HELP, 4, onoff));
  page.rows.push_back(assignment_row(c, tr::A_DEMO_SOUND, tr::A_DEMO_SOUND_HELP, 3, onoff));
  page.rows.push_back(assignment_row(c, tr::A_AFTER_VS, tr::A_AFTER_VS_HELP, 6, [](int v) {
    return std::string(tr::get(v == 0 ? tr::A_WINNER_ON : tr::A_BOTH_STOP));
  }));
  page.rows.push_back(assignment_row(c, tr::A_VERSION, tr::A_VERSION_HELP, 5, [](int v) {
    return v == 0 ? std::string(tr::get(tr::A_ORIGINAL)) : std::string("2.1");
  }));

  menu_item stage = row(tr::A_STAGE_SELECT, tr::A_STAGE_SELECT_HELP);
  stage.value = [s] {
    // Negative is off, 0 to 9 show as stages 1 to 10, and 10 or more shows the last name.
    int v = s->stage_select;
    if (v < 0) return std::string(tr::get(tr::OFF));
    if (v >= 10) return std::string(tr::get(tr::A_STAGE_QUESSA));
    return tr::fill(tr::A_STAGE_N, {{"n", std::to_string(v + 1)}});
  };
  stage.change = [p, s](int step) {
    int n = s->stage_select + step;
    // Steps over 0: going up from -1 gives 1, and going down from 1 gives -1. Other values stop at
    // -1 and 10.
    s->stage_select = n == 0 ? (step > 0 ? 1 : -1) : clampi(n, -1, 10);
    p->dirty();
  };
  page.rows.push_back(std::move(stage));

  menu_item debug = row(tr::A_DEBUG, tr::A_DEBUG_HELP);
  debug.value = [s] { return on_off(s->debug_mode); };
  // With two states the direction of the step does not matter.
  debug.change = [p, s](int) {
    s->debug_mode = !s->debug_mode;
    p->dirty();
    power_on_changed(*p);
  };
  page.rows.push_back(std::move(debug));

  menu_item service = row(tr::A_SERVICE, tr::A_SERVICE_HELP);
  // Closes the menu and lifts the pause before raising the request flag; the service menu itself
  // is not opened here. Both pointers may be null.
  service.activate = [p, m] {
    m->close();
    if (p->paused) *p->paused = false;
    if (p->service_request) *p->service_request = true;
  };
  page.rows.push_back(std::move(service));
  page.rows.push_back(back_row(c));
  m->push(std::move(page));
}

// ---- Cheats ----

namespace {

// The string holds three cases: empty is the normal fighter, "*" is random, and anything else is a
// seed name.
std::string& fighter(pages_context& c, int p) { return p == 0 ? c.settings->random_p1 : c.settings->random_p2; }
// The last real seed name, kept apart so that it survives a change to normal or random.
std::string& last_seed(pages_context& c, int p) {
  return p == 0 ? c.settings->random_p1_name : c.settings->random_p2_name;
}

// Single place where a fighter choice is written. It remembers real names only, so "" and "*"
// leave the last seed alone, and it reports a change only if the string differs.
void apply_fighter(pages_context& c, int p, const std::string& v) {
  bool moved = fighter(c, p) != v;
  fighter(c, p) = v;
  if (!v.empty() && v != "*") last_seed(c, p) = v;
  c.dirty();
  if (moved) power_on_changed(c);
}

int fighter_mode(pages_context& c, int p) {
  // Checked first, because a pending seed is stored as "*" and would otherwise read as random.
  if (c.seeds[p].pending) return 2;
  const std::string& f = fighter(c, p);
  return f.empty() ? 0 : f == "*" ? 1 : 2;
}

// Tells whether the player's seed row exists: while typing, while a seed is still to be typed, or
// when a name is set.
bool seed_shown(pages_context& c, int p) {
  const std::string& f = fighter(c, p);
  return c.seeds[p].editing || c.seeds[p].pending || (!f.empty() && f != "*");
}

void rebuild(pages_context& c, int p, bool select_seed) {
  // Must come before the row lookup, since building the page refills both row tables. If the seed
  // row is gone, its entry is -1 and the fighter row is selected instead.
  menu_page page = cheats_page(c);
  int r = select_seed && c.seed_rows[p] >= 0 ? c.seed_rows[p] : c.fighter_rows[p];
  c.menu->replace(std::move(page), r);
}

// Without a board no name is known, so neither a typed nor a remembered seed is accepted.
bool known_fighter(pages_context& c, const std::string& name) { return c.board && c.board->random_fighter_name(name); }

void fighter_step(pages_context& c, int p, int step) {
  // Read before pending is cleared below, as the mode depends on it: a step up from a pending seed
  // must start from 2 and reach normal, not start from random.
  int m = fighter_mode(c, p);
  seed_entry& e = c.seeds[p];
  e.editing = e.pending = false;
  e.note = tr::line();
  m = wrap(m + step, 3);
  if (m == 0) {
    apply_fighter(c, p, "");
  } else if (m == 1) {
    apply_fighter(c, p, "*");
  } else {
    const std::string seed = last_seed(c, p);
    if (!seed.empty() && known_fighter(c, seed)) {
      apply_fighter(c, p, seed);
    } else {
      // No usable seed is remembered, so the row shows seed mode while "*" is stored: the fighter
      // is random until a name is confirmed.
      e.pending = true;
      apply_fighter(c, p, "*");
    }
  }
  rebuild(c, p, false);
}

// Sets done only for a known name. An empty or unknown one leaves a note and keeps the entry open
// for another try.
void confirm_seed(pages_context& c, int p, bool& done) {
  seed_entry& e = c.seeds[p];
  if (e.text.empty()) {
    e.note = tr::line(tr::SEED_TYPE_ONE);
  } else if (known_fighter(c, e.text)) {
    apply_fighter(c, p, e.text);
    // Cleared before the rebuild, which reads these flags. The seed row remains, because a name is
    // now set.
    e.editing = e.pending = false;
    rebuild(c, p, true);
    done = true;
  } else {
    e.note = tr::line(tr::SEED_NONE, {{"seed", tr::raw(e.text)}});
  }
}

}  // namespace

// Handles one event while a seed is typed, from keyboard or gamepad. Returns true once the entry
// is over, by a confirmed name or the pad's cancel, and false while typing goes on.
bool seed_typing_event(pages_context& c, int p, const SDL_Event& ev) {
  seed_entry& e = c.seeds[p];
  bool confirm = false;
  if (ev.type == SDL_EVENT_KEY_DOWN) {
    SDL_Keycode k = ev.key.key;
    int sc = int(ev.key.scancode);
    // Takes the letter from the key code, or from the key's position when the code is unknown. SDL
    // numbers the letter scancodes in a row, so A plus 2 gives 'c'.
    char letter = 0;
    if (k >= 'a' && k <= 'z')
      letter = char(k);
    else if (k >= 'A' && k <= 'Z')
      letter = char(k - 'A' + 'a');
    else if (k == SDLK_UNKNOWN && sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
      letter = char('a' + (sc - SDL_SCANCODE_A));
    if (letter) {
      // Stored as capitals, twelve at most; further letters are ignored.
      if (e.text.size() < 12) e.text.push_back(char(letter - 'a' + 'A'));
    } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER || sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) {
      confirm = true;
    } else if (k == SDLK_BACKSPACE || sc == SDL_SCANCODE_BACKSPACE) {
      if (!e.text.empty()) e.text.pop_back();
    } else {
      // Keys with no use here leave a shown note in place.
      return false;
    }
  } else if (ev.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    switch (ev.gbutton.button) {
      case SDL_GAMEPAD_BUTTON_SOUTH: confirm = true; break;
      // Ends typing without touching the stored fighter. A pending state is kept, so its row
      // stays.
      case SDL_GAMEPAD_BUTTON_EAST:
        e.editing = false;
        e.note = tr::line();
        rebuild(c, p, false);
        return true;
      // Up and down turn the last letter round the alphabet: "AB" goes up to "AC", and "AZ" to
      // "AA". On an empty text both begin with "A".
      case SDL_GAMEPAD_BUTTON_DPAD_UP:
        if (e.text.empty())
          e.text = "A";
        else
          e.text.back() = e.text.back() == 'Z' ? 'A' : char(e.text.back() + 1);
        break;
      case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
        if (e.text.empty())
          e.text = "A";
        else
          e.text.back() = e.text.back() == 'A' ? 'Z' : char(e.text.back() - 1);
        break;
      case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
        if (!e.text.empty()) e.text.pop_back();
        break;
      // Adds a copy of the last letter, so the next one is reached from there instead of from "A".
      case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
        if (e.text.size() < 12) e.text.push_back(e.text.empty() ? 'A' : e.text.back());
        break;
      default: return false;
    }
  } else {
    return false;
  }
  // An edit makes the old note out of date. It is cleared before the confirmation, which may set a
  // new one.
  e.note = tr::line();
  if (confirm) {
    bool done = false;
    confirm_seed(c, p, done);
    if (done) return true;
  }
  // Shows the new text and note. It is skipped after success, where the page has already been
  // replaced.
  c.menu->refresh();
  return false;
}

menu_page fight_switches_page(pages_context& c) {
  pages_context* p = &c;
  app_settings* s = c.settings;
  menu_page page;
  page.title = tr::get(tr::C_FIGHT_SWITCHES);

  menu_item inf = row(tr::C_INFINITE, tr::C_INFINITE_HELP);
  inf.value = [s] {
    const tr::text t[4] = {tr::OFF, tr::P_PLAYER_1, tr::P_PLAYER_2, tr::C_BOTH};
    // Reading clamps the stored value for the name table, while stepping goes round the four
    // choices.
    return std::string(tr::get(t[clampi(s->infinite_energy, 0, 3)]));
  };
  inf.change = [p, s](int step) {
    s->infinite_energy = wrap(s->infinite_energy + step, 4);
    p->dirty();
  };
  page.rows.push_back(std::move(inf));

  // Makes an on/off row for the setting the member pointer names. The closures copy pointer and
  // field, because they outlive this function.
  auto flip_row = [p](tr::text label, tr::text help, bool app_settings::*field) {
    menu_item r = row(label, help);
    app_settings* s = p->settings;
    r.value = [s, field] { return on_off(s->*field); };
    r.change = [p, s, field](int) {
      s->*field = !(s->*field);
      p->dirty();
    };
    return r;
  };
  page.rows.push_back(flip_row(tr::C_ONE_HIT, tr::C_ONE_HIT_HELP, &app_settings::one_hit_ko));
  page.rows.push_back(flip_row(tr::C_NO_TIME, tr::C_NO_TIME_HELP, &app_settings::no_time_limit));

  // The same for a setting with three values, 0 to 2. names is copied into the closure and must be
  // in the order of the values.
  auto three_row = [p](tr::text label, tr::text help, int app_settings::*field, std::array<tr::text, 3> names) {
    menu_item r = row(label, help);
    app_settings* s = p->settings;
    r.value = [s, field, names] { return std::string(tr::get(names[size_t(clampi(s->*field, 0, 2))])); };
    r.change = [p, s, field](int step) {
      s->*field = wrap(s->*field + step, 3);
      p->dirty();
    };
    return r;
  };
  page.rows.push_back(three_row(tr::C_RING, tr::C_RING_HELP, &app_settings::ring_cheat,
                                {tr::C_RING_NORMAL, tr::C_RING_TINY, tr::C_RING_HUGE}));
  page.rows.push_back(three_row(tr::C_BIRD, tr::C_BIRD_HELP, &app_settings::brevan_bird,
                                {tr::C_BIRD_CLASSIC, tr::C_BIRD_EASY, tr::C_BIRD_ALWAYS}));
  page.rows.push_back(back_row(c));
  return page;
}

menu_page cheats_page(pages_context& c) {
  // Runs at each rebuild too, since every new version of the page is made here.
  c.hold_snapshot();
  pages_context* ctx = &c;
  app_settings* s = c.settings;
  game_menu* m = c.menu;
  menu_page page;
  page.title = tr::get(tr::P_CHEATS_PAGE);

  auto heading = [](tr::text label) {
    menu_item h;
    h.label = tr::get(label);
    h.info = true;
    h.heading = true;
    return h;
  };
  page.rows.push_back(heading(tr::C_FIGHTERS));

  for (int p = 0; p < 2; ++p) {
    // Positions are taken while building, so rows added above or between do not break the
    // selection in rebuild.
    c.fighter_rows[p] = int(page.rows.size());
    menu_item f = row(p == 0 ? tr::C_P1_FIGHTER : tr::C_P2_FIGHTER, tr::C_FIGHTER_HELP);
    f.value = [ctx, p] {
      int mode = ctx->seeds[p].editing ? 2 : fighter_mode(*ctx, p);
      const tr::text t[3] = {tr::FIGHTER_NORMAL, tr::FIGHTER_RANDOM, tr::FIGHTER_SEED};
      return std::string(tr::get(t[mode]));
    };
    f.change = [ctx, p](int step) { fighter_step(*ctx, p, step); };
    f.clear = [ctx, p] {
      // Both flags must go before the rebuild, or seed_shown would keep the seed row with no seed
      // set.
      ctx->seeds[p].editing = ctx->seeds[p].pending = false;
      apply_fighter(*ctx, p, "");
      rebuild(*ctx, p, false);
    };
    page.rows.push_back(std::move(f));

    // Reset before the check below, so that a position from an earlier build is not used when the
    // row is absent.
    c.seed_rows[p] = -1;
    if (!seed_shown(c, p)) continue;
    c.seed_rows[p] = int(page.rows.size());
    menu_item sr = row(tr::FIGHTER_SEED, tr::C_SEED_HELP);
    sr.sub = true;
    sr.value = [ctx, p] {
      const seed_entry& e = ctx->seeds[p];
      // While typing, the text ends in an underscore as a cursor. Next comes the pending text, and
      // otherwise the stored name.
      if (e.editing) return e.text + "_";
      if (e.pending) return std::string(tr::get(tr::SEED_PENDING));
      return fighter(*ctx, p);
    };
    sr.check = [ctx, p] {
      const seed_entry& e = ctx->seeds[p];
      return e.editing ? e.note.str() : std::string();
    };
    sr.activate = [ctx, m, p] {
      // Every entry starts with an empty text. editing is set before the rebuild so that the new
      // page has the seed row, and the capture starts once that page is in place.
      seed_entry& e = ctx->seeds[p];
      e.editing = true;
      e.text.clear();
      e.note = tr::line();
      rebuild(*ctx, p, true);
      m->capture(
          tr::get(tr::SEED_HINT), [ctx, p](const SDL_Event& ev) { return seed_typing_event(*ctx, p, ev); },
          [ctx, p] {
            // When the capture is given up, only the typing state is undone: the fighter keeps its
            // last confirmed value.
            ctx->seeds[p].editing = false;
            ctx->seeds[p].note = tr::line();
            rebuild(*ctx, p, false);
          });
    };
    page.rows.push_back(std::move(sr));
  }

  menu_item rnd = row(tr::C_RANDOM_CPU, tr::C_RANDOM_CPU_HELP);
  rnd.value = [s] { return on_off(s->random_opponents); };
  rnd.change = [ctx, s](int) {
    s->random_opponents = !s->random_opponents;
    ctx->dirty();
    power_on_changed(*ctx);
  };
  page.rows.push_back(std::move(rnd));

  page.rows.push_back(heading(tr::C_FIGHT_HEAD));
  menu_item fs = row(tr::C_FIGHT_SWITCHES, tr::C_FIGHT_SWITCHES);
  {
    std::string list;
    // Joins the five names through a translated pair pattern, so each language sets its own
    // separator: the list so far is "a" and the next name is "b". The result replaces the help
    // text set above.
    for (tr::text t : {tr::C_INFINITE, tr::C_ONE_HIT, tr::C_NO_TIME, tr::C_RING, tr::C_BIRD})
      list = list.empty() ? std::string(tr::get(t)) : tr::fill(tr::LIST_PAIR, {{"a", list}, {"b", tr::get(t)}});
    fs.help = list;
  }
  fs.value = [s] {
    // On as soon as one of the five differs from its neutral value; a new switch on that page must
    // be added here and to the list above.
    return on_off(s->infinite_energy != 0 || s->one_hit_ko || s->no_time_limit || s->ring_cheat != 0 ||
                  s->brevan_bird != 0);
  };
  fs.activate = [ctx, m] { m->push(fight_switches_page(*ctx)); };
  page.rows.push_back(std::move(fs));

  page.rows.push_back(heading(tr::C_SECRET_HEAD));
  menu_item sec = row(tr::C_SECRET, tr::C_SECRET_HELP);
  sec.value = [s] {
    switch (s->secret_character) {
      case 9: return std::string("Quessa");
      case 11: return std::string("YEMO");
      case 12: return std::string("TALMAK");
      default: return std::string(tr::get(tr::OFF));
    }
  };
  // The stored numbers have gaps, so the step is taken on the position in the list. Adding 4 keeps
  // the sum positive: from 0 a step down gives 3, which is 12.
  sec.change = [ctx, s](int step) {
    const int list[4] = {0, 9, 11, 12};
    // Stays 4 for a value not in the list, which after wrapping is the same as position 0, so
    // stepping starts from off.
    int i = 4;
    for (int k = 0; k < 4; ++k)
      if (list[k] == s->secret_character) i = k;
    s->secret_character = list[wrap(step + i + 4, 4)];
    ctx->dirty();
    power_on_changed(*ctx);
  };
  page.rows.push_back(std::move(sec));
  page.rows.push_back(back_row(c));
  return page;
}
