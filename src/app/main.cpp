// Zorvak 2: the program's entry.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/command_line.h"
#include "app/second_game.h"
#include "app/startup.h"
#include "menu/wizard_host.h"
#include "input/pad_setup.h"
#include "base/workers.h"
#include "frame/build_info.h"
#include "frame/dialogs.h"
#include "frame/flags.h"
#include "frame/links.h"
#include "frame/paths.h"
#include "frame/save_notices.h"
#include "frame/settings.h"
#include "frame/switches.h"
#include "frame/sysinfo.h"
#include "frame/update_check.h"
#include "input/input_script.h"
#include "tesk2/romset.h"
#include <memory>
#include <thread>

#include "app/board_port.h"
#include "app/board_setup.h"
#include "app/display.h"
#include "app/main_loop.h"
#include "app/pace_stats.h"
#include "app/nvram.h"
#include "app/online_app.h"
#include "app/pages_board_tesk2a.h"
#include "app/render.h"
#include "menu/menu.h"
#include "menu/pages_context.h"
#include "tesk2/tesk2a.h"
#include "tr/tr.h"

namespace {

// Takes "running.pid" away on every way out of main.
struct running_mark {
  std::string folder;
  ~running_mark() {
    if (!folder.empty()) links::stopped(folder);
  }
};

struct sdl_quit {
  ~sdl_quit() { SDL_Quit(); }
};

void say(const std::string& line) { std::fputs(line.c_str(), stderr); }

bool regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The update checker and when it was made (SDL ticks in ms).
struct update_watch {
  update_check::checker checker;
  uint64_t made_ms = SDL_GetTicks();
};

// Whether this copy of `own_game` holds the data folder; why not is told.
bool lock_held(const links::folder_lock& lock, const std::string& folder, const char* own_game) {
  if (lock.taken) {
    const tr::line game = tr::raw(lock.game == "pello" ? "Zorvak Pello" : "Zorvak 2");
    show_error(lock.holder.empty()
                   ? tr::line(tr::ALREADY_RUNNING, {{"game", game}, {"folder", tr::raw(folder)}})
                   : tr::line(tr::ALREADY_RUNNING_PID,
                              {{"game", game}, {"folder", tr::raw(folder)}, {"pid", tr::raw(lock.holder)}}));
    return false;
  }
  if (!lock.not_a_file.empty()) {
    show_error(
        tr::line(tr::DATA_LOCK_NOT_A_FILE,
                 {{"game", tr::raw(own_game)}, {"file", tr::raw(lock.path)}, {"what", tr::raw(lock.not_a_file)}}));
    return false;
  }
  if (lock.fd < 0) {
    // A read-only folder: nothing of the run could be kept, and the lock
    // that keeps a second copy off it can't be held.
    show_error(tr::line(tr::DATA_READ_ONLY,
                        {{"game", tr::raw(own_game)}, {"why", tr::raw(lock.why)}, {"folder", tr::raw(folder)}}));
    return false;
  }
  return true;
}

// The day's update check, when it is due; a failed check counts for the day too.
update_decision start_update_check(update_watch& updates, app_settings& s, bool& settings_dirty, int64_t started_at,
                                   bool hidden) {
  update_decision update = decide_update_check(s, started_at, hidden || switches::quit_after_set(),
                                               std::getenv("ZK2_UPDATE_URL"), build_info::version());
  if (update.start) {
    s.update_checked = started_at;
    settings_dirty = true;
    updates.checker.start(update.address, std::string("RE2Ruzadi/") + build_info::version() + " (update check)",
                          build_info::version(), update_check::repository);
  }
  say(update.line);
  return update;
}

// The menus' language from the settings.
void use_language(const app_settings& s) {
  tr::choice language = 0;
  tr::choice_from(s.language, language);
  tr::set(tr::resolve(language));
  say(std::string("the menus' language: ") + tr::code(tr::current()) + " (Game > Language: " + s.language + ")\n");
}

// Whether the game asked for is the second: a link or online play at the
// start goes to the first.
bool runs_second_game(const start_options& options, const std::string& settings_game) {
  const std::string game = options.game.empty() ? settings_game : options.game;
  return game == "pello" && options.link.empty() && !options.host && options.join.empty();
}

// The second game, as the settings or the command line ask; 2 when the player
// chose the first game instead, which then runs in this process.
int run_second_game(const pello::start& second, links::folder_lock& lock, running_mark& mark, const std::string& folder,
                    app_settings& s) {
  // "running.pid" stays: this process runs the second game, and a second
  // copy's refusal names it and the game.
  links::say_game(lock, "pello");
  const int result = pello::run(second);
  if (result != 2) {
    // The second game kept its own settings: nothing here is written over them.
    links::stopped(folder);
    mark.folder.clear();
    links::unlock_data_folder(lock);
    return result;
  }
  say("Zorvak 2 this time\n");
  set_box_title("Zorvak 2");
  s.game.clear();  // settings.ini no longer names it either
  links::running(folder);
  links::say_game(lock, "zk2");
  return 2;
}

// The tests' virtual pad, when a run made one.
void close_test_stick(SDL_Joystick* test_stick) {
  if (!test_stick) return;
  SDL_JoystickID id = SDL_GetJoystickID(test_stick);
  SDL_CloseJoystick(test_stick);
  SDL_DetachVirtualJoystick(id);
}

// log.txt, the banner, and what the folder held from before.
void start_log(const data_folder_choice& data, const std::string& settings_path) {
  const char* log_bound_switch = std::getenv("ZK2_TEST_LOG_BOUND");  // bytes
  set_up_log(data.folder, settings::log_wanted(settings_path),
             log_bound_switch ? std::max<uint64_t>(1, std::strtoull(log_bound_switch, nullptr, 10)) : log_bound);
  sysinfo::tune();
  say(banner_line());
  // This copy alone holds the folder: a temporary file there is a dead write's.
  if (settings::remove_leftover(settings_path)) say("settings: settings.ini.tmp, left by a write cut short, removed\n");
  if (!data.marker.empty()) say("portable (" + data.marker + "): everything in " + data.folder + "\n");
}

// The ZK2_SCRIPT file, when one is named; false when it can't be read.
bool load_script(input_script& script) {
  const std::string* path = switches::script();
  if (!path) return true;
  std::string error;
  if (script.load(*path, error)) return true;
  say(error + "\n");
  return false;
}

// What the board's start needs: the options, the folders and where its
// pictures go.
board_start first_game_start(tesk2a& board, const start_options& options, const std::string& data_folder) {
  board_start start;
  start.data_folder = data_folder;
  start.interp_option = options.interp;
  start.sound = options.sound;
  start.show_boot = options.show_boot;
  start.script = switches::script() != nullptr;
  start.pace_log = switches::pace_log();
  start.log = [](const std::string& line) { say(line); };
  start.assets_folder = find_assets();
  start.screen_names = board.screen_names();
  start.take = [b = &board](const std::string& name, const uint32_t* pixels, int width, int height) {
    return b->load_screen(name, std::vector<uint32_t>(pixels, pixels + size_t(width) * size_t(height)), width, height);
  };
  return start;
}

// The main loop's options: the command line's and the test switches'.
loop_options first_game_loop_options(bool hidden, const start_options& options, const std::string& data_folder,
                                     SDL_Joystick*& test_stick) {
  loop_options lo;
  lo.hidden = hidden;
  lo.scene_sync = !options.no_scene_sync;
  lo.game_thread = !std::getenv("ZK2_NO_EMU_THREAD") && !std::getenv("ZK2_RECORD");
  say(std::string("the game's thread: ") +
      (lo.game_thread ? "on (with smooth motion, the next frame run during the present's wait)"
                      : "off (ZK2_NO_EMU_THREAD)") +
      "\n");
  lo.quit_after = switches::quit_after();
  if (const char* load = std::getenv("ZK2_TEST_GPU_LOAD")) lo.gpu_load = std::clamp(std::atoi(load), 0, 1000);
  lo.test_saves = switches::test_saves();
  lo.pace_log = switches::pace_log();
  lo.shot_at = switches::shot_at();
  if (const char* ram_log = std::getenv("ZK2_TEST_RAM_LOG")) lo.ram_log = ram_log;
  if (const char* hz = std::getenv("ZK2_SCREEN_HZ")) lo.screen_hz = std::atof(hz);
  if (const char* stage = std::getenv("ZK2_STAGE")) lo.stage = std::atoi(stage);
  parse_ko(std::getenv("ZK2_KO"), lo.ko_player, lo.ko_from, lo.ko_to);
  if (const char* keys = std::getenv("ZK2_KEYS")) lo.keys = keys;
  if (const char* poke = std::getenv("ZK2_TEST_POKE")) lo.poke = poke;
  if (const char* dump = std::getenv("ZK2_TEST_RAM_DUMP")) lo.ram_dump = dump;
  lo.data_folder = data_folder;
  if (const char* path = std::getenv("ZK2_TEST_FREECAM_PATH")) lo.freecam_path = path, lo.has_freecam_path = true;
  if (const char* script_text = std::getenv("ZK2_TEST_FREECAM"))
    lo.freecam_script = script_text, lo.has_freecam_script = true;
  lo.harness = harness::read_switches([](const char* name) { return std::getenv(name); });
  if (const char* keys = std::getenv("ZK2_PAD_KEYS")) lo.pad_keys = keys;
  if (const char* vjoy = std::getenv("ZK2_TEST_VJOY")) lo.test_vjoy = vjoy;
  lo.test_stick = &test_stick;
  return lo;
}

// The GPU 3D's programs. Its back-end is made on a thread of its own
// meanwhile, unless the 3D is to be the CPU's, or SDL's GPU renderer brings
// the device it goes on.
const gpu3d_programs& prewarm_gpu_3d(const display& screen, const app_settings& s) {
#ifdef ZK2_BROKEN_GPU
  const gpu3d_programs& programs = gpu3d_sdl_programs_broken();  // the checks' test build
#else
  const gpu3d_programs& programs = gpu3d_sdl_programs();
#endif
  if (const char* want = std::getenv("ZK2_3D"); want ? std::string(want) != "cpu" : s.renderer_3d != 0)
    if (!sdl_gpu::renderer_device(screen.renderer)) gpu3d_sdl_gpu_prewarm(programs);
  return programs;
}

// Borderless fullscreen comes once the window's first place is known; it is
// the run's state, not a change of the settings.
void first_window_size(render_frame& render, const app_settings& s, bool& settings_dirty) {
  if (s.fullscreen && !s.fullscreen_exclusive && s.fullscreen_window) {
    const bool was_dirty = settings_dirty;
    render.set_fullscreen(true);
    settings_dirty = was_dirty;
  }
  render.fit_window_size();
}

// The saves at the end: the NVRAM at once, the window's place and
// settings.ini; what failed is told before the window closes (or to standard
// error after a signal).
void save_at_end(nvram_saver& nvram, game_board& port, const std::function<void()>& screen_place, app_settings& s,
                 bool& settings_dirty, const std::string& settings_path) {
  nvram.stop();
  end_saves unsaved;
  nvram.save(port.nvram(), true, false, &unsaved);
  if (screen_place) screen_place();
  if (settings_dirty && (!switches::quit_after_set() || switches::test_saves())) {
    if (settings::write(s, settings_path))
      settings_dirty = false;
    else
      unsaved.failed(settings_path, std::strerror(errno));
  }
  unsaved.tell(links::quit_signal() != 0, "Zorvak 2");
}

// The button set-up wizard of the Controls page, on the menu and the settings.
struct controls_wizard {
  menu_wizard_host host;
  pad_setup wizard;
  controls_wizard(game_menu& menu, app_settings& s, bool& settings_dirty, player_gamepads& pads)
      : host(menu), wizard(host, view(s), settings_dirty, pads) {}
  static input_settings_view view(app_settings& s) {
    input_settings_view v;
    v.players[0] = &s.controls[0];
    v.players[1] = &s.controls[1];
    v.pad_mapping = &s.pad_mapping;
    return v;
  }
};

// The window and its renderer; a failure is told, and the window closed.
bool open_window(display& screen, app_settings& s, bool fullscreen_run) {
  screen.log = [](const std::string& line) { say(line); };
  std::string why;
  if (!screen.open(s, fullscreen_run, why)) {
    show_error(tr::line(tr::FAIL_WINDOW, {{"why", tr::raw(why)}}));
    screen.close();
    return false;
  }
  if (!screen.create_renderer(why)) {
    show_error(tr::line(tr::FAIL_GRAPHICS, {{"why", tr::raw(why)}}));
    screen.close();
    return false;
  }
  return true;
}

// The 3D's state as the pages show it.
void show_3d_state(const render_frame& render, pages_3d_state& r3d) {
  r3d.backend = render.g3d.backend != nullptr;
  r3d.backend_name = render.g3d.backend ? render.g3d.backend->name() : "";
  r3d.choice = render.g3d.mode;
  r3d.on_gpu = render.g3d.on_gpu;
  r3d.failed = render.g3d.failed;
  r3d.no_gpu = render.g3d.tried && !render.g3d.backend;
}

// The update check's result, once it came; its note over the game when due.
void take_update_result(update_watch& updates, app_settings& s, bool& settings_dirty, game_menu* menu, bool row_shown) {
  const std::string line = update_check::take_result(updates.checker, s, settings_dirty);
  if (!line.empty()) say(line);
  if (!menu) return;
  const bool quiet = !menu->shown && menu->toast_left <= 0 && menu->toast_until == 0;
  if (!update_check::note_due(s, SDL_GetTicks() - updates.made_ms, quiet, row_shown)) return;
  menu->toast(tr::fill(tr::UPD_TOAST, {{"v", version_without_v(s.update_tag)}}), 6);
  say("updates: the note said (" + s.update_tag + " is out)\n");
  s.update_seen = s.update_tag;
  settings_dirty = true;
}

// The renderer's set-up, the render scale, the 3D's mode and the picture
// texture; a failure is told, and what was made released.
bool start_picture(render_frame& render, display& screen, bool fullscreen_run) {
  std::string why;
  if (render.start(fullscreen_run, unsigned(usable_cores()), why)) return true;
  show_error(tr::line(tr::FAIL_PICTURE, {{"why", tr::raw(why)}}));
  render.path.release_second();
  render.release_gpu();
  screen.close();
  return false;
}

// The picture's textures, the GPU's, the renderer and the window.
void release_picture(render_frame& render, display& screen) {
  render.path.release_second();
  render.path.release_glass();
  render.release_2d_textures();
  render.release_gpu();
  screen.close();
}

// The pages' view of the window, the picture, the 3D and the loop, for the
// life of the loop.
void wire_display_pages(pages_context& c, display& screen, render_frame& render, main_loop& loop, game_board& port,
                        app_settings& s, pages_3d_state& r3d, std::function<void()> sync_3d, SDL_AudioStream* stream) {
  c.window = screen.window;
  c.renderer = screen.renderer;
  c.shape_in_use = &render.shape_in_use;
  c.player_scale = &render.player_scale;
  c.scale_in_use = &render.effective;
  c.aa_in_use = &render.antialiasing;
  c.r3d = &r3d;
  c.paused = &loop.paused;
  c.app_running = &loop.running_flag();
  // The Service menu row raises the input's request; the play style row
  // sets the style for the frame and the input alike.
  c.service_request = &input_test_menu().service_menu_requested;
  c.set_pc_way = [](bool pc) { set_pc_way(pc); };
  c.fit_window_size = [&] { render.fit_window_size(); };
  c.largest_window_scale = [&] { return render.largest_window_scale(); };
  // The Display, Picture and Quality pages apply their changes at once.
  c.set_picture_shape = [&](int shape) { render.set_picture_shape(shape); };
  c.set_fullscreen = [&](bool on) { render.set_fullscreen(on); };
  c.fullscreen_now = [&] { return screen.fullscreen_now(); };
  c.set_render_scale = [&](int scale, bool from_player) { render.set_render_scale(scale, from_player); };
  c.finish_picture = [&](bool now) { loop.finish_picture(now); };
  c.redraw_picture = [&] { render.redraw(); };
  c.apply_vsync = [&] { render.apply_vsync(); };
  // The 3D renderer row: the player's mode, unless ZK2_3D chose it.
  c.choose_gpu_3d = [&render, &s, sync_3d] {
    if (!render.g3d.forced) render.g3d.mode = s.renderer_3d;
    render.choose_gpu_3d();
    sync_3d();
  };
  c.use_cpu_3d = [&render, &s, sync_3d](const std::string& reason) {
    if (!render.g3d.forced) render.g3d.mode = s.renderer_3d;
    render.place_3d(reason, false);
    sync_3d();
  };
  c.log_renderer = [&](const std::string& reason) { render.log_renderer(reason); };
  c.restart_governor = [&] {
    if (render.restart_governor) render.restart_governor(governor_restart::display);
  };
  c.gpu3d_fast = [&](bool fast) {
    if (render.g3d.backend) render.g3d.backend->set_fast(fast || std::getenv("ZK2_GPU3D_FAST") ? 1 : 0);
  };
  c.vsync_now = [&] {
    int v = 0;
    if (!screen.renderer || !SDL_GetRenderVSync(screen.renderer, &v)) return -1;
    return v == 0 ? 0 : 1;
  };
  c.renderer_name = [&] { return render.facts.renderer_name; };
  c.refresh_rate = [&] {
    const SDL_DisplayMode* m = screen.window ? SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(screen.window))
                                             : nullptr;
    return m && m->refresh_rate > 0 ? int(std::lround(m->refresh_rate)) : 0;
  };
  c.restart_game = [&] { loop.restart_game(); };
  c.release_touch = [&] { loop.touch.release_all(); };
  c.open_pads = [&] { loop.open_pads(); };
  c.take_snapshot = [&] { return game_setup_snapshot(port, s); };
  c.snapshot = &loop.setup_snapshot;
  c.touch_found = loop.touch_found;
  c.pads = &loop.gamepads();
  c.pads_swapped = &loop.pads_swapped;
  if (stream) {
    c.pause_audio = [&loop, stream](bool pause) {
      loop.paused_by_menu = pause;
      if (pause)
        SDL_PauseAudioStreamDevice(stream);
      else
        SDL_ResumeAudioStreamDevice(stream);
    };
    c.audio_paused = [&loop] { return loop.paused_by_menu; };
  }
}

}  // namespace

