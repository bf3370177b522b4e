// The main loop's test switches that script the menu, the window and the
// renderer, and the flicker measurement and the window log.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct game_window;

namespace harness {

// ZK2_MENU_KEYS: one scancode per item, 0 for an unknown name (its pass is
// kept, nothing is pushed). Empty items are skipped.
std::vector<SDL_Scancode> parse_menu_keys(const char* text);
// The menu key due at this pass (item i at pass 30 + 6 i), 0 for none.
SDL_Scancode menu_key_at(const std::vector<SDL_Scancode>& keys, int64_t pass);
// ZK2_MENU_KEYS items "text:ABC" type their text (as the keyboard's text
// input does) at their pass: the texts by item, empty for a key.
std::vector<std::string> parse_menu_texts(const char* text);
// The text due at this pass, null for none.
const std::string* menu_text_at(const std::vector<std::string>& texts, int64_t pass);

// ZK2_TEST_RESIZE: WxH+X+Y@PASS or WxH@PASS.
struct resize_request {
  bool on = false;
  int width = 0, height = 0;
  bool move = false;
  int x = 0, y = 0;
  int64_t pass = -1;
};
// False (and off) for a malformed value or a size below 1.
bool parse_resize(const char* text, resize_request& r);

// "test: pass ... the window ..." of ZK2_TEST_WINDOW_LOG.
std::string window_log_line(int64_t pass, int w, int h, int x, int y, int window_scale, int lw, int lh);

// Pixels that went and came back: newest and oldest within 23, the middle at
// least 97 away from both (sums of the channels' absolute differences).
uint64_t count_flicker(const uint32_t* oldest, const uint32_t* middle, const uint32_t* newest, size_t n);

// ZK2_FLICKER: the last three pictures, the totals and flicker.txt.
class flicker_meter {
 public:
  ~flicker_meter();
  // Off when the folder's flicker.txt can't be opened.
  bool open(const std::string& folder, uint64_t min_pixels, uint64_t from_frame);
  bool on() const { return file_ != nullptr; }
  // A presented picture; a change of size starts the history again.
  void picture(const std::vector<uint32_t>& pixels, int width, int height, int64_t pass, uint64_t frames_run);
  // The totals' line for the exit.
  std::string totals_line() const;

  uint64_t pictures = 0, pixels = 0, most = 0;
  int captures = 0;
  // Writes a capture; save_png by default.
  std::function<bool(const std::string&, const std::vector<uint32_t>&, int, int)> write;

 private:
  std::FILE* file_ = nullptr;
  std::string folder_;
  uint64_t min_ = 200, from_ = 0;
  std::vector<uint32_t> old_, mid_;
  int have_ = 0, width_ = 0, height_ = 0;
};

// One pass's line of ZK2_PICTURE_LOG.
struct picture_row {
  int64_t pass = 0;
  uint64_t frame = 0;
  int due = 0;
  bool ran_frame = true;         // a frame ran in the pass or on the game's thread
  const char* picture = "same";  // "new", "smooth", "held" or "same"
  double alpha = 1.0;
  double run = 0, wait = 0, draw = 0, upload = 0, blit = 0, present = 0, pass_ms = 0;  // ms
  double deferred_ms = 0;
  int deferred_n = 0;
  int ram_changes = 0;
  int delay = 0;
  bool pipelined = false;
  int scale = 1;
  double moment3d = -2.0;
  std::string notes;  // "-" when empty
  int polygons = 0;
};
std::string picture_line(const picture_row& r);
extern const char* const picture_log_header;

// ZK2_PICTURE_LOG: a notable pass and the 30 after it each write a line.
class picture_log {
 public:
  ~picture_log();
  // Writes the header; off when the file can't be opened.
  bool open(const std::string& path);
  bool on() const { return file_ != nullptr; }
  // Notable: no frame ran or the picture was held back, a camera cut, more
  // than 2 frames owed, more than 2000 RAM changes, or notes.
  static bool notable(const picture_row& r, bool cut);
  void pass(const picture_row& r, bool cut);

