/*
 * Chooses the scale and antialiasing the picture is drawn at, whether the CPU or the GPU makes its
 * 2D and 3D, and remakes the textures when a choice changes. start() sets all this up once and
 * place_3d_at_start() follows it, using the back-end that start() made. Later changes of scale,
 * shape or fullscreen share one path: work out effective, hand it to the board, remake the picture
 * texture, then redraw. requested is the scale asked for, effective is what the width cap and the
 * texture allow, and player_scale is what restore_player_render() goes back to. A GPU failure is
 * only flagged where it happens, and after_pass() then lowers the scale.
 */
#include "app/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/board_port.h"
#include "app/board_setup.h"
#include "base/workers.h"
#include "frame/links.h"
#include "frame/sysinfo.h"
#include "gpu/sdl_gpu.h"
#include "menu/menu.h"

// The largest whole scale at which a picture 496 + 2 * side wide stays within widest_picture. It
// is never below 1, so a picture that is too wide even at 1x still gets a scale.
int width_cap(int side) {
  const int q = widest_picture / (496 + 2 * side);
  return q < 2 ? 1 : q;
}

// Caps from above only: a request below 1 passes through, so callers clamp it first.
int effective_scale(int requested, int side) { return std::min(requested, width_cap(side)); }

// How many times larger than the shown scale the board draws for antialiasing. The product is held
// to 8 and to the width cap: at 3x, 8 / 3 gives 2, so a setting of 4 is drawn at 2 x 3 = 6.
// Settings 0 and 1 both give 1 here; set_board_scale() tells them apart.
int supersampling_factor(int antialiasing, int effective, int side) {
  const int e = std::max(1, effective);
  const int f = std::min({antialiasing, 8 / e, width_cap(side) / e});
  return f < 2 ? 1 : f;
}

// A renderer such as OpenGL can itself run on the CPU, which only the device text shows, so both
// are looked at. The search is case-sensitive.
bool software_renderer(const std::string& name, const std::string& device) {
  if (name == "software") return true;
  for (const char* soft : {"llvmpipe", "softpipe", "Software", "SwiftShader"})
    if (device.find(soft) != std::string::npos) return true;
  return false;
}

bool renderer_can_lock(const std::string& name) {
  return name == "metal" || name == "opengl" || name == "opengles2" || name == "software";
}

// A given zk2_gpu decides alone: 0 keeps the 2D on the CPU, 1 puts it on the GPU at every scale,
// and another number, such as 2, puts it there without every_scale. Text that isn't a number reads
// as 0. Without it only a renderer that is both named and software gets the CPU.
placement_2d place_2d(const char* zk2_gpu, bool software, bool named) {
  placement_2d p;
  if (zk2_gpu) {
    const int n = std::atoi(zk2_gpu);
    p.on_gpu = n != 0;
    p.every_scale = n == 1;
  } else {
    p.on_gpu = !named || !software;
  }
  return p;
}

std::string placement_line(const std::string& name, const placement_2d& p) {
  const char* where = !p.on_gpu       ? "put together on the CPU"
                      : p.every_scale ? "put together on the GPU"
                                      : "put together on the GPU from 2x";
  return "renderer " + (name.empty() ? std::string("?") : name) + ": the 2D " + where + "\n";
}

const char* mode_name(int mode) { return mode == 1 ? "GPU" : mode == 2 ? "Auto" : "CPU"; }

// ---- the 2D composition's textures ----

