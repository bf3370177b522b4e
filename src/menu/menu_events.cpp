// The menu's input: events, the selection moved and scrolled to, rows
// changed and activated, the selected row's help, and captures.
#include "menu/menu.h"

#include <algorithm>
#include <cmath>

#include "menu/menu_backend.h"
#include "tr/tr.h"

// Turns input into menu actions. handle_event offers an event first to a running capture, then to
// the screen page's own handler, and last to own_handling, which maps keys, pad and wheel to moves
// and changes. Mouse positions are scaled to pixels and passed to the UI context, which calls the
// listener back with the row that was hit. All paths act on the selected row of the top page. Row
// callbacks may change the page stack, so they are copied before they run, and the menu is rebuilt
// afterwards only if still shown.
void game_menu::position_update(float x, float y) {
  float d = backend->window ? SDL_GetWindowPixelDensity(backend->window) : 1.0f;
  if (d <= 0) d = 1.0f;
  mouse_x = int(x * d);
  mouse_y = int(y * d);
  mouse_known = true;
}

// The capture is dropped before the build, so that the page is built as one without a capture. The
// cancel callback isn't called.
void game_menu::capture_steps_done() {
  capture_event = nullptr;
  capture_end = nullptr;
  build();
}

// Two answers: used tells whether the capture dealt with the event, and the return value is then
// the result for the caller. Events not listed, such as mouse motion, leave used false and go on
// to own_handling.
bool game_menu::capture_steps(const SDL_Event& e, bool& used) {
  used = true;
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
      // Repeats are swallowed, so the key still held from starting the capture isn't taken as the
      // answer.
      if (e.key.repeat) return true;
      if (e.key.scancode == SDL_SCANCODE_ESCAPE) {
        cancel_capture();
        build();
        return true;
      }
      break;
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: return true;
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: break;
    default: used = false; return false;
  }
  // A copy, since the callback may call end_capture, which empties capture_event while it runs.
  // Returning false keeps the capture waiting; returning true ends whatever capture is then set,
  // even one the callback has just started.
  auto fn = capture_event;
  if (fn && fn(e)) capture_steps_done();
  return true;
}

bool game_menu::handle_event(const SDL_Event& e) {
  if (!shown || !ready()) return false;
  text_started = false;
  // -1 leaves the mode alone. The stick counts only beyond 16000 either way, so a slight drift
  // doesn't switch to pad mode.
  int mode = -1;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN ||
      (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION && (e.gaxis.value < -16000 || e.gaxis.value > 16000)))
    mode = 1;
  else if (e.type == SDL_EVENT_KEY_DOWN)
    mode = 0;
  if (mode >= 0 && bool(mode) != pad_mode) {
    pad_mode = bool(mode);
    // Only a screen page is given pad_mode for its markup, so only it is rebuilt here.
    // text_started tells that this very event turned text input on.
    if (is_screen_page() && !capture_event) {
      bool before = text_on;
      build();
      if (!before && text_on) text_started = true;
    }
  }
  if (capture_event) {
    bool used;
    bool r = capture_steps(e, used);
    if (used) return r;
    return own_handling(e);
  }
  if (is_screen_page() && pages.back().on_event) {
    // Copied because the handler may pop or replace the page that holds it.
    auto fn = pages.back().on_event;
    if (fn(e)) {
      refresh();
      return true;
    }
    // The handler may have declined the event yet started a capture; that capture then gets the
    // same event.
    if (capture_event) {
      bool used;
      bool r = capture_steps(e, used);
      if (used) return r;
    }
  }
  return own_handling(e);
}

