// The head-up overlay.
#include "tesk2/video/hud.h"

#include <algorithm>
#include <cstring>

#include "tesk2/video/picture.h"

namespace t2hud {
namespace {

// Recognises screen furniture in a tile map and draws text and flags over the picture. The placing
// functions and both larger drawing functions first ask centre_box, and give up when its tile
// pairs are absent. The placing functions read tile columns alone, draw_streak writes with the
// tile set's own characters or the built-in font, and draw measures each plate from the bitmap's
// pixels before rebuilding it around the text. The bitmap must therefore already hold the finished
// picture when draw runs. Nothing is remembered between calls.
struct glyph {
  char c;
  uint8_t rows[10];
};

// Rows run top to bottom and bit 0x40 is the leftmost of seven columns. There are no lower-case
// letters, so such characters leave an 8-pixel gap.
const glyph k_font[] = {
    {'A', {0x3E, 0x77, 0x77, 0x77, 0x77, 0x7F, 0x77, 0x77, 0x77, 0x77}},
    {'B', {0x7E, 0x77, 0x77, 0x77, 0x7E, 0x77, 0x77, 0x77, 0x77, 0x7E}},
    {'C', {0x3F, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x3F}},
    {'D', {0x7E, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x7E}},
    {'E', {0x7F, 0x70, 0x70, 0x70, 0x7E, 0x70, 0x70, 0x70, 0x70, 0x7F}},
    {'F', {0x7F, 0x70, 0x70, 0x70, 0x7E, 0x70, 0x70, 0x70, 0x70, 0x70}},
    {'G', {0x3F, 0x70, 0x70, 0x70, 0x77, 0x77, 0x77, 0x77, 0x77, 0x3F}},
    {'H', {0x77, 0x77, 0x77, 0x77, 0x7F, 0x77, 0x77, 0x77, 0x77, 0x77}},
    {'I', {0x3E, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x3E}},
    {'J', {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x77, 0x77, 0x77, 0x3E}},
    {'K', {0x77, 0x77, 0x76, 0x76, 0x7C, 0x7C, 0x76, 0x77, 0x77, 0x77}},
    {'L', {0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x7F}},
    {'M', {0x63, 0x77, 0x7F, 0x7F, 0x6B, 0x63, 0x63, 0x63, 0x63, 0x63}},
    {'N', {0x73, 0x7B, 0x7B, 0x7F, 0x7F, 0x6F, 0x6F, 0x67, 0x67, 0x63}},
    {'O', {0x3E, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x3E}},
    {'P', {0x7E, 0x77, 0x77, 0x77, 0x77, 0x7E, 0x70, 0x70, 0x70, 0x70}},
    {'Q', {0x3E, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x76, 0x3D}},
    {'R', {0x7E, 0x77, 0x77, 0x77, 0x77, 0x7E, 0x76, 0x77, 0x77, 0x77}},
    {'S', {0x3F, 0x70, 0x70, 0x70, 0x3E, 0x07, 0x07, 0x07, 0x07, 0x7E}},
    {'T', {0x7F, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C}},
    {'U', {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x3E}},
    {'V', {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x36, 0x3E, 0x1C}},
    {'W', {0x63, 0x63, 0x63, 0x63, 0x63, 0x6B, 0x7F, 0x7F, 0x77, 0x63}},
    {'X', {0x77, 0x77, 0x36, 0x3E, 0x1C, 0x1C, 0x3E, 0x36, 0x77, 0x77}},
    {'Y', {0x77, 0x77, 0x77, 0x77, 0x3E, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C}},
    {'Z', {0x7F, 0x07, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0x70, 0x70, 0x7F}},
    {'0', {0x3E, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x3E}},
    {'1', {0x1C, 0x3C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x3E}},
    {'2', {0x3E, 0x77, 0x07, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0x70, 0x7F}},
    {'3', {0x7E, 0x07, 0x07, 0x07, 0x3E, 0x07, 0x07, 0x07, 0x07, 0x7E}},
    {'4', {0x77, 0x77, 0x77, 0x77, 0x7F, 0x07, 0x07, 0x07, 0x07, 0x07}},
    {'5', {0x7F, 0x70, 0x70, 0x70, 0x7E, 0x07, 0x07, 0x07, 0x07, 0x7E}},
    {'6', {0x3F, 0x70, 0x70, 0x70, 0x7E, 0x77, 0x77, 0x77, 0x77, 0x3E}},
    {'7', {0x7F, 0x07, 0x07, 0x07, 0x0E, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C}},
    {'8', {0x3E, 0x77, 0x77, 0x77, 0x3E, 0x77, 0x77, 0x77, 0x77, 0x3E}},
    {'9', {0x3E, 0x77, 0x77, 0x77, 0x77, 0x3F, 0x07, 0x07, 0x07, 0x7E}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x1C}},
    {'-', {0x00, 0x00, 0x00, 0x00, 0x3E, 0x3E, 0x00, 0x00, 0x00, 0x00}},
    {'!', {0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x00, 0x1C, 0x1C}},
    {'?', {0x3E, 0x77, 0x07, 0x07, 0x0E, 0x1C, 0x1C, 0x00, 0x1C, 0x1C}},
};

const glyph* find_glyph(char c) {
  for (const glyph& g : k_font)
    if (g.c == c) return &g;
  // Null also covers the space, which has no entry; draw_text relies on that to skip its pixels.
  return nullptr;
}

// A character is two tiles stacked, the upper in tile row 1 and the lower in row 2.
struct streak_glyph {
  char c;
  uint16_t upper, lower;
};
// Halves are shared where shapes agree: 0, 6 and 8 have the same lower tile 0x91C, and 0 and 9 the
// same upper tile 0x91B.
const streak_glyph k_streak[] = {
    {'0', 0x91B, 0x91C}, {'1', 0x91D, 0x91E}, {'2', 0x91F, 0x920}, {'3', 0x921, 0x922}, {'4', 0x923, 0x924},
    {'5', 0x925, 0x926}, {'6', 0x927, 0x91C}, {'7', 0x928, 0x929}, {'8', 0x92A, 0x91C}, {'9', 0x91B, 0x92B},
    {'I', 0x901, 0x91E}, {'N', 0x94D, 0x946}, {'S', 0x951, 0x952}, {'W', 0x956, 0x957},
};

// Tile numbers expected side by side in row 1. Some are upper halves from k_streak: 2305 is 0x901
// (I) and 2381 is 0x94D (N).
const uint16_t k_champion[8] = {2364, 2373, 2331, 2380, 2366, 2305, 2331, 2381};

// Positions off the 64 by 64 map, or a missing map, give 0, which blank counts as empty, so
// callers may probe c + 1 without checking.
uint16_t tile_word(const vexos24_tile& t, int row, int col) {
  if (!t.tile_ram || row < 0 || row >= 64 || col < 0 || col >= 64) return 0;
  return t.tile_ram[row * 64 + col];
}
// The mask drops bits 5, 14 and 15, so tile numbers 0 and 0x20 are both empty whatever the top two
// bits hold.
bool blank(uint16_t w) { return (w & 0x3FDF) == 0; }
bool shown(const vexos24_tile& t, int col) { return !blank(tile_word(t, 1, col)) || !blank(tile_word(t, 2, col)); }

// The centre box between the plates; left and right tile columns.
bool centre_box(const vexos24_tile& t, int& left, int& right) {
  // A pair counts when rows 6 and 7 both hold a non-empty tile followed by its successor, for
  // example 0x500 then 0x501.
  auto pair_ok = [&](int c) {
    for (int row = 6; row <= 7; ++row) {
      uint16_t a = tile_word(t, row, c), b = tile_word(t, row, c + 1);
      if (blank(a) || (b & 0x3FFF) != ((a & 0x3FFF) + 1)) return false;
    }
    return true;
  };
  // These four pairs are the least that must be there; left and right stay unset on failure.
  for (int c : {22, 24, 36, 38})
    if (!pair_ok(c)) return false;
  left = 22;
  // Grows outwards and stops at the first gap: pairs at 20 and 18 but none at 16 give left 18,
  // even if 14 matches.
  for (int c : {20, 18, 16, 14}) {
    if (!pair_ok(c)) break;
    left = c;
  }
  right = 39;
  for (int c : {40, 42, 44}) {
    if (!pair_ok(c)) break;
    right = c + 1;
  }
  return true;
}

// Finds the k_champion run within one side's columns, then stretches last over what follows it.
// One empty column is bridged, two in a row end it: with last at 7, column 9 still joins if column
// 8 is empty, but not if 9 is empty too.
bool champion_raw(const vexos24_tile& t, int side, int& first, int& last) {
  int lo = side == 0 ? 0 : 35, hi = side == 0 ? 26 : 63;
  for (int start = lo; start + 7 <= hi; ++start) {
    bool match = true;
    for (int k = 0; k < 8 && match; ++k) match = (tile_word(t, 1, start + k) & 0x3FFF) == k_champion[k];
    if (!match) continue;
    last = start + 7;
    for (int c = start + 8; c <= hi; ++c) {
      if (shown(t, c))
        last = c;
      else if (c - last >= 2)
        break;
    }
    first = start;
    return true;
  }
  return false;
}

// Clips to the bitmap, so outlines and tiles may hang over its edges.
inline void put(bitmap_rgb32& bm, int x, int y, uint32_t c) {
  if (x >= 0 && y >= 0 && x < bm.width && y < bm.height) bm.pix(y, x) = c;
}

void draw_tile(const vexos24_tile& t, bitmap_rgb32& bm, int x, int y, uint16_t w) {
  size_t base = size_t(w & 0x3FFF) * 16;
  uint32_t line = (((w | 0x8000u) >> 7) & 0xFF) * 16;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      size_t wi = base + size_t(r) * 2 + size_t(c >> 2);
      uint16_t cw = (t.char_ram && wi < t.char_words) ? t.char_ram[wi] : 0;
      uint32_t p = (cw >> (12 - 4 * (c & 3))) & 15;
      if (p && t.pens) put(bm, x + c, y + r, t.pens[(line + p) & 0x1FFF]);
    }
}

