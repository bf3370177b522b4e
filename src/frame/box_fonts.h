// What SDL's message box on X11 can draw. It draws with the X server's core
// fonts through a font set of the locale: every character goes to the first
// of the locale's character sets that holds it (ISO8859-5 for Cyrillic,
// JISX0208 for kana and kanji, ...), and a set the server has no font for
// leaves its characters out or draws their bytes with a Latin font.
#pragma once
#include <string>
#include <vector>

namespace box_fonts {

struct charset {
  std::string name;     // as the locale names it: "ISO8859-5:GR", "JISX0208.1983-0:GL", "ISO10646-1"
  bool loaded = false;  // a font that really encodes the set (not one an alias names so)
};

// True when the character set holds the character (Unicode).
bool holds(const std::string& charset, char32_t c);

// True when a font set of these sets (in the locale's order) draws every
// character of the UTF-8 text; line ends and other controls count as drawn.
bool draws(const std::vector<charset>& set, const std::string& text);

// The sets of the font set SDL's box makes on this desktop (its locale, its
// font names, the server's fonts), asked in a child process as the box
// itself is; empty when no X11 box would show (no display, no libX11, no
// font at all).
std::vector<charset> x11_box_charsets();

// The sets a locale's font set uses, from the X locale file's font-set
// section (the text of an XLC_LOCALE file); names in order.
std::vector<std::string> fontset_charsets(const std::string& xlc_locale);

}  // namespace box_fonts
