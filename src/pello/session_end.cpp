// The second game's saves and its end: the NVRAM, the kept coin setting and
// the settings written whole, the threads and SDL let go in reverse order,
// and the restart into the first game when the player chose it.
#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "frame/dialogs.h"
#include "pello/session.h"

namespace pello {

namespace {

void make_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}

}  // namespace

void session::read_saves() {
  nvram_bytes.clear();
  if (std::FILE* f = std::fopen(nvram_path.c_str(), "rb")) {
    nvram_bytes.resize(32897);
    nvram_bytes.resize(std::fread(nvram_bytes.data(), 1, nvram_bytes.size(), f));
    std::fclose(f);
  }
  coins = -1;
  if (std::FILE* f = std::fopen(coins_path.c_str(), "r")) {
    long v = 0;
    if (std::fscanf(f, "%ld", &v) == 1 && v >= -1 && v <= 2147483647l) coins = v;
    std::fclose(f);
  }
}

void session::save_nvram() {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> lock(shared.nvram_lock);
    if (!shared.nvram_dirty) return;
    bytes = std::move(shared.nvram_out);
    shared.nvram_out.clear();
    shared.nvram_dirty = false;
  }
  make_folder(pello_dir);
  if (write_file_atomic(nvram_path, bytes.data(), bytes.size())) return;
  say("Pello: couldn't save " + nvram_path + "\n");
  save_failures.failed(save_notices::nvram);
}

void session::save_coins() {
  const int64_t c = board->saved_coin_setting();
  if (c == coins || quit_after >= 0) return;
  const std::string text = std::to_string(c) + "\n";
  make_folder(pello_dir);
  if (write_file_atomic(coins_path, text.data(), text.size()))
    coins = c;
  else
    save_failures.failed(save_notices::nvram);  // the game's own setting, kept aside
}

bool session::save_settings() {
  app_settings copy = settings;
  copy.pello_window_scale = settings.window_scale;
  copy.window_scale = first_window_scale;
  if (!scale_fixed && copy.scale == auto_scale) copy.scale = 0;
  if (!settings_existed) copy.settings_version = std::min(copy.settings_version, 4);
  if (settings::write(copy, settings_path)) return true;
  save_failures.failed(save_notices::settings);
  return false;
}

void session::forget_game_choice(const std::string& settings_path) {
  app_settings s;
  settings::read(s, settings_path);
  if (s.game.empty()) return;
  s.game.clear();
  if (!settings::write(s, settings_path)) std::fprintf(stderr, "Pello: couldn't save %s\n", settings_path.c_str());
}

void session::shutdown() {
  shared.stop.exchange(true);
  if (emu_thread.joinable()) emu_thread.join();
  std::fprintf(stderr, "Pello: stopped at frame %llu (%.1f frames a second at the end)\n",
               (unsigned long long)board->frame_count(), shared.measured_rate.load());
  test_wav.close();
  if (rec) {
    std::lock_guard<std::mutex> lock(record_lock);
    rec->end();
  }
  if (trace_file) std::fclose(trace_file);
  trace_file = nullptr;
  if (win.remember_window_place(settings)) settings_dirty = true;
  if (quit_after < 0 || test_saves) {
    save_nvram();
    save_coins();
    if (settings_dirty || !std::filesystem::exists(settings_path)) {
      settings.picture_shape = shape;
      if (save_settings()) settings_dirty = false;
    }
  }
  if (wizard) wizard.reset();
  menu.reset();
  release_textures();
  colours.release();
  remove_gpu_marker();
  board.reset();
  if (test_pad) {
    SDL_CloseJoystick(test_pad);
    SDL_DetachVirtualJoystick(test_pad_id);
    test_pad = nullptr;
  }
  for (SDL_Gamepad*& p : player_pads)
    if (p) SDL_CloseGamepad(p), p = nullptr;
  if (audio_stream) SDL_DestroyAudioStream(audio_stream);
  audio_stream = nullptr;
  win.close_window();
  SDL_Quit();
  if (switch_to_first) {
    forget_game_choice(settings_path);
    restart_for_other_game(st.argc, st.argv);
  }
}

}  // namespace pello
