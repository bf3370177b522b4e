// Layout self-checks: findings about text past its box, text over text or
// over painted boxes, misaligned row labels and pages that do not fit.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "menu/menu.h"
#include "menu/menu_backend.h"
#include "ui/text.h"

namespace {
using Rml::Element;

// An empty string counts as blank; a no-break space doesn't.
bool blank(const std::string& s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n') return false;
  return true;
}

std::string q(const std::string& s, size_t n) { return "\"" + ui::cut_utf8_bytes(s, n) + "\""; }

// Visits a parent before its children, and a hidden element ends its whole branch. f is handed
// down as the same object, so state it holds is shared by the whole walk; it can't stop the walk.
template <class F>
void walk_visible(Element* e, F&& f) {
  if (!e || !e->IsVisible()) return;
  f(e);
  for (int i = 0; i < e->GetNumChildren(); ++i) walk_visible(e->GetChild(i), f);
}

// The same walk with hidden elements included.
template <class F>
void walk_all(Element* e, F&& f) {
  if (!e) return;
  f(e);
  for (int i = 0; i < e->GetNumChildren(); ++i) walk_all(e->GetChild(i), f);
}

// The flag is tested before the static_cast, which has no check of its own. Null comes back for a
// null element as well as for one that isn't text.
Rml::ElementText* as_text(Element* e) { return e && e->is_text_ ? static_cast<Rml::ElementText*>(e) : nullptr; }

game_menu::box border_box(Element* e) {
  auto o = e->GetAbsoluteOffset(Rml::BoxArea::Border);
  auto s = e->GetBox().GetSize(Rml::BoxArea::Border);
  return {o.x, o.y, o.x + s.x, o.y + s.y};
}

game_menu::box padding_box(Element* e) {
  auto o = e->GetAbsoluteOffset(Rml::BoxArea::Padding);
  return {o.x, o.y, o.x + e->GetClientWidth(), o.y + e->GetClientHeight()};
}

bool clips(Element* e) {
  const auto& cv = e->GetComputedValues();
  return cv.overflow_x() != Rml::Style::Overflow::Visible || cv.overflow_y() != Rml::Style::Overflow::Visible;
}

// Starts at the parent, so the element's own overflow doesn't count. A box from x 10 to 200 under
// a clipping ancestor from 0 to 150 becomes 10 to 150. With nothing in common the edges cross
// over, which empty_box detects.
void clip_by_ancestors(Element* e, game_menu::box& b) {
  for (Element* a = e->GetParentNode(); a; a = a->GetParentNode()) {
    if (!clips(a)) continue;
    auto p = padding_box(a);
    b.left = std::max(b.left, p.left);
    b.top = std::max(b.top, p.top);
    b.right = std::min(b.right, p.right);
    b.bottom = std::min(b.bottom, p.bottom);
  }
}

bool empty_box(const game_menu::box& b) { return b.right <= b.left || b.bottom <= b.top; }

// More than 2 pixels must be shared in both directions. Boxes from 0 to 100 and from 98 to 180
// share just 2, so they don't overlap.
bool overlap(const game_menu::box& a, const game_menu::box& b) {
  return std::min(a.right, b.right) - std::max(a.left, b.left) > 2 &&
         std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > 2;
}

std::string reason_of(Element* a) { return "#" + a->GetId() + "." + a->GetClassNames(); }

// How far a line's glyphs reach above its baseline: `share` of the line
// height, and at least the capitals of the size the text is drawn at (lines
// set closer than their text is large).
float glyphs_above(const Rml::ComputedValues& cv, float share) {
  // With a line height of 20, a share of 0.8 and a font of 24 this is the larger of 16 and 18, so
  // 18.
  return std::max(share * cv.line_height(), 0.75f * float(cv.font_size()));
}

// The boxes of a text element's lines that are not blank, from what the
// glyphs reach above the baseline to their descenders, clipped by the
// ancestors; f(box, text).
template <class F>
void line_boxes(Rml::ElementText* t, float share, F&& f) {
  auto o = t->GetAbsoluteOffset(Rml::BoxArea::Border);
  const auto& cv = t->GetComputedValues();
  const float above = glyphs_above(cv, share), below = 0.2f * float(cv.font_size());
  for (const auto& line : t->GetLines()) {
    if (blank(line.text) || line.width < 1) continue;
    // The line's position is its baseline. With the baseline at 100, a font of 20, a line height
    // of 24 and a share of 0.7, the box runs from 83.2 to 104.
    game_menu::box b{o.x + line.position.x, 0, 0, o.y + line.position.y + below};
    b.right = b.left + line.width;
    b.top = b.bottom - below - above;
    clip_by_ancestors(t, b);
    // A line that is scrolled or clipped out of sight gives no box, so it can't take part in a
    // finding.
    if (!empty_box(b)) f(b, line.text);
  }
}
}  // namespace