bool gpu2d_textures::make(int w, int s) {
  // Cheap to call again: a size already made returns at once. The last refused size is remembered
  // too, so it isn't tried and logged again until another size has been refused.
  if (w == made_w && s == made_s && target) return true;
  if (w == refused_w && s == refused_s) return false;
  release();
  int64_t limit = renderer ? SDL_GetNumberProperty(SDL_GetRendererProperties(renderer),
                                                   SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0)
                           : 0;
  // The variable replaces the renderer's own limit, and a limit of 0 means unknown, which skips
  // the size check below.
  if (const char* max = std::getenv("ZK2_GPU_MAX_TEXTURE")) limit = std::atoll(max);
  char line[200];
  // The largest sides asked for below are compared: with w 496 and s 4 the target is 1984 x 1536
  // and the background 560 wide, so a limit of 1024 refuses and one of 2048 passes.
  if (limit > 0 && (limit < w + 64 || limit < 384 * s || limit < w * s)) {
    std::snprintf(line, sizeof line,
                  "the 2D on the GPU: %d x %d is over this renderer's %lld: on the CPU at this size\n", w * s, 384 * s,
                  (long long)limit);
    if (log) log(line);
    refused_w = w, refused_s = s;
    return false;
  }
  // Gives null on failure and leaves the test to the one check after all five, so a partial set is
  // never kept.
  auto make_one = [&](SDL_TextureAccess access, int tw, int th, SDL_BlendMode blend, SDL_ScaleMode scaling) {
    SDL_Texture* t = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, access, tw, th) : nullptr;
    if (t) {
      SDL_SetTextureBlendMode(t, blend);
      SDL_SetTextureScaleMode(t, scaling);
    }
    return t;
  };
  // Only the target is filtered linearly. The layers use nearest, which keeps their pixels
  // hard-edged when scaled up, and the ones with blending let what lies beneath show through.
  target = make_one(SDL_TEXTUREACCESS_TARGET, w * s, 384 * s, SDL_BLENDMODE_NONE, SDL_SCALEMODE_LINEAR);
  background = make_one(SDL_TEXTUREACCESS_STREAMING, w + 64, 448, SDL_BLENDMODE_NONE, SDL_SCALEMODE_NEAREST);
  middle = make_one(SDL_TEXTUREACCESS_STREAMING, w, 384, SDL_BLENDMODE_BLEND, SDL_SCALEMODE_NEAREST);
  front = make_one(SDL_TEXTUREACCESS_STREAMING, w, 384, SDL_BLENDMODE_BLEND, SDL_SCALEMODE_NEAREST);
  layer_3d = make_one(SDL_TEXTUREACCESS_STREAMING, w * s, 384 * s, SDL_BLENDMODE_BLEND, SDL_SCALEMODE_NEAREST);
  if (!target || !background || !middle || !front || !layer_3d) {
    std::snprintf(line, sizeof line, "the 2D on the GPU: no %d x %d textures here (%s): on the CPU at this size\n",
                  w * s, 384 * s, SDL_GetError());
    if (log) log(line);
    // Destroys whichever textures did get made. The refused size is outside what release() resets,
    // so it survives later releases.
    release();
    refused_w = w, refused_s = s;
    return false;
  }
  made_w = w, made_s = s;
  return true;
}

// Can be called at any time and repeatedly, as each pointer is nulled once its texture is gone. It
// also frees sides, which make() doesn't create.
void gpu2d_textures::release() {
  // The lock ends before its texture is destroyed, and the pixel pointer is dropped with it
  // because it points into that texture.
  if (locked && layer_3d) SDL_UnlockTexture(layer_3d);
  locked = false;
  locked_pixels = nullptr;
  locked_pitch = 0;
  for (SDL_Texture** t : {&target, &background, &middle, &front, &layer_3d, &sides}) {
    if (*t) SDL_DestroyTexture(*t);
    *t = nullptr;
  }
  made_w = made_s = 0;
  // New textures hold none of the old contents, so the notes on what was uploaded are reset too.
  uploaded_key = ~0ull;
  background_mode = -1;
}

// ---- the render frame ----

render_frame::render_frame(display& screen_, game_board& board_, app_settings& settings, bool& dirty_flag)
    : screen(screen_), board(board_), s(settings), dirty(dirty_flag), path(screen_, board_) {
  // 1 forces pipelining on, 0 or another positive number forces it off, and a negative number
  // leaves the choice to work_out_pipelined().
  if (const char* p = std::getenv("ZK2_PIPELINE")) {
    pipeline_override = std::atoi(p);
    if (pipeline_override < 0) pipeline_override = -1;
  }
  threads = row_pool::get().threads() + 1;
  shape_in_use = s.picture_shape;
}

// Has to run while the renderer still exists: SDL destroys a renderer's textures along with it,
// and these pointers would then be stale.
render_frame::~render_frame() {
  release_gpu();
  textures_2d.release();
}

int render_frame::factor() const { return supersampling_factor(antialiasing, effective, board.side()); }

// Needed after each change of effective or antialiasing, since the board keeps its own copy of the
// product. With effective 2 and antialiasing 2 it draws at 4x, width cap permitting. An
// antialiasing of 0 draws at the plain scale with the board's low mode on.
void render_frame::set_board_scale() {
  board.set_render_scale(effective * factor());
  board.render_wait();
  board.set_low_antialiasing(antialiasing == 0);
}

