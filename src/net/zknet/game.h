// The game a session drives: begun from the host's settings blob, saved and
// loaded for rollback, advanced one frame at a time from both players' words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zknet {

// A match's test switches, as the host decided them from both copies' texts.
struct Tests {
  bool on = false;    // both boards run `host`'s and `guest`'s, both whole texts
  std::string host;   // the host's text
  std::string guest;  // the guest's, as its hello carried it; the guest learns it only when on
};

class Game {
 public:
  // Starts the match from the settings blob; false when it can't be used.
  virtual bool begin(const std::vector<uint8_t>& blob) = 0;
  // Writes the current state into `out`, which may hold an older state of
  // the same game and is reused.
  virtual void save(std::vector<uint8_t>& out) = 0;
  // Restores a state written by save; false when it can't.
  virtual bool load(const std::vector<uint8_t>& state) = 0;
  // Runs exactly one frame: inputs[0] is the host's (player 1's) word,
  // inputs[1] the guest's; `resimulating` while frames run again after a
  // rollback (or a replay that shows nothing).
  virtual void advance(const uint16_t inputs[2], bool resimulating) = 0;
  // How many leading bytes of a saved state the desync hash leaves out.
  virtual size_t hash_skip() const = 0;
  // The peer's extra text, given just before begin.
  virtual void take_peer_extra(const std::string& extra) = 0;
  // Whether a copy's test switches text is one this game runs: exactly as
  // the game writes it (cut, damaged or longer, it is none).
  virtual bool test_whole(const std::string& /*text*/) const { return false; }
  // The match's test switches, given just before begin.
  virtual void take_tests(const Tests& /*tests*/) {}

  // Snapshots for spectators. 0: the game makes none; else a number that
  // changes whenever the layout of its snapshots changes.
  virtual uint32_t snap_format() const { return 0; }
  // Extra data that goes with a snapshot of `frame`.
  virtual void snap_extra(uint32_t /*frame*/, std::vector<uint8_t>& out) { out.clear(); }
  // Loads a snapshot of `frame`; false leaves the game as it was.
  virtual bool load_snap(const std::vector<uint8_t>& /*state*/, const std::vector<uint8_t>& /*extra*/,
                         uint32_t /*frame*/) {
    return false;
  }
  // The accepted length range (min, max) of a snapshot's state.
  virtual std::pair<size_t, size_t> snap_state_bytes() const { return {0, 0}; }

  virtual ~Game() = default;
};

}  // namespace zknet
