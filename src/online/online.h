// The online controller: play by address, lobby matchmaking (quick match
// and rooms with a code and a waiting line), the match a host sends to the
// lobby for watchers, and watching other players' matches. One per process,
// over the first board; every method runs on the main thread, and every
// lobby request runs on a detached thread that shares a small record with
// the controller and sets the record's done flag last.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/online_settings.h"
#include "menu/menu.h"
#include "net/zk2net/adapter.h"
#include "net/zk2net/score.h"
#include "net/zknet/auto_delay.h"
#include "net/zknet/http.h"
#include "net/zknet/json.h"
#include "net/zknet/link.h"
#include "net/zknet/room_link.h"
#include "net/zknet/session.h"
#include "net/zknet/watch_feed.h"
#include "net/zknet/watch_records.h"
#include "net/zknet/watch_spectator.h"
#include "net/zknet/websocket.h"
#include "online/room2.h"
#include "tr/tr.h"

class tesk2a;

namespace online_menu {
// A room or watch code: upper case, only "ABCDEFGHJKMNPQRSTUVWXYZ23456789",
// at most 6.
std::string clean_code(const std::string& text);
}  // namespace online_menu

// A link that loses every datagram, both ways, inside a window of the
// steady clock [from_ms, to_ms); the link below stays its owner's.
class DropLink : public zknet::Link {
 public:
  DropLink(zknet::Link& inner, double from_ms, double to_ms) : inner_(inner), from_ms_(from_ms), to_ms_(to_ms) {}
  void send(const uint8_t* data, size_t size) override;
  bool recv(std::vector<uint8_t>& out) override;
  void lock() override { inner_.lock(); }
  void accepted() override { inner_.accepted(); }
  bool in_window(double now) const { return now >= from_ms_ && now < to_ms_; }
  // The clock the window is on: steady milliseconds (tests replace it).
  std::function<double()> clock;

 private:
  double now() const;
  zknet::Link& inner_;
  double from_ms_, to_ms_;
};

class Online {
 public:
  enum NoticeKind : int32_t {
    notice_match_begins = 0,
    notice_ended = 1,
    notice_failure = 2,
    notice_terms = 3,
    notice_watching = 4,
    notice_room2_turn = 5,
    notice_room2_ended = 6,
    notice_room2_watch_failed = 7,
  };
  struct Notice {
    int32_t kind = 0;
    tr::line text;
  };

  // One lobby job: texts are the gather job's STUN server, relay server,
  // relay user, relay credential and country.
  struct Job {
    std::atomic<bool> done{false};
    zknet::http::Reply reply;
    std::string texts[5];
  };
  enum { job_stun = 0, job_relay = 1, job_user = 2, job_credential = 3, job_country = 4 };

  struct Fetch {
    std::atomic<bool> done{false};
    zknet::http::Reply reply;
  };

  struct LastMatch {
    bool valid = false, hosting = false, via_lobby = false, lost = false, quick = false, relay = false;
    tr::line reason;
    std::string opponent, code;
    int seconds = 0, ping = 0;
    int wins[2] = {0, 0};
    std::string countries[2];
    bool watched = false;
    std::string names[2];
    std::string watch_code;
  };

  struct RoomRow {
    bool playing = false, older = false, locked = false, random = false;
    std::string name, code, watch;
    std::string names[2], countries[2];
    std::string region;
    int score[2] = {0, 0};
    int round = 0, watchers = 0, since = 0, line = 0;
    bool v2 = false;
    int streak = 0;
    // Every field but `since`.
    bool same_as(const RoomRow& o) const;
  };

  struct AvoidEntry {
    std::string code;
    double at_ms = 0;
  };

  struct SnapGet {
    std::atomic<bool> done{false};
    int32_t status = 0;
    bool ok = false;
    uint64_t bytes = 0;
    zknet::watch::Snap snap;
  };

  // The live HTTPS stream: payloads under the mutex, with their bytes counted
  // so that a lobby can't make the program hold more than a few MiB.
  struct Stream {
    std::mutex lock;
    std::deque<std::vector<uint8_t>> queue;
    size_t queued_bytes = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<int32_t> status{0};
  };
  static constexpr size_t stream_frame_limit = 0x10000 + 0x1000;  // a frames reply and some
  static constexpr size_t stream_queue_limit = 4u << 20;
  static constexpr size_t stream_queue_count = 4096;

