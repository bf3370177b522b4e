// The Game page: language, play style, reset, log file, update check, and
// the switch to (or the adding of) the second game.
#include "menu/pages_context.h"

namespace {

menu_item row(tr::text label, tr::text help) {
  menu_item r;
  r.label = tr::get(label);
  r.help = tr::get(help);
  return r;
}

// A saved key that choice_from doesn't recognise gives choice 0, the automatic one. The assignment
// after a failure discards whatever the call may have left in c.
tr::choice language_choice(const std::string& text) {
  tr::choice c = 0;
  if (!tr::choice_from(text, c)) c = 0;
  return c;
}

// The callback may be unset, which counts as not owning the board.
bool owns_board(pages_context& c) { return c.online_owns_board && c.online_owns_board(); }

// The settings keep the key of the choice itself, automatic included, while tr::set gets the
// language that choice resolves to. The language must be set before the menu is rebuilt, because
// rows take their label and help texts when they are built, not when they are drawn.
void language_step(pages_context& c, int step) {
  app_settings& s = *c.settings;
  tr::choice next = tr::step(language_choice(s.language), step);
  s.language = tr::choice_key(next);
  c.dirty();
  tr::set(tr::resolve(next));
  c.note("Game > Language: " + s.language + " (the menus in " + tr::code(tr::current()) + ")");
  c.menu->set_language();
  // The rebuild comes last, since it replaces the pages whose row is being handled. The callback,
  // when set, takes over from the direct rebuild.
  if (c.reopen_menu_at_game)
    c.reopen_menu_at_game();
  else
    reopen_menu_at_game(c);
}

// set_pc_way takes the opposite of arcade mode, so turning arcade on passes false. The board's
// texts and the power-on hook are dealt with first and the restart comes last, so the new run
// begins with the new style in place.
void play_style(pages_context& c) {
  app_settings& s = *c.settings;
  s.arcade_mode = !s.arcade_mode;
  pages_context::call(c.set_pc_way, !s.arcade_mode);
  c.dirty();
  if (c.board) {
    // Any result but 2 from hiding the notices is only noted: the style still changes and the game
    // still restarts.
    if (s.arcade_mode) {
      c.board->show_free_play_text();
    } else if (c.board->hide_free_play_text() != 2) {
      c.note("not the data known: the FREE PLAY notices stay");
    }
  }
  pages_context::call(c.power_on_changed);
  pages_context::call(c.restart_game);
}

// Switching games ends this run and starts the other game: the choice is
// written at once, so that a failure on the way out cannot lose it.
void leave_for_second_game(pages_context& c) {
  // The order matters: save_now clears the dirty flag after a successful write, so dirty() has to
  // come before it. The restart flag is set before the running flag is cleared, so the end of the
  // run finds the request already there.
  c.settings->game = "pello";
  c.dirty();
  c.save_now();
  if (c.restart_on_exit) *c.restart_on_exit = true;
  if (c.app_running) *c.app_running = false;
}

// A filled *c.chooser means that a dialog is open, and the page's row shows it as such. It must be
// emptied again before another dialog can be opened.
void add_second_game(pages_context& c) {
  if (!c.chooser) return;  // nobody to take the answer: no dialog
  if (*c.chooser) return;  // a dialog is open already
  if (owns_board(c)) {
    c.toast(tr::get(tr::G_SWITCH_NOT_ONLINE));
    return;
  }
  // Clears the message of the previous attempt, which the row's check would otherwise go on
  // showing.
  if (c.add_message) *c.add_message = tr::line();
  auto record = std::make_shared<rom_chooser>();
  *c.chooser = record;
  if (c.show_file_dialog) {
    // The callback replaces SDL's dialog. When it returns false no answer will follow, so the
    // failure is written into the record here, in the same order as rom_dialog_answer does it: the
    // field first, then done.
    if (!c.show_file_dialog(record)) {
      record->failed = true;
      record->done.store(true, std::memory_order_release);
    }
    return;
  }
  show_rom_dialog(c, record);
}

// SDL may answer on another thread: the fields first, `done` last.
void SDLCALL rom_dialog_answer(void* userdata, const char* const* files, int) {
  // The userdata is the heap-held shared_ptr made in show_rom_dialog. It keeps the record alive
  // until the answer comes, whatever happens to the other owners, and is deleted here once the
  // record is filled.
  auto* keep = static_cast<std::shared_ptr<rom_chooser>*>(userdata);
  rom_chooser& r = **keep;
  // SDL passes a null list for an error and an empty list for a cancelled dialog. A cancel
  // therefore leaves files empty without setting failed.
  if (!files)
    r.failed = true;
  else
    for (const char* const* f = files; *f; ++f) r.files.emplace_back(*f);
  // The release store pairs with an acquire load of done: a reader that sees true this way also
  // sees the files and the failure written before it.
  r.done.store(true, std::memory_order_release);
  delete keep;
}

}  // namespace

void show_rom_dialog(pages_context& c, const std::shared_ptr<rom_chooser>& record) {
  // SDL's call returns before the user has answered, and SDL needs the filter and its strings
  // until the callback runs. Locals would be gone by then, so both are static; the name is fetched
  // again on each call to follow the current language.
  static std::string filter_name;
  filter_name = tr::get(tr::G_ZIP_FILTER);
  static SDL_DialogFileFilter filter;
  filter = {filter_name.c_str(), "zip"};
  // The last argument allows several files to be picked, which is why the record holds a list. The
  // new shared_ptr passes to the callback, which deletes it.
  SDL_ShowOpenFileDialog(rom_dialog_answer, new std::shared_ptr<rom_chooser>(record), c.window, &filter, 1, nullptr,
                         true);
}

