// One online match between two copies of a game: the host (player 1) and the
// guest. The session connects (hello, welcome or refusal, the settings blob
// in chunks, ready, start), then runs the game a frame at a time with the
// peer's words predicted and rolled back when they arrive different, keeps
// both sides in time, and compares state hashes to find a desync. Single
// threaded; every wait is a comparison of the owner's times.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/zknet/game.h"
#include "net/zknet/link.h"
#include "net/zknet/refusal_gate.h"

namespace zknet {

// One player's description, copied into the session.
struct Identity {
  std::string game;           // id of the game; both sides hold the same
  std::string version;        // the version text both sides must share
  uint64_t content_hash = 0;  // hash of the loaded game content
  std::string name;           // kept to 10 printable characters
  std::string extra;          // extra text for the peer, kept to 32
  std::string test;           // the test switches told to the peer, kept to 32
};

// The session's parameters; the values here are the ones the online
// controller passes by default.
struct Config {
  int delay = 2;            // input delay in frames, 0..15; the owner may change it in play
  int max_rollback = 7;     // deepest rollback in frames, 1..30
  int hash_interval = 120;  // frames between state hashes, at least 1
  double frame_ms = 17.38400004450304;
  double interrupted_ms = 1000;  // silence that counts as interrupted
  double lost_ms = 8000;         // silence that loses the match
  double handshake_ms = 15000;   // longest handshake
  uint64_t max_blob = 4194304;   // largest settings blob a guest takes
  bool use_threshold = true;     // sync_threshold applies; else 1.0 frame
  // Guest: the session value to use (0: draw one). Host: the only session
  // value a first hello may carry (0: any; set when a lobby paired the two).
  uint64_t session_id = 0;
  double sync_threshold = 2.5;  // frames of advantage at which the faster side waits
};

// Keeps bytes 32..126 and at most the first `n` of them.
std::string clean_text(const std::string& text, size_t n);
// clean_text to 40, then only letters, digits and + - . _; "another
// version" when nothing is left.
std::string clean_version(const std::string& text);
// Two draws of the system random device xor the steady clock's ticks.
uint64_t random_session_id();

class Session {
 public:
  struct Event {
    // 0 started (the peer's name), 1 interrupted, 2 resumed, 3 ended (the
    // message), 4 a player turned away while the host goes on waiting (why)
    int kind = 0;
    std::string text;
  };
  enum End : int {
    not_ended = 0,
    you_left = 1,
    peer_left = 2,
    connection_lost = 3,
    out_of_step = 4,  // a desync, or a rollback that couldn't be made
    refused = 5,      // refused, or the game failed to start
    handshake_timeout = 6,
  };
  enum State : int { handshake = 0, running = 1, ended = 2 };

  struct Stats {
    double ping_ms = 0;    // smoothed round trip
    uint64_t pings = 0;    // samples taken
    double jitter_ms = 0;  // smoothed deviation from the ping
    int last_rollback = 0;
    int max_rollback_1s = 0;  // deepest rollback of the last second
    int ahead = 0;            // ahead_frames rounded
    double ahead_frames = 0;  // frames this side runs ahead of the peer
    double save_ms = 0;       // time in save for frames run forward
    double advance_ms = 0;    // time in advance for frames run forward
    double resim_ms = 0;      // time running frames again
    double hash_ms = 0;       // time hashing states
    double worst_step_ms = 0;
    double step_ms = 0;         // smoothed save plus advance of one frame
    double resim_frame_ms = 0;  // smoothed cost of one frame run again
    int peer_room = -1;         // the peer's wanted rollback room, -1 none
    uint64_t frames_run = 0;
    uint64_t rollbacks = 0;
    uint64_t resimulated = 0;
    uint64_t held_back = 0;   // steps refused for running too far ahead
    uint64_t sync_waits = 0;  // steps skipped by time sync
    double held_ms = 0;       // time frames waited while held back
    uint64_t lockstep_waits = 0;
  };

  static constexpr uint32_t no_frame = 0xFFFFFFFF;
  // The reason of the quit packets a guest sends when its game couldn't
  // start from the host's settings (the owner's quits give 0, 1 or 2).
  static constexpr uint8_t quit_cannot_start = 3;
  // The quit reason a side sends when it found the match out of step: the
  // other side ends at once, out of step too, instead of waiting for words
  // that never come. (The owner's own reasons are below it.)
  static constexpr uint8_t quit_out_of_step = 4;

  // A host takes the blob over; a guest ignores it and fixes its session
  // value at once. The link and the game outlive the session.
  Session(Link& link, Game& game, const Identity& me, const Config& config, bool host, std::vector<uint8_t> blob);

  // All network work; `now` is the owner's steady clock in milliseconds.
  void poll(double now);
  // Moves the oldest queued event into `out`; false when none waits.
  bool next_event(Event& out);
  // Leaves the match: quit packets, then end 1.
  // `why`: the end as this side logs it.
  void quit(uint8_t reason, const std::string& why = "You left the match.");
  // While interrupted, the whole seconds left before the match is lost.
  int quiet_left_s() const;
  // Frames whose inputs both sides have.
  uint32_t confirmed() const;
  // stats.held_ms with the hold still going at `now` (steady ms) counted in.
  double held_ms_at(double now) const;

