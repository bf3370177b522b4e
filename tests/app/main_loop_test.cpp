// The main loop with a board that does nothing but hold its RAM: frame
// counts, the work RAM tests and the stage select, script shots, the events
// and keys, the menu's closing, restart_game, the pads' requests and the test switches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/board_port.h"
#include "app/display.h"
#include "app/main_loop.h"
#include "app/online_app.h"
#include "app/render.h"
#include "menu/pages_context.h"
#include "menu/wizard_host.h"
#include "input/pad_setup.h"
#include "tr/tr.h"
#include "input/test_pads.h"
#include "support/temp_folder.h"
#include "synthset/synthset.h"
#include "tesk2/tesk2a.h"

namespace {

struct loop_fixture {
  std::unique_ptr<game_board> board;
  app_settings s;
  bool dirty = false;
  display screen;
  std::unique_ptr<render_frame> render;
  loop_options o;

  explicit loop_fixture(std::unique_ptr<game_board> b = null_board()) : board(std::move(b)) {
    o.hidden = true;
    o.pass_floor = false;
    EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    std::string why;
    EXPECT_TRUE(screen.open(s, false, why)) << why;
    EXPECT_TRUE(screen.create_renderer(why)) << why;
    render = std::make_unique<render_frame>(screen, *board, s, dirty);
    EXPECT_TRUE(render->start(false, 1, why)) << why;
  }
  ~loop_fixture() {
    menu.reset();  // the UI layer goes before the renderer
    render.reset();
    screen.close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  uint8_t* ram() { return board->work_ram(); }

  // The menu engine over the window, from the build's assets.
  std::unique_ptr<game_menu> menu;
  bool make_menu() {
    menu = std::make_unique<game_menu>();
    const char* b = std::getenv("ZK_BINARY_DIR");
    return menu->init(screen.window, screen.renderer, std::string(b ? b : ".") + "/assets");
  }
};

menu_page one_row_page(const std::string& title) {
  menu_page p;
  p.title = title;
  menu_item r;
  r.label = "Resume";
  r.activate = [] {};
  p.rows.push_back(r);
  return p;
}

void push_key(SDL_Scancode code, SDL_Keymod mod = SDL_KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = code;
  e.key.mod = mod;
  e.key.down = true;
  SDL_PushEvent(&e);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs passes with one frame owed each until the loop ends or n passes ran.
void run_passes(main_loop& loop, int n) {
  for (int i = 0; i < n && loop.running(); ++i) {
    loop.clock.owed = double(loop.clock.done) + 1.0;
    loop.clock.last = SDL_GetTicksNS();
    loop.pass();
  }
}

// One virtual gamepad, plugged in as player 1's; the gamepads' subsystem
// and the input memory set up for it, and put back after.
struct one_test_pad {
  test_pads tp;
  one_test_pad() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");  // the window never has the focus
    EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    reset_input_memory();
    tp.parse("plug@0");
    tp.step(0);
  }
  ~one_test_pad() {
    for (auto& p : tp.pads) {
      if (p.joystick) SDL_CloseJoystick(p.joystick);
      if (p.id) SDL_DetachVirtualJoystick(p.id);
    }
    reset_input_memory();
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
  }
  bool plugged() const { return tp.pads.size() == 1; }
  void press(int button, bool down) {
    SDL_SetJoystickVirtualButton(tp.pads[0].joystick, button, down);
    SDL_UpdateJoysticks();
  }
};

// The loop's frames made a match's, as the session would take them: each
// owed frame's word is kept, and the frame runs while `runs` is set.
struct words_taken {
  std::vector<uint16_t> words;
  bool runs = true;
  explicit words_taken(main_loop& loop) {
    loop.online.owns_frames = [] { return true; };
    loop.online.match_on = [] { return true; };
    loop.online.step = [this](uint16_t word) {
      words.push_back(word);
      return runs;
    };
  }
};

// The loop as main wires it to the online controller, over a board on the
// made-up set, with a test pad as player 1's; two passes run.
struct wired_loop {
  tesk2a board{synthset::scene_set({}), false};
  bool on = (board.power_on(), true);
  loop_fixture f{tesk2_board(board)};
  one_test_pad pad;
  temp_folder data;
  online_app app{board, f.s, f.dirty, data.path};
  main_loop loop{*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o};
  pages_context pages;
  wired_loop() {
    app.wire(loop, pages, nullptr, nullptr, f.screen.window, false, true, false, false);
    run_passes(loop, 2);
  }
};

}  // namespace

TEST(MainLoop, QuitAfterRunsExactlyThatMany) {
  loop_fixture f;
  f.o.quit_after = 25;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 1000);
  EXPECT_FALSE(loop.running());
  EXPECT_EQ(loop.frames_run, 25u);
  EXPECT_EQ(f.board->video_frame(), 25u) << "every frame counted ran on the board";
}

TEST(MainLoop, StageSelectAndItsLatch) {
  loop_fixture f;
  f.s.stage_select = 10;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  f.ram()[0x2B] = 6;
  f.ram()[0x54] = 1;
  testing::internal::CaptureStderr();
  run_passes(loop, 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("Arcade settings > Stage select: a versus from this select on stage 11 (Quessa's)\n", 0), 0u)
      << said;
  EXPECT_EQ(f.ram()[0x64], 10);
  EXPECT_EQ(f.ram()[0x5B], 10);
  // The fight begins: the chosen stage is cleared once.
  f.ram()[0x2B] = 9;
  run_passes(loop, 1);
  EXPECT_EQ(f.ram()[0x5B], 0);
  f.ram()[0x5B] = 10;
  run_passes(loop, 1);
  EXPECT_EQ(f.ram()[0x5B], 10) << "the latch went with the first fight frame";
}

TEST(MainLoop, KoTestWithinItsFrames) {
  loop_fixture f;
  f.o.ko_player = 2;
  f.o.ko_from = 3;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  f.ram()[0x2B] = 9;
  f.ram()[0x31] = 9;
  const int16_t energy = 120;
  std::memcpy(f.ram() + 0x12B2C, &energy, 2);
  run_passes(loop, 3);
  int16_t e = 0;
  std::memcpy(&e, f.ram() + 0x12B2C, 2);
  EXPECT_EQ(e, 120) << "before frame 3";
  run_passes(loop, 1);
  std::memcpy(&e, f.ram() + 0x12B2C, 2);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(f.ram()[0x12980] & 0x20, 0x20);
  int ko_passes = loop.frame_notes == "ko," ? 1 : 0;
  run_passes(loop, 2);
  EXPECT_EQ(ko_passes, 1);
  EXPECT_EQ(loop.frame_notes, "") << "once KO'd, no more";

  int parsed = 0;
  uint64_t from = 0, to = 0;
  parse_ko("1@10-20", parsed, from, to);
  EXPECT_EQ(parsed, 1);
  EXPECT_EQ(from, 10u);
  EXPECT_EQ(to, 20u);
  parse_ko("3", parsed, from, to);
  EXPECT_EQ(parsed, 0);
}

TEST(MainLoop, ScriptShotsAreWritten) {
  temp_folder tmp;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(tmp.path.c_str()), 0);
  {
    loop_fixture f;
    input_script script;
    std::string error;
    ASSERT_TRUE(script.load_text("at 2\nshot second\n", "test.txt", error)) << error;
    main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, &script, f.o);
    run_passes(loop, 4);
  }
  EXPECT_EQ(chdir(old), 0);
  EXPECT_GT(get_file(tmp / "build/host_second.png").size(), 50u);
}

