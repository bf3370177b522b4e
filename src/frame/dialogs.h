// Message boxes titled "Zorvak 2" (or the second game's title); in hidden
// mode only their log lines.
#pragma once
#include <SDL3/SDL_messagebox.h>

#include <string>

#include "tr/tr.h"

// Logs the line in English; unless hidden, shows it in an error box in the
// current language.
void show_error(const tr::line& line);

// Shows a box with the flags and text (no parent window); in hidden mode logs
// "(hidden: no dialog) <text>" instead. False when the box couldn't be shown.
bool message_box(SDL_MessageBoxFlags flags, const std::string& text);
// The same with another title ("Zorvak Pello").
bool message_box(SDL_MessageBoxFlags flags, const char* title, const std::string& text);

// The text broken into lines of at most `columns` characters for a box
// (system boxes don't wrap): at a blank, else after a "/" or "," of a long
// path, else inside the word. Line breaks of the text are kept.
std::string wrap_for_box(const std::string& text, size_t columns = 72);

// Starts the program again for the game the settings now name; when that
// fails, logs it and tells the player to start it again.
void restart_for_other_game(int argc, char** argv);
