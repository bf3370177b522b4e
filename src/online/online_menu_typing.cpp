// Typing on the online pages: characters through a page's alphabet and
// limit, Backspace, paste, Enter and Esc, and the pad's buttons; and the
// copy of a room code to the clipboard.
#include "online/online_menu.h"

#include "online/online_detail.h"

namespace online_menu {

namespace {
// Changes only a to z, by the fixed distance of 32 in ASCII ('a' 97 to 'A' 65); other bytes pass
// unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

void erase_last(Entry& e) {
  if (!e.text.empty()) e.text.pop_back();
  e.problem.clear();
}
}  // namespace

// Input is raised to capitals before the lookup, so letters must list capitals. Characters outside
// it are skipped without ending the input: with capitals and digits allowed and a limit of 4,
// "ab-123" gives "AB12". The old problem stays unless something was added.
bool type_text(Entry& e, const std::string& letters, size_t limit, const std::string& input) {
  bool added = false;
  for (char ch : input) {
    if (e.text.size() >= limit) break;  // full: nothing more can be kept
    const char c = upper(ch);
    if (letters.find(c) == std::string::npos) continue;
    e.text += c;
    added = true;
  }
  if (added) e.problem.clear();
  return added;
}

void paste_text(Entry& e, const std::string& letters, size_t limit) {
  char* clip = SDL_GetClipboardText();
  if (!clip) return;
  type_text(e, letters, limit, clip);  // stops at the limit, however long the clipboard is
  SDL_free(clip);
}

// Returns true when the event is used up here. Any of the three callbacks may be empty.
bool typing_event(const game_menu& menu, Entry& e, const std::string& letters, size_t limit, const SDL_Event& ev,
                  const std::function<void()>& confirm, const std::function<void()>& cancel,
                  const std::function<void()>& typed) {
  if (ev.type == SDL_EVENT_KEY_DOWN) {
    const SDL_Scancode sc = ev.key.scancode;
    const SDL_Keymod mod = ev.key.mod;
    const bool command = (mod & (SDL_KMOD_CTRL | SDL_KMOD_GUI)) != 0;
    if (sc == SDL_SCANCODE_BACKSPACE) {
      erase_last(e);
      return true;
    }
    // Backspace is handled above this so that holding it keeps erasing; other held keys are
    // swallowed, so Enter or paste acts once per press.
    if (ev.key.repeat) return true;
    if (sc == SDL_SCANCODE_V && command) {
      paste_text(e, letters, limit);
      if (typed) typed();
      return true;
    }
    if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) {
      if (confirm) confirm();
      return true;
    }
    if (sc == SDL_SCANCODE_ESCAPE) {
      if (cancel) cancel();
      return true;
    }
    const bool shift = (mod & SDL_KMOD_SHIFT) != 0;
    // The key that switched text input on brings no text event of its own:
    // its character is the key's (the layout's), not its place's.
    const SDL_Keycode k = ev.key.key;
    if (menu.text_started && !shift && !command) {
      char c = 0;
      if (k >= SDLK_A && k <= SDLK_Z) c = char('A' + (k - SDLK_A));
      if (k >= SDLK_0 && k <= SDLK_9) c = char('0' + (k - SDLK_0));
      if (c) {
        // The key counts as used even when the alphabet or the limit turns its character away.
        if (type_text(e, letters, limit, std::string(1, c)) && typed) typed();
        return true;
      }
    }
    // Claims printable keys without adding anything, because their characters arrive in the text
    // event below. Ctrl and GUI combinations are left to the caller.
    return k >= 32 && k <= 126 && !command;
  }
  if (ev.type == SDL_EVENT_TEXT_INPUT) {
    if (ev.text.text && type_text(e, letters, limit, ev.text.text) && typed) typed();
    return true;
  }
  if (ev.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    switch (ev.gbutton.button) {
      case SDL_GAMEPAD_BUTTON_EAST:
        if (cancel) cancel();
        return true;
      case SDL_GAMEPAD_BUTTON_WEST: erase_last(e); return true;
      case SDL_GAMEPAD_BUTTON_NORTH:
        paste_text(e, letters, limit);
        if (typed) typed();
        return true;
      case SDL_GAMEPAD_BUTTON_START:
        if (confirm) confirm();
        return true;
      default: return false;
    }
  }
  return false;
}

uint64_t copied_until = 0;
int32_t copied_generation = 0;

// The generation ties the note to the one in which the copy was made, so a change of it hides the
// note before its time is up.
bool copied_shows(const Online& o) { return menu_clock() < copied_until && o.generation == copied_generation; }

// False has two meanings: with no code, problem is left as it was; on a clipboard failure it holds
// the reason.
bool copy_code(Online& o, game_menu& menu, std::string& problem) {
  const std::string code = o.room_code();
  if (code.empty()) return false;
  if (!SDL_SetClipboardText(code.c_str())) {
    online_detail::log(std::string("the room code couldn't be put on the clipboard: ") + SDL_GetError());
    problem = tr::fill(tr::COULDNT_COPY, {{"why", SDL_GetError()}});
    // Ends a note still showing from an earlier copy, so it can't stand beside this failure.
    copied_until = 0;
    return false;
  }
  problem.clear();
  online_detail::log("the room code " + code + " is on the clipboard");
  copied_until = menu_clock() + 4000;
  copied_generation = o.generation;
  // Plans a rebuild for the moment the note ends, but never delays an earlier one: with an end at
  // 7000, a plan for 9000 moves to 7000 and one for 5000 stays. Zero means none is planned.
  if (menu.rebuild_at == 0 || menu.rebuild_at > copied_until) menu.rebuild_at = copied_until;
  return true;
}

}  // namespace online_menu
