// The second game's start-up: settings and language, the ROM sets, SDL's
// video, pads and sound, the window, the renderer with its GPU check, the
// board, the sound stream, the emulation thread and the menu.
#include <SDL3/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/files.h"
#include "base/workers.h"
#include "frame/build_info.h"
#include "frame/dialogs.h"
#include "frame/links.h"
#include "frame/paths.h"
#include "gpu/sdl_gpu.h"
#include "input/pads.h"
#include "pello/session.h"
#include "pello/text.h"

namespace fs = std::filesystem;

namespace pello {

namespace {

// The error_code overload keeps a missing or unreadable path from throwing: it reads as false, the
// same as a folder in the file's place.
bool regular_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

const char* env(const char* name) { return std::getenv(name); }

}  // namespace

// Weighs the marker an earlier start left behind, without touching the disk. A marker holding this
// same build's identity skips the gpu renderer. One with another identity, or an empty one, gives
// a line for the log and lets the renderer be tried again. When the gpu renderer isn't wanted, the
// marker has no say and d.line stays empty.
marker_decision decide_marker(bool want_gpu, bool marker_exists, const std::string& content, const std::string& build,
                              const std::string& marker_path) {
  marker_decision d;
  if (marker_exists && want_gpu) {
    if (content == build) {
      d.skipped = true;
      d.line = "Pello: SDL's gpu renderer: the last start closed while starting it (" + marker_path +
               "): SDL's usual renderer, the picture on the CPU (a new build tries it again)\n";
      return d;
    }
    d.line = "Pello: SDL's gpu renderer: " + (content.empty() ? std::string("an older build") : content) +
             " closed while starting it: this build tries it again\n";
  }
  d.try_gpu = want_gpu;
  return d;
}

session::session(const start& s) : st(s) {}

// The emulation thread works on the board and the shared state through plain pointers into this
// session, so it has to be stopped and joined before the members go. A start that failed early has
// no thread to join and passes straight through.
session::~session() {
  links::remove_at_immediate_end("");
  if (emu_thread.joinable()) {
    shared.stop.exchange(true);
    emu_thread.join();
  }
  if (trace_file) std::fclose(trace_file);
}

void session::say(const std::string& line) const { std::fputs(line.c_str(), stderr); }

namespace {

void show_start_failure(const std::string& why) {
  std::fprintf(stderr, "Pello: %s\n", why.c_str());
  message_box(SDL_MESSAGEBOX_ERROR, "Zorvak Pello", tr::line(tr::ZP_FAIL, {{"why", tr::raw(why)}}));
}

}  // namespace

// Builds the settings in layers, each over the one before: the defaults, the Steam Deck's own
// defaults, the settings file, then what this start was given. A value saved in the file therefore
// wins over the Steam Deck's, and a start option wins over both.
void session::read_settings() {
  settings = app_settings{};
  if (env("SteamDeck")) {
    settings.fullscreen = true;
    settings.scale = 2;
    settings.picture_shape = 2;
  }
  // Asked before the file is read, so that the session knows whether there was one at all.
  settings_existed = regular_file(settings_path);
  settings::read(settings, settings_path);
  if (st.update_checked > 0) {
    // The frame began a check at start: it counts for the day, whatever its answer.
    settings.update_checked = st.update_checked;
    settings_dirty = true;
  }
  if (regular_file(pello_dir + "/settings.ini"))
    say("Pello: " + pello_dir + "/settings.ini, an older build's, isn't read: Pello shares Zorvak 2's\n");

  // Kept as the file had it, before the lines below put this game's own window scale in its place.
  first_window_scale = settings.window_scale;
  if (settings.pello_window_scale >= 0) {
    settings.window_scale = settings.pello_window_scale;
  } else if (settings.window_scale > 0) {
    // 384 / 448 is 6 / 7, so the converted scale keeps the window's height about the same. A scale
    // of 3 gives 18 / 7 = 2; a scale of 1 would give 0, which the lower bound lifts back to 1.
    const int was = settings.window_scale;
    settings.window_scale = std::max(1, was * 6 / 7);
    say(format("Pello: Window size %dx of ZK2's 384 lines is %dx of Pello' 448\n", was, settings.window_scale));
  }
  // Options the start didn't give hold a value out of their range, 0 for the scale and -1 for the
  // others, and leave the setting alone.
  if (st.scale != 0) settings.scale = std::clamp(st.scale, 1, 6);
  if (st.picture_shape >= 0) settings.picture_shape = st.picture_shape;
  if (st.fullscreen >= 0) settings.fullscreen = st.fullscreen != 0;
  if (st.arcade_mode) settings.arcade_mode = true;
  if (st.volume >= 0) settings.volume = st.volume;
  if (st.music_volume >= 0) settings.music_volume = st.music_volume;
  if (st.effects_volume >= 0) settings.effects_volume = st.effects_volume;
  // A scale of 0 means automatic, and this must be noted before the clamp below turns it into 1.
  // build_picture_options() then replaces that 1 with a scale fitted to the window's height.
  scale_fixed = settings.scale > 0;
  auto_scale = 0;
  settings.scale = std::clamp(settings.scale, 1, 6);
  settings.picture_shape = std::clamp(settings.picture_shape, 0, 4);
  shape = settings.picture_shape;
}

// These switches are read before SDL starts and before the emulation thread runs, so the
// recording's limit and flag are already in the shared state when wire_sound() and the thread look
// at them.
void session::read_test_switches_early() {
  record = read_record_switches(env);
  if (!record.folder.empty()) {
    std::error_code ec;
    fs::create_directories(record.folder, ec);
    shared.record_limit.store(record.from);
    shared.recording.store(true);
  }
  // -1 stands for no frame given, since 0 is a number the switch itself could hold.
  quit_after = env("ZK2_QUIT_AFTER") ? std::atoll(env("ZK2_QUIT_AFTER")) : -1;
  test_saves = env("ZK2_TEST_SAVES") != nullptr;
  pace_log = env("ZK2_PELLO_FPS") || env("ZK2_PACE_LOG");
  const char* reset_at = env("ZK2_TEST_RESET_AT") ? env("ZK2_TEST_RESET_AT") : env("ZK2_RESET_AT");
  if (reset_at) test_reset_at = int64_t(std::strtoull(reset_at, nullptr, 10));
}

// Needs SDL's gamepad part already started, as it attaches a virtual joystick and asks SDL for the
// names of keys and buttons. The parsers get those lookups as functions and so need no SDL
// themselves.
void session::read_test_switches_late() {
  if (const char* keys = env("ZK2_TEST_KEYS"))
    test_keys = parse_test_keys(keys,
                                [](const std::string& name) { return int(SDL_GetScancodeFromName(name.c_str())); });
  if (const char* pad = env("ZK2_TEST_PAD")) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 26;
    // One bit for each of the 26 buttons, as the axis mask below has one for each of the 6 axes.
    // The button count matches the bound that parse_test_pad() puts on a button's number.
    desc.button_mask = 0x3FFFFFF;
    desc.axis_mask = 0x3F;
    desc.name = "ZK Pello Test Pad";
    test_pad_id = SDL_AttachVirtualJoystick(&desc);
    test_pad = test_pad_id ? SDL_OpenJoystick(test_pad_id) : nullptr;
    if (!test_pad) {
      say(std::string("test: a virtual pad: ") + SDL_GetError() + "\n");
    } else {
      say(std::string("test: a virtual pad: ") +
          (SDL_IsGamepad(test_pad_id) ? "a gamepad to SDL" : "not a gamepad to SDL") + "\n");
    }
    test_pad_events = parse_test_pad(
        pad, [](const std::string& name) { return int(SDL_GetGamepadButtonFromString(name.c_str())); });
  }
}

