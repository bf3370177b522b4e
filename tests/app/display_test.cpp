// The window, the renderer's set-up and the picture path over a headless
// window and the software renderer, with a board that paints each picture
// one colour.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/board_port.h"
#include "app/display.h"
#include "app/picture_path.h"
#include "app/render.h"
#include "support/ci.h"

namespace {

// Every picture is one colour (`colour` when it is drawn); a wide shape
// gives 100 columns each side.
class colour_board : public game_board {
 public:
  uint32_t colour = 0xFF102030u;
  int renders = 0;

  uint64_t frames = 0;

  // Only the count moves here. The colour is the test's to set, so a test can have a new frame in
  // the same colour, or the same frame in a new one.
  void run_frame() override { ++frames; }
  uint64_t video_frame() override { return frames; }
  void render_wait() override {}
  void set_draw(bool) override {}
  void render(bitmap_rgb32& out) override { paint(out); }
  // In the board's own pixels, before the scale: 496 at 4:3, and 496 + 2 * 100 = 696 with the
  // sides.
  int picture_width() override { return 496 + 2 * side_; }
  const bitmap_rgb32& render_picture() override {
    paint(picture_);
    return picture_;
  }
  const bitmap_rgb32& render_smooth_picture(float) override { return render_picture(); }
  void render_into(uint32_t* dst, uint64_t pitch) override { fill(dst, pitch); }
  // Painted before it returns, so a picture begun here is already finished and render_wait has
  // nothing to wait for.
  void render_async(uint32_t* dst, uint64_t pitch) override { fill(dst, pitch); }
  void render_smooth(float, uint32_t* dst, uint64_t pitch, bool) override { fill(dst, pitch); }
  int render_scale() override { return scale_; }
  float aspect() override { return aspect_; }
  // Kept within 1 to 8: anything below 2 becomes 1, and 6 (3x drawn twice as large) passes
  // unchanged.
  void set_render_scale(int s) override { scale_ = s < 2 ? 1 : std::min(s, 8); }
  // The limit sits just above 4:3's 1.3333, so 4:3 gets no sides while 16:9's 1.7778 gets 100
  // columns each side.
  void set_aspect(float a) override {
    aspect_ = a;
    side_ = a > 1.34f ? 100 : 0;
  }
  std::vector<int16_t>& samples() override { return samples_; }
  uint8_t* work_ram() override { return ram_.data(); }
  size_t work_ram_size() override { return ram_.size(); }
  void set_ports(const uint8_t*) override {}
  nvram_image nvram() override { return {}; }
  scene_view& scene() override { std::abort(); }  // the picture path never asks

 private:
  // The size follows the scale and the sides as they are at this call, so a bitmap kept from an
  // earlier scale is allocated anew, and one of the right size is painted over.
  void paint(bitmap_rgb32& out) {
    ++renders;
    const int w = picture_width() * scale_, h = 384 * scale_;
    if (out.width != w || out.height != h) out.allocate(w, h);
    for (int y = 0; y < h; ++y) std::fill(out.row(y), out.row(y) + w, colour);
  }
  // The pitch counts pixels, not bytes, because it is added to a uint32_t pointer. The caller's
  // memory must hold 384 rows for each step of the scale, at the size the board has now.
  void fill(uint32_t* dst, uint64_t pitch) {
    ++renders;
    for (int y = 0; y < 384 * scale_; ++y)
      std::fill(dst + size_t(y) * pitch, dst + size_t(y) * pitch + size_t(picture_width() * scale_), colour);
  }
  int scale_ = 1, side_ = 0;
  float aspect_ = 1.3333334f;
  bitmap_rgb32 picture_;
  std::vector<int16_t> samples_;
  std::vector<uint8_t> ram_ = std::vector<uint8_t>(16, 0);
};

// A display, the board and the settings for one test, with the log lines of both the display and
// the renderer gathered in `said`. The constructor opens the window and its renderer, and start()
// adds the render_frame, which is given the other members, so a test can change the screen's hooks
// between the two. A test that changes `s` later changes what the running renderer reads.
struct screen_fixture {
  colour_board board;
  app_settings s;
  bool dirty = false;
  display screen;
  std::unique_ptr<render_frame> render;
  pace::picture_credit credit;
  std::string said;

