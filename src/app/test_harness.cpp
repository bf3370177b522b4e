/*
 * Drives and measures test runs from environment variables. read_switches turns the variables into
 * options, and drive_pass acts on them at fixed passes of the main loop, mostly by pushing SDL
 * events so that the program handles them like real input. The flicker meter and the picture log
 * watch the result and write text files, and key_script, the story items and room2_inputs supply
 * timed keys, actions and player inputs. The parsers take null for an unset variable.
 */
#include "app/test_harness.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

#include "app/display.h"
#include "frame/switches.h"
#include "frame/window.h"
#include "input/bindings.h"
#include "input/test_pads.h"
#include "net/zk2net/input_word.h"

namespace harness {

namespace {

// Cuts at commas and drops empty items, so "a,,b" gives two items and a position counts only the
// filled ones.
std::vector<std::string> split(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == 0) {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  return out;
}

// Leading decimal digits into v; false when there are none or they overflow.
bool read_int(const char*& p, long long limit, long long& v) {
  if (*p < '0' || *p > '9') return false;
  v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > limit) return false;
  }
  return true;
}

bool read_signed(const char*& p, long long limit, long long& v) {
  const bool neg = *p == '-';
  if (neg || *p == '+') ++p;
  if (!read_int(p, limit, v)) return false;
  if (neg) v = -v;
  return true;
}

// Adds up the differences of the three low bytes and ignores the top one, so the result runs from
// 0 to 765.
int channel_diff(uint32_t a, uint32_t b) {
  int sum = 0;
  for (int s = 0; s < 24; s += 8) sum += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
  return sum;
}

}  // namespace

std::vector<SDL_Scancode> parse_menu_keys(const char* text) {
  std::vector<SDL_Scancode> out;
  for (const std::string& name : split(text)) out.push_back(menu_key_scancode(name));
  return out;
}

// Keeps one entry for each item, empty for a plain key, so that an index means the same item here
// and in parse_menu_keys.
std::vector<std::string> parse_menu_texts(const char* text) {
  std::vector<std::string> out;
  for (const std::string& name : split(text)) out.push_back(name.rfind("text:", 0) == 0 ? name.substr(5) : "");
  return out;
}

// Item 0 is due at pass 30, item 1 at pass 36 and item 2 at pass 42; other passes give null. The
// pointer is into `texts`, which must outlive its use.
const std::string* menu_text_at(const std::vector<std::string>& texts, int64_t pass) {
  if (pass < 30 || (pass - 30) % 6 != 0) return nullptr;
  const uint64_t i = uint64_t(pass - 30) / 6;
  return i < texts.size() && !texts[i].empty() ? &texts[i] : nullptr;
}

SDL_Scancode menu_key_at(const std::vector<SDL_Scancode>& keys, int64_t pass) {
  if (pass < 30 || (pass - 30) % 6 != 0) return SDL_SCANCODE_UNKNOWN;
  const uint64_t i = uint64_t(pass - 30) / 6;
  return i < keys.size() ? keys[i] : SDL_SCANCODE_UNKNOWN;
}

// Reads WIDTHxHEIGHT, an optional +X+Y and @PASS: "800x600+-10+20@90" asks for 800 by 600 at -10,
// 20 on pass 90. The request is filled in only after the whole text has passed, so a bad one
// leaves it off.
bool parse_resize(const char* text, resize_request& r) {
  r = resize_request{};
  if (!text) return false;
  const char* p = text;
  long long w = 0, h = 0, x = 0, y = 0, pass = 0;
  const long long big = 1 << 20;
  if (!read_int(p, big, w) || *p++ != 'x' || !read_int(p, big, h)) return false;
  bool move = false;
  if (*p == '+') {
    ++p;
    if (!read_signed(p, big, x) || *p++ != '+' || !read_signed(p, big, y)) return false;
    move = true;
  }
  if (*p++ != '@' || !read_int(p, INT64_MAX / 10, pass) || *p != 0) return false;
  if (w < 1 || h < 1) return false;
  r.on = true;
  r.width = int(w), r.height = int(h);
  r.move = move, r.x = int(x), r.y = int(y);
  r.pass = pass;
  return true;
}