// Picks the renderer in three steps: what is wanted, what the marker of an earlier start allows,
// then SDL's usual renderer if the gpu one was skipped or failed. Only a failure of the usual one
// ends the start. A reason for falling back is noted for the player on the way.
bool session::choose_renderer() {
  // The environment overrides the setting: "gpu" is 1, "auto" is 2 and any other word is 0, the
  // picture on the CPU.
  if (const char* c = env("ZK2_3D"))
    choice_3d = std::strcmp(c, "gpu") == 0 ? 1 : std::strcmp(c, "auto") == 0 ? 2 : 0;
  else
    choice_3d = std::clamp(settings.renderer_3d, 0, 2);
  // A driver named through SDL's own variable is left to SDL: then neither the marker nor the gpu
  // renderer comes into play.
  want_gpu = choice_3d != 0 && !env("SDL_RENDER_DRIVER") && !env("ZK2_NO_GPU_RENDERER");
  gpu_marker_pending.clear();
  gpu_skipped_by_marker = gpu_renderer_tried = false;

  const std::string build = build_info::identity();
  SDL_PathInfo info;
  const bool marker = SDL_GetPathInfo(gpu_marker_path.c_str(), &info);
  std::string content;
  if (marker && want_gpu) {
    std::vector<uint8_t> bytes;
    // The read is bounded at 4096 bytes, since the marker holds no more than a build's identity. A
    // problem is logged and the start goes on with whatever was read.
    const file_read r = read_regular_file(gpu_marker_path, bytes, 4096);
    if (const std::string problem = read_problem_line(gpu_marker_path, r); !problem.empty()) say("Pello: " + problem);
    content.assign(bytes.begin(), bytes.end());
  }
  const marker_decision d = decide_marker(want_gpu, marker, content, build, gpu_marker_path);
  if (!d.line.empty()) say(d.line);
  if (d.skipped) {
    gpu_skipped_by_marker = true;
    note_renderer_fallback(tr::CPU_WHY_CLOSED, tr::CPU_TODO_RETRY);
  }
  SDL_Renderer* r = nullptr;
  if (d.try_gpu) {
    std::error_code ec;
    fs::create_directories(pello_dir, ec);
    // The marker reaches the disk before the driver is asked, so that it
    // outlives a process the driver kills.
    // (Whole by a temporary file: whatever was in its place is replaced.)
    if (write_file_atomic(gpu_marker_path, build.data(), build.size())) gpu_marker_pending = gpu_marker_path;
    gpu_renderer_tried = true;
    r = SDL_CreateRenderer(win.window, "gpu");
    if (!r) {
      say(std::string("Pello: SDL's gpu renderer: ") + SDL_GetError() +
          " (SDL's usual renderer, the picture on the CPU)\n");
      note_renderer_fallback(tr::CPU_WHY_RENDERER, tr::CPU_TODO_UPDATE_MAC);
    }
  }
  // Reached with no renderer when the gpu one wasn't wanted, was skipped by the marker or failed.
  // The null name lets SDL choose.
  if (!r) r = SDL_CreateRenderer(win.window, nullptr);
  if (!r) {
    show_start_failure(std::string("couldn't start the graphics: ") + SDL_GetError());
    return false;
  }
  win.renderer = r;
  if (!SDL_SetRenderVSync(r, settings.vsync != 0 ? 1 : 0))
    say(format("vsync %s: not taken (%s)\n", settings.vsync != 0 ? "on" : "off", SDL_GetError()));
  SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  // Null unless the renderer is SDL's gpu one. From here on a null gpu_device is how the later
  // steps, and the board's making, know that the picture is drawn on the CPU.
  gpu_device = SDL_GetPointerProperty(SDL_GetRendererProperties(r), SDL_PROP_RENDERER_GPU_DEVICE_POINTER, nullptr);
  return true;
}