TEST(MainLoop, PokeAndScriptedKeys) {
  temp_folder tmp;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(tmp.path.c_str()), 0);
  {
    loop_fixture f;
    f.o.poke = "1F=5a@2";
    f.o.keys = "P@2";  // pauses the game at frame 2
    f.o.game_thread = false;
    main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
    run_passes(loop, 4);
    EXPECT_EQ(f.ram()[0x1F], 0x5A);
    EXPECT_TRUE(loop.paused);
    EXPECT_EQ(loop.frames_run, 2u) << "the key came at the start of the pass after frame 2";
    loop.paused = false;
    run_passes(loop, 3);
  }
  EXPECT_EQ(chdir(old), 0);
  EXPECT_TRUE(std::filesystem::exists(tmp / "build/host_window_2.png")) << "the window 3 frames after the key";
}

TEST(MainLoop, F12SavesTheGamePicture) {
  temp_folder tmp;
  loop_fixture f;
  f.o.data_folder = tmp.path;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 1);
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = SDL_SCANCODE_F12;
  e.key.down = true;
  SDL_PushEvent(&e);
  run_passes(loop, 1);
  EXPECT_GT(get_file(tmp / "Screenshots/zk2_0001.png").size(), 50u);

  // With supersampling the file holds the picture at the shown scale.
  f.s.antialiasing = 2;
  f.render->set_render_scale(1, true);
  ASSERT_EQ(f.board->render_scale(), 2) << "drawn at twice the shown scale";
  push_key(SDL_SCANCODE_F12);
  run_passes(loop, 1);
  const std::string png = get_file(tmp / "Screenshots/zk2_0002.png");
  ASSERT_GT(png.size(), 24u);
  const auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 496u);
  EXPECT_EQ(be32(20), 384u);
}

TEST(MainLoop, PlayerResizingTheWindowMakesItsSizeFree) {
  loop_fixture f;
  f.s.window_scale = 2;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  SDL_PumpEvents();
  f.render->fit_window_size();  // as at start-up: its own size events are dropped
  ASSERT_GT(f.s.window_scale, 0);
  f.dirty = false;
  SDL_SetWindowSize(f.screen.window, 700, 500);  // the player drags the window's edge
  SDL_SyncWindow(f.screen.window);
  testing::internal::CaptureStderr();
  run_passes(loop, 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("window size: resized to 700 x 500 pixels: Free\n"), std::string::npos) << said;
  EXPECT_EQ(f.s.window_scale, 0);
  EXPECT_TRUE(f.dirty);
}

