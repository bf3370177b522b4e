// The second game's menu pages: their rows and values in each state, and
// what a change hands to the board, the emulation thread and the window.
#include <gtest/gtest.h>

#include "session_fixture.h"
#include "support/overlay_states.h"
#include "support/shot.h"

namespace {

// Adds an open-ready menu to the session fixture. The base SetUp has to run first, because
// with_menu works on the session it makes. Most tests build a page once and keep it while they
// change the settings: the rows look up their values when asked, so the old page shows the new
// state.
struct PelloPages : session_fixture {
  void SetUp() override {
    session_fixture::SetUp();
    with_menu();
  }
};

// Gives the row labels in page order, so that one comparison catches a missing, extra or moved
// row.
std::vector<std::string> labels(const menu_page& p) {
  std::vector<std::string> out;
  for (const menu_item& r : p.rows) out.push_back(r.label);
  return out;
}

}  // namespace

TEST_F(PelloPages, RootAndSound) {
  const menu_page root = s->root_page();
  EXPECT_EQ(labels(root), (std::vector<std::string>{"Resume", "Display", "Sound", "Game", "Arcade settings", "Controls",
                                                    "Cheats", "Quit"}));
  // Set to true first, so that the false below can only come from the Quit row, the last one on
  // the page.
  s->running = true;
  root.rows.back().activate();
  EXPECT_FALSE(s->running) << "Quit ends the loop, which saves as at any end";

  // The volume rows move by 10 and stop at 0 and 100: 35 goes to 45, while 100 up and 0 down stay
  // put. Even a step stopped at its limit is expected to mark the settings dirty.
  const menu_page sound = s->sound_page();
  struct {
    const char* row;
    int from, step, to;
  } cases[] = {{"Volume", 100, 1, 100},
               {"Volume", 0, -1, 0},
               {"Volume", 35, 1, 45},
               {"Music", 100, -1, 90},
               {"Effects and voices", 40, 1, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Binds to the setting behind the row under test, so that the start value is written past the
    // page and the result is read from the setting itself.
    int& field = std::string(c.row) == "Volume"  ? s->settings.volume
                 : std::string(c.row) == "Music" ? s->settings.music_volume
                                                 : s->settings.effects_volume;
    field = c.from;
    s->settings_dirty = false;
    step(sound, c.row, c.step);
    EXPECT_EQ(field, c.to);
    EXPECT_EQ(value(sound, c.row), std::to_string(c.to) + "%");
    EXPECT_TRUE(s->settings_dirty);
  }
  // The checks after the loop see what the last step of each row left behind: Volume 45 gives a
  // gain of 45 * 16 / 100 = 7.2, Music 90 gives 0.9 and Effects 50 gives 0.5.
  EXPECT_FLOAT_EQ(s->sink.master_gain.load(), 45 * 16 / 100.0f) << "the last volume, 45%";
  EXPECT_FLOAT_EQ(board->music, 0.9f);
  EXPECT_FLOAT_EQ(board->effects, 0.5f) << "either row hands both volumes";
}

// Summaries name only what is switched on: antialiasing 0 reads as AA Low, while 1 drops out of
// the text, as do crisp_3d and smooth_motion when false. On the CPU those parts are left out even
// when their settings are on.
TEST_F(PelloPages, DisplaySummariesOnEitherSide) {
  s->settings.scale = 2;
  s->settings.crisp_3d = true;
  s->settings.antialiasing = 0;
  s->settings.smooth_motion = true;
  EXPECT_EQ(value(s->display_page(), "Quality"), "2x, CPU") << "the CPU shows only the scale and its name";
  board->on_gpu = true;
  EXPECT_EQ(value(s->display_page(), "Quality"), "2x, Crisp, AA Low, Smooth motion, GPU");
  s->settings.scale = 3;
  s->settings.crisp_3d = false;
  s->settings.antialiasing = 1;
  s->settings.smooth_motion = false;
  EXPECT_EQ(value(s->display_page(), "Quality"), "3x, GPU");

  // The summary takes its shape from s->shape, not from settings.picture_shape, which this test
  // never sets.
  s->shape = 0;
  s->settings.window_scale = 0;
  EXPECT_EQ(value(s->display_page(), "Picture"), "Fit, Window");
  s->shape = 3;
  s->settings.window_scale = 2;
  EXPECT_EQ(value(s->display_page(), "Picture"), "16:9, Window 2x");
  s->settings.screen_filter = 2;
  s->settings.crt_colours = 1;
  EXPECT_EQ(value(s->display_page(), "Screen filter and colours"), "CRT, CRT colours");
  EXPECT_EQ(s->display_page().rows[0].help, "Picture shape, Window size, Fullscreen, Show FPS");
}

TEST_F(PelloPages, PictureAndScreenRows) {
  // The largest scale depends on the display the test runs on, so it is asked for, not written as
  // a number. It must be at least 1, or stepping down from Free (0) would have nowhere to go.
  const int most = s->largest_window_scale();
  ASSERT_GE(most, 1);
  const menu_page picture = s->picture_page();
  s->settings.window_scale = 0;
  EXPECT_EQ(value(picture, "Window size"), "Free");
  step(picture, "Window size", -1);
  EXPECT_EQ(s->settings.window_scale, most) << "from Free down: the largest that fits";
  step(picture, "Window size", 1);
  EXPECT_EQ(s->settings.window_scale, 0) << "from the largest up: Free";
  s->shape = 1;
  s->settings.window_scale = 1;
  // Shape 1 is 4:3, and 448 * 4 / 3 is 597.3, which the row shows as 598.
  EXPECT_EQ(value(picture, "Window size"), "1x (598 x 448)");

  const menu_page screen = s->screen_page();
  // Lists wrap and percentages clamp: colours 0 down goes to the last entry, 5, and filter 2 up
  // goes to 0, but brightness stays at 150 and gamma at 50. Brightness moves by 5 from wherever it
  // stands, so 97 becomes 102 and isn't rounded to a multiple of 5.
  struct {
    const char* row;
    int* field;
    int from, step, to;
    const char* shown;
  } cases[] = {
      {"CRT colours", &s->settings.crt_colours, 0, -1, 5, "BT.601 PAL (6500 K, Europe, Australia)"},
      {"Brightness", &s->settings.brightness, 150, 1, 150, "150%"},
      {"Brightness", &s->settings.brightness, 97, 1, 102, "102%"},
      {"Gamma", &s->settings.gamma, 50, -1, 50, "50%"},
      {"Screen filter", &s->settings.screen_filter, 2, 1, 0, "Off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    *c.field = c.from;
    step(screen, c.row, c.step);
    EXPECT_EQ(*c.field, c.to);
    EXPECT_EQ(value(screen, c.row), c.shown);
  }
  EXPECT_EQ(find(screen, "Gamma")->check(), "") << "the colours reach this picture";
}

TEST_F(PelloPages, QualityRowsOnTheCpuAndTheGpu) {
  // Built while the board is on the CPU and used again after on_gpu turns true: the rows ask the
  // board each time, so the same page goes from "Not with this renderer" to real values.
  const menu_page q = s->quality_page();
  for (const char* row : {"3D models", "Antialiasing", "Texels", "Background filter", "Shadows", "Smooth motion"})
    EXPECT_EQ(value(q, row), "Not with this renderer") << row;
  // The row stops at 6, where the F5 key would wrap to 1. The setting was written directly, so the
  // board learns the 6 from the step, which hands over the options even though the value stays the
  // same.
  s->settings.scale = 6;
  step(q, "Render scale", 1);
  EXPECT_EQ(s->settings.scale, 6);
  EXPECT_EQ(board->picture_seen.scale, 6);
  board->on_gpu = true;
  s->settings.antialiasing = 3;  // as the first game's menu may leave it
  EXPECT_EQ(value(q, "Antialiasing"), "Off");
  // The unknown 3 counts as Off, so one step up wraps to 0, which is Low and sets edge_aa.
  step(q, "Antialiasing", 1);
  EXPECT_EQ(s->settings.antialiasing, 0);
  EXPECT_TRUE(board->picture_seen.edge_aa);
  EXPECT_EQ(value(q, "Antialiasing"), "Low");

  // Backdrop goes to the board by way of shared.game_options and the options_changed flag, unlike
  // the scale and antialiasing above, which reach picture_seen directly.
  s->settings.backdrop_turns = true;
  step(q, "Backdrop", 1);
  EXPECT_FALSE(s->shared.game_options.parallax);
  EXPECT_TRUE(s->shared.options_changed.load()) << "the emulation thread hands it to the board";

  // The choices run from -1 and 0 up to 60, 120 and 144, and wrap at both ends. 45 isn't among
  // them and is treated like the first, -1: up gives 0 and down wraps to 144.
  struct {
    int from, step, to;
  } limits[] = {{45, 1, 0}, {45, -1, 144}, {0, -1, -1}, {144, 1, -1}, {60, 1, 120}};
  for (const auto& l : limits) {
    s->settings.frame_limit = l.from;
    step(q, "Frame limit", l.step);
    EXPECT_EQ(s->settings.frame_limit, l.to) << l.from << " " << l.step;
  }
  s->settings.frame_limit = 0;
  EXPECT_EQ(value(q, "Frame limit"), "Off");
}

TEST_F(PelloPages, TheRendererRowInEachState) {
  const menu_page q = s->quality_page();
  // choice_3d is what this start went by and renderer_3d is the stored setting. While they agree,
  // the row tells how the start turned out; once they differ, it says the setting waits for the
  // next start.
  s->choice_3d = 1;
  s->settings.renderer_3d = 1;
  // A failed check has its own text, and without it a GPU choice on a CPU board reads as no GPU
  // support.
  s->gpu_check_failed = true;
  EXPECT_EQ(value(q, "3D renderer"), "GPU (failed: CPU)");
  s->gpu_check_failed = false;
  EXPECT_EQ(value(q, "3D renderer"), "CPU (no GPU support here)");
  board->on_gpu = true;
  EXPECT_EQ(value(q, "3D renderer"), "GPU");
  step(q, "3D renderer", 1);
  EXPECT_EQ(s->settings.renderer_3d, 2) << "GPU, then Auto";
  EXPECT_EQ(value(q, "3D renderer"), "Auto (from the next start)");
  s->choice_3d = 2;
  EXPECT_EQ(value(q, "3D renderer"), "Auto (GPU)");

  // After a crash of the GPU's start: the row retries, keeping the choice,
  // and the marker goes.
  put_file(s->gpu_marker_path, "build");
  // on_gpu is still true from above, so this flag must win over the board's own answer for the row
  // to read as crashed. The step then doesn't move the choice from 1 to another renderer: it
  // deletes the marker file and leaves the retry to the next start.
  s->gpu_skipped_by_marker = true;
  s->settings.renderer_3d = 1;
  s->choice_3d = 1;
  EXPECT_EQ(value(q, "3D renderer"), "CPU (GPU crashed: choose to retry)");
  step(q, "3D renderer", -1);
  EXPECT_EQ(s->settings.renderer_3d, 1);
  EXPECT_FALSE(std::filesystem::exists(s->gpu_marker_path));
  EXPECT_EQ(value(q, "3D renderer"), "GPU (from the next start)");
}

TEST_F(PelloPages, GameLanguageAndTheVersionSwitch) {
  s->settings.language = "klingon";
  const menu_page game = s->game_page();
  EXPECT_EQ(value(game, "Language").rfind("Auto (", 0), 0u) << "a language it doesn't know reads as automatic";
  // Sets the menu up as a player would have it: row 3 of the root page is Game, and the Game page
  // lies on top. Changing the language rebuilds this stack, so the test needs both pages there to
  // see that the depth and the selected row survive.
  s->menu->open(s->root_page());
  s->menu->select(3);
  s->menu->push(s->game_page());
  step(s->menu->pages.back(), "Language", 1);
  ASSERT_EQ(s->menu->pages.size(), 2u) << "rebuilt as root and Game";
  EXPECT_EQ(s->menu->selected, 0) << "the Language row still selected";
  EXPECT_NE(s->settings.language, "auto");
  // The step changed the program-wide language. English has to come back before the texts below
  // are compared, and for the tests that run after this one.
  tr::set(tr::lang::en);

  s->settings.arcade_mode = false;
  step(game, "Play style", 1);
  EXPECT_TRUE(s->settings.arcade_mode);
  EXPECT_EQ(value(game, "Play style"), "Arcade");
  EXPECT_EQ(value(game, "Version"), "Zorvak Pello");

  // Opened alone, the Game page makes a stack of one, so the second page can only be the question
  // that the Version row pushes.
  s->menu->open(s->game_page());
  step(s->menu->pages.back(), "Version", -1);
  ASSERT_EQ(s->menu->pages.size(), 2u);
  // Refers into the menu's page stack. Cancel removes that page, so confirm must not be used after
  // its activate call.
  const menu_page& confirm = s->menu->pages.back();
  EXPECT_EQ(confirm.title, "Play Zorvak 2?");
  EXPECT_EQ(s->menu->selected, 1) << "Cancel selected";
  confirm.rows[1].activate();
  EXPECT_EQ(s->menu->pages.size(), 1u);
  s->running = true;
  // Pushes the question itself, so its rows are reached through the menu; row 0 is the one that
  // agrees to the switch.
  s->version_switch_page();
  s->menu->pages.back().rows[0].activate();
  EXPECT_TRUE(s->switch_to_first);
  EXPECT_FALSE(s->running);
}

// Follows the arcade settings from the board's list through the session's edits, then checks the
// cheat rows, which go to shared.game_options instead.
TEST_F(PelloPages, ArcadeSettingsAndCheats) {
  EXPECT_EQ(value(s->arcade_page(), "Difficulty"), "--") << "no settings read from the board yet";
  // The session keeps its first reading, here an empty one. Clearing it makes the next arcade_page
  // ask the board again and find the ten values set below.
  s->arcade_read.reset();
  board->settings_now = {1, 2, 1, 1, 2, 2, 2, 0, 1, 0};
  menu_page a = s->arcade_page();
  EXPECT_EQ(value(a, "Difficulty"), "Hard");
  step(a, "Difficulty", 1);
  EXPECT_EQ(value(a, "Difficulty"), "Hard") << "arcade rows clamp";
  // Three steps down are enough to reach the smallest ring and push against the end; wrapping
  // there would show another size.
  step(a, "Ring size", -1);
  step(a, "Ring size", -1);
  step(a, "Ring size", -1);
  EXPECT_EQ(value(a, "Ring size"), "Small");
  EXPECT_EQ(value(a, "Energy (vs CPU)"), "160");
  EXPECT_EQ(value(a, "Round time"), "30");
  a = s->arcade_page();
  EXPECT_EQ(value(a, "Ring size"), "Small") << "a second opening keeps the edits";

  s->menu->open(s->root_page());
  // The service menu belongs to the board, so the row closes this menu and leaves one press of the
  // test button for the emulation thread to pick up.
  find(a, "Service menu")->activate();
  EXPECT_FALSE(s->menu->shown);
  EXPECT_EQ(s->shared.input.test_presses.load(), 1);

  const menu_page f = s->fight_switches_page();
  s->settings.infinite_energy = 3;
  step(f, "Infinite energy", 1);
  EXPECT_EQ(value(f, "Infinite energy"), "Off") << "cheat rows wrap";
  step(f, "Ring", -1);
  EXPECT_EQ(value(f, "Ring"), "Huge");
  EXPECT_EQ(s->shared.game_options.cheat_level, 2);
  EXPECT_TRUE(s->shared.options_changed.load());
  // One cheat is enough for the summary to read On: infinite energy was wrapped back to Off above.
  s->settings.ring_cheat = 1;
  EXPECT_EQ(value(s->cheats_page(), "Fight switches"), "On");
}

// Calls close_menu_steps twice: with nothing changed it must not ask for a reset, and with both an
// arcade edit and a new play style it must ask for one restart, not two.
TEST_F(PelloPages, ClosingTheMenuRestartsOnlyForAChange) {
  testing::internal::CaptureStderr();
  // handed_arcade_mode is the play style the board was last given. Making it equal to the setting
  // is what counts as no change.
  s->handed_arcade_mode = s->settings.arcade_mode = false;
  s->close_menu_steps();
  EXPECT_FALSE(s->shared.reset_request.load());
  board->settings_now = std::vector<int>(10, 1);
  // Called for its side effect, the page itself being dropped: it reads the board's ten values,
  // which gives arcade_edit the entry that the next line changes.
  s->arcade_page();
  s->arcade_edit[5] = 2;
  s->settings.arcade_mode = true;
  // The fake returns coin as the saved coin setting, and set_play_style overwrites it. Finding 7
  // again after the close shows that arcade play hands back the saved value.
  board->coin = 7;
  s->close_menu_steps();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s->shared.reset_request.load());
  EXPECT_EQ(board->settings_written[5], 2);
  EXPECT_FALSE(board->free_play_style);
  EXPECT_EQ(board->coin, 7);
  EXPECT_FALSE(s->shared.input.auto_coin.load());
  EXPECT_FALSE(s->shared.game_options.free_play_notices);
  // The reading is dropped on closing, so the next opening of the arcade page takes the board's
  // values afresh.
  EXPECT_FALSE(s->arcade_read.has_value());
  size_t lines = 0;
  // Counts each occurrence of the message by searching on from one character past the last hit,
  // until find returns npos.
  for (size_t at = log.find("the game restarts"); at != std::string::npos; at = log.find("the game restarts", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

TEST_F(PelloPages, TheSharedControlsPages) {
  menu_page controls = controls_page(s->pages);
  EXPECT_EQ(labels(controls), (std::vector<std::string>{"Player 1", "Player 2", "Swap pads", "Back"}));
  EXPECT_EQ(value(controls, "Player 1"), "Any pad (none connected)");
  const menu_page keys = keys_page(s->pages, 0, 0, false);
  EXPECT_EQ(value(keys, "Guard"), "Z");
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = SDL_SCANCODE_B;  // player 2's guard
  // Player 1's guard takes B although player 2 holds it: the key moves over, and the old binding
  // becomes 0, which means no key.
  EXPECT_TRUE(key_capture_event(s->pages, 0, 0, act_guard, e));
  EXPECT_EQ(s->settings.controls[0].key[act_guard], SDL_SCANCODE_B);
  EXPECT_EQ(s->settings.controls[1].key[act_guard], 0) << "one key never drives two bindings";
  EXPECT_TRUE(s->settings_dirty);
}

// The second game has no free camera: F4, which the first game keeps for
// its own, is taken by a key binding through the loop's events.
TEST_F(PelloPages, TheKeyCaptureTakesF4) {
  // Goes through the session's real event path, not straight to key_capture_event as the test
  // above does, so a shortcut that took F4 before the menu would show up here.
  s->open_pause_menu();
  s->menu->push(keys_page(s->pages, 0, 0, false));
  const menu_item* guard = find(s->menu->pages.back(), "Guard");
  // Stops the test if the row is missing or can't be activated, since the next line calls through
  // the pointer.
  ASSERT_TRUE(guard && guard->activate);
  guard->activate();
  ASSERT_TRUE(s->menu->capture_event) << "the capture waits for a key";
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = SDL_SCANCODE_F4;
  e.key.key = SDL_GetKeyFromScancode(SDL_SCANCODE_F4, SDL_KMOD_NONE, false);
  e.key.down = true;
  s->handle_event(e);
  EXPECT_FALSE(s->menu->capture_event) << "the capture took F4";
  EXPECT_EQ(s->settings.controls[0].key[act_guard], SDL_SCANCODE_F4);
}

// The overlay over every page of the second game's menu (the same engine as
// the first game's): the longest toast, a notice, the banner and the net
// panel keep clear of the rows, the help and the key hints, in a wide and a
// 4:3 window and in the 1x windows, in Latin, CJK and Cyrillic texts; the
// selected row stays
// in view and rows out of view have their arrow; the help and the hints
// stay readable, their lines broken where the language allows.
TEST_F(PelloPages, TheOverlayCoversNoPage) {
  using opener = menu_page (pello::session::*)();
  // Pairs each page's name for the messages with the session method that builds it. Root has none,
  // because the loop opens the root page first in every case and pushes the others on top of it.
  const std::pair<const char*, opener> pages[] = {
      {"root", nullptr},
      {"Display", &pello::session::display_page},
      {"Picture", &pello::session::picture_page},
      {"Quality", &pello::session::quality_page},
      {"Screen", &pello::session::screen_page},
      {"Sound", &pello::session::sound_page},
      {"Game", &pello::session::game_page},
      {"Arcade settings", &pello::session::arcade_page},
      {"Cheats", &pello::session::cheats_page},
      {"Fight switches", &pello::session::fight_switches_page},
  };
  game_menu& m = *s->menu;
  // Draws one frame without presenting it, so that write_shot can still read the picture back from
  // the renderer.
  const auto frame = [&] {
    SDL_RenderClear(session_env::renderer);
    m.render(false);
  };
  // Findings are gathered as text and compared once at the end, so one run lists the problems of
  // all 4 sizes, 5 languages, 10 pages and 2 rows, 400 cases, and doesn't stop at the first.
  std::string said;
  // (no structured bindings: clang 14 takes none into a lambda)
  // The 1x windows of the 4:3 and the 21:9 shapes among them.
  for (const std::pair<int, int>& size :
       {std::pair{1280, 720}, std::pair{800, 600}, std::pair{598, 448}, std::pair{1062, 448}})
    for (tr::lang l : {tr::lang::en, tr::lang::ja, tr::lang::ru, tr::lang::de, tr::lang::zh_hans}) {
      const int w = size.first, h = size.second;
      SDL_SetWindowSize(session_env::window, w, h);
      // The language is set before the pages are built, since they take their texts as they are
      // made. The menu is told as well, and is closed and opened again for each page below.
      tr::set(l);
      m.set_language();
      for (const auto& page : pages) {
        const char* const name = page.first;
        const opener open = page.second;
        m.close();
        m.open(s->root_page());
        if (open) m.push((s.get()->*open)());
        frame();
        const std::string where = std::string(tr::code(l)) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
                                  name;
        const int n = int(m.pages.back().rows.size());
        // The first and last rows are the two ends of the scrolling, where a long page has rows
        // out of view below or above.
        for (int r : {0, n - 1}) {
          m.select(r);
          frame();
          for (const std::string& f : small_text_findings(m)) said += where + ": " + f + "\n";
          for (const std::string& f : m.line_breaks()) said += where + ": " + f + "\n";
          int state = 0;
          each_overlay_state(m, frame, true, [&](const char* what) {
            // Overlaps are looked for with the first row selected only; small text and row
            // visibility are checked for both rows.
            if (r == 0) {
              for (const std::string& f : m.covered()) said += where + ", " + what + ": " + f + "\n";
              for (const std::string& f : m.clashes()) said += where + ", " + what + ": " + f + "\n";
            }
            for (const std::string& f : m.small_text()) said += where + ", " + what + ": " + f + "\n";
            for (const std::string& f : rows_findings(m, name == std::string("root") && w >= 1280))
              said += where + " row " + std::to_string(r) + ", " + what + ": " + f + "\n";
            // Keeps pictures of one page in one size and language. state rises only when a shot is
            // written, so the file numbers run on without gaps for each row.
            if (name == std::string("Arcade settings") && w == 1280 && l == tr::lang::en)
              write_shot(session_env::renderer, "pello_arcade_row" + std::to_string(r) + "_" + std::to_string(state++));
          });
        }
      }
    }
  // The window, renderer and language are shared with other tests, so the size and English are put
  // back before the result is checked.
  m.close();
  tr::set(tr::lang::en);
  m.set_language();
  SDL_SetWindowSize(session_env::window, 1280, 720);
  // Cuts the message at 8000 characters to keep a failure readable; the comparison still fails on
  // a single finding.
  EXPECT_EQ(said.substr(0, 8000), "");
}