// The first game from a loaded set: the board, the window, the renderer, the
// sound and the main loop, then the loop's part of the shutdown. The caller
// removes the running mark, writes the settings and ends SDL.
int run_first_game(romset::result& set, const std::string& data_folder, const std::string& settings_path,
                   const start_options& options, app_settings& s, bool& settings_dirty, input_script& script,
                   running_mark& mark, SDL_Joystick*& test_stick, update_watch& updates, const pello::start& second,
                   bool& restart_on_exit) {
  const bool hidden = switches::hidden();
  std::shared_future<std::vector<int16_t>> chime = start_chime(set, data_folder);
  std::unique_ptr<tesk2a> board = std::make_unique<tesk2a>(std::move(set), true);
  std::unique_ptr<game_board> port = tesk2_board(*board);
  board->log_sink = [](const std::string& text) { say(text + "\n"); };  // the board's texts end without one

  auto online = std::make_unique<online_app>(*board, s, settings_dirty, data_folder);
  port->online_board = &online->frame.board_kept;
  online->frame.chime = chime;
  save_notices save_failures;  // told over the game, once each
  nvram_saver nvram(data_folder, switches::quit_after(), switches::test_saves());
  nvram.log = [](const std::string& line) { say(line); };
  nvram.failed = [&save_failures] { save_failures.failed(save_notices::nvram); };
  const auto image = [&] { return port->nvram(); };
  board_start start = first_game_start(*board, options, data_folder);
  uint64_t boot_frames = 0;
  std::function<void()> screen_place;  // the window's place into the settings, once it is open
  const auto final_saves = [&] { save_at_end(nvram, *port, screen_place, s, settings_dirty, settings_path); };
  // A quit signal during the start ends the game before its window opens.
  const auto quit_while_starting = [&] {
    if (!links::quit_signal()) return false;
    say(links::quit_signal_line());
    final_saves();
    return true;
  };
  set_up_board(*board, start, s, settings_dirty, nvram, image, boot_frames);
  if (quit_while_starting()) return 0;

  if (!start_gamepads(data_folder, program_folder(), s, test_stick)) return 1;
  if (quit_while_starting()) return 0;
  if (options.sound && !SDL_InitSubSystem(SDL_INIT_AUDIO)) say(std::string("no sound: ") + SDL_GetError() + "\n");

  display screen;
  const bool fullscreen_run = s.fullscreen;
  if (!open_window(screen, s, fullscreen_run)) return 1;
  const gpu3d_programs& programs = prewarm_gpu_3d(screen, s);
  // The renderer's set-up, the render scale, the 3D's mode and the picture texture.
  render_frame render(screen, *port, s, settings_dirty);
  render.log = [](const std::string& line) { say(line); };
  render.programs = &programs;
  if (!start_picture(render, screen, fullscreen_run)) return 1;
  SDL_AudioStream* stream = nullptr;
  if (options.sound) {
    std::string line;
    stream = open_audio(hidden, line);
    if (!line.empty()) say(line);
  }
  render.place_3d_at_start();
  if (quit_while_starting()) return 0;
  // The menu owns the UI layer: it goes before the renderer, the window and SDL.
  auto menu = std::make_unique<game_menu>();
  if (!menu->init(screen.window, screen.renderer, start.assets_folder))
    say("menu: couldn't load assets/ui (the game runs without it)\n");
  else
    menu->set_footer(menu_footer_line());
  first_window_size(render, s, settings_dirty);
  std::unique_ptr<pages_board> pages = tesk2_pages_board(*board);

  loop_options lo = first_game_loop_options(hidden, options, data_folder, test_stick);
  online->ko_switch(lo.ko_player, lo.ko_from, lo.ko_to);
  recorder rec(read_record_switches([](const char* name) { return std::getenv(name); }),
               [](const std::string& line) { say(line); });
  {
    main_loop loop(*port, render, stream, s, settings_dirty,
                   script.events.empty() && script.shots.empty() ? nullptr : &script, lo);
    if (!script.commands.empty()) online->script_commands = &script.commands;
    loop.write_settings = [&] {
      if (settings::write(s, settings_path)) return true;
      save_failures.failed(save_notices::settings, !regular_file(settings_path));
      return false;
    };
    loop.save_failures = &save_failures;
    loop.save_nvram_tick = [&] { nvram.save(port->nvram(), false, online->frame.board_kept); };
    loop.reset_board = [&] {
      game_settings_context c{*board,       s,        settings_dirty, nvram, image, boot_frames, start.show_boot,
                              start.script, start.log};
      apply_game_settings(c);
    };
    loop.menu = menu->ready() ? menu.get() : nullptr;

    // The pages' view of the frame, for the life of the loop.
    pages_3d_state r3d;
    const auto sync_3d = [&] { show_3d_state(render, r3d); };
    sync_3d();
    pages_context c;
    c.menu = menu.get();
    c.settings = &s;
    c.settings_dirty = &settings_dirty;
    c.board = pages.get();
    c.settings_path = settings_path;
    c.data_folder = data_folder;
    c.restart_on_exit = &restart_on_exit;
    // The second game: Game > Version when its sets are in a ROM folder,
    // else Game > Add Zorvak Pello, whose pick each pass takes.
    std::shared_ptr<rom_chooser> chooser;
    tr::line add_message;
    c.second_game_found = !second.data_folder.empty() && !pello::find_files(second).empty();
    c.chooser = &chooser;
    c.add_message = &add_message;
    wire_display_pages(c, screen, render, loop, *port, s, r3d, sync_3d, stream);
    online->wire(loop, c, loop.menu, stream, screen.window, options.sound, hidden, start.show_boot, start.script);
    c.update_row_shown = [&] { return update_row_shown(s, build_info::version(), online->idle()); };
    loop.update_step = [&] {
      take_second_game_pick(c, chooser, add_message, second, loop.pass_number);
      take_update_result(updates, s, settings_dirty, loop.menu, c.update_row_shown());
    };
    c.free_camera = &loop.freecam().wanted;
    c.free_camera_on = [&] { return loop.freecam().on; };
    c.screen_filter_failed = [] { return false; };  // the colour transform runs on every renderer
    // The button set-up wizard of the Controls page.
    controls_wizard controls(*menu, s, settings_dirty, loop.gamepads());
    pad_setup& wizard = controls.wizard;
    c.start_pad_setup = [&](int player) { wizard.start(player); };
    loop.wizard_step = [&] {
      if (wizard.running()) wizard.poll();
    };
    c.log = [](const std::string& line) { say(line + "\n"); };
    loop.open_menu = [&] { open_pause_menu(c); };
    if (rec.asked()) loop.record = &rec;
    online->start_requests(options);
    if (!options.link.empty()) loop.pending_link = options.link;  // followed once the menu is up
    loop.run();
    online->shutdown();
    rec.end();  // before the NVRAM is saved

    // Shutdown: the picture in flight, the running mark, the NVRAM at once,
    // the window's place, settings.ini; then what the loop made.
    board->render_wait();
    loop.write_last_pictures();
  }
  links::stopped(data_folder);
  mark.folder.clear();
  screen_place = [&] {
    if (screen.remember_window_place(s)) settings_dirty = true;
  };
  final_saves();
  // The textures, the renderer and the window go before SDL ends; the main
  // audio stream goes with SDL_Quit.
  menu.reset();
  release_picture(render, screen);
  online.reset();
  port.reset();
  board.reset();
  return 0;
}