TEST(MainLoop, PictureShapes) {
  EXPECT_FLOAT_EQ(shape_aspect(1, 0, 0), 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(shape_aspect(3, 0, 0), 16.0f / 9.0f);
  EXPECT_FLOAT_EQ(shape_aspect(4, 0, 0), 2.3703704f) << "the 21:9 of wide screens, 64:27";
  EXPECT_FLOAT_EQ(shape_aspect(0, 1920, 1080), 1920.0f / 1080.0f);
  EXPECT_FLOAT_EQ(shape_aspect(0, 1000, 1000), 1.3333334f) << "never narrower than 4:3";
  EXPECT_FLOAT_EQ(shape_aspect(0, 10000, 100), 8.888889f);
  EXPECT_FLOAT_EQ(shape_aspect(0, 100, 0), 1.7777778f);
}

TEST(MainLoop, BackKeyOpensThePauseMenuAndPopsItsPages) {
  loop_fixture f;
  ASSERT_TRUE(f.make_menu());
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  loop.menu = f.menu.get();
  int opened = 0;
  loop.open_menu = [&] {
    ++opened;
    f.menu->open(one_row_page("root"));
  };
  push_key(SDL_SCANCODE_AC_BACK);
  run_passes(loop, 1);
  ASSERT_TRUE(f.menu->shown);
  EXPECT_EQ(opened, 1);
  f.menu->push(one_row_page("second"));
  push_key(SDL_SCANCODE_AC_BACK);
  run_passes(loop, 1);
  EXPECT_EQ(f.menu->pages.size(), 1u) << "one page popped";
  EXPECT_TRUE(f.menu->shown);
  push_key(SDL_SCANCODE_AC_BACK);
  run_passes(loop, 1);
  EXPECT_FALSE(f.menu->shown) << "the last page popped closes the menu";
  EXPECT_EQ(opened, 1) << "the open menu is never opened again by Back";
}

// Closing the menu: settings.ini written when something changed; the game
// restarted only when a power-on setting changed; debug_mode powers the board
// on first, keeping the backup RAM and the EEPROM.
TEST(MainLoop, ClosingTheMenuComparesTheSetupSnapshot) {
  const struct {
    const char* name;
    void (*change)(app_settings&);
    bool restart;
    bool power_on;
  } cases[] = {
      {"volume", [](app_settings& s) { s.volume = s.volume == 50 ? 60 : 50; }, false, false},
      {"ring size", [](app_settings& s) { s.ring_size += 1; }, true, false},
      {"random fighter", [](app_settings& s) { s.random_p1 = "Zuni"; }, true, false},
      {"debug mode", [](app_settings& s) { s.debug_mode = !s.debug_mode; }, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loop_fixture f;
    ASSERT_TRUE(f.make_menu());
    main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
    loop.menu = f.menu.get();
    int resets = 0, writes = 0;
    loop.reset_board = [&] { ++resets; };
    loop.write_settings = [&] {
      ++writes;
      return true;
    };
    std::vector<uint8_t> backup(f.board->nvram().backup_size, 0x5A);
    uint8_t eeprom[128];
    std::memset(eeprom, 0xA5, sizeof eeprom);
    f.board->set_nvram(backup, eeprom);
    f.ram()[0x200] = 7;

    f.menu->open(one_row_page("root"));
    run_passes(loop, 1);
    loop.setup_snapshot = game_setup_snapshot(*f.board, f.s);  // as the Arcade page takes it
    c.change(f.s);
    f.dirty = true;
    push_key(SDL_SCANCODE_AC_BACK);  // closes the one page
    testing::internal::CaptureStderr();
    run_passes(loop, 1);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(writes, 1) << "settings.ini written";
    EXPECT_FALSE(f.dirty);
    EXPECT_EQ(resets, c.restart ? 1 : 0);
    EXPECT_EQ(said.find("the game restarted\n") != std::string::npos, c.restart) << said;
    EXPECT_EQ(f.ram()[0x200], c.power_on ? 0 : 7) << "the board powered on";
    const nvram_image n = f.board->nvram();
    EXPECT_EQ(std::vector<uint8_t>(n.backup, n.backup + n.backup_size), backup) << "the backup RAM kept";
    EXPECT_EQ(std::memcmp(n.eeprom, eeprom, 128), 0) << "the EEPROM kept";
    EXPECT_FALSE(loop.setup_snapshot.has_value()) << "the snapshot is dropped";
  }
}

TEST(MainLoop, SetupSnapshotLayout) {
  auto board = null_board();
  app_settings s;
  s.ring_size = 3;
  s.secret_character = 12;
  s.random_opponents = true;
  s.random_p1 = "a";
  s.random_p2 = "b";
  s.debug_mode = true;
  const setup_snapshot_record r = game_setup_snapshot(*board, s);
  int32_t v[12];
  std::memcpy(v, r.data(), sizeof v);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v[i], -1) << "no settings block: assignment " << i;
  EXPECT_EQ(v[7], 3);
  EXPECT_EQ(v[8], 12);
  EXPECT_EQ(v[9], 1);
  EXPECT_EQ(v[10], int32_t(uint32_t(std::hash<std::string>{}("a/b"))));
  EXPECT_EQ(v[11], 1);
}

TEST(MainLoop, FKeyTogglesFullscreenOnlyWhenNoGameKey) {
  const struct {
    const char* name;
    SDL_Keymod mod;
    int player, action;  // F bound there (-1: nowhere)
    bool second;
    bool toggles;
  } cases[] = {
      {"unbound", SDL_KMOD_NONE, -1, 0, false, true},
      {"with Shift", SDL_KMOD_LSHIFT, -1, 0, false, true},
      {"with Ctrl", SDL_KMOD_LCTRL, -1, 0, false, false},
      {"with Alt", SDL_KMOD_RALT, -1, 0, false, false},
      {"with Cmd", SDL_KMOD_LGUI, -1, 0, false, false},
      {"player 1's punch", SDL_KMOD_NONE, 0, act_punch, false, false},
      {"player 2's second start key", SDL_KMOD_NONE, 1, act_start, true, false},
      {"player 1's menu key", SDL_KMOD_NONE, 0, act_menu, false, false},
  };
  for (const auto& c : cases) {
    app_settings s;
    for (player_bindings& b : s.controls)
      for (int a = 0; a < action_count; ++a) {
        if (b.key[size_t(a)] == SDL_SCANCODE_F) b.key[size_t(a)] = 0;
        if (b.key2[size_t(a)] == SDL_SCANCODE_F) b.key2[size_t(a)] = 0;
      }
    if (c.player >= 0)
      (c.second ? s.controls[c.player].key2 : s.controls[c.player].key)[size_t(c.action)] = SDL_SCANCODE_F;
    EXPECT_EQ(f_key_toggles_fullscreen(c.mod, s), c.toggles) << c.name;
  }
}

TEST(MainLoop, RestartGameClearsToABlackPicture) {
  loop_fixture f;
  ASSERT_TRUE(f.make_menu());
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  loop.menu = f.menu.get();
  int resets = 0, saves = 0;
  loop.reset_board = [&] { ++resets; };
  loop.save_nvram_tick = [&] { ++saves; };
  run_passes(loop, 1);
  ASSERT_GT(f.screen.picture_w, 0);
  // A picture that is not black in the texture.
  std::vector<uint32_t> white(size_t(f.screen.picture_w) * size_t(f.screen.picture_h), 0xFFFFFFFFu);
  ASSERT_TRUE(send_rows(f.screen.picture, nullptr, white.data(), f.screen.picture_w));
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  f.render->path.draw();
  ASSERT_TRUE(f.screen.read_window(shown, w, h));
  ASSERT_EQ(shown[size_t(h / 2) * size_t(w) + size_t(w / 2)], 0xFFFFFFFFu);

  f.menu->open(one_row_page("root"));
  loop.paused = true;
  loop.setup_snapshot = game_setup_snapshot(*f.board, f.s);
  testing::internal::CaptureStderr();
  loop.restart_game();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the game restarted\n"), std::string::npos) << said;
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(saves, 1) << "the NVRAM saved";
  EXPECT_FALSE(f.menu->shown);
  EXPECT_FALSE(loop.paused);
  EXPECT_FALSE(loop.setup_snapshot.has_value());
  f.render->path.draw();
  ASSERT_TRUE(f.screen.read_window(shown, w, h));
  for (size_t i = 0; i < shown.size(); i += 101) ASSERT_EQ(shown[i], 0xFF000000u) << "pixel " << i;

  // F3 does the same between frames.
  push_key(SDL_SCANCODE_F3);
  run_passes(loop, 1);
  EXPECT_EQ(resets, 2);
}

// The screen settings while the game is held: a colour change makes the
// shown picture again once (the transform is in its pixels), the glass is
// drawn and the logical presentation is left as it was.
TEST(MainLoop, ScreenSettingsWhileHeld) {
  loop_fixture f;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 2);
  loop.paused = true;
  picture_path& path = f.render->path;
  run_passes(loop, 1);
  const uint64_t shown = path.shown_pictures;
  run_passes(loop, 1);
  EXPECT_EQ(path.shown_pictures, shown) << "nothing new while held";
  EXPECT_FALSE(path.colours_used);

  f.s.brightness = 120;
  run_passes(loop, 1);
  EXPECT_EQ(path.shown_pictures, shown + 1);
  EXPECT_TRUE(path.colours_used);
  run_passes(loop, 2);
  EXPECT_EQ(path.shown_pictures, shown + 1) << "made again only once";
  f.s.brightness = 100;
  run_passes(loop, 1);
  EXPECT_EQ(path.shown_pictures, shown + 2) << "and back to the plain picture";
  EXPECT_FALSE(path.colours_used);

  int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
  SDL_RendererLogicalPresentation m0 = SDL_LOGICAL_PRESENTATION_DISABLED, m1 = SDL_LOGICAL_PRESENTATION_DISABLED;
  ASSERT_TRUE(SDL_GetRenderLogicalPresentation(f.screen.renderer, &w0, &h0, &m0));
  EXPECT_EQ(path.glass.texture, nullptr);
  f.s.screen_filter = 2;
  run_passes(loop, 1);
  EXPECT_NE(path.glass.texture, nullptr);
  EXPECT_EQ(path.glass.kind, 2);
  ASSERT_TRUE(SDL_GetRenderLogicalPresentation(f.screen.renderer, &w1, &h1, &m1));
  EXPECT_EQ(w1, w0);
  EXPECT_EQ(h1, h0);
  EXPECT_EQ(m1, m0);
  path.release_glass();
  EXPECT_EQ(path.glass.texture, nullptr);
}

