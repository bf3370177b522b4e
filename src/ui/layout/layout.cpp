// Box layout: block flow, line boxes, inline-blocks, positioned boxes, scroll extents.
#include <algorithm>
#include <functional>
#include <limits>

#include "core/internal.h"
#include "font/font_engine.h"

namespace ui {

using Rml::Element;
using Rml::Style::Display;
using Rml::Style::Overflow;
using Rml::Style::Position;

namespace {

// Stands for "no limit" but is finite, so sums and differences never turn into NaN. Tests compare
// with inf / 2 instead of inf itself, which leaves room for edges having been added or subtracted.
// Negated, it also marks a value that is not set yet.
constexpr float inf = 1e30f;

// Margin, border and padding of one box in pixels, indexed top, right, bottom, left. mauto
// remembers which margins were auto, so that the block and absolute code can later give them a
// share of the free space.
struct Edges {
  float m[4] = {}, b[4] = {}, p[4] = {};
  bool mauto[4] = {};
  float h() const { return m[1] + m[3] + b[1] + b[3] + p[1] + p[3]; }
  float v() const { return m[0] + m[2] + b[0] + b[2] + p[0] + p[2]; }
  // Without margins: the amount by which a border-box width exceeds the content width. With 1 px
  // borders and 10 px padding it is 22.
  float pbh() const { return b[1] + b[3] + p[1] + p[3]; }
  float pbv() const { return b[0] + b[2] + p[0] + p[2]; }
};

// An out-of-flow element waiting for its containing block. (sx, sy) is the spot the flow had
// reached, used on an axis where neither offset is set.
struct Pending {
  Element* e;
  float sx, sy;
};

// One pass over one document. run() places the document box; place_box() sets a box's edges and
// calls flow(), which stacks block children and passes stretches of inline children to
// layout_inline(). Both lead back to place_box() for nested boxes. Out-of-flow elements are queued
// on the way and placed once their containing block has its final size. Positions written are
// absolute and unscrolled. The queues and width caches hold for a single pass, so a Layouter must
// not be reused after styles or content change.
struct Layouter {
  Rml::ElementDocument* doc;
  float vw, vh, dp;
  // Keyed by containing block. place_box() takes an entry out as soon as that block has its size
  // and position; entries whose block is never placed are simply dropped with the Layouter.
  std::unordered_map<Element*, std::vector<Pending>> pending;
  // Elements placed against the viewport: fixed ones, and absolute ones without a positioned
  // ancestor.
  std::vector<Pending> fixed;

  static const Computed& cv(const Element* e) { return *e->computed_; }
  // Must be asked before cv() on an element that may have no computed style, since cv()
  // dereferences it unchecked.
  static bool displayed(const Element* e) { return e->computed_ && e->computed_->display != Display::None; }
  static bool out_of_flow(const Element* e) {
    return !e->is_text_ && (cv(e).position == Position::Absolute || cv(e).position == Position::Fixed);
  }
  static bool block_level(const Element* e) {
    return !e->is_text_ && cv(e).display == Display::Block && !out_of_flow(e);
  }
  // Hidden counts as well as Auto and Scroll, and one axis that is not Visible is enough.
  static bool scroll_container(const Element* e) {
    return !e->is_text_ && (cv(e).overflow_x != Overflow::Visible || cv(e).overflow_y != Overflow::Visible);
  }
  static ElementLayout& L(Element* e) { return *e->layout_; }

  Edges edges_of(Element* e, float cb_w) {
    Edges ed;
    const Computed& c = cv(e);
    // A base of -1 says that the containing width is unknown, which is the case when intrinsic
    // widths are measured with cb_w = inf. All four sides use the width as base, top and bottom
    // included, as CSS does for percentages.
    float base = cb_w >= inf / 2 ? -1 : cb_w;
    for (int s = 0; s < 4; ++s) {
      ed.mauto[s] = c.margin[s].is_auto();
      ed.m[s] = c.margin[s].resolve(base, 0);
      ed.b[s] = c.border_width[s];
      ed.p[s] = c.padding[s].resolve(base, 0);
    }
    return ed;
  }

  void set_scroller(Element* e, Element* layout_parent) {
    if (!layout_parent) {
      L(e).scroller = nullptr;
      return;
    }
    // Takes the parent's own scroller when the parent does not scroll itself, so the parent's must
    // already be set: callers run this on the way down, before laying out children.
    L(e).scroller = scroll_container(layout_parent) ? layout_parent : L(layout_parent).scroller;
  }

  // Wipes the results of an earlier layout so that nothing of the subtree is drawn or measured. It
  // descends without looking at the children's own display value, since a hidden ancestor hides
  // them all.
  void hide_subtree(Element* e) {
    ElementLayout& l = L(e);
    l.displayed = false;
    l.box = Rml::Box{};
    l.frags.clear();
    l.runs.clear();
    l.extent_w = l.extent_h = 0;
    if (auto* t = dynamic_cast<Rml::ElementText*>(e)) t->lines_.clear();
    for (auto& c : e->children_) hide_subtree(c.get());
  }

  // Moves a subtree that is already laid out. Span fragments hold absolute positions and move too;
  // text lines and glyph runs are relative to their element and need no change. Fixed descendants
  // stay, as they belong to the viewport. Descendants still waiting in a queue get their position
  // later from place_box().
  void shift(Element* e, float dx, float dy) {
    if (dx == 0 && dy == 0) return;
    ElementLayout& l = L(e);
    l.x += dx;
    l.y += dy;
    for (auto& f : l.frags) {
      f.x += dx;
      f.y += dy;
    }
    for (auto& c : e->children_)
      if (c->is_text_ || cv(c.get()).position != Position::Fixed) shift(c.get(), dx, dy);
  }

  // The nearest ancestor that is not Static. Null means there is none, and the viewport takes its
  // place.
  Element* containing_block(Element* e) {
    for (Element* p = e->parent_; p; p = p->parent_)
      if (cv(p).position != Position::Static) return p;
    return nullptr;
  }

  int measuring = 0;  // > 0 while intrinsic widths are measured: nothing is queued

  void queue_out_of_flow(Element* e, float sx, float sy) {
    // Measuring flattens the same children that the real layout visits later; without this test an
    // element would be queued twice.
    if (measuring) return;
    if (cv(e).position == Position::Fixed) {
      fixed.push_back({e, sx, sy});
      return;
    }
    Element* cb = containing_block(e);
    if (!cb)
      fixed.push_back({e, sx, sy});
    else
      pending[cb].push_back({e, sx, sy});
  }

  // ------------------------------------------------------------ inline content

  struct Item {
    // Glyph is one character, Start and End are the two edges of a span, Atomic is a box placed as
    // a unit, and Break is a forced line end.
    enum K : std::uint8_t { Glyph, Start, End, Atomic, Break } k = Glyph;
    Element* el = nullptr;
    char32_t cp = 0;
    const Rml::FontGlyph* g = nullptr;
    // For a glyph, the advance plus letter spacing and the kerning towards the next glyph; for
    // Start and End, the span's margin, border and padding on that side.
    float w = 0;
    bool space = false;  // collapsible space
    bool brk = false;    // a line may start here
    WhiteSpace ws = WhiteSpace::Normal;
    float mw = 0, mh = 0, base = 0;  // atomic margin box and baseline from its margin top
    // Absolute left edge, filled in by layout_inline() once the item's line and its alignment are
    // known.
    float x = 0;
  };