// Takes the marker away once the gpu renderer has proved itself. gpu_marker_pending is set only
// when this run wrote the marker, so a marker that made this run skip the renderer stays on the
// disk. A second call finds the path empty and does nothing.
void session::remove_gpu_marker() {
  if (gpu_marker_pending.empty()) return;
  links::remove_at_immediate_end("");
  SDL_RemovePath(gpu_marker_pending.c_str());
  gpu_marker_pending.clear();
}

// The first reason wins: a later step that also falls back finds why_en filled and leaves the
// notice as it is. With a driver chosen through SDL's variable there is nothing to explain to the
// player.
void session::note_renderer_fallback(tr::text why, tr::text what) {
  if (!notice.why_en.empty() || env("SDL_RENDER_DRIVER")) return;
  notice.why = tr::line(why);
  notice.what_to_do = tr::line(what);
  notice.why_en = notice.why.en();
  notice.pending = true;
}

void session::build_picture_options() {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(win.window, &w, &h);
  // auto_scale keeps the scale that was picked automatically beside the setting; it stays 0 when
  // the scale is a fixed one.
  if (!scale_fixed) {
    settings.scale = auto_scale = scale_for_height(h);
  }
  options.scale = settings.scale;
  options.aspect = shape_aspect(shape, w, h);
  options.tarv_quirks_off = true;
  if (const char* v = env("ZK2_PELLO_3D")) settings.crisp_3d = std::atoi(v) != 0;
  if (const char* v = env("ZK2_PELLO_SMOOTH")) settings.smooth_motion = std::atoi(v) != 0;
  // The setting counts the other way round from the switch: 0 is antialiasing on and 1 is off. So
  // a switch of 1 stores 0, and edge_aa below comes out true.
  if (const char* v = env("ZK2_PELLO_AA")) settings.antialiasing = std::atoi(v) != 0 ? 0 : 1;
  if (const char* v = env("ZK2_PELLO_SHARP")) settings.sharp_texels = std::atoi(v) != 0;
  if (const char* v = env("ZK2_PELLO_ARCADE_SHADOWS")) settings.arcade_shadows = std::atoi(v) != 0;
  options.models_3d = settings.crisp_3d;
  options.smooth = settings.smooth_motion;
  options.sharp_texels = settings.sharp_texels;
  options.edge_aa = settings.antialiasing == 0;
  options.backdrop_filter = settings.background_filter;
  options.arcade_shadows = settings.arcade_shadows;
}