// The documents to examine: the screen's or the menu's when the menu is shown, then the overlay,
// which is included even with the menu closed. Visibility is left to the callers.
static std::vector<Rml::ElementDocument*> checked_docs(game_menu& m) {
  std::vector<Rml::ElementDocument*> d;
  menu_backend& b = *m.backend;
  if (m.shown) {
    if (!m.pages.empty() && m.pages.back().screen && b.screen_doc)
      d.push_back(b.screen_doc);
    else if (b.menu_doc)
      d.push_back(b.menu_doc);
  }
  if (b.overlay_doc) d.push_back(b.overlay_doc);
  return d;
}

// f(text) for each shown text element of the shown page and the overlay, laid out.
template <class F>
static void each_shown_text(game_menu& m, F&& f) {
  Rml::Context* ctx = m.backend->context;
  if (!ctx) return;
  // Brings the layout up to date; line positions and box sizes read without it could be those of
  // an earlier state.
  ctx->Update();
  for (Rml::ElementDocument* d : checked_docs(m)) {
    if (!d->IsVisible()) continue;
    walk_visible(d, [&](Element* e) {
      if (auto* t = as_text(e)) f(t);
    });
  }
}

// Makes the same choice as checked_docs but doesn't look at shown, so callers test that first. The
// result can be null.
static Rml::ElementDocument* shown_doc(game_menu& m) {
  menu_backend& b = *m.backend;
  if (!m.pages.empty() && m.pages.back().screen && b.screen_doc) return b.screen_doc;
  return b.menu_doc;
}

// Measures each line that isn't blank against the window's sides, then against its ancestors from
// the inside out. The search ends at the first box passed, so a line gives at most one finding.
std::vector<std::string> game_menu::overflow() {
  std::vector<std::string> out;
  Rml::Context* ctx = backend->context;
  if (!ctx) return out;
  ctx->Update();
  float cw = float(ctx->GetDimensions().x);
  for (Rml::ElementDocument* d : checked_docs(*this)) {
    if (!d->IsVisible()) continue;
    walk_visible(d, [&](Element* e) {
      auto* t = as_text(e);
      if (!t) return;
      auto o = t->GetAbsoluteOffset(Rml::BoxArea::Border);
      const float above = glyphs_above(t->GetComputedValues(), 0.8f);
      for (const auto& line : t->GetLines()) {
        if (blank(line.text)) continue;
        float left = o.x + line.position.x, right = left + line.width, base = o.y + line.position.y;
        float top = base - above;
        std::string reason;
        if (left < -1 || right > cw + 1) {
          reason = "the window";
        } else {
          for (Element* a = t->GetParentNode(); a; a = a->GetParentNode()) {
            const auto& cv = a->GetComputedValues();
            // Text in a scrolling box may run past it, and the boxes further out no longer bound
            // it.
            if (a->IsClassSet("scrolls")) break;
            auto bb = border_box(a);
            // Inline elements and boxes without width set no limit for the text.
            if (cv.display() == Rml::Style::Display::Inline || bb.right - bb.left <= 0) continue;
            bool out_ = left < bb.left - 1.5f || right > bb.right + 1.5f;
            // Height matters just for boxes that clip. The rows are left out, since page_fit
            // reports when they need scrolling. The lower test uses the baseline, so descenders
            // may hang below the edge.
            if (cv.overflow_y() != Rml::Style::Overflow::Visible && a->GetId() != "rows" &&
                (top < bb.top - 1.5f || base > bb.bottom + 1.5f))
              out_ = true;
            if (out_) {
              reason = reason_of(a);
              break;
            }
            // Such a box is positioned apart from the normal flow, so its parents don't bound its
            // text. The box itself has been tested by now.
            if (cv.position() == Rml::Style::Position::Absolute || cv.position() == Rml::Style::Position::Fixed) break;
          }
        }
        if (!reason.empty()) out.push_back(q(line.text, 60) + " past " + reason);
      }
    });
  }
  return out;
}