  struct FeedSend {
    std::shared_ptr<Fetch> reply;
    zknet::watch::Feed::Upload upload;
    std::shared_ptr<zknet::http::Client> client;
    double sent_ms = 0;
  };
  struct SnapSend {
    std::shared_ptr<Fetch> reply;
    zknet::watch::Snapper::Part part;
    std::shared_ptr<zknet::http::Client> client;
    double sent_ms = 0;
  };

  struct FrameScore {
    uint32_t frame = 0xFFFFFFFF;
    uint8_t r1 = 0, r2 = 0, in = 0;
  };
  struct Pick {
    int row = -1, col = -1;
    uint16_t buttons = 0;
    int fighter = -1;
  };

  // The Rooms 2 room this player is in (room2.h).
  using Room2 = OnlineRoom2;
  using Room2Owner = OnlineRoom2Owner;
  // One Rooms 2 request over HTTP, in flight.
  struct Room2Request {
    std::string op;  // an op's name, "poll", "settings" or "rules"
    std::shared_ptr<Fetch> fetch;
    double sent_ms = 0;
    std::string body;  // owner requests only
    int32_t attempt = 0;
    int32_t serial = 0;
  };

  explicit Online(tesk2a& board);
  ~Online();
  Online(const Online&) = delete;
  Online& operator=(const Online&) = delete;

  // ---- lifecycle (stop, repeat, settings of a session)
  void stop();
  void stop_activity(bool quiet, uint8_t quit_reason);
  // Before a new activity: the last one stopped, its match and failure gone.
  void start_afresh();
  void drop_session();
  // The session and the test wrappers over its link gone.
  void drop_links();
  bool try_again(const OnlineSettings& s, tr::line& why);
  bool play_again(const OnlineSettings& s, tr::line& why);
  bool next_notice(Notice& out);
  void set_delay(int frames);
  zknet::Config config(const OnlineSettings& s) const;

  // ---- lobby helpers and background work
  static std::string log_masked(const std::string& text);
  static void flush(int ms);
  static std::string lobby_default();
  // The settings' lobby, else the default, without a trailing "/".
  static std::string lobby_of(const OnlineSettings& s);
  // Why a lobby address can't be used (none, or not https nor this
  // machine's); an empty line when it can.
  static tr::line lobby_refusal(const std::string& address);
  // Takes the settings' lobby for this activity; false (and why) when there
  // is none or it may not be used.
  bool take_lobby(const OnlineSettings& s, tr::line& why);
  std::string lobby_url(const std::string& path) const { return lobby + path; }
  void start_job(std::function<void(Job&)> fn);
  // A job on a thread of its own, for a slot other than `job`'s.
  static std::shared_ptr<Job> run_job(std::function<void(Job&)> fn);
  static std::shared_ptr<Fetch> fetch(const std::string& method, const std::string& url, const std::string& body,
                                      int32_t ms, uint64_t limit);
  static std::function<void(Job&)> gather(const std::string& base, const std::string& body);

  // ---- direct play
  bool host(const OnlineSettings& s, tr::line& why);
  bool open_host(tr::line& why);
  bool join(const OnlineSettings& s, tr::line& why);
  zknet::Link* lagged(zknet::Link& base);
  // A joined host's name looked up on its own thread; its address then.
  bool join_connect(const std::string& host, int port, tr::line& why);
  void resolve_poll();

  // ---- the frame's calls
  void poll(double now);
  bool step(uint16_t input);
  static bool local_address(const std::string& address);

  // ---- match begin, terms and end
  bool use_terms(const std::string& peer_terms);
  tr::line match_said() const;
  void begin_match(const std::string& name);
  void ended(const tr::line& reason, bool lost);
  std::string opponent() const;
  std::string peer() const;
  std::string player_name(int side) const;
  std::string player_extra(int side) const;
  std::string player_country(int side) const;
  static std::string country(const std::string& text);
  void search_again(const tr::line& reason);
  void search();

  // ---- the select screen and Start presses
  bool sel_cursor(int player, int& row, int& col) const;
  bool sel_joined(int player) const;
  int sel_fighter(int player) const;
  int start_wait() const;
  bool rematch_coming() const;

