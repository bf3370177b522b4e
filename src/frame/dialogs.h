// Message boxes titled by the game that shows them ("Zorvak 2", "Zorvak
// Pello"); in hidden mode only their log lines.
#pragma once
#include <SDL3/SDL_messagebox.h>

#include <string>

#include "tr/tr.h"

#include <vector>

namespace box_fonts {
struct charset;
}

// The title of the boxes that don't give one: the game this process runs
// ("Zorvak 2" until told; a string that stays).
void set_box_title(const char* game);

// Logs the line in English; unless hidden, shows it in an error box in the
// current language, or in English where this desktop's box can't draw that.
void show_error(const tr::line& line);

// Shows a box with the flags and the line (no parent window), in the
// current language or, where the box can't draw it, in English; in hidden
// mode logs "(hidden: no dialog) <text>" instead. False when the box
// couldn't be shown. A quit signal closes the box; the box ends with the
// program.
bool message_box(SDL_MessageBoxFlags flags, const tr::line& line);
// The same with a title of its own.
bool message_box(SDL_MessageBoxFlags flags, const char* title, const tr::line& line);

// The text of a box whose font set is `fonts` (empty: a box that draws
// every text): `shown` when it is drawn, with its typographic quotes,
// dashes and ellipses made plain when only they aren't; else the English.
std::string box_text(const std::string& shown, const std::string& english,
                     const std::vector<box_fonts::charset>& fonts);
// The text with those marks made plain (' " ... -).
std::string plain_marks(const std::string& text);

// The text broken into lines of at most `columns` characters for a box
// (system boxes don't wrap): at a blank, else after a "/" or "," of a long
// path, else inside the word. Line breaks of the text are kept.
std::string wrap_for_box(const std::string& text, size_t columns = 72);

// Starts the program again for the game the settings now name; when that
// fails, logs it and tells the player to start it again.
void restart_for_other_game(int argc, char** argv);
