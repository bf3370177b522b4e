// A page context over a synthetic board and recorded frame calls.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "menu/pages_context.h"

// CRC-16/XMODEM, the check the game keeps over its settings block.
inline uint16_t pages_crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    // Bits are taken from the top, with polynomial 0x1021 and a start value of 0, and the cast
    // drops the bit shifted out. A single byte 0x01 enters as 0x0100, reaches 0x8000 after seven
    // shifts, and the eighth gives 0x1021.
    crc = uint16_t(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A board with a synthetic settings block: three byte rows, a flags byte
// (demo sound, continue read as 1 when the bit is clear; version and after a
// versus as 1 when set), a ring byte and the block's CRC-16 in its last two bytes.
struct fake_board : pages_board {
  // The CRC covers the first six bytes, so the ring in byte 4 and the idle byte 5 count too. Bytes
  // 6 and 7 hold the CRC, low byte first.
  std::vector<uint8_t> block = std::vector<uint8_t>(8, 0);
  // 0 means Default: the ring byte then follows the difficulty.
  int ring_width = 0;
  float music = -1, effects = -1, gain = -1;
  bool hide_hud = false, bg_filter = false;
  int side = 0, internal = 1;
  int free_play_shown = 0, free_play_hidden = 0, hide_result = 2;
  std::set<std::string> names = {"ZORVAK", "QUESSA"};

  struct range {
    int lo, hi;
  };
  // Rows 0 to 2 are whole bytes and rows 3 to 6 single bits. This table and the next share the row
  // as index, and the byte rows have no bit.
  static constexpr range ranges[7] = {{1, 5}, {2, 5}, {0, 3}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
  static constexpr uint8_t bits[7] = {0, 0, 0, 0x01, 0x02, 0x40, 0x20};

  fake_board() {
    block[0] = 2;
    block[1] = 3;
    block[2] = 1;
    block[3] = 0;
    seal();
  }
  // Must follow any change to bytes 0 to 5. Otherwise valid() fails, and assignment() and
  // set_assignment() then refuse the block.
  void seal() {
    uint16_t crc = pages_crc16(block.data(), 6);
    block[6] = uint8_t(crc);
    block[7] = uint8_t(crc >> 8);
  }
  bool valid() const { return pages_crc16(block.data(), 6) == uint16_t(block[6] | (block[7] << 8)); }
  // -1 means a broken block or a row outside 0 to 6. A byte out of range is read as the nearest
  // end.
  int assignment(int row) const override {
    if (!valid() || row < 0 || row > 6) return -1;
    if (row < 3) return std::clamp<int>(block[size_t(row)], ranges[row].lo, ranges[row].hi);
    bool set = (block[3] & bits[row]) != 0;
    // With flags of 0, rows 3 and 4 read as 1 and rows 5 and 6 as 0.
    return row <= 4 ? !set : set;
  }
  bool set_assignment(int row, int value) override {
    if (!valid() || row < 0 || row > 6) return false;
    value = std::clamp(value, ranges[row].lo, ranges[row].hi);
    // The comparison comes after clamping, so a step past an end writes nothing: with row 0 at 1,
    // a request for 0 becomes 1 and returns false.
    if (value == assignment(row)) return false;
    if (row < 3) {
      block[size_t(row)] = uint8_t(value);
    } else {
      // Rows 3 and 4 are stored inverted, so writing 0 to row 4 sets 0x02 and writing 1 clears it.
      bool set = row <= 4 ? value == 0 : value == 1;
      block[3] = uint8_t(set ? block[3] | bits[row] : block[3] & ~bits[row]);
    }
    // Row 2 is the difficulty: with no ring width chosen, its values 0 to 3 give a ring byte of 16
    // down to 13. This comes before seal(), as the byte is under the CRC.
    if (row == 2 && ring_width == 0) block[4] = uint8_t(16 - value);
    seal();
    return true;
  }
  bool set_ring_width(int width) override {
    // Rounded down to hundreds, and anything outside 1300 to 1600 becomes 0: 1450 gives 1400 and
    // 1700 gives 0. The width is kept even if the block is broken, while the byte is then left
    // alone.
    ring_width = width >= 1300 && width <= 1600 ? width / 100 * 100 : 0;
    if (!valid()) return false;
    block[4] = uint8_t(ring_width ? ring_width / 100 : 16 - block[2]);
    seal();
    return true;
  }
  void set_volumes(float m, float e) override { music = m, effects = e; }
  void set_output_gain(float g) override { gain = g; }
  void set_hide_hud(bool h) override { hide_hud = h; }
  void set_background_filter(bool on) override { bg_filter = on; }
  int side_width() const override { return side; }
  int internal_scale() const override { return internal; }
  void show_free_play_text() override { ++free_play_shown; }
  int hide_free_play_text() override {
    ++free_play_hidden;
    return hide_result;
  }
  bool random_fighter_name(const std::string& n) const override { return names.count(n) != 0; }
};

// One engine for the whole program, over a hidden window and SDL's software
// renderer, with the assets the build assembles.
struct pages_engine_env : ::testing::Environment {
  static inline SDL_Window* window = nullptr;
  static inline SDL_Renderer* renderer = nullptr;
  static inline game_menu* menu = nullptr;
  static inline bool loaded = false;
  void SetUp() override {
    // Set before SDL_Init. The window is hidden and has no focus, and without this hint SDL would
    // hold back pad input.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    window = SDL_CreateWindow("pages", 1280, 720, SDL_WINDOW_HIDDEN);
    renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    menu = new game_menu();
    const char* bin = SDL_getenv("ZK_BINARY_DIR");
    std::string assets = std::string(bin ? bin : ".") + "/assets";
    // The result is kept rather than checked here, so each test fails in its own SetUp with a
    // message.
    loaded = menu->init(window, renderer, assets);
  }
  void TearDown() override {
    // The menu goes first, since it was set up with the renderer and window destroyed below.
    delete menu;
    menu = nullptr;
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};
// An inline variable is set up once for the whole program however many test files include this
// header, so one environment is registered. GoogleTest takes ownership of it.
inline ::testing::Environment* const pages_env_registered = ::testing::AddGlobalTestEnvironment(new pages_engine_env);

// The pages over a synthetic board, with every frame call recorded by name.
struct pages_fixture : ::testing::Test {
  // Shared by the tests, unlike the fields below, which are new for each one; SetUp and TearDown
  // therefore clear its pages and saved rows.
  game_menu& menu = *pages_engine_env::menu;
  app_settings settings;
  bool dirty = false;
  fake_board board;
  int shape = 0, player_scale = 2, scale_in_use = 2, aa_in_use = 1;
  pages_3d_state r3d;
  bool free_camera = false, paused = true, running = true, restart = false, swapped = false;
  bool service = false, pc_style = true;
  tr::line add_message;
  std::shared_ptr<rom_chooser> chooser;
  player_gamepads pads{nullptr, nullptr};
  std::optional<setup_snapshot_record> snapshot;
  std::atomic<int32_t> packed{-1};
  std::vector<std::string> calls, log;
  int online = 0;
  bool owns = false, fullscreen = false, filter_failed = false, update_shown = false;
  int largest = 3, vsync = 1, hz = 60;
  std::string renderer = "opengl";
  pages_context c;

  void SetUp() override {
    ASSERT_TRUE(pages_engine_env::loaded) << "the menu's assets did not load";
    // Rows are found by their English label, so the language is fixed here.
    tr::set(tr::lang::en);
    menu.close();
    menu.saved_rows.clear();
    menu.toast("", 0);
    menu.set_language();
    c.menu = &menu;
    c.settings = &settings;
    c.settings_dirty = &dirty;
    c.board = &board;
    c.shape_in_use = &shape;
    c.player_scale = &player_scale;
    c.scale_in_use = &scale_in_use;
    c.aa_in_use = &aa_in_use;
    c.r3d = &r3d;
    c.free_camera = &free_camera;
    c.paused = &paused;
    c.app_running = &running;
    c.restart_on_exit = &restart;
    c.add_message = &add_message;
    c.chooser = &chooser;
    c.pads = &pads;
    c.pads_swapped = &swapped;
    c.snapshot = &snapshot;
    c.packed_volume = &packed;
    c.service_request = &service;
    c.set_pc_way = [this](bool pc) { pc_style = pc; };
    c.data_folder = "";
    // Holds just the pointer, so the name has to be a string literal, as it is in each use below.
    auto rec = [this](const char* n) { return [this, n] { calls.push_back(n); }; };
    c.set_picture_shape = [this](int v) {
      calls.push_back("shape " + std::to_string(v));
      shape = settings.picture_shape = v;
      dirty = true;
    };
    c.fit_window_size = rec("fit");
    c.largest_window_scale = [this] { return largest; };
    c.set_fullscreen = [this](bool on) {
      calls.push_back(on ? "fullscreen on" : "fullscreen off");
      fullscreen = settings.fullscreen = on;
      dirty = true;
    };
    c.fullscreen_now = [this] { return fullscreen; };
    c.set_render_scale = [this](int v, bool by_player) {
      calls.push_back("scale " + std::to_string(v));
      player_scale = std::clamp(v, 1, 6);
      scale_in_use = player_scale;
      // A change not made by the player moves the scale but leaves the settings, the antialiasing
      // in use and the dirty flag as they are.
      if (by_player) {
        settings.scale = player_scale;
        aa_in_use = settings.antialiasing;
        dirty = true;
      }
    };
    c.finish_picture = [this](bool) { calls.push_back("finish"); };
    c.redraw_picture = rec("redraw");
    c.apply_vsync = rec("vsync");
    c.choose_gpu_3d = rec("choose gpu");
    c.use_cpu_3d = [this](const std::string& why) { calls.push_back("use_cpu_3d " + why); };
    c.log_renderer = [this](const std::string& why) { calls.push_back("log_renderer " + why); };
    c.restart_governor = rec("governor");
    c.gpu3d_fast = [this](bool f) { calls.push_back(f ? "fast" : "exact"); };
    c.restart_game = rec("restart");
    c.release_touch = rec("release touch");
    c.open_pads = rec("open pads");
    c.start_pad_setup = [this](int p) { calls.push_back("setup " + std::to_string(p)); };
    c.vsync_now = [this] { return vsync; };
    c.renderer_name = [this] { return renderer; };
    c.refresh_rate = [this] { return hz; };
    c.screen_filter_failed = [this] { return filter_failed; };
    c.update_row_shown = [this] { return update_shown; };
    c.online_mode = [this] { return online; };
    c.online_owns_board = [this] { return owns; };
    c.free_camera_on = [] { return true; };
    c.take_snapshot = [this] {
      calls.push_back("snapshot");
      return setup_snapshot_record{};
    };
    c.power_on_changed = rec("power-on");
    c.log = [this](const std::string& l) { log.push_back(l); };
  }

  // The shared engine lets go of this test's pages (their rows point here).
  void TearDown() override {
    menu.close();
    menu.end_capture();
    menu.pages.clear();
    menu.saved_rows.clear();
  }

  // The top page's rows by English label.
  const menu_page& top() { return menu.pages.back(); }
  std::vector<std::string> labels(const menu_page& p) {
    std::vector<std::string> out;
    for (auto& r : p.rows) out.push_back(r.label);
    return out;
  }
  const menu_item& find(const menu_page& p, const std::string& label) {
    for (auto& r : p.rows)
      if (r.label == label) return r;
    ADD_FAILURE() << "no row " << label;
    static menu_item none;
    return none;
  }
  std::string value(const menu_page& p, const std::string& label) {
    auto& r = find(p, label);
    return r.value ? r.value() : std::string("<none>");
  }
  // Steps a row through a copy, as the engine does.
  void step(const menu_page& p, const std::string& label, int s) {
    // The change may rebuild the page and destroy the row together with its function, so the copy
    // keeps the function alive during the call.
    auto f = find(p, label).change;
    ASSERT_TRUE(f) << label;
    f(s);
  }
  void activate(const menu_page& p, const std::string& label) {
    auto f = find(p, label).activate;
    ASSERT_TRUE(f) << label;
    f();
  }
  void open(menu_page p) { menu.open(std::move(p)); }
};

// Key-binding tests can pass the scancode alone; typing and menu keys need the keycode too. The
// zeroed event leaves repeat false.
inline SDL_Event key_down(SDL_Scancode sc, SDL_Keycode key = SDLK_UNKNOWN) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = sc;
  e.key.key = key;
  e.key.down = true;
  return e;
}
inline SDL_Event pad_down(int button) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  e.gbutton.button = Uint8(button);
  e.gbutton.down = true;
  return e;
}
inline SDL_Event pad_axis(int axis, int value) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.axis = Uint8(axis);
  e.gaxis.value = Sint16(value);
  return e;
}

// Gives an event to the running capture as the engine does (a copy of the
// function; a true result ends the capture without its cancel function).
inline bool feed_capture(game_menu& menu, const SDL_Event& e) {
  // A false result can mean that no capture is running or that it goes on, so a test that must
  // tell them apart looks at capture_event.
  if (!menu.capture_event) return false;
  auto f = menu.capture_event;
  bool done = f(e);
  if (done) {
    menu.capture_event = nullptr;
    menu.capture_end = nullptr;
  }
  return done;
}
