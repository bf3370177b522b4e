// Rooms 2: a lobby room with a table of two where the winner stays, a
// waiting line, watchers, a ready check and win streaks. This header is the
// room's plain state as the controller keeps it (one record while the player
// is in such a room, or on the way in) and the small read-outs that pages
// and banners draw from it. Only the main thread touches a record.
//
// Reading a record from the menu: `revision` goes up whenever what a room
// page shows changed (the page rebuilds when it differs from the one it was
// built for); `stage` < 2 means the room is still being entered; `pos` 0 is
// the table, 1.. the line; `shown_ready` is READY as the player last set it;
// `getting_ready` with `ready_deadline` is this player's turn to answer a
// ready check; `owner_key` non-empty means the owner's controls apply;
// `listing_pending` says the listing shown waits for the lobby's word.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zknet {
class RoomLink;
namespace http {
class Socket;
}
}  // namespace zknet

struct OnlineRoom2 {
  // One player as the lobby describes it.
  struct Player {
    std::string name;     // cleaned as a player's name
    std::string country;  // two characters, else empty
    bool ready = true;
  };
  // The room's rules as this side shows them.
  struct Rules {
    bool side = false;    // the winner may change side
    bool quessa = false;  // the final boss may be played
    bool custom = false;  // always sent as false
    bool stage = true;    // the challenger gets the stage select
    bool random = false;  // random fighters play
    bool change = false;  // the winner may change character
    int32_t max = 0;      // most players, 0 no limit (0..99)
  };
  // One queued room operation, kept until the lobby's state shows it taken.
  struct Op {
    std::string op;    // "ready", "away", "join_line", "leave_line", "result", "started", ...
    std::string rest;  // the members after the name, each a comma and a JSON member
    int32_t n = -1;    // the match it concerns, -1 none
    double due = 0;    // when it is looked at again
    int32_t tries = 1;
    bool sent_connecting = false;  // the table was CONNECTING when it was queued
    bool answers_check = false;    // a "ready" that answers a ready check
  };

  OnlineRoom2();
  ~OnlineRoom2();
  OnlineRoom2(const OnlineRoom2&) = delete;
  OnlineRoom2& operator=(const OnlineRoom2&) = delete;

  // ---- the entry
  std::string code;  // six characters
  std::string mid;   // member id, empty until in the room
  std::string mkey;  // member key, 32 hex digits
  std::string owner_key;
  std::string watch;  // the room's watch code, empty when not watchable
  bool creating = false, asked_back = false, again = false, back = false;

  // ---- the room, from the lobby's state
  std::string name;
  bool listed = false, locked = false, owner = false;
  bool rules_known = false;
  Rules rules;
  bool lobby_rules_known = false;
  bool lobby_side = false, lobby_change = false, lobby_quessa = false, lobby_stage = true;
  int32_t lobby_max = 0;
  bool lobby_random = false;
  std::string rules_logged;
  bool hc_known = false, hc = false;
  std::string waited_token;
  double waited_at = 0;
  int32_t ready_ms = 15000;
  Player seat_a, seat_b;
  bool seat_a_present = false, seat_b_present = false;
  std::string phase = "EMPTY";
  std::string holder;  // "a", "b" or empty
  int32_t streak = 0;
  int32_t match_n = 0;
  std::string last_result, last_why, last_winner;
  bool last_twice = false;
  std::string barred_name;
  int32_t last_n = -1;
  std::vector<Player> line;
  int32_t pos = -1;  // 0 at the table, 1.. in line, -1 unknown
  bool shown_ready = true;
  double ready_set_at = -1e9;
  bool watcher = false;
  int32_t watchers = 0;
  int32_t current_n = -1, current_streak = 0;
  std::string current_holder, current_side;
  int32_t current_side_n = -1;
  int32_t shown_n = -1, shown_streak = 0, shown_pair = -1;
  std::string shown_side;
  int32_t pair_count = 0, pair_connecting_n = -1, watched_pair = -1;
  std::string pair_text;
  double watch_began_at = -1e18;
  double state_clock = -1e18;
  std::string you_side;
  bool has_seat = false;
  std::string seat_role, seat_side, seat_token, seat_as, seat_them, seat_wkey;
  Player peer;
  std::vector<std::string> peer_cands;
  std::string peer_relay;
  int32_t seat_n = 0;
  int32_t misses = 0;
  bool ready_check = false, getting_ready = false;
  int32_t ready_pos = 0;
  double ready_deadline = 0;
  int32_t revision = 0;
  std::string signature;
  bool state_seen = false;
  double state_time = -1e18;
  int32_t max_match = -1;
  double state_seq = -1;
  bool lobby_ready = true;