// A pad's requests reach the loop through after_frame: Back with the right
// shoulder steps the picture shape, with the left shoulder the render scale,
// with Start opens the menu and stops the pass's frames.
TEST(MainLoop, PadRequestsThroughAfterFrame) {
  loop_fixture f;
  ASSERT_TRUE(f.make_menu());
  one_test_pad pad;
  ASSERT_TRUE(pad.plugged());
  auto press = [&](int button, bool down) { pad.press(button, down); };
  f.s.scale = 2;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  loop.menu = f.menu.get();
  loop.open_menu = [&] { f.menu->open(one_row_page("root")); };
  run_passes(loop, 1);
  ASSERT_NE(loop.gamepads()[0], nullptr) << "the plugged pad is player 1's";

  press(SDL_GAMEPAD_BUTTON_BACK, true);
  press(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  run_passes(loop, 1);
  EXPECT_EQ(f.s.picture_shape, 1);
  press(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, false);
  press(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
  run_passes(loop, 1);
  EXPECT_EQ(f.s.scale, 3);
  press(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);
  run_passes(loop, 1);

  press(SDL_GAMEPAD_BUTTON_START, true);
  const uint64_t before = loop.frames_run;
  loop.clock.owed = double(loop.clock.done) + 2.0;  // two frames owed
  loop.clock.last = SDL_GetTicksNS();
  loop.pass();
  EXPECT_TRUE(f.menu->shown);
  EXPECT_EQ(loop.frames_run, before + 1) << "the frames after the one that opened the menu are not run";
  press(SDL_GAMEPAD_BUTTON_START, false);
  press(SDL_GAMEPAD_BUTTON_BACK, false);

  // Closed by the next pass's events: the closing steps still run.
  int resets = 0;
  loop.reset_board = [&] { ++resets; };
  loop.setup_snapshot = game_setup_snapshot(*f.board, f.s);
  f.s.ring_size += 1;
  push_key(SDL_SCANCODE_AC_BACK);
  testing::internal::CaptureStderr();
  run_passes(loop, 1);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(f.menu->shown);
  EXPECT_EQ(resets, 1) << "the ring size's change restarted the game";
}

// The game leaving its test menu: in the arcade style the game restarts and
// the pass's frames stop; in the PC style it goes on.
TEST(MainLoop, LeavingTheGamesTestMenu) {
  for (const bool arcade : {true, false}) {
    SCOPED_TRACE(arcade ? "arcade" : "PC");
    loop_fixture f;
    f.s.arcade_mode = arcade;
    reset_input_memory();
    main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
    int resets = 0;
    loop.reset_board = [&] { ++resets; };
    input_test_menu().test_menu_active = true;  // the game's test menu was shown
    f.ram()[0x2B] = 0;                          // and now it is left
    loop.clock.owed = double(loop.clock.done) + 2.0;
    loop.clock.last = SDL_GetTicksNS();
    testing::internal::CaptureStderr();
    loop.pass();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(input_test_menu().test_menu_left) << "the flag is taken";
    EXPECT_EQ(resets, arcade ? 1 : 0);
    EXPECT_EQ(loop.frames_run, arcade ? 1u : 2u);
    reset_input_memory();
  }
}

// The links' lines of a log (a loaded machine may add the sound's stall line).
static std::string links_said(const std::string& log) {
  std::string out;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    if (log.compare(at, 7, "links: ") == 0) out += log.substr(at, end - at);
    at = end;
  }
  return out;
}

TEST(MainLoop, DroppedLinksWaitForPassSixty) {
  loop_fixture f;
  ASSERT_TRUE(f.make_menu());
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  loop.menu = f.menu.get();
  auto drop = [](const char* text) {
    SDL_Event e{};
    e.type = SDL_EVENT_DROP_FILE;
    e.drop.data = text;
    SDL_PushEvent(&e);
  };
  drop("/home/player/zk2.zip");
  run_passes(loop, 1);
  EXPECT_EQ(loop.pending_link, "") << "a file is no link";
  static const std::string link = "re2ruzadi://zk2/join/abc-def" + std::string(60, '/');
  drop(link.c_str());
  testing::internal::CaptureStderr();
  run_passes(loop, 1);
  EXPECT_EQ(loop.pending_link, link.substr(0, 64));
  run_passes(loop, 57);  // passes 2 .. 58
  ASSERT_EQ(loop.pass_number, 59);
  EXPECT_EQ(links_said(testing::internal::GetCapturedStderr()), "");
  EXPECT_FALSE(loop.pending_link.empty());
  testing::internal::CaptureStderr();
  run_passes(loop, 2);
  EXPECT_EQ(links_said(testing::internal::GetCapturedStderr()),
            "links: not a link this game takes: re2ruzadi://zk2/join/abc-def////////////\n");
  EXPECT_TRUE(loop.pending_link.empty());

  // A link dropped later is followed at the next pass.
  drop("re2ruzadi://zk2/join/abc-def");
  testing::internal::CaptureStderr();
  run_passes(loop, 2);
  EXPECT_EQ(links_said(testing::internal::GetCapturedStderr()),
            "links: join ABCDEF: online play is not part of this build\n");
  drop("re2ruzadi://192.168.10.23:7700/zk2");
  testing::internal::CaptureStderr();
  run_passes(loop, 2);
  EXPECT_EQ(links_said(testing::internal::GetCapturedStderr()),
            "links: not a link this game takes: re2ruzadi://192.168.10.x:7700/zk2\n");
}

// Fingers of a real touch device drive the on-screen controls while they are
// shown; the mouse's pseudo fingers never do; going to the background lets go.
TEST(MainLoop, FingersDriveTheOnScreenControls) {
  loop_fixture f;
  ASSERT_TRUE(f.make_menu());
  f.s.on_screen_controls = 1;  // auto: shown once a touch screen is seen
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  loop.menu = f.menu.get();
  touch_button buttons[touch_control_count];
  touch_controls::layout(f.screen.renderer, buttons);
  const touch_button& punch = buttons[tc_punch];
  float wx = 0, wy = 0;
  ASSERT_TRUE(SDL_RenderCoordinatesToWindow(f.screen.renderer, punch.x + punch.w / 2, punch.y + punch.h / 2, &wx, &wy));
  int ww = 0, wh = 0;
  SDL_GetWindowSize(f.screen.window, &ww, &wh);
  auto finger = [&](SDL_EventType type, SDL_TouchID device) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchID = device;
    e.tfinger.fingerID = 1;
    e.tfinger.x = wx / float(ww);
    e.tfinger.y = wy / float(wh);
    SDL_PushEvent(&e);
  };
  ASSERT_FALSE(loop.touch_found) << "no touch device here";
  finger(SDL_EVENT_FINGER_DOWN, SDL_MOUSE_TOUCHID);
  run_passes(loop, 1);
  EXPECT_FALSE(loop.touch_found) << "the mouse's pseudo finger is ignored";
  EXPECT_EQ(loop.touch.held[tc_punch], 0);

  finger(SDL_EVENT_FINGER_DOWN, 77);
  run_passes(loop, 1);
  EXPECT_TRUE(loop.touch_found);
  EXPECT_EQ(loop.touch.held[tc_punch], 1);
  finger(SDL_EVENT_FINGER_UP, 77);
  run_passes(loop, 1);
  EXPECT_EQ(loop.touch.held[tc_punch], 0);

  f.menu->open(one_row_page("root"));
  finger(SDL_EVENT_FINGER_DOWN, 77);
  run_passes(loop, 1);
  EXPECT_EQ(loop.touch.held[tc_punch], 0) << "not with the menu open";
  f.menu->close();
  run_passes(loop, 1);

  finger(SDL_EVENT_FINGER_DOWN, 77);
  run_passes(loop, 1);
  ASSERT_EQ(loop.touch.held[tc_punch], 1);
  SDL_Event bg{};
  bg.type = SDL_EVENT_WILL_ENTER_BACKGROUND;
  SDL_PushEvent(&bg);
  run_passes(loop, 1);
  EXPECT_EQ(loop.touch.held[tc_punch], 0) << "let go on the way to the background";
  EXPECT_TRUE(loop.in_background);
}

