// The automatic input delay: turns the session's ping, jitter and the
// peer's rollback room into a wanted delay, raises it when the wish lasts
// or frames were held back often, and lowers it slowly (at once between
// rounds). It also says how much rollback this machine can afford a frame.
#pragma once
#include <cstdint>
#include <string>

#include "net/zknet/session.h"

namespace zknet {

// clamp(max(ceil((ping / 2 + jitter) / frame_ms) - room, least), 0, 15)
int auto_delay(double ping, double jitter, double frame_ms, int room, int least);

// A plain record the owner resets (to these values) whenever a match
// begins or the player changes the delay setting. Times are the owner's
// milliseconds, the clock it gives Session::poll.
struct AutoDelay {
  bool slow = false;  // set by the owner: this machine's frames are slow
  double frame_ms = 17.38400004450304;
  std::string note;  // why the latest result, for the owner's log

  bool started = false;
  double window_start = 0;
  double lower_since = -1;
  double raise_since = -1;
  double hold_until = 0;
  double started_at = 0;
  double lowered_at = -1e9;
  int raise_min = 0;
  bool was_held = false;
  bool trial = false;
  int trial_windows = 0;
  int raises = 0;  // trials that failed
  uint64_t held_at_raise = 0;
  uint64_t trial_held = 0;
  double raise_after = 0;
  uint64_t held_seen = 0;
  int floor = 0;  // kept at least while hold_until is ahead
  int want_at_raise = 0;
  int target = -1;
  uint32_t stepped_at = 0;

  int want(const Session::Stats& s) const;
  // Frames of rollback this machine can run again within one frame (0..3).
  int rollback_room(const Session::Stats& s) const;
  // The new delay, or -1 for no change.
  int update(const Session& s, double now, bool between_rounds);

 private:
  int room_of(const Session::Stats& s) const { return s.peer_room < 0 ? 2 : (s.peer_room < 3 ? s.peer_room : 3); }
  std::string ping_line(const Session::Stats& s, const char* tail) const;
};

}  // namespace zknet
