#include "frame/dialogs.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frame/box_fonts.h"
#include "frame/links.h"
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

std::string plain_marks(const std::string& text) {
  static const std::pair<const char*, const char*> marks[] = {
      {"\u2018", "'"},   {"\u2019", "'"}, {"\u201C", "\""}, {"\u201D", "\""},
      {"\u2026", "..."}, {"\u2013", "-"}, {"\u2014", "-"},  {"\u00A0", " "},
  };
  std::string out = text;
  for (const auto& [mark, plain] : marks)
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + std::strlen(plain)))
      out.replace(at, std::strlen(mark), plain);
  return out;
}

std::string box_text(const std::string& shown, const std::string& english,
                     const std::vector<box_fonts::charset>& fonts) {
  if (fonts.empty()) return shown;
  for (const std::string* t : {&shown, &english}) {
    if (box_fonts::draws(fonts, *t)) return *t;
    const std::string plain = plain_marks(*t);
    if (box_fonts::draws(fonts, plain)) return plain;
  }
  return plain_marks(english);
}

namespace {

// The box's child (SDL's X11 box runs in a forked process) ends with the
// program, holds none of its locks (links closes them in every child) and
// ends on a quit signal: the program's handlers are not its.
std::atomic<bool> g_box_up{false};
std::atomic<pid_t> g_box_parent{0};
std::atomic<pid_t> g_box_child{0};
int g_box_pids[2] = {-1, -1};  // the child says its id here

void box_child_starts() {
  if (!g_box_up.load()) return;
  g_box_up.store(false);  // the box's own children are not it
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != g_box_parent.load()) ::_exit(1);
  struct sigaction plain;
  std::memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &plain, nullptr);
  const pid_t me = ::getpid();
  if (::write(g_box_pids[1], &me, sizeof me) != sizeof me) ::_exit(1);
}

// From the quit signal's handler: the box goes, so that the program can end.
void box_ends() {
  if (!g_box_up.load()) return;
  pid_t child = g_box_child.load();
  if (child <= 0 && g_box_pids[0] >= 0) {
    pid_t said = 0;
    if (::read(g_box_pids[0], &said, sizeof said) == sizeof said && said > 0) g_box_child.store(child = said);
  }
  if (child > 0) ::kill(child, SIGTERM);
}

// Whether SDL's box would be X11's: the video is X11's, or not started and
// not set to another driver.
bool box_on_x11() {
  if (const char* driver = SDL_GetCurrentVideoDriver()) return std::strcmp(driver, "x11") == 0;
  const char* hint = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
  return !hint || !*hint || std::strstr(hint, "x11") != nullptr;
}

bool show(SDL_MessageBoxFlags flags, const char* title, const std::string& text) {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_box_pids, O_CLOEXEC | O_NONBLOCK) != 0) g_box_pids[0] = g_box_pids[1] = -1;
    ::pthread_atfork(nullptr, nullptr, box_child_starts);
    links::also_on_quit_signal(box_ends);
  });
  for (pid_t stale; g_box_pids[0] >= 0 && ::read(g_box_pids[0], &stale, sizeof stale) > 0;) {
  }
  g_box_child.store(0);
  g_box_parent.store(::getpid());
  g_box_up.store(g_box_pids[1] >= 0);
  const bool shown = SDL_ShowSimpleMessageBox(flags, title, wrap_for_box(text).c_str(), nullptr);
  g_box_up.store(false);
  return shown;
}

// The text the box shows: the line in the current language when this
// desktop's box draws it, else in English.
std::string shown_text(const tr::line& line) {
  const std::string shown = line.str();
  if (!box_on_x11() || shown == line.en()) return shown;
  const std::string text = box_text(shown, line.en(), box_fonts::x11_box_charsets());
  if (text != shown && text != plain_marks(shown))
    std::fprintf(stderr, "(the box in English: this desktop's fonts don't draw its %s text)\n",
                 tr::code(tr::current()));
  return text;
}

}  // namespace

namespace {
std::atomic<const char*> g_title{"Zorvak 2"};
}  // namespace

void set_box_title(const char* game) { g_title.store(game); }

void show_error(const tr::line& line) {
  std::fprintf(stderr, "%s\n", line.en().c_str());
  if (switches::hidden()) {
    const std::string shown = line.str();
    if (shown != line.en()) std::fprintf(stderr, "(hidden: no dialog) %s\n", shown.c_str());
    return;
  }
  show(SDL_MESSAGEBOX_ERROR, g_title.load(), shown_text(line));
}

bool message_box(SDL_MessageBoxFlags flags, const tr::line& line) { return message_box(flags, g_title.load(), line); }

bool message_box(SDL_MessageBoxFlags flags, const char* title, const tr::line& line) {
  if (switches::hidden()) {
    std::fprintf(stderr, "(hidden: no dialog) %s\n", line.str().c_str());
    return true;
  }
  return show(flags, title, shown_text(line));
}

void restart_for_other_game(int argc, char** argv) {
  // A test script's menu keys were this program's: the other game's menu
  // does not take them again.
  ::unsetenv("ZK2_MENU_KEYS");
  if (restart_program(argc, argv)) return;
  std::fputs("couldn't start the game again: the player starts it\n", stderr);
  message_box(SDL_MESSAGEBOX_INFORMATION, tr::line(tr::G_START_AGAIN));
}
