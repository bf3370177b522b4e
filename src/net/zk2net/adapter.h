// The first game as the session's game: the host's settings blob becomes a
// board set up the same on both machines, its state is saved and loaded for
// rollback, a frame runs from the two players' words, each frame's sound
// commands are handed on once, and spectators get snapshots with the sound
// they need to go on.
//
// A frame run on a guess of the opponent's inputs (from `remote_frames` on)
// hands its notes on at once when it starts nothing but notes; a frame with
// any other command (which sets lasting state: the music's) waits for its
// inputs, and the frames after it wait behind it. Once a guessed frame's
// inputs are known, what its known run made and the guess hadn't is sent
// late; what the guess had and the known run never made was heard anyway.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/zk2net/score.h"
#include "net/zknet/game.h"

class tesk2a;

namespace zk2net {

class Adapter : public zknet::Game {
 public:
  explicit Adapter(tesk2a& board);
  ~Adapter() override = default;
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // The host's settings blob (with random fighters when `random_terms`).
  std::vector<uint8_t> host_blob(int secret);
  // hash64 of a saved state after the board state's 24-byte header.
  static uint64_t hash(const std::vector<uint8_t>& state);

  // The first part of begin: the blob's shape, its stage digit and secret
  // value, the players' fighter settings; false when it can't be used.
  bool check_blob(const std::vector<uint8_t>& blob);
  bool begin(const std::vector<uint8_t>& blob) override;
  void save(std::vector<uint8_t>& out) override;
  bool load(const std::vector<uint8_t>& state) override;
  void advance(const uint16_t inputs[2], bool resimulating) override;
  size_t hash_skip() const override;
  void take_peer_extra(const std::string& extra) override { peer_extra = extra; }
  // A KO test text exactly as ko_text writes it.
  bool test_whole(const std::string& text) const override { return read_ko_text(text).player != 0; }
  // The match's KO tests as the host decided them, and the log's line on them.
  void take_tests(const zknet::Tests& tests) override;
  uint32_t snap_format() const override;
  void snap_extra(uint32_t frame, std::vector<uint8_t>& out) override;
  bool load_snap(const std::vector<uint8_t>& state, const std::vector<uint8_t>& extra, uint32_t frame) override;
  std::pair<size_t, size_t> snap_state_bytes() const override;

  // A running status (0 none, else 0x80..0xEF) and an unfinished message.
  struct splitter {
    uint8_t status = 0;
    std::vector<uint8_t> partial;
  };
  // Cuts bytes into whole messages (1 to 3 bytes each).
  static void split(const uint8_t* bytes, size_t size, splitter& state, std::vector<std::vector<uint8_t>>& out);
  // After each frame: the bytes to hand to the sound side (the messages of
  // the frames whose turn has come, and those sent late).
  void take_sound(std::vector<uint8_t>& out);
  void settle_sound(uint32_t frame, std::vector<uint8_t>& out) const;

  tesk2a& board;
  uint32_t next_frame = 0;
  bool random_terms = false;  // set by the owner: a random-fighter match ("ZK2C")
  std::string own_fighter;    // set by the owner: this player's fighter code
  bool is_host = false;
  std::string peer_extra;
  ko_test own_ko;  // set by the owner: this copy's KO test switch (told to the peer)
  // The match's KO tests, as the host decided them: both act when `ko_on`.
  bool ko_on = false;
  ko_test host_ko, guest_ko;
  std::string p1_setting, p2_setting, p1_code, p2_code;
  uint32_t stage_digit = 0;
  int secret = 0;
  // Since begin: the frames run again, and the pictures the board rasterised
  // while it ran them (none; for tests).
  uint64_t frames_again = 0, drawn_again = 0;
  bool catching_up = false;                       // frame sounds go to on_unheard
  bool start_sound_pending = false;               // the next advance calls start_sound
  bool feeding = false;                           // keep the sound history for snapshots
  uint32_t desync_test_frame = 0;                 // 0 off; from this frame on the hash skips one byte more
  std::string dump_begin;                         // set by the owner (a test): the file begin writes its state to
  std::vector<std::vector<uint8_t>> begin_sound;  // per frame begin ran, whole messages
  std::vector<std::vector<uint8_t>> pending_sound;

  // Hooks (an empty one is skipped).
  std::function<void(bool)> on_run_frame;  // runs the board's frame (resimulating)
  std::function<void()> before_state, on_begin, on_progress, start_sound;
  std::function<void(const std::vector<uint8_t>&)> on_sound, on_unheard;
  std::function<void(uint32_t)> on_frame;
  std::function<void(const std::string&)> log;  // one line, without its line feed
  // How many of the opponent's inputs the session has: frames from that
  // number on run on a guess. Empty, or all ones: every frame's are known.
  std::function<uint32_t()> remote_frames;

  // The sound of guessed frames since `begin`.
  uint64_t sound_late = 0;        // messages sent late: a frame's known run made them, its guess hadn't
  uint64_t sound_unmade = 0;      // messages a guess made (and was heard) that its frame's known run didn't
  uint64_t music_held = 0;        // frames whose music waited for their inputs
  uint64_t effects_behind = 0;    // frames whose notes waited behind held music
  uint32_t music_ahead_most = 0;  // the most frames run past held music

  // Sound bookkeeping.
  struct sound_record {
    splitter start;                              // the splitter at the start of the frame
    std::vector<std::vector<uint8_t>> messages;  // of the frame's latest run
    bool guess = false;                          // handed on while its inputs were a guess, not checked yet
    std::vector<std::vector<uint8_t>> heard;     // what was handed on then
    bool held = false, behind = false;           // counted among music_held, effects_behind
  };
  struct history_entry {
    uint32_t frame;
    std::vector<uint8_t> bytes;
  };
  static constexpr size_t history_limit = 14464;
  std::vector<uint8_t> capture;
  bool capturing = false;
  std::map<uint32_t, sound_record> records;
  uint32_t settled = 0;
  uint32_t checked = 0;  // the first frame that may still be a guess heard and not checked
  std::deque<history_entry> history;
  bool resync = false;

 private:
  std::vector<uint8_t> aside_;  // the state load_snap puts back when it refuses
  void run_board_frame(bool progress, int i);
  void reset_sound();
  void check_guesses(uint32_t known, std::vector<uint8_t>& out);
};

}  // namespace zk2net
