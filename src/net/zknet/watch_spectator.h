// Watching a match someone else plays, on the watcher's own copy of the game
// (driven without a session): loaded from the Start record, perhaps jumped
// forward to a snapshot, fed the lobby's Replies. tick runs the due frames a
// small time buffer behind the live match (fast and silent when far behind)
// and proves the replay identical to the players' games by their state
// hashes. Times are the owner's monotonic milliseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/zknet/game.h"
#include "net/zknet/watch_records.h"

namespace zknet::watch {

class Spectator {
 public:
  enum : int32_t {
    made = 0,
    loaded = 1,
    catching_up = 2,
    playing = 3,
    stalled = 4,
    over = 5,
    broken = 6,
    no_start = 7
  };

  double min_buffer = 1500;
  double max_buffer = 8000;
  double catch_up_beyond = 8000;
  double poll_min = 1000;
  double poll_max = 10000;
  double frame_ms = 17.38400004450304;
  double budget_ms = 8;
  int burst_frames = 600;

  Game* game = nullptr;
  std::function<void(bool)> on_burst;
  bool streaming = false;

  Start start_record;
  bool started = false;
  std::vector<uint16_t> inputs;  // two per frame from frame 0
  std::map<uint32_t, uint64_t> expected;
  uint8_t tail[5] = {};
  uint32_t next = 0;
  uint32_t live = 0;
  uint8_t status = 0;
  uint32_t watchers = 0;
  uint32_t snapshot_frame = 0;
  int32_t state = made;
  std::string error;

  bool waiting = false;
  double asked_at = -1e18;
  uint32_t known_at_ask = 0;
  bool got_frames = false;
  double answered_at = -1e18;
  double backoff = 0;

  double now = 0;
  double buffer = 100;
  std::deque<std::pair<double, double>> samples;
  double last_sample_at = -1;
  double last_stall_at = -1e18;
  uint64_t played = 0;

  bool in_check = false;
  uint32_t check_frame = 0;
  int check_part = 0;
  uint64_t check_value = 0;
  std::vector<uint8_t> check_copy;

  uint64_t stalls = 0, extra_frames = 0, catch_ups = 0, checks_ok = 0, frames_run = 0, fast_frames = 0;

  bool start(const Start& s);
  bool snapshot(const Snap& s);
  bool reply(const Reply& r, double at);
  void answered(double at);
  std::string want(double at) const;
  double behind_s() const;
  bool check(uint32_t frame);
  void run_one(bool show);
  int tick(bool* shown = nullptr, double budget = -1);

  uint32_t frames_held() const { return uint32_t(inputs.size() / 2); }
};

}  // namespace zknet::watch
