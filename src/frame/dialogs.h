// Message boxes titled "Zorvak 2"; in hidden mode only their log lines.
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