  // ---- lobby matchmaking
  bool find_random(const OnlineSettings& s, tr::line& why);
  bool host_room(const OnlineSettings& s, tr::line& why, const std::string& want);
  bool join_room(const OnlineSettings& s, const std::string& typed, tr::line& why, bool again);
  std::string turn_json() const;
  std::string me_json(const std::string& extra) const;
  std::string room_code() const;
  void room_session(bool host);
  void room_failed(const tr::line& why);
  void close_room();
  // A lobby activity ended: the room closed, every link and job gone, idle.
  void put_away_room();
  void host_again(const tr::line& why);
  void room_poll();
  void joined(const zknet::json::Value& reply);
  bool room_ws_poll(zknet::http::Reply& reply);
  bool room_ws_open() const;
  void room_ws_drop();
  void line_poll();

  // ---- room browser, code lookup and player count
  const std::vector<RoomRow>& rooms_list(const OnlineSettings& s, bool now);
  bool enter_code(const OnlineSettings& s, const std::string& typed, tr::line& why);
  void peek_poll();
  int players_online(const OnlineSettings& s);

  // ---- the spectator feed
  void feed_begin();
  void feed_poll();
  void feed_last();
  bool lobby_off(const zknet::json::Value& reply);
  int watchers() const;

  // ---- watching
  bool watch(const OnlineSettings& s, const std::string& typed, tr::line& why);
  void watch_begin(const std::string& code);
  void watch_poll();
  bool watch_start(const zknet::watch::Start& start, tr::line& why);
  void watch_failed(const tr::line& why);
  void watch_over(const tr::line& why);
  std::string watch_code() const;
  std::string watch_status() const;
  bool watch_ended() const;
  int watch_progress() const;
  int watch_step() const;
  uint32_t watch_behind() const;
  bool watch_catching() const;
  void snap_poll();
  void snap_download(int frame);
  void stream_poll();
  void stream_stop();

  // ---- status and the net panel
  std::string status() const;
  bool connection(game_menu::net_cells& cells, bool detailed) const;
  void room2_next_cell(game_menu::net_cells& cells) const;
  // Whether the board belongs to the session now (its game began here).
  bool session_started() const { return session && session_begun; }

  // ---- Rooms 2 (room2_*.cpp)
  bool room2_create(const OnlineSettings& s, tr::line& why);
  bool room2_enter(const OnlineSettings& s, const std::string& code, tr::line& why, bool again);
  bool room2_begin(const OnlineSettings& s, const std::string& code, bool creating, tr::line& why);
  std::string room2_body(const std::string& rest) const;
  void room2_entry_send();
  // The entry request's body (the player's description and the entry's
  // members); reads the kept membership when entering.
  std::string room2_entry_body();
  // Whether the lobby answered a request of the room (a 5xx is no answer);
  // the player is told while it doesn't.
  void room2_answered(bool answered);
  // The player's description to the room with this link's addresses.
  std::string room2_me_json(const std::string& extra, std::unique_ptr<zknet::RoomLink>& link);
  void room2_joined(const zknet::http::Reply& reply);
  void room2_keep();
  void room2_end(const std::string& why);
  bool room2_apply(const zknet::json::Value& state, double t);
  void room2_state(const zknet::json::Value& state);
  void room2_last_match(int32_t last_number, int32_t old_pos, bool seen_before);
  void room2_late_watch_key();
  void room2_send(const std::string& op, const std::string& rest, bool tracked, int n);
  void room2_ops();
  void room2_refused(const std::string& op, const std::string& reason);
  void room2_socket_poll();
  void room2_socket_closed(int status, const std::string& what);
  void room2_http_poll();
  void room2_answers();
  void room2_owner_send(const std::string& op, const std::string& body, int attempt);
  void room2_owner_retry();
  void room2_poll();
  void room2_entry_stage();
  void room2_react();
  void room2_begun();
  void room2_test_hooks();
  void room2_set_ready(bool ready, const std::string& extra);
  bool room2_ready();
  void room2_decided();
  bool room2_win_sequence() const;
  bool room2_wait_holder();
  void room2_shown();
  void room2_regather();
  void room2_regather_failed(const std::string& why);
  void room2_seat();
  void room2_unseat(bool lost);
  bool room2_moving_on() const;
  void room2_session_ended(const zknet::Session::Event& e);
  void room2_leave(bool keep_watching);
  void room2_line(bool join);
  void room2_watch(bool on);
  bool room2_unsure(double ms) const;
  int room2_ready_left() const;
  int room2_banner(std::string& text) const;
  void room2_next_on();
  int room2_streak(int side) const;
  bool room2_settings(const std::string& name, bool listed, int ready_ms, tr::line& why);
  void room2_rules(const OnlineSettings& s);
  void room2_close();
  void set_room2_test(const std::string& state, const std::string& code);
  bool room2_test_state(const std::string& state, double t);
  // Drops every request, job and pending link of a room left or ended.
  void room2_drop_work();

