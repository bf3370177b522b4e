// The settings record and settings.ini: its reader, migrations and writer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "frame/online_settings.h"
#include "input/bindings.h"

// A display choice given on the command line: kept out of settings.ini while
// the setting still holds the value given.
struct command_line_override {
  bool active = false;
  int saved = 0;  // the value before the command line changed it
  int given = 0;  // the value the command line gave
};

struct app_settings {
  int scale = 0;
  int picture_shape = 0;  // 0 fit, 1 4:3, 2 16:10, 3 16:9, 4 21:9
  int volume = 100;
  int music_volume = 50;
  int effects_volume = 100;
  int antialiasing = 1;
  int screen_filter = 0;
  int ring_size = 0;
  int crt_colours = 0;
  int brightness = 100;
  int gamma = 100;
  int pipelined_at = 0;
  int vsync = 1;
  bool hud = true;
  int frame_limit = -1;
  int on_screen_controls = 1;
  int stage_select = -1;
  int secret_character = 0;
  std::string random_p1;
  std::string random_p2;
  std::string random_p1_name;
  std::string random_p2_name;
  bool random_opponents = false;
  int infinite_energy = 0;
  bool one_hit_ko = false;
  bool no_time_limit = false;
  int ring_cheat = 0;
  int brevan_bird = 0;
  bool debug_mode = false;
  int settings_version = 5;
  bool dirty = false;               // the reader changed something (a migration)
  bool board_migration_due = true;  // the file was older than version 5, or absent
  int renderer_3d = 2;              // 0 CPU, 1 GPU, 2 automatic
  int gpu_quality = 0;
  std::string auto_3d;
  int graphics = 0;
  std::string gpu_3d_failed;
  std::string roms_folder;
  int arcade_coins = -2;
  bool log = true;
  std::string language = "auto";
  OnlineSettings online;
  bool fullscreen = false;
  bool frame_timings = false;
  bool arcade_mode = false;
  bool background_filter = false;
  bool show_fps = false;
  bool smooth_motion = true;
  int frames_in_flight = 1;
  int perf_hints = 0;
  int window_scale = 0;
  int window_w = 0;
  int window_h = 0;
  int window_x = 0;
  int window_y = 0;
  bool window_maximised = false;
  bool fullscreen_window = false;
  bool fullscreen_exclusive = false;
  player_bindings controls[2] = {default_bindings(0), default_bindings(1)};
  std::vector<std::string> pad_mapping;
  bool update_check = true;
  int64_t update_checked = 0;  // seconds since 1970
  std::string update_tag;
  std::string update_url;
  std::string update_seen;
  std::string game;  // empty: the first game; "pello": the second
  bool backdrop_turns = true;
  bool crisp_3d = true;
  bool sharp_texels = true;
  bool arcade_shadows = false;
  int pello_window_scale = -1;
  command_line_override scale_override;
  command_line_override shape_override;
  command_line_override fullscreen_override;
};

namespace settings {

using key_map = std::map<std::string, std::string>;

// The first line of a written file.
inline constexpr const char* header_line = "# Zorvak 2 settings (the in-game menu writes these)";

// Reads the file into a record that holds the defaults; a missing file, or
// something other than a file in its place (logged), leaves it untouched.
void read(app_settings& s, const std::string& path);
// Applies the lines of a file's text (what `read` does after opening it).
void read_text(app_settings& s, const std::string& text);

// Writes the whole file by temporary file, flush, sync and rename; true when
// the file now holds the settings. Only the first failure of a run is
// logged, per reported mark; after one, errno tells why.
bool write(const app_settings& s, const std::string& path);
bool write(const app_settings& s, const std::string& path, bool& reported_mark);
// The file's text for the record.
std::string text_of(const app_settings& s);
// Takes away the temporary file that a write cut short (the program killed
// in it) left beside the path; true when there was one. Anything but a
// plain file there is left alone.
bool remove_leftover(const std::string& path);

// Splits a text into the key map and the pad_mapping list. Over-long lines
// are skipped whole; of a pad's pad_mapping lines only the last is kept.
void scan_lines(const std::string& text, key_map& map, std::vector<std::string>& pad_mapping);

// When the map holds the key, sets the field to atoi of the value clamped to [lo, hi].
void read_int(const key_map& map, const char* key, int& field, int lo, int hi);
void read_bindings(player_bindings& controls, const key_map& map, int player);
void write_bindings(const player_bindings& controls, std::string& out, int player);
std::string key_name(int scancode);
int key_from_name(const std::string& text);
int pad_button_from_name(const std::string& text);
std::string pad_button_name(int button);

// The log switch of a settings.ini, looked for before the log is set up:
// the last "log = N" line wins; no line or no file means on.
bool log_wanted(const std::string& path);

// The longest line the reader takes, line feed included (a pad_mapping
// line may be that long), and the longest value of every other key: longer
// lines and values are skipped whole, never cut.
inline constexpr size_t max_line = 8192;
inline constexpr size_t max_value = 1023;
// The most of a file the reader takes (whole lines), and the most pads whose
// pad_mapping lines it keeps: the newest, one line each.
inline constexpr size_t max_file = 1u << 20;
inline constexpr size_t max_pad_mappings = 256;

}  // namespace settings
