// The second board's host adapter: making, starting, resetting and running
// the board, the per-frame hook, sound out and the settings exchange.
#include <SDL3/SDL.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "wkz/host_board.h"

namespace host {

namespace {

// The position is the setting's index: write_settings relies on free_play being 9, and
// make_wkz_board checks the whole order against the game's own table.
constexpr const char* setting_names[10] = {"com_life",   "vs_life", "rounds_cpu", "rounds_vs",  "ring",
                                           "difficulty", "time",    "ranking",    "demo_sound", "free_play"};

wkz::tarv_quirks quirks_for(const picture_options& o) { return wkz::tarv_quirks::all(!o.tarv_quirks_off); }

// Both comparisons are false for a NaN, which therefore becomes 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The steady clock doesn't jump when the system time is set; only differences between its values
// mean anything.
double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The ten settings the adapter exchanges, padded with -1 or cut.
std::vector<int> ten(const std::vector<int>& v) {
  // The min keeps the range inside a short vector: {3, 1} becomes 3, 1 and eight times -1, and an
  // empty one becomes ten times -1.
  std::vector<int> out(v.begin(), v.begin() + std::min<size_t>(v.size(), 10));
  out.resize(10, -1);
  return out;
}

}  // namespace

// Makes no board yet: `board_` stays null until start(), and run_frame only notes the inputs until
// then.
wkz_board::wkz_board(wkz::romset::result set, std::unique_ptr<wkz::gpu_renderer> gpu, const picture_options& options,
                     bool interp)
    : interp_(interp),
      set_(std::move(set)),
      renderer_(1, wkz::tarv_quirks::all(false)),
      gpu_(std::move(gpu)),
      options_(options) {
  // The volumes are kept as the bit patterns of their floats, to be stored and loaded atomically
  // as integers.
  volume_[0].store(std::bit_cast<uint32_t>(1.0f));
  volume_[1].store(std::bit_cast<uint32_t>(1.0f));
  note_model3d_wanted();
}

// Only notes the wish. keep_model3d acts on it when a board is built or before a frame is run, so
// the hooks don't change in the middle of a frame.
void wkz_board::note_model3d_wanted() { model3d_wanted_.store(gpu_ != nullptr && options_.models_3d); }

// Brings the attachment in line with the wish and does nothing when they already agree. It
// dereferences `board_`, so a board has to exist.
void wkz_board::keep_model3d() {
  const bool wanted = model3d_wanted_.load();
  if (wanted && !model3d_)
    model3d_ = wkz::vertex3d::attach(*board_);
  else if (!wanted && model3d_)
    model3d_.reset();  // the CPUs' hooks go with it: native code runs again
}

wkz_board::~wkz_board() {
  if (gpu_ms_count_ > 0)
    std::fprintf(stderr, "%s: the GPU %.2f ms a smooth picture (%llu timed, WKZ_GPU_TIMES)\n", board_name,
                 gpu_ms_total_ / double(gpu_ms_count_), (unsigned long long)gpu_ms_count_);
  // Goes before the board it is attached to; build_board keeps the same order.
  model3d_.reset();
  board_.reset();
}

// Replaces the board with a new one that is wired up but not started; the callers start it, load
// the NVRAM and reset it. The callbacks capture `this`, which holds because the board is owned
// here and destroyed with the adapter.
void wkz_board::build_board() {
  model3d_.reset();
  board_.reset();
  board_ = std::make_unique<wkz::board>(set_.bios, set_.game_rom, set_.eeprom_default, game_);
  wkz::board& b = *board_;
  b.rec_on = !interp_;
  b.code_maps[0] = set_.entries;
  b.code_maps[1] = set_.boot_entries;
  b.v1.recording = true;
  b.sound_ram_wait = 50;
  // A new board knows nothing of earlier set_volumes calls, so it is given the stored values at
  // once.
  b.set_volumes(std::bit_cast<float>(volume_[0].load()), std::bit_cast<float>(volume_[1].load()));
  b.zavo.sound_out = [this](int n, const float* l, const float* r) { sound_out(n, l, r); };
  b.screen.frame_callback = [this] { frame_hook(); };
  keep_model3d();
}

// Runs a temporary board for 60 frames so that the BIOS can set up the EEPROM, then hands its
// NVRAM back in `nvram`. start() builds another board for the game itself.
void wkz_board::boot_for_settings(std::vector<uint8_t>& nvram) {
  build_board();
  board_->start();
  if (!nvram.empty()) board_->load_nvram(nvram);
  board_->reset();
  // While this is set, sound_out is silent and frame_hook returns before it passes inputs or
  // captures a picture.
  booting_.store(true);
  // `frames_` runs on from board to board, so the wait counts the difference. frame_hook raises it
  // during booting too, which is what ends the loop.
  const uint64_t from = frames_;
  while (frames_ - from < 60) board_->scheduler.timeslice();
  booting_.store(false);
  nvram = board_->save_nvram();
}

// Merges the requested settings and the play style into `nvram`, which start() loads into the
// board afterwards. A setting of -1 is one that wasn't asked for.
void wkz_board::write_settings(std::vector<uint8_t>& nvram) {
  std::vector<int> pending;
  bool style = false, style_free = false;
  std::optional<std::array<uint8_t, 4>> coin;
  {
    // Copies the requests out so that the lock isn't held during the EEPROM work. The pending list
    // is used up here, but the style request stays set and is looked at again on the next start.
    std::lock_guard<std::mutex> lock(settings_mutex_);
    pending = ten(settings_pending_);
    settings_pending_.clear();
    style = style_request_;
    style_free = style_free_play_;
    coin = saved_coin_;
  }
  std::vector<int32_t> current;
  if (!wkz::settings_read(game_, nvram, current) || current.size() != 10) {
    std::fprintf(stderr, "%s: the EEPROM isn't the BIOS's yet: the arcade settings not written\n", board_name);
    return;
  }
  bool restore = false;
  // A free_play value asked for explicitly wins over the play style.
  if (style && pending[9] == -1) {
    if (style_free) {
      // The coin bytes are saved only while free play is off; with it already on, they would no
      // longer be the arcade's own setting.
      if (current[9] == 0) {
        coin = std::array<uint8_t, 4>{nvram[18], nvram[19], nvram[20], nvram[21]};
        // The earlier lock has ended with its block, as it must: a std::mutex can't be locked
        // twice by one thread.
        std::lock_guard<std::mutex> lock(settings_mutex_);
        saved_coin_ = coin;
      }
      pending[9] = 1;
    } else if (current[9] == 1 && coin) {
      // Reached only if free play is on and a coin setting was saved; otherwise nothing is changed
      // for the style.
      pending[9] = 0;
      restore = true;
    }
  }
  const std::vector<int32_t> values(pending.begin(), pending.end());
  if (!wkz::settings_write(game_, nvram, values, 4)) {
    std::fprintf(stderr, "%s: the arcade settings: not written (a value out of range)\n", board_name);
    return;
  }
  if (restore) {
    // Comes after settings_write so that the saved bytes have the last word, and before the
    // sealing, which has to cover them.
    std::memcpy(nvram.data() + 18, coin->data(), 4);
    wkz::seal_settings(nvram);
    std::fprintf(stderr, "%s: Play style Arcade: the arcade's coin setting #%d back over FREE PLAY\n", board_name,
                 nvram[20] + 1);
    // The saved bytes are used up, so a later start doesn't restore them a second time.
    std::lock_guard<std::mutex> lock(settings_mutex_);
    saved_coin_.reset();
  }
  // Reads the settings back, so the log shows what the NVRAM holds and not what was asked for. A
  // value outside its choices is shown as "?".
  std::vector<int32_t> back;
  wkz::settings_read(game_, nvram, back);
  std::string list;
  const auto& rows = wkz::arcade_settings(game_);
  for (size_t i = 0; i < rows.size() && i < back.size(); ++i) {
    if (!list.empty()) list += ", ";
    const int32_t v = back[i];
    list += rows[i].key + " " + (v >= 0 && size_t(v) < rows[i].choices.size() ? rows[i].choices[size_t(v)] : "?");
  }
  std::fprintf(stderr, "%s: arcade settings: %s\n", board_name, list.c_str());
}

// Works on a copy, so the caller's NVRAM is untouched. Settings go into the copy before the board
// loads it, and the reset after loading lets the program start with them.
bool wkz_board::start(const std::vector<uint8_t>& nvram) {
  std::vector<uint8_t> copy = nvram;
  bool to_write;
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    to_write = !settings_pending_.empty() || style_request_;
  }
  if (to_write) {
    // The temporary boot is needed only when the NVRAM has no valid settings to change, for
    // instance on a first start.
    if (!wkz::settings_valid(copy)) boot_for_settings(copy);
    write_settings(copy);
  }
  build_board();
  wkz::board& b = *board_;
  b.start();
  if (!copy.empty() && !b.load_nvram(copy))
    std::fprintf(stderr, "%s: the saved NVRAM isn't this board's (%zu bytes): its defaults instead\n", board_name,
                 copy.size());
  b.reset();
  // The period is in attoseconds: 2e16 would give 1e18 / 2e16 = 50 frames a second. Without a
  // period the former rate stays.
  if (b.screen.frame_period() > 0) frame_rate_ = 1e18 / double(b.screen.frame_period());
  return true;
}