  void flatten(Element* parent, std::vector<Item>& items, bool& last_space, float cw, float ch, float sx, float sy) {
    // last_space is shared through the whole recursion, so white space collapses across element
    // borders: a space ending one span swallows the space that begins the next.
    for (auto& cptr : parent->children_) flatten_child(parent, cptr.get(), items, last_space, cw, ch, sx, sy);
  }

  void flatten_child(Element* parent, Element* c, std::vector<Item>& items, bool& last_space, float cw, float ch,
                     float sx, float sy) {
    if (!displayed(c)) {
      hide_subtree(c);
      return;
    }
    if (c->is_text_) {
      set_scroller(c, parent);
      L(c).displayed = true;
      const Computed& tc = cv(c);
      auto* t = static_cast<Rml::ElementText*>(c);
      std::string_view s = t->text_;
      // Normal and Nowrap merge blanks and treat a newline as a blank; the other modes keep each
      // blank and turn a newline into a forced break.
      bool collapse = tc.white_space == WhiteSpace::Normal || tc.white_space == WhiteSpace::Nowrap;
      for (std::size_t i = 0; i < s.size();) {
        char32_t cp = utf8_next(s, i);
        Item it;
        it.el = c;
        it.ws = tc.white_space;
        // Dropped in all modes, so "\r\n" counts as one newline.
        if (cp == '\r') continue;
        if (cp == '\n' && !collapse) {
          it.k = Item::Break;
          items.push_back(it);
          last_space = false;
          continue;
        }
        bool blank = cp == ' ' || cp == '\t' || cp == '\n';
        if (blank) {
          // The first blank of a series is kept and the rest are skipped: "a   b" gives three
          // items.
          if (collapse && last_space) continue;
          cp = ' ';
          it.space = collapse;
          last_space = collapse;
        } else {
          last_space = false;
        }
        it.cp = cp;
        if (tc.font) {
          // A copy, because the lookup takes its argument by reference; the text recorded for the
          // line must keep the character as written.
          Rml::Character ch2 = cp;
          it.g = tc.font->GetOrAppendGlyph(ch2, true);
        }
        // A character without a glyph still becomes an item, with no width but its letter spacing,
        // so it stays in the line's text.
        it.w = (it.g ? float(it.g->advance) : 0) + tc.letter_spacing;
        // pair kerning within one run of the same face (none across a fallback glyph)
        if (tc.font && !items.empty() && items.back().k == Item::Glyph && items.back().el == c)
          items.back().w += float(tc.font->GetKerning(items.back().cp, cp));
        if (!blank && !it.space && cp == '\t') it.w = 0;
        items.push_back(it);
      }
      return;
    }
    if (out_of_flow(c)) {
      // (sx, sy) is where the whole inline run starts, not the place in the line, because line
      // positions do not exist yet while flattening.
      queue_out_of_flow(c, sx, sy);
      return;
    }
    const Computed& ec = cv(c);
    // An img is replaced content with a size of its own, so it goes on as an atomic box even when
    // its display is Inline.
    if (ec.display == Display::Inline && c->tag_ != "img") {
      set_scroller(c, parent);
      L(c).displayed = true;
      L(c).frags.clear();
      Edges ed = edges_of(c, cw);
      // Clears the content size as well. finish_inline_boxes() sets it again from the fragments,
      // and a span that gets no fragment keeps a size of 0.
      L(c).box = Rml::Box{};
      for (int s = 0; s < 4; ++s) {
        L(c).box.edges[0][s] = ed.m[s];
        L(c).box.edges[1][s] = ed.b[s];
        L(c).box.edges[2][s] = ed.p[s];
      }
      Item st;
      st.k = Item::Start;
      st.el = c;
      // Left edges only: a margin of 2, a border of 1 and a padding of 4 move the following text
      // by 7. The right edges come with the End item, so a span broken over lines has each of them
      // once.
      st.w = ed.m[3] + ed.b[3] + ed.p[3];
      st.ws = ec.white_space;
      items.push_back(st);
      flatten(c, items, last_space, cw, ch, sx, sy);
      Item en;
      en.k = Item::End;
      en.el = c;
      en.w = ed.m[1] + ed.b[1] + ed.p[1];
      en.ws = ec.white_space;
      items.push_back(en);
      return;
    }
    // atomic inline: inline-block, img, or a block inside an inline
    set_scroller(c, parent);
    Item a;
    a.k = Item::Atomic;
    a.el = c;
    a.ws = cv(parent).white_space;
    // mh and base stay 0 here, which is harmless because measure() reads widths alone.
    if (measuring) {
      // Only its width counts here: it is laid out once, with its line.
      Edges ed = edges_of(c, cw);
      a.mw = atomic_width(c, cw, ed) + ed.h();
    } else {
      layout_atomic(c, cw, ch, a.mw, a.mh, a.base);
    }
    a.w = a.mw;
    items.push_back(a);
    // A blank straight after an atomic box is visible, so it must not be collapsed into one before
    // it.
    last_space = false;
  }

