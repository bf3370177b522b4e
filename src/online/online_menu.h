// The online pages of the menu: the Online page in each state of online
// play with its screens, the room browser, the typing pages (name, room
// name, room code, address), the More and Play by address pages, the
// online settings, link following and the in-match rows; and the markup
// pieces the screens share.
#pragma once
#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame/online_settings.h"
#include "menu/menu.h"
#include "online/online.h"
#include "tr/tr.h"

namespace online_menu {

using save_fn = std::function<void()>;

// ---- alphabets: what a typed text may hold, and the keys a pad keyboard shows
extern const std::string code_letters;         // room and watch codes
extern const std::string name_letters;         // player names
extern const std::string room_letters;         // room names
extern const std::string address_letters;      // addresses, lower case
extern const std::string address_pad_letters;  // the address keyboard (upper case)
extern const std::string name_pad_letters;     // the name keyboard (no blank, no "?")
extern const std::string room_pad_letters;     // the room-name keyboard

// ---- shared markup
struct foot_hint {
  const char* pad = nullptr;  // the pad button's label (null or empty: not in pad mode)
  const char* key = nullptr;  // the key's label (null or empty: not in keyboard mode)
  tr::line text;
};
// The foot line of key hints for the mode; `classes` is the outer element's.
std::string foot_hints(bool pad_mode, const foot_hint* hints, size_t count, const char* classes = "foot");
// A row of character boxes with a caret in the first empty one.
std::string code_boxes(const std::string& typed, size_t count, const std::string& kind, bool caret, bool dash,
                       const std::string& filled);
// The on-screen keyboard: key i is row i, then DELETE, then OK.
std::string pad_keyboard(const std::string& letters, size_t columns, int selected, bool with_ok,
                         const std::string& kind);
// A flag image for a known two-letter country code (either case), else "".
std::string flag_img(const std::string& country, const std::string& classes);
bool known_flag(const std::string& country);
// Text made safe inside a double-quoted attribute value.
std::string attr_escape(const std::string& text);
// The text cut to at most `bytes` bytes at a character boundary.
std::string cut_utf8(const std::string& text, size_t bytes);
// At most `chars` characters: longer, its first chars - 1 and an ellipsis.
std::string shorten_to(const std::string& text, size_t chars);
// The label of the paste keys on this platform ("Ctrl+V").
std::string paste_keys();

enum step_state : int { pending = 0, now = 1, done = 2, bad = 3 };
struct step {
  std::string label;
  int state = pending;
};
std::string steps_bar(const std::vector<step>& steps);

// A button that stands for row `row`.
std::string button(int row, int selected, const std::string& label, const std::string& extra = "btn");
// "m:ss" of whole seconds.
std::string minutes_seconds(int seconds);

// ---- small pieces of the online pages' markup and rows
namespace mk {
std::string div(const std::string& classes, const std::string& inner);
std::string span(const std::string& classes, const std::string& inner);
std::string esc(const std::string& text);
std::string esc(tr::text t);
// A row that stands for row `row` on screen, holding markup.
std::string sel_div(int row, int selected, const std::string& classes, const std::string& inner);
// A row with a label, a help text and an action.
menu_item plain(const std::string& label, const std::string& help, std::function<void()> act);
// Back: the page before, with the note every Back row has.
menu_item back_item(game_menu& menu);
// The pad's East button, or Escape or Backspace pressed (not a repeat).
bool back_pressed(const SDL_Event& e);
}  // namespace mk

// ---- typing
struct Entry {
  std::string text;
  std::string problem;
};
// Adds the characters of `input` that `letters` holds (upper-cased) until
// `limit`; true when one was added (the problem line is then cleared).
bool type_text(Entry& e, const std::string& letters, size_t limit, const std::string& input);
// Types the clipboard's text; the scan stops once the field is full.
void paste_text(Entry& e, const std::string& letters, size_t limit);
// The event hook of a typing page; true when the event was used.
bool typing_event(const game_menu& menu, Entry& e, const std::string& letters, size_t limit, const SDL_Event& ev,
                  const std::function<void()>& confirm, const std::function<void()>& cancel,
                  const std::function<void()>& typed);

// ---- the copied mark of a room code (shared by the pages that copy one)
extern uint64_t copied_until;
extern int32_t copied_generation;
bool copied_shows(const Online& o);
// Puts the room code on the clipboard and sets the mark; false, with the
// problem written, when the clipboard refused it. Nothing without a code.
bool copy_code(Online& o, game_menu& menu, std::string& problem);

// ---- the Online page
menu_page page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save);
void reopen_page(Online& o, OnlineSettings& s, game_menu& menu, const save_fn& save);
// Puts a freshly built Online page in place of the shown one, keeping the
// selected row by its id; a Rooms 2 room's page that turns from entering to
// inside the room, or that begins this player's ready check, selects its own
// row (the ready row) instead.
void replace_page(game_menu& menu, menu_page fresh);
void back_to_online_page(Online& o, OnlineSettings& s, game_menu& menu, const save_fn& save);
// Rebuilds the shown Online page when the room list changed; redraws it
// when only the players-online count did. True when it replaced the page.
bool keep_up(Online& o, OnlineSettings& s, game_menu& menu, const std::function<menu_page()>& build);
// Whether a page is the Online page (by its title).
bool is_online_page(const menu_page& p);
// The close hook of the waiting, watching and match-over screens.
bool close_on_back(game_menu& menu, const SDL_Event& e);

