// The boundary between the second game's front end and its board: the
// front end makes a board from the user's ROM folder and then only calls
// these operations. Two threads use a board: the emulation thread starts,
// resets and runs it; the drawing thread takes pictures and sets picture
// options.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SDL_GPUTexture;

namespace wkz {

// The front end's game choices.
struct game_options {
  double aspect = 4.0 / 3.0;
  bool parallax = false;
  bool game_fixes = false;
  bool attract_effects = false;
  int cheat_mode = 0;         // bit 0: player 1's energy stays full, bit 1: player 2's
  uint8_t cheat_one_hit = 0;  // every fighter without full energy held at 1
  uint8_t cheat_no_time = 0;  // the round clock never runs down
  int cheat_level = 0;        // the ring: 0 the game's, 1 small, 2 large
  bool free_play_notices = false;
};

}  // namespace wkz

namespace host {

struct picture_options {
  int scale = 1;
  double aspect = 4.0 / 3.0;
  bool tarv_quirks_off = false;
  bool models_3d = false;
  bool smooth = false;
  bool sharp_texels = false;
  bool edge_aa = false;
  bool backdrop_filter = false;
  bool arcade_shadows = false;
};

class board {
 public:
  virtual ~board() = default;

  // The board's stereo sound: interleaved left and right floats.
  std::function<void(const float* interleaved, int frames)> audio_out;

  virtual const char* name() const = 0;
  virtual double frame_rate() const = 0;
  virtual int sample_rate() const = 0;
  virtual bool start(const std::vector<uint8_t>& nvram) = 0;
  virtual void reset() = 0;
  // inputs: the system byte, player 1's and player 2's.
  virtual void run_frame(const uint8_t inputs[3]) = 0;
  virtual uint64_t frame_count() const = 0;
  virtual void set_game_options(const wkz::game_options& options) = 0;
  virtual std::vector<uint8_t> nvram() const = 0;
  virtual bool in_bios() const = 0;
  virtual std::vector<int> arcade_settings() const = 0;
  virtual void set_arcade_settings(const std::vector<int>& values) = 0;
  // coin: the four coin-setting bytes saved when free play went on
  // (big-endian, 0 to 0xFFFFFFFF), or -1 for none.
  virtual void set_play_style(bool free_play, int64_t coin) = 0;
  virtual int64_t saved_coin_setting() const = 0;
  virtual void set_volumes(float music, float effects) = 0;
  virtual bool picture(bool compose) = 0;
  virtual bool smooth() const = 0;
  virtual bool smooth_picture(std::string* log, double now) = 0;
  virtual void set_fixed_clock(bool on) = 0;
  virtual void gpu_check_begin() = 0;
  virtual int gpu_check(std::string* report) = 0;
  virtual void gpu_give_up() = 0;
  virtual void set_picture_options(const picture_options& options) = 0;
  virtual SDL_GPUTexture* gpu_picture(int* w, int* h, uint64_t* generation) = 0;
  // The presenter holds the GPU textures of `generation` only (it rebuilt
  // what it wraps of them): the older ones may be released.
  virtual void gpu_presented(uint64_t generation) {}
  virtual const uint32_t* cpu_picture(int* w, int* h) = 0;
  virtual std::vector<uint32_t> screenshot(int* w, int* h) = 0;
  virtual size_t queued_frames() const = 0;
  virtual bool map_match_a() const = 0;
  virtual bool map_match_b() const = 0;
};

// Loads the ROM sets from the folder (with its set description) and makes
// the board; null with the loader's message in `error` when they don't load.
std::unique_ptr<board> make_zk_pello(const std::string& rom_path, void* gpu_device, const picture_options& options,
                                     std::string& error, bool interp);
// "" when the sets load, else the loader's message.
std::string check_zk_pello(const std::string& rom_path);
bool self_check_zk_pello(void* gpu_device, const picture_options& options, std::string& report);

}  // namespace host