// Sets vsync on whichever renderer is in use; the frames in flight and the present mode's report
// apply only to SDL's "gpu" renderer. Failures are logged and the run goes on.
void render_frame::apply_vsync() {
  if (!screen.renderer) return;
  // The variable's presence is what counts, whatever its value.
  const int v = std::getenv("ZK2_NO_VSYNC") ? 0 : s.vsync;
  char line[300];
  if (!SDL_SetRenderVSync(screen.renderer, v)) {
    std::snprintf(line, sizeof line, "vsync %d: %s\n", v, SDL_GetError());
    say(line);
  }
  const char* name = SDL_GetRendererName(screen.renderer);
  if (!name || std::strcmp(name, "gpu") != 0) return;
  SDL_GPUDevice* device = sdl_gpu::renderer_device(screen.renderer);
  if (!device) return;
  const sdl_gpu::device_names names = sdl_gpu::names_of(device);
  if (!SDL_SetGPUAllowedFramesInFlight(device, Uint32(s.frames_in_flight))) {
    std::snprintf(line, sizeof line, "the GPU's frames in flight (%d): %s\n", s.frames_in_flight, SDL_GetError());
    say(line);
  }
  const bool mailbox = SDL_WindowSupportsGPUPresentMode(device, screen.window, SDL_GPU_PRESENTMODE_MAILBOX);
  const bool immediate = SDL_WindowSupportsGPUPresentMode(device, screen.window, SDL_GPU_PRESENTMODE_IMMEDIATE);
  // Worked out from what the window supports, not read back from SDL: without vsync, mailbox comes
  // before immediate, and vsync is named when neither is there.
  const char* mode = v ? "vsync" : mailbox ? "mailbox" : immediate ? "immediate" : "vsync";
  // SDL 3.2 keeps the driver's name, version and information to itself: Vulkan tells them.
  std::string driver = (names.driver_name.empty() ? "?" : names.driver_name) + " " +
                       (names.driver_version.empty() ? "?" : names.driver_version);
  if (!names.driver_info.empty()) driver += " (" + names.driver_info + ")";
  std::snprintf(line, sizeof line, "the GPU's present mode: %s (vsync %s; mailbox%s, immediate%s); the driver: %s\n",
                mode, v ? "on" : "off", mailbox ? "" : " no", immediate ? "" : " no", driver.c_str());
  say(line);
}

