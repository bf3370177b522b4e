/*
 * Turns the settings file into an app_settings and back, and writes it to the disk. On reading,
 * the text is split into lines, scan_lines gathers them into a key map, and four passes fill the
 * struct from the map: values, migrations, texts, controls. A key missing from the map leaves its
 * field alone, so the struct has to hold the defaults beforehand. On writing, text_of builds the
 * whole text in memory and write puts it in a temporary file that then takes the real file's
 * place. The two directions share only the key strings, so a key changed in one must be changed in
 * the other.
 */
#include "frame/settings.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "base/files.h"
#include "base/helpers.h"
#include "frame/build_info.h"
#include "frame/versions.h"
#include "tr/tr.h"

namespace settings {

namespace {

// Null when the key is missing, which callers take as "leave the field as it is". The pointer goes
// into the map and holds while that entry stays.
const std::string* find(const key_map& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The field's present value goes in as the default, so a missing key changes nothing. The clamp to
// 0..1 makes 7 count as on and -1 as off.
void read_bool(const key_map& map, const char* key, bool& field) {
  int v = field ? 1 : 0;
  read_int(map, key, v, 0, 1);
  field = v != 0;
}

// key_and_value keeps trailing blanks in a value, so texts that are compared or shown are trimmed
// here. strchr also finds the terminating zero of its list, so a zero byte at the end goes too.
std::string trim_right(std::string s) {
  while (!s.empty() && std::strchr(" \t\r\n\f\v", s.back())) s.pop_back();
  return s;
}

// The text is taken as it stands, with any trailing blanks and no check.
void read_text_key(const key_map& map, const char* key, std::string& field) {
  if (const std::string* v = find(map, key)) field = *v;
}

// For settings whose allowed values have gaps, after read_int has clamped them: the clamp alone
// would let 1350 through as a ring_size.
bool one_of(int v, std::initializer_list<int> allowed) {
  for (int a : allowed)
    if (a == v) return true;
  return false;
}

// A lobby address is kept when it is one at all (https://, or http://);
// one that may not be used (plain http to another machine) is refused when
// online play takes it, with the reason, and stays in the file meanwhile.
bool lobby_ok(const std::string& v) { return v.compare(0, 8, "https://") == 0 || v.compare(0, 7, "http://") == 0; }

// Only asks whether tr knows the choice; the parsed value is thrown away and the setting stays
// text.
bool language_ok(const std::string& v) {
  tr::choice c = 0;
  return tr::choice_from(v, c);
}

// Switches come here too: a bool promotes to int, so they are written as 0 or 1, which read_bool
// reads.
void line(std::string& out, const char* key, int v) {
  out += key;
  out += " = ";
  out += std::to_string(v);
  out += '\n';
}

// The value is written without any escaping, so it must hold no line break: the rest would be read
// back as a line of its own.
void line(std::string& out, const char* key, const std::string& v) {
  out += key;
  out += " = ";
  out += v;
  out += '\n';
}

void fixed(std::string& out, const char* text) {
  out += text;
  out += '\n';
}

// Keeps a command line option from becoming the saved setting. With 2 saved and 4 given, a field
// still at 4 is written as 2; once the field has been changed to 3 during the run, 3 is written.
int overridden(int field, const command_line_override& o) { return o.active && field == o.given ? o.saved : field; }

// One mark for the whole run, shared by the calls of write that bring none of their own.
bool& first_game_mark() {
  static bool reported = false;
  return reported;
}

}  // namespace

// The clamp works on whatever atoi gives, and text that is no number gives 0: "abc" for
// frames_in_flight (1 to 3) ends as 1, not as the default. Only a missing key keeps the field's
// value.
void read_int(const key_map& map, const char* key, int& field, int lo, int hi) {
  if (const std::string* v = find(map, key)) field = clampi(std::atoi(v->c_str()), lo, hi);
}

// Calls f with each line of text (without its end); a line longer than
// max_line is dropped whole, never read as more lines, and said when
// `said` is not null.
template <typename F>
void for_each_line(const std::string& text, F&& f, const char* said = nullptr) {
  // `number` counts the skipped lines too, so the one in the message is the line's place in the
  // file.
  size_t at = 0, number = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    // The length includes the line's end, so max_line counts the '\n' as well, and adding it to
    // `at` lands on the next line's first character. The last line may lack its end.
    size_t len = (eol == std::string::npos ? text.size() : eol + 1) - at;
    ++number;
    if (len <= max_line)
      f(text.substr(at, eol == std::string::npos ? std::string::npos : eol - at));
    else if (said)
      std::fprintf(stderr, "%sline %zu (%zu characters, at most %zu) skipped\n", said, number, len, max_line);
    at += len;
  }
}

namespace {

// Plain comparisons, so the locale has no say in what a key is. Capitals are not key characters:
// "Volume = 5" is no setting.
bool key_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
// Done by hand because isspace depends on the locale and is undefined for a negative char, which a
// UTF-8 byte can be.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "key = value" line: blanks before the key and around the "=", a key
// of 1 to 63 of a-z, 0-9 and "_", a value of at least one character up to
// the line's end (trailing blanks included).
bool key_and_value(const std::string& line, std::string& key, std::string& value) {
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  // `k` marks the key's first character. A line that starts with anything else, such as '#',
  // leaves i == k and is turned down below.
  const size_t k = i;
  while (i < line.size() && key_char(line[i])) ++i;
  if (i == k || i - k > 63) return false;
  key.assign(line, k, i - k);
  while (i < line.size() && blank(line[i])) ++i;
  // After the key and its blanks only "=" may follow, so "two words = 1" is refused as a whole
  // rather than read as "two" or "words".
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  while (i < line.size() && blank(line[i])) ++i;
  // A file with Windows line ends still has its '\r' here, since for_each_line cuts at '\n' only;
  // "scale = 3\r" gives "3".
  const size_t end = line.find_first_of("\r\n", i);
  value.assign(line, i, end == std::string::npos ? std::string::npos : end - i);
  // An empty value counts as no line at all. So "auto_3d = ", which text_of writes for an empty
  // text, leaves the field at its starting value when read.
  return !value.empty();
}

}  // namespace

// Fills the map with the last value of each key, and adds the controller mappings, the one key
// that may repeat, to pad_mapping. That list is added to, not cleared, so entries already in it
// stay in front.
void scan_lines(const std::string& text, key_map& map, std::vector<std::string>& pad_mapping) {
  std::string key, value;
  std::vector<std::string> mappings;
  for_each_line(
      text,
      [&](const std::string& one) {
        if (!key_and_value(one, key, value)) return;
        // Mappings are gathered before the max_value test, so only max_line bounds their length.
        if (key == "pad_mapping") {
          mappings.push_back(value);
        } else if (value.size() > max_value) {
          // Never cut: a cut value would be another one.
          std::fprintf(stderr, "settings: the %s line's value (%zu characters, at most %zu) skipped\n", key.c_str(),
                       value.size(), max_value);
        } else {
          // Assignment rather than insert: when a key comes twice, the later line wins.
          map[key] = value;
        }
      },
      "settings: ");
  // The last line of each pad, the newest max_pad_mappings pads, in file order.
  std::unordered_set<std::string_view> seen;
  // Both `seen` and `kept` point into `mappings`, which must not grow or move from here on.
  // Walking backwards meets the newest line of each pad first; the text before the first comma
  // tells pads apart. With lines A1, B1, A2 the walk keeps A2 and B1 and drops A1.
  std::vector<std::string*> kept;
  for (auto it = mappings.rbegin(); it != mappings.rend() && kept.size() < max_pad_mappings; ++it)
    if (seen.insert(std::string_view(*it).substr(0, it->find(','))).second) kept.push_back(&*it);
  if (kept.size() < mappings.size())
    std::fprintf(stderr, "settings: %zu pad_mapping lines, %zu kept (the last of each pad, at most %zu pads)\n",
                 mappings.size(), kept.size(), max_pad_mappings);
  // `kept` runs from newest to oldest, so it is walked backwards to restore the file's order: B1,
  // then A2 in the case above. The strings are moved out, and `seen` must not be used after this.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) pad_mapping.push_back(std::move(**it));
}

// The inverse of key_from_name; 0 is the unbound key and has the word "none".
std::string key_name(int scancode) {
  if (scancode == 0) return "none";
  const char* name = SDL_GetScancodeName(SDL_Scancode(scancode));
  // A name SDL gives two keys (Return and Return2 are both "Return") is
  // written as the number, so that it reads back as the same key.
  if (name && *name && int(SDL_GetScancodeFromName(name)) == scancode) return name;
  return "#" + std::to_string(scancode);
}

// Reads what key_name writes. "#40" is scancode 40 and "#600" is held to 511, the last index of
// SDL's scancode range. SDL gives 0 for a name it doesn't know, so a misspelt key ends up unbound,
// the same as "none".
int key_from_name(const std::string& v) {
  if (v == "none") return 0;
  if (v.size() >= 2 && v[0] == '#' && v[1] >= '0' && v[1] <= '9') return clampi(std::atoi(v.c_str() + 1), 0, 511);
  return int(SDL_GetScancodeFromName(v.c_str()));
}

// SDL treats the triggers as axes, not buttons, so its button lookup doesn't know their names and
// they are matched first.
int pad_button_from_name(const std::string& v) {
  if (v == "lefttrigger") return pad_left_trigger;
  if (v == "righttrigger") return pad_right_trigger;
  return int(SDL_GetGamepadButtonFromString(v.c_str()));
}

// The inverse of pad_button_from_name. The program's own values are tested before SDL is asked,
// and a number SDL has no name for is written as "none".
std::string pad_button_name(int button) {
  if (button == pad_right_trigger) return "righttrigger";
  if (button == pad_left_trigger) return "lefttrigger";
  if (button == pad_none) return "none";
  const char* name = SDL_GetGamepadStringForButton(SDL_GamepadButton(button));
  return name ? name : "none";
}

// Any player other than 0 reads the "p2_" keys. Each binding is replaced only if its line is
// there, so a file naming a few keys keeps the defaults for the rest; a line saying "none" does
// clear one.
void read_bindings(player_bindings& c, const key_map& map, int player) {
  const std::string prefix = player == 0 ? "p1_" : "p2_";
  for (int a = 0; a < action_count; ++a) {
    const std::string word = action_words[a];
    if (const std::string* v = find(map, prefix + "key_" + word)) c.key[a] = key_from_name(*v);
    if (const std::string* v = find(map, prefix + "pad_" + word)) c.pad[a] = pad_button_from_name(*v);
    if (const std::string* v = find(map, prefix + "key2_" + word)) c.key2[a] = key_from_name(*v);
    if (const std::string* v = find(map, prefix + "pad2_" + word)) c.pad2[a] = pad_button_from_name(*v);
  }
  if (const std::string* v = find(map, prefix + "pad")) c.pad_choice = *v;
}

// The first key of an action is written even when unbound, since a missing line would bring the
// default back on reading. The second bindings are written only when set, so their starting value
// has to be unbound for a cleared one to stay cleared. Pad lines cover act_guard to act_menu only,
// though read_bindings accepts one for any action.
void write_bindings(const player_bindings& c, std::string& out, int player) {
  const std::string prefix = player == 0 ? "p1_" : "p2_";
  out += prefix + "pad = " + c.pad_choice + "\n";
  for (int a = 0; a < action_count; ++a) out += prefix + "key_" + action_words[a] + " = " + key_name(c.key[a]) + "\n";
  for (int a = act_guard; a <= act_menu; ++a)
    out += prefix + "pad_" + action_words[a] + " = " + pad_button_name(c.pad[a]) + "\n";
  for (int a = 0; a < action_count; ++a)
    if (c.key2[a] != 0) out += prefix + "key2_" + action_words[a] + " = " + key_name(c.key2[a]) + "\n";
  for (int a = act_guard; a <= act_menu; ++a)
    if (c.pad2[a] != pad_none) out += prefix + "pad2_" + action_words[a] + " = " + pad_button_name(c.pad2[a]) + "\n";
}

namespace {

// The file's whole lines up to max_file bytes (a longer file is none the
// program wrote).
file_read read_bounded(const std::string& path, std::string& text) {
  // When the read stopped at max_file, the last line may be half there: "volume = 100" cut to
  // "volume = 10" would be a valid, wrong setting. So everything after the last '\n' is dropped,
  // which leaves nothing if there is no '\n' at all.
  std::vector<uint8_t> bytes;
  const file_read r = read_regular_file(path, bytes, max_file);
  if (r.cut)
    while (!bytes.empty() && bytes.back() != '\n') bytes.pop_back();
  text.assign(bytes.begin(), bytes.end());
  return r;
}

}  // namespace

// On failure the struct is untouched and the settings already in it stand. Some failures give an
// empty problem line and pass without a message.
void read(app_settings& s, const std::string& path) {
  std::string text;
  const file_read r = read_bounded(path, text);
  if (!r.ok()) {
    const std::string problem = read_problem_line(path, r);
    if (!problem.empty()) std::fprintf(stderr, "settings: %s", problem.c_str());
    return;
  }
  if (r.cut)
    std::fprintf(stderr, "settings: %s is longer than %zu bytes: the rest is skipped\n", path.c_str(), max_file);
  read_text(s, text);
}

namespace {

// The numbers and switches, each kept in its range.
void read_values(const key_map& m, app_settings& s) {
  read_int(m, "scale", s.scale, 0, 6);
  read_int(m, "picture_shape", s.picture_shape, 0, 4);
  read_bool(m, "fullscreen", s.fullscreen);
  read_bool(m, "frame_timings", s.frame_timings);
  read_int(m, "volume", s.volume, 0, 100);
  read_bool(m, "arcade_mode", s.arcade_mode);
  read_bool(m, "background_filter", s.background_filter);
  read_int(m, "music_volume", s.music_volume, 0, 100);
  read_int(m, "effects_volume", s.effects_volume, 0, 100);
  read_int(m, "antialiasing", s.antialiasing, 0, 3);
  read_bool(m, "show_fps", s.show_fps);
  read_int(m, "screen_filter", s.screen_filter, 0, 2);
  read_int(m, "ring_size", s.ring_size, 0, 1600);
  // The clamp lets any size from 0 to 1600 in; one that isn't on offer falls back to 0. 1350
  // becomes 0, while 9999 was clamped to 1600 and stays.
  if (!one_of(s.ring_size, {0, 1300, 1400, 1500, 1600})) s.ring_size = 0;
  read_bool(m, "smooth_motion", s.smooth_motion);
  read_int(m, "pipelined_at", s.pipelined_at, 0, 6);
  read_int(m, "arcade_coins", s.arcade_coins, -2, 24);
  read_int(m, "vsync", s.vsync, 0, 1);
  read_int(m, "frames_in_flight", s.frames_in_flight, 1, 3);
  read_bool(m, "log", s.log);
  read_bool(m, "update_check", s.update_check);
  if (const std::string* v = find(m, "update_checked")) {
    // Text that is no number gives 0 and a negative time is made 0 as well, so the field is never
    // below 0 after this.
    long long t = std::strtoll(v->c_str(), nullptr, 10);
    s.update_checked = t < 1 ? 0 : int64_t(t);
  }
  read_int(m, "window_scale", s.window_scale, 0, 16);
  read_bool(m, "hud", s.hud);
  read_int(m, "frame_limit", s.frame_limit, -1, 1000);
  // As with ring_size, but the fallback is -1: a limit of 90 becomes -1, and so does 5000, clamped
  // to 1000 first.
  if (!one_of(s.frame_limit, {-1, 0, 30, 60, 120, 144})) s.frame_limit = -1;
  read_bool(m, "fullscreen_window", s.fullscreen_window);
  read_bool(m, "fullscreen_exclusive", s.fullscreen_exclusive);
  read_int(m, "window_w", s.window_w, 0, 65535);
  read_int(m, "window_h", s.window_h, 0, 65535);
  // Width and height stand or fall together. 0 x 0 means that no window size is saved, and text_of
  // then leaves out the whole window group, position included.
  if (s.window_w < 64 || s.window_h < 48) s.window_w = s.window_h = 0;
  read_int(m, "window_x", s.window_x, -65535, 65535);
  read_int(m, "window_y", s.window_y, -65535, 65535);
  read_bool(m, "window_maximised", s.window_maximised);
  read_int(m, "renderer_3d", s.renderer_3d, 0, 2);
  read_int(m, "gpu_quality", s.gpu_quality, 0, 1);
  read_text_key(m, "auto_3d", s.auto_3d);
  read_int(m, "perf_hints", s.perf_hints, 0, 1);
  read_int(m, "secret_character", s.secret_character, 0, 12);
  if (!one_of(s.secret_character, {0, 9, 11, 12})) s.secret_character = 0;
  read_bool(m, "random_opponents", s.random_opponents);
  read_int(m, "infinite_energy", s.infinite_energy, 0, 3);
  read_bool(m, "one_hit_ko", s.one_hit_ko);
  read_bool(m, "no_time_limit", s.no_time_limit);
  read_int(m, "ring_cheat", s.ring_cheat, 0, 2);
  read_int(m, "brevan_bird", s.brevan_bird, 0, 2);
  read_bool(m, "debug_mode", s.debug_mode);
  read_int(m, "stage_select", s.stage_select, -1, 10);
  // 0 is inside the clamped range but is no choice here; it becomes -1, the value text_of doesn't
  // write.
  if (s.stage_select == 0) s.stage_select = -1;
  read_int(m, "crt_colours", s.crt_colours, 0, 5);
  read_int(m, "brightness", s.brightness, 50, 150);
  read_int(m, "gamma", s.gamma, 50, 200);
  read_int(m, "on_screen_controls", s.on_screen_controls, 0, 2);
  read_int(m, "graphics", s.graphics, 0, 1);
  read_text_key(m, "gpu_3d_failed", s.gpu_3d_failed);
  read_text_key(m, "roms_folder", s.roms_folder);
  read_bool(m, "backdrop_turns", s.backdrop_turns);
  read_bool(m, "crisp_3d", s.crisp_3d);
  read_int(m, "pello_window_scale", s.pello_window_scale, 0, 16);
  read_bool(m, "sharp_texels", s.sharp_texels);
  read_bool(m, "arcade_shadows", s.arcade_shadows);
  OnlineSettings& o = s.online;
  read_int(m, "online_delay", o.online_delay, -1, 10);
  read_int(m, "online_connection", o.online_connection, 0, 2);
  read_int(m, "online_port", o.online_port, 1024, 65535);
  read_bool(m, "online_hide_ip", o.online_hide_ip);
  read_int(m, "online_max_ping", o.online_max_ping, 0, 1000);
  read_bool(m, "online_chime", o.online_chime);
  read_int(m, "online_room_listed", o.online_room_listed, 0, 2);
  read_int(m, "online_rooms_show", o.online_rooms_show, 0, 2);
  read_bool(m, "online_quick_listed", o.online_quick_listed);
  if (const std::string* v = find(m, "online_room_rules")) {
    // The rules are one line of numbers in the order text_of prints them. Five are enough: "1 0 0
    // 3 1" sets side and stage, a maximum of 3, and turns random and change off by the zeros given
    // here. With fewer than five the line is ignored and all the rules keep their values.
    int r[7] = {0, 0, 0, 0, 1, 0, 0};
    int n = std::sscanf(v->c_str(), "%d %d %d %d %d %d %d", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6]);
    if (n >= 5) {
      o.rule_side = r[0] != 0;
      o.rule_quessa = r[1] != 0;
      o.rule_third = r[2] != 0;
      o.rule_max = clampi(r[3], 0, 32);
      o.rule_stage = r[4] != 0;
      o.rule_random = r[5] != 0;
      o.rule_change = n >= 7 && r[6] != 0;
    }
  }
}

// The file's version: the migrations it is due, and what the GPU checks
// learnt kept only for the build that learnt it.
void migrate(const key_map& m, app_settings& s) {
  // Set to 0 first, so that a file without a version line counts as the oldest and not as whatever
  // the struct started with.
  s.settings_version = 0;
  read_int(m, "settings_version", s.settings_version, 0, 1000);
  const int version = s.settings_version;
  // Needs the volume that read_values has just stored. A file of version 2 or later with 20 in it
  // keeps its 20.
  if (version <= 1 && s.music_volume == 20) {
    s.music_volume = 50;
    s.dirty = true;
    std::fprintf(stderr, "settings: the music volume 20 (the old default) moved to 50, the new one\n");
  }
  // Has to be worked out before settings_version is set to 5 below, or no file would ever be due.
  // `dirty` marks that the struct no longer matches the file.
  s.board_migration_due = version < 5;
  if (version < 5) s.dirty = true;
  s.settings_version = 5;

  // What the GPU checks learnt belongs to the build that learnt it.
  if (version <= 2 && (!s.auto_3d.empty() || !s.gpu_3d_failed.empty())) {
    if (!s.gpu_3d_failed.empty())
      std::fprintf(stderr,
                   "settings: the GPU drivers saved as failed (%s) tried again (an older build saved one failure in "
                   "play for good)\n",
                   s.gpu_3d_failed.c_str());
    s.auto_3d.clear();
    s.gpu_3d_failed.clear();
    s.dirty = true;
  }
  // Reached with something learnt only for files of version 3 or later, as the block above empties
  // both texts for older ones. A missing gpu_learnt_build counts as another build, so the texts
  // are kept only on an exact match with this one.
  if (!s.auto_3d.empty() || !s.gpu_3d_failed.empty()) {
    const std::string* learnt = find(m, "gpu_learnt_build");
    if (!learnt || *learnt != build_info::identity()) {
      std::fprintf(stderr,
                   "settings: the GPU's failures (%s) and Auto's choices (%s) learnt by %s forgotten: this build "
                   "tries the GPU again\n",
                   s.gpu_3d_failed.empty() ? "none" : s.gpu_3d_failed.c_str(),
                   s.auto_3d.empty() ? "none" : s.auto_3d.c_str(),
                   learnt && !learnt->empty() ? learnt->c_str() : "an older build");
      s.auto_3d.clear();
      s.gpu_3d_failed.clear();
      s.dirty = true;
    }
  }
}

// The names, addresses and choices given as text, each cleaned or checked.
void read_texts(const key_map& m, app_settings& s) {
  OnlineSettings& o = s.online;
  if (const std::string* v = find(m, "online_name")) o.online_name = online_menu::clean_name(*v);
  if (const std::string* v = find(m, "online_address")) o.online_address = online_menu::clean_address(*v);
  if (const std::string* v = find(m, "online_room_name")) o.online_room_name = online_menu::clean_room(*v);
  // An address that fails lobby_ok empties the field, and text_of then writes no online_lobby
  // line. One that passes is cut to 200 bytes.
  if (const std::string* v = find(m, "online_lobby")) o.online_lobby = lobby_ok(*v) ? v->substr(0, 200) : "";
  if (const std::string* v = find(m, "online_fighter")) o.online_fighter = trim_right(*v).substr(0, 16);
  for (int p = 0; p < 2; ++p) {
    std::string& fighter = p == 0 ? s.random_p1 : s.random_p2;
    std::string& name = p == 0 ? s.random_p1_name : s.random_p2_name;
    if (const std::string* v = find(m, p == 0 ? "random_p1" : "random_p2")) {
      fighter = trim_right(*v);
      // The file says "normal" where the struct has an empty text; text_of turns it back.
      if (fighter == "normal") fighter.clear();
    }
    if (const std::string* v = find(m, p == 0 ? "random_p1_name" : "random_p2_name")) name = trim_right(*v);
  }
  // Anything but "pello" is stored as the empty text, so later code has two values to deal with.
  if (const std::string* v = find(m, "game")) s.game = trim_right(*v) == "pello" ? "pello" : "";
  if (const std::string* v = find(m, "language")) s.language = language_ok(*v) ? *v : "auto";
  {
    // Tag and address are one fact and are kept only as a pair: both present, the tag a version
    // that parses and the address a release page of the repository. If one is missing or refused,
    // both are emptied; if neither is there, the fields stay as they are.
    const std::string* tag = find(m, "update_tag");
    const std::string* url = find(m, "update_url");
    update_check::version parsed;
    if (tag && url && update_check::parse_version(*tag, parsed) &&
        update_check::release_page_ok(*url, update_check::repository)) {
      s.update_tag = *tag;
      s.update_url = *url;
    } else if (tag || url) {
      s.update_tag.clear();
      s.update_url.clear();
    }
    if (const std::string* seen = find(m, "update_seen"))
      s.update_seen = update_check::parse_version(*seen, parsed) ? *seen : "";
  }
}

// Both players' keys and buttons.
void read_controls(const key_map& m, app_settings& s) {
  read_bindings(s.controls[0], m, 0);
  read_bindings(s.controls[1], m, 1);
  // In the arcade play style the back button inserts a coin, unless the file
  // says where the menu is.
  if (s.arcade_mode && !find(m, "p1_pad_menu")) {
    // Runs after read_bindings, and needs the arcade_mode that read_values stored. A player's
    // button moves only if the coin has none and the menu is still on 4, so other choices in the
    // file are left alone. The menu gives the button up, as one button would otherwise do both.
    for (player_bindings& c : s.controls) {
      if (c.pad[act_coin] == pad_none && c.pad[act_menu] == 4) {
        c.pad[act_coin] = 4;
        c.pad[act_menu] = pad_none;
      }
    }
  }
}

}  // namespace