  explicit screen_fixture(const std::function<void(app_settings&)>& settings = {}) {
    EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    // Set before create_renderer, so that the software renderer is asked for.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // The test's settings go in before the window is opened, since open() is given them.
    if (settings) settings(s);
    screen.log = [this](const std::string& line) { said += line; };
    std::string why;
    EXPECT_TRUE(screen.open(s, false, why)) << why;
    EXPECT_TRUE(screen.create_renderer(why)) << why;
  }
  // The renderer's start-up; false when no picture texture could be made.
  bool start(unsigned threads = 8) {
    // Made here and not in the constructor, so that render is null until start() is called. The
    // thread count is passed in, which keeps the automatic scale from depending on the machine
    // that runs the test.
    render = std::make_unique<render_frame>(screen, board, s, dirty);
    render->log = [this](const std::string& line) { said += line; };
    std::string why;
    return render->start(false, threads, why);
  }
  // The renderer goes first, while the screen and `said` still exist: left to the members' own
  // order, `said` would be destroyed before `render`, whose log writes to it. The hint is reset so
  // that it doesn't reach the next test.
  ~screen_fixture() {
    render.reset();
    screen.close();
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // The colour drawn at the middle of the window.
  uint32_t shown() {
    // Reads what has been drawn so far on the renderer, so it belongs after a pass's draw().
    SDL_Surface* shot = SDL_RenderReadPixels(screen.renderer, nullptr);
    // 0 has no alpha, so it equals none of the full colours the tests expect.
    if (!shot) return 0;
    SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(shot);
    // The pitch is in bytes, hence the division by 4 for a row's length in pixels. The pixel is
    // copied out before its surface is destroyed.
    const uint32_t c = static_cast<const uint32_t*>(
        argb->pixels)[size_t(argb->h / 2) * size_t(argb->pitch / 4) + size_t(argb->w / 2)];
    SDL_DestroySurface(argb);
    return c;
  }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The last argument is the columns on each side: 1408 makes a picture of 496 + 2 * 1408 = 3312
// pixels. Without sides 10576 / 496 is 21.3, so the cap is 21.
TEST(RenderScale, CapsAndSupersampling) {
  EXPECT_EQ(width_cap(0), 21);
  EXPECT_EQ(effective_scale(6, 1408), 3) << "a 3312-pixel picture: 10576 / 3312 = 3";
  EXPECT_EQ(width_cap(5000), 1) << "wider than the widest: 1x";
  struct row {
    int aa, effective, side, factor;
  };
  // The factor times the effective scale stays within the board's 8x: 3 * 2 = 6, 2 * 2 = 4, 1 * 3
  // = 3. With 1408 columns a side the width cap is 3, all of it used by the 3x picture, so nothing
  // is left to draw larger.
  const row rows[] = {
      {3, 3, 0, 2},     // min(3, 8 / 3 = 2, ...): the board draws at 6x
      {2, 2, 0, 2},     //
      {3, 1, 0, 3},     //
      {3, 3, 1408, 1},  // the width cap leaves no room
      {0, 2, 0, 1},     // "Low" smooths edges instead
      {1, 4, 0, 1},     // off
      {2, 6, 0, 1},     // 8 / 6 = 1
  };
  for (const row& r : rows)
    EXPECT_EQ(supersampling_factor(r.aa, r.effective, r.side), r.factor) << r.aa << " at " << r.effective << "x";
}

TEST(RenderScale, StartUpFromTheWindowAndTheMachine) {
  // Automatic scale in the window's size: the machine's threads cap it.
  for (unsigned threads : {8u, 4u}) {
    // Scale 0 is the automatic one, and shape 1 is 4:3, so the picture has no sides and its width
    // is 496 times the scale.
    screen_fixture f([](app_settings& s) {
      s.scale = 0;
      s.picture_shape = 1;
    });
    // Resized before start(), which picks the scale from the window. 1080 / 384 is 2.8: with 8
    // threads that gives 3x, with 4 threads 2x.
    SDL_SetWindowSize(f.screen.window, 1920, 1080);
    // Window requests may be carried out later, so the size is read only after the sync.
    SDL_SyncWindow(f.screen.window);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(f.screen.window, &w, &h);
    ZK_SKIP_WITHOUT(w == 1920 && h == 1080, "a 1920 x 1080 window on the headless display");
    ASSERT_TRUE(f.start(threads));
    EXPECT_EQ(f.render->effective, threads == 8 ? 3 : 2) << threads << " threads";
    EXPECT_EQ(f.board.render_scale(), f.render->effective);
    EXPECT_EQ(f.screen.picture_w, 496 * f.render->effective);
  }
  // The player's antialiasing 3 at 3x draws at 6x; the texture stays 3x.
  screen_fixture f([](app_settings& s) {
    s.scale = 3;
    s.antialiasing = 3;
    s.picture_shape = 1;
  });
  ASSERT_TRUE(f.start());
  // The factor is min(3, 8 / 3 = 2) = 2, so the board draws at 3 * 2 = 6, while the texture keeps
  // 496 * 3 = 1488 by 384 * 3 = 1152.
  EXPECT_EQ(f.board.render_scale(), 6);
  EXPECT_EQ(f.screen.picture_w, 1488);
  EXPECT_EQ(f.screen.picture_h, 1152);
}

TEST(PictureTexture, RefusedSizesStepTheScaleDown) {
  screen_fixture f([](app_settings& s) {
    s.scale = 1;
    s.picture_shape = 1;
  });
  ASSERT_TRUE(f.start());
  // Plays a renderer that takes at most 1000 pixels across: 4x is 1984 wide and 3x is 1488, both
  // refused, and 2x at 992 is the first that fits. The error set here must turn up in the log
  // line.
  f.screen.create_texture = [](SDL_Renderer* r, int w, int h) -> SDL_Texture* {
    if (w > 1000) {
      SDL_SetError("too wide for the test");
      return nullptr;
    }
    return SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  };
  f.said.clear();
  f.render->set_render_scale(4, true);
  EXPECT_TRUE(has(f.said,
                  "a 1984 x 1536 picture is too large here (too wide for the test): trying 3x\n"
                  "a 1488 x 1152 picture is too large here (too wide for the test): trying 2x\n"))
      << f.said;
  EXPECT_EQ(f.render->effective, 2);
  EXPECT_EQ(f.board.render_scale(), 2) << "the board draws at the scale that fits";
  EXPECT_EQ(f.screen.picture_w, 992);
  EXPECT_EQ(f.render->player_scale, 4) << "the player's wish is kept";
  EXPECT_STREQ(SDL_GetWindowTitle(f.screen.window), "Zorvak 2  2x  4:3");

  // Nothing fits: the loop is told to end.
  f.screen.create_texture = [](SDL_Renderer*, int, int) -> SDL_Texture* {
    SDL_SetError("none");
    return nullptr;
  };
  bool running = true;
  // The renderer ends the loop through this pointer, so the flag must be connected before the
  // scale is changed.
  f.render->running = &running;
  f.render->set_render_scale(2, true);
  EXPECT_FALSE(running);
  EXPECT_EQ(f.screen.picture, nullptr);
}

TEST(PictureTexture, NoPictureAtAllFailsTheStart) {
  screen_fixture f([](app_settings& s) { s.scale = 2; });
  // Replaced before start(), so that even the first texture is refused; the start has no smaller
  // scale to fall back on once 1x fails.
  f.screen.create_texture = [](SDL_Renderer*, int, int) -> SDL_Texture* { return nullptr; };
  EXPECT_FALSE(f.start());
  EXPECT_TRUE(has(f.said, "picture is too large here")) << f.said;
}

// The arguments are the scale, the shape and the side columns. For the fit shape the ratio comes
// from the width as shown: 496 pixels are shown 512 wide, so 696 become 718, and 718 / 384 = 1.87;
// without sides 512 / 384 = 1.33.
TEST(Window, TitleText) {
  EXPECT_EQ(window_title(3, 3, 100), "Zorvak 2  3x  16:9");
  EXPECT_EQ(window_title(2, 4, 0), "Zorvak 2  2x  21:9");
  EXPECT_EQ(window_title(1, 0, 100), "Zorvak 2  1x  fit (1.87:1)");
  EXPECT_EQ(window_title(4, 0, 0), "Zorvak 2  4x  fit (1.33:1)");
}

TEST(Window, BorderlessFullscreenKeepsThePlaceItLeft) {
  screen_fixture f([](app_settings& s) {
    s.fullscreen_window = true;
    s.window_scale = 0;
  });
  ASSERT_TRUE(f.start());
  // The place and size the second toggle must bring back. The sync lets them take effect before
  // the toggle looks at the window.
  SDL_SetWindowPosition(f.screen.window, 40, 30);
  SDL_SetWindowSize(f.screen.window, 700, 500);
  SDL_SyncWindow(f.screen.window);
  SDL_Rect bounds;
  ASSERT_TRUE(SDL_GetDisplayBounds(SDL_GetDisplayForWindow(f.screen.window), &bounds));

  // The toggle also writes the player's setting and marks the settings as changed, which is
  // checked below with the window's place.
  f.render->toggle_fullscreen();
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(f.screen.window, &x, &y);
  SDL_GetWindowSize(f.screen.window, &w, &h);
  EXPECT_TRUE(f.screen.ws.borderless);
  EXPECT_TRUE(f.screen.fullscreen_now());
  EXPECT_FALSE(SDL_GetWindowFlags(f.screen.window) & SDL_WINDOW_FULLSCREEN) << "a window, not the system's own";
  EXPECT_EQ(x, bounds.x);
  EXPECT_EQ(y, bounds.y);
  EXPECT_EQ(w, bounds.w);
  EXPECT_EQ(h, bounds.h + 1) << "one pixel taller than the display";
  EXPECT_TRUE(has(f.said, "fullscreen: a borderless window, " + std::to_string(bounds.w) + " x " +
                              std::to_string(bounds.h + 1) + " (fullscreen_window)\n"))
      << f.said;
  EXPECT_TRUE(f.s.fullscreen);
  EXPECT_TRUE(f.dirty);

  f.render->toggle_fullscreen();
  SDL_GetWindowPosition(f.screen.window, &x, &y);
  SDL_GetWindowSize(f.screen.window, &w, &h);
  EXPECT_FALSE(f.screen.ws.borderless);
  EXPECT_FALSE(f.screen.fullscreen_now());
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
  EXPECT_EQ(w, 700);
  EXPECT_EQ(h, 500);
  EXPECT_FALSE(f.s.fullscreen);
}

TEST(Window, WindowScaleFitsTheScreen) {
  // 512 is the 4:3 width of 384 lines. The fit shape keeps to it even with 100 side columns, while
  // shape 3 takes the 718 it is shown at.
  EXPECT_EQ(window_pixels_wide(2, 0, 100), 1024) << "fit and 4:3 are 512 a scale";
  EXPECT_EQ(window_pixels_wide(2, 1, 100), 1024);
  EXPECT_EQ(window_pixels_wide(2, 3, 100), 2 * 718) << "a wide shape: its shown width";

  // 16x would be 8192 x 6144, more than the headless display is expected to hold, so the fit has
  // to reduce it.
  screen_fixture f([](app_settings& s) { s.window_scale = 16; });
  ASSERT_TRUE(f.start());
  const int n = f.render->largest_window_scale();
  ASSERT_GE(n, 1) << "the headless display holds a 1x window";
  SDL_Rect usable;
  ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(f.screen.window), &usable));
  EXPECT_LE(n * 512, usable.w);
  EXPECT_LE(n * 384, usable.h);
  // Either the top of the range is reached, or one step more would be too wide or too high for the
  // usable part of the display.
  EXPECT_TRUE(n == 16 || (n + 1) * 512 > usable.w || (n + 1) * 384 > usable.h) << "the largest that fits";

