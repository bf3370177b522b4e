#include "frame/dialogs.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "frame/switches.h"

void show_error(const tr::line& line) {
  std::fprintf(stderr, "%s\n", line.en().c_str());
  if (switches::hidden()) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zorvak 2", line.str().c_str(), nullptr);
}

bool message_box(SDL_MessageBoxFlags flags, const std::string& text) {
  if (switches::hidden()) {
    std::fprintf(stderr, "(hidden: no dialog) %s\n", text.c_str());
    return true;
  }
  return SDL_ShowSimpleMessageBox(flags, "Zorvak 2", text.c_str(), nullptr);
}