// Shown text whose face is drawn under 12 pixels, in the shown page and the
// overlay.
std::vector<std::string> game_menu::small_text() {
  std::vector<std::string> out;
  each_shown_text(*this, [&](Rml::ElementText* t) {
    if (blank(t->GetText()) || t->GetLines().empty()) return;
    const int px = t->GetComputedValues().font_size();
    if (px >= 12) return;
    // Climbs to the nearest ancestor with an id or a class, so that the finding names something
    // that can be looked up, as in "Back" in #r3.row is set at 11 px.
    Element* a = t->GetParentNode();
    while (a && a->GetId().empty() && a->GetClassNames().empty()) a = a->GetParentNode();
    out.push_back(q(t->GetText(), 40) + " in " + (a ? reason_of(a) : std::string("the page")) + " is set at " +
                  std::to_string(px) + " px");
  });
  return out;
}

// Lines that begin with what Chinese and Japanese line breaking never lets
// begin a line (closing brackets and quotes, stops, commas, middle dots,
// iteration marks, the long vowel mark, small kana, a Latin stop or closing
// bracket), or end with an opening bracket; and a number whose unit (or
// counter) begins the next line; in the shown page and the overlay.
std::vector<std::string> game_menu::line_breaks() {
  static constexpr std::u32string_view no_start =
      U"）」』】〕〉》〙〗］｝｠〟、。，．・：；？！‼⁇⁈⁉…‥〜゠ゝゞヽヾ々〻ーぁぃぅぇぉっゃゅょゎゕゖ"
      U"ァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ｡､｣･％)]},.:;!?%";
  static constexpr std::u32string_view no_end = U"（「『【〔〈《〘〖［｛｟〝｢([{";
  // Quotes whose side is the language's: Chinese closes with ” and ’, German with “.
  static constexpr std::u32string_view cjk_closing = U"”’", cjk_opening = U"“‘";
  static const std::vector<std::string> units = {
      "s",          "ms",         "Hz",       "K",        "%",         "sn",         "fps",     "kl",
      "frame",      "frames",     "Bild",     "Bilder",   "fotograma", "fotogramas", "image",   "images",
      "fotogramma", "fotogrammi", "klatka",   "klatki",   "klatek",    "quadro",     "quadros", "kare",
      "seconds",    "Sekunden",   "segundos", "secondes", "secondi",   "sekund",     "saniye",  "с",
      "мс",         "Гц",         "кадр",     "кадра",    "кадров",    "секунд",     "секунды", "секунда"};
  // Chinese counters and units, which follow a number after a space.
  static constexpr std::u32string_view counters = U"秒帧幀影个個人位项項胜勝连連";
  // Kana and the common ideographs. Full-width punctuation lies outside these ranges, so a line
  // ending in it doesn't count as Chinese or Japanese here.
  const auto cjk = [](char32_t c) { return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF); };
  struct shown_line {
    std::string text;
    char32_t first = 0, last = 0;
    bool after_space = false;
  };
  std::vector<std::string> out;
  each_shown_text(*this, [&](Rml::ElementText* t) {
    const std::string& whole = t->GetText();
    std::vector<shown_line> lines;
    size_t cursor = 0;
    for (const auto& l : t->GetLines()) {
      if (blank(l.text)) continue;
      shown_line sl;
      sl.text = l.text;
      // The search begins after the previous match, so a line whose text occurs twice is matched
      // to its own place. What stands before it there tells whether the break fell at a space or
      // newline.
      const size_t from = whole.find(l.text, cursor);
      sl.after_space = from != std::string::npos && from > 0 && (whole[from - 1] == ' ' || whole[from - 1] == '\n');
      if (from != std::string::npos) cursor = from + l.text.size();
      size_t at = 0;
      // The line isn't blank, so there is at least one character to decode. The loop below goes on
      // to the last one.
      sl.first = sl.last = ui::utf8_next(l.text, at);
      while (at < l.text.size()) sl.last = ui::utf8_next(l.text, at);
      lines.push_back(sl);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      const shown_line& l = lines[i];
      // The first line of an element is exempt, as no break comes before it. The
      // language-dependent quotes count just after a Chinese or Japanese character.
      if (i > 0 && (no_start.find(l.first) != std::u32string_view::npos ||
                    (cjk(lines[i - 1].last) && cjk_closing.find(l.first) != std::u32string_view::npos)))
        out.push_back(q(l.text, 40) + " begins a line");
      // The last line has no break after it, so the remaining tests don't apply.
      if (i + 1 == lines.size()) continue;
      const shown_line& next = lines[i + 1];
      if (no_end.find(l.last) != std::u32string_view::npos ||
          (cjk(next.first) && cjk_opening.find(l.last) != std::u32string_view::npos))
        out.push_back(q(l.text, 40) + " ends a line with an opening bracket");
      // Only the ASCII digits count as the end of a number.
      if (l.last < '0' || l.last > '9') continue;
      // Compares the whole first word: "5" followed by "seconds." gives "seconds", which is
      // listed, while "score" doesn't match "s".
      const std::string word = next.text.substr(0, next.text.find_first_of(" .,;:!?)"));
      // A Chinese or Japanese character broken off directly after the digit is reported whatever
      // it is. After a space it must be one of the counters, since another word may well begin
      // there.
      if (std::find(units.begin(), units.end(), word) != units.end() ||
          (cjk(next.first) && (!next.after_space || counters.find(next.first) != std::u32string_view::npos)))
        out.push_back(q(l.text, 40) + " parts a number from its unit, " + q(next.text, 12));
    }
  });
  return out;
}