// Draw_streak uses this to tell whether a character's graphics are loaded; absent memory counts as
// blank.
bool char_blank(const vexos24_tile& t, uint16_t w) {
  size_t base = size_t(w & 0x3FFF) * 16;
  for (size_t i = 0; i < 16; ++i)
    if (t.char_ram && base + i < t.char_words && t.char_ram[base + i]) return false;
  return true;
}

}  // namespace

// Sums the advances, including the empty column after a 7-pixel glyph: "W 5" is 8 + 4 + 8 = 20,
// though its last lit column is at most 18. Callers that align the right edge allow for that one
// pixel.
int text_width(const std::string& text) {
  int w = 0;
  for (char c : text) w += c == ' ' ? 4 : 8;
  return w;
}

void draw_text(bitmap_rgb32& bm, const std::string& text, int& x, int y) {
  // Anything outside the glyph reads as unlit, so the edge tests below need no special case at its
  // borders.
  auto bit = [](const glyph* g, int i, int j) {
    return g && i >= 0 && i < 10 && j >= 0 && j < 7 && (g->rows[i] & (0x40 >> j));
  };
  // The black outline goes down first, because each lit pixel blackens its eight neighbours,
  // including lit ones of the same letter. It reaches one pixel beyond the glyph on each side.
  int cx = x;
  for (char c : text) {
    const glyph* g = find_glyph(c);
    for (int i = 0; i < 10 && g; ++i)
      for (int j = 0; j < 7; ++j)
        if (bit(g, i, j))
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) put(bm, cx + j + dx, y + i + dy, 0xFF000000u);
    cx += c == ' ' ? 4 : 8;
  }
  cx = x;
  for (char c : text) {
    const glyph* g = find_glyph(c);
    for (int i = 0; i < 10 && g; ++i)
      for (int j = 0; j < 7; ++j) {
        if (!bit(g, i, j)) continue;
        uint32_t col;
        // Pixels with nothing above or to the left get the grey highlight, those with a lit right
        // neighbour the middle colour, and right edges the dark one. The top bar of T is thus grey
        // at column 0, middle at 1 to 5 and dark at 6.
        if (!bit(g, i - 1, j) && !bit(g, i, j - 1))
          col = 0xFFB8B8B8u;
        else if (bit(g, i, j + 1))
          col = 0xFFB88200u;
        else
          col = 0xFFA03A00u;
        put(bm, cx + j, y + i, col);
      }
    cx += c == ' ' ? 4 : 8;
  }
  // Hands back the position after the last advance, so the caller can continue the line.
  x = cx;
}