void wkz_board::reset() {
  // Taken first, because start() destroys the board that holds it. Going through start() also
  // means that pending settings are applied by a reset.
  const std::vector<uint8_t> saved = nvram();
  {
    // Pictures of the old board are thrown away together with their times, as the two queues must
    // stay the same length.
    std::lock_guard<std::mutex> lock(packet_mutex_);
    packets_.clear();
    packet_times_.clear();
    reset_seen_ = true;
  }
  start(saved);
}

void wkz_board::run_frame(const uint8_t inputs[3]) {
  // Moves bit 2 to bit 0 and bits 0 and 1 up by one, keeps bits 4 to 7 and drops bit 3. The
  // board's inputs are active low, hence the inversion: 0x05 maps to 0x03 and is stored as 0xFC.
  auto map = [](uint8_t v) { return uint8_t(((v >> 2) & 1) | ((v & 3) << 1) | (v & 0xF0)); };
  pad1_ = uint8_t(~map(inputs[1]));
  pad2_ = uint8_t(~map(inputs[2]));
  system_ = uint8_t(~inputs[0]);
  if (!board_) return;
  // Clears the flag before loading the volumes, so a change that arrives in between sets it again
  // and is picked up next frame.
  if (volumes_dirty_.exchange(false))
    board_->set_volumes(std::bit_cast<float>(volume_[0].load()), std::bit_cast<float>(volume_[1].load()));
  keep_model3d();
  // Timeslices are run until frame_hook, called from inside one of them, has raised the count.
  const uint64_t at = frames_;
  while (frames_ == at) board_->scheduler.timeslice();
}