// Gathers the boxes of text lines and of painted elements for each document, then compares text
// with text and paint with text. Documents are kept apart; covered compares the overlay with the
// menu.
std::vector<std::string> game_menu::clashes() {
  std::vector<std::string> out;
  Rml::Context* ctx = backend->context;
  if (!ctx) return out;
  ctx->Update();
  float cw = float(ctx->GetDimensions().x), ch = float(ctx->GetDimensions().y);
  struct tbox {
    box b;
    std::string text;
    Element* e;
  };
  struct pbox {
    box b;
    Element* e;
  };
  for (Rml::ElementDocument* d : checked_docs(*this)) {
    if (!d->IsVisible()) continue;
    std::vector<tbox> texts;
    std::vector<pbox> paints;
    walk_visible(d, [&](Element* e) {
      if (auto* t = as_text(e)) {
        // A smaller share than the 0.8 used by overflow and covered, which makes the boxes lower
        // and lets lines sit closer before they count as touching.
        line_boxes(t, 0.7f, [&](const box& b, const std::string& text) { texts.push_back({b, text, t}); });
        return;
      }
      const auto& cv = e->GetComputedValues();
      // An element with neither a decorator nor a visible background paints nothing that could
      // hide text.
      if (!cv.has_decorator() && cv.background_color().alpha == 0) return;
      box b = border_box(e);
      float w = b.right - b.left, h = b.bottom - b.top;
      // Leaves out thin rules and, below, backdrops that fill over nine tenths of the window both
      // ways. The size is taken before clipping.
      if (w <= 4 || h <= 4) return;
      if (w > 0.9f * cw && h > 0.9f * ch) return;
      clip_by_ancestors(e, b);
      if (!empty_box(b)) paints.push_back({b, e});
    });
    // Lines of one element too: set closer than their text is large.
    for (size_t i = 0; i < texts.size(); ++i)
      for (size_t j = i + 1; j < texts.size(); ++j)
        if (overlap(texts[i].b, texts[j].b)) out.push_back(q(texts[i].text, 40) + " over " + q(texts[j].text, 40));
    for (const auto& p : paints)
      for (const auto& t : texts) {
        if (!overlap(p.b, t.b)) continue;
        bool inside = false;
        // A box that contains the text is its background, not something laid over it.
        for (Element* a = t.e; a; a = a->GetParentNode())
          if (a == p.e) inside = true;
        if (inside) continue;
        bool sibling = false;
        // Also exempt is a painted box anywhere below the text's own parent, such as a mark set
        // beside a label within one row.
        for (Element* a = p.e->GetParentNode(); a; a = a->GetParentNode())
          if (a == t.e->GetParentNode()) sibling = true;
        if (sibling) continue;
        out.push_back(reason_of(p.e) + " over " + q(t.text, 40));
      }
  }
  return out;
}