// The order matters: the shape fixes board.side(), which the scale's cap needs; the renderer's
// name and device decide the 2D's place; the picture texture comes after the 3D's choice. It
// returns false, with the reason in why, only when no picture texture can be made.
bool render_frame::start(bool fullscreen_run, unsigned cores, std::string& why) {
  apply_vsync();
  apply_picture_shape();
  screen.apply_logical_size(board.side());

  // The start-up render scale.
  int w = 0, h = 0;
  if (screen.window) SDL_GetWindowSizeInPixels(screen.window, &w, &h);
  // A fullscreen run is sized by the desktop, not by the window's present size. The mode's size is
  // multiplied by its density to get pixels: 1728 wide at density 2 counts as 3456.
  if (fullscreen_run)
    if (const SDL_DisplayMode* m = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay()))
      w = int(float(m->w) * m->pixel_density), h = int(float(m->h) * m->pixel_density);
  requested = startup_render_scale(s.scale, w, h, board.side(), cores);
  effective = effective_scale(requested, board.side());
  antialiasing = s.antialiasing;
  set_board_scale();

  // The renderer's identity and the 2D placement.
  const char* name = screen.renderer ? SDL_GetRendererName(screen.renderer) : nullptr;
  facts.renderer_name = name ? name : "";
  // A test for the start of the name, so "opengles2" matches as well. The driver's own string is
  // needed because the renderer's name doesn't tell a software OpenGL from a real one.
  if (facts.renderer_name.rfind("opengl", 0) == 0) {
    using gl_string = const unsigned char* (*)(unsigned);
    if (auto get = reinterpret_cast<gl_string>(SDL_GL_GetProcAddress("glGetString")))
      if (const unsigned char* gl = get(0x1F01 /* GL_RENDERER */)) {
        facts.device = reinterpret_cast<const char*>(gl);
        say("OpenGL: " + facts.device + "\n");
      }
  }
  if (facts.renderer_name == "gpu") {
    SDL_GPUDevice* device = sdl_gpu::renderer_device(screen.renderer);
    if (device) {
      const char* driver = SDL_GetGPUDeviceDriver(device);
      facts.device = sdl_gpu::names_of(device).name;
      say(std::string("SDL_GPU: ") + (driver ? driver : "?") + ", " + (facts.device.empty() ? "?" : facts.device) +
          "\n");
    }
  }
  facts.handheld = std::getenv("SteamDeck") || facts.device.find("vangogh") != std::string::npos ||
                   facts.device.find("VANGOGH") != std::string::npos;
  facts.software = software_renderer(facts.renderer_name, facts.device);
  facts.place = place_2d(std::getenv("ZK2_GPU"), facts.software, !facts.renderer_name.empty());
  if (const char* check = std::getenv("ZK2_GPU_CHECK")) textures_2d.check_period = std::max(0, std::atoi(check));
  say(placement_line(facts.renderer_name, facts.place));

  // The picture path's flags.
  facts.can_lock = renderer_can_lock(facts.renderer_name);
  facts.draw_locked = facts.can_lock;
  // Overrides the default both ways, even for a renderer that renderer_can_lock() doesn't list.
  if (const char* locked = std::getenv("ZK2_DRAW_LOCKED")) facts.draw_locked = std::atoi(locked) != 0;
  const char* texture_3d = std::getenv("ZK2_GPU_3D");
  facts.texture_3d = !(texture_3d && std::strcmp(texture_3d, "update") == 0);
  textures_2d.renderer = screen.renderer;
  textures_2d.log = log;

  // The 3D's mode.
  g3d = gpu3d_state{};
  g3d.mode = s.renderer_3d;
  if (const char* forced = std::getenv("ZK2_3D")) {
    // A value other than "gpu" or "auto" means the CPU.
    g3d.mode = std::strcmp(forced, "gpu") == 0 ? 1 : std::strcmp(forced, "auto") == 0 ? 2 : 0;
    g3d.forced = true;
  }
  if (const char* check = std::getenv("ZK2_GPU3D_CHECK")) g3d.checks.check_every = std::max(0, std::atoi(check));
  if (const char* recheck = std::getenv("ZK2_AUTO_RECHECK"))
    for (const char* at = recheck; *at;) {
      char* end = nullptr;
      const long long n = std::strtoll(at, &end, 10);
      if (end == at) {
        ++at;
        continue;
      }
      g3d.check.recheck_passes.push_back(n);
      at = end;
    }
  g3d.check.anytime = std::getenv("ZK2_AUTO_ANYTIME") != nullptr;
  say(std::string("the 3D: ") + mode_name(g3d.mode) + (g3d.forced ? " (ZK2_3D)" : "") + "\n");
  if (g3d.mode != 0) choose_gpu_3d();
  // Both callbacks hold this, so the object must stay at its address for as long as path can call
  // them.
  path.gpu_step = [this](const picture_pass& p) { return gpu_picture_step(p); };
  path.gpu_finish = [this](bool now) { return gpu_picture_finish(now); };

  if (!make_picture_texture()) {
    why = SDL_GetError();
    return false;
  }
  path.restart();                                                                   // black until the first picture
  // The comparison is with the capped scale, so the width cap alone doesn't lower the request. A
  // request of 6 capped to 4 stays 6, but if the texture then only succeeds at 3, requested
  // becomes 3 and is also what the player's scale is set to.
  if (effective < effective_scale(requested, board.side())) requested = effective;  // stepped down
  player_scale = requested;
  player_antialiasing = antialiasing;
  work_out_pipelined();
  return true;
}

// Mode 1 goes to the GPU whenever there is a back-end; Auto starts there only if auto_3d_learnt()
// answers 1.
void render_frame::place_3d_at_start() {
  if (g3d.backend && g3d.mode != 0) g3d.on_gpu = g3d.mode == 1 || auto_3d_learnt() == 1;
  place_3d("the start", false);
  if (links::quit_signal()) return;  // the program ends
  // Sized by the shown scale, without the antialiasing factor: at 3x the targets are 1152 high.
  if (g3d.on_gpu) make_gpu_targets(board.picture_width() * effective, 384 * effective);
  // Auto looks again at the game's own scene once it shows one.
  if (g3d.backend && g3d.mode == 2 && !g3d.failed) ask_3d_check("the game's scene", true);
}

