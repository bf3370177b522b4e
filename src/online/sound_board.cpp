/*
 * Turns sound bytes into samples on a board of its own. The hooks append a match's bytes under the
 * lock, either to pending or, while unheard frames wait, to the unheard queue. The board thread
 * takes them, runs one frame at a time and feeds the samples to the SDL stream. Starting stops any
 * earlier run first, because the thread, the queues and the counters are shared from match to
 * match. The chime code needs no thread: it records a board offline or computes a bell, and
 * returns stereo samples.
 */
#include "online/sound_board.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "online/online.h"
#include "tesk2/tesk2a.h"

std::atomic<int32_t> sound_board_volumes{0};

namespace {

// With v = 0x503264 the overall volume is 100, music 50 and effects 80, so the board gets 0.5 and
// 0.8 and a master volume of 2.8, the gain make_chime uses too.
void apply_volumes(tesk2a& b, int32_t v) {
  const int overall = v & 0xFF, music = (v >> 8) & 0xFF, effects = (v >> 16) & 0xFF;
  b.set_volumes(float(music) / 100.0f, float(effects) / 100.0f);
  b.master_volume = float(overall) * 2.8f / 100.0f;
}

// A sound-only board: the sound CPU and chip, fed through sound_bytes.
void make_sound_only(tesk2a& b) {
  b.frame_end_on = false;
  b.sound_only = true;
  b.sound_on = true;
  b.link_mode_request = true;
}

void run_sound_board(match_sound_board* sb, std::vector<std::vector<uint8_t>> blocks) {
  // The board is made here, not on the frame: a match's first frames never
  // wait for it (its first start copies the set and builds a whole board).
  if (!sb->board) sb->board = std::make_unique<tesk2a>(romset::result(*sb->set), true);
  tesk2a& b = *sb->board;
  make_sound_only(b);
  // The board is kept from one match to the next, so it has to be reset before the new start-up
  // blocks.
  b.reset();
  int32_t volumes = sound_board_volumes.load();
  apply_volumes(b, volumes);
  for (const std::vector<uint8_t>& block : blocks) {
    if (sb->stop.load()) return;
    b.sound_bytes(block.data(), block.size());
    b.run_frame();
    // The start-up blocks run one frame each, and their samples are dropped here so that none
    // reaches the stream.
    b.samples.clear();
  }
  std::FILE* dump = nullptr;
  bool dump_tried = false;
  std::vector<uint8_t> taken;
  while (!sb->stop.load()) {
    // Wait for work: frames to work off silently first, then room in the stream.
    bool go = false;
    while (!go) {
      // While replaying, neither hold nor the stream's fill level is looked at, so the backlog is
      // worked off as fast as the board can run.
      if (sb->replaying.load()) {
        zk2net::UnheardQueue::Piece piece;
        bool have = false;
        {
          std::lock_guard<std::mutex> g(sb->lock);
          // The first replay_mark bytes of pending came before the unheard frames and must reach
          // the board first. A frame already under way may have swapped pending away after the
          // mark was set, so the smaller size counts: mark 12 with pending empty gives 0.
          const size_t n = std::min(sb->pending.size(), sb->replay_mark);
          if (n > 0) {
            b.sound_bytes(sb->pending.data(), n);
            sb->pending.erase(sb->pending.begin(), sb->pending.begin() + ptrdiff_t(n));
          }
          sb->replay_mark = 0;
          have = sb->unheard.next(piece);
          // Cleared under the same lock that found the queue empty; otherwise a hook could add a
          // frame in between and it would be left waiting.
          if (!have) sb->replaying.store(false);
        }
        if (have) zk2net::run_unheard(b, piece);
      } else if (!sb->hold.load() && SDL_GetAudioStreamQueued(sb->stream) < 10724) {
        go = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (sb->stop.load()) {
        if (dump) std::fclose(dump);
        return;
      }
    }
    // The swap hands this vector's contents to pending, so it must be empty first or the last
    // frame's bytes would play again.
    taken.clear();
    {
      std::lock_guard<std::mutex> g(sb->lock);
      taken.swap(sb->pending);
    }
    const int32_t now_volumes = sound_board_volumes.load();
    if (now_volumes != volumes) apply_volumes(b, volumes = now_volumes);
    // A frame runs even when no bytes came, so that notes already sounding go on.
    b.sound_bytes(taken.data(), taken.size());
    b.run_frame();
    sb->frames_played.fetch_add(1);
    if (!dump_tried && !sb->dump_path.empty()) {
      dump_tried = true;
      dump = std::fopen(sb->dump_path.c_str(), "wb");
    }
    if (dump && !b.samples.empty()) {
      std::fwrite(b.samples.data(), sizeof(int16_t), b.samples.size(), dump);
      std::fflush(dump);
    }
    // The size is rounded down to whole stereo pairs: 1,471 samples send 1,470, or 2,940 bytes.
    if (!b.samples.empty())
      SDL_PutAudioStreamData(sb->stream, b.samples.data(), int(b.samples.size() / 2 * 2 * sizeof(int16_t)));
    b.samples.clear();
  }
  if (dump) std::fclose(dump);
}

}  // namespace

// Destroying a std::thread that is still joinable ends the program, so the thread is joined first.
match_sound_board::~match_sound_board() { stop_sound_board(*this); }

void stop_sound_board(match_sound_board& sb) {
  if (sb.thread.joinable()) {
    sb.stop.store(true);
    sb.thread.join();
    char line[200];
    std::snprintf(line, sizeof line,
                  "online: the match's sound board played %llu frames, %llu bytes from the game; %llu frames caught "
                  "up let go\n",
                  static_cast<unsigned long long>(sb.frames_played.load()),
                  static_cast<unsigned long long>(sb.bytes_from_game.load()),
                  static_cast<unsigned long long>(sb.unheard.dropped));
    if (sb.log) sb.log(line);
  }
  // Cleared only after the join; any earlier and the thread could miss the request and run on.
  sb.stop.store(false);
  sb.bytes_from_game.store(0);
  sb.frames_played.store(0);
}

void start_sound_board(match_sound_board& sb, const std::vector<std::vector<uint8_t>>& blocks) {
  stop_sound_board(sb);
  if (!sb.stream || !sb.sound_on || !sb.set) return;
  {
    std::lock_guard<std::mutex> g(sb.lock);
    sb.pending.clear();
    sb.unheard.clear();
    sb.replaying.store(false);
    sb.replay_mark = 0;
  }
  SDL_ClearAudioStream(sb.stream);
  try {
    // std::thread copies the blocks, so the caller's list may change afterwards. If the start
    // fails, the thread stays unjoinable and the hooks drop their bytes.
    sb.thread = std::thread(run_sound_board, &sb, blocks);
  } catch (const std::system_error& e) {
    if (sb.log) sb.log(std::string("online: the match's sound board couldn't start (") + e.what() + ")\n");
  }
}

// The hooks keep references to both objects, so both must outlive them.
void install_sound_hooks(match_sound_board& sb, Online& o, std::function<void()> started) {
  o.game.on_sound = [&sb](const std::vector<uint8_t>& bytes) {
    if (!sb.running()) return;
    {
      std::lock_guard<std::mutex> g(sb.lock);
      // Bytes heard during a replay queue behind the unheard frames, which keeps the board's
      // commands in order.
      if (sb.replaying.load())
        sb.unheard.heard(bytes);
      else
        sb.pending.insert(sb.pending.end(), bytes.begin(), bytes.end());
    }
    sb.bytes_from_game.fetch_add(bytes.size());
  };
  o.game.start_sound = [&sb, &o, started] {
    start_sound_board(sb, o.game.begin_sound);
    if (started) started();
  };
  o.game.on_unheard = [&sb](const std::vector<uint8_t>& bytes) {
    if (!sb.running()) return;
    std::lock_guard<std::mutex> g(sb.lock);
    // Only the first unheard frame of a run sets the mark; later ones find replaying already true.
    if (!sb.replaying.load()) sb.replay_mark = sb.pending.size();
    sb.unheard.frame(bytes);
    sb.replaying.store(true);
  };
  o.unheard_query = [&sb]() -> uint32_t {
    if (!sb.running()) return 0;
    std::lock_guard<std::mutex> g(sb.lock);
    return uint32_t(sb.unheard.frames);
  };
}

// ---- the chime

namespace coin_sound {

std::vector<int16_t> trim(const std::vector<int16_t>& in) {
  size_t first = in.size();
  for (size_t i = 0; i < in.size(); ++i)
    if (std::abs(int(in[i])) >= 8) {
      first = i;
      break;
    }
  if (first == in.size()) return {};
  // Rounded down to an even index so that the cut starts on a left sample: 7 becomes 6.
  first &= ~size_t(1);
  size_t last = in.size();
  for (size_t i = in.size(); i-- > first;)
    if (std::abs(int(in[i])) >= 32) {
      last = i;
      break;
    }
  if (last == in.size()) return {};
  // Ends after the right sample of the last loud pair: 10 and 11 both give 12.
  const size_t end = (last | 1) + 1;
  std::vector<int16_t> out(in.begin() + ptrdiff_t(first), in.begin() + ptrdiff_t(std::min(end, in.size())));
  const size_t frames = out.size() / 2;
  const size_t n = std::min<size_t>(frames, 220);
  // The last frame is multiplied by 0 and the one before by 1/220; a sound shorter than 220 frames
  // fades over its whole length.
  for (size_t k = 0; k < n; ++k) {
    const size_t f = frames - 1 - k;
    for (int ch = 0; ch < 2; ++ch) out[2 * f + size_t(ch)] = int16_t(int(out[2 * f + size_t(ch)]) * int(k) / int(n));
  }
  return out;
}

std::vector<int16_t> make(const romset::result& set, float gain) {
  if (!set.complete) return {};
  tesk2a b(romset::result(set), false);
  make_sound_only(b);
  b.master_volume = gain;
  b.reset();
  std::vector<int16_t> all;
  // Sixty frames run before the coin bytes go in and 240 are recorded from then on; trim cuts off
  // the quiet lead.
  for (int i = 0; i < 300; ++i) {
    if (i == 60) b.sound_bytes(coin, sizeof coin);
    b.run_frame();
    all.insert(all.end(), b.samples.begin(), b.samples.end());
    b.samples.clear();
  }
  return trim(all);
}

}  // namespace coin_sound

std::vector<int16_t> chime_bell(int rate) {
  const size_t count = size_t(std::floor(0.75 * rate));
  std::vector<double> v(count, 0.0);
  // Adds a note at s seconds with pitch f, lasting e seconds: three decaying partials under a 4 ms
  // rise and a 30 ms fall. Rounding the start down can give a slightly negative t, which is
  // skipped.
  const auto strike = [&](double s, double f, double e) {
    const double pi = 3.14159265358979323846;
    for (size_t i = size_t(std::floor(s * rate)); i < count; ++i) {
      const double t = double(i) / rate - s;
      if (t < 0) continue;
      if (t > e) break;
      const double a = std::min(t / 0.004, 1.0), r = std::min((e - t) / 0.03, 1.0);
      v[i] += a *
              (std::exp(-t / 0.22) * std::sin(2 * pi * f * t) +
               0.3 * std::exp(-t / 0.09) * std::sin(2 * pi * 2 * f * t) +
               0.12 * std::exp(-t / 0.05) * std::sin(2 * pi * 3.01 * f * t)) *
              r;
    }
  };
  strike(0, 987.77, 0.12);
  // The second note begins 10 ms before the first ends, so the two add up there; it stops at 0.75
  // s, the buffer's length.
  strike(0.11, 1318.51, 0.64);
  std::vector<int16_t> out(count * 2);
  for (size_t i = 0; i < count; ++i) {
    double x = v[i] * 0.35;
    // Limited before the cast, since a value beyond the int16_t range would not convert properly.
    x = x < -1 ? -1 : x > 1 ? 1 : x;
    const int16_t s = int16_t(x * 32767);
    out[2 * i] = out[2 * i + 1] = s;
  }
  return out;
}

std::vector<int16_t> make_chime(romset::result set) {
  std::vector<int16_t> c = coin_sound::make(set, 2.8f);
  if (c.empty()) {
    std::fputs("the match found chime: the coin sound couldn't be made, the bell instead\n", stderr);
    return chime_bell(44100);
  }
  std::fprintf(stderr, "the match found chime: the game's coin sound (%.2f s)\n", double(c.size() / 2) / 44100.0);
  return c;
}

bool write_wav(const std::string& path, const std::vector<int16_t>& s) {
  std::vector<uint8_t> w;
  const auto put32 = [&w](uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i)));
  };
  const auto put16 = [&w](uint16_t v) {
    w.push_back(uint8_t(v));
    w.push_back(uint8_t(v >> 8));
  };
  const uint32_t data = uint32_t(s.size() * 2);
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  // The size field leaves out its own four bytes and the four before it: two samples make 4 data
  // bytes, a field of 40 and a file of 48.
  put32(36 + data);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);
  put16(2);
  put32(44100);
  put32(44100 * 4);
  put16(4);
  put16(16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  put32(data);
  for (const int16_t v : s) put16(uint16_t(v));
  return write_file_atomic(path, w.data(), w.size());
}
