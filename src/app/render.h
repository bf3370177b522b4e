// The renderer and where the picture is made: vsync, the render scale and
// its supersampling, the renderer's identity and the 2D placement, the 2D
// composition's textures, the 3D placement on the GPU back-end (gpu3d on
// SDL_GPU) or the CPU with its fallback and notice, and the render-state
// line of the log. The GPU back-end's check and Auto (render_check.cpp),
// the picture checks (picture_checks.cpp) and the composition on the GPU
// (gpu_picture.cpp) are render_frame's too.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/display.h"
#include "app/governor.h"
#include "app/picture_path.h"
#include "frame/settings.h"
#include "tesk2/video/gpu/gpu3d_sdl.h"
#include "tesk2/video/picture.h"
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
  // What the composition keeps between pictures.
  uint64_t uploaded_key = ~0ull;  // the 2D layers' key last uploaded
  int background_mode = -1;       // the backdrop's scaling last set
  uint64_t composed = 0;          // pictures composed
  // The 2D check's counters and the layers it compares against.
  int count2d = 0, different2d = 0, plain = 0, moved = 0, filtered = 0, with_sides = 0;
  int linear_max = 0, cpu_filter_max = 0;
  std::vector<uint32_t> check_layers[3];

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

// The check that measures the GPU's 3D against the CPU's and takes the
// verdict (render_check.cpp).
struct gpu3d_check {
  std::vector<gpu3d_poly> polys;
  gpu3d_rams rams;
  bool running = false, game_scene = false, done = false;
  double step_ms = 0;
  int turn = 0, turns = 3, slices = 1, slice = 0;
  double cpu_sum = 0, min_gpu_ms = 1e30, min_cpu_ms = 1e30, min_gpu_own_ms = 1e30, total_ms = 0;
  std::string reason;
  gpu3d_target params;
  int started_scale = 0, started_aa = 0;
  double last_cpu_ms = 0, last_gpu_ms = 0, last_gpu_own_ms = 0;
  std::string scene;
  bool requested = false, wait_for_scene = false, anytime = false;
  std::string request_reason;
  std::vector<int64_t> recheck_passes;  // ZK2_AUTO_RECHECK
  uint64_t last_verdict_ns = 0;         // 0: none yet in this run
};

// The running check of the GPU's pictures against the CPU's (ZK2_GPU3D_CHECK).
struct shown_check_record {
  uint64_t pictures = 0, pixels = 0, diff_pixels = 0, diff_pictures = 0;
  int largest = 0, saved = 0;
};
struct gpu3d_running_check {
  int check_every = 0;
  uint64_t gpu_pictures = 0;
  uint64_t target_count = 0, target_pixels = 0, target_diff_pixels = 0, target_diff_pictures = 0;
  int target_largest = 0;
  shown_check_record at_once, later;
  bool shown_pending = false, shown_smooth = false;
  int shown_w = 0, shown_h = 0;
  std::vector<uint32_t> shown_cpu;
  int later_countdown = 0, later_w = 0, later_h = 0;
  bool later_smooth = false;
  SDL_Texture* later_texture = nullptr;
  std::vector<uint32_t> later_cpu;
  std::vector<uint32_t> cpu_3d, gpu_3d;  // the CPU's 3D at the board's scale; the target read back
  bool due = false;                      // this picture is checked
};

struct gpu3d_state {
  std::unique_ptr<gpu3d> backend;
  int mode = 0;  // 0 CPU, 1 GPU, 2 Auto
  bool on_gpu = false, failed = false, forced = false, tried = false;
  SDL_Texture* targets[5] = {};
  int target_w = 0, target_h = 0, target_next = 0;
  // The GPU picture in flight: drawn into a target, to be finished.
  bool pending = false;
  int pending_target = 0, pending_factor = 1;
  bool verdict_taken = false;
  gpu3d_check check;
  gpu3d_running_check checks;
  // The finished pictures' times.
  double gpu_ms_sum = 0, cpu_ms_sum = 0;
  uint64_t timed = 0, untimed = 0;
};

// What a pass tells the check's step (render_check.cpp).
struct check_pass {
  int64_t pass = 0;
  uint64_t pass_start = 0;   // ns
  bool scene_holds = false;  // the scene sync holds the newest picture
  bool no_scene_sync = false;
  bool frames_owed = false, picture_held = false, thread_ran = false, async_picture = false;
  double screen_rate = 0;
  bool hidden = false;
};

const char* mode_name(int mode);

// The render values and the operations over them, the window and the picture path.
class render_frame {
 public:
  render_frame(display& screen, game_board& board, app_settings& s, bool& dirty);
  ~render_frame();