// The wizard of the Controls page speaks through the menu: its prompt is the
// menu's capture, its messages are toasts, both in the menu language.
TEST(MainLoop, ButtonWizardUsesTheMenuInItsLanguage) {
  loop_fixture f;
  ASSERT_TRUE(f.make_menu());
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  menu_wizard_host host(*f.menu);
  input_settings_view view;
  view.players[0] = &f.s.controls[0];
  view.players[1] = &f.s.controls[1];
  view.pad_mapping = &f.s.pad_mapping;
  pad_setup wizard(host, view, f.dirty, loop.gamepads());
  tr::set(tr::lang::de);
  wizard.start(0);  // no pad for player 1
  EXPECT_FALSE(wizard.running());
  EXPECT_EQ(f.menu->toast_text, tr::get(tr::SETUP_NO_PAD));
  EXPECT_NE(f.menu->toast_text, setup_text_en(setup_text::SETUP_NO_PAD));

  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
  SDL_VirtualJoystickDesc d;
  SDL_INIT_INTERFACE(&d);
  d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  d.naxes = 2;
  d.nbuttons = 12;
  d.name = "wizard test pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
  ASSERT_NE(id, 0u) << SDL_GetError();
  loop.open_pads();
  ASSERT_TRUE(loop.gamepads()[0]);
  f.menu->open(one_row_page("Controls"));
  wizard.start(0);
  EXPECT_TRUE(wizard.running());
  EXPECT_TRUE(host.capturing());
  EXPECT_NE(f.menu->capture_prompt.find(tr::get(tr::CTL_UP)), std::string::npos) << f.menu->capture_prompt;
  // Leaving the capture ends the wizard at its next step.
  f.menu->end_capture();
  wizard.poll();
  EXPECT_FALSE(wizard.running());
  tr::set(tr::lang::en);
  SDL_CloseGamepad(loop.gamepads()[0]);
  loop.gamepads()[0] = nullptr;
  SDL_DetachVirtualJoystick(id);
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

TEST(MainLoop, DisplayKeysCycleAndWrap) {
  loop_fixture f;
  f.render.reset();
  f.s.scale = 6;
  f.render = std::make_unique<render_frame>(f.screen, *f.board, f.s, f.dirty);
  std::string why;
  ASSERT_TRUE(f.render->start(false, 8, why)) << why;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  ASSERT_EQ(f.render->player_scale, 6);
  push_key(SDL_SCANCODE_F5);
  run_passes(loop, 1);
  EXPECT_EQ(f.render->player_scale, 1) << "F5 after scale 6 gives scale 1";
  EXPECT_EQ(f.s.scale, 1);
  EXPECT_EQ(f.screen.picture_w, 496);
  push_key(SDL_SCANCODE_F5);
  run_passes(loop, 1);
  EXPECT_EQ(f.board->render_scale(), 2);

  std::vector<int> shapes;
  for (int i = 0; i < 5; ++i) {
    push_key(SDL_SCANCODE_F6);
    run_passes(loop, 1);
    shapes.push_back(f.s.picture_shape);
  }
  EXPECT_EQ(shapes, (std::vector<int>{1, 2, 3, 4, 0})) << "five presses come back to the first shape";
  EXPECT_EQ(f.render->shape_in_use, 0);

  // Alt+Return and F11 both toggle fullscreen.
  const bool before = f.screen.fullscreen_now();
  push_key(SDL_SCANCODE_RETURN, SDL_KMOD_LALT);
  run_passes(loop, 1);
  EXPECT_NE(f.screen.fullscreen_now(), before);
  EXPECT_EQ(f.s.fullscreen, !before);
  push_key(SDL_SCANCODE_F11);
  run_passes(loop, 1);
  EXPECT_EQ(f.screen.fullscreen_now(), before);
  push_key(SDL_SCANCODE_RETURN);
  run_passes(loop, 1);
  EXPECT_EQ(f.screen.fullscreen_now(), before) << "Return alone is no fullscreen key";
}

TEST(MainLoop, RendererResetMakesThePictureAgain) {
  loop_fixture f;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 2);
  SDL_Event e{};
  e.type = SDL_EVENT_RENDER_DEVICE_RESET;
  SDL_PushEvent(&e);
  testing::internal::CaptureStderr();
  run_passes(loop, 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the renderer's device reset: its textures made again\n"), std::string::npos) << said;
  EXPECT_TRUE(loop.running());
  EXPECT_NE(f.screen.picture, nullptr);
  EXPECT_EQ(f.screen.picture_w, 496 * f.render->effective);
  EXPECT_NE(f.render->event_tags.find("texture,"), std::string::npos);
}

TEST(MainLoop, StatisticsWindowTheTitleAndTheGovernorsRestarts) {
  // A window's close needs two seconds of the clock behind it.
  while (SDL_GetTicksNS() < 2100000000ull) SDL_Delay(20);
  loop_fixture f;
  f.s.frame_timings = true;
  std::string said;
  f.render->log = [&](const std::string& line) { said += line; };
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 1);
  EXPECT_TRUE(has(said, "render state (the start): ")) << "the first picture's line\n" << said;
  EXPECT_TRUE(has(said, ", governor off (over 0, short 0), ")) << "hidden: the governor is off\n" << said;

  const auto close_window = [&] {
    loop.pace_stats.window.start = SDL_GetTicksNS() - 2000000001ull;
    testing::internal::CaptureStderr();
    run_passes(loop, 1);
    return testing::internal::GetCapturedStderr();
  };
  std::string out = close_window();
  const std::string head = "Zorvak 2  " + std::to_string(f.render->effective) + "x  ";
  const size_t at = out.find(head);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string title = out.substr(at, out.find('\n', at) - at);
  EXPECT_EQ(title, SDL_GetWindowTitle(f.screen.window));
  EXPECT_TRUE(has(title, "  sound dropouts 0")) << title;
  EXPECT_LT(SDL_GetTicksNS() - loop.pace_stats.window.start, 1000000000ull) << "the window started again";

  loop.paused = true;
  out = close_window();
  EXPECT_FALSE(has(out, head)) << "a held pass: no title line\n" << out;
  loop.paused = false;
  push_key(SDL_SCANCODE_F9);
  run_passes(loop, 1);
  EXPECT_FALSE(f.s.frame_timings);
  EXPECT_STREQ(SDL_GetWindowTitle(f.screen.window), f.screen.ws.title) << "the title put back";

  // The player's change starts the governor afresh; a new width keeps its patience.
  governor& g = loop.pace_stats.gov;
  const auto spoil = [&] {
    f.render->smooth60 = true;
    g.patience = 20;
    g.fresh = false;
    g.over_run = 2;
    loop.pace_stats.window.start = 0;
  };
  spoil();
  f.render->set_render_scale(2, true);
  EXPECT_FALSE(f.render->smooth60);
  EXPECT_EQ(g.patience, 5);
  EXPECT_TRUE(g.fresh);
  EXPECT_EQ(g.over_run, 0);
  EXPECT_GT(loop.pace_stats.window.start, 0u);
  spoil();
  f.render->apply_new_shape();
  EXPECT_FALSE(f.render->smooth60);
  EXPECT_EQ(g.patience, 20);
  EXPECT_TRUE(g.fresh);
  g.sw.cuts = true;
  g.over_run = 2;
  EXPECT_TRUE(has(f.render->log_renderer("a test"), ", governor on (over 2, short 0), "));
}

