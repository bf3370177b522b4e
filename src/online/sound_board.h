// The match sound board: a second, sound-only first board on a thread of its
// own that plays an online match's sound commands at the audio device's
// pace, so that rollbacks never replay a sound and a watcher's catching up
// is worked off silently. And the match-found chime.
#pragma once
#include <SDL3/SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/zk2net/unheard_queue.h"
#include "tesk2/romset.h"

class tesk2a;
class Online;

// Byte 0 the overall volume, byte 1 the music, byte 2 the effects (percent),
// as the Sound page packs them.
extern std::atomic<int32_t> sound_board_volumes;

struct match_sound_board {
  std::unique_ptr<tesk2a> board;
  std::thread thread;
  std::mutex lock;
  std::vector<uint8_t> pending;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> frames_played{0};
  std::atomic<uint64_t> bytes_from_game{0};
  zk2net::UnheardQueue unheard;
  size_t replay_mark = 0;
  std::atomic<bool> replaying{false};
  std::atomic<bool> hold{false};

  // Set by the frame at start-up.
  const romset::result* set = nullptr;  // copied for the board on its first start
  SDL_AudioStream* stream = nullptr;    // the game's stream; none: the board stays stopped
  bool sound_on = true;
  std::string dump_path;  // ZK2_MATCH_SOUND's file in the data folder; empty: none
  std::function<void(const std::string&)> log;

  ~match_sound_board();
  bool running() const { return thread.joinable(); }
};

// Stops a running board (with its log line), then starts it afresh for a
// match whose start-up sound blocks are given.
void start_sound_board(match_sound_board& sb, const std::vector<std::vector<uint8_t>>& startup_blocks);
// The first step alone: stop, join, log, clear the counters.
void stop_sound_board(match_sound_board& sb);
// The four hooks between the controller's game adapter and the board; the
// start hook also runs `started` (the frame notes that the watched match's
// sound board is started).
void install_sound_hooks(match_sound_board& sb, Online& online, std::function<void()> started);

namespace coin_sound {
// The three bytes the game sends its sound side for a coin.
inline constexpr uint8_t coin[3] = {0x9E, 0x0A, 0x7F};
// The game's coin sound at 44,100 Hz stereo, trimmed and faded; empty when
// the set didn't load whole or the sound stays quiet.
std::vector<int16_t> make(const romset::result& set, float gain);
// Trims quiet samples from both ends (the start by 8, the end by 32) and
// fades the last 220 stereo frames out.
std::vector<int16_t> trim(const std::vector<int16_t>& samples);
}  // namespace coin_sound

// A two-note bell of 0.75 s, stereo.
std::vector<int16_t> chime_bell(int rate);
// The coin sound with gain 2.8, else the bell; logs which.
std::vector<int16_t> make_chime(romset::result set);
// A 16-bit stereo 44,100 Hz WAV file.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples);