// Applies to Auto alone: a player who chose the GPU outright keeps a software device. Clearing
// gpu_device is enough to move the picture to the CPU, as the self-check then returns at once and
// the board is made without a device.
void session::auto_on_software_device() {
  if (choice_3d != 2 || !gpu_device) return;
  // A Vulkan device of the CPU's type is a software rasteriser, not a GPU:
  // the board's own CPU renderer is far faster there.
  const sdl_gpu::device_names device = sdl_gpu::names_of(static_cast<SDL_GPUDevice*>(gpu_device));
  if (!device.cpu) return;
  say("Pello: Auto: the GPU renderer's device (" + (device.name.empty() ? std::string("?") : device.name) +
      ") is a software one on the CPU: the picture on the CPU\n");
  note_renderer_fallback(tr::CPU_WHY_NO_DRIVER, tr::CPU_TODO_INSTALL);
  gpu_device = nullptr;
}

// Compares a picture of the GPU with the CPU's, using the options the board will be made with, so
// it must come after build_picture_options() and before the board. On a difference only gpu_device
// is dropped; SDL's renderer stays and shows the CPU's picture.
void session::run_gpu_self_check() {
  if (!gpu_renderer_tried || !gpu_device) return;
  const double t0 = steady_now();
  std::string message;
  bool same = host::self_check_zk_pello(gpu_device, options, message);
  const double ms = (steady_now() - t0) * 1000;
  // The switch lets a test walk the failing path on a machine whose check passes.
  if (same && !env("ZK2_PELLO_CHECK_WRONG")) {
    say(format("Pello: the GPU's start-up self-check at %dx: %s (%.0f ms)%s\n", options.scale, "the same as the CPU's",
               ms, ""));
    return;
  }
  if (same) message = "ZK2_PELLO_CHECK_WRONG: taken as wrong";
  say(format("Pello: the GPU's start-up self-check at %dx: %s (%.0f ms)%s\n", options.scale, message.c_str(), ms,
             ": the picture on the CPU for this run"));
  gpu_check_failed = true;
  note_renderer_fallback(tr::CPU_WHY_WRONG, tr::CPU_TODO_UPDATE_MAC);
  gpu_device = nullptr;
}

// Asks the board itself: it has a CPU picture to hand out only when it draws there. False before
// the board exists.
bool session::picture_on_cpu() {
  int w = 0, h = 0;
  return board && board->cpu_picture(&w, &h) != nullptr;
}