 private:
  std::FILE* file_ = nullptr;
  int left_ = 0;
};

// ZK2_TEST_STORY_AT: SECONDS:ACTION items, each due once SDL's millisecond
// clock reaches SECONDS x 1000 (truncated); items without ":" are skipped.
struct story_item {
  double seconds = 0;
  uint64_t due_ms = 0;
  std::string action;
};
std::vector<story_item> parse_story(const char* text);
// Takes the items due at now_ms out of the list, in list order.
std::vector<story_item> story_due(std::vector<story_item>& items, uint64_t now_ms);
// "(test) story at %.1f s: %s".
std::string story_line(const story_item& item);

// The Rooms 2 test inputs of one owed online frame: ZK2_ROOM2_SPAM_START,
// ZK2_ROOM2_AWAY_AFTER and the fight test of ZK2_ROOM2_FIGHT with
// ZK2_ROOM2_REMATCH_AFTER and ZK2_ROOM2_WINNER_IDLE.
struct room2_inputs {
  static constexpr uint16_t start = 0x100;  // Start in the local word
  bool spam_start = false;
  double away_ms = -1;  // off when negative
  bool fight = false;
  bool win = false;  // the fight's text is "win"
  double rematch_ms = 0;
  bool winner_idle = false;

  // Where the frame stands: in a room, seated and not watching, and what
  // Online::start_wait says.
  struct facts {
    bool in_room = false, seated = false, watching = false;
    int start_wait = 0;
    double now_ms = 0;
  };
  // The word to step with; `seed` is asked once, for the random inputs.
  uint16_t word(uint16_t local, const facts& f, const std::function<uint64_t()>& seed);

  // The state between frames.
  uint64_t spam_count = 0, start_count = 0;
  double rematch_since = -1;
  uint64_t x = 0;
  bool seeded = false;
  uint16_t held = 0;
  int held_left = 0;
};
// The switches above through get (getenv in the program).
room2_inputs read_room2_inputs(const std::function<const char*(const char*)>& get);

struct options {
  std::vector<SDL_Scancode> menu_keys;  // ZK2_MENU_KEYS
  std::vector<std::string> menu_texts;  // its "text:" items
  std::vector<int64_t> reset_at;        // ZK2_RESET_AT passes
  resize_request resize;                // ZK2_TEST_RESIZE
  bool window_log = false;              // ZK2_TEST_WINDOW_LOG
  std::string flicker;                  // ZK2_FLICKER folder
  uint64_t flicker_min = 200;           // ZK2_FLICKER_MIN
  uint64_t flicker_from = 0;            // ZK2_FLICKER_FROM
  std::string picture_log;              // ZK2_PICTURE_LOG file
};
// The switches through get (getenv in the program).
options read_switches(const std::function<const char*(const char*)>& get);

// ZK2_KEYS: NAME@FRAME,...; a key-down once its frame is reached, one a pass
// so that a key the menu takes sees the menu it opened.
class key_script {
 public:
  void parse(const std::string& text);
  // Before the pass's events: the key due at this frame, if any.
  void step(uint64_t frames_run);
  // After the pass: the window with the menu a key left open, and the window
  // three frames after the key.
  void shots(game_window& window, bool menu_open, bool ran_a_frame, uint64_t frames_run);

 private:
  struct press {
    SDL_Scancode code;
    uint64_t frame;
    bool done;
  };
  std::vector<press> keys_;
  int64_t shot_frame_ = -1;  // the frame of the last key, for its window shot
  bool pushed_ = false;      // a key went out this pass
};

// Before a pass's events: the menu keys and texts, the renderer resets, the
// resize test and the window log of `h` due at this pass.
void drive_pass(const options& h, int64_t pass, SDL_Window* window, SDL_Renderer* renderer, int window_scale);

}  // namespace harness
