/*
 * Brings a built board to the point where play can start, and loads the files that needs.
 * set_up_board runs the sequence: volumes and picture switches, backdrops, saved backup RAM and
 * EEPROM, the saver's baseline, then apply_game_settings, which writes the settings into the game,
 * resets it and may run the boot unseen. The order matters, since the settings are written over
 * the loaded NVRAM and take effect through the reset that follows. Files pass through a
 * size-limited read and are checked before the board gets them, and a bad one is logged and
 * skipped, so start-up goes on.
 */
#include "app/board_setup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/files.h"
#include "base/png.h"

// The decoder's own copy, its functions local to this file, its
// allocations held to the picture's bound, and only for the kinds of file
// backdrops are.
#define STBI_MALLOC(bytes) bounded_malloc(bytes)
// The decoder needs its allocate, resize and free replaced together. A block from the bounded
// allocator must go back through bounded_free, which stbi_image_free reaches by these macros.
#define STBI_REALLOC(p, bytes) bounded_realloc(p, bytes)
#define STBI_FREE(p) bounded_free(p)
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "frame/flags.h"
#include "frame/links.h"
#include "tesk2/tesk2a.h"

namespace {

using row = tesk2a::game_assignment;
constexpr row difficulty_row = row(2), version_row = row(5);

}  // namespace

// Example for the automatic scale: a 1920x1080 window with side 0 gives min(1440, 1080) = 1080,
// and 1080 / 384 - 0.1 = 2.71 rounds up to 3. Eight cores keep 3, four cores bring it down to 2.
int startup_render_scale(int scale_setting, int window_px_w, int window_px_h, int side, unsigned cores) {
  // A scale chosen by the player is held to 6 but not to the core count.
  if (scale_setting > 0) return std::min(scale_setting, 6);
  const double fit = std::min(double(window_px_w) * 372.0 / (496.0 + 2.0 * side), double(window_px_h));
  // The 0.1 is slack, so that a window slightly over a multiple of 384 doesn't go up a scale: 806
  // rows still give 2, 807 give 3.
  const int n = int(std::ceil(std::trunc(fit) / 384.0 - 0.1));
  const int cap = cores >= 8 ? 4 : cores >= 6 ? 3 : 2;
  return n < 2 ? 2 : std::min(cap, n);
}

// The buffer is written only on an exact size match; after none or odd_size it holds what it held
// before, so the caller's defaults survive.
saved_file load_saved_file(const std::string& path, uint8_t* buffer, size_t size, const log_line& log) {
  std::vector<uint8_t> bytes;
  // One byte more than wanted is allowed, so that a longer file shows itself by its length instead
  // of passing as a match.
  const file_read r = read_regular_file(path, bytes, size + 1);
  if (r.status == file_read::missing) return saved_file::none;
  if (!r.ok()) {
    if (log) log(read_problem_line(path, r));
    return saved_file::none;
  }
  if (bytes.size() == size) {
    std::memcpy(buffer, bytes.data(), size);
    return saved_file::loaded;
  }
  if (log)
    log(path + ": " + std::to_string(r.size) + " bytes, not the " + std::to_string(size) +
        " the game keeps there: not loaded, and kept aside before a save replaces it\n");
  return saved_file::odd_size;
}

bool background_size_fits(int width, int height) {
  return width >= 1 && height >= 1 && width <= background_max_width && height <= background_max_height &&
         int64_t(width) * height <= background_max_pixels;
}