// The override wins, then a handheld, then the setting, which holds for one scale only; a
// pipelined_at of 0 matches none. The result depends on effective, so it is worked out again when
// that changes.
void render_frame::work_out_pipelined() {
  if (pipeline_override == 1)
    pipelined = true;
  else if (pipeline_override >= 0)
    pipelined = false;
  else
    pipelined = facts.handheld || (s.pipelined_at != 0 && s.pipelined_at == effective);
}

// Drops the picture in flight first, because it may still be using the textures released after it.
// The old picture is gone afterwards, so callers follow with a redraw or a restart.
bool render_frame::make_picture_texture() {
  event_tags += "texture,";
  path.finish_picture(false);
  release_2d_textures();
  path.h.shown_is_composition = false;
  release_gpu_targets();
  path.release_second();
  screen.destroy_picture();
  const int side = board.side();
  int scale = effective;
  // The callback runs when a lower scale is tried, keeping effective and the board in step with
  // the texture. Callers must therefore read effective again afterwards.
  const bool ok = screen.make_picture_texture(scale, side, s.picture_shape, [&](int lower) {
    effective = lower;
    set_board_scale();
  });
  return ok;
}

void render_frame::redraw() { path.redraw(); }

// With from_player the scale is saved in the settings and becomes the one to return to. Without it
// the settings and the player's values stay as they were, so a lowering for speed or after a GPU
// failure can be undone.
void render_frame::set_render_scale(int scale, bool from_player) {
  requested = std::clamp(scale, 1, 6);
  effective = effective_scale(requested, board.side());
  if (from_player) {
    s.scale = requested;
    antialiasing = s.antialiasing;
    dirty = true;
    if (restart_governor) restart_governor(governor_restart::player);
    // A pipelining choice stored for another scale is forgotten, before work_out_pipelined() reads
    // it.
    if (s.pipelined_at != effective) s.pipelined_at = 0;
    work_out_pipelined();
  }
  set_board_scale();
  if (!make_picture_texture()) {
    // Without a picture texture nothing can be shown, so the main loop is told to end.
    if (running) *running = false;
    return;
  }
  if (from_player) {
    player_scale = requested;
    player_antialiasing = antialiasing;
  }
  if (g3d.mode == 2 && (facts.software || std::getenv("ZK2_AUTO_MEASURE")))
    ask_3d_check(from_player ? "the player's scale or antialiasing" : "the governor's scale or antialiasing");
  redraw();
  log_renderer(from_player ? "the player's scale or antialiasing" : "the governor's");
}

// Expects board.side() to be set for the new shape already. Starting from requested, not from the
// old effective, lets the scale rise again when a narrower picture raises the cap.
void render_frame::apply_new_shape() {
  effective = std::min(width_cap(board.side()), requested);
  // Compares the drawn scale, antialiasing included, since the cap can change the factor while
  // effective stays the same.
  if (effective * factor() != board.render_scale()) set_board_scale();
  if (!make_picture_texture()) {
    if (running) *running = false;
    return;
  }
  screen.apply_logical_size(board.side());
  redraw();
  if (restart_governor) restart_governor(governor_restart::new_width);
  if (g3d.mode == 2 && (facts.software || std::getenv("ZK2_AUTO_MEASURE"))) ask_3d_check("a new shape");
  work_out_pipelined();
  log_renderer("a new shape");
}

// Undoes a lowering made without the player. The governor is restarted even when nothing had
// changed.
void render_frame::restore_player_render() {
  if (effective != player_scale || antialiasing != player_antialiasing) {
    antialiasing = player_antialiasing;
    set_render_scale(player_scale, true);
  }
  if (restart_governor) restart_governor(governor_restart::display);
}

void render_frame::set_fullscreen(bool on) {
  if (screen.set_fullscreen(on, s, dirty)) fit_window_size();
  restore_player_render();
}

void render_frame::toggle_fullscreen() {
  // Borderless is tested first because it counts as fullscreen here without needing the window's
  // fullscreen flag.
  if (screen.ws.borderless)
    set_fullscreen(false);
  else
    set_fullscreen(!(screen.window && (SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN)));
}