std::string window_log_line(int64_t pass, int w, int h, int x, int y, int window_scale, int lw, int lh) {
  char line[200];
  std::snprintf(line, sizeof line,
                "test: pass %lld: the window %d x %d pixels at %d, %d, window_scale %d, the picture %d x %d\n",
                (long long)pass, w, h, x, y, window_scale, lw, lh);
  return line;
}

// Counts pixels that changed for one picture and came back. Black, white, black gives differences
// of 0, 765 and 765 and counts; black, white, white doesn't, as the newest is far from the oldest.
uint64_t count_flicker(const uint32_t* oldest, const uint32_t* middle, const uint32_t* newest, size_t n) {
  uint64_t count = 0;
  for (size_t i = 0; i < n; ++i)
    if (channel_diff(newest[i], oldest[i]) <= 23 && channel_diff(middle[i], newest[i]) >= 97 &&
        channel_diff(middle[i], oldest[i]) >= 97)
      ++count;
  return count;
}

flicker_meter::~flicker_meter() {
  if (file_) std::fclose(file_);
}

bool flicker_meter::open(const std::string& folder, uint64_t min_pixels, uint64_t from_frame) {
  if (file_) std::fclose(file_);
  folder_ = folder;
  min_ = min_pixels, from_ = from_frame;
  file_ = folder.empty() ? nullptr : std::fopen((folder + "/flicker.txt").c_str(), "w");
  return file_ != nullptr;
}

void flicker_meter::picture(const std::vector<uint32_t>& px, int width, int height, int64_t pass, uint64_t frames_run) {
  if (!file_ || width <= 0 || height <= 0 || px.size() != size_t(width) * size_t(height)) return;
  // Pixels of different sizes can't be matched, so a new size starts the history again.
  if (width != width_ || height != height_) have_ = 0;
  width_ = width, height_ = height;
  // Two earlier pictures are needed, so the first two after a start or a new size are only stored.
  if (have_ >= 2) {
    const uint64_t n = count_flicker(old_.data(), mid_.data(), px.data(), px.size());
    ++pictures;
    pixels += n;
    if (n > most) most = n;
    std::fprintf(file_, "%lld %llu %llu\n", (long long)pass, (unsigned long long)frames_run, (unsigned long long)n);
    std::fflush(file_);
    // At most 12 captures are saved, each as three pictures; the counting and the text file go on
    // after that.
    if (n >= min_ && frames_run >= from_ && captures < 12) {
      ++captures;
      const std::string base = folder_ + "/t" + std::to_string(pass);
      auto put = [&](const std::string& path, const std::vector<uint32_t>& p) {
        if (write)
          write(path, p, width, height);
        else
          save_png(path, p.data(), width, height);
      };
      put(base + "_a.png", old_);
      put(base + "_b.png", mid_);
      put(base + "_c.png", px);
    }
  }
  // Moves the history on by one: the middle picture becomes the oldest, and the newest is copied
  // over the storage that swap freed for it.
  old_.swap(mid_);
  mid_ = px;
  if (have_ < 2) ++have_;
}

std::string flicker_meter::totals_line() const {
  char line[200];
  std::snprintf(line, sizeof line,
                "flicker: %llu pictures, %llu pixels went and came back (%.1f a picture), the most in one %llu\n",
                (unsigned long long)pictures, (unsigned long long)pixels,
                pictures ? double(pixels) / double(pictures) : 0.0, (unsigned long long)most);
  return line;
}

// The names must stay in the order of picture_line's values, as a reader matches the columns by
// position.
const char* const picture_log_header =
    "pass frame due picture alpha run wait draw upload blit present pass_ms deferred_ms deferred_n ram_changes delay "
    "pipelined scale moment3d notes polygons\n";