bool champion_at(const vexos24_tile& t, int side, int& first, int& last) {
  int l, r;
  if (!centre_box(t, l, r)) return false;
  return champion_raw(t, side, first, last);
}

bool challenger_at(const vexos24_tile& t, int side, int& first, int& last) {
  int l, r, f, e;
  if (!centre_box(t, l, r)) return false;
  // The other side must show the k_champion run; without it this side's tiles are not taken for a
  // challenger.
  if (!champion_raw(t, 1 - side, f, e)) return false;
  int lo = side == 0 ? 0 : 35, hi = side == 0 ? 26 : 63;
  bool any = false;
  for (int c = lo; c <= hi; ++c)
    if (shown(t, c)) {
      if (!any) first = c;
      last = c;
      any = true;
    }
  return any;
}

bool streak_place(const vexos24_tile& t, int side, int n, int& first, int& last) {
  int l, r;
  if (n <= 0 || !centre_box(t, l, r)) return false;
  // Text of n tiles starts at column 2 on the left and ends at column 59 on the right: n = 5
  // covers 2 to 6 or 55 to 59. Draw_streak's tile positions match this.
  int b = side == 0 ? 2 : 60 - n;
  int e = std::min(n + b - 1, side == 0 ? 26 : 63);
  bool any = false;
  for (int c = std::max(b, side == 0 ? 0 : 35); c <= e; ++c)
    if (shown(t, c)) {
      if (!any) first = c;
      last = c;
      any = true;
    }
  return any;
}

