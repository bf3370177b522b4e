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
// machine (4 from 8 hardware threads, 3 from 6, else 2).
int startup_render_scale(int scale_setting, int window_px_w, int window_px_h, int side, unsigned hardware_threads);

// Copies the file into the buffer only when it holds exactly size bytes.
bool load_file_exact(const std::string& path, uint8_t* buffer, size_t size);

// Backdrop pictures: for each name, the first of folder/name.png, .jpg and
// .jpeg that decodes goes to take (pixels 0xAARRGGBB); returns how many the
// board took.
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
void set_up_board(tesk2a& board, const board_start& start, app_settings& s, bool& settings_dirty,
                  nvram_saver& nvram, const std::function<nvram_image()>& image, uint64_t& boot_frames);