void switch_game_page(pages_context& c) {
  if (owns_board(c)) {
    c.toast(tr::get(tr::G_SWITCH_NOT_ONLINE));
    return;
  }
  // The handlers run after this function has returned, so they hold plain pointers to the context
  // and the menu. Both must outlive the page.
  pages_context* p = &c;
  game_menu* m = c.menu;
  menu_page page;
  page.title = tr::fill(tr::G_SWITCH_Q, {{"game", "Zorvak Pello"}});
  // The page starts on row 1, Cancel, so a hasty confirm doesn't restart the program.
  page.row = 1;
  // row() can't fill in the game's name, so the help given here only holds the place until the
  // next line sets the real one.
  menu_item go = row(tr::G_SWITCH_RESTART, tr::G_SWITCH_RESTART);
  go.help = tr::fill(tr::G_SWITCH_RESTART_HELP, {{"game", "Zorvak Pello"}});
  go.activate = [p] {
    p->note("Game > Version: Zorvak Pello, the game starts again");
    leave_for_second_game(*p);
  };
  page.rows.push_back(std::move(go));
  menu_item cancel = row(tr::CANCEL, tr::CANCEL);
  cancel.help = tr::fill(tr::G_STAY_IN, {{"game", "Zorvak 2"}});
  cancel.activate = [m] { m->pop(); };
  page.rows.push_back(std::move(cancel));
  c.menu->push(std::move(page));
}

// Labels and help are fixed when the page is built, but the values are lambdas that read the
// settings each time they are asked. A flipped setting thus shows without a rebuild; a new
// language needs one.
menu_page game_page(pages_context& c) {
  pages_context* p = &c;
  app_settings* s = c.settings;
  menu_page page;
  page.title = tr::get(tr::P_GAME);

  menu_item lang = row(tr::G_LANGUAGE, tr::G_LANGUAGE_HELP);
  lang.value = [s] {
    tr::choice ch = language_choice(s->language);
    // Choice 0 has no language of its own to name, so the row shows the automatic text filled with
    // the system language's name.
    if (ch != 0) return tr::choice_name(ch);
    return tr::fill(tr::LANG_AUTO_IS, {{"lang", tr::info(tr::system()).name}});
  };
  lang.change = [p](int step) { language_step(*p, step); };
  page.rows.push_back(std::move(lang));

  menu_item style = row(tr::G_PLAY_STYLE, tr::G_PLAY_STYLE_HELP);
  style.value = [s] { return std::string(tr::get(s->arcade_mode ? tr::G_ARCADE : tr::G_PC)); };
  // The step is ignored: with two styles, left and right both flip.
  style.change = [p](int) { play_style(*p); };
  page.rows.push_back(std::move(style));

  menu_item reset = row(tr::G_RESET, tr::G_RESET_HELP);
  reset.activate = [p] { pages_context::call(p->restart_game); };
  page.rows.push_back(std::move(reset));

  menu_item log = row(tr::G_LOG, tr::G_LOG_HELP);
  log.value = [s] { return on_off(s->log); };
  log.change = [p, s](int) {
    s->log = !s->log;
    p->dirty();
  };
  log.activate = [p, s] {
    s->log = !s->log;
    p->dirty();
  };
  page.rows.push_back(std::move(log));

  menu_item upd = row(tr::G_UPDATES, tr::G_UPDATES_HELP);
  upd.value = [s] { return on_off(s->update_check); };
  // The root page asks whether to show its update row only while it is being built, so the pages
  // are rebuilt after the flip.
  auto flip_updates = [p, s] {
    s->update_check = !s->update_check;
    p->dirty();
    if (p->reopen_menu_at_game)
      p->reopen_menu_at_game();
    else
      reopen_menu_at_game(*p);
  };
  upd.change = [flip_updates](int) { flip_updates(); };
  upd.activate = flip_updates;
  page.rows.push_back(std::move(upd));

  // A second game that was found gets a row to switch to it. Without one, a known data folder
  // gives a row to add it; with neither, the page has no such row.
  if (c.second_game_found) {
    menu_item ver = row(tr::G_VERSION, tr::G_VERSION_HELP);
    ver.value = [] { return std::string("Zorvak 2"); };
    ver.change = [p](int) { switch_game_page(*p); };
    ver.activate = [p] { switch_game_page(*p); };
    page.rows.push_back(std::move(ver));
  } else if (!c.data_folder.empty()) {
    menu_item add = row(tr::G_ADD_PELLO, tr::G_ADD_PELLO_HELP);
    add.value = [p] {
      if (p->chooser && *p->chooser) return std::string(tr::get(tr::G_CHOOSING));
      return std::string("zkpello.zip");
    };
    add.activate = [p] { add_second_game(*p); };
    add.check = [p] { return p->add_message ? p->add_message->str() : std::string(); };
    page.rows.push_back(std::move(add));
  }
  page.rows.push_back(back_row(c));
  return page;
}