// ZK2_TEST_LOAD makes every frame take 15.1 ms at scale 2 (a wait on the
// clock: other work on the machine only makes it longer), and the test owes
// one frame a pass, so no pass runs the more than two frames that would keep
// it from being sampled, however busy the machine. After 30 sampled frames
// the governor turns pipelining on, once, and keeps its scale in the
// settings; forced off, or without the governor, it stays off.
TEST(MainLoop, GovernorTurnsPipeliningOnUnderALoad) {
  struct load_case {
    const char* what;
    bool govern;
    const char* pipeline;  // ZK2_PIPELINE, null unset
    bool turned_on;
  };
  const load_case cases[] = {
      {"the governor on", true, nullptr, true},
      {"pipelining forced off", true, "0", false},
      {"no governor (hidden)", false, nullptr, false},
  };
  const char* const turned_on = " (half a second): each picture drawn alongside the next frame from now on\n";
  for (const load_case& c : cases) {
    setenv("ZK2_TEST_LOAD", "34:60", 1);  // 34 x 2 x 2 / 9 ms a frame
    if (c.govern) setenv("ZK2_GOVERN", "1", 1);
    if (c.pipeline) setenv("ZK2_PIPELINE", c.pipeline, 1);
    {
      loop_fixture f;
      std::string renderer;
      f.render->log = [&](const std::string& line) { renderer += line; };
      main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
      ASSERT_EQ(f.render->effective, 2) << c.what;
      testing::internal::CaptureStderr();
      uint64_t frames_at_turn = 0;
      for (int n = 0; n < 150 && loop.running(); ++n) {
        run_passes(loop, 1);
        if (f.render->pipelined && !frames_at_turn) frames_at_turn = loop.frames_run;
      }
      const std::string said = testing::internal::GetCapturedStderr();
      if (c.turned_on) {
        EXPECT_GE(frames_at_turn, 30u) << "30 sampled frames first";
      }
      const size_t at = said.find(turned_on);
      EXPECT_EQ(at != std::string::npos, c.turned_on) << c.what << "\n" << said;
      EXPECT_EQ(f.render->pipelined, c.turned_on) << c.what;
      EXPECT_EQ(f.s.pipelined_at, c.turned_on ? 2 : 0) << c.what;
      EXPECT_EQ(f.dirty, c.turned_on) << c.what << ": the settings to be written";
      EXPECT_EQ(has(renderer,
                    "render state (the governor's): 2x (drawn at 2x), antialiasing off, fit 1.33:1, "
                    "pipelined yes, "),
                c.turned_on)
          << c.what << "\n"
          << renderer;
      if (c.turned_on && at != std::string::npos) {
        EXPECT_EQ(said.find(turned_on, at + 1), std::string::npos) << "once\n" << said;
        double per = 0;
        const size_t line = said.rfind("a frame's run and draw take ", at);
        ASSERT_NE(line, std::string::npos) << said;
        EXPECT_EQ(std::sscanf(said.c_str() + line, "a frame's run and draw take %lf", &per), 1) << said;
        EXPECT_GE(per, 15.1) << "the load alone\n" << said;
        EXPECT_TRUE(has(renderer, "governor pipelining only (over 0, short 0)")) << renderer;
      }
    }
    unsetenv("ZK2_TEST_LOAD");
    unsetenv("ZK2_GOVERN");
    unsetenv("ZK2_PIPELINE");
  }
}

TEST(MainLoop, PaceLineAfterTenSecondsOfUnheldWindows) {
  while (SDL_GetTicksNS() < 2100000000ull) SDL_Delay(20);
  loop_fixture f;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 1);
  std::vector<int> pace_at;
  std::string last;
  for (int i = 0; i < 8; ++i) {
    loop.paused = i == 2;  // a held window counts nothing
    loop.pace_stats.window.start = SDL_GetTicksNS() - 2000000001ull;
    testing::internal::CaptureStderr();
    run_passes(loop, 1);
    const std::string out = testing::internal::GetCapturedStderr();
    if (has(out, "\npace: ") || out.rfind("pace: ", 0) == 0) pace_at.push_back(i), last = out;
  }
  EXPECT_EQ(pace_at, (std::vector<int>{5})) << "the fifth unheld window reaches ten seconds";
  EXPECT_TRUE(has(last, ", 0% of the frames run during the present\n")) << last;
  EXPECT_NEAR(loop.pace_stats.totals.seconds, 4.0, 0.5) << "two windows since";
}

namespace {

// ZK2_MENU_KEYS: esc at pass 30 opens the menu, the unknown name at 36 does
// nothing, esc at 42 reaches the open menu and closes it; nothing after.
TEST(MainLoop, MenuKeysReachTheMenu) {
  loop_fixture f;
  ASSERT_TRUE(f.make_menu());
  f.o.harness.menu_keys = harness::parse_menu_keys("esc,nosuchkey,esc");
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  loop.menu = f.menu.get();
  int opened = 0;
  loop.open_menu = [&] {
    ++opened;
    f.menu->open(one_row_page("root"));
  };
  run_passes(loop, 30);
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(f.menu->shown);
  run_passes(loop, 1);
  EXPECT_EQ(opened, 1) << "pass 30";
  EXPECT_TRUE(f.menu->shown);
  run_passes(loop, 11);
  EXPECT_TRUE(f.menu->shown) << "pass 36 pushed nothing";
  run_passes(loop, 1);
  EXPECT_FALSE(f.menu->shown) << "pass 42 closed it";
  run_passes(loop, 30);
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(f.menu->shown);
}

// ZK2_RESET_AT with ZK2_PICTURE_LOG: the reset pushed at pass 3 remakes the
// textures in that pass's events; its line (after its frame, the 4th) carries
// "texture," and is the first one written.
TEST(MainLoop, ResetRequestRemakesTexturesAndThePictureLogTagsIt) {
  temp_folder t;
  loop_fixture f;
  f.o.harness.reset_at = {3};
  f.o.harness.picture_log = t / "picture.txt";
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  ASSERT_TRUE(loop.picture_log.on());
  testing::internal::CaptureStderr();
  run_passes(loop, 6);
  const std::string said = testing::internal::GetCapturedStderr();
  size_t resets = 0;
  for (size_t at = 0;
       (at = said.find("the renderer's device reset: its textures made again\n", at)) != std::string::npos; ++at)
    ++resets;
  EXPECT_EQ(resets, 1u) << said;
  EXPECT_TRUE(loop.running());
  const std::string text = get_file(t / "picture.txt");
  ASSERT_EQ(text.rfind("pass frame due picture alpha run ", 0), 0u) << text;
  const size_t line = text.find('\n');
  ASSERT_EQ(text.compare(line + 1, 6, "3 4 1 "), 0) << text;
  const std::string row = text.substr(line + 1, text.find('\n', line + 1) - line - 1);
  EXPECT_NE(row.find(" texture, 0"), std::string::npos) << row;
}

// ZK2_TEST_RESIZE and ZK2_TEST_WINDOW_LOG: the window takes the size at its
// pass, and the log of pass 20 shows it.
TEST(MainLoop, ResizeTestAndTheWindowLog) {
  loop_fixture f;
  ASSERT_TRUE(harness::parse_resize("640x400+30+40@5", f.o.harness.resize));
  f.o.harness.window_log = true;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  testing::internal::CaptureStderr();
  run_passes(loop, 21);
  const std::string said = testing::internal::GetCapturedStderr();
  int w = 0, h = 0;
  SDL_GetWindowSize(f.screen.window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  EXPECT_TRUE(has(said, "test: pass 0: the window ")) << said;
  EXPECT_TRUE(has(said, "test: pass 20: the window 640 x 400 pixels at ")) << said;
  EXPECT_FALSE(has(said, "test: pass 19:"));
}

// ZK2_FLICKER with a folder that can't be written: off, the game runs on.
TEST(MainLoop, FlickerFolderThatCannotBeWrittenLeavesItOff) {
  loop_fixture f;
  f.o.harness.flicker = "/nonexistent/zk2/flicker";
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  EXPECT_FALSE(loop.flicker.on());
  run_passes(loop, 3);
  EXPECT_TRUE(loop.running());
  EXPECT_EQ(loop.frames_run, 3u);
}

}  // namespace

// Paused (the menu closed) the loop waits for events instead of running
// passes back to back; a key still comes through at once.
TEST(MainLoop, APausedGameWaitsForEvents) {
  loop_fixture f;
  f.o.pass_floor = true;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 2);
  loop.paused = true;
  const uint64_t start = SDL_GetTicksNS();
  int passes = 0;
  while (SDL_GetTicksNS() - start < 600000000ull) {
    loop.pass();
    ++passes;
  }
  EXPECT_LE(passes, 8) << "a pass a tenth of a second at most";
  push_key(SDL_SCANCODE_P);
  for (int i = 0; i < 3 && loop.paused; ++i) loop.pass();  // SDL ends a poll at its sentinel
  EXPECT_FALSE(loop.paused) << "P, waited for, unpaused the game";
}

