// The head-up overlay: the application's own texts written into the game's
// name plates and win-streak places of the top 2D layer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/bitmap.h"

class vexos24_tile;

namespace t2hud {

struct Flag {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// The tile columns the game's champion text (and what follows it) takes.
bool champion_at(const vexos24_tile& tile, int side, int& first, int& last);
// The other side shows the champion text and this side shows something.
bool challenger_at(const vexos24_tile& tile, int side, int& first, int& last);
// Where a streak text of n characters goes and the shown tiles it covers.
bool streak_place(const vexos24_tile& tile, int side, int n, int& first, int& last);
bool draw_streak(const vexos24_tile& tile, bitmap_rgb32& bm, int x0, int side, const std::string& text);
// Rewrites the two name plates; flag_at (4 ints, optional) receives each
// side's flag position (x, y), -1 when none was drawn.
bool draw(const vexos24_tile& tile, bitmap_rgb32& bm, int x0, const std::string& text0, const std::string& text1,
          const Flag* flag0, const Flag* flag1, int* flag_at);
// The built-in font; x is advanced past the text.
void draw_text(bitmap_rgb32& bm, const std::string& text, int& x, int y);
// Width of a text in the built-in font (4 a space, 8 any other character).
int text_width(const std::string& text);

}  // namespace t2hud