  // Start-up, after the renderer is made: vsync, the shape, the start-up
  // render scale, the renderer's identity, the 3D mode and the picture
  // texture; `cores` caps Auto's scale. False when not even a 1x picture can
  // be made (why: SDL's text).
  bool start(bool fullscreen_run, unsigned cores, std::string& why);
  // After the audio stream and the gamepads: the 3D placed for the start.
  void place_3d_at_start();

  void apply_vsync();
  void set_render_scale(int scale, bool from_player);
  bool make_2d_textures(int width, int scale) { return textures_2d.make(width, scale); }
  void release_2d_textures() {
    textures_2d.release();
    release_load_target();
  }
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
  // The back-end and its targets go (before the renderer, whose device it
  // may share).
  void release_gpu();
  bool make_gpu_targets(int w, int h);
  void release_gpu_targets();
  // Draws one picture slot's 3D on the GPU into the next target (the
  // board's picture code calls it through tesk2_picture's hook).
  bool draw_3d_hook(tesk2_video& video, int slot, int target, const tesk2_pic::picture_parts& parts);
  // Finishes the GPU's picture in flight and sends its target to the
  // target's texture; false (the fallback taken) when it failed.
  bool finish_3d_drawing(bool timed);

  // The GPU 3D check and Auto (render_check.cpp).
  std::string auto_3d_key() const;
  int auto_3d_learnt() const;
  void start_3d_check(const std::string& reason, bool game_scene, int slices);
  bool step_3d_check();
  void finish_3d_check();
  // The check's part of a pass: a step when it fits, the verdict when due.
  void check_3d_pass(const check_pass& p, std::string& tags);
  void ask_3d_check(const std::string& reason, bool wait_for_scene = false);

  // The picture checks while playing (picture_checks.cpp).
  // The target against the CPU's 3D kept for it (checks.cpu_3d).
  void check_target(int target, int factor, bool smooth);
  void check_shown();
  void compare_shown_picture(SDL_Texture* texture, const std::vector<uint32_t>& cpu, int w, int h, bool smooth,
                             bool later);
  void checks_after_menu();
  void check_2d_picture(const tesk2_pic::picture_parts& parts, int scale);
  void checks_summary();

  // The composition on the GPU (gpu_picture.cpp): the picture step's GPU
  // paths and the finishing of a composition in flight.
  bool gpu_picture_step(const picture_pass& p);
  bool gpu_picture_finish(bool now);
  // ZK2_TEST_GPU_LOAD: the composed picture drawn n times over the whole of
  // a 7680 x 4320 target of its own (made on first use), then the window's
  // target again.
  void gpu_load(int n);
  void release_load_target();
  SDL_Texture* load_target = nullptr;
  bool load_refused = false;  // the renderer made no such target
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
  int pipeline_override = -1;                              // ZK2_PIPELINE, -1 unset
  bool* running = nullptr;                                 // cleared when the picture texture can't be made again
  int threads = 1;                                         // the worker pool's threads + 1
  const gpu3d_programs* programs = &gpu3d_sdl_programs();  // a test build breaks them
  bool smooth60 = false;                                   // the governor's limit of smooth pictures to 60 a second
  std::string event_tags;                                  // "texture," when the picture texture was made in a pass
  // The governor's window starts again (the main loop's statistics).
  std::function<void(governor_restart)> restart_governor;
  const governor* gov = nullptr;  // for the render-state line; none: off
  std::function<void(const std::string&)> log;

  int factor() const;

 private:
  void say(const std::string& line) const {
    if (log) log(line);
  }
  void set_board_scale();
  bool upload_2d_layers(const tesk2_pic::picture_parts& parts, int f);
  bool compose_2d(const tesk2_pic::picture_parts& parts, SDL_Texture* gpu_3d, int f, bool check_2d);
  bool compose_2d_now(tesk2_pic::picture_parts& parts);
  void gpu2d_3d_buffer(uint32_t*& pixels, uint64_t& pitch, bool pipelined);
  bool show_composition();
  bool compose_gpu_3d(int target, int f, bool smooth);
  void unlock_3d_texture();

  // The composition's state between the steps.
  tesk2_pic::picture_parts parts_;
  std::vector<uint32_t> memory_3d_;  // the 3D in memory (pipelined, or no lock)
  bool in_memory_ = false;
  std::vector<uint32_t> reference_;  // the CPU's picture for the checks
  std::vector<uint32_t> check_3d_;   // the 3D rows of a picture the 2D check looks at
};