  f.said.clear();
  f.render->fit_window_size();
  EXPECT_TRUE(has(f.said, "window size 16x: larger than the screen, the largest that fits\n")) << f.said;
  // The wish is replaced by the size that fits, unlike the picture's scale, where the player's
  // number is kept.
  EXPECT_EQ(f.s.window_scale, n);
  EXPECT_TRUE(f.dirty);
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(f.screen.window, &w, &h);
  EXPECT_EQ(w, n * 512);
  EXPECT_EQ(h, n * 384);
  EXPECT_EQ(f.screen.ws.fit_px_w, w);
  EXPECT_TRUE(has(
      f.said, "window size " + std::to_string(n) + "x: " + std::to_string(w) + " x " + std::to_string(h) + " pixels ("))
      << f.said;
  // The fit's own size events are dropped: it isn't taken for the player's drag.
  SDL_PumpEvents();
  SDL_Event e;
  // Counts the pixel-size events still queued after the fit; even one could be read as a resize by
  // hand.
  int pixel_events = 0;
  while (SDL_PollEvent(&e)) pixel_events += e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
  EXPECT_EQ(pixel_events, 0);

  // A window of a forced size is never fitted.
  f.screen.ws.forced_size = true;
  f.said.clear();
  f.render->fit_window_size();
  EXPECT_EQ(f.said, "");
}

TEST(Window, ShapeChangesTellTheBoardAndRemakeThePicture) {
  screen_fixture f([](app_settings& s) {
    s.scale = 2;
    s.picture_shape = 1;
  });
  ASSERT_TRUE(f.start());
  EXPECT_EQ(f.screen.picture_w, 992);
  f.said.clear();
  // Shape 3 gives the board an aspect above 1.34, so it adds its sides: 696 pixels, 1392 at 2x.
  // The texture has to be made again at that width, or the board would draw past its rows.
  f.render->set_picture_shape(3);
  EXPECT_FLOAT_EQ(f.board.aspect(), 1.7777778f);
  EXPECT_EQ(f.screen.picture_w, 696 * 2) << "the sides widen the picture";
  EXPECT_STREQ(SDL_GetWindowTitle(f.screen.window), "Zorvak 2  2x  16:9");
  EXPECT_TRUE(has(f.said, "render state (a new shape): 2x (drawn at 2x), antialiasing off, 16:9 1.87:1, ")) << f.said;
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode;
  SDL_GetRenderLogicalPresentation(f.screen.renderer, &lw, &lh, &mode);
  // The renderer's logical size is the shown one, 718 x 384 at any scale, and letterboxing keeps
  // the ratio in a window of another shape.
  EXPECT_EQ(lw, 718);
  EXPECT_EQ(lh, 384);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
  // The same shape again changes nothing on the board.
  EXPECT_FALSE(f.render->apply_picture_shape());
}

TEST(Renderer, TwoDPlacement) {
  struct row {
    const char* zk2_gpu;
    bool software, named;
    bool on, every;
    const char* line;
  };
  // A word in zk2_gpu wins over the kind of renderer: 0 is the CPU, 1 the GPU at every scale, 2
  // the GPU from 2x. Unset, a named software renderer gets the CPU and the rest the GPU from 2x.
  const row rows[] = {
      {nullptr, true, true, false, false, "renderer software: the 2D put together on the CPU\n"},
      {nullptr, false, true, true, false, "renderer software: the 2D put together on the GPU from 2x\n"},
      {nullptr, true, false, true, false, nullptr},  // no renderer name: on the GPU
      {"2", true, true, true, false, "renderer software: the 2D put together on the GPU from 2x\n"},
      {"1", true, true, true, true, "renderer software: the 2D put together on the GPU\n"},
      {"0", false, true, false, false, "renderer software: the 2D put together on the CPU\n"},
  };
  for (const row& r : rows) {
    const placement_2d p = place_2d(r.zk2_gpu, r.software, r.named);
    EXPECT_EQ(p.on_gpu, r.on) << (r.zk2_gpu ? r.zk2_gpu : "unset");
    EXPECT_EQ(p.every_scale, r.every) << (r.zk2_gpu ? r.zk2_gpu : "unset");
    if (r.line) {
      EXPECT_EQ(placement_line("software", p), r.line);
    }
  }
  // The driver's name counts too: OpenGL on llvmpipe is drawn by the CPU, though the renderer is
  // called opengl.
  EXPECT_TRUE(software_renderer("opengl", "llvmpipe (LLVM 15.0.6, 256 bits)"));
  EXPECT_TRUE(software_renderer("software", ""));
  EXPECT_FALSE(software_renderer("opengl", "AMD Radeon"));
  EXPECT_TRUE(renderer_can_lock("software"));
  EXPECT_FALSE(renderer_can_lock("vulkan"));
}

TEST(Renderer, TwoDTexturesOverTheLimitStayOnTheCpu) {
  screen_fixture f;
  ASSERT_TRUE(f.start());
  // Set after start(), so the limit applies only to the textures asked for from here on.
  setenv("ZK2_GPU_MAX_TEXTURE", "1000", 1);
  gpu2d_textures& t = f.render->textures_2d;
  f.said.clear();
  // False means that the 2D stays on the CPU: 496 * 3 = 1488 is over 1000.
  EXPECT_FALSE(f.render->make_2d_textures(496, 3));
  EXPECT_EQ(f.said, "the 2D on the GPU: 1488 x 1152 is over this renderer's 1000: on the CPU at this size\n");
  const std::string once = f.said;
  EXPECT_FALSE(t.make(496, 3));
  EXPECT_EQ(f.said, once) << "a refused size is told once";
  // A refusal holds for its own size only. The second texture has a margin of 64 each way: 496 +
  // 64 = 560 and 384 + 64 = 448.
  EXPECT_TRUE(t.make(496, 2)) << "992 x 768 and 560 x 448 fit";
  EXPECT_NE(t.target, nullptr);
  EXPECT_NE(t.layer_3d, nullptr);
  EXPECT_TRUE(t.make(496, 2));
  f.render->release_2d_textures();
  EXPECT_EQ(t.target, nullptr);
  // Releasing the textures doesn't clear the memory of the refusal, so a size that failed isn't
  // tried again.
  EXPECT_FALSE(t.make(496, 3)) << "the refused size stays refused";
  unsetenv("ZK2_GPU_MAX_TEXTURE");
}

// No Vulkan driver here: no GPU device, no 3D back-end.
struct no_vulkan {
  // The Vulkan loader takes its list of drivers from this variable, and a path that doesn't exist
  // leaves it none. The object has to be declared before the fixture, so that it is in force when
  // the renderer starts and is undone after the fixture has gone.
  no_vulkan() { setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1); }
  ~no_vulkan() { unsetenv("VK_ICD_FILENAMES"); }
};