// Returns the joined text of the first element, in document order, that has all the given classes.
// Hidden elements count too, and the pieces are joined without a separator.
std::string game_menu::class_text(const std::string& classes) {
  Rml::Context* ctx = backend->context;
  if (!ctx || !shown) return std::string();
  ctx->Update();
  std::vector<std::string> names;
  size_t i = 0;
  while (i < classes.size()) {
    size_t j = classes.find(' ', i);
    if (j == std::string::npos) j = classes.size();
    // Repeated, leading or trailing spaces give no names.
    if (j > i) names.push_back(classes.substr(i, j - i));
    i = j + 1;
  }
  // Without names the test below would hold for the document itself and return the text of the
  // whole page.
  if (names.empty()) return std::string();
  Element* found = nullptr;
  walk_all(shown_doc(*this), [&](Element* e) {
    // The walk can't be stopped, so this keeps the first match from being replaced.
    if (found) return;
    for (const auto& n : names)
      if (!e->IsClassSet(n)) return;
    found = e;
  });
  std::string text;
  if (found)
    walk_all(found, [&](Element* e) {
      if (auto* t = as_text(e)) text += t->GetText();
    });
  return text;
}

// Rows are found by id, "r" and the number. out is left untouched when the result is false, as for
// a hidden row.
bool game_menu::row_box(int row, box& out) {
  Rml::Context* ctx = backend->context;
  if (!ctx || !shown) return false;
  ctx->Update();
  Rml::ElementDocument* d = shown_doc(*this);
  Element* e = d ? d->GetElementById("r" + std::to_string(row)) : nullptr;
  if (!e || !e->IsVisible()) return false;
  out = border_box(e);
  return true;
}

// The boxes aren't clipped by ancestors, so parts scrolled out of view are included. They come in
// document order.
std::vector<game_menu::box> game_menu::boxes(const std::string& cls) {
  std::vector<box> out;
  Rml::Context* ctx = backend->context;
  if (!ctx || !shown) return out;
  ctx->Update();
  walk_visible(shown_doc(*this), [&](Element* e) {
    if (e->IsClassSet(cls)) out.push_back(border_box(e));
  });
  return out;
}