std::string picture_line(const picture_row& r) {
  char line[512];
  // Empty notes are written as "-", so that a line split at spaces keeps its 21 columns.
  std::snprintf(line, sizeof line,
                "%lld %llu %d %s %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %d %d %d %d %d %.3f %s %d\n",
                (long long)r.pass, (unsigned long long)r.frame, r.due, r.picture, r.alpha, r.run, r.wait, r.draw,
                r.upload, r.blit, r.present, r.pass_ms, r.deferred_ms, r.deferred_n, r.ram_changes, r.delay,
                r.pipelined ? 1 : 0, r.scale, r.moment3d, r.notes.empty() ? "-" : r.notes.c_str(), r.polygons);
  return line;
}

picture_log::~picture_log() {
  if (file_) std::fclose(file_);
}

bool picture_log::open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
  if (file_) std::fputs(picture_log_header, file_);
  return file_ != nullptr;
}

// A pass is worth logging when no frame ran, the picture was held or cut, more than 2 frames were
// due, over 2000 RAM changes came, or there are notes.
bool picture_log::notable(const picture_row& r, bool cut) {
  const std::string p = r.picture;
  return !r.ran_frame || p == "held" || cut || r.due > 2 || r.ram_changes > 2000 || !r.notes.empty();
}

void picture_log::pass(const picture_row& r, bool cut) {
  if (!file_) return;
  // A notable pass is written along with the 30 after it: 31 is set here and this pass uses one.
  // Another notable pass within them starts the count again.
  if (notable(r, cut)) left_ = 31;
  if (left_ <= 0) return;
  --left_;
  std::fputs(picture_line(r).c_str(), file_);
  std::fflush(file_);
}

// Items are SECONDS:ACTION, so "2.5:open" is due at 2500 ms. The first colon divides them, so an
// action may hold more colons but no comma.
std::vector<story_item> parse_story(const char* text) {
  std::vector<story_item> out;
  for (const std::string& item : split(text)) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    story_item s;
    s.seconds = std::atof(item.substr(0, colon).c_str());
    const double ms = s.seconds * 1000.0;
    // Converting a double outside the range of uint64_t is undefined, so huge values and NaN are
    // sorted out before the cast.
    s.due_ms = ms >= 1e15 ? UINT64_MAX : ms > 0 ? uint64_t(ms) : 0;  // NaN and below 0: at once
    s.action = item.substr(colon + 1);
    out.push_back(std::move(s));
  }
  return out;
}

// Takes the due items out of the list, so each is returned once, in the list's order and not by
// time.
std::vector<story_item> story_due(std::vector<story_item>& items, uint64_t now_ms) {
  std::vector<story_item> due;
  for (auto it = items.begin(); it != items.end();)
    if (it->due_ms <= now_ms) {
      due.push_back(std::move(*it));
      it = items.erase(it);
    } else {
      ++it;
    }
  return due;
}

std::string story_line(const story_item& item) {
  char line[64];
  std::snprintf(line, sizeof line, "(test) story at %.1f s: ", item.seconds);
  // The action is joined on outside the fixed buffer, so a long one isn't cut.
  return line + item.action + "\n";
}