bool draw_streak(const vexos24_tile& t, bitmap_rgb32& bm, int x0, int side, const std::string& text) {
  int l, r;
  if (text.empty() || !centre_box(t, l, r)) return false;
  // All or nothing: one character without a usable tile pair sends the whole text to the built-in
  // font, so the two styles never mix.
  bool tiles = true;
  for (char c : text) {
    if (c == ' ') continue;
    const streak_glyph* g = nullptr;
    for (const auto& s : k_streak)
      if (s.c == c) g = &s;
    if (!g || char_blank(t, g->upper) || char_blank(t, g->lower)) {
      tiles = false;
      break;
    }
  }
  if (tiles) {
    int x = side == 0 ? x0 + 16 : x0 + 480 - 8 * int(text.size());
    for (char c : text) {
      for (const auto& s : k_streak)
        if (s.c == c) {
          draw_tile(t, bm, x, 8, s.upper);
          draw_tile(t, bm, x, 16, s.lower);
        }
      x += 8;
    }
    return true;
  }
  // The 481 makes up for the empty column in text_width, so the last glyph ends at x0 + 479, where
  // the tiles would end.
  int x = side == 0 ? x0 + 16 : x0 + 481 - text_width(text);
  draw_text(bm, text, x, 11);
  return true;
}

