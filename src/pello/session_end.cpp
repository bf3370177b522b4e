// The second game's saves and its end: the NVRAM, the kept coin setting and
// the settings written whole, the threads and SDL let go in reverse order,
// and the restart into the first game when the player chose it.
#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/files.h"
#include "frame/dialogs.h"
#include "frame/links.h"
#include "pello/session.h"
#include "wkz/board.h"

namespace pello {

namespace {

// The error code overload keeps a failure from throwing, and the code is dropped: a folder that
// couldn't be made shows as the failed write after it.
void make_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}

}  // namespace

void session::read_saves() {
  nvram_bytes.clear();
  // The limit is one byte past the board's size, so a longer file can't pass for one of the right
  // size.
  const file_read r = read_regular_file(nvram_path, nvram_bytes, wkz::board::nvram_size + 1);
  nvram_odd = r.ok() && r.size != wkz::board::nvram_size;
  if (nvram_odd) {
    // Not the board's save: the board starts with its defaults, and the save
    // that replaces the file moves it aside first.
    say("Pello: " + nvram_path + ": " + std::to_string(r.size) + " bytes, not the " +
        std::to_string(wkz::board::nvram_size) + " of the board's NVRAM: its defaults instead, and the file kept " +
        "aside before a save replaces it\n");
  } else if (const std::string problem = read_problem_line(nvram_path, r); !problem.empty()) {
    say("Pello: " + problem);
  }
  // -1 stands for no kept setting. It stays when the file is missing, holds no number at its start
  // or holds one outside -1 to 2147483647: "3" gives 3, "abc" leaves -1.
  coins = -1;
  std::vector<uint8_t> bytes;
  const file_read c = read_regular_file(coins_path, bytes, 64);
  if (c.ok()) {
    const std::string text(bytes.begin(), bytes.end());
    long v = 0;
    if (std::sscanf(text.c_str(), "%ld", &v) == 1 && v >= -1 && v <= 2147483647l) coins = v;
  } else if (const std::string problem = read_problem_line(coins_path, c); !problem.empty()) {
    say("Pello: " + problem);
  }
}

// Takes the waiting bytes out under the lock and writes them after its release, so a slow disk
// doesn't hold up another thread that needs nvram_lock. The failures list may be null: the save
// once a minute has none, the one at shutdown does.
void session::save_nvram(end_saves* failures) {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> lock(shared.nvram_lock);
    if (!shared.nvram_dirty) return;
    bytes = std::move(shared.nvram_out);
    shared.nvram_out.clear();
    shared.nvram_dirty = false;
  }
  make_folder(pello_dir);
  if (nvram_odd) {
    const std::string kept = keep_aside(nvram_path, "wrong-size");
    // No new name with ENOENT means there was no file to move, so the save goes on. With another
    // error the old file is still there and must not be overwritten.
    if (kept.empty() && errno != ENOENT) {
      // Copied at once, because the calls below may change errno.
      const int why = errno;
      say("Pello: couldn't move " + nvram_path + " aside (" + std::strerror(why) + "): it isn't replaced\n");
      if (failures) failures->failed(nvram_path, std::strerror(why));
      save_failures.failed(save_notices::nvram);
      return;
    }
    if (!kept.empty()) say("Pello: " + nvram_path + " kept as " + kept + "\n");
    // Cleared only once the odd file is out of the way. After a failed move it stays set, and the
    // next save tries the move again.
    nvram_odd = false;
  }
  if (write_file_atomic(nvram_path, bytes.data(), bytes.size())) return;
  if (failures) failures->failed(nvram_path, std::strerror(errno));
  say("Pello: couldn't save " + nvram_path + "\n");
  save_failures.failed(save_notices::nvram);
}

// Writes only a setting that differs from the one on disk. A run with quit_after set skips it even
// when shutdown runs the other saves for test_saves. The member coins changes only after a good
// write, so a failed one is tried again at the next call.
void session::save_coins(end_saves* failures) {
  const int64_t c = board->saved_coin_setting();
  if (c == coins || quit_after >= 0) return;
  const std::string text = std::to_string(c) + "\n";
  make_folder(pello_dir);
  if (write_file_atomic(coins_path, text.data(), text.size())) {
    coins = c;
  } else {
    if (failures) failures->failed(coins_path, std::strerror(errno));
    save_failures.failed(save_notices::nvram);  // the game's own setting, kept aside
  }
}

// Writes a changed copy and leaves the live settings alone. Both games share the file: with
// first_window_scale 3 and a scale of 2 here, it gets window_scale 3 and pello_window_scale 2.
bool session::save_settings(end_saves* failures) {
  app_settings copy = settings;
  copy.pello_window_scale = settings.window_scale;
  copy.window_scale = first_window_scale;
  if (!scale_fixed && copy.scale == auto_scale) copy.scale = 0;
  // Without a settings file at the start, the version written is at most 4: 6 becomes 4, 3 stays
  // 3.
  if (!settings_existed) copy.settings_version = std::min(copy.settings_version, 4);
  if (settings::write(copy, settings_path)) return true;
  if (failures) failures->failed(settings_path, std::strerror(errno));
  std::error_code ec;
  save_failures.failed(save_notices::settings, !std::filesystem::is_regular_file(settings_path, ec));
  return false;
}

// Works on the file, not on the session's settings, and doesn't write when no game is named there.
void session::forget_game_choice(const std::string& settings_path) {
  app_settings s;
  settings::read(s, settings_path);
  if (s.game.empty()) return;
  s.game.clear();
  if (!settings::write(s, settings_path)) std::fprintf(stderr, "Pello: couldn't save %s\n", settings_path.c_str());
}

void session::shutdown() {
  // The stop request goes before the join, and the join before everything below: the board, the
  // recorder and the trace may be touched only once the emulation thread has ended.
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
  // Needs the window still open, and comes before the saves so that a new place is written with
  // them.
  if (win.remember_window_place(settings)) settings_dirty = true;
  if (quit_after < 0 || test_saves) {
    // What can't be saved is told before the window closes (or to standard
    // error after a quit signal).
    end_saves unsaved;
    save_nvram(&unsaved);
    save_coins(&unsaved);
    // A missing file is written even with nothing changed.
    if (settings_dirty || !std::filesystem::exists(settings_path)) {
      settings.picture_shape = shape;
      if (save_settings(&unsaved)) settings_dirty = false;
    }
    unsaved.tell(links::quit_signal() != 0, "Zorvak Pello");
  }
  if (wizard) wizard.reset();
  menu.reset();
  // Textures belong to the renderer, so they go before the window closes, and SDL_Quit waits until
  // the pads and the audio stream are closed too.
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
    // Has to follow the save above, which writes the whole settings and would put the game's name
    // back. The restart then reads a file without it.
    forget_game_choice(settings_path);
    restart_for_other_game(st.argc, st.argv);
  }
}

}  // namespace pello