  // ==== members, in their order (destroyed in reverse; `game` last)
  zk2net::Adapter game;
  zknet::Identity me;
  std::string build;
  std::string pool;
  std::vector<std::string> accepts;
  std::string match_terms;
  std::string room2_ready_test;
  double room2_regather_ms = 18000000;
  tesk2a& board;
  std::unique_ptr<zknet::Link> udp;
  std::unique_ptr<zknet::RoomLink> room_link;
  std::unique_ptr<zknet::Link> lag_link;
  std::unique_ptr<zknet::Link> drop_link;
  std::unique_ptr<zknet::Session> session;
  int32_t mode = 0;
  int32_t phase = 0;
  bool hosting = false;
  bool auto_delay = true;
  bool auto_delay_logged = false;
  bool via_lobby = false;
  uint16_t host_port = 0;
  std::string lan_address;
  std::string join_address;
  std::shared_ptr<Job> resolve_job;  // the name lookup of a join, texts[0] its address
  int join_port = 7700;
  double resolve_since_ms = 0;
  // The lookup a join by name runs on its thread (zknet::RoomLink::resolve
  // when empty; tests give their own).
  std::function<std::string(const std::string&, int)> resolve_name;
  double stats_ms = 0;
  double match_start_ms = 0;
  double first_frame_from_ms = 0;  // the steady clock when the match began, until its first frame ran
  double now_ms = 0;
  LastMatch last_match;
  tr::line failure;
  int32_t failed_phase = 0;
  tr::line search_line;

  // Session bookkeeping of this controller (the session's own flags are private).
  std::vector<uint8_t> session_blob;  // the settings blob a hosted session was given
  bool session_begun = false;         // the game began on this side
  bool session_interrupted = false;   // between its interrupted and resumed events

  // Poll (ping check, statistics, automatic delay).
  bool ping_check = false;
  double ping_check_ms = 0;
  std::string ping_check_name;
  struct StatsBase {
    uint64_t rollbacks = 0, resimulated = 0, held_back = 0, sync_waits = 0, frames_run = 0;
    double save_ms = 0, advance_ms = 0, resim_ms = 0, hash_ms = 0;
    uint64_t sound_late = 0, sound_unmade = 0, music_held = 0, effects_behind = 0;
    uint32_t music_ahead_most = 0;
  } stats_base;
  int rounds_seen = 0;
  uint32_t rounds_frame = 0;
  int quick_retries = 0;

  std::shared_ptr<std::atomic<int32_t>> players_count;
  std::shared_ptr<std::atomic<bool>> players_busy;
  double players_asked_ms = -1e18;
  zknet::AutoDelay delay_estimator;

  // Match begin and end.
  bool lan_blocked_relay = false;
  std::string fighter;

  mutable double held_total_ms = 0, held_sample_ms = -1, held_rate = 0;
  std::function<double()> held_clock;  // the held-back meter's steady clock (ms; tests set it)
  int32_t kind = 0;
  std::string wanted_code;

  // Lobby matchmaking.
  std::string listed_as;
  double room_wait_until = 0;
  std::string awaited_name;
  bool quick_match = false;
  std::string ticket;
  int players = 0;
  bool reopening = false;
  std::string room_key, closed_code, closed_key;
  uint64_t room_token = 0;
  std::string peer_name, own_country, peer_country;
  double phase_since = 0;
  double next_ask_ms = 0;
  double ask_sent_ms = 0;  // when the job in flight was sent (long polls answered at once wait)
  int failures = 0;
  std::string stun_server, turn_server, turn_user, turn_credential;
  int relay_retries = 0;
  std::vector<AvoidEntry> avoid;
  int line_place = 0, line_length = 0;
  bool persist = false;
  std::string wid, wkey;

