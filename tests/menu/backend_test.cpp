#include "menu/sdl_backends.h"
#include <unistd.h>

#include <filesystem>

#include "menu_fixture.h"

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
    // a PNG through the file interface; premultiplied mode scales its colours
    std::string path = std::string(std::getenv("ZK_BINARY_DIR")) + "/assets/ui/flags.png";
    Rml::Vector2i dims;
    Rml::Initialise();
    t = r.LoadTexture(dims, path);
    EXPECT_NE(t, 0u);
    EXPECT_GT(dims.x, 0);
    r.ReleaseTexture(t);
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
    fs::path dir = fs::temp_directory_path() / ("menu-assets-" + std::to_string(getpid()) + "-" + std::to_string(SDL_GetTicksNS()));
    fs::create_directories(dir / "fonts");
    fs::create_directory_symlink(src / "ui", dir / "ui");
    for (auto& f : fs::directory_iterator(src / "fonts"))
        if (f.path().filename() != "NotoSansJP-Bold.ttf")
            fs::create_symlink(f.path(), dir / "fonts" / f.path().filename());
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
    m.rebuild_at = SDL_GetTicks();
    env.frame();
    EXPECT_EQ(calls, base + 2);
    EXPECT_EQ(m.rebuild_at, 0u);
}

TEST(menu_init, without_overlay_and_screen_documents) {
    namespace fs = std::filesystem;
    fs::path src = menu_env::assets();
    fs::path dir = fs::temp_directory_path() / ("menu-assets-" + std::to_string(getpid()) + "-" + std::to_string(SDL_GetTicksNS()));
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