// Called by the board's screen during a timeslice. Patches and cheats are applied anew each frame,
// then come the settings snapshot, the inputs and the captured picture.
void wkz_board::frame_hook() {
  wkz::board& b = *board_;
  frames_ += 1;
  const uint32_t pc = b.maincpu->st.PC;
  // True for a PC in the first 512 KiB or in the 128 KiB from 0x06000000; the masks ignore the top
  // five bits, so mirrors count as well.
  in_bios_.store((pc & 0x07F80000) == 0 || (pc & 0x07FE0000) == 0x06000000);
  for (wkz::patch_set& s : sets_) s.apply(b);
  wkz::fight_cheats(b, cheats_);
  const bool booting = booting_.load();
  // Once in 60 frames, at 20, 80, 140 and so on, as saving and decoding the NVRAM each frame would
  // be wasteful. Unreadable settings are published as an empty list.
  if (frames_ % 60 == 20 && !booting) {
    std::vector<int32_t> values;
    const std::vector<uint8_t> nv = b.save_nvram();
    if (!wkz::settings_read(game_, nv, values) || values.size() != 10) values.clear();
    std::lock_guard<std::mutex> lock(settings_mutex_);
    settings_now_.assign(values.begin(), values.end());
  }
  if (booting) return;
  b.ioga_in[0] = pad1_;
  b.ioga_in[1] = pad2_;
  b.ioga_in[2] = system_;
  for (int i = 3; i < 7; ++i) b.ioga_in[i] = 0xFF;
  // A low bit 2 or 3 of the output port forces system input bit 0 or 1 high, which is released.
  // With 0x08, bit 2 is low and input bit 0 is forced.
  if (!(b.ioga_out3 & 4) || !(b.ioga_out3 & 8)) b.ioga_in[2] |= uint8_t((~b.ioga_out3 >> 2) & 3);
  wkz::frame_packet packet;
  b.capture(packet, frames_);
  // The fixed clock derives the time from the frame count alone, so runs repeat exactly: frame 61
  // gives 59.75 / 60, about 0.996 s.
  queue_for_drawing(std::move(packet), fixed_clock_.load() ? (double(frames_) - 1.25) / 60.0 : steady_seconds());
}