  // Runs the next frame with this player's word; true when a frame ran.
  bool step(uint16_t word);
  // The peer's word for `frame`, else the newest received (the guess), else 0.
  uint16_t remote_input(uint32_t frame) const;
  void set_lockstep(bool on);
  int lockstep_delay() const;
  // The newest kept state of a confirmed frame that no rollback can still
  // change; null when none. `frame` gets its frame number.
  const std::vector<uint8_t>* kept_state(uint32_t& frame) const;
  // Saved states the ring holds (max_rollback + 2).
  size_t ring_size() const { return ring_.size(); }

  std::function<void(const std::string&)> log;  // no lines while empty
  // The owner's end text for the peer's quit with this reason byte; an
  // empty text (or no function) is the peer leaving.
  std::function<std::string(uint8_t reason)> quit_text;
  Config config;  // the clamped copy
  bool host;
  State state = handshake;
  End end = not_ended;
  uint8_t peer_quit = 0;  // the reason byte of the peer's quit
  std::string peer_name;
  std::string peer_extra;
  Tests tests;                                 // the match's test switches, as the host decided them
  uint32_t frames = 0;                         // frames run; the next frame has this number
  std::vector<uint16_t> local_inputs;          // this side's word per frame, after `delay` zero words
  std::vector<uint16_t> remote_inputs;         // the peer's words in frame order
  std::map<uint32_t, uint64_t> local_hashes;   // at most 64
  std::map<uint32_t, uint64_t> remote_hashes;  // the peer's, not yet compared; at most 64
  bool lockstep = false;
  int lock_delay = 0;
  Stats stats;
  uint8_t wanted_room = 255;  // rollback room asked of the peer, 255 none

 private:
  void receive(const std::vector<uint8_t>& datagram);
  void handle(uint8_t type, uint64_t value, const uint8_t* body, size_t size);
  void send_packet(const std::vector<uint8_t>& packet);
  void send_hello();
  void send_welcome();
  void send_chunks(uint32_t from, uint32_t to);
  void send_blob();
  void send_ack();
  void send_ready();
  void send_quit(uint8_t reason);
  void send_inputs();
  void refuse(int reason, const std::string& message, uint64_t value);
  void guest_begin();
  void guest_failed(const std::string& message);
  void start_running();
  void finish(End why, const std::string& message);
  // Out of step: the other side is told (three quits), then the end.
  void out_of_step_here(const std::string& message);
  void note(const std::string& line) const;

  void run_frame(uint32_t frame, bool resimulating);
  void got_inputs(uint32_t first, const uint16_t* words, size_t count);
  void read_inputs(const uint8_t* body, size_t size);
  void check_hashes(bool work);
  bool hash_quarter();

  Link& link_;
  Game& game_;
  Identity me_;

  // Handshake.
  uint64_t value_ = 0;  // the session value
  bool value_known_ = false;
  uint64_t token_ = 0;
  std::vector<uint8_t> blob_;
  uint32_t blob_bytes_ = 0;  // N
  uint32_t chunks_ = 0;      // K
  std::vector<bool> have_chunk_;
  uint32_t in_row_ = 0;        // guest: leading chunks all present
  uint32_t acknowledged_ = 0;  // host: the guest's in-a-row count
  bool sending_ = false;
  int welcomes_ = 0;
  bool ready_ = false;
  bool clock_restart_ = false;
  double now_ = 0, handshake_start_ = 0, last_heard_ = 0, last_send_ = 0, last_handshake_send_ = 0,
         last_chunk_window_ = 0;
  bool interrupted_ = false;
  RefusalGate refusals_;  // an open host's answers to wrong hellos
  std::deque<Event> events_;
  std::vector<uint8_t> datagram_;

  // Stepping.
  std::vector<uint16_t> used_remote_;
  std::vector<std::vector<uint8_t>> ring_;
  std::vector<uint32_t> ring_tags_;
  uint32_t rollback_from_ = no_frame;
  uint32_t acked_ = 0;  // this side's words the peer holds, at most sent_
  uint32_t sent_ = 0;   // this side's words sent at least once
  uint32_t peer_frame_ = 0;
  double peer_frame_at_ = 0;
  int peer_advantage_ = 0;
  uint32_t peer_time_ = 0;
  double peer_time_at_ = 0;
  bool have_peer_time_ = false;
  std::deque<int> local_samples_, peer_samples_;
  int sync_pause_ = 0;
  std::deque<std::pair<double, int>> recent_rollbacks_;
  uint32_t held_frame_ = no_frame;
  double held_since_ = 0;
  uint32_t next_hash_frame_ = 0;
  bool hashing_ = false;
  uint32_t hash_frame_ = 0;
  int quarter_ = 0;
  uint64_t running_hash_ = 0;
};

}  // namespace zknet