// The statistics count over their own time: a restart (a display change)
// starts the whole window again, and a pass shows one picture at most,
// so the pictures a second never pass the passes a second.
TEST(MainLoop, PaceCountsStayWithinTheirWindow) {
  loop_fixture f;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 5);
  pace_keeper& k = loop.pace_stats;
  EXPECT_GT(k.window.passes, 0u);
  k.restart(governor_restart::display);
  EXPECT_EQ(k.window.passes, 0u);
  EXPECT_EQ(k.window.pictures, 0u);
  EXPECT_EQ(k.window.in_present, 0u);
  EXPECT_EQ(k.window.frames, 0u);
  // A pass that took the picture in flight and held the next: one picture.
  f.render->path.shown_pictures += 1;
  f.render->path.held_pictures += 1;
  k.end_of_pass(SDL_GetTicksNS(), false, false, "", false);
  EXPECT_EQ(k.window.pictures, 1u);
  k.restart(governor_restart::display);
  run_passes(loop, 20);
  EXPECT_GT(k.window.pictures, 0u);
  EXPECT_LE(k.window.pictures, k.window.passes);
}

// While a match is played or watched, P and F3 are keys like any other:
// the game neither pauses nor restarts (also before the session has taken
// the board, as a watched match catches up). The session taking the board
// (the adapter's begin calls the controller's hook, wired to the loop as
// main wires it) clears what playing alone left: the pause and the kept
// picture.
TEST(MainLoop, AMatchTakesNoPauseOrRestartAndClearsAnEarlierPause) {
  tesk2a board(synthset::scene_set({}), false);
  board.power_on();
  loop_fixture f(tesk2_board(board));
  temp_folder data;
  online_app app(board, f.s, f.dirty, data.path);
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  pages_context pages;
  app.wire(loop, pages, nullptr, nullptr, f.screen.window, false, true, false, false);
  int resets = 0;
  loop.reset_board = [&] { ++resets; };
  run_passes(loop, 2);

  for (const int mode : {3, 4}) {
    app.online.mode = mode;
    push_key(SDL_SCANCODE_P);
    run_passes(loop, 1);
    EXPECT_FALSE(loop.paused) << "mode " << mode;
    push_key(SDL_SCANCODE_F3);
    testing::internal::CaptureStderr();
    run_passes(loop, 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(resets, 0) << "mode " << mode;
    EXPECT_FALSE(has(said, "restart")) << said;
  }
  app.online.mode = 0;

  // Paused while playing alone, a picture kept: the match clears both.
  push_key(SDL_SCANCODE_P);
  run_passes(loop, 1);
  ASSERT_TRUE(loop.paused);
  f.render->path.kept_desc = std::make_shared<tesk2_pic::picture_desc>();
  app.online.game.on_begin();  // the session takes the board
  EXPECT_TRUE(app.frame.board_kept);
  EXPECT_FALSE(loop.paused);
  EXPECT_EQ(f.render->path.kept_desc, nullptr);
  app.frame.board_kept = false;  // (the board is no match's when the test ends)
}

// A Start pressed for a single pass while the session ran no frame (it
// waited for the other side), for longer than the press's pulse of words
// lasts, reaches the next word the session takes, and only that one.
TEST(MainLoop, AShortStartPressWaitsForTheNextOnlineFrame) {
  loop_fixture f;
  one_test_pad pad;
  ASSERT_TRUE(pad.plugged());
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  words_taken session(loop);
  std::vector<uint16_t>& words = session.words;  // the words the session was given
  bool& frame_runs = session.runs;
  run_passes(loop, 2);
  ASSERT_NE(loop.gamepads()[0], nullptr);
  words.clear();
  pad.press(SDL_GAMEPAD_BUTTON_START, true);
  frame_runs = false;
  run_passes(loop, 1);  // held: no frame
  pad.press(SDL_GAMEPAD_BUTTON_START, false);
  run_passes(loop, 9);  // let go: still no frame
  frame_runs = true;
  run_passes(loop, 2);
  ASSERT_EQ(words.size(), 12u);
  EXPECT_EQ(words[10] & 0x100, 0x100) << "the first frame after the press";
  EXPECT_EQ(words[11] & 0x100, 0) << "the frame after it";
}

// The other side's words held back: the session runs no frame until they
// come, and the first frame it runs after the hold takes no word of this
// side. A Start pressed for a single pass during the hold reaches the
// session's inputs all the same (the real session, as main wires it); and
// the passes that ran no frame leave the frame clock where it was.
TEST(MainLoop, AStartPressDuringALagHoldReachesTheSession) {
  wired_loop w;
  one_test_pad& pad = w.pad;
  main_loop& loop = w.loop;
  online_app& app = w.app;
  ASSERT_TRUE(pad.plugged());
  ASSERT_NE(loop.gamepads()[0], nullptr);

  struct : zknet::Link {
    void send(const uint8_t*, size_t) override {}
    bool recv(std::vector<uint8_t>&) override { return false; }
    void lock() override {}
  } silent;
  Online& o = app.online;
  o.session = std::make_unique<zknet::Session>(silent, o.game, o.me, o.config(o.settings), true,
                                               std::vector<uint8_t>());
  zknet::Session& s = *o.session;
  s.state = zknet::Session::running;
  o.hosting = true;
  o.mode = 3;
  s.remote_inputs.assign(10, 0);
  const uint32_t held_at = 10 + uint32_t(s.config.max_rollback);
  run_passes(loop, int(held_at) + 5);
  ASSERT_EQ(s.frames, held_at) << "held for the other side's words";
  const size_t words = s.local_inputs.size();
  const uint64_t done = loop.clock.done;
  const uint64_t ran = loop.frames_run;
  pad.press(SDL_GAMEPAD_BUTTON_START, true);
  run_passes(loop, 1);
  pad.press(SDL_GAMEPAD_BUTTON_START, false);
  run_passes(loop, 9);
  EXPECT_EQ(s.frames, held_at);
  EXPECT_EQ(loop.frames_run, ran);
  EXPECT_EQ(loop.clock.done, done) << "passes that ran no frame owe it still";
  s.remote_inputs.assign(100, 0);
  run_passes(loop, 10);
  ASSERT_GT(s.frames, held_at + 2);
  int pressed = 0;
  for (size_t i = words; i < s.local_inputs.size(); ++i) pressed += (s.local_inputs[i] & 0x100) != 0;
  EXPECT_EQ(pressed, 1) << "the press in the session's words after the hold";
  o.mode = 0;
  o.session.reset();
  app.frame.board_kept = false;
}

// At this player's Rooms 2 ready check (the room's state as the lobby
// gives it, main's wiring) with the menu closed: player 1's Start key or
// second Start key, a pad's Start button or either player's pad Start
// binding says ready and writes the line; a repeat, player 2's key and
// other buttons don't.
TEST(MainLoop, StartAtTheRooms2ReadyCheckSaysReady) {
  wired_loop w;
  one_test_pad& pad = w.pad;
  main_loop& loop = w.loop;
  online_app& app = w.app;
  w.f.s.controls[0].key2[act_start] = SDL_SCANCODE_KP_ENTER;
  w.f.s.controls[1].pad[act_start] = SDL_GAMEPAD_BUTTON_NORTH;
  ASSERT_TRUE(pad.plugged());
  ASSERT_NE(loop.gamepads()[0], nullptr);
  const std::string check =
      "{\"seq\":1,\"room\":{\"name\":\"R\",\"owner\":false},\"table\":{\"a\":{\"name\":\"ANN\",\"country\":"
      "\"JP\"},\"phase\":\"PLAYING\",\"holder\":\"a\",\"streak\":0,\"n\":1},\"you\":{\"pos\":1},\"line\":[{"
      "\"name\":\"SAM\",\"country\":\"FR\"}],\"ready\":{\"you\":true,\"pos\":1,\"deadline_ms\":9000}}";
  const struct {
    const char* what;
    int key;  // a scancode, else
    int button;
    bool repeat;
    const char* way;  // null: not ready
  } cases[] = {
      {"player 1's Start key", SDL_SCANCODE_1, -1, false, "keyboard"},
      {"player 1's second Start key", SDL_SCANCODE_KP_ENTER, -1, false, "keyboard"},
      {"a repeat of the Start key", SDL_SCANCODE_1, -1, true, nullptr},
      {"player 2's Start key", SDL_SCANCODE_2, -1, false, nullptr},
      {"a pad's Start button", 0, SDL_GAMEPAD_BUTTON_START, false, "pad"},
      {"player 2's pad Start binding", 0, SDL_GAMEPAD_BUTTON_NORTH, false, "pad"},
      {"another button", 0, SDL_GAMEPAD_BUTTON_SOUTH, false, nullptr},
  };
  for (const auto& c : cases) {
    app.online.set_room2_test(check, "KXQ4M7");
    run_passes(loop, 1);
    ASSERT_GE(app.online.room2_ready_left(), 0) << c.what;
    testing::internal::CaptureStderr();
    if (c.key) {
      SDL_Event e{};
      e.type = SDL_EVENT_KEY_DOWN;
      e.key.scancode = SDL_Scancode(c.key);
      e.key.down = true;
      e.key.repeat = c.repeat;
      SDL_PushEvent(&e);
      run_passes(loop, 1);
    } else {
      pad.press(c.button, true);
      run_passes(loop, 1);
      pad.press(c.button, false);
      run_passes(loop, 1);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.online.room2->ready_answered, c.way != nullptr) << c.what;
    EXPECT_EQ(has(said, std::string("online: Rooms 2: Start pressed (") + (c.way ? c.way : "") + "): ready\n"),
              c.way != nullptr)
        << c.what << "\n"
        << said;
    app.online.set_room2_test("", "");
  }
}

// Either local player's controls drive this side online: the word the
// session is given carries player 2's buttons, Start and coin as well as
// player 1's (from the script's bytes and from a pad that is player 2's).
TEST(MainLoop, TheOnlineWordCarriesBothLocalPlayers) {
  loop_fixture f;
  f.s.controls[0].pad_choice = "none";  // the one pad is player 2's
  one_test_pad pad;
  ASSERT_TRUE(pad.plugged());
  const struct {
    uint64_t frame;
    const char* press;
    uint16_t word;
  } cases[] = {
      {4, "p2kick", 0x002}, {6, "p2up+p2left", 0x0A0},      {8, "start2", 0x100},
      {10, "coin2", 0x200}, {12, "p1punch+p2guard", 0x005}, {14, "start1+coin2", 0x300},
  };
  std::string text;
  for (const auto& c : cases) text += "at " + std::to_string(c.frame) + "\npress " + c.press + " 1\n";
  input_script script;
  std::string error;
  ASSERT_TRUE(script.load_text(text, "test.txt", error)) << error;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, &script, f.o);
  words_taken session(loop);
  const std::vector<uint16_t>& words = session.words;  // by frame: each word ran one
  run_passes(loop, 18);
  ASSERT_EQ(words.size(), 18u);
  for (const auto& c : cases) {
    EXPECT_EQ(words[c.frame], c.word) << c.press;
    EXPECT_EQ(words[c.frame + 1], 0) << "after " << c.press;
  }

  ASSERT_EQ(loop.gamepads()[0], nullptr);
  ASSERT_NE(loop.gamepads()[1], nullptr);
  pad.press(SDL_GAMEPAD_BUTTON_EAST, true);  // kick
  pad.press(SDL_GAMEPAD_BUTTON_START, true);
  run_passes(loop, 1);
  pad.press(SDL_GAMEPAD_BUTTON_EAST, false);
  pad.press(SDL_GAMEPAD_BUTTON_START, false);
  ASSERT_EQ(words.size(), 19u);
  EXPECT_EQ(words.back(), 0x102) << "player 2's pad";
}