// The screens of the Online page's states (for tests as well).
std::string search_screen(const Online& o, int stop_row, int selected, bool pad_mode);
std::string room_code_screen(const Online& o, bool hosting, int copy_row, int stop_row,
                             const std::shared_ptr<std::string>& problem, int selected, bool pad_mode);
std::string address_screen(const Online& o, const OnlineSettings& s, bool hosting, int stop_row, int selected,
                           bool pad_mode);
std::string watching_screen(const Online& o, int stop_row, int selected, bool pad_mode);
std::string failure_screen(const Online& o, const OnlineSettings& s, int try_row, int back_row,
                           const std::shared_ptr<std::string>& problem, int selected, bool pad_mode);
std::string match_over_screen(const Online& o, const OnlineSettings& s, int play_row, int new_row, int back_row,
                              const std::shared_ptr<std::string>& problem, int selected, bool pad_mode);
std::string watch_over_screen(const Online& o, int again_row, int back_row, const std::shared_ptr<std::string>& problem,
                              int selected, bool pad_mode);
// The note under the match-over buttons: what Play again does.
std::string play_again_note(const Online::LastMatch& m, const std::string& address);

// ---- the room browser
struct BrowserMemory {
  int top = 0;
  int offset = 0;
  std::string room_key;
  int fixed_row = 1;
  std::set<std::string> seen;
  std::vector<std::set<std::string>> recent;  // the keys of the last lists, for pruning `seen`
  int new_rooms = 0;
  int64_t counted_generation = -1;
  int64_t built_generation = -1;
  int shown_players = -2;
};
BrowserMemory& browser_memory();
constexpr int browser_view = 10;
// The rooms in view: ten, fewer while the screen is shorter than 720 dp
// (the overlay's strip at the window's foot takes the rest).
int browser_rows(const game_menu& menu);
std::string room_key(const Online::RoomRow& r);
std::string room_title(const Online::RoomRow& r);
// The listed rooms the browser shows: filtered and sorted.
std::vector<Online::RoomRow> browser_rooms(const std::vector<Online::RoomRow>& all, int filter,
                                           const std::string& region);
// Counts the rooms not seen before into the memory's `new_rooms`.
void count_new_rooms(BrowserMemory& m, const std::vector<Online::RoomRow>& rooms, int64_t generation);
void browser_page(Online& o, OnlineSettings& s, game_menu& menu, const save_fn& save, menu_page& p,
                  const std::shared_ptr<std::string>& problem);