// Auto's memory (auto_3d) and its verdicts by the measured times.
TEST(Renderer, AutoLearntChoicesAndVerdicts) {
  const no_vulkan none;  // the verdicts alone: no back-end, no scene to compare
  screen_fixture f([](app_settings& s) {
    s.scale = 2;
    s.antialiasing = 1;
    // Each word is a scale, an antialiasing and the choice: c for the CPU, g for the GPU.
    s.auto_3d = "3x1:c 2x1:g 13x2:g";
  });
  ASSERT_TRUE(f.start());
  render_frame& r = *f.render;
  struct key {
    int effective, antialiasing, learnt;
  };
  // Learnt is 1 for the GPU, 0 for the CPU and -1 for no word. The key 3x2 must give -1 although
  // its letters stand inside 13x2:g, so words are compared whole and not searched for as part of
  // the text.
  for (const key k : {key{2, 1, 1}, key{3, 1, 0}, key{1, 1, -1}, key{3, 2, -1}, key{13, 2, 1}}) {
    r.effective = k.effective, r.antialiasing = k.antialiasing;
    EXPECT_EQ(r.auto_3d_learnt(), k.learnt) << r.auto_3d_key();
  }
  r.effective = 3, r.antialiasing = 1;
  EXPECT_EQ(r.auto_3d_key(), "3x1:");
  // Auto on a software renderer decides by the times: the first verdict of
  // a run keeps the GPU unless it is over 1.5 times and over 14 ms; after a
  // CPU verdict the GPU comes back within 1.3 times or under 12 ms.
  struct verdict {
    bool before;  // a verdict was taken before in this run
    bool on_gpu;  // and it was the GPU
    double cpu, gpu;
    bool gpu_wins;
  };
  // First verdicts: 20 is over both 15 (1.5 times 10) and 14, so the CPU; 14.5 is under 15 and 13
  // is under 14, so the GPU. After a CPU verdict: 12.5 is within 13 (1.3 times 10), and 11 is over
  // 10.4 but under 12, so the GPU; 12.5 against 8 is over both limits. After a GPU verdict the
  // first pair of limits holds again: 15.5 is over 15 and 14.
  const verdict rows[] = {
      {false, false, 10, 20, false}, {false, false, 10, 14.5, true}, {false, false, 5, 13, true},
      {true, false, 10, 12.5, true}, {true, false, 8, 11, true},     {true, false, 8, 12.5, false},
      {true, true, 10, 15.5, false},
  };
  for (const verdict& v : rows) {
    SCOPED_TRACE(std::to_string(v.cpu) + " / " + std::to_string(v.gpu));
    // Mode 2 is Auto. The times and the last verdict are written straight into the check, so
    // finish_3d_check() judges known numbers and no picture is drawn; a last verdict of 0 means
    // none yet in this run.
    r.g3d.mode = 2;
    r.facts.software = true;
    r.g3d.on_gpu = v.on_gpu;
    r.g3d.check.last_verdict_ns = v.before ? 1 : 0;
    r.g3d.check.min_cpu_ms = v.cpu, r.g3d.check.min_gpu_ms = v.gpu;
    r.finish_3d_check();
    EXPECT_EQ(r.g3d.on_gpu, v.gpu_wins);
  }
  // The last verdict at 3x1 is the CPU: the key's word replaced at the end.
  EXPECT_EQ(f.s.auto_3d, "2x1:g 13x2:g 3x1:c");
  EXPECT_TRUE(f.dirty);
  EXPECT_EQ(r.notice.noted, "this computer has no graphics driver for its GPU, so the CPU's own 3D is faster here");
  EXPECT_TRUE(has(f.said, "the 3D (Auto, ): a picture 10.00 ms on the CPU (")) << f.said;
  // The last row is the one that goes from the GPU to the CPU, hence the word switched.
  EXPECT_TRUE(has(f.said, "): on the CPU (switched); the check took ")) << f.said;
  // The GPU asked for: the GPU whatever the times.
  r.g3d.mode = 1;
  // 100 times slower would lose under Auto by either limit, so the result can only come from the
  // mode.
  r.g3d.check.min_cpu_ms = 1, r.g3d.check.min_gpu_ms = 100;
  r.finish_3d_check();
  EXPECT_TRUE(r.g3d.on_gpu);
}