void render_frame::fit_window_size() {
  // Only shape 0 is applied again after the window's size changes, and the textures are remade
  // only if that reports true.
  if (screen.fit_window_size(s, dirty, board.side()) && s.picture_shape == 0 && apply_picture_shape())
    apply_new_shape();
}

int render_frame::largest_window_scale() { return screen.largest_window_scale(s, board.side()); }

bool render_frame::apply_picture_shape() { return screen.apply_picture_shape(s, board); }

void render_frame::set_picture_shape(int index) {
  s.picture_shape = index;
  shape_in_use = index;
  dirty = true;
  // Comes before apply_new_shape(), which reads the new side. Its answer is ignored, so the
  // texture is remade even if the side is the same.
  apply_picture_shape();
  apply_new_shape();
  fit_window_size();
  restore_player_render();
}

void render_frame::choose_gpu_3d() {
  if (g3d.backend || g3d.tried) return;
  // Set before the attempt, so a failed one isn't repeated until start() resets the state.
  g3d.tried = true;
  const uint64_t t0 = SDL_GetTicksNS();
  // The back-end on SDL_GPU: on SDL's GPU renderer its own device, with any
  // other renderer a device of ours (the one warmed up at start).
  if (screen.renderer) g3d.backend = gpu3d_create_for_renderer(screen.renderer, *programs);
  std::string text = "no GPU renderer for it here (the CPU's 3D)";
  if (g3d.backend) {
    g3d.backend->set_fast(s.gpu_quality != 0 || std::getenv("ZK2_GPU3D_FAST") ? 1 : 0);
    if (const char* slow = std::getenv("ZK2_GPU3D_SLOW")) g3d.backend->repeat = std::max(1, std::atoi(slow));
    text = g3d.backend->name();
  }
  char line[200];
  std::snprintf(line, sizeof line, "the 3D on the GPU: %s (%.0f ms to start)\n", text.c_str(),
                double(SDL_GetTicksNS() - t0) / 1e6);
  say(line);
  // Auto settles on the CPU quietly; only a GPU asked for gets the notice.
  if (!g3d.backend && g3d.mode == 1) note_gpu_fallback(tr::CPU_WHY_NO_RENDERER, tr::CPU_TODO_UPDATE_MAC);
}

void render_frame::release_gpu() {
  // The targets go while the back-end still stands.
  release_gpu_targets();
  g3d.backend.reset();
}

// Takes the 3D off the GPU but keeps the back-end object; failed is what marks it unusable. The
// scale isn't touched here: fell_back leaves that to after_pass(), once the pass no longer uses
// the textures.
void render_frame::gpu_3d_fell_back(const std::string& message, bool from_check) {
  say("the 3D on the GPU: " + message + ": on the CPU for this run" +
      (from_check ? " (the driver noted for Windows' order)" : "") + "\n");
  fell_back = true;
  g3d.on_gpu = false;
  g3d.failed = true;
  release_gpu_targets();
  if (g3d.mode == 0) return;
  if (!from_check)
    note_gpu_fallback(tr::CPU_WHY_STOPPED, tr::CPU_TODO_NEXT_START);
  else if (message.find("no targets that size") != std::string::npos)
    note_gpu_fallback(tr::CPU_WHY_TOO_LARGE, tr::CPU_TODO_LOWER_SCALE);
  else if (message.find("aren't the CPU's") != std::string::npos)
    note_gpu_fallback(tr::CPU_WHY_WRONG, tr::CPU_TODO_UPDATE_MAC);
  else
    note_gpu_fallback(tr::CPU_WHY_FAILED, tr::CPU_TODO_UPDATE_MAC);
}

void render_frame::note_gpu_fallback(tr::text why, tr::text todo) {
  // Only the first fallback of a run is noted, as noted isn't cleared after showing. A render
  // driver chosen through SDL's variable suppresses the notice.
  if (!notice.noted.empty() || std::getenv("SDL_RENDER_DRIVER")) return;
  notice.why = tr::line(why);
  notice.todo = tr::line(todo);
  notice.noted = notice.why.en();
  notice.pending = true;
}

void render_frame::after_pass() {
  if (!fell_back) return;
  fell_back = false;
  // The CPU then draws at 1x, so a picture at 3x with antialiasing 2 drops to 1x with 1. At 1x
  // with antialiasing 1 nothing changes and the notice doesn't speak of a cut. show_notice() reads
  // cut, so it should come after this.
  if (effective > 1 || antialiasing != 1) {
    antialiasing = 1;
    set_render_scale(1, false);
    say("the 3D on the CPU: drawn at 1x without antialiasing for this run (the settings kept)\n");
    if (notice.pending) notice.cut = true;
  }
}