std::string browser_screen(const Online& o, const OnlineSettings& s, const game_menu& menu,
                           const std::vector<Online::RoomRow>& rooms, const std::shared_ptr<std::string>& problem,
                           int selected, bool pad_mode);
bool browser_event(Online& o, OnlineSettings& s, game_menu& menu, const save_fn& save,
                   const std::vector<Online::RoomRow>& rooms, const SDL_Event& e);
// What activating a listed room does.
void room_act(Online& o, OnlineSettings& s, game_menu& menu, const save_fn& save, const Online::RoomRow& r,
              const std::shared_ptr<std::string>& problem, bool play);
// A listed room's own page (Watch, Join, Back).
menu_page room_view_page(Online& o, OnlineSettings& s, game_menu& menu, const save_fn& save, const Online::RoomRow& r);
// Its screen: the room as it was listed, with the page's rows (-1: absent).
std::string room_view_screen(const Online::RoomRow& r, int watch_row, int join_row, int back_row,
                             const std::shared_ptr<std::string>& problem, int selected, bool pad_mode);

// ---- pages the player types on, and the pages around them
menu_page name_page(OnlineSettings& s, game_menu& menu, save_fn save, std::function<void()> then);
menu_page room_name_page(OnlineSettings& s, game_menu& menu, save_fn save);
std::string shown_room_name(const OnlineSettings& s);
menu_page code_page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save);
menu_page more_page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save);
menu_page address_page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save);
menu_page join_address_page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save);
menu_page settings_page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save);
menu_item delay_row(Online& o, OnlineSettings& s, save_fn save);
menu_item connection_row(OnlineSettings& s, save_fn save);
// The fighter the player brings (Normal, Random or a seed) and, in Seed
// mode, the seed row.
void fighter_rows(Online& o, OnlineSettings& s, game_menu& menu, const save_fn& save, std::vector<menu_item>& rows);
// The typing of a seed, one for the program.
struct SeedTyping {
  bool typing = false, pending = false;
  std::string text;
  tr::line message;
};
SeedTyping& seed_typing();
// "" Normal, "*" Random, "=" Seed.
std::string fighter_mode(const OnlineSettings& s);
// The seed capture's handler: true when typing ends.
bool seed_event(Online& o, OnlineSettings& s, game_menu& menu, const save_fn& save, int at, const SDL_Event& e);
// The `max` rule's cycle: 0, 2, 3, 4, 5, 6, 8, 10, 12, 16.
int step_max(int value, int step);
// Runs `then` now when a name is stored, else after the name page.
void with_name(OnlineSettings& s, game_menu& menu, const save_fn& save, std::function<void()> then);

// ---- in-match rows of the pause menu
void match_rows(Online& o, OnlineSettings& s, game_menu& menu, const save_fn& save, std::vector<menu_item>& rows);

// ---- links
// Why a link can't be followed now (an empty line: it can).
tr::line link_refused(const Online& o, const std::string& kind, const std::string& code);
// The page that asks before a link from outside is followed.
menu_page link_page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save, const std::string& kind,
                    const std::string& code, std::function<void()> show_online);
// Shows the link's confirmation page (the menu opened first by `open_menu`).
void follow_link(Online& o, OnlineSettings& s, game_menu& menu, save_fn save, const std::string& kind,
                 const std::string& code, const std::function<void()>& open_menu, std::function<void()> show_online);

// ---- Rooms 2 pages
menu_page create_room_page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save);
// The room page's buttons as the view draws them: each a row index, -1
// for a button the page doesn't have.
struct Room2Rows {
  Online& online;
  bool ready_check = false;
  int ready = -1, not_now = -1, join = -1, watch = -1, leave_line = -1, copy = -1, settings = -1, leave = -1;
};
menu_page room2_page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save);
std::string room2_screen(const Room2Rows& rows, const game_menu& menu, int selected, bool pad_mode);
std::string room2_seat_markup(const Online::Room2& r, const Online::Room2::Player& p, bool holds_streak);
menu_page room2_settings_page(Online& o, OnlineSettings& s, game_menu& menu, save_fn save);

}  // namespace online_menu