  // ---- the link, the kept membership, the socket and the op queue
  std::unique_ptr<zknet::RoomLink> link;
  double gathered_at = 0;
  bool relay_given = false;
  std::string kept_line;
  std::shared_ptr<zknet::http::Socket> socket;
  int32_t socket_reopens = 0;
  double socket_next = 0, ping_next = 0, poll_next = 0, poll_last = -1e18;
  double heard_at = 0, poll_sent_at = 0, socket_since = 0;
  bool socket_fresh = false;
  int32_t socket_failures = 0;
  std::vector<Op> ops;
  int32_t stage = 0;  // 0 gathering, 1 entry request out, 2 in the room

  // ---- the match at the table
  bool input_seen = false;
  double out_since = 0, stall_since = 0;
  bool rematch_held = false;  // Start pressed while out of the match
  int32_t out_match = -1, out_sent = 0;
  double out_next = 0;
  double decided_at = 0;
  uint32_t decided_frame = 0;
  bool decided = false;
  bool seated = false;
  bool test = false;
  std::string seated_token, failed_token, stalled_token;
  int32_t lonely_match = -1;
  std::string lonely_token;
  double lonely_since = 0, lonely_told_at = 0;
  int32_t seat_match = -1;
  int32_t decided_match = -1;
  bool decided_won = false;
  int32_t playing_n = -1;
  bool stalled = false;
  bool begun_once = false;
  int32_t begun_match = -1;
  int32_t told_match = -1;
  bool match_running = false;
  // The table's match number when this side's game began the match it runs:
  // the other side may tell that match's result first, and the lobby go on
  // to the next number, before this side's game decides it.
  int32_t running_match = -1;
  bool watch_matches = false;
  double watch_after = 0;
  // Requests in a row that the lobby left unanswered, and whether the
  // player was told it doesn't answer.
  int32_t unanswered = 0;
  bool lobby_trouble = false;
  // Watches of this match that failed in a row, and the reason last logged.
  int32_t watch_failures = 0, watch_failed_n = -1;
  std::string watch_failed_why;
  std::string prev_peer, prev_token;
  int32_t next_flag = -1;
  bool ready_logged = false;
  double banner_until = 0;
  int32_t banner_kind = 0;
  std::string banner_text;
  bool ready_answered = false;
  double test_press_at = 0;
  bool test_away_done = false;
  double regather_after = 0;
  int32_t relay_tries = 0;

  // ---- kept for the controller's pick keeping and the pages
  std::string seated_holder;  // the table's holder side when the seat was taken
  // The owner's listing change waits for the lobby: -1 none, else the value
  // asked; the page shows it while the lobby hasn't confirmed or refused it.
  int32_t listing_pending = -1;
  // Entered by a link from outside: the entry shows the lobby no private
  // address of this side.
  bool by_link = false;
};

// The owner requests' serials and waiting retries.
struct OnlineRoom2Owner {
  struct Retry {
    std::string op, body;
    int32_t serial = 0, attempt = 0;
    double due = 0;
  };
  int32_t count = 0;
  int32_t latest_settings = 0, latest_rules = 0;
  std::vector<Retry> retries;
  int32_t& latest(const std::string& op) { return op == "rules" ? latest_rules : latest_settings; }
};

// One line entry of a state ("name", "country", "ready").
namespace zknet::json {
struct Value;
}
OnlineRoom2::Player room2_player(const zknet::json::Value& v);
// Renews the change mark: `revision` goes up when the summary of what the
// room page shows differs from `signature`.
void room2_mark(OnlineRoom2& r);
// The summary text itself.
std::string room2_summary(const OnlineRoom2& r);
// How many line rows fit a menu of this height (15 up to 720 units, one more
// for each 28 further).
int room2_line_fit(float height);
// The rows of the line to draw, top to bottom: an entry's index, or -k for a
// row standing for k entries not shown. `fit` below 3 is taken as 3.
std::vector<int> room2_line_rows(int count, int pos, int fit);
// "1 WIN", "{n} WINS IN A ROW"; empty for none.
std::string room2_streak_text(int n);
// "1 WIN", "{n} WINS"; empty for none.
std::string room2_wins_text(int n);
// The next player's name in the line: the first READY entry; empty when none.
std::string room2_next_name(const OnlineRoom2& r);

// room2.txt: the kept membership. One line "code mid mkey owner_key-or-dash
// written_ms"; read with string parsing, any field length.
struct Room2Kept {
  std::string code, mid, mkey, owner_key;
  double written_ms = 0;
};
// False when missing or not five fields.
bool room2_kept_read(const std::string& path, Room2Kept& out);
// Written whole: a temporary file beside it, mode 0600, then renamed over
// it. False when it couldn't be written.
bool room2_kept_write(const std::string& path, const std::string& line, double written_ms);
