// The first board at start-up: built from the ROM set, given the sound and
// game settings and the player's saved data, booted (unseen in the PC play
// style), with its NVRAM saving started.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/nvram.h"
#include "frame/settings.h"

class tesk2a;

// The render scale at start: the scale setting, or for 0 (automatic) the
// largest whole scale the window's pixels show, at least 2, capped by the
// cores the program may use (4 from 8 cores, 3 from 6, else 2).
int startup_render_scale(int scale_setting, int window_px_w, int window_px_h, int side, unsigned cores);

using log_line = std::function<void(const std::string&)>;

// A saved NVRAM file into the buffer when it holds exactly size bytes. One of
// another size isn't loaded and is said (the saver keeps it aside); anything
// in its place that isn't a file is said. A missing file says nothing.
enum class saved_file { none, loaded, odd_size };
saved_file load_saved_file(const std::string& path, uint8_t* buffer, size_t size, const log_line& log);

// The largest ranking_names.txt read.
inline constexpr size_t ranking_names_max_file = 1u << 20;

// A backdrop is no larger than the widest picture at the largest render
// scale (496 + 2 x 1408 columns, 384 rows, times 6), and no more pixels than
// that within 16 M; its file at most 64 MB. The size is taken from the
// file's header before anything is decoded.
inline constexpr int background_max_width = (496 + 2 * 1408) * 6;
inline constexpr int background_max_height = 384 * 6;
inline constexpr int64_t background_max_pixels = int64_t(1) << 24;
inline constexpr size_t background_max_file = size_t(64) << 20;
bool background_size_fits(int width, int height);
// A backdrop's file decoded to 0xAARRGGBB pixels, when its header's size
// fits and its data keeps to the header (refused: why not; undecodable: why
// the decoder can't read it).
struct background_picture {
  enum { undecodable, too_large, refused, decoded } status = undecodable;
  int width = 0, height = 0;  // from the header (too_large, refused) or the picture
  std::string why;
  std::vector<uint32_t> pixels;
};
background_picture decode_background(const uint8_t* bytes, size_t size);

// Backdrop pictures: for each name, the first of folder/name.png, .jpg and
// .jpeg that decodes goes to take (pixels 0xAARRGGBB); returns how many the
// board took. A file that is no PNG or JPEG, a picture larger than a
// backdrop can be, or a PNG whose data doesn't keep to its header, is said
// and not decoded; one the decoder can't read is said.
using take_screen = std::function<bool(const std::string& name, const uint32_t* pixels, int width, int height)>;
int load_backgrounds(const std::vector<std::string>& names, const std::string& folder, const take_screen& take,
                     const std::function<void(const std::string&)>& log);

struct game_settings_context {
  tesk2a& board;
  app_settings& s;
  bool& settings_dirty;
  nvram_saver& nvram;
  std::function<nvram_image()> image;  // the board's NVRAM for the saver
  uint64_t& boot_frames;
  bool show_boot = false;
  bool script = false;  // ZK2_SCRIPT is set
  std::function<void(const std::string&)> log;
};

// The game's settings block, ring, secret character and coins into the
// board, then the reset and the unseen boot. Also used to power the game on
// again.
void apply_game_settings(game_settings_context& c);

struct board_start {
  std::string data_folder;
  bool interp_option = false;  // --interp
  bool sound = true;           // not --no-sound
  bool show_boot = false;
  bool script = false;
  bool pace_log = false;
  std::function<void(const std::string&)> log;
  std::string assets_folder;
  std::vector<std::string> screen_names;  // the board's backdrop names
  take_screen take;                       // hands a backdrop to the board
};

// Steps after the board is built: settings into it, saved data, baseline,
// free-play notices, warning, game settings and boot.
void set_up_board(tesk2a& board, const board_start& start, app_settings& s, bool& settings_dirty, nvram_saver& nvram,
                  const std::function<nvram_image()>& image, uint64_t& boot_frames);