void render_frame::show_notice(game_menu* menu, int online_mode) {
  if (!notice.pending) return;
  // pending stays set during online play, so the full notice appears at the first call after it
  // ends.
  if (online_mode != 0) {
    if (!notice.noted.empty() && menu) menu->toast("", 4.0);
    return;
  }
  const tr::line line(notice.cut ? tr::CPU_NOTICE_CUT : tr::CPU_NOTICE, {{"why", notice.why}, {"todo", notice.todo}});
  if (menu) menu->toast_line(line, 12.0);
  say("the notice: " + line.en() + "\n");
  notice.pending = false;
}

// Logs the whole state as one line and also returns it. Text beyond the buffer is cut off.
std::string render_frame::log_renderer(const std::string& reason) {
  const int drawn = board.render_scale();
  // Recovers the antialiasing factor from what the board really draws: 6x drawn for 3x shown gives
  // 2. Factors above 3 are reported as "on".
  const int f = drawn / std::max(1, effective);
  const char* aa = antialiasing == 0 ? "Low" : f < 2 ? "off" : f == 2 ? "2x" : f == 3 ? "3x" : "on";
  char on_3d[160];
  if (!g3d.backend)
    std::snprintf(on_3d, sizeof on_3d, "the CPU (%s%s)", mode_name(g3d.mode), ", no GPU renderer");
  else if (g3d.mode != 0)
    std::snprintf(on_3d, sizeof on_3d, "the %s (%s%s, %s; last check CPU %.2f ms, GPU %.2f)",
                  g3d.on_gpu ? "GPU" : "CPU", mode_name(g3d.mode), g3d.failed ? ", the GPU failed" : "",
                  g3d.backend->fast() ? "fast" : "exact", g3d.check.last_cpu_ms, g3d.check.last_gpu_ms);
  else
    std::snprintf(on_3d, sizeof on_3d, "the CPU (%s%s)", "CPU", "");
  // The 2D counts as on the GPU without supersampling, from 2x or at every scale if so placed, and
  // whenever the 3D is there.
  const bool gpu_2d = (facts.place.on_gpu && factor() == 1 && (effective >= 2 || facts.place.every_scale)) ||
                      g3d.on_gpu;
  const char* smooth = !s.smooth_motion ? "off" : smooth60 ? "on (60 a second)" : "on";
  int vsync = 0;
  // Asks SDL for the value in force, which differs from the setting if apply_vsync() was refused
  // or overridden.
  if (screen.renderer) SDL_GetRenderVSync(screen.renderer, &vsync);
  double hz = 0;
  int w = 0, h = 0;
  if (screen.window) {
    if (const SDL_DisplayMode* m = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(screen.window)))
      hz = double(m->refresh_rate);
    SDL_GetWindowSizeInPixels(screen.window, &w, &h);
  }
  const int side = board.side();
  const std::string hints = sysinfo::perf_hints_available()
                                ? std::string(", performance hints ") + (s.perf_hints ? "on" : "off")
                                : "";
  char line[1024];
  std::snprintf(line, sizeof line,
                "render state (%s): %dx (drawn at %dx), antialiasing %s, %s %.2f:1, pipelined %s, the 3D on %s, "
                "the 2D on the %s (%s), drawn %s, smooth motion %s, governor %s (over %d, short %d), %d threads, "
                "vsync %d, frames in flight %d%s, screen %.2f Hz, window %d x %d, i960 %s\n",
                reason.c_str(), effective, drawn, aa, shape_name(s.picture_shape), (496.0 + 2.0 * side) / 372.0,
                pipelined ? "yes" : "no", on_3d, gpu_2d ? "GPU" : "CPU",
                facts.renderer_name.empty() ? "?" : facts.renderer_name.c_str(),
                facts.draw_locked ? "into the texture" : "in memory, then sent up", smooth,
                gov ? gov->mode_text() : "off", gov ? gov->over_run : 0, gov ? gov->short_run : 0, threads, vsync,
                s.frames_in_flight, hints.c_str(), hz, w, h, board.i960_kind().c_str());
  say(line);
  return line;
}