// Every key and pad event counts as handled, even one that does nothing here; false is left for
// event types the menu has no case for.
bool game_menu::own_handling(const SDL_Event& e) {
  Rml::Context* ctx = backend->context;
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN: {
      auto sc = e.key.scancode;
      bool rep = e.key.repeat;
      // Choosing, going back and clearing ignore key repeat; the arrows further down accept it, so
      // holding one keeps moving.
      if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_SPACE || sc == SDL_SCANCODE_KP_ENTER) && !rep)
        activate();
      else if ((sc == SDL_SCANCODE_ESCAPE || sc == SDL_SCANCODE_BACKSPACE) && !rep)
        pop();
      else if (sc == SDL_SCANCODE_DELETE && !rep)
        clear();
      else if (sc == SDL_SCANCODE_RIGHT)
        change(1);
      else if (sc == SDL_SCANCODE_LEFT)
        change(-1);
      else if (sc == SDL_SCANCODE_DOWN)
        move(1);
      else if (sc == SDL_SCANCODE_UP)
        move(-1);
      return true;
    }
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      switch (e.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_SOUTH: activate(); break;
        case SDL_GAMEPAD_BUTTON_EAST: pop(); break;
        case SDL_GAMEPAD_BUTTON_NORTH: clear(); break;
        case SDL_GAMEPAD_BUTTON_BACK:
        case SDL_GAMEPAD_BUTTON_GUIDE:
        case SDL_GAMEPAD_BUTTON_START:
        case SDL_GAMEPAD_BUTTON_TOUCHPAD: close(); break;
        case SDL_GAMEPAD_BUTTON_DPAD_UP: move(-1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN: move(1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: change(-1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: change(1); break;
        default: break;
      }
      return true;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
      int v = e.gaxis.value;
      // A held stick acts once: readings of 5000, 20000, 25000 and 3000 make one step, at 20000.
      // It must come back to the middle, or go over to the other side, before it acts again.
      int d = v < -16000 ? -1 : (v >= 16001 ? 1 : 0);
      if (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTX) {
        if (d && d != stick_x) change(d);
        stick_x = d;
      } else if (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTY) {
        if (d && d != stick_y) move(d);
        stick_y = d;
      }
      return true;
    }
    case SDL_EVENT_MOUSE_MOTION:
      mouse_moved = true;
      position_update(e.motion.x, e.motion.y);
      if (ctx) ctx->ProcessMouseMove(mouse_x, mouse_y, 0);
      return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      if (e.button.button == SDL_BUTTON_RIGHT) {
        pop();
      } else if (e.button.button == SDL_BUTTON_LEFT) {
        position_update(e.button.x, e.button.y);
        if (ctx) {
          // The pointer is moved first, so the press lands on the element under it even if no
          // motion event came before.
          ctx->ProcessMouseMove(mouse_x, mouse_y, 0);
          ctx->ProcessMouseButtonDown(0, 0);
        }
        hold = true;
      }
      return true;
    case SDL_EVENT_MOUSE_BUTTON_UP:
      if (e.button.button == SDL_BUTTON_LEFT) {
        hold = false;
        if (ctx) ctx->ProcessMouseButtonUp(0, 0);
        // A waiting rebuild runs only after the release is passed on, so the click still meets the
        // elements that were pressed. The click itself may have closed the menu, hence the tests.
        if (rebuild_pending && !pages.empty() && shown) build();
      }
      return true;
    case SDL_EVENT_MOUSE_WHEEL:
      if (e.wheel.y > 0)
        move(-1);
      else if (e.wheel.y < 0)
        move(1);
      return true;
    default: return false;
  }
}

void game_menu::move(int step) {
  if (pages.empty()) return;
  if (screen_shown()) {  // without the screen document a screen page is a row list
    move2d(0, step);
    return;
  }
  const menu_page& p = pages.back();
  int n = int(p.rows.size());
  if (!n) return;
  int c = selected;
  for (int k = 0; k < n; ++k) {
    // Adding n before the second remainder wraps negative steps too: from row 0 of 5, a step of -1
    // gives 4. If all rows are info rows, the loop ends with the selection unchanged.
    c = ((c + step) % n + n) % n;
    if (!p.rows[size_t(c)].info) {
      select(c);
      return;
    }
  }
}

// Picks the nearest row in the given direction by the centres of the drawn boxes, and doesn't
// wrap. Rows without an element or with no size are passed over.
void game_menu::move2d(int dx, int dy) {
  Rml::ElementDocument* d = backend->screen_doc;
  if (!d || pages.empty()) return;
  // Brings the layout up to date, since the boxes are measured next.
  d->UpdateDocument();
  auto centre = [&](int i, Rml::Vector2f& c) {
    Rml::Element* e = d->GetElementById(row_id(i));
    if (!e) return false;
    auto sz = e->GetBox().GetSize(Rml::BoxArea::Border);
    if (sz.x <= 0 || sz.y <= 0) return false;
    auto o = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    c = {o.x + sz.x / 2, o.y + sz.y / 2};
    return true;
  };
  Rml::Vector2f me;
  if (!centre(selected, me)) return;
  const menu_page& p = pages.back();
  int best = -1;
  float best_score = 0;
  for (size_t i = 0; i < p.rows.size(); ++i) {
    if (int(i) == selected || p.rows[i].info) continue;
    Rml::Vector2f c;
    if (!centre(int(i), c)) continue;
    float ox = c.x - me.x, oy = c.y - me.y;
    float along = ox * float(dx) + oy * float(dy);
    if (along < 4) continue;
    // Distance to the side costs three times as much as distance ahead. Moving right, a row 100
    // ahead and 10 off scores 130 and beats one 60 ahead and 40 off, which scores 180.
    float score = along + 3 * (std::fabs(ox * float(dy)) + std::fabs(oy * float(dx)));
    if (best < 0 || score < best_score) {
      best = int(i);
      best_score = score;
    }
  }
  if (best >= 0) select(best);
}