// The order matters: migrate looks at the volume and the GPU texts from read_values, and
// read_controls at its arcade_mode. Call it on a struct that holds the defaults, since a missing
// key changes nothing.
void read_text(app_settings& s, const std::string& text) {
  key_map m;
  scan_lines(text, m, s.pad_mapping);
  read_values(m, s);
  migrate(m, s);
  read_texts(m, s);
  read_controls(m, s);
}

// Builds the file's whole text without touching the struct or the disk. A setting written only
// under a condition relies on the struct's default for the other case: when its line is missing,
// reading leaves the default. Changing such a default means changing the condition here too.
std::string text_of(const app_settings& s) {
  std::string out;
  fixed(out, header_line);
  line(out, "settings_version", s.settings_version);
  // These three can be set from the command line for one run; overridden puts the saved value in
  // the file instead.
  line(out, "scale", overridden(s.scale, s.scale_override));
  line(out, "picture_shape", overridden(s.picture_shape, s.shape_override));
  line(out, "fullscreen", overridden(s.fullscreen ? 1 : 0, s.fullscreen_override));
  line(out, "frame_timings", s.frame_timings);
  line(out, "volume", s.volume);
  line(out, "arcade_mode", s.arcade_mode);
  line(out, "background_filter", s.background_filter);
  line(out, "music_volume", s.music_volume);
  line(out, "effects_volume", s.effects_volume);
  line(out, "antialiasing", s.antialiasing);
  line(out, "show_fps", s.show_fps);
  line(out, "screen_filter", s.screen_filter);
  line(out, "ring_size", s.ring_size);
  line(out, "smooth_motion", s.smooth_motion);
  line(out, "pipelined_at", s.pipelined_at);
  line(out, "arcade_coins", s.arcade_coins);
  line(out, "vsync", s.vsync);
  line(out, "frames_in_flight", s.frames_in_flight);
  // Written only when off; log_wanted also takes a missing line as on.
  if (!s.log) fixed(out, "log = 0");
  line(out, "update_check", s.update_check);
  {
    char buf[64];
    std::snprintf(buf, sizeof buf, "update_checked = %lld\n", (long long)s.update_checked);
    out += buf;
  }
  if (!s.update_tag.empty()) {
    line(out, "update_tag", s.update_tag);
    line(out, "update_url", s.update_url);
  }
  if (!s.update_seen.empty()) line(out, "update_seen", s.update_seen);
  line(out, "language", s.language);
  line(out, "window_scale", s.window_scale);
  line(out, "hud", s.hud);
  line(out, "frame_limit", s.frame_limit);
  if (s.fullscreen_window) fixed(out, "fullscreen_window = 1");
  if (s.fullscreen_exclusive) fixed(out, "fullscreen_exclusive = 1");
  // read_values zeroes width and height together, so the width alone tells whether there is a
  // window to save.
  if (s.window_w > 0) {
    line(out, "window_w", s.window_w);
    line(out, "window_h", s.window_h);
    line(out, "window_x", s.window_x);
    line(out, "window_y", s.window_y);
    line(out, "window_maximised", s.window_maximised);
  }
  line(out, "renderer_3d", s.renderer_3d);
  line(out, "gpu_quality", s.gpu_quality);
  line(out, "auto_3d", s.auto_3d);
  line(out, "perf_hints", s.perf_hints);
  line(out, "secret_character", s.secret_character);
  line(out, "random_p1", s.random_p1.empty() ? std::string("normal") : s.random_p1);
  if (!s.random_p1_name.empty()) line(out, "random_p1_name", s.random_p1_name);
  line(out, "random_p2", s.random_p2.empty() ? std::string("normal") : s.random_p2);
  if (!s.random_p2_name.empty()) line(out, "random_p2_name", s.random_p2_name);
  if (s.random_opponents) fixed(out, "random_opponents = 1");
  if (s.infinite_energy != 0) line(out, "infinite_energy", s.infinite_energy);
  if (s.one_hit_ko) fixed(out, "one_hit_ko = 1");
  if (s.no_time_limit) fixed(out, "no_time_limit = 1");
  if (s.ring_cheat != 0) line(out, "ring_cheat", s.ring_cheat);
  if (s.brevan_bird != 0) line(out, "brevan_bird", s.brevan_bird);
  if (s.debug_mode) fixed(out, "debug_mode = 1");
  if (s.stage_select >= 0) line(out, "stage_select", s.stage_select);
  line(out, "crt_colours", s.crt_colours);
  line(out, "brightness", s.brightness);
  line(out, "gamma", s.gamma);
  line(out, "on_screen_controls", s.on_screen_controls);
  if (s.graphics != 0) line(out, "graphics", s.graphics);
  if (!s.gpu_3d_failed.empty()) line(out, "gpu_3d_failed", s.gpu_3d_failed);
  // Goes with either GPU text: without this line migrate would forget both at the next start.
  if (!s.gpu_3d_failed.empty() || !s.auto_3d.empty()) line(out, "gpu_learnt_build", build_info::identity());
  if (!s.roms_folder.empty()) line(out, "roms_folder", s.roms_folder);
  if (!s.game.empty()) line(out, "game", s.game);
  if (!s.backdrop_turns) fixed(out, "backdrop_turns = 0");
  if (!s.crisp_3d) fixed(out, "crisp_3d = 0");
  if (s.pello_window_scale >= 0) line(out, "pello_window_scale", s.pello_window_scale);
  if (!s.sharp_texels) fixed(out, "sharp_texels = 0");
  if (s.arcade_shadows) fixed(out, "arcade_shadows = 1");
  const OnlineSettings& o = s.online;
  line(out, "online_name", o.online_name);
  line(out, "online_delay", o.online_delay);
  line(out, "online_connection", o.online_connection);
  line(out, "online_port", o.online_port);
  if (!o.online_address.empty()) line(out, "online_address", o.online_address);
  if (!o.online_lobby.empty()) line(out, "online_lobby", o.online_lobby);
  line(out, "online_hide_ip", o.online_hide_ip);
  line(out, "online_max_ping", o.online_max_ping);
  line(out, "online_chime", o.online_chime);
  if (!o.online_fighter.empty()) line(out, "online_fighter", o.online_fighter);
  if (!o.online_room_name.empty()) line(out, "online_room_name", o.online_room_name);
  line(out, "online_room_listed", o.online_room_listed);
  line(out, "online_rooms_show", o.online_rooms_show);
  line(out, "online_quick_listed", o.online_quick_listed);
  {
    char buf[128];
    // Seven numbers in the order read_values scans them; a new rule has to go at the end, or older
    // lines would be read into the wrong fields.
    std::snprintf(buf, sizeof buf, "online_room_rules = %d %d %d %d %d %d %d\n", int(o.rule_side), int(o.rule_quessa),
                  int(o.rule_third), o.rule_max, int(o.rule_stage), int(o.rule_random), int(o.rule_change));
    out += buf;
  }
  write_bindings(s.controls[0], out, 0);
  write_bindings(s.controls[1], out, 1);
  for (const std::string& m : s.pad_mapping) line(out, "pad_mapping", m);
  return out;
}

