// The controller's members, its stop and its repeats.
#include "online/online.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

namespace online_menu {

// Drops characters outside the alphabet instead of refusing the text, so typed separators do no
// harm: "ab-c1 d2e" gives "ABCD2E", the 1 being no code character.
std::string clean_code(const std::string& text) {
  static const char* alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  std::string out;
  for (const char c : text) {
    const char k = char(std::toupper(static_cast<unsigned char>(c)));
    // strchr also matches the string's terminator, so a zero byte in the text has to be turned
    // away before the lookup.
    if (k == 0 || !std::strchr(alphabet, k)) continue;
    if (out.size() >= 6) break;
    out += k;
  }
  return out;
}

}  // namespace online_menu

Online::Online(tesk2a& b)
    : game(b),
      board(b),
      players_count(std::make_shared<std::atomic<int32_t>>(-1)),
      players_busy(std::make_shared<std::atomic<bool>>(false)) {
  snapper.min_gap = 15000;
  snapper.part_gap = 50;
  snapper.deadline = 120000;
  snapper.rate = 375000;
  snapper.parallel = 2;
  snapper.part_size = 32768;
  game.before_state = [this] {
    if (board_wait) board_wait();
  };
  game.log = [](const std::string& line) { online_detail::log(line); };
  // The opponent's inputs the running match has: the sound of frames past
  // them is a guess.
  game.remote_frames = [this]() -> uint32_t {
    // 0xFFFFFFFF stands for no limit; a real count is capped one below it, so the two can't be
    // confused.
    if (mode != 3 || !session || session->state != zknet::Session::running) return 0xFFFFFFFF;
    return uint32_t(std::min<size_t>(session->remote_inputs.size(), 0xFFFFFFFE));
  };
  // A session takes the board: the picture is finished and the player's own
  // memories are kept aside by the frame; the board's own sound stays quiet.
  game.on_begin = [this] {
    session_begun = true;
    board.sound_on = false;
    if (session_hook) session_hook(true);
  };
}

Online::~Online() {
  // The adapter's hooks on the board go with it; the board outlives us.
  board.uart_tap = nullptr;
}

// Counted in nanoseconds and divided as a double, so fractions of a millisecond survive.
double Online::clock_ms() {
  return double(
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count()) /
         1e6;
}

// Hands out the oldest notice first; an empty queue leaves `out` untouched.
bool Online::next_notice(Notice& out) {
  if (notices.empty()) return false;
  out = std::move(notices.front());
  notices.pop_front();
  return true;
}

// stop_activity goes first: it moves a borrowed room link back into room2, where room2_leave then
// finds it.
void Online::stop() {
  ++generation;
  stop_activity(false, 0);
  if (room2) room2_leave(false);
}

// The stop can pass through ended(), so the last match and the failure are cleared only after it.
void Online::start_afresh() {
  stop();
  last_match = LastMatch();
  failure = tr::line();
}

