// The markup pieces the online screens share: character boxes, the pad
// keyboard, the foot line of key hints, flags, the steps bar and buttons.
#include <cstdio>

#include "online/online_frame.h"
#include "ui/text.h"
#include "online/online_menu.h"

namespace online_menu {

// Leaves out I, L, O, 0 and 1, which are easily mistaken for one another when a code is read out
// or copied by hand.
const std::string code_letters = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
const std::string name_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?";
const std::string room_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?'";
const std::string address_letters = "0123456789.:abcdefghijklmnopqrstuvwxyz-[]";
const std::string address_pad_letters = "0123456789.:ABCDEFGHIJKLMNOPQRSTUVWXYZ-[]";
// On the pad keyboard a letter's position in its string is also its menu row, so reordering a set
// moves the keys. Compared with name_letters, this one has no space and no question mark.
const std::string name_pad_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.0123456789-";
const std::string room_pad_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.0123456789-'";

namespace mk {
// Neither argument is escaped, so that pieces can be nested. Text from players or translations
// must go through esc() first.
std::string div(const std::string& classes, const std::string& inner) {
  return "<div class=\"" + classes + "\">" + inner + "</div>";
}
std::string span(const std::string& classes, const std::string& inner) {
  return "<span class=\"" + classes + "\">" + inner + "</span>";
}
std::string esc(const std::string& text) { return menu_escape(text); }
std::string esc(tr::text t) { return menu_escape(tr::get(t)); }
std::string sel_div(int row, int selected, const std::string& classes, const std::string& inner) {
  return "<div " + menu_row(row, selected, classes) + ">" + inner + "</div>";
}
menu_item plain(const std::string& label, const std::string& help, std::function<void()> act) {
  menu_item r;
  r.label = label;
  r.help = help;
  r.activate = std::move(act);
  return r;
}
menu_item back_item(game_menu& menu) {
  return plain(tr::get(tr::BACK), tr::get(tr::BACK_HELP), [&menu] { menu.pop(); });
}
// Repeats of a held key are ignored, so holding Escape does not go back through several pages.
// Backspace counts here, unlike in close_on_back.
bool back_pressed(const SDL_Event& e) {
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) return e.gbutton.button == SDL_GAMEPAD_BUTTON_EAST;
  return e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat &&
         (e.key.scancode == SDL_SCANCODE_ESCAPE || e.key.scancode == SDL_SCANCODE_BACKSPACE);
}
}  // namespace mk
using mk::div;

// The quotes are replaced after menu_escape has run, so the ampersands written here are not
// escaped a second time.
std::string attr_escape(const std::string& text) {
  std::string o;
  for (char c : menu_escape(text)) {
    if (c == '"')
      o += "&quot;";
    else if (c == '\'')
      o += "&#39;";
    else
      o += c;
  }
  return o;
}

// Cuts by bytes without splitting a character, so the result may be shorter than asked. "aéb" is
// the bytes 61 C3 A9 62: a cut at 2 would fall on the continuation byte A9, so it steps back to C3
// and returns "a".
std::string cut_utf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t n = bytes;
  while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;  // back to a lead byte
  return text.substr(0, n);
}

// Counts characters, and the ellipsis takes one of them: "Montana" cut to 5 becomes "Mont…". A
// limit of 0 returns the text whole, since chars - 1 would wrap around.
std::string shorten_to(const std::string& text, size_t chars) {
  if (chars < 1 || ui::count_utf8_chars(text) <= chars) return text;
  return ui::cut_utf8_chars(text, chars - 1) + "\xE2\x80\xA6";
}

std::string paste_keys() {
#ifdef __APPLE__
  return "Cmd+V";
#else
  return "Ctrl+V";
#endif
}

// Draws count boxes however much is typed; what goes beyond them is not shown. The dash comes
// before the fourth box, splitting six into three and three. The caret sits in the first empty
// box, so a full code has none. One byte fills one box, which suits the ASCII letter sets above.
std::string code_boxes(const std::string& typed, size_t count, const std::string& kind, bool caret, bool dash,
                       const std::string& filled) {
  std::string o = kind == "nm" ? "<div class=\"codes name\">" : "<div class=\"codes\">";
  for (size_t i = 0; i < count; ++i) {
    if (dash && i == 3) o += kind == "big" ? "<div class=\"dash y\"></div>" : "<div class=\"dash\"></div>";
    std::string cls = "box";
    if (!kind.empty()) cls += " " + kind;
    std::string inner;
    if (i < typed.size()) {
      if (!filled.empty()) cls += " " + filled;
      inner = menu_escape(typed.substr(i, 1));
    } else if (caret && i == typed.size()) {
      cls += " on";
      inner = "<div class=\"caret\"></div>";
    }
    o += div(cls, inner);
  }
  return o + "</div>";
}