bool draw(const vexos24_tile& t, bitmap_rgb32& bm, int x0, const std::string& text0, const std::string& text1,
          const Flag* flag0, const Flag* flag1, int* flag_at) {
  // Set to -1 beforehand, so a side without a drawn flag can be told apart on every return.
  if (flag_at)
    for (int i = 0; i < 4; ++i) flag_at[i] = -1;
  int left, right;
  if (!centre_box(t, left, right)) return false;
  // Px checks x but not y, and rows up to 63 are read below. A short bitmap still returns true, as
  // the centre box was found.
  if (bm.height < 64) return true;
  auto px = [&](int x, int y) -> uint32_t { return (x >= 0 && x < bm.width) ? bm.pix(y, x) : 0; };
  for (int side = 0; side < 2; ++side) {
    const std::string& text = side == 0 ? text0 : text1;
    const Flag* flag = side == 0 ? flag0 : flag1;
    int lo = x0 + (side == 0 ? 16 : 432), hi = lo + 47;
    int first = -1, last = -1;
    // The plate's extent is the span of columns with a nonzero pixel in rows 48 to 63; a span
    // under 13 columns is passed over.
    for (int c = lo; c <= hi; ++c)
      for (int y = 48; y <= 63; ++y)
        if (px(c, y)) {
          if (first < 0) first = c;
          last = c;
          break;
        }
    if (first < 0 || last - first < 12) continue;
    // The plate's repeating pattern.
    uint32_t pattern[2][16];
    int split = -1;
    auto col_blank = [&](int c) {
      for (int y = 50; y <= 61; ++y)
        if (px(c, y) != 0 && px(c, y) != 0xFF000000u) return false;
      return true;
    };
    // Looks for two neighbouring columns free of lettering whose pixels differ at row 52: the two
    // phases of the background, to be repeated across the new plate.
    for (int c = first + 1; c + 1 < last; ++c)
      if (col_blank(c) && col_blank(c + 1) && px(c, 52) != px(c + 1, 52)) {
        split = c;
        break;
      }
    if (split >= 0) {
      for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 16; ++y) pattern[k][y] = px(split + k, 48 + y);
    } else {
      // With no clear pair, a checkerboard is made up. Column first has the same parity as split +
      // 1, so it can stand for the second phase.
      split = first + 1;
      uint32_t bottom = px((first + last) / 2, 63);
      for (int k = 0; k < 2; ++k) {
        int col = k == 0 ? split : first;
        pattern[k][0] = 0xFF000000u;
        for (int y = 49; y <= 62; ++y) pattern[k][y - 48] = ((col + y) & 1) == 0 ? 0xFF000000u : 0;
        pattern[k][15] = bottom;
      }
    }
    if (text.empty()) continue;
    // The columns before split are the plate's end cap, and the right cap is taken to be as wide.
    // Both are copied out now because the redraw overwrites them.
    int cap = split - first, rcap = std::max(1, cap);
    uint32_t lcap_px[8][16], rcap_px[8][16];
    int lsave = std::min(cap, 8), rsave = std::min(rcap, 8);
    for (int k = 0; k < lsave; ++k)
      for (int y = 0; y < 16; ++y) lcap_px[k][y] = px(first + k, 48 + y);
    for (int k = 0; k < rsave; ++k)
      for (int y = 0; y < 16; ++y) rcap_px[k][y] = px(last - rsave + 1 + k, 48 + y);
    int tw = text_width(text) - (text.empty() ? 0 : 1);
    bool use_flag = flag && flag->width > 0 && flag->height <= 12;
    int fw = use_flag ? flag->width : 0;
    int g = 3;
    auto plate_width = [&]() {
      // The 6 is a 3-pixel margin at each end. Caps of 2, text of 23 and a 16-pixel flag need 2 +
      // 2 + 6 + 23 + 16 + 3 = 52; the plate never shrinks below its old width.
      int need = cap + rcap + 6 + tw + (use_flag ? fw + g : 0);
      return std::max(last - first + 1, need);
    };
    int pf = first, pl = last;
    auto place = [&]() {
      int w = plate_width();
      // The outer edge stays put and growth goes towards the centre.
      if (side == 0)
        pf = first, pl = first + w - 1;
      else
        pl = last, pf = last - w + 1;
    };
    // Keeps two columns clear of the box: with left 22 it starts at x0 + 176, so the plate may end
    // at x0 + 173.
    auto over = [&]() { return side == 0 ? pl > x0 + 8 * left - 3 : pf < x0 + 8 * right + 10; };
    place();
    // A tight fit first narrows the gap to 2, then gives up the flag; the text is kept whole.
    if (use_flag && over()) {
      g = 2;
      place();
      if (over()) {
        use_flag = false;
        g = 3;
        fw = 0;
        place();
      }
    }
    // Clamped because the loop below writes pixels directly, without the clipping in put.
    int s = std::max(0, pf), e = std::min(bm.width - 1, pl);
    // Caps wider than the 8 saved columns repeat their innermost saved one. Between the caps, the
    // phase counts from split; a plate grown leftwards makes c - split negative, and the extra + 2
    // turns -3 into phase 1.
    for (int c = s; c <= e; ++c) {
      const uint32_t* col;
      if (c - s < cap)
        col = lcap_px[std::min(c - s, lsave - 1)];
      else if (e - c < rcap)
        col = rcap_px[std::max(0, rsave - 1 - (e - c))];
      else
        col = pattern[((c - split) % 2 + 2) % 2];
      for (int y = 0; y < 16; ++y) bm.pix(48 + y, c) = col[y];
    }
    int text_x, flag_x = -1;
    // The flag sits on the outer side of the text on both plates, so the right one lays out text
    // first.
    if (side == 0) {
      if (use_flag)
        flag_x = s + cap + g, text_x = s + cap + g + fw + g;
      else
        text_x = s + cap + g;
    } else {
      if (use_flag)
        text_x = e - rcap - g - (tw + fw + g) + 1, flag_x = text_x + tw + g;
      else
        text_x = e - rcap - g - tw + 1;
    }
    int tx = text_x;
    draw_text(bm, text, tx, 51);
    if (use_flag && flag->pixels.size() >= size_t(flag->width) * size_t(flag->height)) {
      // Centres the flag on the 10-pixel text: height 8 starts at row 52, and the greatest allowed
      // height, 12, at row 50.
      int fy = 51 + (10 - flag->height) / 2;
      for (int y = 0; y < flag->height; ++y)
        for (int x = 0; x < flag->width; ++x) put(bm, flag_x + x, fy + y, flag->pixels[size_t(y) * flag->width + x]);
      // Reports the flag's x but the plate's top row, 48, rather than fy.
      if (flag_at) flag_at[2 * side] = flag_x, flag_at[2 * side + 1] = 48;
    }
  }
  return true;
}

}  // namespace t2hud