// For callers without a mark of their own: the first failure is printed, and later ones in the
// same run only return false.
bool write(const app_settings& s, const std::string& path) { return write(s, path, first_game_mark()); }

// Writes the text beside the real file and swaps it in only once it is complete and on the disk,
// so a failure on the way leaves the old settings in place. `reported` silences the message after
// the first failure and is not reset by a later success. On failure errno is set for the caller.
bool write(const app_settings& s, const std::string& path, bool& reported) {
  const std::string temporary = path + ".tmp";
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // An error stays in `ec` and is not looked at: if the folder is still missing, opening the
  // temporary file fails and that is reported.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const int fd = open_to_write(temporary);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  // fdopen takes the descriptor over only when it succeeds; otherwise it is still ours to close.
  if (fd >= 0 && !f) ::close(fd);
  if (!f) {
    // Kept because printing may change errno, and put back for the caller below.
    const int why = errno;
    if (!reported) std::fprintf(stderr, "couldn't save the settings to %s: %s\n", path.c_str(), std::strerror(why));
    reported = true;
    errno = why;
    return false;
  }
  const std::string text = text_of(s);
  // Each step can be the first to show a full disk, so all results count. fflush must come before
  // fsync, which only sees what has left the stdio buffer. fclose stands left of the && so that it
  // runs even after a failure, and the file is closed before it is renamed or removed.
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  if (ok) ok = ::fsync(fileno(f)) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (ok && replace_file(path, temporary)) {
    // The rename itself reaches the disk with the folder.
    std::string folder = parent.empty() ? std::string(".") : parent.string();
    // The outer descriptor went with fclose; this one is the folder's. The new file is already in
    // place here, so a failure to sync the folder doesn't turn the result into false.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      (void)::fsync(fd);
      ::close(fd);
    }
    return true;
  }
  // Saved before the clean-up, since both remove and the message may change it.
  const int why = errno;
  std::remove(temporary.c_str());
  if (!reported) std::fprintf(stderr, "couldn't save the settings to %s\n", path.c_str());
  reported = true;
  errno = why;
  return false;
}

// Deletes the temporary file that a write stopped halfway leaves behind. lstat doesn't follow a
// symbolic link, so a link or a folder of that name stays. True only when a file was really
// removed.
bool remove_leftover(const std::string& path) {
  const std::string temporary = path + ".tmp";
  struct stat st;
  return ::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(temporary.c_str()) == 0;
}

// Answers the one question of the log without filling an app_settings. An unreadable file and one
// without a log line both mean yes.
bool log_wanted(const std::string& path) {
  std::string text;
  if (!read_bounded(path, text).ok()) return true;
  bool on = true;
  for_each_line(text, [&](const std::string& one) {
    int v = 0;
    // A blank in the format matches any run of blanks or none, so "log=0" counts as well. The last
    // such line wins, as in scan_lines.
    if (std::sscanf(one.c_str(), " log = %d", &v) == 1) on = v != 0;
  });
  return on;
}

}  // namespace settings