  // Where a line may break between two letters: Chinese and Japanese
  // text. Korean, written with spaces between its words, breaks at them.
  static bool cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
  }
  static bool digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19); }

  // Compares each glyph or atomic with the one before it, looking past span edges, and sets brk on
  // the item that may start a new line. In "ab cd" the mark goes on c, whose predecessor is a
  // space. The white-space mode of the earlier item decides whether wrapping is allowed at all.
  static void mark_breaks(std::vector<Item>& items) {
    int prev = -1;
    char32_t word_end = 0;  // the last letter before the spaces, 0 after an atomic
    for (int j = 0; j < int(items.size()); ++j) {
      Item& it = items[std::size_t(j)];
      if (it.k == Item::Break) {
        // What follows a forced break starts a line anyway, so the two sides are not compared.
        prev = -1;
        word_end = 0;
        continue;
      }
      if (it.k != Item::Glyph && it.k != Item::Atomic) continue;
      if (prev >= 0) {
        const Item& p = items[std::size_t(prev)];
        bool wrap = p.ws == WhiteSpace::Normal || p.ws == WhiteSpace::PreWrap;
        bool ok = false;
        if (wrap) {
          // A number keeps the word after it, its unit or its noun: "4 s", "1 комната".
          if (p.k == Item::Glyph && (p.space || (p.ws == WhiteSpace::PreWrap && p.cp == ' ')))
            ok = !(digit(word_end) && it.k == Item::Glyph);
          else if (p.k == Item::Atomic || it.k == Item::Atomic)
            ok = true;
          else if ((cjk(p.cp) || cjk(it.cp)) && !no_break_before(it.cp) && !no_break_after(p.cp) && p.cp != 0xA0 &&
                   it.cp != 0xA0 && !(digit(p.cp) && cjk(it.cp)))  // a number keeps its counter: 15秒
            ok = true;
          // Spaces stay with the line before, and so does a closing mark or
          // a stop after them ("le jeu :").
          if (it.k == Item::Glyph && (it.space || no_break_before(it.cp))) ok = false;
        }
        if (ok) {
          // Closing edges stay on the line of the text they close, while an opening edge moves
          // down with its text. For a space, End, Start, c the mark goes on Start.
          int b = prev + 1;
          while (b < j && items[std::size_t(b)].k == Item::End) ++b;
          items[std::size_t(b)].brk = true;
        }
      }
      prev = j;
      if (it.k == Item::Atomic)
        word_end = 0;
      else if (!it.space && it.cp != ' ')
        word_end = it.cp;
    }
  }

  // Widest line when lines end only at forced breaks (max_mode) or at each break chance as well.
  // Spaces count only between content, since best is not raised on a space. With 5 px a character,
  // "ab cd" gives 25 in max mode and 10 otherwise.
  static float measure(const std::vector<Item>& items, bool max_mode) {
    float best = 0, cur = 0;
    bool content = false;
    for (const Item& it : items) {
      if (it.k == Item::Break) {
        cur = 0;
        content = false;
        continue;
      }
      if (!max_mode && it.brk) {
        cur = 0;
        content = false;
      }
      if (it.space) {
        if (content) cur += it.w;
        continue;
      }
      cur += it.w;
      if (it.k == Item::Glyph || it.k == Item::Atomic) content = true;
      best = std::max(best, cur);
    }
    return best;
  }

  struct Metrics {
    float top, bottom;
  };  // relative to the baseline (top negative)
  static Metrics strut(const Computed& c) {
    float a = 0, d = 0;
    if (c.font) {
      a = float(c.font->GetFontMetrics().ascent);
      d = float(c.font->GetFontMetrics().descent);
    }
    // Half of what the line height has beyond ascent plus descent goes above and half below. With
    // ascent 16, descent 4 and line height 24, hl is 2 and the result is -18 to 6. A line height
    // smaller than the font makes hl negative and the extent tighter.
    float hl = (c.line_height_px - (a + d)) / 2;
    return {-a - hl, d + hl};
  }

  struct TextFrag {
    // Starts inside out, so the first min and max take over the first line's values.
    float x0 = inf, x1 = -inf, top = inf, bottom = -inf;
  };

  // A text element's glyphs on one line.
  struct TextLine {
    Element* el;
    std::string text;
    // Absolute, like the items they come from; place_text_elements() turns them into offsets from
    // the element.
    float x0, x1;
    float baseline;
    std::vector<PlacedGlyph> glyphs;
    float top, bottom;
  };

  // The run's children flattened to items, with their break chances; the
  // text elements' lines of the last layout cleared.
  std::vector<Item> run_items(Element* container, const std::vector<Element*>& run, float cx, float cy, float cw,
                              float ch) {
    std::vector<Item> items;
    // Starts as true so that blanks at the beginning of the run vanish.
    bool last_space = true;
    // flatten only the children in the run, in order
    for (Element* c : run) {
      flatten_child(container, c, items, last_space, cw, ch, cx, cy);
    }
    mark_breaks(items);
    for (const Item& it : items)
      if (it.k == Item::Glyph) {
        static_cast<Rml::ElementText*>(it.el)->lines_.clear();
        L(it.el).runs.clear();
      }
    return items;
  }

  // The line that starts at item `start`: it ends (end) at a forced break or
  // at the last break chance before its content overflows cw, and the next
  // line starts at `next`.
  struct LineRange {
    std::size_t end, next;
  };
  // With 10 px a character and cw = 35, "ab cd" reaches 30 after the space; c would make it 40, so
  // the line ends at the mark on c and the next one starts there. A word wider than cw overflows,
  // as there is no earlier chance to break. next is always greater than start, so the caller's
  // loop makes progress.
  static LineRange line_range(const std::vector<Item>& items, std::size_t start, float cw) {
    const std::size_t n = items.size();
    std::size_t end = n, next = n;
    float w = 0;
    std::size_t last_brk = start;
    bool content = false;
    std::size_t j = start;
    for (; j < n; ++j) {
      const Item& it = items[j];
      if (it.k == Item::Break) {
        end = j;
        next = j + 1;
        break;
      }
      // A mark on the line's first item is ignored: breaking there would give an empty line and no
      // progress.
      if (j > start && it.brk) last_brk = j;
      float iw = (it.space && !content) ? 0 : it.w;
      // Spaces never cause a break, because they are hidden at the line's end. The 0.01 absorbs
      // rounding, so text in a box shrunk to its exact width does not wrap.
      if (!it.space && (it.k == Item::Glyph || it.k == Item::Atomic) && content && w + iw > cw + 0.01f &&
          last_brk > start) {
        end = last_brk;
        next = last_brk;
        break;
      }
      w += iw;
      if (!it.space && (it.k == Item::Glyph || it.k == Item::Atomic)) content = true;
    }
    if (j == n) {
      end = n;
      next = n;
    }
    return {end, next};
  }

  // shown range: leading and trailing collapsible spaces hidden
  static std::vector<bool> shown_items(const std::vector<Item>& items, std::size_t start, std::size_t end) {
    // Both loops stop at the first glyph or atomic that is not a collapsible space. Span edges are
    // passed over and stay shown, because their padding and border still take room.
    std::vector<bool> shown(end - start, true);
    for (std::size_t k = start; k < end; ++k) {
      if (items[k].k == Item::Glyph && items[k].space)
        shown[k - start] = false;
      else if (items[k].k == Item::Glyph || items[k].k == Item::Atomic)
        break;
    }
    for (std::size_t k = end; k > start; --k) {
      const Item& it = items[k - 1];
      if (it.k == Item::Glyph && it.space)
        shown[k - 1 - start] = false;
      else if (it.k == Item::Glyph || it.k == Item::Atomic)
        break;
    }
    return shown;
  }

  // A line's shown width, whether it holds anything to show (a span with
  // edges counts), and its last glyph (-1: none).
  struct LineContent {
    bool has_content = false;
    float width = 0;
    int last_glyph = -1;
  };
  static LineContent line_content(const std::vector<Item>& items, std::size_t start, std::size_t end,
                                  const std::vector<bool>& shown) {
    LineContent c;
    for (std::size_t k = start; k < end; ++k) {
      if (!shown[k - start]) continue;
      c.width += items[k].w;
      // Hidden spaces were skipped above, so a line of nothing but collapsible blanks has no
      // content.
      if (items[k].k == Item::Glyph || items[k].k == Item::Atomic) c.has_content = true;
      if (items[k].k == Item::Glyph) c.last_glyph = int(k);
    }
    // Letter spacing follows each glyph, but the one at the end is not seen: three glyphs of 10
    // with a spacing of 2 take 34, not 36.
    if (c.last_glyph >= 0) c.width -= cv(items[std::size_t(c.last_glyph)].el).letter_spacing;
    // spans that start on this line
    for (std::size_t k = start; k < end; ++k)
      if (items[k].k == Item::Start) c.has_content = c.has_content || items[k].w > 0;
    return c;
  }

  // A line's top relative to its baseline (negative) and its height.
  struct LineHeight {
    float top, height;
  };
  static LineHeight line_height(const std::vector<Item>& items, std::size_t start, std::size_t end,
                                const std::vector<bool>& shown, const Computed& cc, float xh) {
    // Starting from the container's own strut keeps a line from being lower than the container's
    // line height, however small the text on it.
    Metrics s = strut(cc);
    float top = s.top, bottom = s.bottom, tb_h = 0;
    for (std::size_t k = start; k < end; ++k) {
      const Item& it = items[k];
      if (!shown[k - start]) continue;
      if (it.k == Item::Glyph || it.k == Item::Start) {
        // Uses the metrics of the element's font, not of the face that drew the glyph, so a
        // fallback glyph does not change the line's height.
        Metrics m = strut(cv(it.el));
        top = std::min(top, m.top);
        bottom = std::max(bottom, m.bottom);
      } else if (it.k == Item::Atomic) {
        VAlign va = cv(it.el).vertical_align;
        // Top and bottom boxes are aligned to the finished line, so they can only stretch its
        // height. They leave top, and with it the baseline, untouched.
        if (va == VAlign::Top || va == VAlign::Bottom)
          tb_h = std::max(tb_h, it.mh);
        else if (va == VAlign::Middle) {
          // Centres the box half an x-height above the baseline: with xh = 8 and a height of 20 it
          // reaches from -14 to 6.
          top = std::min(top, -xh / 2 - it.mh / 2);
          bottom = std::max(bottom, -xh / 2 + it.mh / 2);
        } else {
          top = std::min(top, -it.base);
          bottom = std::max(bottom, it.mh - it.base);
        }
      }
    }
    return {top, std::max(bottom - top, tb_h)};
  }

  // place atomics
  void place_atomics(const std::vector<Item>& items, std::size_t start, std::size_t end, float y, float line_h,
                     float baseline, float xh) {
    // Needs the final line height and baseline, because top, bottom and middle boxes are placed
    // from them.
    for (std::size_t k = start; k < end; ++k) {
      const Item& it = items[k];
      if (it.k != Item::Atomic) continue;
      VAlign va = cv(it.el).vertical_align;
      float my;
      if (va == VAlign::Top)
        my = y;
      else if (va == VAlign::Bottom)
        my = y + line_h - it.mh;
      else if (va == VAlign::Middle)
        my = baseline - xh / 2 - it.mh / 2;
      else
        my = baseline - it.base;
      ElementLayout& al = L(it.el);
      // layout_atomic() left the box at a provisional place, so it is moved by the difference to
      // its target. al.x already contains the relative offset; the target has to include it too,
      // or the move would cancel it.
      shift(it.el, it.x + al.box.edges[0][3] + al.rel_dx - al.x, my + al.box.edges[0][0] + al.rel_dy - al.y);
    }
  }

  // spans: fragments. The spans open at the line's start begin at x0, those
  // still open at its end end at x1 (the pen); open_spans is left as open
  // after the line.
  void span_fragments(const std::vector<Item>& items, std::size_t start, std::size_t end,
                      std::vector<Element*>& open_spans, float x0, float x1, float baseline) {
    // Taken before the loop changes open_spans: it collects the spans carried over plus those that
    // start here, including ones that also end here.
    std::vector<Element*> line_spans = open_spans;
    std::map<Element*, std::pair<float, float>> span_x;
    // -inf marks a right end not yet known. If no End item turns up on this line, the fragment
    // runs to the pen.
    for (Element* sp : open_spans) span_x[sp] = {x0, -inf};
    for (std::size_t k = start; k < end; ++k) {
      const Item& it = items[k];
      if (it.k == Item::Start) {
        open_spans.push_back(it.el);
        line_spans.push_back(it.el);
        // Fragments cover the border box, so the margin is skipped here and again at the right
        // end. With the item at 50 and a left margin of 2, the fragment starts at 52.
        span_x[it.el] = {it.x + L(it.el).box.edges[0][3], -inf};
      } else if (it.k == Item::End) {
        span_x[it.el].second = it.x + it.w - L(it.el).box.edges[0][1];
        std::erase(open_spans, it.el);
      }
    }
    for (Element* sp : line_spans) {
      auto& xs = span_x[sp];
      float fx1 = xs.second > -inf / 2 ? xs.second : x1;
      float a = 0, d = 0;
      if (cv(sp).font) {
        a = float(cv(sp).font->GetFontMetrics().ascent);
        d = float(cv(sp).font->GetFontMetrics().descent);
      }
      const Rml::Box& b = L(sp).box;
      // Height comes from ascent and descent plus padding and border, not from the line height.
      // Vertical padding of a span therefore paints over neighbouring lines without pushing them
      // apart.
      float ft = baseline - a - b.edges[2][0] - b.edges[1][0];
      float fb = baseline + d + b.edges[2][2] + b.edges[1][2];
      L(sp).frags.push_back(Rect{xs.first, ft, std::max(0.0f, fx1 - xs.first), fb - ft});
    }
  }

  // text lines
  static void add_text_lines(const std::vector<Item>& items, std::size_t start, std::size_t end,
                             const std::vector<bool>& shown, int last_glyph, float baseline,
                             std::vector<TextLine>& text_lines) {
    // Null at the start of each line, so text that wraps gets a new TextLine per line. The pointer
    // is renewed after each push_back, which may move the vector's contents.
    TextLine* cur = nullptr;
    for (std::size_t k = start; k < end; ++k) {
      const Item& it = items[k];
      if (it.k != Item::Glyph || !shown[k - start]) continue;
      if (!cur || cur->el != it.el) {
        Metrics m = strut(cv(it.el));
        text_lines.push_back(TextLine{it.el, "", it.x, it.x, baseline, {}, baseline + m.top, baseline + m.bottom});
        cur = &text_lines.back();
      }
      utf8_append(cur->text, it.cp);
      cur->glyphs.push_back(PlacedGlyph{it.g, it.x});
      cur->x1 = it.x + it.w;
      // The same trim as in line_content(), so the recorded width agrees with the one used for
      // alignment.
      if (int(k) == last_glyph) cur->x1 -= cv(it.el).letter_spacing;
    }
  }

  // text elements: box = union of their line fragments
  void place_text_elements(const std::vector<TextLine>& text_lines) {
    // Two passes: the element's origin is the top left of all its lines and is known only after
    // the last one, and then each line and glyph is stored relative to it. That is what lets
    // shift() move text by changing x and y alone.
    std::map<Element*, TextFrag> boxes;
    for (auto& tl : text_lines) {
      TextFrag& f = boxes[tl.el];
      f.x0 = std::min(f.x0, tl.x0);
      f.x1 = std::max(f.x1, tl.x1);
      f.top = std::min(f.top, tl.top);
      f.bottom = std::max(f.bottom, tl.bottom);
    }
    for (auto& [el, f] : boxes) {
      ElementLayout& l = L(el);
      l.x = f.x0;
      l.y = f.top;
      l.box = Rml::Box{};
      l.box.content = Rml::Vector2f{f.x1 - f.x0, f.bottom - f.top};
    }
    for (auto& tl : text_lines) {
      ElementLayout& l = L(tl.el);
      auto* t = static_cast<Rml::ElementText*>(tl.el);
      t->lines_.push_back(
          Rml::ElementText::Line{tl.text, Rml::Vector2f{tl.x0 - l.x, tl.baseline - l.y}, tl.x1 - tl.x0});
      TextLineRun run;
      run.baseline = tl.baseline - l.y;
      for (auto& g : tl.glyphs) run.glyphs.push_back(PlacedGlyph{g.glyph, g.x - l.x});
      l.runs.push_back(std::move(run));
    }
  }

  // Lays out a run of inline-level children; returns its height.
  float layout_inline(Element* container, const std::vector<Element*>& run, float cx, float cy, float cw, float ch,
                      float& last_baseline) {
    // Handles one line per turn of the loop below: find its range, hide outer spaces, align, find
    // the height, then place boxes, spans and text. Text boxes and span boxes need all their lines
    // and come after the loop.
    std::vector<Item> items = run_items(container, run, cx, cy, cw, ch);
    const Computed& cc = cv(container);
    float y = cy;
    std::size_t n = items.size();
    std::size_t i = 0;
    std::vector<Element*> open_spans;
    std::vector<TextLine> text_lines;
    while (i < n) {
      const std::size_t start = i;
      const auto [end, next] = line_range(items, start, cw);
      const std::vector<bool> shown = shown_items(items, start, end);
      const LineContent content = line_content(items, start, end, shown);
      // A line with nothing to show takes no height and creates no fragments, but spans that open
      // or close in it must still be tracked for the lines after it.
      if (!content.has_content) {
        for (std::size_t k = start; k < end; ++k) {
          if (items[k].k == Item::Start) open_spans.push_back(items[k].el);
          if (items[k].k == Item::End) std::erase(open_spans, items[k].el);
        }
        i = next;
        continue;
      }
      float offset = 0;
      float free = cw - content.width;
      // Content wider than the box stays at the left edge, and alignment is skipped where the
      // width is unlimited. With 40 px free, centring moves the line by 20.
      if (free > 0 && cw < inf / 2) {
        if (cc.text_align == TextAlign::Center) offset = free / 2;
        if (cc.text_align == TextAlign::Right) offset = free;
      }
      // horizontal positions
      float pen = cx + offset;
      for (std::size_t k = start; k < end; ++k) {
        // Hidden items get a position too but do not move the pen, so what follows closes up.
        items[k].x = pen;
        if (shown[k - start]) pen += items[k].w;
      }
      // vertical metrics
      float xh = cc.font ? float(cc.font->GetFontMetrics().x_height) : 0;
      const LineHeight lh = line_height(items, start, end, shown, cc, xh);
      // lh.top is negative: with y = 100 and a top of -18 the baseline is at 118.
      float baseline = y - lh.top;
      last_baseline = baseline;
      place_atomics(items, start, end, y, lh.height, baseline, xh);
      span_fragments(items, start, end, open_spans, cx + offset, pen, baseline);
      add_text_lines(items, start, end, shown, content.last_glyph, baseline, text_lines);
      y += lh.height;
      i = next;
    }
    place_text_elements(text_lines);
    // inline elements: box = union of fragments
    for (Element* c : run) finish_inline_boxes(c);
    return y - cy;
  }

  // Runs after all lines are placed and gives a span the rectangle around its fragments. It
  // descends through nested spans and stops at atomic boxes, which place_box() has already
  // completed.
  void finish_inline_boxes(Element* e) {
    if (e->is_text_ || !L(e).displayed) return;
    if (cv(e).display == Display::Inline && e->tag_ != "img" && !out_of_flow(e)) {
      ElementLayout& l = L(e);
      if (!l.frags.empty()) {
        float x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
        for (auto& f : l.frags) {
          x0 = std::min(x0, f.x);
          y0 = std::min(y0, f.y);
          x1 = std::max(x1, f.x + f.w);
          y1 = std::max(y1, f.y + f.h);
        }
        l.x = x0;
        l.y = y0;
        const Rml::Box& b = l.box;
        // The fragments include padding and border, so these come off again to get the content
        // size; the clamp covers a span narrower than its own edges.
        l.box.content = Rml::Vector2f{
            std::max(0.0f, x1 - x0 - b.edges[1][1] - b.edges[1][3] - b.edges[2][1] - b.edges[2][3]),
            std::max(0.0f, y1 - y0 - b.edges[1][0] - b.edges[1][2] - b.edges[2][0] - b.edges[2][2])};
      }
      for (auto& c : e->children_) finish_inline_boxes(c.get());
    }
  }

  // ------------------------------------------------------------ intrinsic widths

  // An element's min- and max-content widths, worked out once a layout:
  // nested shrink-to-fit boxes cost in proportion to their number.
  std::unordered_map<const Element*, float> intrinsic_widths[2];
  float intrinsic(Element* e, bool max_mode) {
    auto& known = intrinsic_widths[max_mode ? 1 : 0];
    if (auto it = known.find(e); it != known.end()) return it->second;
    // A counter and not a flag, because measuring a nested box comes back through here and must
    // not end the outer measurement.
    ++measuring;
    ++doc->state_->boxes_sized;
    float best = intrinsic_of(e, max_mode);
    --measuring;
    known.emplace(e, best);
    return best;
  }
  float intrinsic_of(Element* e, bool max_mode) {
    float best = 0;
    std::vector<Element*> run;
    // Neighbouring inline children share lines, so they are measured together; a block child ends
    // the stretch. The unlimited width and the height of -1 make sizes that depend on the
    // container count as unknown.
    auto flush = [&]() {
      if (run.empty()) return;
      std::vector<Item> items;
      bool last_space = true;
      for (Element* c : run) flatten_child(e, c, items, last_space, inf, -1, 0, 0);
      mark_breaks(items);
      best = std::max(best, measure(items, max_mode));
      run.clear();
    };
    for (auto& cp : e->children_) {
      Element* c = cp.get();
      if (!displayed(c) || out_of_flow(c)) continue;
      if (block_level(c)) {
        flush();
        Edges ed = edges_of(c, inf);
        // A pixel width needs no look at the content. With 10 px padding on each side, width 100
        // gives 120 for a content box and 100 for a border box.
        float w = cv(c).width.k == Len::Px ? cv(c).width.v + (cv(c).border_box ? 0 : ed.pbh())
                                           : intrinsic(c, max_mode) + ed.pbh();
        best = std::max(best, w + ed.m[1] + ed.m[3]);
      } else {
        run.push_back(c);
      }
    }
    flush();
    return best;
  }

  float shrink_to_fit(Element* e, float avail) {
    float mx = intrinsic(e, true);
    float mn = intrinsic(e, false);
    // With a minimum of 40 and a maximum of 200, 120 px of room gives 120, 20 px gives 40 and 500
    // px gives 200.
    return std::min(std::max(mn, avail), mx);
  }

  // Natural size in pixels. A sprite attribute takes precedence, and an unknown sprite does not
  // fall back to src. On false, w and h are left as they were, so the caller sets them beforehand.
  bool image_size(Element* e, float& w, float& h) {
    std::string sprite = e->GetAttribute("sprite");
    if (!sprite.empty()) {
      // Searched from the last sheet back, so a later sheet's sprite replaces an earlier one of
      // the same name.
      for (auto it = doc->state_->sheets.rbegin(); it != doc->state_->sheets.rend(); ++it) {
        auto f = (*it)->sprites.find(sprite);
        if (f != (*it)->sprites.end()) {
          // A sprite 64 wide at resolution 2 is 32 dp, which is 48 px at a ratio of 1.5.
          w = f->second.w / f->second.resolution * dp;
          h = f->second.h / f->second.resolution * dp;
          return true;
        }
      }
      log_once("unknown sprite \"" + sprite + "\"");
      return false;
    }
    std::string src = e->GetAttribute("src");
    if (!src.empty()) {
      int t = texture_index(join_path(doc->source_path_, src));
      if (t >= 0 && texture(t).handle) {
        w = float(texture(t).dims.x) * dp;
        h = float(texture(t).dims.y) * dp;
        return true;
      }
    }
    return false;
  }

  // An atomic inline's content width (and, for an image, its height).
  float atomic_width(Element* e, float cw, const Edges& ed, float ch = -1, float* img_h = nullptr) {
    const Computed& c = cv(e);
    float base_w = cw >= inf / 2 ? -1 : cw;
    float w;
    if (e->tag_ == "img") {
      float iw = 0, ih = 0;
      image_size(e, iw, ih);
      bool dw = c.width.definite(base_w), dh = c.height.definite(ch);
      w = dw ? c.width.resolve(base_w) : iw;
      float h = dh ? c.height.resolve(ch) : ih;
      // One given side scales the other to keep the proportions: a 40 by 20 image with width 100
      // becomes 50 high. With both given, the image is stretched. The tests for > 0 avoid dividing
      // by the size of an image that was not found.
      if (dw && !dh && iw > 0) h = ih * w / iw;
      if (dh && !dw && ih > 0) w = iw * h / ih;
      if (img_h) *img_h = h;
    } else if (c.width.definite(base_w)) {
      w = c.width.resolve(base_w) - (c.border_box ? ed.pbh() : 0);
    } else {
      float avail = (cw >= inf / 2 ? inf : cw) - ed.h();
      w = shrink_to_fit(e, avail);
    }
    return clamp_w(e, std::max(0.0f, w), base_w, ed);
  }

  void layout_atomic(Element* e, float cw, float ch, float& mw, float& mh, float& base) {
    ++doc->state_->boxes_sized;
    const Computed& c = cv(e);
    Edges ed = edges_of(e, cw);
    float h = -1;
    float w = atomic_width(e, cw, ed, ch, &h);
    // h is still negative for anything but an img, whose height atomic_width() has set. If it
    // stays -1, the content decides.
    if (h < 0 && c.height.definite(ch)) h = c.height.resolve(ch) - (c.border_box ? ed.pbv() : 0);
    // The final place depends on the line, which needs this box's size first, so it is laid out
    // near the origin and moved by place_atomics().
    place_box(e, ed, ed.m[3], ed.m[0], w, h, cw, ch);
    ElementLayout& l = L(e);
    Rml::Vector2f bs = l.box.GetSize(Rml::BoxArea::Border);
    mw = bs.x + ed.m[1] + ed.m[3];
    mh = bs.y + ed.m[0] + ed.m[2];
    bool visible = c.overflow_x == Overflow::Visible && c.overflow_y == Overflow::Visible;
    // The baseline is that of the last line inside, measured from the margin top. Images, boxes
    // that clip and boxes without text stand with their bottom margin edge on the line's baseline.
    base = (l.baseline >= 0 && visible && e->tag_ != "img") ? ed.m[0] + l.baseline : mh;
  }

  float clamp_w(Element* e, float w, float base, const Edges& ed) {
    const Computed& c = cv(e);
    float adj = c.border_box ? ed.pbh() : 0;
    if (c.max_width.k != Len::None && c.max_width.definite(base)) w = std::min(w, c.max_width.resolve(base) - adj);
    // Applied after the maximum, so the minimum wins when the two conflict. adj turns a border-box
    // limit into a content limit: max-width 100 with 20 px of padding and border allows 80 of
    // content.
    if (c.min_width.definite(base)) w = std::max(w, c.min_width.resolve(base) - adj);
    return std::max(0.0f, w);
  }
  float clamp_h(Element* e, float h, float base, const Edges& ed) {
    const Computed& c = cv(e);
    float adj = c.border_box ? ed.pbv() : 0;
    if (c.max_height.k != Len::None && c.max_height.definite(base)) h = std::min(h, c.max_height.resolve(base) - adj);
    if (c.min_height.definite(base)) h = std::max(h, c.min_height.resolve(base) - adj);
    return std::max(0.0f, h);
  }

  // ------------------------------------------------------------ blocks

  // Lays out e with its border box at (bx, by), content width cw and height ch (< 0: auto).
  void place_box(Element* e, const Edges& ed, float bx, float by, float cw, float ch, float cb_w, float cb_h) {
    // Needs the final width and position of the border box, because children are placed in
    // absolute coordinates straight away. A box can be placed more than once, so what the previous
    // round left is cleared first.
    ElementLayout& l = L(e);
    l.displayed = true;
    l.x = bx;
    l.y = by;
    l.frags.clear();
    l.runs.clear();
    l.baseline = -1;
    l.scroll_container = scroll_container(e);
    for (int s = 0; s < 4; ++s) {
      l.box.edges[0][s] = ed.m[s];
      l.box.edges[1][s] = ed.b[s];
      l.box.edges[2][s] = ed.p[s];
    }
    float cx = bx + ed.b[3] + ed.p[3], cy = by + ed.b[0] + ed.p[0];
    float content_h = flow(e, cx, cy, cw, ch);
    // Only an auto height is clamped here, because it is not known before flow() returns.
    float h = ch >= 0 ? ch : clamp_h(e, content_h, cb_h, ed);
    l.box.content = Rml::Vector2f{cw, h};
    const Computed& c = cv(e);
    l.rel_dx = l.rel_dy = 0;
    if (c.position == Position::Relative) {
      float base_w = cb_w >= inf / 2 ? -1 : cb_w;
      // When both sides are set, left wins over right, and below top wins over bottom.
      float dx = !c.left.is_auto() ? c.left.resolve(base_w) : !c.right.is_auto() ? -c.right.resolve(base_w) : 0;
      float dy = !c.top.is_auto() ? c.top.resolve(cb_h) : !c.bottom.is_auto() ? -c.bottom.resolve(cb_h) : 0;
      // Done after the children are placed, so the whole subtree moves together. The offset is
      // kept in rel_dx and rel_dy for place_atomics(), which has to preserve it.
      shift(e, dx, dy);
      l.rel_dx = dx;
      l.rel_dy = dy;
    }
    // Absolute descendants come last: their reference is this box's padding area, final only now
    // that the height is known and the relative offset applied.
    if (c.position != Position::Static) {
      auto it = pending.find(e);
      if (it != pending.end()) {
        // The list is moved out and its entry erased before the loop, because laying out these
        // elements can add entries to pending and invalidate the iterator.
        std::vector<Pending> list = std::move(it->second);
        pending.erase(it);
        Rect pb{l.x + ed.b[3], l.y + ed.b[0], l.box.GetSize(Rml::BoxArea::Padding).x,
                l.box.GetSize(Rml::BoxArea::Padding).y};
        for (auto& p : list) layout_absolute(p.e, e, pb, p.sx, p.sy);
      }
    }
  }

  // Stacks e's children from cy downwards and returns the height used. Neighbouring vertical
  // margins are added, not merged: a bottom margin of 10 followed by a top margin of 20 leaves a
  // gap of 30.
  float flow(Element* e, float cx, float cy, float cw, float ch) {
    float cursor = cy;
    std::vector<Element*> run;
    float last_base = -1;
    // Lays out the inline children gathered so far as one block of lines. It must run before
    // anything that reads or moves the cursor, and once more after the loop.
    auto flush = [&]() {
      if (run.empty()) return;
      float b = -1;
      float h = layout_inline(e, run, cx, cursor, cw, ch, b);
      if (b >= 0 && h > 0) last_base = b;
      cursor += h;
      run.clear();
    };
    for (auto& cp : e->children_) {
      Element* c = cp.get();
      if (!displayed(c)) {
        hide_subtree(c);
        continue;
      }
      if (!c->is_text_ && out_of_flow(c)) {
        flush();
        // After the flush the cursor is below the inline content that precedes the element, which
        // becomes its fallback position.
        queue_out_of_flow(c, cx, cursor);
        continue;
      }
      if (block_level(c)) {
        flush();
        set_scroller(c, e);
        layout_in_flow_block(c, cx, cursor, cw, ch);
        ElementLayout& cl = L(c);
        if (cl.baseline >= 0 && !cl.scroll_container) last_base = cl.y + cl.baseline;
        cursor = cl.y - cl.box.edges[0][0] + cl.box.GetSize(Rml::BoxArea::Margin).y;
        if (cv(c).position == Position::Relative) {
          // the flow is not moved by relative offsets
          const Computed& cc = cv(c);
          float dy = !cc.top.is_auto() ? cc.top.resolve(ch) : !cc.bottom.is_auto() ? -cc.bottom.resolve(ch) : 0;
          // cl.y includes the relative offset, so it is taken out again: a block moved down by 10
          // must not push the next one down by 10.
          cursor -= dy;
        }
        continue;
      }
      run.push_back(c);
    }
    flush();
    ElementLayout& l = L(e);
    // Stored relative to the border top, so it stays right when the box is shifted; -1 means no
    // baseline.
    l.baseline = last_base >= 0 ? last_base - l.y : -1;
    return cursor - cy;
  }

  void layout_in_flow_block(Element* e, float mx, float my, float cw, float ch) {
    const Computed& c = cv(e);
    Edges ed = edges_of(e, cw);
    float w;
    bool definite = c.width.definite(cw);
    if (definite)
      w = c.width.resolve(cw) - (c.border_box ? ed.pbh() : 0);
    else
      w = cw - ed.h();
    w = clamp_w(e, w, cw, ed);
    // A box that fills the width has nothing to share out. When the width was given or clamped,
    // auto margins take the rest: 300 in a container of 500 without padding gets 100 on each side.
    // Free space below 0 counts as 0, so the box never moves left of the container.
    if (definite || w != cw - ed.h()) {
      float free = cw - w - ed.pbh() - (ed.mauto[3] ? 0 : ed.m[3]) - (ed.mauto[1] ? 0 : ed.m[1]);
      if (ed.mauto[3] && ed.mauto[1])
        ed.m[3] = ed.m[1] = std::max(0.0f, free / 2);
      else if (ed.mauto[3])
        ed.m[3] = std::max(0.0f, free);
    }
    // -1 means auto: place_box() then uses the content's height and clamps it itself.
    float h = c.height.definite(ch) ? c.height.resolve(ch) - (c.border_box ? ed.pbv() : 0) : -1;
    if (h >= 0) h = clamp_h(e, std::max(0.0f, h), ch, ed);
    place_box(e, ed, mx + ed.m[3], my + ed.m[0], w, h, cw, ch);
  }

  // Places an out-of-flow box against the rectangle cbr. A null cb means the viewport, and the
  // document box itself comes through here that way.
  void layout_absolute(Element* e, Element* cb, Rect cbr, float sx, float sy) {
    if (!displayed(e)) {
      hide_subtree(e);
      return;
    }
    const Computed& c = cv(e);
    L(e).cb = cb;
    // Follows the containing block and not the parent, so scrolling a box between the two does not
    // move or clip the element. With no scroller at all, fixed elements stay put.
    L(e).scroller = (c.position == Position::Fixed || !cb) ? nullptr : (scroll_container(cb) ? cb : L(cb).scroller);
    float W = cbr.w, H = cbr.h;
    Edges ed = edges_of(e, W);
    bool hl = !c.left.is_auto(), hr = !c.right.is_auto();
    float lft = c.left.resolve(W), rgt = c.right.resolve(W);
    float w;
    if (e->tag_ == "img") {
      float mw, mh, base;
      // Used for its size only: the image's proportions are worked out there, and the place_box()
      // call below lays it out again at the real position.
      layout_atomic(e, W, H, mw, mh, base);
      w = L(e).box.content.x;
    } else if (c.width.definite(W)) {
      w = c.width.resolve(W) - (c.border_box ? ed.pbh() : 0);
    } else if (hl && hr) {
      // Both sides pinned and no width given: the box stretches. In 500 px with left 10 and right
      // 20 and no edges it is 470 wide.
      w = W - lft - rgt - ed.h();
    } else {
      w = shrink_to_fit(e, W - (hl ? lft : 0) - (hr ? rgt : 0) - ed.h());
    }
    w = clamp_w(e, w, W, ed);
    if (hl && hr && c.width.definite(W) && ed.mauto[1] && ed.mauto[3]) {
      // Centres a box between its two offsets: 300 wide in 500, both offsets 0, gives margins of
      // 100.
      float free = W - lft - rgt - w - ed.pbh();
      ed.m[1] = ed.m[3] = free / 2;
    }
    // Left is preferred, then right, then the static position. With W = 500, right 10 and a plain
    // box of 100, the border box starts at 390.
    float bx = hl ? cbr.x + lft + ed.m[3] : hr ? cbr.x + W - rgt - ed.m[1] - w - ed.pbh() : sx + ed.m[3];
    bool ht = !c.top.is_auto(), hb = !c.bottom.is_auto();
    float tp = c.top.resolve(H), bt = c.bottom.resolve(H);
    float h = -1;
    if (e->tag_ == "img")
      h = L(e).box.content.y;
    else if (c.height.definite(H))
      h = c.height.resolve(H) - (c.border_box ? ed.pbv() : 0);
    else if (ht && hb)
      h = W >= 0 ? H - tp - bt - ed.v() : -1;
    if (h >= 0) h = clamp_h(e, h, H, ed);
    if (ht && hb && c.height.definite(H) && ed.mauto[0] && ed.mauto[2]) {
      float free = H - tp - bt - h - ed.pbv();
      ed.m[0] = ed.m[2] = free / 2;
    }
    float by = ht ? cbr.y + tp + ed.m[0] : sy + ed.m[0];
    place_box(e, ed, bx, by, w, h, W, H);
    // Placing from the bottom needs the height, which may depend on the content. The box is
    // therefore laid out at the static position first and then moved: with H = 400, bottom 10 and
    // a height of 50 it ends up at 340 below the containing block's top.
    if (!ht && hb) {
      float bh = L(e).box.GetSize(Rml::BoxArea::Border).y;
      shift(e, 0, cbr.y + H - bt - ed.m[2] - bh - L(e).y);
    }
  }

  // ------------------------------------------------------------ extents

  static bool inside(const Element* e, const Element* ancestor) {
    for (; e; e = e->parent_)
      if (e == ancestor) return true;
    return false;
  }

  // Finds how far the content reaches from the top left of the padding box, and limits the scroll
  // position to that. It reads finished positions, so it must follow all placing and shifting.
  void extents(Element* e) {
    ElementLayout& l = L(e);
    if (!l.displayed) return;
    for (auto& c : e->children_) extents(c.get());
    if (e->is_text_) return;
    float ox = l.x + l.box.edges[1][3], oy = l.y + l.box.edges[1][0];
    float ew = 0, eh = 0;
    std::function<void(Element*)> walk = [&](Element* p) {
      for (auto& cp : p->children_) {
        Element* d = cp.get();
        ElementLayout& dl = L(d);
        if (!dl.displayed) continue;
        if (!d->is_text_) {
          Position pos = cv(d).position;
          if (pos == Position::Fixed) continue;
          // An absolute box whose containing block lies outside e does not scroll with e, so it
          // does not add to e's extent.
          if (pos == Position::Absolute && dl.cb != e && !inside(dl.cb, e)) continue;
        }
        if (d->is_text_) {
          auto* t = static_cast<Rml::ElementText*>(d);
          for (auto& ln : t->lines_) ew = std::max(ew, dl.x + ln.position.x + ln.width - ox);
          eh = std::max(eh, dl.y + dl.box.content.y - oy);
          continue;
        }
        bool inline_box = cv(d).display == Display::Inline && d->tag_ != "img" && pos_static_or_rel(d);
        if (inline_box) {
          for (auto& f : dl.frags) {
            ew = std::max(ew, f.x + f.w - ox);
            eh = std::max(eh, f.y + f.h - oy);
          }
        } else {
          bool in_flow = !out_of_flow(d);
          Rml::Vector2f s = dl.box.GetSize(Rml::BoxArea::Border);
          // In-flow boxes count with their right and bottom margins, so the gap after the last one
          // can be scrolled into view; out-of-flow boxes end at their border.
          float r = dl.x + s.x + (in_flow ? dl.box.edges[0][1] : 0);
          float b = dl.y + s.y + (in_flow ? dl.box.edges[0][2] : 0);
          ew = std::max(ew, r - ox);
          eh = std::max(eh, b - oy);
          // What is inside a nested scroll container is clipped there and cannot enlarge this one.
          if (dl.scroll_container) continue;
        }
        walk(d);
      }
    };
    walk(e);
    l.extent_w = ew > 0 ? ew + l.box.edges[2][1] : 0;
    l.extent_h = eh > 0 ? eh + l.box.edges[2][2] : 0;
    float max_scroll = std::max(
        0.0f, std::max(l.box.GetSize(Rml::BoxArea::Padding).y, l.extent_h) - l.box.GetSize(Rml::BoxArea::Padding).y);
    // With a padding height of 100 and an extent of 250 the limit is 150. When content shrinks, a
    // position beyond the new limit is pulled back.
    l.scroll_top = std::clamp(l.scroll_top, 0.0f, max_scroll);
  }
  static bool pos_static_or_rel(const Element* d) {
    return cv(d).position == Position::Static || cv(d).position == Position::Relative;
  }

  void run() {
    // All results of the last layout are cleared first, so an element this pass does not reach
    // stays hidden and cannot be drawn at an old position. scroll_top is kept on purpose across
    // layouts.
    std::function<void(Element*)> reset = [&](Element* e) {
      ElementLayout& l = *e->layout_;
      l.displayed = false;
      l.frags.clear();
      l.runs.clear();
      l.cb = nullptr;
      if (auto* t = dynamic_cast<Rml::ElementText*>(e)) t->lines_.clear();
      for (auto& c : e->children_) reset(c.get());
    };
    reset(doc);
    if (!displayed(doc)) {
      hide_subtree(doc);
      return;
    }
    L(doc).scroller = nullptr;
    layout_absolute(doc, nullptr, Rect{0, 0, vw, vh}, 0, 0);
    // Laying out one of these can add more, so the loop runs until none is left. The entry is
    // copied and removed first, because the vector may grow during the call.
    while (!fixed.empty()) {
      Pending p = fixed.back();
      fixed.pop_back();
      layout_absolute(p.e, nullptr, Rect{0, 0, vw, vh}, p.sx, p.sy);
    }
    // absolutes whose containing block was never laid out (hidden) are left hidden
    extents(doc);
  }
};

}  // namespace

