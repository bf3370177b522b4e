// Publishing a watchable match through the lobby. Feed decides what to upload
// and when: the Start record, then Frames of the confirmed inputs, the state
// hashes and the score, resent from the first frame the lobby has not
// confirmed. Snapper makes snapshots for watchers who come late: it hands a
// confirmed state of the session's ring to a packing thread of its own and
// the Snap record out in parts at a pace that fits the connection. Both are
// state machines the owner drives on its frame thread; times are the owner's
// monotonic milliseconds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "net/zknet/game.h"
#include "net/zknet/session.h"
#include "net/zknet/watch_records.h"

namespace zknet::watch {

class Feed {
 public:
  struct Upload {
    bool is_start = false;
    std::vector<uint8_t> body;
    uint32_t end = 0;        // the frame after the last one in the body
    int64_t last_hash = -1;  // the frame of the last hash pair in the body
  };

  double interval = 200;
  double give_up_after = 60000;
  uint64_t bytes_sent = 0, uploads = 0;
  Start start;
  bool started = false, start_sent = false, given_up = false, last_failed = false;
  int in_flight = 0;
  // Uploads failed in a row; the next waits 1 s after the last failure, twice
  // that after each more, at most 30 s (the Start as well).
  int failures = 0;
  double failed_at = 0;
  std::vector<uint16_t> inputs;         // two per frame from frame 0
  std::map<uint32_t, uint64_t> hashes;  // not yet confirmed by the lobby
  uint8_t tail[5] = {};
  uint8_t tail_acked[5] = {};
  uint32_t acked = 0;
  double last_upload_at = -1e18, last_ok_at = 0;
  uint32_t watchers = 0;
  int64_t last_hash_taken = -1;

  void begin(const Start& s, double now);
  // After each session step: what the session has confirmed.
  void take(const Session& session);
  // True when an upload should start now.
  bool next(double now, Upload& out);
  // has: the lobby's frame count (0xFFFFFFFF: it does not know the match).
  void done(const Upload& u, bool ok, uint32_t has, int64_t watcher_count, double now);
  uint32_t frames_held() const { return uint32_t(inputs.size() / 2); }
};

class Snapper {
 public:
  // Shared with the packing thread; the last holder frees it.
  struct Job {
    std::atomic<bool> cancel{false};
    std::atomic<bool> busy{true};  // still copying from the session's ring
    std::atomic<bool> done{false};
    std::vector<uint8_t> record;  // empty on failure
    double copy_ms = 0, pack_ms = 0;
    uint64_t raw_bytes = 0;
  };
  struct Part {
    uint32_t index = 0, count = 0, frame = 0;
    uint64_t match_id = 0;
    std::vector<uint8_t> bytes;
  };
  enum : int32_t { idle = 0, packing = 1, sending = 2 };

  double min_gap = 15000;
  double part_gap = 50;
  double deadline = 120000;
  double rate = 375000;  // bytes a second; 0 or less: no pace
  int parallel = 2;
  size_t part_size = 32768;

  int32_t phase = idle;
  bool wanted = false;
  double wanted_at = 0;
  int in_flight = 0;
  double last_taken = -1e18, taken_at = 0;
  uint32_t frame = 0;
  size_t ring = 0;
  uint64_t match_id = 0;
  std::vector<uint8_t> record;
  uint32_t next_index = 0, acked_parts = 0;
  int failures = 0;
  std::vector<uint32_t> resend;
  double next_part_at = 0, send_start = 0, last_part_at = 0;
  double rtt = -1;
  double best_rtt = 0, best_rtt_at = -1e18;
  std::shared_ptr<Job> job;
  const Session* copying_from = nullptr;  // the session whose ring the job reads

  uint64_t started = 0, sent = 0, dropped = 0, slow = 0;
  uint32_t last_frame = 0;
  uint64_t raw_bytes = 0, packed_bytes = 0;
  double copy_ms = 0, pack_ms = 0, send_ms = 0, stall_ms = 0;

  Snapper() = default;
  Snapper(const Snapper&) = delete;
  Snapper& operator=(const Snapper&) = delete;
  // Waits for a copy in progress to let go of the ring.
  ~Snapper();

  void want(double now);
  void stop();
  void before_step(const Session& session);
  void step(const Session& session, Game& game, uint64_t match, double now);
  bool next(double now, Part& out);
  void heard(double round_trip_ms, double now);
  void done(const Part& part, bool ok, double took_ms, double now);
  void give_up(bool too_slow);

 private:
  void cancel_copy();
  double gap_for(size_t bytes) const;
  uint32_t part_count() const { return uint32_t((record.size() + part_size - 1) / part_size); }
};

}  // namespace zknet::watch