// Everything in emu is filled before the thread is created, because the thread reads it from its
// first moment. From then on the board is in use on that thread, and changes to the game's options
// go through the shared state.
void session::start_emulation() {
  emu.board = board.get();
  emu.shared = &shared;
  emu.nvram_bytes = nvram_bytes;
  emu.script = &script;
  emu.audio_stream = audio_stream;
  emu.quit_after = quit_after;
  emu.boot_hidden = boot_hidden;
  emu.launch_time = launch_time;
  emu.record_from = record.from;
  emu.hidden = hidden;
  emu.log_inputs = env("ZK2_TEST_INPUTS") != nullptr;
  emu_thread = std::thread([this] { emulation_loop(emu); });
}

// The paths of this game's files, the settings and the menus' language.
void session::read_start_settings() {
  hidden = env("ZK2_HIDDEN") != nullptr;
  launch_time = steady_now();
  pello_dir = st.data_folder + "/pello";
  settings_path = st.data_folder + "/settings.ini";
  nvram_path = pello_dir + "/nvram.sav";
  coins_path = pello_dir + "/arcade_coins";
  gpu_marker_path = pello_dir + "/gpu-start.crashed";
  say("Game > Version: Zorvak Pello (the WK-Z board); its saves in " + pello_dir + ", its settings Zorvak 2's " +
      settings_path + "\n");
  read_settings();

  // The language is set this early because the failure boxes of the later steps already take their
  // text from it.
  tr::choice language = 0;
  tr::choice_from(settings.language, language);
  tr::set(tr::resolve(language));
}

// The scripted run's events, when there is one; false when they don't load.
bool session::load_script() {
  if (const char* path = env("ZK2_SCRIPT")) {
    std::string error;
    if (!script.load(path, error)) {
      say("Pello: " + error + "\n");
      return false;
    }
    say(format("Pello: script %s, %zu events to frame %llu\n", path, script.events.size(),
               (unsigned long long)script.end_frame));
  }
  return true;
}

// SDL's video, gamepads (and their mappings) and sound; false without video.
bool session::start_sdl() {
  // Video is the one part the game can't do without. Missing gamepads or sound are logged and the
  // start goes on.
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
    show_start_failure(std::string("couldn't start the video: ") + SDL_GetError());
    return false;
  }
  // Lets a test's virtual pad be heard while the window is in the background. The hint is set
  // before the gamepads start, so that it holds from their first event.
  if (env("ZK2_TEST_PAD")) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) say(std::string("no gamepads: ") + SDL_GetError() + "\n");
  for (const std::string& file : pads::mapping_files(st.data_folder, program_folder())) pads::add_mapping_file(file);
  pads::add_stored_mappings(settings.pad_mapping);
  pads::map_unknown();
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) say(std::string("no sound: ") + SDL_GetError() + "\n");
  return true;
}

// The window and its renderer; false (SDL closed) when either fails.
bool session::open_window() {
  // Set before the window opens, so that what the opening has to say reaches the log too.
  win.log = [this](const std::string& line) { say(line); };
  std::string why;
  if (!win.open(settings, settings.fullscreen, "Zorvak Pello", why)) {
    show_start_failure("couldn't open the window: " + why);
    SDL_Quit();
    return false;
  }
  std::snprintf(win.ws.title, sizeof win.ws.title, "Zorvak Pello");
  // choose_renderer() has already told the player why it failed, so only the tidying up is left
  // here.
  if (!choose_renderer()) {
    win.close_window();
    SDL_Quit();
    return false;
  }
  return true;
}

// The settings the board plays by.
void session::hand_game_options() {
  shared.game_options.aspect = options.aspect;
  shared.game_options.parallax = settings.backdrop_turns;
  shared.game_options.game_fixes = true;
  shared.game_options.attract_effects = true;
  shared.game_options.cheat_mode = settings.infinite_energy;
  shared.game_options.cheat_one_hit = settings.one_hit_ko;
  shared.game_options.cheat_no_time = settings.no_time_limit;
  shared.game_options.cheat_level = settings.ring_cheat;
  shared.game_options.free_play_notices = !settings.arcade_mode;
  board->set_game_options(shared.game_options);
  board->set_volumes(float(settings.music_volume) / 100.0f, float(settings.effects_volume) / 100.0f);
  board->set_fixed_clock(!record.folder.empty());
  shared.options_changed.store(false);
}

