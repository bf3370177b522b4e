#include "frame/dialogs.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "frame/paths.h"
#include "frame/switches.h"

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One line of the text, broken where it is too long.
void wrap_line(const std::string& line, size_t columns, std::string& out) {
  size_t start = 0;
  while (start < line.size()) {
    // The bytes of the next `columns` characters.
    size_t end = start, chars = 0;
    while (end < line.size() && chars < columns) {
      ++end;
      while (end < line.size() && continuation(line[end])) ++end;
      ++chars;
    }
    if (end >= line.size()) {
      out.append(line, start, std::string::npos);
      return;
    }
    size_t cut = line.rfind(' ', end);
    size_t next;
    if (cut != std::string::npos && cut > start) {
      next = cut + 1;  // the blank goes
    } else {
      cut = line.find_last_of("/,", end - 1);
      if (cut != std::string::npos && cut >= start && cut + 1 < end) {
        cut += 1;  // the separator stays on this line
      } else {
        cut = end;
      }
      next = cut;
    }
    out.append(line, start, cut - start);
    out += '\n';
    start = next;
  }
}

}  // namespace

std::string wrap_for_box(const std::string& text, size_t columns) {
  if (columns == 0) return text;
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t nl = text.find('\n', at);
    wrap_line(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at), columns, out);
    if (nl == std::string::npos) break;
    out += '\n';
    at = nl + 1;
  }
  return out;
}

void show_error(const tr::line& line) {
  std::fprintf(stderr, "%s\n", line.en().c_str());
  if (switches::hidden()) {
    const std::string shown = line.str();
    if (shown != line.en()) std::fprintf(stderr, "(hidden: no dialog) %s\n", shown.c_str());
    return;
  }
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zorvak 2", wrap_for_box(line.str()).c_str(), nullptr);
}

bool message_box(SDL_MessageBoxFlags flags, const std::string& text) { return message_box(flags, "Zorvak 2", text); }

bool message_box(SDL_MessageBoxFlags flags, const char* title, const std::string& text) {
  if (switches::hidden()) {
    std::fprintf(stderr, "(hidden: no dialog) %s\n", text.c_str());
    return true;
  }
  return SDL_ShowSimpleMessageBox(flags, title, wrap_for_box(text).c_str(), nullptr);
}

void restart_for_other_game(int argc, char** argv) {
  // A test script's menu keys were this program's: the other game's menu
  // does not take them again.
  ::unsetenv("ZK2_MENU_KEYS");
  if (restart_program(argc, argv)) return;
  std::fputs("couldn't start the game again: the player starts it\n", stderr);
  message_box(SDL_MESSAGEBOX_INFORMATION, tr::get(tr::G_START_AGAIN));
}