TEST(Renderer, LogLineOfAKnownState) {
  const no_vulkan none;
  screen_fixture f([](app_settings& s) {
    s.scale = 3;
    s.antialiasing = 3;
    s.picture_shape = 3;
  });
  ASSERT_TRUE(f.start());
  // -5 is no setting that SDL reports, so a failed query would show up as a difference in the
  // line.
  int vsync = -5, w = 0, h = 0;
  SDL_GetRenderVSync(f.screen.renderer, &vsync);
  SDL_GetWindowSizeInPixels(f.screen.window, &w, &h);
  const SDL_DisplayMode* m = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(f.screen.window));
  // The line's end depends on the machine and its display, so it is built from the same SDL
  // queries; the part before it is fixed by the settings.
  char tail[200];
  std::snprintf(tail, sizeof tail,
                "%d threads, vsync %d, frames in flight 1, screen %.2f Hz, window %d x %d, i960 interpreted\n",
                f.render->threads, vsync, m ? double(m->refresh_rate) : 0.0, w, h);
  EXPECT_EQ(f.render->log_renderer("a test"),
            "render state (a test): 3x (drawn at 6x), antialiasing 2x, 16:9 1.87:1, pipelined no, the 3D on the CPU "
            "(Auto, no GPU renderer), the 2D on the CPU (software), drawn into the texture, smooth motion on, "
            "governor off (over 0, short 0), " +
                std::string(tail));
  // The renderer works on this same settings object. Antialiasing 0 is Low, which draws no larger
  // picture, so after set_render_scale() the board is at 3x and no longer at 6x.
  f.s.antialiasing = 0;
  f.s.smooth_motion = false;
  f.render->set_render_scale(3, true);
  EXPECT_TRUE(has(f.render->log_renderer("low"), ": 3x (drawn at 3x), antialiasing Low, ")) << f.said;
  EXPECT_TRUE(has(f.render->log_renderer("low"), ", smooth motion off, ")) << f.said;
}

