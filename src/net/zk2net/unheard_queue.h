// The sound of frames a watcher runs to catch up: each frame's commands
// wait as a piece that the sound-only board runs silently, so that its
// music is in the right state when it becomes audible again. When too many
// wait, the oldest frames are let go and only the commands that set lasting
// state (controllers, programs, note-offs, ...) are carried forward.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class tesk2a;

namespace zk2net {

class UnheardQueue {
 public:
  struct Piece {
    bool heard = false;  // false: one frame of the watched game; true: sound heard meanwhile
    std::vector<uint8_t> bytes;
    uint64_t number = 0;           // frame pieces: the frame's number since the last clear
    uint8_t status = 0;            // the running status when the piece was added
    std::vector<uint8_t> carried;  // commands of frames let go, played before `bytes`
  };

  UnheardQueue(uint64_t max_frames_ = 1200, uint64_t keep_before_ = 180, uint64_t keep_after_ = 60)
      : max_frames(max_frames_), keep_before(keep_before_), keep_after(keep_after_) {}

  void frame(const std::vector<uint8_t>& bytes);
  void heard(const std::vector<uint8_t>& bytes);
  // Moves the oldest piece out; false (and `out` untouched) when none waits.
  bool next(Piece& out);
  void clear();

  // Commands to play instead of frames let go: the channel messages of `old`
  // then of `bytes` (read from `status`), less note-ons and the marker, the
  // newest of each kind, in the order sent.
  static std::vector<uint8_t> carry(const std::vector<uint8_t>& old, const std::vector<uint8_t>& bytes, uint8_t status);

  uint64_t max_frames, keep_before, keep_after;
  uint64_t dropped = 0;
  std::deque<Piece> pieces;
  uint64_t frames = 0;
  uint64_t next_number = 0;
  uint64_t marker = ~0ull;  // the frame the marker message came in; all ones: none
  bool strip = false;
  std::vector<uint8_t> carried;

 private:
  struct parser {
    uint8_t status = 0, first = 0;
    int due = 0, seen = 0;
  } parse_;
  void parse(const std::vector<uint8_t>& bytes, uint64_t marker_number);
  bool kept(const Piece& p) const;
  void strip_from(size_t index);
};

// Hands a piece to the sound-only board; a frame piece then runs a frame
// whose sound is thrown away.
void run_unheard(tesk2a& board, const UnheardQueue::Piece& piece);

}  // namespace zk2net
