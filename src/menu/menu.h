// The in-game menu: a stack of pages of rows drawn as markup over the game
// picture, keyboard / pad / mouse navigation, captures, and the overlay
// (toasts, notice card, banner, net panel, versus screen, frame-rate label).
// Main thread only.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The overlay's clock in milliseconds (toasts, notices, the versus screen,
// scheduled rebuilds): SDL's, or the one a test run gives, so that what
// shows at a pass doesn't hang on how fast the machine draws.
uint64_t menu_clock();
void set_menu_clock(std::function<uint64_t()> clock);

// Log lines of the menu: standard error, or a sink a test installs.
void menu_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void set_menu_log_sink(std::function<void(const std::string&)> sink);

// "&", "<" and ">" made safe for markup; nothing else changes.
std::string menu_escape(const std::string& text);
// The attributes of a row element: class="row[ extra][ selected]" id="rN".
std::string menu_row(int index, int selected, const std::string& extra);

#include "tr/tr.h"
// The fallback font families of a language, in the order glyphs are looked for.
std::vector<std::string> menu_fallback_order(tr::lang l);
// The key hint line of the menu, in the current language.
std::string menu_hint_line();

struct menu_item {
  std::string label;
  std::string help;
  std::function<std::string()> value;
  std::function<void(int)> change;
  std::function<void()> activate;
  bool info = false;
  std::function<void()> clear;
  bool heading = false;
  bool sub = false;
  std::function<std::string()> check;
  std::function<bool()> check_ok;
  bool big = false;
  std::string id;
};

struct menu_page {
  std::string title;
  std::string help;
  std::vector<menu_item> rows;
  int row = -1;
  std::function<std::string(int selected, bool pad_mode)> screen;
  std::function<bool(const SDL_Event&)> on_event;
  bool typing = false;
  bool notes_in_page = false;
  bool rebuild_on_select = false;
  bool rebuild_on_resize = false;
};

struct menu_backend;

class game_menu {
 public:
  struct net_cells {
    std::string name;
    int quality = 0;
    int ping = 0;
    int delay = 0;
    int rollbacks = 0;
    bool relay = false;
    bool interrupted = false;
    bool details = false;
    double jitter = 0;
    double rollback_avg = 0;
    double ahead = 0;
    double frame = 0;
    int watchers = 0;
    bool spectating = false;
    std::string score;
    std::string next;
    bool next_me = false;
  };

  struct versus {
    std::string left_tag;
    std::string left_name;
    std::string right_tag;
    std::string right_name;
    std::string line;
    std::string sub;
    bool relay = false;
    std::string left_country;
    std::string right_country;
    std::string left_fighter;
    std::string right_fighter;
    bool trouble = false;  // the line tells of trouble: its dot is not the all-is-well green
  };

  struct box {
    float left = 0, top = 0, right = 0, bottom = 0;
  };

  game_menu();
  ~game_menu();
  game_menu(const game_menu&) = delete;
  game_menu& operator=(const game_menu&) = delete;

  // ---- set-up and drawing
  bool init(SDL_Window* window, SDL_Renderer* renderer, const std::string& assets);
  bool ready() const;
  void textures_lost();
  float height_dp() const;
  // The height in dp that screen pages are laid out in: the window's, less
  // the overlay's strip at its foot while the menu is open.
  float screen_dp() const;
  // The dp that a line `dp` high takes for text of `font_dp`, where that is
  // drawn larger than its dp size (the least font size): as the UI layer
  // sets such lines.
  float line_dp(float dp, float font_dp) const;
  void set_title(const std::string& text);
  void set_footer(const std::string& text);
  void render(bool show_fps);
  void draw_spinner();

  // ---- page stack
  void open(menu_page page);
  void close();
  void push(menu_page page);
  void pop();
  void replace(menu_page page, int row);
  void refresh();
  void build();
  void build_now();
  // The row-list markup of the top page as build_now writes it.
  std::string rows_markup() const;
  void sync_text();
  int row_now(int n) const;

  // ---- navigation and captures
  bool handle_event(const SDL_Event& event);
  void move(int step);
  void move2d(int dx, int dy);
  void change(int step);
  void click_change(int step);
  void clear();
  void activate();
  void select(int row);
  void scroll_to_selected();
  void show_help();
  void capture(std::string prompt, std::function<bool(const SDL_Event&)> event, std::function<void()> cancel);
  void end_capture();

