// The root menu (full and in-match variants), the pause menu's opening, the
// rebuilds from the root, and the pieces every page shares.
#include <cstdio>

#include "frame/versions.h"
#include "menu/pages_context.h"

// Without a log callback the line goes to standard error, so notes made without a log still appear
// somewhere.
void pages_context::note(const std::string& line) const {
  if (log)
    log(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

void pages_context::toast(const std::string& text) const {
  if (menu) menu->toast(text, 4.0);
}

// Only the first call takes a picture: one already held is kept, so repeated calls can't replace
// it with a later state.
void pages_context::hold_snapshot() const {
  if (snapshot && !snapshot->has_value() && take_snapshot) *snapshot = take_snapshot();
}

// True means the settings are written. The dirty flag is cleared only then, so after a failed
// write or without a path the settings still count as unsaved.
bool pages_context::save_now() const {
  if (!settings || settings_path.empty()) return false;
  if (!settings::write(*settings, settings_path)) return false;
  if (settings_dirty) *settings_dirty = false;
  return true;
}

std::string on_off(bool on) { return on ? tr::get(tr::ON) : tr::get(tr::OFF); }

// Folds the texts from the left through the translated pair pattern and skips empty ones: "x", "",
// "y", "z" becomes the pair of (the pair of x and y) and z. With nothing to join the result is
// empty.
std::string join_list(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) {
    if (t.empty()) continue;
    out = out.empty() ? t : tr::fill(tr::LIST_PAIR, {{"a", out}, {"b", t}});
  }
  return out;
}

menu_item labelled_row(tr::text label, tr::text help) {
  menu_item r;
  r.label = tr::get(label);
  r.help = tr::get(help);
  return r;
}

menu_item back_row(pages_context& c) {
  menu_item r;
  r.label = tr::get(tr::BACK);
  r.help = tr::get(tr::BACK_HELP);
  game_menu* m = c.menu;
  r.activate = [m] { m->pop(); };
  return r;
}

namespace {

menu_item page_row(tr::text label, tr::text help, std::function<void()> act) {
  menu_item r;
  r.label = tr::get(label);
  r.help = tr::get(help);
  r.activate = std::move(act);
  return r;
}

// Modes 3 and 4 are the online match and watching one, as set_pause_title names them. Owning the
// board counts as well, whatever the mode says.
bool in_match(pages_context& c) {
  int mode = c.online_mode ? c.online_mode() : 0;
  return mode == 3 || mode == 4 || (c.online_owns_board && c.online_owns_board());
}

// Drops a single leading v of either case: "v1.4" gives "1.4", while "1.4" stays as it is.
std::string without_v(const std::string& tag) {
  if (!tag.empty() && (tag[0] == 'v' || tag[0] == 'V')) return tag.substr(1);
  return tag;
}

void set_pause_title(pages_context& c) {
  int mode = c.online_mode ? c.online_mode() : 0;
  tr::text t = mode == 3 ? tr::TITLE_ONLINE_MATCH : mode == 4 ? tr::TITLE_WATCHING : tr::TITLE_PAUSED;
  c.menu->set_title(tr::get(t));
}

}  // namespace

// Builds one of two menus. During a match the Game, Arcade, Online, Cheats, update and Quit rows
// are left out, so those can't be reached from the root. Display and sound are made first because
// both menus use them.
menu_page root_page(pages_context& c) {
  pages_context* p = &c;
  game_menu* m = c.menu;
  menu_page page;
  auto display = page_row(tr::P_DISPLAY, tr::M_DISPLAY_HELP, [p, m] { m->push(display_page(*p)); });
  auto sound = page_row(tr::P_SOUND, tr::M_SOUND_HELP, [p, m] { m->push(sound_page(*p)); });
  if (in_match(c)) {
    page.rows.push_back(page_row(tr::M_RESUME, tr::M_RESUME_MATCH_HELP, [m] { m->close(); }));
    // The match's own rows are appended straight after Resume, by a callback that writes into the
    // page's list.
    if (c.match_rows) c.match_rows(page.rows);
    page.rows.push_back(display);
    page.rows.push_back(sound);
    page.rows.push_back(page_row(tr::P_CONTROLS, tr::M_CONTROLS_MATCH_HELP, [p, m] { m->push(controls_page(*p)); }));
    return page;
  }
  page.rows.push_back(page_row(tr::M_RESUME, tr::M_RESUME_HELP, [m] { m->close(); }));
  page.rows.push_back(display);
  page.rows.push_back(sound);
  page.rows.push_back(page_row(tr::P_GAME, tr::M_GAME_HELP, [p, m] { m->push(game_page(*p)); }));
  page.rows.push_back(page_row(tr::M_ARCADE, tr::M_ARCADE_HELP, [p] { arcade_page(*p); }));
  // Taken before the push, so it is the index of the Online row itself: 5, after the five rows
  // above. The match menu returns earlier and leaves the old value.
  c.online_row = int(page.rows.size());
  page.rows.push_back(page_row(tr::P_ONLINE, tr::M_ONLINE_HELP, [p, m] {
    if (p->open_online_page) m->push(p->open_online_page());
  }));
  page.rows.push_back(page_row(tr::P_CONTROLS, tr::M_CONTROLS_HELP, [p, m] { m->push(controls_page(*p)); }));
  page.rows.push_back(page_row(tr::P_CHEATS, tr::M_CHEATS_HELP, [p, m] { m->push(cheats_page(*p)); }));
  app_settings& s = *c.settings;
  if (c.update_row_shown && c.update_row_shown()) {
    // The row keeps its own copy of the address, so a later change to the settings doesn't alter
    // what this row opens.
    std::string url = s.update_url;
    menu_item up = page_row(tr::UPD_OUT, tr::UPD_OUT_HELP, [p, url] {
      // Only a release page of the program's repository is ever opened.
      bool ok = update_check::release_page_ok(url, update_check::repository);
      // Gives the failure note below a reason to print; SDL_GetError would otherwise return an
      // unrelated earlier error.
      if (!ok)
        SDL_SetError("not a release page");
      else
        ok = p->open_url ? p->open_url(url) : SDL_OpenURL(url.c_str());
      if (ok)
        p->note("updates: opened " + url);
      else
        p->note("updates: couldn't open " + url + ": " + SDL_GetError());
    });
    up.label = tr::fill(tr::UPD_OUT, {{"v", without_v(s.update_tag)}});
    up.value = [] { return std::string(tr::get(tr::UPD_GET)); };
    // A tag not seen before makes the menu start on this row, whose index is the row count before
    // the push. Storing the tag as seen makes this happen once for each new tag.
    if (s.update_seen != s.update_tag) {
      page.row = int(page.rows.size());
      s.update_seen = s.update_tag;
      c.dirty();
    }
    page.rows.push_back(std::move(up));
  }
  bool* running = c.app_running;
  page.rows.push_back(page_row(tr::M_QUIT, tr::M_QUIT_HELP, [running] {
    if (running) *running = false;
  }));
  return page;
}

// The camera state is read and touches are released before the menu opens. A menu that isn't ready
// or is already shown is left as it is, but the sound is still brought in line below.
void open_pause_menu(pages_context& c) {
  if (c.free_camera && c.free_camera_on) *c.free_camera = c.free_camera_on();
  pages_context::call(c.release_touch);
  pages_context::call(c.finish_picture, false);
  set_pause_title(c);
  if (c.menu->ready() && !c.menu->shown) c.menu->open(root_page(c));
  if (c.audio_paused && c.pause_audio) {
    int mode = c.online_mode ? c.online_mode() : 0;
    // Sound pauses only if the menu really is shown and mode is neither 3 nor 4. The callback is
    // used only when the state differs, and it also resumes sound that was paused while no menu is
    // up.
    bool want = c.menu->shown && mode != 3 && mode != 4;
    if (want != c.audio_paused()) c.pause_audio(want);
  }
}

// Rebuilds the root and Game pages and puts the selection back. The selected row is read first,
// because opening the new root replaces the page it belongs to.
void reopen_menu_at_game(pages_context& c) {
  int keep = c.menu->selected;
  set_pause_title(c);
  menu_page root = root_page(c);
  int game_row = 0;
  std::string game_label = tr::get(tr::P_GAME);
  // The Game row is found by its label, which works because both texts are fetched in the same
  // current language. The match menu has no such row, and the selection then falls on row 0.
  for (size_t i = 0; i < root.rows.size(); ++i)
    if (root.rows[i].label == game_label) game_row = int(i);
  c.menu->open(std::move(root));
  // Selected before the Game page is pushed, so that going back from it lands on the Game row.
  c.menu->select(game_row);
  c.menu->push(game_page(c));
  c.menu->select(keep);
}
