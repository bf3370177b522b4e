// The renderer and where the picture is made: vsync, the render scale and
// its supersampling, the renderer's identity and the 2D placement, the 2D
// composition's textures, the 3D placement with its fallback and notice, and
// the render-state line of the log. This platform has no GPU 3D back-end:
// the 3D is always the CPU's.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/display.h"
#include "app/governor.h"
#include "app/picture_path.h"
#include "frame/settings.h"
#include "tr/tr.h"

class game_board;
class game_menu;

// The widest picture the program makes, in pixels.
constexpr int widest_picture = 10576;

// max(1, 10576 / (496 + 2 x side)), a quotient below 2 counting as 1.
int width_cap(int side);
int effective_scale(int requested, int side);
// The supersampling factor of an antialiasing setting at an effective scale.
int supersampling_factor(int antialiasing, int effective, int side);

// A software rasteriser by the renderer's name or the device's.
bool software_renderer(const std::string& name, const std::string& device);
bool renderer_can_lock(const std::string& name);

struct placement_2d {
  bool on_gpu = false;
  bool every_scale = false;
};
// ZK2_GPU (null: unset) over the renderer's kind; no renderer name puts it on the GPU.
placement_2d place_2d(const char* zk2_gpu, bool software, bool named);
std::string placement_line(const std::string& name, const placement_2d& p);

struct renderer_facts {
  std::string renderer_name;  // SDL's; empty when it has none
  std::string device;         // the OpenGL renderer string or the GPU device's name
  bool handheld = false, software = false;
  placement_2d place;
  bool can_lock = false, draw_locked = false, texture_3d = true;
};

// The 2D composition's textures on the GPU.
struct gpu2d_textures {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture *target = nullptr, *background = nullptr, *middle = nullptr, *front = nullptr, *layer_3d = nullptr;
  SDL_Texture* sides = nullptr;  // made by the picture path on first need
  int made_w = 0, made_s = 0, refused_w = 0, refused_s = 0;
  bool locked = false;
  void* locked_pixels = nullptr;
  int locked_pitch = 0;
  int check_period = 0;  // ZK2_GPU_CHECK
  std::function<void(const std::string&)> log;

  // For picture width w at 1x and scale s; false when this size stays on the CPU.
  bool make(int w, int s);
  void release();
};

// The player's notice of a fallback to the CPU's 3D.
struct gpu_notice {
  std::string noted;  // English text of the reason; empty: none
  tr::line why, todo;
  bool pending = false;
  bool cut = false;  // the drawing was also cut to 1x
};

struct gpu3d_state {
  void* backend = nullptr;  // no GPU 3D back-end is built here
  int mode = 0;             // 0 CPU, 1 GPU, 2 Auto
  bool on_gpu = false, failed = false, forced = false, tried = false;
  int target_w = 0, target_h = 0, target_next = 0;
  bool verdict_taken = false;
  uint64_t verdict_ns = 0;
  double check_cpu_ms = 0, check_gpu_ms = 0;  // the last check's times
};

const char* mode_name(int mode);

// The render values and the operations over them, the window and the picture path.
class render_frame {
 public:
  render_frame(display& screen, game_board& board, app_settings& s, bool& dirty);
  ~render_frame();

  // Start-up, after the renderer is made: vsync, the shape, the start-up
  // render scale, the renderer's identity, the 3D mode and the picture
  // texture. False when not even a 1x picture can be made (why: SDL's text).
  bool start(bool fullscreen_run, unsigned hardware_threads, std::string& why);
  // After the audio stream and the gamepads: the 3D placed for the start.
  void place_3d_at_start();

  void apply_vsync();
  void set_render_scale(int scale, bool from_player);
  bool make_2d_textures(int width, int scale) { return textures_2d.make(width, scale); }
  void release_2d_textures() { textures_2d.release(); }
  void apply_new_shape();
  bool make_picture_texture();
  void set_fullscreen(bool on);
  void toggle_fullscreen();
  void fit_window_size();
  int largest_window_scale();
  void set_picture_shape(int index);
  bool apply_picture_shape();
  // The picture now shown drawn again and handed to the picture path as new.
  void redraw();

  void choose_gpu_3d();
  void place_3d(const std::string& reason, bool game_scene);
  void gpu_3d_fell_back(const std::string& message, bool from_check);
  void note_gpu_fallback(tr::text why, tr::text todo);
  // After each pass's picture: the fallback's cut.
  void after_pass();
  // The fallback notice as a toast, once no online activity runs.
  void show_notice(game_menu* menu, int online_mode);
  // Writes the render-state line and returns it.
  std::string log_renderer(const std::string& reason);

  // The player's render scale and antialiasing back after the governor's
  // cuts, then its measurements afresh.
  void restore_player_render();
  // The pipelined flag from ZK2_PIPELINE, the handheld and pipelined_at.
  void work_out_pipelined();

  display& screen;
  game_board& board;
  app_settings& s;
  bool& dirty;
  picture_path path;
  renderer_facts facts;
  gpu2d_textures textures_2d;
  gpu3d_state g3d;
  gpu_notice notice;

  int requested = 1, effective = 1, antialiasing = 1;
  int player_scale = 1, player_antialiasing = 1;
  int shape_in_use = 0;  // main's copy of the picture shape
  bool fell_back = false;
  bool pipelined = false;
  int pipeline_override = -1;  // ZK2_PIPELINE, -1 unset
  bool* running = nullptr;     // cleared when the picture texture can't be made again
  int threads = 1;             // the worker pool's threads + 1
  bool smooth60 = false;       // the governor's limit of smooth pictures to 60 a second
  std::string event_tags;      // "texture," when the picture texture was made in a pass
  // The governor's window starts again (the main loop's statistics).
  std::function<void(governor_restart)> restart_governor;
  const governor* gov = nullptr;  // for the render-state line; none: off
  std::function<void(const std::string&)> log;

 private:
  void say(const std::string& line) const {
    if (log) log(line);
  }
  int factor() const;
  void set_board_scale();
};