// With the software Vulkan driver the back-end is there: the line names its
// way and the last check's times (none yet: this board has no 3D to check).
TEST(Renderer, LogLineWithTheGpuBackEnd) {
  // Quality 1 is the one the log line calls fast.
  screen_fixture f([](app_settings& s) { s.gpu_quality = 1; });
  ASSERT_TRUE(f.start());
  ASSERT_NE(f.render->g3d.backend, nullptr) << f.said;
  EXPECT_TRUE(has(f.said, "the 3D on the GPU: sdl_gpu (")) << f.said;
  EXPECT_TRUE(has(f.render->log_renderer("a test"),
                  ", the 3D on the CPU (Auto, fast; last check CPU 0.00 ms, GPU 0.00), the 2D on the CPU (software), "))
      << f.said;
  // This board's scene() aborts, so the start has to settle on the CPU without asking for a scene.
  f.render->place_3d_at_start();
  EXPECT_FALSE(f.render->g3d.on_gpu) << "no scene to check: the CPU";
}

TEST(Renderer, NoGpu3dHereAndTheNotice) {
  const no_vulkan none;
  // A driver named in this variable counts as the player's own choice and keeps the notice away,
  // so it must be unset for the first two cases.
  unsetenv("SDL_RENDER_DRIVER");
  {
    // Auto settles on the CPU quietly.
    screen_fixture f([](app_settings& s) { s.renderer_3d = 2; });
    ASSERT_TRUE(f.start());
    f.render->place_3d_at_start();
    EXPECT_TRUE(has(f.said, "the 3D: Auto\nthe 3D on the GPU: no GPU renderer for it here (the CPU's 3D) (")) << f.said;
    EXPECT_TRUE(has(f.said, "the 3D (Auto, the start): on the CPU (no GPU 3D here)\n")) << f.said;
    EXPECT_FALSE(has(f.said, "render state (the start): ")) << "the first picture writes it (the main loop)";
    EXPECT_TRUE(f.render->notice.noted.empty());
    EXPECT_FALSE(f.render->notice.pending);
  }
  {
    // The GPU asked for: noted once, shown once.
    screen_fixture f([](app_settings& s) { s.renderer_3d = 1; });
    ASSERT_TRUE(f.start());
    EXPECT_TRUE(f.render->notice.pending);
    EXPECT_EQ(f.render->notice.noted, "the GPU renderer couldn't start here");
    // The failed start has already been noted, so this later reason must not replace it.
    f.render->gpu_3d_fell_back("a picture couldn't be drawn", false);
    EXPECT_EQ(f.render->notice.noted, "the GPU renderer couldn't start here") << "only the first reason counts";
    f.said.clear();
    f.render->show_notice(nullptr, 0);
    EXPECT_EQ(f.said,
              "the notice: The 3D is on the CPU: the GPU renderer couldn't start here. Updating the system and its "
              "graphics drivers may help; the next start tries the GPU again.\n");
    f.render->show_notice(nullptr, 0);
    // The first notice stands at position 0 of the cleared log, so a search from 1 finds only a
    // second one.
    EXPECT_EQ(f.said.find("the notice:", 1), std::string::npos) << "shown once";
  }
  {
    // The player chose the renderer: logged, never noted.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    screen_fixture f([](app_settings& s) { s.renderer_3d = 1; });
    ASSERT_TRUE(f.start());
    EXPECT_FALSE(f.render->notice.pending);
    unsetenv("SDL_RENDER_DRIVER");
  }
  {
    // A fallback during the run draws at 1x without antialiasing, the settings kept.
    screen_fixture f([](app_settings& s) {
      s.renderer_3d = 2;
      s.scale = 2;
      s.antialiasing = 2;
    });
    ASSERT_TRUE(f.start());
    f.render->gpu_3d_fell_back("a picture couldn't be drawn", false);
    EXPECT_TRUE(has(f.said, "the 3D on the GPU: a picture couldn't be drawn: on the CPU for this run\n")) << f.said;
    // The fallback is reported first, and the smaller scale is looked for once the pass is over.
    // Only the scale in use drops to 1; the settings still hold 2 and 2 for the next start.
    f.render->after_pass();
    EXPECT_EQ(f.render->effective, 1);
    EXPECT_EQ(f.board.render_scale(), 1);
    EXPECT_EQ(f.s.scale, 2);
    EXPECT_EQ(f.s.antialiasing, 2);
    EXPECT_TRUE(has(f.said, "the 3D on the CPU: drawn at 1x without antialiasing for this run (the settings kept)\n"));
    f.said.clear();
    f.render->show_notice(nullptr, 0);
    EXPECT_EQ(f.said,
              "the notice: The 3D is on the CPU: the GPU's 3D stopped working. The next start tries the GPU again. "
              "Drawn at 1x without antialiasing for this run, as the CPU can keep up (Display's settings are kept).\n");
  }
}