// Compares where the labels of ordinary rows begin and reports those off the common edge. Pages
// with a screen of their own have no such rows and are left out.
std::vector<std::string> game_menu::misaligned() {
  std::vector<std::string> out;
  Rml::Context* ctx = backend->context;
  if (!ctx || !shown || pages.empty() || pages.back().screen) return out;
  ctx->Update();
  Element* rows = backend->menu_doc ? backend->menu_doc->GetElementById("rows") : nullptr;
  if (!rows) return out;
  std::vector<std::pair<float, std::string>> noted;
  for (int i = 0; i < rows->GetNumChildren(); ++i) {
    Element* r = rows->GetChild(i);
    if (!r->IsVisible() || !r->IsClassSet("row")) continue;
    // Rows with one of these classes don't take part in the comparison, but a leading space in
    // them is still reported.
    bool plain = true;
    for (const char* c : {"selected", "sub", "heading", "info", "error", "good", "big"})
      if (r->IsClassSet(c)) plain = false;
    // A row without a label child is searched as a whole.
    Element* lab = r;
    for (int k = 0; k < r->GetNumChildren(); ++k)
      if (r->GetChild(k)->IsClassSet("label")) {
        lab = r->GetChild(k);
        break;
      }
    Rml::ElementText* t = nullptr;
    walk_all(lab, [&](Element* e) {
      if (t) return;
      auto* x = as_text(e);
      if (x && !x->GetLines().empty()) t = x;
    });
    if (!t) continue;
    const auto& line = t->GetLines().front();
    const std::string& s = line.text;
    // The byte strings are U+00A0 and U+3000 in UTF-8. rfind from position 0 matches at the start
    // alone.
    if ((!s.empty() && s[0] == ' ') || s.rfind("\xC2\xA0", 0) == 0 || s.rfind("\xE3\x80\x80", 0) == 0)
      out.push_back(q(s, 40) + " starts with a space");
    if (plain) noted.emplace_back(t->GetAbsoluteOffset(Rml::BoxArea::Border).x + line.position.x, s);
  }
  // A single row has nothing to be compared with.
  if (noted.size() > 1) {
    std::vector<float> xs;
    for (auto& n : noted) xs.push_back(n.first);
    std::sort(xs.begin(), xs.end());
    // The median, so one stray row doesn't shift the reference as it would a mean: for 40, 40, 40
    // and 52 it is 40, and just the row at 52 is reported.
    float ref = xs[xs.size() / 2];
    for (auto& n : noted)
      if (std::fabs(n.first - ref) > 1) {
        char b[96];
        std::snprintf(b, sizeof b, " starts at %.0f, the rows at %.0f", double(n.first), double(ref));
        out.push_back(q(n.second, 40) + b);
      }
  }
  return out;
}

// Returns the first problem found, in the order rows, help text, panel. An empty string means that
// the page fits or that there was nothing to measure.
std::string game_menu::page_fit() {
  Rml::Context* ctx = backend->context;
  if (!ctx || !shown || pages.empty() || pages.back().screen) return std::string();
  ctx->Update();
  Rml::ElementDocument* d = backend->menu_doc;
  Element* rows = d ? d->GetElementById("rows") : nullptr;
  Element* ver = d ? d->GetElementById("ver") : nullptr;
  if (!rows || !ver) return std::string();
  float r = ctx->GetDensityIndependentPixelRatio();
  // Keeps the division in dp away from zero. At a ratio of 2, 300 pixels are reported as "150dp".
  if (r <= 0) r = 1;
  auto dp = [&](float v) { return std::to_string(long(std::lround(v / r))) + "dp"; };
  if (rows->GetScrollHeight() > rows->GetClientHeight() + 1.5f)
    return "the rows need " + dp(rows->GetScrollHeight()) + ", " + dp(rows->GetClientHeight()) + " shown: they scroll";
  if (Element* note = d->GetElementById("note")) {
    if (note->GetScrollWidth() > note->GetClientWidth() + 1.5f)
      return "the help is " + dp(note->GetScrollWidth()) + " wide, the panel " + dp(note->GetClientWidth());
    // Measures the lines themselves as well, taking the right edge of the widest one within its
    // element, in case the scroll width doesn't show the excess.
    float longest = 0;
    walk_all(note, [&](Element* e) {
      if (auto* t = as_text(e))
        for (const auto& l : t->GetLines()) longest = std::max(longest, l.position.x + l.width);
    });
    if (longest > note->GetClientWidth() + 1.5f)
      return "the help's longest line is " + dp(longest) + " wide, the panel " + dp(note->GetClientWidth());
    if (note->GetScrollHeight() > note->GetClientHeight() + 1.5f)
      return "the help needs " + dp(note->GetScrollHeight()) + ", " + dp(note->GetClientHeight()) + " shown: it's cut";
  }
  // The lower edge of "ver" stands for the end of the panel, so that element has to stay the
  // lowest one for this test to hold.
  float bottom = border_box(ver).bottom;
  if (bottom > float(ctx->GetDimensions().y) + 1.5f)
    return "the panel ends at " + dp(bottom) + ", past the window's " + dp(float(ctx->GetDimensions().y));
  return std::string();
}