// Drops from the front until there is room, so drawing that lags loses old pictures and the queue
// stays bounded. The message comes once, and after the lock is released.
void wkz_board::queue_for_drawing(wkz::frame_packet packet, double time) {
  bool first_drop = false;
  {
    std::lock_guard<std::mutex> lock(packet_mutex_);
    while (packets_.size() >= max_queued) {
      packets_.pop_front();
      packet_times_.pop_front();
      ++dropped_;
      if (!drop_logged_) first_drop = drop_logged_ = true;
    }
    packets_.push_back(std::move(packet));
    packet_times_.push_back(time);
  }
  if (first_drop)
    std::fprintf(stderr, "%s: the pictures fall behind the game: the oldest frames are dropped\n", board_name);
}

void wkz_board::sound_out(int n, const float* left, const float* right) {
  if (!audio_out || booting_.load()) return;
  // Two floats a sample, left then right; `audio_out` is still given n, the count of stereo pairs.
  audio_buffer_.resize(size_t(n) * 2);
  for (int i = 0; i < n; ++i) {
    audio_buffer_[2 * size_t(i)] = left[i];
    audio_buffer_[2 * size_t(i) + 1] = right[i];
  }
  audio_out(audio_buffer_.data(), n);
}

void wkz_board::set_game_options(const wkz::game_options& o) {
  cheats_.infinite_energy = uint32_t(o.cheat_mode) & 3;
  cheats_.one_hit_ko = o.cheat_one_hit != 0;
  cheats_.no_time_limit = o.cheat_no_time != 0;
  cheats_.ring_cheat = uint32_t(o.cheat_level < 0 ? 0 : o.cheat_level > 2 ? 2 : o.cheat_level);
  // The threshold lies just above 4/3, so a rounded 4:3 doesn't count as wide. An option that is
  // off stores an empty set in place of the former one.
  sets_[0] = o.aspect > 1.3333343333333332 ? wkz::widescreen_patches(game_, o.aspect) : wkz::patch_set{};
  sets_[1] = o.parallax ? wkz::parallax_patches(game_) : wkz::patch_set{};
  sets_[2] = o.game_fixes ? wkz::game_fixes(game_) : wkz::patch_set{};
  sets_[3] = o.attract_effects ? wkz::attract_effects(game_) : wkz::patch_set{};
  sets_[4] = o.free_play_notices ? wkz::free_play_notices(game_) : wkz::patch_set{};
  game_options_ = o;
}

std::vector<uint8_t> wkz_board::nvram() const { return board_ ? board_->save_nvram() : std::vector<uint8_t>{}; }

// Returns the last snapshot of frame_hook, which can be about a second old.
std::vector<int> wkz_board::arcade_settings() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return settings_now_;
}

// Takes effect at the next start() or reset(), not in the running game.
void wkz_board::set_arcade_settings(const std::vector<int>& values) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  settings_pending_ = ten(values);
}