namespace {

// One pass of the picture path with a frame that may be shown (or none).
void picture_pass_with(screen_fixture& f, bool frame, bool pipelined, bool draw_locked, bool held_back = false,
                       int brightness = 100) {
  // may_show and held_back are never both set: a frame is either free to be shown or held, and a
  // pass without a frame has neither.
  picture_pass p;
  p.brightness = brightness;
  p.now = SDL_GetTicksNS();
  p.frame_ran = frame;
  p.may_show = frame && !held_back;
  p.held_back = frame && held_back;
  p.target = 60;
  // Read at each pass, so a scale changed between two passes reaches the next one.
  p.scale = f.render->effective;
  p.pipelined = pipelined;
  p.draw_locked = draw_locked;
  // step() draws or fetches the picture and draw() puts it on the renderer, so a test can read the
  // colour as soon as this returns.
  f.render->path.step(p, f.credit);
  f.render->path.draw();
}

}  // namespace

TEST(PicturePath, PipelinedPicturesShowOnePassLater) {
  for (bool locked : {true, false}) {
    screen_fixture f([](app_settings& s) { s.scale = 1; });
    ASSERT_TRUE(f.start());
    picture_path& path = f.render->path;
    // Blue, then green, then a pass without a frame: each pass shows the colour of the one before,
    // and the last pass empties the pipeline although nothing new is drawn.
    f.board.colour = 0xFF0000FFu;
    picture_pass_with(f, true, true, locked);
    EXPECT_EQ(f.shown(), 0xFF000000u) << "pass n shows the black of the start (locked " << locked << ")";
    EXPECT_TRUE(path.h.in_flight);
    EXPECT_EQ(path.h.memory_used, !locked);
    f.board.colour = 0xFF00FF00u;
    picture_pass_with(f, true, true, locked);
    EXPECT_EQ(f.shown(), 0xFF0000FFu) << "pass n + 1 shows pass n's picture";
    picture_pass_with(f, false, true, locked);
    EXPECT_EQ(f.shown(), 0xFF00FF00u);
    EXPECT_FALSE(path.h.in_flight);

    // A restart between the passes drops the picture in flight.
    f.board.colour = 0xFFFF0000u;
    // Red is now in flight and must never be seen: the pass after the restart shows black, neither
    // red nor the green shown before.
    picture_pass_with(f, true, true, locked);
    EXPECT_FALSE(path.finish_picture(false));
    path.restart();
    EXPECT_FALSE(path.kept);
    picture_pass_with(f, false, true, locked);
    EXPECT_EQ(f.shown(), 0xFF000000u) << "nothing stale after the restart";
    EXPECT_FALSE(path.finish_picture(true)) << "nothing left in flight";
  }
}

