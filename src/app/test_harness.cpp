#include "app/test_harness.h"

#include <cinttypes>
#include <cstdlib>

#include "app/display.h"
#include "frame/switches.h"
#include "input/test_pads.h"

namespace harness {

namespace {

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

std::vector<std::string> parse_menu_texts(const char* text) {
  std::vector<std::string> out;
  for (const std::string& name : split(text)) out.push_back(name.rfind("text:", 0) == 0 ? name.substr(5) : "");
  return out;
}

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

void flicker_meter::picture(const std::vector<uint32_t>& px, int width, int height, int64_t pass,
                            uint64_t frames_run) {
  if (!file_ || width <= 0 || height <= 0 || px.size() != size_t(width) * size_t(height)) return;
  if (width != width_ || height != height_) have_ = 0;
  width_ = width, height_ = height;
  if (have_ >= 2) {
    const uint64_t n = count_flicker(old_.data(), mid_.data(), px.data(), px.size());
    ++pictures;
    pixels += n;
    if (n > most) most = n;
    std::fprintf(file_, "%lld %llu %llu\n", (long long)pass, (unsigned long long)frames_run, (unsigned long long)n);
    std::fflush(file_);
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
  old_.swap(mid_);
  mid_ = px;
  if (have_ < 2) ++have_;
}

std::string flicker_meter::totals_line() const {
  char line[200];
  std::snprintf(line, sizeof line, "flicker: %llu pictures, %llu pixels went and came back (%.1f a picture), the most in one %llu\n",
                (unsigned long long)pictures, (unsigned long long)pixels,
                pictures ? double(pixels) / double(pictures) : 0.0, (unsigned long long)most);
  return line;
}

const char* const picture_log_header =
    "pass frame due picture alpha run wait draw upload blit present pass_ms deferred_ms deferred_n ram_changes delay "
    "pipelined scale moment3d notes polygons\n";

std::string picture_line(const picture_row& r) {
  char line[512];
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

bool picture_log::notable(const picture_row& r, bool cut) {
  const std::string p = r.picture;
  return !r.ran_frame || p == "held" || cut || r.due > 2 || r.ram_changes > 2000 || !r.notes.empty();
}

void picture_log::pass(const picture_row& r, bool cut) {
  if (!file_) return;
  if (notable(r, cut))
    left_ = 31;
  if (left_ <= 0) return;
  --left_;
  std::fputs(picture_line(r).c_str(), file_);
  std::fflush(file_);
}

options read_switches(const std::function<const char*(const char*)>& get) {
  options o;
  o.menu_keys = parse_menu_keys(get("ZK2_MENU_KEYS"));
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

}  // namespace harness