  std::deque<Notice> notices;
  OnlineSettings settings;
  int32_t generation = 0;
  std::shared_ptr<Job> job;
  std::string lobby;
  std::string code;

  // The room's socket and waiting line.
  std::shared_ptr<zknet::http::Socket> room_ws;
  std::string room_ws_for;
  bool room_ws_off = false;
  int room_ws_fails = 0;
  double room_ws_retry_at = 0, room_ws_opened_at = 0;
  std::shared_ptr<Fetch> hold_fetch;
  double hold_next_at = 0, decided_at = 0, make_way_at = 0, hold_sent_for = 0;
  int line_logged = -2;

  // The spectator feed.
  zknet::watch::Feed feed;
  FeedSend feed_sends[2];
  std::shared_ptr<zknet::http::Socket> feed_socket;
  bool feed_socket_off = false, feed_socket_busy = false;
  double feed_socket_sent_ms = 0;
  zknet::watch::Feed::Upload feed_socket_upload;
  zknet::watch::Snapper snapper;
  SnapSend snap_sends[2];
  uint64_t snaps_logged = 0, let_go_logged = 0, late_logged = 0;
  std::shared_ptr<Fetch> count_fetch;
  double count_next_ms = 0;
  int32_t watchers_seen = -1;
  mutable double panel_shown_ms = -1e18;
  double play_hold_next_ms = 0;

  // Watching.
  std::string watcher_id, last_wid;
  std::unique_ptr<zknet::watch::Spectator> spectator;
  std::shared_ptr<Fetch> seen_fetch, want_fetch;
  std::string want_kind;
  uint64_t watched_match = 0, lobby_match = 0;
  double next_seen_ms = -1e18, watch_begun_ms = 0, over_since_ms = 0, lobby_heard_ms = 0;
  bool live = true, random_pair = false;
  int32_t watcher_count = 0, restarts = 0;
  zknet::watch::Meta watched_meta;
  uint32_t frame_seen = 0;
  double frame_seen_ms = 0;
  uint32_t playing_frame = 0;
  double playing_frame_ms = 0;
  bool lobby_done = false;
  int32_t received_seen = 0;
  double received_ms = 0, spectator_made_ms = 0;
  int32_t snap_state = 0;
  std::shared_ptr<Fetch> snap_fetch;
  std::shared_ptr<SnapGet> snap_get;
  double snap_asked_ms = 0, snap_next_ms = 0;
  int32_t snap_frame = -1;
  bool no_snapshot = false;
  std::shared_ptr<zknet::http::Socket> watch_socket;
  bool watch_socket_off = false;
  double watch_socket_heard_ms = 0;
  std::shared_ptr<Stream> stream;
  double next_stream_ms = 0;

  // The room browser and the code lookup.
  std::shared_ptr<Fetch> rooms_fetch;
  std::vector<RoomRow> rooms;
  double rooms_asked_ms = -1e18;
  int32_t rooms_state = -1;
  uint32_t rooms_version = 0;
  int32_t rooms_failures = 0;
  bool rooms_watchable = false;
  std::string own_region;
  std::shared_ptr<Fetch> peek_fetch;
  std::string peek_code;

  // Rooms 2.
  std::unique_ptr<Room2> room2;
  std::string room2_path;
  // Set before room2_create or room2_enter when a link from outside (the
  // command line, a handed-over link) leads there: the room then learns no
  // private address of this side. Taken by the next entry.
  bool room2_by_link = false;
  std::shared_ptr<Fetch> room2_entry;  // the entry request
  double room2_entry_sent = 0;
  std::vector<Room2Request> room2_requests;
  Room2Owner room2_owner;
  // Rooms 2's gather job (the entry's and the regathers'), a slot of its own
  // that the matchmaking's stops leave alone.
  std::shared_ptr<Job> room2_gather;
  std::unique_ptr<zknet::RoomLink> room2_new_link;  // a regather's link, pending
  bool room2_reentered = false;
  std::shared_ptr<Fetch> room2_reentry;
  double room2_reentry_sent = 0;
  mutable double room2_win_wait = -1;  // the winner's ending: since when one player is out
  // The system clock (ms since 1970) of the kept membership; tests set it.
  std::function<double()> wall_clock;