// Works from the outside in: the lobby is told, the session quits, the requests and sockets go,
// then the session and last the links. `mode` and `phase` are zeroed at the end because the
// branches before read them. `quiet` skips ended() for a running match, but the session still
// quits with the reason.
void Online::stop_activity(bool quiet, uint8_t quit_reason) {
  listed_as.clear();
  if (room_link && mode != 3 && phase == 6)
    online_detail::log("stopped while connecting: " + room_link->report(online_detail::mask_address));

  if (via_lobby && phase == 5 && !ticket.empty()) {
    online_detail::goodbye(lobby + "/v1/random/leave", me_json(",\"ticket\":" + zknet::json::quote(ticket)));
    ticket.clear();
  }
  if (via_lobby && job && !job->done.load() && (phase == 5 || phase == 2)) {
    // The request may still be granted: the leave thread takes back what the
    // lobby opens meanwhile.
    std::shared_ptr<Job> pending = job;
    // Copies, because the detached thread may outlast this activity and must not reach into the
    // controller.
    const std::string base = lobby, body = me_json("");
    // Counted before the thread starts; the thread takes it back when it finishes, or this
    // function does when detach fails, so the count always balances.
    online_detail::pending_goodbyes.fetch_add(1);
    if (!online_detail::detach("leaving the lobby", [pending, base, body] {
          // Waits up to 400 x 100 ms, about 40 seconds, and less once the answer is in or a flush
          // begins.
          for (int i = 0; i < 400 && !pending->done.load() && !online_detail::flushing.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          zknet::json::Value v;
          // The wait can also end without an answer, so `done` is checked again; the reply may be
          // read only after it, as the job sets it last.
          if (pending->done.load() && pending->reply.status == 200 && zknet::json::parse(pending->reply.body, v)) {
            const std::string c = online_detail::str(v["code"]), k = online_detail::str(v["key"]),
                              t = online_detail::str(v["ticket"]);
            if (!c.empty() && !k.empty()) {
              zknet::http::request("POST", base + "/v1/close",
                                   "{\"code\":" + zknet::json::quote(c) + ",\"key\":" + zknet::json::quote(k) + "}",
                                   5000, 65536);
            } else if (!t.empty() && !body.empty()) {
              // The body's closing brace is cut off to append a member: {"a":1} becomes
              // {"a":1,"ticket":"T"}.
              zknet::http::request("POST", base + "/v1/random/leave",
                                   body.substr(0, body.size() - 1) + ",\"ticket\":" + zknet::json::quote(t) + "}", 5000,
                                   65536);
            }
          }
          online_detail::pending_goodbyes.fetch_sub(1);
        }))
      online_detail::pending_goodbyes.fetch_sub(1);
  }

  if (session) {
    if (!quiet && mode == 3) {
      ended(tr::line(tr::NET_YOU_LEFT), false);
      // ended() may already have dropped or ended the session, so both are tested again before
      // quitting.
      if (session && session->state != zknet::Session::ended) session->quit(quit_reason);
    } else if (session->state != zknet::Session::ended) {
      session->quit(quit_reason);
    }
  }
  close_room();
  if (mode == 4) online_detail::log("stopped watching " + watch_code());

  spectator.reset();
  want_fetch.reset();
  seen_fetch.reset();
  stream_stop();

  feed = zknet::watch::Feed();
  for (FeedSend& f : feed_sends) {
    f.reply.reset();
    online_detail::release_later(std::move(f.client));
    // Leaves the slot empty whether or not release_later emptied the pointer it was given.
    f.client.reset();
  }
  online_detail::release_later(std::move(feed_socket));
  feed_socket.reset();
  online_detail::release_later(std::move(watch_socket));
  watch_socket.reset();
  watch_socket_off = feed_socket_off = feed_socket_busy = false;
  room_ws_drop();
  room_ws_off = false;
  room_ws_fails = 0;
  room_ws_retry_at = 0;
  peek_fetch.reset();
  count_fetch.reset();
  hold_fetch.reset();
  decided_at = make_way_at = hold_sent_for = 0;
  wid.clear();
  wkey.clear();
  watchers_seen = -1;
  persist = false;
  line_place = line_length = 0;

  game.catching_up = false;
  // The session works over a link owned here, so it goes before udp and room_link.
  drop_session();
  udp.reset();

  // A Rooms 2 link outlives the match: it forgets its peer and returns to the room, and the reset
  // below then finds nothing to destroy.
  if (room2) {
    if (room_link) {
      room_link->clear_peer();
      room2->link = std::move(room_link);
    }
    room2->seated = false;
  }
  room_link.reset();

  // Lets go of this side's share only; a running thread keeps its own and finishes into a record
  // no one reads.
  job.reset();
  resolve_job.reset();  // a join's lookup answers no one now
  mode = phase = 0;
  via_lobby = false;
  ping_check = false;
}

// The flags go with the session, otherwise the next one would count as begun or interrupted from
// its start.
void Online::drop_session() {
  snapper.stop();
  for (SnapSend& s : snap_sends) {
    s.reply.reset();
    s.client.reset();
    s.part = {};
  }
  session.reset();
  session_begun = false;
  session_interrupted = false;
}

// From the user down to the used: DropLink holds a mere reference to the link below it.
void Online::drop_links() {
  drop_session();
  drop_link.reset();
  lag_link.reset();
}

// `kind` names the last activity, which is repeated with the new settings but the remembered code,
// port or watch id.
bool Online::try_again(const OnlineSettings& s, tr::line& why) {
  switch (kind) {
    case 1: return host_room(s, why, wanted_code);
    case 2: return join_room(s, code, why, false);
    case 3: {
      // The port last hosted on, which the command line may have given.
      OnlineSettings c = s;
      if (host_port != 0) c.online_port = host_port;
      return host(c, why);
    }
    case 4: return join(s, why);
    case 5: return find_random(s, why);
    case 6: return watch(s, last_wid, why);
    case 7: {
      // The rules come from the settings kept from the earlier attempt; everything else comes from
      // the caller's.
      OnlineSettings c = s;
      c.rule_side = settings.rule_side;
      c.rule_quessa = settings.rule_quessa;
      c.rule_third = settings.rule_third;
      c.rule_max = settings.rule_max;
      c.rule_stage = settings.rule_stage;
      c.rule_random = settings.rule_random;
      c.rule_change = settings.rule_change;
      return room2_create(c, why);
    }
    case 8: return room2_enter(s, wanted_code, why, false);
    default: why = tr::line(tr::NOTHING_TO_TRY); return false;
  }
}

bool Online::play_again(const OnlineSettings& s, tr::line& why) {
  // A copy, since starting an activity can clear last_match while m.code is still passed by
  // reference.
  const LastMatch m = last_match;
  if (!m.valid) {
    why = tr::line(tr::NO_MATCH_AGAIN);
    return false;
  }
  if (m.via_lobby) return m.hosting ? host_room(s, why, m.code) : join_room(s, m.code, why, true);
  return m.hosting ? host(s, why) : join(s, why);
}

// A negative count turns the automatic delay on and leaves a running session's delay as it is; a
// fixed 20 is held to 15. The estimator starts over either way.
void Online::set_delay(int frames) {
  auto_delay = frames < 0;
  auto_delay_logged = false;
  delay_estimator = zknet::AutoDelay();
  if (session && !auto_delay) session->config.delay = frames < 0 ? 0 : frames > 15 ? 15 : frames;
}

zknet::Config Online::config(const OnlineSettings& s) const {
  zknet::Config c;
  // A negative setting starts at 2 frames, and 12 is cut to 10.
  c.delay = s.online_delay < 0 ? 2 : std::min(s.online_delay, 10);
  c.max_rollback = 7;
  c.hash_interval = 120;
  c.interrupted_ms = 1000;
  c.lost_ms = 8000;
  c.handshake_ms = 15000;
  c.max_blob = 0x400000;
  c.use_threshold = true;
  c.session_id = 0;
  c.sync_threshold = 2.5;
  return c;
}
