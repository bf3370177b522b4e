#include "menu/sdl_backends.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "menu_fixture.h"
#include "support/child_process.h"
#include "support/other_pictures.h"
#include "support/png_bombs.h"
#include "support/temp_folder.h"

TEST(menu_backend, colours_and_winding_by_renderer) {
  menu_env env(64, 64, false);
  ASSERT_TRUE(env.renderer);
  RenderInterface_SDL soft(env.renderer);
  EXPECT_TRUE(soft.straight_alpha);
  EXPECT_EQ(soft.blend_mode, SDL_BLENDMODE_BLEND);
  Rml::Vertex v{{1, 2}, {128, 128, 128, 128}, {0.5f, 0.25f}};
  SDL_Vertex s = soft.convert(v, {10, 20});
  EXPECT_FLOAT_EQ(s.position.x, 11);
  EXPECT_FLOAT_EQ(s.position.y, 22);
  EXPECT_FLOAT_EQ(s.color.r, 1.0f);
  EXPECT_FLOAT_EQ(s.color.a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(s.tex_coord.x, 0.5f);
  soft.straight_alpha = false;
  s = soft.convert(v, {0, 0});
  EXPECT_FLOAT_EQ(s.color.r, 128 / 255.0f);
  EXPECT_FLOAT_EQ(s.color.a, 128 / 255.0f);

  Rml::Vertex tri[3] = {{{0, 0}, {}, {}}, {{0, 10}, {}, {}}, {{10, 0}, {}, {}}};
  int cw[3] = {0, 1, 2}, ccw[3] = {0, 2, 1};
  std::vector<int> out;
  RenderInterface_SDL::rewind(tri, cw, 3, out);
  EXPECT_EQ(out, (std::vector<int>{0, 2, 1}));  // negative cross: turned
  RenderInterface_SDL::rewind(tri, ccw, 3, out);
  EXPECT_EQ(out, (std::vector<int>{0, 2, 1}));  // already positive: kept
}

TEST(menu_backend, scissor_and_cursors) {
  menu_env env(64, 64, false);
  RenderInterface_SDL r(env.renderer);
  r.SetScissorRegion({{1, 2}, {11, 22}});
  EXPECT_FALSE(r.scissor_on);
  EXPECT_EQ(r.scissor.w, 10);
  EXPECT_EQ(r.scissor.h, 20);
  r.EnableScissorRegion(true);
  SDL_Rect got{};
  SDL_GetRenderClipRect(env.renderer, &got);
  EXPECT_EQ(got.x, 1);
  EXPECT_EQ(got.w, 10);
  SystemInterface_SDL sys(env.window);
  EXPECT_EQ(sys.cursor_for(""), sys.cursor_default);
  EXPECT_EQ(sys.cursor_for("rmlui-scroll-up"), sys.cursor_move);
  EXPECT_EQ(sys.cursor_for("pointer"), sys.cursor_pointer);
  EXPECT_EQ(sys.cursor_for("nonsense"), nullptr);
}

TEST(menu_backend, textures_from_files_and_bytes) {
  menu_env env(64, 64, false);
  RenderInterface_SDL r(env.renderer);
  // un-premultiplied copy on the software renderer
  std::vector<Rml::byte> px = {128, 0, 0, 128, 0, 0, 0, 0};
  Rml::TextureHandle t = r.GenerateTexture(px, {2, 1});
  ASSERT_NE(t, 0u);
  r.ReleaseTexture(t);
  // the menu's PNG and BMP through the file interface; premultiplied mode
  // scales their colours
  Rml::Initialise();
  for (const char* name : {"flags.png", "check.bmp"}) {
    Rml::Vector2i dims;
    t = r.LoadTexture(dims, std::string(std::getenv("ZK_BINARY_DIR")) + "/assets/ui/" + name);
    EXPECT_NE(t, 0u) << name;
    EXPECT_GT(dims.x, 0) << name;
    r.ReleaseTexture(t);
  }
  Rml::Vector2i dims;
  EXPECT_EQ(r.LoadTexture(dims, "/nonexistent.png"), 0u);
  Rml::Shutdown();
  unsigned char junk[4] = {1, 2, 3, 4};
  EXPECT_EQ(menu_load_surface(junk, 4), nullptr);
}

TEST(menu_init, missing_assets) {
  menu_env env(640, 360, false);
  EXPECT_FALSE(env.menu.init(env.window, env.renderer, "/nonexistent"));
  EXPECT_FALSE(env.menu.ready());
  menu_page p;
  env.menu.open(p);
  EXPECT_FALSE(env.menu.shown);
  SDL_Event e = key(SDL_SCANCODE_DOWN);
  EXPECT_FALSE(env.menu.handle_event(e));
  env.menu.render(true);
}

TEST(menu_init, height_dp_and_fps_label) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  struct {
    int w, h;
    float want;
  } cases[] = {{2560, 1440, 720}, {1280, 1024, 1024}, {1280, 0, 720}};
  for (auto c : cases) {
    m.backend->context->SetDimensions({c.w, c.h});
    EXPECT_FLOAT_EQ(m.height_dp(), c.want) << c.w << "x" << c.h;
  }
  env.frame();
  m.set_fps("60 fps");
  m.render(true);
  EXPECT_TRUE(env.el(env.overlay(), "fps")->IsVisible());
  menu_page p;
  p.rows = {plain_row("a")};
  m.open(p);
  m.render(true);
  EXPECT_FALSE(env.el(env.overlay(), "fps")->IsVisible());
  m.close();
  m.render(true);
  EXPECT_TRUE(env.el(env.overlay(), "fps")->IsVisible());
}