// Adds made-up presses to the player's word w. Its counters move on with each call that reaches
// them, so the rhythm depends on one call for each input word. Once the away time has come the
// word is 0, whatever the player holds.
uint16_t room2_inputs::word(uint16_t w, const facts& f, const std::function<uint64_t()>& seed) {
  if (away_ms >= 0 && f.now_ms >= away_ms) return 0;
  if (spam_start && f.in_room) {
    ++spam_count;
    // Start is down for three calls in ten, with gaps between, so that each burst is a new press;
    // the very first burst is one call long.
    if ((spam_count + 1) % 10 < 3) w |= start;
  }
  if (!fight || !f.in_room || !f.seated || f.watching) return w;
  // Start for the match's start, and for a rematch once its time has passed.
  bool presses = f.start_wait == 1;
  if (f.start_wait == 3) {
    // Notes when the wait for a rematch began; any other state clears it, so the next wait is
    // timed afresh.
    if (rematch_since < 0) rematch_since = f.now_ms;
    presses = f.now_ms - rematch_since >= rematch_ms;
  } else {
    rematch_since = -1;
  }
  if (presses) {
    ++start_count;
    // Held for six calls in forty, though the first burst lasts only four since the count starts
    // partway in.
    if ((start_count + 1) % 40 < 6) w |= start;
  }
  if (!win || f.start_wait == 1 || (f.start_wait == 4 && winner_idle)) return w;
  // A random set of buttons is held for several calls and then drawn anew. The seed is asked for
  // once, at the first draw.
  if (held_left <= 0) {
    if (!seeded) x = seed() ^ 0x9e3779b97f4a7c15ull, seeded = true;
    x ^= x << 13;
    x ^= x >> 7;
    const uint64_t v = x;
    x ^= x << 17;
    uint8_t bits = 0;
    // Two bits choose left, right or neither, so both are never pressed together; up and down
    // share three bits in the same way. Punch comes in about half the draws, kick in a quarter and
    // guard in an eighth.
    if ((v & 3) == 0) bits |= plbit::left;
    if ((v & 3) == 1) bits |= plbit::right;
    if (((v >> 2) & 7) == 1) bits |= plbit::down;
    if (((v >> 2) & 7) == 0) bits |= plbit::up;
    if ((v >> 5) & 1) bits |= plbit::punch;
    if (((v >> 6) & 3) == 0) bits |= plbit::kick;
    if (((v >> 8) & 7) == 0) bits |= plbit::guard;
    // The bits are inverted because a clear bit means pressed here, which is why 0xFF stands for
    // no press.
    held = zk2net::pack(0xFF, uint8_t(~bits), 0);  // player 1's, no Start or coin
    // Three random bits plus 3 hold the set for 3 to 10 calls.
    held_left = int((x >> 12) & 7) + 3;
  }
  --held_left;
  return w | held;
}

room2_inputs read_room2_inputs(const std::function<const char*(const char*)>& get) {
  room2_inputs r;
  r.spam_start = get("ZK2_ROOM2_SPAM_START") != nullptr;
  if (const char* a = get("ZK2_ROOM2_AWAY_AFTER")) r.away_ms = std::atof(a) * 1000.0;
  // Written as "not at least 0" so that NaN, which fails every comparison, also turns the switch
  // off.
  if (!(r.away_ms >= 0)) r.away_ms = -1;
  if (const char* f = get("ZK2_ROOM2_FIGHT")) r.fight = true, r.win = std::string(f) == "win";
  if (const char* m = get("ZK2_ROOM2_REMATCH_AFTER")) r.rematch_ms = std::atof(m) * 1000.0;
  if (!(r.rematch_ms >= 0)) r.rematch_ms = 0;
  r.winner_idle = get("ZK2_ROOM2_WINNER_IDLE") != nullptr;
  return r;
}

options read_switches(const std::function<const char*(const char*)>& get) {
  options o;
  o.menu_keys = parse_menu_keys(get("ZK2_MENU_KEYS"));
  // Both lists come from the same variable, so keys and typed text share one timetable.
  o.menu_texts = parse_menu_texts(get("ZK2_MENU_KEYS"));
  o.reset_at = switches::parse_number_list(get("ZK2_RESET_AT"));
  parse_resize(get("ZK2_TEST_RESIZE"), o.resize);
  o.window_log = get("ZK2_TEST_WINDOW_LOG") != nullptr;
  if (const char* f = get("ZK2_FLICKER")) o.flicker = f;
  // atoll rules; a negative number is ignored.
  if (const char* m = get("ZK2_FLICKER_MIN"); m && std::atoll(m) >= 0) o.flicker_min = uint64_t(std::atoll(m));
  if (const char* f = get("ZK2_FLICKER_FROM"); f && std::atoll(f) >= 0) o.flicker_from = uint64_t(std::atoll(f));
  if (const char* f = get("ZK2_PICTURE_LOG")) o.picture_log = f;
  return o;
}