void session::open_audio() {
  if (st.sound) {
    const SDL_AudioSpec spec = {SDL_AUDIO_F32, 2, board->sample_rate()};
    audio_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (audio_stream) {
      // A hidden run still feeds the device but at gain 0, so its sound takes the same path as a
      // visible run's.
      SDL_SetAudioStreamGain(audio_stream, hidden ? 0.0f : 1.0f);
      SDL_ResumeAudioStreamDevice(audio_stream);
    }
  }
  if (!audio_stream) say(std::string("no audio: ") + SDL_GetError() + "\n");

  if (const char* wav = env("ZK2_TEST_WAV")) test_wav.open(wav, wav_float_stereo);
}

// The board's sound through the sink: to the device, the recording and the
// test's wave file.
void session::wire_sound() {
  // The sink keeps pointers to the shared flags rather than copies, so it follows fast forward,
  // the hidden boot and the recording as they change during play.
  sink.master_gain.store(sound_sink::gain_of_volume(settings.volume));
  sink.sample_rate = board->sample_rate();
  sink.test_wav = &test_wav;
  sink.record_started = &shared.record_started;
  sink.fast = &shared.fast;
  sink.booting = &shared.booting;
  sink.recording = &shared.recording;
  // Without a device the function stays empty, and the sink tests for that before it queues.
  if (audio_stream)
    sink.queue = [this](const float* data, int bytes) { SDL_PutAudioStreamData(audio_stream, data, bytes); };
  sink.log = [](const char* line) { std::fputs(line, stderr); };
  if (!record.folder.empty())
    rec = std::make_unique<recorder>(
        record, [this](const std::string& line) { say(line); }, "ffmpeg", wav_float_stereo);
  if (rec)
    sink.record_sound = [this](const float* data, size_t bytes) {
      // The sound arrives on the emulation thread while the recorder is also reached from
      // elsewhere, so each batch is added under the recorder's lock.
      std::lock_guard<std::mutex> lock(record_lock);
      rec->add_sound(data, bytes);
    };
  // Set last, when the sink's fields are filled: from here each batch the board makes goes through
  // it.
  board->audio_out = [this](const float* samples, int frames) { sink(samples, frames); };
}

// What the emulation thread finds in the shared state at its start.
void session::reset_shared() {
  shared.input.clear_thread_state();
  shared.input.auto_coin.store(!settings.arcade_mode);
  shared.arcade_mode.store(settings.arcade_mode);
  handed_arcade_mode = settings.arcade_mode;
  shared.stop.store(false), shared.hold.store(false), shared.reset_request.store(false);
  shared.measured_rate.store(0), shared.frame_published.store(0);
  shared.nvram_out.clear();
  shared.nvram_dirty = false;
}

// The test run's scripted menu keys, captures and trace.
void session::read_test_captures() {
  if (const char* keys = env("ZK2_MENU_KEYS")) menu_keys = parse_menu_keys(keys);
  std::multimap<uint64_t, std::string> script_shots = script.shots;
  shots_at = parse_picture_shots(env("ZK2_PELLO_SHOT_AT") ? env("ZK2_PELLO_SHOT_AT") : "", script_shots);
  window_shots_at = parse_window_shots(env("ZK2_WINDOW_SHOT_AT") ? env("ZK2_WINDOW_SHOT_AT") : "");
  if (const char* trace = env("ZK2_PELLO_TRACE")) {
    // Stays open for the whole run and is closed by the destructor. When it can't be opened the
    // pointer is null and there is no trace.
    trace_file = std::fopen(trace, "w");
    if (trace_file) std::fputs("# pass present_ms show_at_ms frames_run kind note\n", trace_file);
  }
}