TEST(PicturePath, DirectInMemoryAndDownscaled) {
  struct row {
    const char* what;
    int scale, antialiasing;
    bool draw_locked;
  };
  // The third row has a factor of 2 at 2x, so the board draws at 4x and the picture is averaged
  // down to 2x. A picture of one colour keeps that colour when averaged, so all three ways must
  // give the same pixel.
  const row rows[] = {
      {"into the texture", 2, 1, true},
      {"in memory, then sent up", 2, 1, false},
      {"drawn 2x larger and averaged down", 2, 2, true},
  };
  for (const row& r : rows) {
    screen_fixture f([&](app_settings& s) {
      s.scale = r.scale;
      s.antialiasing = r.antialiasing;
    });
    ASSERT_TRUE(f.start());
    f.board.colour = 0x80336699u;
    picture_pass_with(f, true, false, r.draw_locked);
    // Only the colour is compared, because the board's alpha of 0x80 need not survive on the
    // window.
    EXPECT_EQ(f.shown() & 0xFFFFFF, 0x336699u) << r.what;
    EXPECT_TRUE(f.render->path.kept) << r.what;
  }
}

TEST(PicturePath, HeldFramesShowOnlyWhenDark) {
  screen_fixture f([](app_settings& s) { s.scale = 1; });
  ASSERT_TRUE(f.start());
  f.board.colour = 0xFF808080u;
  picture_pass_with(f, true, false, true);
  ASSERT_EQ(f.shown(), 0xFF808080u);
  // A held frame that is bright is counted in held_pictures and leaves the window as it was.
  f.board.colour = 0xFFC0C0C0u;
  picture_pass_with(f, true, false, true, true);
  EXPECT_EQ(f.shown(), 0xFF808080u) << "a bright held picture: the old one stays";
  EXPECT_EQ(f.render->path.held_pictures, 1u);
  // Its channels are 12, 10 and 11, none above the limit of 12 that counts as dark.
  f.board.colour = 0xFF0C0A0Bu;
  picture_pass_with(f, true, false, true, true);
  EXPECT_EQ(f.shown(), 0xFF0C0A0Bu) << "a fade to black is shown at once";

  bitmap_rgb32 b(200, 10);
  for (int y = 0; y < 10; ++y) std::fill(b.row(y), b.row(y) + 200, 0xFF0C0C0Cu);
  EXPECT_TRUE(dark_picture(b));
  b.pix(0, 96) = 0xFFFFFFFFu;  // between two tested pixels
  EXPECT_TRUE(dark_picture(b));
  // Column 97 is one of the tested pixels, and one channel of 13 there is enough to make the
  // picture bright.
  b.pix(0, 97) = 0xFF0D0000u;
  EXPECT_FALSE(dark_picture(b));
}

// While the scene sync holds the newest frame back, the window keeps the
// picture shown before it; a redraw (a setting, a renderer reset, a new
// scale), a colour change and F12's picture keep to that one too, not to
// the board's newest frame.
TEST(PicturePath, RedrawsKeepToThePictureShown) {
  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "drawn into the texture" : "drawn in memory");
    screen_fixture f([](app_settings& s) { s.scale = 1; });
    ASSERT_TRUE(f.start());
    picture_path& path = f.render->path;
    // The board's frame count goes up with each call, which marks this picture as newer than the
    // one shown; setting the colour alone would not.
    const auto frame = [&](uint32_t colour, bool held) {
      f.board.colour = colour;
      f.board.run_frame();
      picture_pass_with(f, true, false, locked, held);
    };
    // A pass in which no frame ran, so what it shows comes from a redraw or from the picture
    // already there.
    const auto still = [&](int brightness = 100) { picture_pass_with(f, false, false, locked, false, brightness); };
    const uint32_t shown = 0xFF604020u, newest = 0xFF2040A0u;
    frame(shown, false);
    ASSERT_EQ(f.shown(), shown);
    frame(newest, true);
    EXPECT_EQ(f.shown(), shown) << "the held frame is not shown";
    // The board would now paint the newest colour, so the redraw has to come from the kept picture
    // and not from the board.
    path.redraw();
    still();
    EXPECT_EQ(f.shown(), shown) << "a redraw of the picture shown";
    EXPECT_EQ(path.shown().pixels[0], shown) << "F12's picture";
    f.render->set_render_scale(2, false);  // a new scale: the texture made again
    still();
    EXPECT_EQ(f.shown(), shown) << "at the new scale, still the picture shown";
    // The kept picture is brought to the new size as well: 2 * 496 = 992 pixels wide.
    EXPECT_EQ(path.shown().width, 2 * f.board.picture_width());
    still(60);
    // Red tells the two pictures apart: 0x60 in the one shown and 0x20 in the newest. The result
    // must lie between them, as a darkened newest picture could not be above 0x20.
    const uint32_t darker = f.shown();
    EXPECT_LT((darker >> 16) & 0xFF, (shown >> 16) & 0xFF) << "the picture shown, darker";
    EXPECT_GT((darker >> 16) & 0xFF, (newest >> 16) & 0xFF);
    still();
    // Back at full brightness the exact colour returns, so the darkening was not written into the
    // kept picture.
    EXPECT_EQ(f.shown(), shown);
    // The hold ends: the newest frame comes, and is the one redrawn.
    frame(0xFF10C010u, false);
    EXPECT_EQ(f.shown(), 0xFF10C010u);
    // No frame is run here, so the board is still at the frame on the window and may be asked to
    // draw it again.
    f.board.colour = 0xFFC01010u;  // the board's picture of that frame, drawn again with a new setting
    path.redraw();
    still();
    EXPECT_EQ(f.shown(), 0xFFC01010u) << "the newest is the one shown: the board draws it again";
  }
}