  // The step's books.
  zk2net::Score score, confirmed_score;
  std::vector<FrameScore> score_ring = std::vector<FrameScore>(1024);
  uint32_t confirmed_upto = 0;
  bool confirmed_both_in = false, confirmed_match_on = false, confirmed_tie = false;
  int confirmed_winner = -1;
  bool versus_begun = false;
  int rounds_to_win = 0;
  int last_select_byte = -1;
  uint8_t live_players_in = 0, settled_players_in = 0, players_in_after = 3;
  mutable int64_t out_frame[2] = {-1, -1};
  mutable bool start_seen[2] = {false, false};
  mutable int64_t start_seen_scan[2] = {0, 0};
  mutable int64_t start_scan[2] = {-1, -1};
  mutable bool start_after_out[2] = {false, false};
  mutable int64_t out_seen_at[2] = {0, 0};
  bool room2_lost = false;
  int room2_start_held = 0, room2_start_replay = 0;
  int room2_game_key = -1, room2_alone_frames = 0;
  int sel_phase = 0;
  int64_t sel_begin_frame = 0, sel_end_frame = 0;
  int sel_count = 0;
  Pick pick_now, pick_last, pick_kept;
  bool pick_record = false, pick_keeping = false, pick_keep_due = false;
  bool pick_check = false, pick_check_keep = false, pick_check_own = false;
  uint16_t sel_last_input = 0;
  bool watch_live = false;
  double catch_up_start_ms = 0;
  uint32_t catch_up_start_frame = 0;
  int sound_holds = 0;
  uint16_t last_input = 0;        // the previous step's input word
  uint32_t hash_logged_from = 0;  // ZK2_TEST_HASH_LOG: the next state hash to log
  uint64_t checks_logged = 0;     // ZK2_TEST_HASH_LOG: the watched hashes matched, as last logged

  // Installed by the application frame: the board-wait hook runs before the
  // adapter begins, saves or loads the board; the unheard query gives the
  // sound board's count of catch-up frames still to work off.
  std::function<void()> board_wait;
  std::function<uint32_t()> unheard_query;
  std::function<void(bool)> session_hook;

  // Test switches read once.
  static double clock_ms();  // the steady clock (ms) of the lists and the held-back meter

  // The pieces of poll and step (public for their tests).
  void apply_common_start(const OnlineSettings& s);
  void new_session(zknet::Link& link, bool host, std::vector<uint8_t> blob, const zknet::Config& c);
  void session_ended(const zknet::Session::Event& e);
  void turned_away(const std::string& why);
  double turned_away_ms = -1e18;  // when a player turned away was last told
  void stats_lines();
  void auto_delay_step();
  void ping_check_step();
  void confirm_scores();
  void room2_input(uint16_t& input, bool start_edge);
  void pick_driver(uint16_t& input);
  bool lobby_start(const OnlineSettings& s, tr::line& why, int which, const std::string& code_or_want, bool again,
                   const std::string& typed_code);
  void room_poll_gather();
  void room_poll_open();
  void room_poll_wait();
  void room_poll_line();
  void room_poll_random();
  void handle_wait_reply(const zknet::http::Reply& r);
  void watch_new_spectator();
  bool watch_seen_answer();
  void watch_seen_ask(const std::string& query);
  void watch_frames_received();
  void watch_next_match();
  bool watch_room2();
  bool watch_spectator_state();
  bool watch_snap_stream();
  bool watch_want_answer();
  void watch_want_ask(const std::string& query);
  void watch_test_hashes();
  void watch_status_line();
  void feed_answer(const zknet::watch::Feed::Upload& up, bool ok, const zknet::json::Value& a, bool parsed);
  bool feed_upload_answers();
  void feed_room_hold();
  void feed_snap_answers();
  void feed_snap_send(const std::string& query);
  void feed_snap_lines();
  bool feed_socket_poll(const std::string& query);
  void feed_https_send(const std::string& query);
  void feed_watcher_count();
};

namespace online_detail {
// The cursor driver's input at the character select: toward the target's
// row and column, then its buttons (and Start for the fighters that need
// it), on a beat of max(16, 2 x delay + 8) frames; `since` counts from the
// select's first frame.
uint16_t cursor_input(bool on, int row, int col, const Online::Pick& target, int delay, int64_t since);
}  // namespace online_detail