void key_script::parse(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    at = comma + 1;
    const size_t sign = item.find('@');
    if (sign == std::string::npos) continue;
    const SDL_Scancode code = SDL_GetScancodeFromName(item.substr(0, sign).c_str());
    // Without digits after the "@" the frame is 0, and step never presses such a key.
    keys_.push_back({code, std::strtoull(item.c_str() + sign + 1, nullptr, 10), false});
  }
}

// Pushes at most one key a call, so keys due at the same frame go out on successive calls in the
// script's order.
void key_script::step(uint64_t frames_run) {
  for (press& k : keys_)
    if (!k.done && k.frame >= 1 && frames_run >= k.frame) {
      k.done = true;
      SDL_Event e{};
      e.type = SDL_EVENT_KEY_DOWN;
      e.key.scancode = k.code;
      e.key.down = true;
      SDL_PushEvent(&e);
      shot_frame_ = int64_t(k.frame);
      pushed_ = true;
      break;
    }
}

// The menu is captured in the first call after a key was pushed, if it is open. The other capture
// waits three frames: a key of frame 300 is captured from frame 303 on, as host_window_300.png. A
// key pushed before then replaces the waiting capture with its own.
void key_script::shots(game_window& window, bool menu_open, bool ran_a_frame, uint64_t frames_run) {
  if (pushed_ && menu_open && !window.capture("build/host_window_menu.png"))
    std::fputs("couldn't write build/host_window_menu.png\n", stderr);
  pushed_ = false;
  if (shot_frame_ >= 0 && ran_a_frame && int64_t(frames_run) >= shot_frame_ + 3) {
    const std::string path = "build/host_window_" + std::to_string(shot_frame_) + ".png";
    if (!window.capture(path)) std::fputs(("couldn't write " + path + "\n").c_str(), stderr);
    shot_frame_ = -1;
  }
}

void drive_pass(const options& h, int64_t pass, SDL_Window* window, SDL_Renderer* renderer, int window_scale) {
  // SDL_SCANCODE_UNKNOWN is 0, so passes without a key push nothing.
  if (const SDL_Scancode code = menu_key_at(h.menu_keys, pass)) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = code;
    e.key.down = true;
    SDL_PushEvent(&e);
  }
  if (const std::string* typed = menu_text_at(h.menu_texts, pass)) {
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = typed->c_str();  // the options outlive the loop
    SDL_PushEvent(&e);
  }
  if (std::find(h.reset_at.begin(), h.reset_at.end(), pass) != h.reset_at.end()) {
    SDL_Event e{};
    e.type = SDL_EVENT_RENDER_DEVICE_RESET;
    SDL_PushEvent(&e);
  }
  if (h.resize.on && h.resize.pass == pass && window) {
    SDL_SetWindowSize(window, h.resize.width, h.resize.height);
    if (h.resize.move) SDL_SetWindowPosition(window, h.resize.x, h.resize.y);
    // Waits for the window system to apply the change, so that a log line of this same pass can
    // show the new size.
    SDL_SyncWindow(window);
  }
  if (h.window_log && pass % 20 == 0 && window) {
    int w = 0, ht = 0, x = 0, y = 0, lw = 0, lh = 0;
    SDL_GetWindowSizeInPixels(window, &w, &ht);
    SDL_GetWindowPosition(window, &x, &y);
    if (renderer) SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, nullptr);
    std::fputs(window_log_line(pass, w, ht, x, y, window_scale, lw, lh).c_str(), stderr);
  }
}

}  // namespace harness