std::string pad_keyboard(const std::string& letters, size_t columns, int selected, bool with_ok,
                         const std::string& kind) {
  const size_t n = letters.size(), c = columns ? columns : 1, k = with_ok ? 1 : 0;
  // Rounds up with Delete counted as two cells and OK as one. With 31 letters, 8 columns and OK
  // this is 41 / 8 = 5 rows: the letters end in the fourth, and the fifth holds just Delete and
  // OK.
  const size_t rows = (n + c + k + 1) / c;
  std::string o = "<div class=\"kb " + kind + "\">";
  size_t i = 0;
  for (size_t r = 0; r < rows; ++r) {
    o += "<div class=\"kbrow\">";
    for (size_t col = 0; col < c && i < n; ++col, ++i)
      o += "<div " + menu_row(int(i), selected, "k") + ">" + menu_escape(letters.substr(i, 1)) + "</div>";
    if (r + 1 == rows) {
      // Letters take menu rows 0 to n - 1, Delete is n and OK is n + 1. The page that uses this
      // keyboard must add its rows in the same order.
      o += "<div " + menu_row(int(n), selected, "k wide") + ">" + menu_escape(tr::get(tr::KEY_DELETE)) + "</div>";
      if (with_ok)
        o += "<div " + menu_row(int(n + 1), selected, "k ok") + ">" + menu_escape(tr::get(tr::KEY_OK)) + "</div>";
    }
    o += "</div>";
  }
  return o + "</div>";
}

std::string foot_hints(bool pad_mode, const foot_hint* hints, size_t count, const char* classes) {
  std::string o = std::string("<div class=\"") + classes + "\">";
  for (size_t i = 0; i < count; ++i) {
    const char* label = pad_mode ? hints[i].pad : hints[i].key;
    // A hint without a label for the device in use is left out, so a hint can exist for the pad
    // alone or for the keyboard alone.
    if (!label || !*label) continue;
    o += "<div class=\"hint\"><div class=\"key\">" + menu_escape(label) + "</div><div>" +
         menu_escape(hints[i].text.str()) + "</div></div>";
  }
  return o + "</div>";
}

bool known_flag(const std::string& country) { return country_has_flag(country); }

std::string flag_img(const std::string& country, const std::string& classes) {
  if (!known_flag(country)) return "";
  // Setting bit 0x20 turns an ASCII capital into its small letter, so "DE" gives the sprite
  // flag-de. The check above comes first because two characters are read here.
  const std::string low{char(country[0] | 0x20), char(country[1] | 0x20)};
  return "<img class=\"" + attr_escape(classes) + "\" sprite=\"flag-" + attr_escape(low) + "\"/>";
}

std::string steps_bar(const std::vector<step>& steps) {
  static const char* suffix[4] = {"", " now", " done", " bad"};
  static const char* dot[4] = {"", "<div class=\"pip\"></div>", "<img src=\"check.bmp\"/>", "\xC3\x97"};
  std::string o = "<div class=\"steps\">";
  for (size_t i = 0; i < steps.size(); ++i) {
    // The state is the index into both tables, so their order must match the numbers of the step
    // states. A value outside 0 to 3 is drawn as 0. The line before a step is marked done when the
    // step to its left is done.
    const int st = steps[i].state >= 0 && steps[i].state <= 3 ? steps[i].state : 0;
    if (i > 0) o += steps[i - 1].state == done ? "<div class=\"ln done\"></div>" : "<div class=\"ln\"></div>";
    o += std::string("<div class=\"st") + suffix[st] + "\"><div class=\"dot\">" + dot[st] +
         "</div><div class=\"lbl\">" + menu_escape(steps[i].label) + "</div></div>";
  }
  return o + "</div>";
}

std::string button(int row, int selected, const std::string& label, const std::string& extra) {
  return "<div " + menu_row(row, selected, extra) + ">" + menu_escape(label) + "</div>";
}

// Minutes are not split into hours: 125 gives 2:05 and 3725 gives 62:05. A negative time counts as
// 0:00.
std::string minutes_seconds(int seconds) {
  if (seconds < 0) seconds = 0;
  char b[24];
  std::snprintf(b, sizeof b, "%d:%02d", seconds / 60, seconds % 60);
  return b;
}

}  // namespace online_menu