// On a screen page, a row without a change callback lets left and right move the selection
// instead.
void game_menu::change(int step) {
  if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return;
  auto fn = pages.back().rows[size_t(selected)].change;
  if (fn) {
    fn(step);
    if (shown) build();
  } else if (is_screen_page()) {
    move2d(step, 0);
  }
}

// Having no selected row gives a marker text, so that it differs from a row whose value is empty.
std::string game_menu::value_text() const {
  if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return std::string("\x01\x02");
  const auto& r = pages.back().rows[size_t(selected)];
  return r.value ? r.value() : std::string();
}

// Makes a click wrap round at the end of a range. With values 0 to 3 standing at 3, a step of +1
// changes nothing, so it steps back through 2, 1 and 0 until the value stays the same. At most 64
// steps back are made.
void game_menu::click_change(int step) {
  std::string a = value_text();
  change(step);
  if (value_text() != a) return;
  for (int k = 0; k < 64; ++k) {
    if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return;
    std::string before = value_text();
    change(-step);
    if (value_text() == before) return;
  }
}

void game_menu::clear() {
  if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return;
  auto fn = pages.back().rows[size_t(selected)].clear;
  if (!fn) return;
  fn();
  if (shown) build();
}

void game_menu::activate() {
  if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return;
  const auto& r = pages.back().rows[size_t(selected)];
  if (r.activate) {
    // The callback may change the pages, so r must not be used after this call.
    auto fn = r.activate;
    fn();
    if (shown) build();
  } else if (r.change) {
    change(1);
  }
}

// Moves the "selected" class between the two elements without a rebuild. Info rows, rows out of
// range and the row already selected are refused.
void game_menu::select(int i) {
  if (pages.empty() || i < 0 || size_t(i) >= pages.back().rows.size() || pages.back().rows[size_t(i)].info ||
      i == selected)
    return;
  bool screen = screen_shown();
  Rml::ElementDocument* d = screen ? backend->screen_doc : backend->menu_doc;
  if (auto* e = by_id(d, row_id(selected).c_str())) e->SetClass("selected", false);
  selected = i;
  if (auto* e = by_id(d, row_id(i).c_str())) e->SetClass("selected", true);
  if (!screen) {
    scroll_to_selected();
    show_help();
  } else if (pages.back().rebuild_on_select) {
    // Only leaves a request; nothing is rebuilt within this call.
    rebuild_request = true;
  }
}

// Scrolls no further than needed: with 300 visible and no scroll yet, a row at 320 that is 40 high
// gives 320 + 40 - 300 = 60.
void game_menu::scroll_to_selected() {
  Rml::ElementDocument* d = backend->menu_doc;
  Rml::Element* rows = by_id(d, "rows");
  Rml::Element* row = by_id(d, row_id(selected).c_str());
  if (!rows || !row) return;
  d->UpdateDocument();
  float t = row->GetOffsetTop(), h = row->GetOffsetHeight(), c = rows->GetClientHeight();
  if (rows->GetScrollHeight() > c + 1.5f && !pages.empty()) {
    // Remembers the last title logged, so that moving about on one page doesn't repeat the line.
    static std::string last;
    if (pages.back().title != last) {
      last = pages.back().title;
      menu_log("menu: the page \"%s\" doesn't fit: its rows scroll", last.c_str());
    }
  }
  float s = rows->GetScrollTop();
  if (t < s)
    s = t;
  else if (t + h > c + s)
    s = t + h - c;
  // At the first row that can be chosen, the headings above it show too;
  // at the last, what follows it.
  if (!pages.empty()) {
    const menu_page& p = pages.back();
    bool before = false, after = false;
    for (int i = 0; i < int(p.rows.size()); ++i) {
      if (!selectable(p, i)) continue;
      before = before || i < selected;
      after = after || i > selected;
    }
    // Both jumps are made only if the selected row stays in view. With 300 visible of 500, a last
    // row at 260 has 240 from its top to the end, so the list goes to its foot at 200.
    if (!before && t + h <= c) s = 0;
    if (!after && rows->GetScrollHeight() - t <= c) s = std::max(s, rows->GetScrollHeight() - c);
  }
  rows->SetScrollTop(s);
  mark_scrolled_rows();
}