// The overlay's boxes (toast, notice card, banner, net panel) against the
// shown menu's text and rows: the overlay never covers them.
std::vector<std::string> game_menu::covered() {
  std::vector<std::string> out;
  Rml::Context* ctx = backend->context;
  Rml::ElementDocument* overlay = backend->overlay_doc;
  if (!ctx || !shown || !overlay || !overlay->IsVisible()) return out;
  ctx->Update();
  Rml::ElementDocument* menu = shown_doc(*this);
  if (!menu || !menu->IsVisible()) return out;
  const float cw = float(ctx->GetDimensions().x), ch = float(ctx->GetDimensions().y);
  // The nearest ancestor with an id names an overlay box.
  const auto named = [](Element* e) {
    while (e && e->GetId().empty()) e = e->GetParentNode();
    // Text and inner boxes without an id take the name of the box around them, so several parts of
    // one overlay box share a name.
    return e ? "#" + e->GetId() : std::string("an overlay box");
  };
  struct named_box {
    box b;
    std::string name;
  };
  std::vector<named_box> over, under;
  // Returns whether the element is text, even if no line of it gave a box, so that the callers
  // don't go on to treat it as a painted box.
  const auto text_boxes = [](Element* e, float share, std::vector<named_box>& to, bool quote) {
    auto* t = as_text(e);
    if (!t) return false;
    line_boxes(t, share, [&](const box& b, const std::string& text) {
      to.push_back({b, quote ? q(text, 40) : std::string()});
    });
    return true;
  };
  walk_visible(overlay, [&](Element* e) {
    const size_t before = over.size();
    if (text_boxes(e, 0.8f, over, false)) {
      // The lines were added without a name; those added since before get the overlay box's name
      // here.
      for (size_t i = before; i < over.size(); ++i) over[i].name = named(e);
      return;
    }
    const auto& cv = e->GetComputedValues();
    if (!cv.has_decorator() && cv.background_color().alpha == 0) return;
    box b = border_box(e);
    float w = b.right - b.left, h = b.bottom - b.top;
    // The same limits as in clashes: thin rules and near full-window backdrops don't count as
    // covering anything.
    if (w <= 4 || h <= 4 || (w > 0.9f * cw && h > 0.9f * ch)) return;
    clip_by_ancestors(e, b);
    if (!empty_box(b)) over.push_back({b, named(e)});
  });
  walk_visible(menu, [&](Element* e) {
    if (text_boxes(e, 0.8f, under, true)) return;
    // A row counts with its whole box whether or not it paints a background, so covering its empty
    // part is reported too.
    if (!e->IsClassSet("row")) return;
    box b = border_box(e);
    clip_by_ancestors(e, b);
    if (!empty_box(b)) under.push_back({b, e->GetId().empty() ? "a row" : "#" + e->GetId()});
  });
  for (const auto& o : over)
    for (const auto& u : under)
      if (overlap(o.b, u.b)) {
        std::string f = o.name + " over " + u.name;
        // Several lines or nested boxes can produce the same pair of names, so a finding is added
        // once.
        if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
      }
  return out;
}