int main(int argc, char** argv) {
  note_launch();
  set_thread_interactive();
  if (std::getenv("ZK2_HIDDEN")) SDL_SetHint(SDL_HINT_MAC_BACKGROUND_APP, "1");
  (void)switches::pace_log();

  start_options options;
  command_line_result parsed = parse_command_line(argc, argv, options);
  if (!parsed.ok) {
    say(parsed.message);
    return 2;
  }

  const bool hidden = switches::hidden();
  (void)switches::quit_after();
  (void)switches::test_saves();
  input_script script;
  if (!load_script(script)) return 2;

  const data_folder_choice data = choose_data_folder(gather_data_folder_facts(options));
  std::string zip = data.zip;

  if (!options.link.empty() && links::hand_over(data.folder, options.link)) {
    say("links: handed " + options.link + " to the copy running\n");
    return 0;
  }

  // One copy at a time per data folder: a second would overwrite the first
  // one's NVRAM, settings and log.
  links::folder_lock lock = links::lock_data_folder(data.folder);
  const std::string named_game = use_settings_language(data.folder + "/settings.ini");
  const char* own_game = runs_second_game(options, named_game) ? "Zorvak Pello" : "Zorvak 2";
  set_box_title(own_game);
  if (!lock_held(lock, data.folder, own_game)) return 1;
  links::say_game(lock, "zk2");

  const std::string settings_path = data.folder + "/settings.ini";
  start_log(data, settings_path);

  running_mark mark;
  links::running(data.folder);
  mark.folder = data.folder;
  links::quit_on_signals(data.folder);
  sdl_quit quit_sdl;

  if (!hidden && !switches::quit_after_set()) {
    std::string said = links::register_scheme();
    if (!said.empty()) say(said + "\n");
  }

  romset::result set;
  app_settings s;
  if (std::getenv("SteamDeck")) {
    s.scale = 2;
    s.picture_shape = 2;
    s.fullscreen = true;
  }
  settings::read(s, settings_path);
  bool settings_dirty = false;

  update_watch updates;
  const int64_t started_at = int64_t(std::time(nullptr));
  const update_decision update = start_update_check(updates, s, settings_dirty, started_at, hidden);
  use_language(s);

  if (s.dirty) settings::write(s, settings_path);
  apply_command_line(options, s);
  set_pc_way(!s.arcade_mode);

  const romset_loader load = [&](const std::string& path, std::string& message) {
    set = romset::load(path, {find_assets(), data.folder});
    message = set.message;
    return set.complete;
  };

  int exit_code = 0;
  bool have_set = false;
  bool restart_on_exit = false;
  pello::start second;
  if (data.find_roms) {
    rom_folder_choice roms = find_rom_folder(options, std::getenv("ZK2_ROMS"), s, data.folder);
    if (!roms.folder.empty())
      say("ROM folder (" + roms.label + "): " + roms.folder + "\n");
    else
      say("ROM folder: " + data.folder + "/roms\n");

    second = second_game_start(options, data.folder, roms.folder, find_assets(), argc, argv);
    second.updates = &updates.checker;
    if (update.start) second.update_checked = started_at;
    if (runs_second_game(options, s.game)) {
      const int result = run_second_game(second, lock, mark, data.folder, s);
      if (result != 2) return result;
    }

    std::string link;
    if (!choose_roms(data.folder, roms.folder, load, zip, link)) {
      exit_code = hidden ? 1 : 0;
    } else {
      have_set = true;
      if (options.link.empty() && !link.empty()) options.link = link;
    }
  } else {
    std::string message;
    if (load(zip, message)) {
      have_set = true;
    } else {
      show_error(tr::raw(message));
      exit_code = 1;
    }
  }
  SDL_Joystick* test_stick = nullptr;
  if (have_set)
    exit_code = run_first_game(set, data.folder, settings_path, options, s, settings_dirty, script, mark, test_stick,
                               updates, second, restart_on_exit);

  // Shutdown: the running mark goes first, then what must survive is saved.
  links::stopped(data.folder);
  mark.folder.clear();
  if (settings_dirty && (!switches::quit_after_set() || switches::test_saves())) settings::write(s, settings_path);
  close_test_stick(test_stick);
  links::unlock_data_folder(lock);
  if (restart_on_exit) restart_for_other_game(argc, argv);
  if (online_exit_due()) online_exit(exit_code);
  return exit_code;
}