void wkz_board::set_play_style(bool free_play, int64_t coin) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  style_request_ = true;
  style_free_play_ = free_play;
  // The four bytes are packed highest first: 0x01020304 becomes 1, 2, 3, 4. A value outside 32
  // bits, such as -1, means none is saved; saved_coin_setting() is the inverse.
  if (coin >= 0 && coin <= 0xFFFFFFFFll)
    saved_coin_ = std::array<uint8_t, 4>{uint8_t(coin >> 24), uint8_t(coin >> 16), uint8_t(coin >> 8), uint8_t(coin)};
  else
    saved_coin_.reset();
}

int64_t wkz_board::saved_coin_setting() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  if (!saved_coin_) return -1;
  const auto& c = *saved_coin_;
  return (int64_t(c[0]) << 24) | (int64_t(c[1]) << 16) | (int64_t(c[2]) << 8) | c[3];
}

void wkz_board::set_volumes(float music, float effects) {
  volume_[0].store(std::bit_cast<uint32_t>(clamp01(music)));
  volume_[1].store(std::bit_cast<uint32_t>(clamp01(effects)));
  // Set last, so that run_frame finds the new values once it sees the flag.
  volumes_dirty_.store(true);
}

size_t wkz_board::queued_frames() const {
  std::lock_guard<std::mutex> lock(packet_mutex_);
  return packets_.size();
}

std::unique_ptr<wkz_board> make_wkz_board(wkz::romset::result set, std::unique_ptr<wkz::gpu_renderer> gpu,
                                          const picture_options& options, bool interp) {
  if (!interp) wkz::use_native_code();
  auto b = std::make_unique<wkz_board>(std::move(set), std::move(gpu), options, interp);
  // A mismatch is only reported; the board is made all the same.
  for (int i = 0; i < 10; ++i)
    if (wkz::arcade_setting_index(wkz::game::zkpello, setting_names[i]) != i)
      std::fprintf(stderr, "%s: the arcade setting %s isn't where board has it\n", wkz_board::board_name,
                   setting_names[i]);
  if (interp)
    std::fputs("Pello: the SH-2s on the interpreter (--interp or ZK2_INTERP)\n", stderr);
  else
    std::fputs(
        "Pello: the SH-2s dovivailed once the game's program is in (the interpreter if the start-up self-check "
        "fails)\n",
        stderr);
  return b;
}

// Only a ROM set that fails to load gives null and fills `error`. Without a device or a renderer
// the board is still made, with a null `gpu`, and draws on the CPU. The board comes back
// unstarted.
std::unique_ptr<board> make_zk_pello(const std::string& rom_path, void* gpu_device, const picture_options& options,
                                     std::string& error, bool interp) {
  wkz::romset::result set = wkz::romset::load(rom_path, wkz::game::zkpello, "");
  if (!set.ok) {
    error = set.message;
    return nullptr;
  }
  std::fprintf(stderr, "Pello: the WK-Z BIOS %s, Zorvak Pello from %s\n", set.bios_name.c_str(), rom_path.c_str());
  std::unique_ptr<wkz::gpu_renderer> gpu;
  if (gpu_device) {
    gpu = wkz::gpu_renderer::create(options.scale, quirks_for(options), static_cast<SDL_GPUDevice*>(gpu_device));
    if (gpu)
      std::fprintf(stderr, "Pello: the picture on the GPU (%s)\n", gpu->device_name());
    else
      std::fprintf(stderr, "Pello: no GPU renderer (%s): the picture on the CPU\n", SDL_GetError());
  } else {
    std::fputs("Pello: no SDL_GPU device: the picture on the CPU\n", stderr);
  }
  return make_wkz_board(std::move(set), std::move(gpu), options, interp);
}

// Loads the whole set just to see whether it can be; an empty string means that it can.
std::string check_zk_pello(const std::string& rom_path) {
  const wkz::romset::result set = wkz::romset::load(rom_path, wkz::game::zkpello, "");
  return set.ok ? std::string() : set.message;
}

// Uses the same scale and quirks as make_zk_pello, so the check covers the renderer as it would be
// set up for play.
bool self_check_zk_pello(void* gpu_device, const picture_options& options, std::string& report) {
  return wkz::gpu_renderer::self_check(static_cast<SDL_GPUDevice*>(gpu_device), options.scale, quirks_for(options), {},
                                       &report);
}

}  // namespace host