TEST(menu_init, a_missing_fallback_face_costs_one_log_line) {
  namespace fs = std::filesystem;
  fs::path src = menu_env::assets();
  fs::path dir = fs::temp_directory_path() /
                 ("menu-assets-" + std::to_string(getpid()) + "-" + std::to_string(SDL_GetTicksNS()));
  fs::create_directories(dir / "fonts");
  fs::create_directory_symlink(src / "ui", dir / "ui");
  for (auto& f : fs::directory_iterator(src / "fonts"))
    if (f.path().filename() != "NotoSansJP-Bold.ttf") fs::create_symlink(f.path(), dir / "fonts" / f.path().filename());
  {
    menu_env env(640, 360, false);
    EXPECT_TRUE(env.menu.init(env.window, env.renderer, dir.string()));
    ASSERT_EQ(env.log.size(), 1u);
    EXPECT_EQ(env.log[0], "menu: NotoSansJP-Bold.ttf isn't there: its language's letters not drawn");
  }
  fs::remove(dir / "fonts" / "BarlowCondensed-Medium.ttf");
  {
    menu_env env(640, 360, false);
    EXPECT_FALSE(env.menu.init(env.window, env.renderer, dir.string()));
  }
  fs::remove_all(dir);
}

TEST(menu_init, scheduled_and_resize_rebuilds) {
  menu_env env(1280, 720);
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  int calls = 0;
  menu_page p;
  p.title = "Rooms";
  p.rebuild_on_resize = true;
  p.rows = {plain_row("a")};
  p.screen = [&calls](int sel, bool) {
    ++calls;
    return "<div " + menu_row(0, sel, "") + ">a</div>";
  };
  m.open(p);
  env.frame();
  int base = calls;
  EXPECT_EQ(m.built_height, 720);
  SDL_SetWindowSize(env.window, 960, 720);  // 4:3: 960 dp tall
  SDL_PumpEvents();
  env.frame();
  EXPECT_EQ(m.built_height, 960);
  EXPECT_EQ(calls, base + 1);
  env.frame();
  EXPECT_EQ(calls, base + 1);
  m.rebuild_at = menu_clock();
  env.frame();
  EXPECT_EQ(calls, base + 2);
  EXPECT_EQ(m.rebuild_at, 0u);
}