// A capture's prompt comes before any help; otherwise the row's help is shown, or the page's where
// the row has none.
void game_menu::show_help() {
  Rml::ElementDocument* d = backend->menu_doc;
  Rml::Element* note = by_id(d, "note");
  if (!note) return;
  if (capture_event) {
    note->SetInnerRML("<span class=\"key prompt\">" + menu_escape(capture_prompt) + "</span>");
  } else {
    std::string h;
    if (!pages.empty()) {
      const menu_page& p = pages.back();
      if (selected >= 0 && size_t(selected) < p.rows.size()) h = p.rows[size_t(selected)].help;
      if (h.empty()) h = p.help;
    }
    note->SetInnerRML(menu_escape(h));
  }
  // Clears the sizes set for the previous text, so that this one is measured at the style sheet's
  // own size.
  note->RemoveProperty("font-size");
  note->RemoveProperty("line-height");
  note->RemoveProperty("height");
  // A help text longer than the note is set smaller until it fits (the
  // other languages' texts run longer; some English ones do too), never
  // below 12 pixels; one that still doesn't fit takes the lines it needs,
  // and the rows the rest.
  if (backend->context) {
    float r = backend->context->GetDensityIndependentPixelRatio();
    d->UpdateDocument();
    // In dp, so the 12 pixel floor grows as the ratio falls: at 0.5 it is 24, above the starting
    // size, and the loop never runs. In English at a ratio of 1, from 18, it tries 17, 16 and 15.
    const float least = std::max(tr::current() == tr::lang::en ? 15.0f : 13.0f, 12.0f / r);
    const float from = small_look ? 20.0f : 18.0f;
    for (float n = from; note->GetScrollHeight() > note->GetClientHeight() + 1 && n - 1 >= least;) {
      n -= 1;
      note->SetProperty("font-size", fixed6(r * n) + "px");
      note->SetProperty("line-height", fixed6(r * n * 20.0f / 18.0f) + "px");
      d->UpdateDocument();
    }
    if (note->GetScrollHeight() > note->GetClientHeight() + 1) {
      note->SetProperty("height", fixed6(note->GetScrollHeight()) + "px");
      d->UpdateDocument();
      // The taller note takes room from the rows, so they are fitted again and the selected one
      // brought back into view.
      if (!capture_event && !is_screen_page()) {
        fit_rows();
        scroll_to_selected();
      }
    }
  }
}

// Replaces a running capture without calling its cancel callback. The event callback must be set
// before show_help, which looks at it to choose the prompt.
void game_menu::capture(std::string prompt, std::function<bool(const SDL_Event&)> event, std::function<void()> cancel) {
  capture_prompt = std::move(prompt);
  capture_event = std::move(event);
  capture_end = std::move(cancel);
  show_help();
}

void game_menu::end_capture() {
  if (capture_event) {
    capture_event = nullptr;
    capture_end = nullptr;
  }
  if (shown) build();
}

// Hover selects a row; a click selects it and then acts on it.
void menu_listener::ProcessEvent(Rml::Event& ev) {
  if (!owner) return;
  game_menu& m = *owner;
  // The pointer usually hits something inside a row, so this climbs to the row element itself.
  Rml::Element* row = ev.GetTargetElement();
  while (row && !row->IsClassSet("row")) row = row->GetParentNode();
  if (!row || row->IsClassSet("info") || m.capture_event) return;
  bool click = ev.GetId() == Rml::EventId::Click || ev.GetType() == "click";
  // Until the mouse has really moved, a row that comes to stand under a resting pointer doesn't
  // take the selection.
  if (!click && !m.mouse_moved) return;
  const std::string& id = row->GetId();
  if (id.size() < 2) return;
  int n = 0;
  for (size_t i = 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return;
    n = n * 10 + (id[i] - '0');
    // Keeps n far from overflowing on a long id.
    if (n > 1000000) return;
  }
  n = m.row_now(n);
  if (n < 0) return;
  // Must come before the action, since activate and click_change work on the selected row.
  m.select(n);
  if (!click) return;
  const auto& r = m.pages.back().rows[size_t(n)];
  if (r.activate)
    m.activate();
  else if (r.change) {
    Rml::Element* t = ev.GetTargetElement();
    // An element with class "back" steps down; a click anywhere else on the row steps up.
    m.click_change(t && t->IsClassSet("back") ? -1 : 1);
  }
}