// Brings the layout records of the whole tree up to date. A new Layouter each time means that no
// queue or cached width carries over from the previous layout.
void layout_document(Rml::ElementDocument* doc) {
  Layouter lay;
  lay.doc = doc;
  lay.vw = doc->context_ ? float(doc->context_->dimensions_.x) : 0;
  lay.vh = doc->context_ ? float(doc->context_->dimensions_.y) : 0;
  lay.dp = doc->context_ ? doc->context_->dp_ratio_ : 1;
  lay.run();
}

// In unscrolled layout coordinates; subtract scroll_offset_y(e) from y to get the place on screen.
Rect border_rect(const Rml::Element* e) {
  const ElementLayout& l = *e->layout_;
  Rml::Vector2f s = l.box.GetSize(Rml::BoxArea::Border);
  return Rect{l.x, l.y, s.x, s.y};
}

// Sums the scroll positions of the containers around e, without e's own: inside a box scrolled by
// 20 within one scrolled by 30 the result is 50.
float scroll_offset_y(const Rml::Element* e) {
  float s = 0;
  for (const Rml::Element* p = e->layout_->scroller; p; p = p->layout_->scroller) s += p->layout_->scroll_top;
  return s;
}

// Intersects the padding boxes of all scroll containers around e, each taken where its own
// ancestors have scrolled it. Without such a container it returns false and leaves clip untouched.
// Boxes that do not overlap give a size of 0, so nothing shows.
bool clip_rect(const Rml::Element* e, Rect& clip) {
  bool any = false;
  float x0 = -inf, y0 = -inf, x1 = inf, y1 = inf;
  for (const Rml::Element* p = e->layout_->scroller; p; p = p->layout_->scroller) {
    const ElementLayout& l = *p->layout_;
    float px = l.x + l.box.edges[1][3];
    float py = l.y + l.box.edges[1][0] - scroll_offset_y(p);
    Rml::Vector2f s = l.box.GetSize(Rml::BoxArea::Padding);
    x0 = std::max(x0, px);
    y0 = std::max(y0, py);
    x1 = std::min(x1, px + s.x);
    y1 = std::min(y1, py + s.y);
    any = true;
  }
  if (any) clip = Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  return any;
}

}  // namespace ui