TEST(menu_init, without_overlay_and_screen_documents) {
  namespace fs = std::filesystem;
  fs::path src = menu_env::assets();
  fs::path dir = fs::temp_directory_path() /
                 ("menu-assets-" + std::to_string(getpid()) + "-" + std::to_string(SDL_GetTicksNS()));
  fs::create_directories(dir / "ui");
  fs::create_directory_symlink(src / "fonts", dir / "fonts");
  for (const char* f : {"menu.rml", "menu.rcss", "base.rcss"}) fs::create_symlink(src / "ui" / f, dir / "ui" / f);
  {
    menu_env env(640, 360, false);
    ASSERT_TRUE(env.menu.init(env.window, env.renderer, dir.string()));
    game_menu& m = env.menu;
    m.toast("nowhere", 4);
    EXPECT_EQ(m.toast_text, "");  // no overlay: nothing stored
    int calls = 0;
    menu_page p;
    p.rows = {plain_row("a", [&calls] { ++calls; }), plain_row("b")};
    p.screen = [](int, bool) { return std::string("<div>screen</div>"); };
    m.open(p);  // a screen page falls back to its rows
    EXPECT_TRUE(m.shown);
    EXPECT_EQ(m.class_text("row selected"), "a");
    m.handle_event(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(calls, 1);
    m.handle_event(key(SDL_SCANCODE_DOWN));
    EXPECT_EQ(m.selected, 1);
    env.frame();
  }
  fs::remove_all(dir);
}

// The decoder's allocations are held to what the header's picture needs: a
// menu picture whose data the decoder reads otherwise than the check before
// it (raw deflate, from a CgBI chunk after the data) costs no more memory
// than its 128x128 picture, and isn't decoded.
TEST(menu_backend, the_decoders_memory_keeps_to_the_header) {
  const std::vector<uint8_t> file = png_bombs::apple_form_after_the_data();
  SDL_Surface* s = nullptr;
  const long rise = png_bombs::peak_rise_mb([&] { s = menu_load_surface(file.data(), file.size(), nullptr); });
  ASSERT_GE(rise, 0);
  EXPECT_LT(rise, 16);
  EXPECT_EQ(s, nullptr);
  if (s) SDL_DestroySurface(s);
}

namespace {

// The peak of this process's resident memory so far, in MB.
long peak_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

}  // namespace

// The menu's own pictures (the flags' sheet, as the versus screen shows it)
// with image data past what their header needs, image data zlib refuses
// once the picture's bytes have come out, or a chunk longer than the file,
// of another kind than the menu's PNG and BMP (a TGA or a progressive JPEG
// from a few bytes would cost 7 and 13 bytes a pixel), cut short after its
// header, or that the decoder can't read, size or decode within its bound: each is said and not decoded, and a small
// file that would inflate to gigabytes, or that is of a costly kind, costs no more memory than the sheet it replaces.
// Each case runs in a child of its own, whose peak memory is its own.
TEST(menu_backend, pictures_past_their_header_are_refused) {
  temp_folder tmp;
  const std::string built = menu_env::assets();
  std::filesystem::create_directories(tmp / "assets/ui");
  for (const auto& f : std::filesystem::directory_iterator(built + "/ui"))
    std::filesystem::copy_file(f.path(), tmp / ("assets/ui/" + f.path().filename().string()));
  std::filesystem::create_directory_symlink(built + "/fonts", tmp / "assets/fonts");
  const std::string sheet = tmp / "assets/ui/flags.png";
  const std::string flags = get_file(sheet);
  const struct {
    const char* what;
    std::string bytes;
    std::string said;         // after the path
    uintmax_t file_size = 0;  // the file made that long (with holes)
  } cases[] = {
      {"the build's sheet", flags, ""},
      {"a 1x1 sheet inflating to 2 GB", png_bombs::text(png_bombs::inflating_to(1, 1, 2048)),
       ": its image data inflates past the 1x1 of its header: not shown"},
      {"a 960x960 sheet inflating to 1 GB", png_bombs::text(png_bombs::inflating_to(960, 960, 1024)),
       ": its image data inflates past the 960x960 of its header: not shown"},
      {"2 GB after a dynamic block of 288 codes",
       png_bombs::text(png_bombs::refused_past_picture(png_bombs::refused_block::dynamic, 8300000)),
       ": its image data is damaged (too many length or distance symbols): not shown"},
      {"1 GB after a fixed block starting with 286",
       png_bombs::text(png_bombs::refused_past_picture(png_bombs::refused_block::fixed, 4200000)),
       ": its image data is damaged (invalid literal/length code): not shown"},
      {"a chunk claiming 1 GB", png_bombs::text(png_bombs::lying_chunk()),
       ": a chunk claims more bytes than the file holds: not shown"},
      {"a header of 8192x8192", png_bombs::text(png_bombs::png(8192, 8192, png_bombs::zeros_packed(5))),
       ": 8192x8192, larger than a menu's picture (at most 16384 a side, 16777216 pixels): not shown"},
      {"a file of 65 MB", flags, " is larger than 64 MB: not shown", uintmax_t(65) << 20},
      {"a header of 50000x50000", png_bombs::text(png_bombs::png(50000, 50000, png_bombs::zeros_packed(5))),
       ": 50000x50000, larger than a menu's picture (at most 16384 a side, 16777216 pixels): not shown"},
      {"a TGA of 4096x4096", png_bombs::text(other_pictures::tga(4096, 4096)),
       ": it is not a PNG or BMP picture: not shown"},
      {"a progressive JPEG of 8192x2048", png_bombs::text(other_pictures::jpeg(8192, 2048, 3, true)),
       ": it is a JPEG picture, not a PNG or BMP: not shown"},
      {"a text file", "flags, if you please\n", ": it is not a PNG or BMP picture: not shown"},
      {"an empty file", "", ": the file is empty: not shown"},
      {"a header and no image data", png_bombs::text(png_bombs::header_only(960, 960)),
       ": the decoder can't read it (no IDAT): not shown"},
      {"a header and the file's end", png_bombs::text(png_bombs::ends_after_header(960, 960)),
       ": the file ends after its header: not shown"},
      {"data past the decoder's bound", png_bombs::text(png_bombs::apple_form_after_the_data()),
       ": it needs more memory to decode than its 128x128 picture: not shown"},
  };
  long plain_peak = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put_file(sheet, c.bytes);
    if (c.file_size) std::filesystem::resize_file(sheet, c.file_size);
    const std::string report = tmp / "report.txt";
    const int code = in_child([&] {
      menu_env env(1280, 720, false);
      env.init_ok = env.menu.init(env.window, env.renderer, tmp / "assets");
      if (!env.init_ok) return 3;
      game_menu::versus v;
      v.left_name = "Ann", v.right_name = "Bo";
      v.left_country = "JP", v.right_country = "FR";
      env.menu.show_versus(v, 3.5);
      env.frame();
      std::string text = std::to_string(peak_mb()) + "\n";
      for (const std::string& line : env.log) text += line + "\n";
      put_file(report, text);
      return 0;
    });
    ASSERT_EQ(code, 0);
    const std::string got = get_file(report);
    const long peak = std::stol(got);
    const std::string log = got.substr(got.find('\n') + 1);
    if (plain_peak < 0) plain_peak = peak;
    EXPECT_LT(peak, plain_peak + 64) << log;
    if (c.said.empty())
      EXPECT_EQ(log.find("flags.png"), std::string::npos) << log;
    else
      EXPECT_NE(log.find("menu: " + sheet + c.said + "\n"), std::string::npos) << log;
  }
}