void session::log_start() {
  const char* renderer_name = SDL_GetRendererName(win.renderer);
  say(format("Pello: %dx, %s, renderer %s, backdrop %s, 3D models %s, smooth motion %s, antialiasing %s, texels %s\n",
             settings.scale, shape_name(shape), renderer_name ? renderer_name : "?",
             settings.backdrop_turns ? "turns with the camera" : "as the arcade",
             settings.crisp_3d ? "crisp (their own 3D)" : "as the arcade's PXU1",
             settings.smooth_motion && !picture_on_cpu() ? "on (a picture each refresh)" : "off",
             settings.antialiasing == 0 ? "low (edges smoothed after drawing)" : "off",
             settings.sharp_texels ? "smooth edges" : "as the arcade's"));
  log_render_state("the start");
}

// Returns -1 when the game is ready to run, and otherwise the code run() hands back: 1 for a
// failed start, 2 when this game can't be played and Zorvak 2 is to start instead.
int session::start_up() {
  read_start_settings();
  if (!load_script()) return 1;
  read_test_switches_early();

  rom_folder_found = find_files(st, &start_error);
  // Checked before SDL opens anything, so this way out has no window to close. The choice of this
  // game is forgotten so that the next start doesn't end here again.
  if (rom_folder_found.empty()) {
    say("Pello: " + start_error + ": Zorvak 2 instead\n");
    const auto [file, what] = zip_not_a_file(st);
    message_box(SDL_MESSAGEBOX_INFORMATION,
                what.empty() ? tr::line(tr::ZP_FILES_GONE, {{"folder", tr::raw(copy_to(st))}})
                             : tr::line(tr::ZP_FILE_NOT_A_FILE, {{"file", tr::raw(file)}, {"what", tr::raw(what)}}));
    forget_game_choice(settings_path);
    return 2;
  }

  if (!start_sdl() || !open_window()) return 1;
  colours.use_renderer(win.renderer, [this](const std::string& line) { say(line); });
  // The order matters: the options need the window's size, the self-check needs the options, and
  // both checks may clear gpu_device before the board is made with it.
  build_picture_options();
  auto_on_software_device();
  run_gpu_self_check();

  board = host::make_zk_pello(rom_folder_found, gpu_device, options, start_error, st.interp);
  if (!board) {
    show_start_failure(start_error);
    win.close_window();
    SDL_Quit();
    forget_game_choice(settings_path);
    return 2;
  }
  // A device was there and passed the checks, yet the board draws on the CPU: the player is told
  // that too.
  if (gpu_renderer_tried && gpu_device && picture_on_cpu())
    note_renderer_fallback(tr::CPU_WHY_NO_RENDERER, tr::CPU_TODO_UPDATE_MAC);

  hand_game_options();
  open_audio();
  // The boot is hidden only in home play, when the start didn't ask to see it and no script runs.
  // The flag is stored before the thread starts, so the sink holds back the boot's sound from the
  // first batch.
  boot_hidden = !settings.arcade_mode && !st.show_boot && !env("ZK2_SCRIPT");
  shared.booting.store(boot_hidden);
  wire_sound();
  reset_shared();

  // The saves and the play style reach the board before its thread starts; the coins come from the
  // saves, so they are read first.
  read_saves();
  board->set_play_style(!settings.arcade_mode, coins);
  if (env("ZK2_PERF")) settings.frame_timings = true;

  start_emulation();
  read_test_switches_late();

  open_pads();
  if (settings.fullscreen && !settings.fullscreen_exclusive && settings.fullscreen_window) {
    // Going fullscreen at the start isn't a change the player made, so the mark for unsaved
    // settings is put back. It may already be set, by the update check's date for one, and so is
    // restored rather than cleared.
    const bool was = settings_dirty;
    set_fullscreen(true);
    settings_dirty = was;
  }
  fit_window_size();
  set_plain_title();
  install_menu();

  read_test_captures();
  log_start();
  return -1;
}

int session::run() {
  // Any value from 0 up ends the run here without the loop or shutdown(); the destructor then does
  // what tidying is left.
  const int early = start_up();
  if (early >= 0) return early;
  loop();
  shutdown();
  return result;
}

}  // namespace pello

namespace pello {

int run(const start& s) {
  session run(s);
  return run.run();
}

}  // namespace pello