  // ---- overlay
  void toast(const std::string& text, double seconds);
  // A toast that follows a language switch.
  void toast_line(const tr::line& line, double seconds);
  void set_notice(const std::string& title, const std::string& sub, const std::string& small);
  void set_banner(const std::string& title, const std::string& sub, const std::string& key);
  void place_note(bool force);
  void set_fps(const std::string& text);
  void set_net(const net_cells& cells);
  void set_net(const std::string& text, int quality);
  void show_net(const std::string& markup, const std::string& classes);
  void show_versus(const versus& v, double seconds);
  void draw_versus(int width, int height);
  void set_language();
  // Lays the overlay out in a box of the window (its pixels).
  void place_overlay(const SDL_FRect& area);
  // With the menu open: the toast or the notice, the banner and the net
  // panel stand in a strip at the window's foot, and the shown page keeps
  // clear of it (a list page's rows, a screen page's area).
  void clear_foot_strip(int height);

  // ---- layout self-checks
  std::vector<std::string> overflow();
  std::vector<std::string> clashes();
  std::vector<std::string> small_text();
  // Lines begun or ended where Chinese and Japanese line breaking never
  // allows, and numbers parted from their units.
  std::vector<std::string> line_breaks();
  std::string class_text(const std::string& classes);
  bool row_box(int row, box& out);
  std::vector<box> boxes(const std::string& class_name);
  std::vector<std::string> misaligned();
  std::string page_fit();
  // The overlay's boxes over the shown menu's text or rows.
  std::vector<std::string> covered();

  // The markup a net record becomes, and its class list (for tests and show_net).
  static std::pair<std::string, std::string> net_markup(const net_cells& cells, bool mono_font);
  static std::string versus_flag(const std::string& country);
  static std::string shorten_name(const std::string& name);

  // The toast clock of one frame (pause, start, end), at time `now`.
  void toast_clock(uint64_t now);

  // ---- state (public, read by the rest of the application)
  bool versus_menu_shown = false;
  std::string versus_markup;
  std::unique_ptr<menu_backend> backend;
  bool shown = false;
  std::string banner_key = "\n\n";
  std::string fps_text;
  std::string net_key = "-";
  std::string notice_key = "\n\n";
  uint64_t toast_until = 0;
  double toast_left = 0;
  uint64_t versus_since = 0;
  uint64_t versus_until = 0;
  std::string toast_text;
  tr::line toast_said;  // what the toast says when it follows the language
  std::string placement_key;
  int built_height = 0;
  float built_ratio = 0;  // the dp ratio a screen page was last built at
  std::vector<menu_page> pages;
  std::vector<int> saved_rows;
  int selected = 0;
  int stick_x = 0, stick_y = 0;
  bool pad_mode = false;
  bool text_on = false;
  bool text_started = false;
  bool mouse_moved = false;
  bool hold = false;
  bool rebuild_pending = false;
  bool mouse_known = false;
  int mouse_x = 0, mouse_y = 0;
  std::vector<std::pair<std::string, std::string>> built_rows;
  std::size_t built_depth = 0;
  std::string built_title;
  bool rebuild_request = false;
  uint64_t rebuild_at = 0;
  std::string scroll_title;
  float scroll_top = 0;
  // The output size a row list was last fitted to (its rows take the
  // height there is), and whether the panel has the small-window look.
  int built_w = 0, built_h = 0;
  bool small_look = false;
  std::string hint_fitted_for;  // the window and language the key hint was fitted to
  std::string overlay_area;     // the box the overlay was last laid out in
  float foot_strip = 0;         // pixels at the window's foot the open menu leaves to the overlay
  std::string banner_bottom;    // the banner's place above the toast over the open menu
  std::string net_bottom;       // the net panel's place above the banner and the toast
  std::string banner_lift_key;  // what showed when the banner's place over the game was last settled
  float page_note_dp = 0;       // a screen page's own note (or help) line as last laid out (0: none)
  std::function<bool(const SDL_Event&)> capture_event;
  std::string capture_prompt;
  std::function<void()> capture_end;

  // Test seam: the left button's state as the rebuild rule reads it
  // (empty: SDL's mouse state).
  std::function<bool()> left_button_down;

  bool is_screen_page() const;

 private:
  bool screen_shown() const;
  void pause_toast(uint64_t now);
  void cancel_capture();
  void capture_steps_done();
  bool capture_steps(const SDL_Event& e, bool& used);
  bool own_handling(const SDL_Event& e);
  void position_update(float x, float y);
  void build_rows();
  void fit_crumb();
  void fit_rows();
  void mark_scrolled_rows();
  void build_screen();
  std::string value_text() const;
};
