// The menu's page stack: opening, closing, pushing and replacing pages, and
// the rebuilds they ask for.
#include "menu/menu.h"

#include "menu/menu_backend.h"

// Falls back to 0 when the page is empty or has only info rows, so the result may not be a
// selectable row.
static int first_selectable(const menu_page& p) {
  for (size_t i = 0; i < p.rows.size(); ++i)
    if (!p.rows[i].info) return int(i);
  return 0;
}

static int initial_selection(const menu_page& p) { return selectable(p, p.row) ? p.row : first_selectable(p); }

bool game_menu::is_screen_page() const { return !pages.empty() && bool(pages.back().screen); }

bool game_menu::screen_shown() const { return is_screen_page() && backend->screen_doc; }

// Stops the toast's clock and keeps what was left of it in seconds: an end at 5000 seen at 3500
// leaves 1.5.
void game_menu::pause_toast(uint64_t now) {
  if (!toast_until) return;
  if (toast_until > now) {
    toast_left = double(toast_until - now) / 1000.0;
    toast_until = 0;
  } else {
    toast("", 4);
  }
}

void game_menu::open(menu_page page) {
  pause_toast(menu_clock());
  if (!ready()) return;
  pages.clear();
  saved_rows.clear();
  pages.push_back(std::move(page));
  selected = initial_selection(pages.back());
  shown = true;
  build();
  if (backend->overlay_doc) backend->overlay_doc->PullToFront();
  SDL_ShowCursor();
}

void game_menu::cancel_capture() {
  if (!capture_event && !capture_end) return;
  capture_event = nullptr;
  // Both callbacks are cleared before the end one runs, so a call back into here from it finds
  // nothing to cancel and returns.
  auto end = std::move(capture_end);
  capture_end = nullptr;
  if (end) end();
}

void game_menu::close() {
  if (!backend->menu_doc) return;
  cancel_capture();
  backend->menu_doc->Hide();
  if (backend->screen_doc) backend->screen_doc->Hide();
  shown = false;
  pages.clear();
  sync_text();
  SDL_HideCursor();
}

void game_menu::push(menu_page page) {
  // The row left behind on the page below, which pop() restores; the first page has no entry.
  saved_rows.push_back(selected);
  pages.push_back(std::move(page));
  selected = initial_selection(pages.back());
  build();
}

void game_menu::pop() {
  cancel_capture();
  if (pages.size() <= 1) {
    close();
    return;
  }
  pages.pop_back();
  if (!saved_rows.empty()) {
    selected = saved_rows.back();
    saved_rows.pop_back();
  } else {
    selected = initial_selection(pages.back());
  }
  build();
}

// A negative row keeps the selection on the row with the same id: if the selected id moved from
// row 2 to row 4, row 4 is selected. Without a match the new page's own initial row is taken.
void game_menu::replace(menu_page page, int row) {
  if (pages.empty()) return;
  const menu_page& old = pages.back();
  if (row < 0 && selected >= 0 && size_t(selected) < old.rows.size() && !old.rows[size_t(selected)].id.empty()) {
    const std::string& id = old.rows[size_t(selected)].id;
    row = -1;
    for (size_t i = 0; i < page.rows.size(); ++i)
      if (page.rows[i].id == id && !page.rows[i].info) {
        row = int(i);
        break;
      }
  }
  pages.back() = std::move(page);
  selected = selectable(pages.back(), row) ? row : initial_selection(pages.back());
  if (shown) build();
}

void game_menu::refresh() {
  if (shown) build();
}

// While a held button defers the build, the drawn rows and built_rows stay as they were, though
// the pages may already differ; row_now() bridges the two.
void game_menu::build() {
  bool down = left_button_down ? left_button_down() : (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
  if (hold && !down) hold = false;
  if (hold) {
    rebuild_pending = true;
    return;
  }
  rebuild_pending = false;
  build_now();
  // The elements under a still pointer may be new, so its last position is sent again.
  if (mouse_known && backend->context) backend->context->ProcessMouseMove(mouse_x, mouse_y, 0);
}

void game_menu::sync_text() {
  bool want = shown && is_screen_page() && pages.back().typing && !pad_mode;
  if (want != text_on && backend->window) {
    text_on = want;
    if (want)
      SDL_StartTextInput(backend->window);
    else
      SDL_StopTextInput(backend->window);
  }
}

// Turns a drawn row's number into the current page's, or -1. With a rebuild pending, a row drawn
// third whose id now stands fifth gives index 4 for 2; a row without an id must keep both its
// place and its label.
int game_menu::row_now(int n) const {
  if (pages.empty() || n < 0) return -1;
  const menu_page& p = pages.back();
  if (rebuild_pending) {
    if (size_t(n) >= built_rows.size() || pages.size() != built_depth || p.title != built_title) return -1;
    const auto& e = built_rows[size_t(n)];
    if (!e.first.empty()) {
      int found = -1;
      for (size_t i = 0; i < p.rows.size(); ++i)
        if (p.rows[i].id == e.first) {
          found = int(i);
          break;
        }
      if (found < 0) return -1;
      n = found;
    } else if (size_t(n) >= p.rows.size() || p.rows[size_t(n)].label != e.second) {
      return -1;
    }
  }
  return selectable(p, n) ? n : -1;
}