// No in-between picture while a match is played or watched, nor while the
// session readies one (the session runs the board's frames, as main wires
// it), whether a frame ran in the pass or the picture credit alone would
// make one; playing alone, the same passes make them.
TEST(MainLoop, NoSmoothPictureWhileTheSessionHasTheBoard) {
  tesk2a board(synthset::scene_set({}), false);
  board.power_on();
  loop_fixture f(tesk2_board(board));
  ASSERT_TRUE(f.s.smooth_motion);
  temp_folder data;
  online_app app(board, f.s, f.dirty, data.path);
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  pages_context pages;
  app.wire(loop, pages, nullptr, nullptr, f.screen.window, false, true, false, false);
  const loop_online wired = loop.online;
  const auto frame_runs = [&](uint16_t) {  // the session ran a frame
    board.run_frame();
    return true;
  };
  // Passes with the credit full: how many made an in-between picture.
  const auto smooth_passes = [&] {
    int made = 0;
    for (int i = 0; i < 12; ++i) {
      loop.credit.credit = 2;
      run_passes(loop, 1);
      made += f.render->path.h.smooth;
    }
    return made;
  };
  EXPECT_GT(smooth_passes(), 0) << "playing alone";

  const struct {
    const char* what;
    int mode;
    bool frames;
  } cases[] = {
      {"a match played", 3, true},
      {"a match played, the other side awaited", 3, false},
      {"a match watched", 4, true},
      {"a match watched, its frames awaited", 4, false},
  };
  for (const auto& c : cases) {
    app.online.mode = c.mode;
    loop.online.step = c.frames ? std::function<bool(uint16_t)>(frame_runs) : wired.step;
    EXPECT_EQ(smooth_passes(), 0) << c.what;
  }
  app.online.mode = 0;
  loop.online = wired;
  // The session begun on the board, the match not yet on.
  loop.online.owns_frames = [] { return true; };
  EXPECT_EQ(smooth_passes(), 0) << "a match readied";
  loop.online = wired;
  EXPECT_GT(smooth_passes(), 0) << "playing alone again";
}