// The checks run from cheap to costly: file size, format, header size, PNG structure, then the
// decode. Each early return leaves pixels empty, and status stays undecodable unless a step sets
// it.
background_picture decode_background(const uint8_t* bytes, size_t size) {
  background_picture p;
  // This limit also keeps the int(size) casts below in range.
  if (size > size_t(background_max_file)) return p;
  if (size == 0) {
    p.why = "the file is empty";
    return p;
  }
  // Another kind of picture is refused unread: some cost many times their
  // picture's memory from a small file.
  p.why = picture_format_refusal(bytes, size, {"PNG", "JPEG"});
  if (!p.why.empty()) {
    p.status = background_picture::refused;
    return p;
  }
  // The size from the header, before anything is decoded; a PNG's also when
  // the decoder won't size it.
  int n = 0;
  const bool sized = stbi_info_from_memory(bytes, int(size), &p.width, &p.height, &n) != 0;
  if (!sized) p.why = decoder_refusal(stbi_failure_reason(), 0, 0);
  // When only the PNG header could be read, the size check still runs, so an oversized PNG is
  // reported as too large and not as unreadable.
  if (!sized && !png_header_size(bytes, size, p.width, p.height)) return p;
  if (!background_size_fits(p.width, p.height)) {
    // The decoder's reason is dropped because the caller words the too_large message from the
    // width and height.
    p.why.clear();
    p.status = background_picture::too_large;
    return p;
  }
  // The size would fit but the decoder refused the header; why still holds its reason.
  if (!sized) return p;
  p.why = png_refusal(bytes, size);
  if (!p.why.empty()) {
    p.status = background_picture::refused;
    return p;
  }
  int w = 0, h = 0;
  unsigned char* rgba = nullptr;
  {
    // The allocation bound is derived from the header's size and the file's length, and its object
    // lives for this one decode only.
    const decoder_bound bound(decoder_allocation_bound(p.width, p.height, size));
    rgba = stbi_load_from_memory(bytes, int(size), &w, &h, &n, 4);
  }
  if (!rgba) {
    p.why = decoder_refusal(stbi_failure_reason(), p.width, p.height);
    return p;
  }
  // The copy below and the caller's messages rely on one size, so a decode that differs from its
  // header is dropped, with its memory freed first.
  if (w != p.width || h != p.height) {
    stbi_image_free(rgba);
    p.why = "it decodes to " + std::to_string(w) + "x" + std::to_string(h) + ", not the " + std::to_string(p.width) +
            "x" + std::to_string(p.height) + " of its header";
    return p;
  }
  p.pixels.resize(size_t(w) * size_t(h));
  // The decoder was asked for four channels, so each pixel is R, G, B, A bytes whatever the file
  // held. Bytes 10 20 30 FF (hex) become 0xFF102030.
  for (size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = uint32_t(rgba[4 * i + 3]) << 24 | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 |
                  rgba[4 * i + 2];
  stbi_image_free(rgba);
  p.status = background_picture::decoded;
  return p;
}

// A file that is missing, unreadable or refused moves on to the next extension. The first one that
// decodes ends the search for its name, even when take declines it, and only accepted ones are
// counted.
int load_backgrounds(const std::vector<std::string>& names, const std::string& folder, const take_screen& take,
                     const std::function<void(const std::string&)>& log) {
  int taken = 0;
  for (const std::string& name : names)
    for (const char* ext : {".png", ".jpg", ".jpeg"}) {
      const std::string path = folder + "/" + name + ext;
      std::vector<uint8_t> bytes;
      const file_read r = read_regular_file(path, bytes, background_max_file);
      if (!r.ok() || r.cut) {
        // A missing file stays quiet, because trying three extensions per name makes absence
        // normal.
        if (log && r.status != file_read::missing)
          log(r.cut ? "background: " + path + " is larger than " + std::to_string(background_max_file >> 20) +
                          " MB: not used\n"
                    : "background: " + read_problem_line(path, r));
        continue;
      }
      const background_picture p = decode_background(bytes.data(), bytes.size());
      if (p.status == background_picture::too_large && log)
        log("background: " + path + " is " + std::to_string(p.width) + "x" + std::to_string(p.height) +
            ", larger than the picture it fills (at most " + std::to_string(background_max_width) + "x" +
            std::to_string(background_max_height) + ", " + std::to_string(background_max_pixels) +
            " pixels): not used\n");
      if (p.status != background_picture::too_large && !p.why.empty() && log)
        log("background: " + path + ": " + p.why + ": not used\n");
      if (p.status != background_picture::decoded) continue;
      if (take(name, p.pixels.data(), p.width, p.height)) {
        ++taken;
        if (log) log("background: " + path + " (" + std::to_string(p.width) + "x" + std::to_string(p.height) + ")\n");
      }
      break;
    }
  return taken;
}

// Can run again on a board already in use: it clears the boot state it depends on and resets the
// board itself. settings_dirty is only ever set here, never cleared, so earlier unsaved changes
// aren't lost.
void apply_game_settings(game_settings_context& c) {
  tesk2a& b = c.board;
  app_settings& s = c.s;
  b.bit14_flag = false;

  // A negative assignment means the settings block can't be read yet. The game is run for up to
  // 120 frames until it can, and only then are the version and rounds defaults applied, so an
  // existing block keeps the player's values.
  if (b.assignment(difficulty_row) < 0) {
    b.reset();
    for (int i = 0; i < 120 && b.assignment(difficulty_row) < 0 && !links::quit_signal(); ++i) {
      b.run_frame();
      b.samples.clear();
    }
    if (b.assignment(version_row) == 0) b.set_assignment(version_row, 1);
    b.set_assignment(row::vs_rounds, 3);
  }
  if (s.board_migration_due) {
    // Cleared whether or not the value was 2, so the move happens once and a later choice of 2
    // rounds stays.
    s.board_migration_due = false;
    c.settings_dirty = true;
    if (b.assignment(row::vs_rounds) == 2 && b.set_assignment(row::vs_rounds, 3)) {
      if (c.log) c.log("settings: Rounds to win (vs player) 2 (the old default) moved to 3, the new one\n");
      if (c.image) c.nvram.save(c.image(), false);
    }
  }
  b.set_ring_width(s.ring_size);

  // Each player's random fighter: a name no made fighter has becomes a random
  // one, and the last seed goes with it when it was that name.
  for (int p = 0; p < 2; ++p) {
    std::string& fighter = p == 0 ? s.random_p1 : s.random_p2;
    if (b.set_random_player(p, fighter)) continue;
    std::string& name = p == 0 ? s.random_p1_name : s.random_p2_name;
    if (name == fighter) name.clear();
    fighter = "*";
    b.set_random_player(p, fighter);
    c.settings_dirty = true;
  }
  b.set_random_opponents(s.random_opponents);
  // Made fighters play in slots 11 and 12: no secret character there meanwhile.
  int secret = s.secret_character;
  if ((!s.random_p1.empty() || !s.random_p2.empty()) && (secret == 11 || secret == 12)) secret = 0;
  if (!b.set_secret_character(secret) && c.log) c.log("secret character: not the program known\n");
  if (!b.apply_random_fighters() && c.log) c.log("random fighters: not the program known\n");

  // A negative coin setting can't be read, so the remembered one is left alone.
  if (b.coin_setting() >= 0) {
    // arcade_coins keeps the coin setting to return to while free play is forced; -1 means nothing
    // is kept. With coins at 3, the PC way stores 3 and forces free play; a later start reading 25
    // keeps that 3. Leaving the PC way with free play on writes 3 back and stores -1. An unset -2
    // counts as 0.
    int remember = -1;
    if (pc_way) {
      const int coins = b.coin_setting();
      remember = coins != 25 ? coins : (s.arcade_coins == -2 ? 0 : s.arcade_coins);
      b.force_free_play();
    } else if (b.free_play() && s.arcade_coins != -1) {
      b.set_coin_setting(s.arcade_coins < 0 ? 0 : s.arcade_coins);
    }
    if (remember != s.arcade_coins) {
      s.arcade_coins = remember;
      c.settings_dirty = true;
    }
    if (pc_way && !b.free_play() && c.log) {
      char line[160];
      std::snprintf(line, sizeof line, "the PC way: couldn't set FREE PLAY in the game's settings (coin setting %d)\n",
                    b.coin_setting());
      c.log(line);
    }
  }

  b.reset();
  if (b.work_ram.size() > 0x6A) {
    // Bit 0 of this byte ends the boot loop below. A value left from an earlier run would end it
    // before the first frame.
    b.work_ram[0x6A] &= 0xFE;
    b.work_ram[0x2B] = 0;
  }
  b.samples.clear();
  c.boot_frames = 0;
  if (pc_way && !c.show_boot && !c.script) {
    // A quit signal ends the boot: the loop then ends at once, with the saves.
    while (c.boot_frames < 1200 && !(b.work_ram[0x6A] & 1) && !links::quit_signal()) {
      b.run_frame();
      // Sound made during the unseen boot is dropped, so it neither plays later nor piles up.
      b.samples.clear();
      ++c.boot_frames;
    }
  }
}

void set_up_board(tesk2a& board, const board_start& start, app_settings& s, bool& settings_dirty, nvram_saver& nvram,
                  const std::function<nvram_image()>& image, uint64_t& boot_frames) {
  // Empty lines are dropped, so a problem line can be passed on without a check.
  auto log = [&](const std::string& line) {
    if (start.log && !line.empty()) start.log(line);
  };
  if (start.interp_option) board.use_interpreter();
  if (board.has_native()) {
    const i960rec::native_stats& st = board.native_statistics();
    char line[160];
    std::snprintf(line, sizeof line,
                  "dovivailed %zu functions (%zu instructions) to %zu KB of native code in %.0f ms\n",
                  size_t(st.function_count), size_t(st.instruction_count), size_t(st.code_bytes / 1024), st.build_ms);
    log(line);
    if (!board.code_map_used.empty()) log("the i960 code map: " + board.code_map_used + "\n");
    if (!board.code_map_problem.empty())
      log("the i960 code map " + board.code_map_problem + ": the built-in one is used instead\n");
  } else if (!start.interp_option && !std::getenv("ZK2_INTERP")) {
    log(std::string(i960rec::fallback_message) + "\n");
  }

  board.sound_on = start.sound;
  board.link_mode_request = true;
  board.set_volumes(float(s.music_volume) / 100.0f, float(s.effects_volume) / 100.0f);
  // The volume percentage maps to a gain of 0 to 2.8; 50 gives 1.4.
  board.master_volume = float(s.volume) * 2.8f / 100.0f;
  // Asynchronous drawing has to end before the picture's switches change under it.
  board.render_wait();
  if (board.pic) {
    board.pic->background_filter = s.background_filter ? 1 : 0;
    board.pic->hud_switch = s.hud ? 0 : 1;
  }
  // The motion smoothing records every frame from now on.
  if (board.video3d) board.video3d->set_smooth(true);

  const std::string& data = start.data_folder;
  // -2 means no coin setting was ever stored, so it is looked for in a file of its own. Only a
  // number from -1 to 24 is taken; otherwise -2 stays and the next start looks again unless the
  // settings step replaces it.
  if (s.arcade_coins == -2) {
    std::vector<uint8_t> bytes;
    const file_read r = read_regular_file(data + "/arcade_coins", bytes, 64);
    if (!r.ok()) log(read_problem_line(data + "/arcade_coins", r));
    const std::string text(bytes.begin(), bytes.end());
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The end pointer tells text without a number from a real 0.
    if (end != text.c_str() && n >= -1 && n <= 24) {
      s.arcade_coins = int(n);
      settings_dirty = true;
    }
  }

  if (start.take && !start.screen_names.empty()) {
    // The supplied backdrops are handed over first and those in the data folder after them, under
    // the same names.
    load_backgrounds(start.screen_names, start.assets_folder + "/backgrounds", start.take, start.log);
    load_backgrounds(start.screen_names, data + "/backgrounds", start.take, start.log);
  }

  if (!board.backup_ram.empty() &&
      load_saved_file(nvram.backup_path, board.backup_ram.data(), board.backup_ram.size(), log) == saved_file::odd_size)
    nvram.keep_before_replacing(nvram.backup_path);
  {
    // The local buffer is filled only when the result is loaded, so the board's EEPROM is
    // untouched otherwise.
    uint8_t e[128];
    const saved_file got = load_saved_file(nvram.eeprom_path, e, sizeof e, log);
    if (got == saved_file::loaded) std::memcpy(board.eeprom.data, e, sizeof e);
    if (got == saved_file::odd_size) nvram.keep_before_replacing(nvram.eeprom_path);
  }
  {
    std::vector<uint8_t> bytes;
    const file_read r = read_regular_file(data + "/ranking_names.txt", bytes, ranking_names_max_file);
    if (r.ok())
      board.set_ranking_names(std::string(bytes.begin(), bytes.end()));
    else
      log(read_problem_line(data + "/ranking_names.txt", r));
  }
  // Taken once the saved files are in and before the settings and boot can change the NVRAM.
  nvram.baseline(image());

  if (pc_way) {
    if (board.hide_free_play_text() != 2) log("not the data known: the FREE PLAY notices stay\n");
  } else {
    board.show_free_play_text();
  }
  // The same condition decides the unseen boot in apply_game_settings; the two must stay in step,
  // or a boot the player watches would have its warning shortened.
  const bool unseen = pc_way && !start.show_boot && !start.script;
  if (unseen && !board.shorten_warning()) log("not the program known: the boot's WARNING runs in full (unseen)\n");

  const auto t0 = std::chrono::steady_clock::now();
  // Filled by position, so the order must follow the struct's fields. Several are references: the
  // dirty flag and frame count reach the caller through them.
  game_settings_context c{board,        s,        settings_dirty, nvram, image, boot_frames, start.show_boot,
                          start.script, start.log};
  apply_game_settings(c);
  // The time covers all of apply_game_settings, while boot_frames counts only the unseen boot's
  // frames.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (start.pace_log) {
    char line[128];
    std::snprintf(line, sizeof line, "boot: %llu frames in %.3f s%s\n", (unsigned long long)boot_frames, seconds,
                  unseen ? ", unseen" : "");
    log(line);
  }
}
