// Watching another pair's match: the code's current match asked of the
// lobby, its start loaded, its frames replayed a few seconds behind the
// players, the pair's next match followed, and the ends of a watch.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "net/zk2net/match_blobs.h"
#include "online/online.h"
#include "online/online_detail.h"

using online_detail::str;
using Spectator = zknet::watch::Spectator;

// The code and our own game are checked before start_afresh, so a mistyped code leaves whatever is
// running untouched. A code passes only if clean_code leaves six characters. Once kind, last_wid
// and settings are stored, a take_lobby failure still returns false but leaves them set.
bool Online::watch(const OnlineSettings& s, const std::string& typed, tr::line& why) {
  const std::string c = online_menu::clean_code(typed);
  if (c.size() != 6) {
    why = tr::line(tr::WATCH_CODE_BAD);
    return false;
  }
  if (me.game.empty()) {
    why = tr::line(tr::ONLINE_NOT_READY);
    return false;
  }
  start_afresh();
  search_line = tr::line();
  quick_match = false;
  kind = 6;
  last_wid = c;
  settings = s;
  if (!take_lobby(s, why)) return false;
  watch_begin(c);
  return true;
}

// Resets what belongs to the whole watch, while watch_new_spectator resets what belongs to one
// match. The restarts count and no_snapshot are cleared here and not there, so they carry over
// from one spectator to the next.
void Online::watch_begin(const std::string& c) {
  if (mode != 0 || session) stop_activity(false, 0);
  wid = c;
  watcher_id = online_detail::hex(zknet::watch::new_match_id());
  // Zero stands for no match. watch_next_match acts once lobby_match is nonzero and differs from
  // watched_match.
  watched_match = lobby_match = 0;
  // Far in the past, so the first poll sends the seen request at once.
  next_seen_ms = -1e18;
  watch_begun_ms = lobby_heard_ms = frame_seen_ms = now_ms;
  over_since_ms = 0;
  live = true;
  watch_live = false;
  random_pair = false;
  watcher_count = 0;
  restarts = 0;
  watched_meta = zknet::watch::Meta();
  frame_seen = 0;
  playing_frame = 0;
  playing_frame_ms = 0;
  lobby_done = false;
  no_snapshot = false;
  catch_up_start_ms = 0;
  score = zk2net::Score();
  hosting = false;
  via_lobby = false;
  mode = 4;
  online_detail::log("watching " + watch_code());
}

// Makes a fresh spectator for one match and clears all that was gathered for the last one. The
// pending want and snapshot fetches are dropped too, because their answers would otherwise be fed
// to a spectator of a different match.
void Online::watch_new_spectator() {
  spectator = std::make_unique<Spectator>();
  Spectator& sp = *spectator;
  sp.min_buffer = 1500;
  sp.max_buffer = 8000;
  sp.catch_up_beyond = 8000;
  sp.poll_min = 1000;
  sp.poll_max = 10000;
  sp.budget_ms = 8;
  sp.burst_frames = 600;
  sp.buffer = 100;
  sp.game = &game;
  sp.on_burst = [this](bool on) { game.catching_up = on; };
  sp.now = now_ms;
  want_fetch.reset();
  snap_fetch.reset();
  snap_get.reset();
  snap_state = 0;
  snap_frame = -1;
  watch_live = false;
  lobby_done = false;
  received_seen = 0;
  // Both clocks start now, so the quiet tests and the 120 s wait for a start count from this
  // spectator and not from the one before.
  spectator_made_ms = received_ms = now_ms;
  over_since_ms = 0;
  checks_logged = 0;
}

// A match counts as ended when the spectator says so, or when the lobby has no more of it and no
// frame has come for the buffer plus one second. With a buffer of 3000 that is more than 4000 ms
// of quiet, which leaves time for the held frames to play.
bool Online::watch_ended() const {
  if (!spectator) return false;
  return spectator->state == Spectator::over || (lobby_done && now_ms - received_ms > spectator->buffer + 1000);
}

// The seen answer. False when the watch ends here.
bool Online::watch_seen_answer() {
  // Sorts the lobby's answer into three: the watch ends, the answer is passed over, or its fields
  // are read. Setting next means passed over. Other error statuses, such as 500, still count as
  // hearing from the lobby but change nothing else.
  if (seen_fetch && seen_fetch->done.load()) {
    const zknet::http::Reply r = seen_fetch->reply;
    seen_fetch.reset();
    zknet::json::Value v;
    const bool parsed = zknet::json::parse(r.body, v);
    bool next = false;
    if (r.status >= 400) {
      const std::string error = parsed ? str(v["error"]) : std::string();
      if ((r.status == 503 && error == "off") || (r.status == 404 && error == "bad")) {
        watch_failed(tr::line(tr::WATCH_OFF));
        return false;
      }
      // Before a match is followed, a 404 means the code has nothing to watch and ends the watch.
      // Once one is followed it only shows that the lobby is there, and the match plays on.
      if (r.status == 404) {
        if (watched_match == 0) {
          watch_failed(tr::line(tr::WATCH_NOTHING, {{"code", tr::raw(watch_code())}}));
          return false;
        }
        lobby_heard_ms = now_ms;
        next = true;
      } else if (r.status == 429 && error == "full") {
        watch_failed(tr::line(tr::WATCH_FULL));
        return false;
      } else if (r.status == 429 && error == "busy") {
        watch_failed(tr::line(tr::WATCH_BUSY));
        return false;
      }
    } else if (r.status == 0) {
      // Status 0 is no answer at all. A single lost request is borne; the watch ends only after 20
      // s without hearing the lobby, and answers to want requests move that clock as well.
      if (now_ms - lobby_heard_ms > 20000) {
        watch_failed(tr::line(tr::WATCH_LOBBY_GONE));
        return false;
      }
      next = true;
    }
    if (!next) {
      lobby_heard_ms = now_ms;
      if (r.status == 200 && parsed) {
        live = v["live"].kind == zknet::json::bool_value ? v["live"].boolean : true;
        // Replaces the 1000 set at creation, held to 500 to 10000 whatever the lobby sends: 200
        // becomes 500.
        if (v["poll_ms"].kind == zknet::json::number_value && spectator)
          spectator->poll_min = std::clamp(v["poll_ms"].number, 500.0, 10000.0);
        if (!live) stream_stop();
        watcher_count = int32_t(online_detail::number(v["watchers"], 0, 10000000));
        random_pair = v["random"].kind == zknet::json::bool_value && v["random"].boolean;
        const std::string m = str(v["match"]);
        // Only a full 16-digit id is taken. With anything else the last known lobby_match stays,
        // so a missing field does not unset the match.
        if (m.size() == 16) lobby_match = online_detail::read_hex(m);
      }
    }
  }
  return true;
}

// The seen request.
void Online::watch_seen_ask(const std::string& query) {
  // One seen request at a time. It is asked every 2 s while there is no match or the last has
  // ended, so the next one is found soon, and every 15 s while one plays.
  if (!seen_fetch && now_ms >= next_seen_ms) {
    next_seen_ms = now_ms + (!spectator || watch_ended() ? 2000 : 15000);
    seen_fetch = fetch("POST", lobby_url("/v1/watch/seen" + query + "&s=" + watcher_id), "", 5000, 4096);
  }
}

// Received frames.
void Online::watch_frames_received() {
  // Stamps the time whenever the number of frames held changes. Every test of how long the match
  // has been quiet rests on received_ms, so this runs before watch_next_match and
  // watch_spectator_state.
  if (spectator && int32_t(spectator->frames_held()) != received_seen) {
    received_seen = int32_t(spectator->frames_held());
    received_ms = now_ms;
  }
}

// The pair's next match.
void Online::watch_next_match() {
  if (lobby_match != 0 && lobby_match != watched_match) {
    bool go = true;
    if (spectator) {
      // The switch waits until the old match has played out. With a buffer of 100, quiet must pass
      // 1100 ms if the lobby is done with the match, but 3000 ms if it is not; with a buffer of
      // 5000 both cases need more than 6000 ms.
      const double lag = spectator->buffer, quiet = now_ms - received_ms;
      go = spectator->state == Spectator::over ||
           (lobby_done ? quiet > lag + 1000 : quiet > 3000 && quiet > lag + 1000);
      if (go)
        online_detail::log("watching " + watch_code() + ": their next match" +
                           (spectator->state != Spectator::over && !lobby_done ? " (no more frames of the last)" : ""));
    }
    if (go) {
      // Set before the new spectator is made, so the next poll sees the two ids equal and does not
      // start the same match again.
      watched_match = lobby_match;
      stream_stop();
      watch_new_spectator();
    }
  }
}

// Rooms 2. False when this poll ends here.
bool Online::watch_room2() {
  if (room2) {
    if (spectator) {
      // Notes when the replay last moved forward, which is a different clock from received_ms:
      // frames may arrive while none is played.
      if (spectator->next != frame_seen) {
        frame_seen = spectator->next;
        frame_seen_ms = now_ms;
      }
      const bool stalled = watch_live && now_ms - frame_seen_ms > 6000;
      if (stalled || (room2->phase == "CONNECTING" && watch_ended())) {
        online_detail::log(
            "watching " + watch_code() +
            (stalled ? ": no frame for 6 s: let go" : ": the next pair connecting: the last match let go"));
        stream_stop();
        spectator.reset();
        want_fetch.reset();
        snap_fetch.reset();
        snap_get.reset();
        watch_live = false;
        // Zero makes watch_next_match pick up the same match again on the next poll, which is
        // wanted when it stalled but is still being played. Otherwise the match is marked as
        // already followed, so nothing starts until the lobby names another.
        watched_match = stalled && room2->phase == "PLAYING" ? 0 : lobby_match;
        game.catching_up = true;
      }
    }
    const uint32_t frame = spectator ? spectator->next : 0;
    // The 30 s clock restarts while the watch is live, while the room is not playing, or when the
    // replay moves to another frame. It runs on when there is no spectator, so a match that never
    // loads also ends in the notice below.
    if (watch_live || room2->phase != "PLAYING") {
      playing_frame = frame;
      playing_frame_ms = now_ms;
    } else if ((spectator && frame != playing_frame) || playing_frame_ms == 0) {
      playing_frame = frame;
      playing_frame_ms = now_ms;
    } else if (now_ms - playing_frame_ms > 30000) {
      online_detail::log("watching " + watch_code() + ": no frame caught up in 30 s (" +
                         (spectator ? "at frame " + std::to_string(spectator->next) + " of the lobby's " +
                                          std::to_string(spectator->live)
                                    : std::string("no match had")) +
                         "): let go");
      room2->watch_matches = false;
      stop_activity(false, 0);
      notices.push_back({notice_room2_watch_failed, tr::line(tr::ROOM2_WATCH_FAILED)});
      return false;
    }
    // The steps after this one in watch_poll use the spectator without testing it, so a room with
    // none stops here and tries again next poll.
    if (!spectator) return false;
  }
  return true;
}

// The spectator's state. False when this poll ends here.
bool Online::watch_spectator_state() {
  // Two flags lead to the end: over_timer starts the final countdown at once, while over_test
  // first needs the buffer plus one second of quiet.
  const int32_t st = spectator->state;
  bool over_test = false, over_timer = false;
  if (st == Spectator::made || st == Spectator::loaded) {
    if (lobby_done) {
      over_test = true;
    } else if (now_ms - spectator_made_ms > 120000) {
      watch_failed(tr::line(tr::WATCH_NONE_STARTED, {{"code", tr::raw(watch_code())}}));
      return false;
    }
  } else if (st == Spectator::over) {
    over_timer = true;
  } else if (st == Spectator::broken) {
    // A run that began from a snapshot and broke sets no_snapshot, and the flag outlives this
    // spectator.
    if (spectator->snapshot_frame != 0) no_snapshot = true;
    // The first break passes, as 0 is tested before the count becomes 1; the second ends the
    // watch, even if it comes in a later match.
    if (restarts++ >= 1) {
      watch_failed(tr::line(tr::WATCH_OUT_OF_STEP));
      return false;
    }
    online_detail::log("watching: " + spectator->error + " From the start again");
    stream_stop();
    spectator.reset();
    // With watched_match at zero and lobby_match kept, watch_next_match builds a new spectator for
    // the same match on the next poll.
    watched_match = 0;
    return false;
  } else if (st == Spectator::no_start) {
    watch_failed(tr::raw(spectator->error));
    return false;
  } else if (lobby_done) {
    over_test = true;
  }
  if (over_test && now_ms - received_ms > spectator->buffer + 1000) over_timer = true;
  if (over_timer) {
    // The moment is stored once and the watch lingers 45 s, giving the pair time to start again. A
    // new spectator sets it back to zero, which calls off the countdown.
    if (over_since_ms == 0) over_since_ms = now_ms;
    if (now_ms - over_since_ms > 45000) {
      watch_over(tr::line(tr::WATCH_MATCH_OVER));
      return false;
    }
  }
  return true;
}

// Snapshots and the live stream. False when this poll ends here.
bool Online::watch_snap_stream() {
  if (mode != 4 || !spectator) return false;
  snap_poll();
  // While snap_state is 1 or 2 the stream is left alone, and watch_want_ask holds back its frames
  // requests in the same way.
  if (snap_state != 1 && snap_state != 2) {
    stream_poll();
    if (mode != 4) return false;
  }
  // Tested again because the polls above may have ended the watch or dropped the spectator, and
  // the later steps dereference it.
  if (!spectator) return false;
  return true;
}

// The want answer. False when the watch ends here.
bool Online::watch_want_answer() {
  if (want_fetch && want_fetch->done.load()) {
    const zknet::http::Reply r = want_fetch->reply;
    want_fetch.reset();
    if (r.status != 0) lobby_heard_ms = now_ms;
    zknet::json::Value v;
    // Only a 404 that names no_match marks the end of the match. Any other 404 leaves lobby_done
    // unset, so the want is asked again.
    if (r.status == 404 && zknet::json::parse(r.body, v) && str(v["error"]) == "no_match" && !lobby_done) {
      lobby_done = true;
      online_detail::log("watching " + watch_code() + ": the lobby has no more of this match");
    }
    const auto* data = reinterpret_cast<const uint8_t*>(r.body.data());
    if (want_kind == "start" && r.status == 200) {
      zknet::watch::Start start;
      if (zknet::watch::decode(data, r.body.size(), start)) {
        tr::line why;
        if (!watch_start(start, why)) {
          watch_failed(why);
          return false;
        }
      }
    } else if (want_kind == "frames" && r.status == 200) {
      zknet::watch::Reply rep;
      if (zknet::watch::decode_reply(data, r.body.size(), rep)) {
        spectator->reply(rep, now_ms);
        watcher_count = int32_t(rep.watchers);
      }
    }
    // Reached for failed and undecodable answers too, since watch_want_ask marked the spectator as
    // waiting and it must hear that the request is finished.
    spectator->answered(now_ms);
  }
  return true;
}

// The want request.
void Online::watch_want_ask(const std::string& query) {
  if (!want_fetch && !lobby_done) {
    const std::string w = spectator->want(now_ms);
    // An empty want means there is nothing to ask for now.
    if (!w.empty() && !(w == "frames" && (snap_state == 1 || snap_state == 2))) {
      spectator->asked_at = now_ms;
      spectator->waiting = true;
      spectator->known_at_ask = spectator->frames_held();
      spectator->got_frames = false;
      // Remembered because the answer does not say what it is; watch_want_answer chooses the
      // decoder by it.
      want_kind = w;
      const std::string m = "&m=" + online_detail::hex(watched_match);
      if (w == "start")
        want_fetch = fetch("GET", lobby_url("/v1/watch/start" + query + m), "", 10000, 0x402000);
      else
        want_fetch = fetch(
            "GET", lobby_url("/v1/watch/frames" + query + m + "&from=" + std::to_string(spectator->frames_held())), "",
            3000, 0x10000);
    }
  }
}

// For tests: the players' hashes the replay matched.
void Online::watch_test_hashes() {
  // Read once per process, so setting the variable later has no effect.
  static const bool hash_log = std::getenv("ZK2_TEST_HASH_LOG") != nullptr;
  if (hash_log && spectator->checks_ok != checks_logged) {
    checks_logged = spectator->checks_ok;
    online_detail::log("(test) the watched match's hashes matched: " + std::to_string(checks_logged) + " (frame " +
                       std::to_string(spectator->next) + ")");
  }
}

// The status line.
void Online::watch_status_line() {
  if (watch_live && now_ms - stats_ms >= 10000) {
    stats_ms = now_ms;
    char line[200];
    std::snprintf(line, sizeof line,
                  "watching: frame %u of the lobby's %u, %.1f s behind, %u of the players' hashes matched, %d "
                  "watching, %llu frames run unseen",
                  spectator->next, spectator->live, spectator->behind_s(), unsigned(spectator->checks_ok),
                  watcher_count, static_cast<unsigned long long>(spectator->fast_frames));
    online_detail::log(line);
  }
}

// Answers are taken in before new requests go out, so a finished request frees its slot and can be
// followed by another in the same poll. Each step that returns false may have ended the watch or
// dropped the spectator, so the poll must stop there.
void Online::watch_poll() {
  const std::string query = "?w=" + wid;
  if (!watch_seen_answer()) return;
  watch_seen_ask(query);
  watch_frames_received();
  watch_next_match();
  if (!watch_room2()) return;
  // Nothing named yet.
  if (!room2 && !spectator) {
    // Counted from watch_begin, since there is no spectator whose age could be used.
    if (now_ms - watch_begun_ms > 120000)
      watch_failed(tr::line(tr::WATCH_NONE_STARTED, {{"code", tr::raw(watch_code())}}));
    return;
  }
  if (!watch_spectator_state()) return;
  if (!watch_snap_stream()) return;
  if (!watch_want_answer()) return;
  watch_want_ask(query);
  watch_test_hashes();
  watch_status_line();
}

// Refuses a match this copy cannot replay: another game, other content, a blob that does not
// split, or terms it cannot use. All of that is settled before the game is touched and the
// spectator started. The caller must hold a spectator.
bool Online::watch_start(const zknet::watch::Start& start, tr::line& why) {
  if (start.meta.game != me.game) {
    why = tr::line(tr::WATCH_OTHER_GAME);
    return false;
  }
  if (start.meta.content != online_detail::hex(me.content_hash)) {
    why = tr::line(tr::WATCH_OTHER_ROM);
    return false;
  }
  // The start is const and its blob holds two parts; the copy receives the part for the spectator,
  // and text the other.
  zknet::watch::Start copy = start;
  std::string text;
  if (!zk2net::watch_blob_split(start.blob, copy.blob, text)) {
    why = tr::line(tr::WATCH_START_BAD);
    return false;
  }
  if (!use_terms(start.meta.terms)) {
    why = tr::line(tr::WATCH_OTHER_VERSION, {{"version", tr::raw(online_menu::clean_name(start.meta.build))}});
    return false;
  }
  game.is_host = false;
  game.own_fighter = game.random_terms ? text : std::string();
  game.ko_on = false;  // the KO test is the two players' own
  watched_meta = start.meta;
  if (room2) {
    room2->watched_pair = room2->pair_count;
    room2->watch_began_at = now_ms;
  }
  score = zk2net::Score();
  // Undoes the true that watch_room2 sets when it lets a match go.
  game.catching_up = false;
  if (board_wait) board_wait();
  if (!spectator->start(copy)) {
    why = tr::line(tr::WATCH_START_BAD);
    return false;
  }
  game.start_sound_pending = true;
  online_detail::log("watching " + online_menu::clean_name(start.meta.p1) + " vs " +
                     online_menu::clean_name(start.meta.p2) + " (" + start.meta.terms + ")");
  return true;
}

void Online::watch_failed(const tr::line& why) {
  if (room2) {
    // Tried again after 5 s, twice that after each more failure of the
    // same match, at most 30 s; each reason said once.
    Room2& r = *room2;
    // The count and the last reason belong to one match of the room, so a new match begins again
    // at the shortest wait.
    if (r.watch_failed_n != r.match_n) {
      r.watch_failures = 0;
      r.watch_failed_why.clear();
    }
    r.watch_failed_n = r.match_n;
    if (r.watch_failed_why != why.en())
      online_detail::log("watching " + watch_code() + ": " + why.en() + " (tried again, less often)");
    r.watch_failed_why = why.en();
    // The waits run 5000, 10000 and 20000 ms, then 40000 cut to 30000. Capping the shift at 3
    // keeps it small however many failures there are.
    const double wait = std::min(5000.0 * double(1 << std::min(r.watch_failures, 3)), 30000.0);
    r.watch_failures = std::min(r.watch_failures + 1, 8);
    stop_activity(false, 0);
    // Written after stop_activity, with room2 tested again in case stopping has left the room.
    if (room2) room2->watch_after = now_ms + wait;
    return;
  }
  online_detail::log("watching " + watch_code() + ": " + why.en());
  // Copied first and put back into last_wid afterwards, so the code survives whatever
  // stop_activity clears. The failure fields are set after it for the same reason.
  const std::string kept = wid;
  ++generation;
  stop_activity(false, 0);
  failure = why;
  failed_phase = 0;
  kind = 6;
  last_wid = kept;
  notices.push_back({notice_failure, why});
}

// In a room only this match's watch ends, and another may begin after a second. Outside one, the
// result is gathered before stop_activity, because it reads the spectator, the names and the code.
void Online::watch_over(const tr::line& why) {
  if (room2) {
    online_detail::log("watching " + watch_code() + ": " + why.en() + " (still in the room's line)");
    stop_activity(false, 0);
    room2->watch_after = now_ms + 1000;
    return;
  }
  LastMatch m;
  m.valid = true;
  m.reason = why;
  m.watched = true;
  m.names[0] = online_menu::clean_name(watched_meta.p1);
  m.names[1] = online_menu::clean_name(watched_meta.p2);
  m.countries[0] = country(watched_meta.c1);
  m.countries[1] = country(watched_meta.c2);
  if (spectator) {
    m.wins[0] = spectator->tail[0];
    m.wins[1] = spectator->tail[1];
  }
  // Counts from the start of the whole watch, so it spans all the matches followed and the 45 s of
  // waiting at the end.
  m.seconds = int((now_ms - watch_begun_ms) / 1000);
  m.code = wid;
  m.watch_code = wid;
  online_detail::log("watching " + watch_code() + ": " + why.en());
  ++generation;
  stop_activity(false, 0);
  last_match = m;
  notices.push_back({notice_ended, why});
}

// Groups the code for display, ABC123 as ABC-123; any other length gives an empty string.
std::string Online::watch_code() const { return wid.size() == 6 ? wid.substr(0, 3) + "-" + wid.substr(3) : ""; }

int Online::watch_progress() const {
  if (!spectator || spectator->live == 0) return 0;
  // Widened to 64 bits because next times 100 can pass 32 bits. Frame 900 of 1200 gives 75, and a
  // replay ahead of the last known live frame stays at 100.
  return int(std::min<uint64_t>(uint64_t(spectator->next) * 100 / spectator->live, 100));
}

std::string Online::watch_status() const {
  if (mode != 4) return "";
  if (!spectator)
    return watched_match == 0 ? tr::fill(tr::WATCH_LOOKING, {{"code", watch_code()}}) : tr::get(tr::WATCH_GETTING);
  // Asked before the state, because a match the lobby has finished with can be over while the
  // spectator's state still says otherwise.
  if (watch_ended()) return tr::get(tr::WATCH_BETWEEN);
  switch (spectator->state) {
    case Spectator::made:
    case Spectator::loaded: return tr::get(tr::WATCH_STARTING);
    case Spectator::catching_up:
      return spectator->live != 0 ? tr::fill(tr::WATCH_CATCHING_UP, {{"pct", std::to_string(watch_progress())}})
                                  : tr::get(tr::WATCH_STARTING);
    case Spectator::stalled: return tr::get(tr::WATCH_BUFFERING);
    default: return tr::get(tr::WATCH_ON);
  }
}

// Gives 0 with no match, 1 before catching up, 2 while replaying and 3 once live. The comparison
// relies on the order of the Spectator states.
int Online::watch_step() const {
  if (!spectator) return 0;
  if (spectator->state < Spectator::catching_up) return 1;
  return 2 + (watch_live ? 1 : 0);
}

uint32_t Online::watch_behind() const {
  // Both numbers are unsigned, so without this test a replay ahead of live would wrap: 5 less 10
  // would give 4294967291.
  if (!spectator || spectator->next >= spectator->live) return 0;
  return spectator->live - spectator->next;
}

// Leaves out a match that has gone quiet for good, by the same test as watch_ended, so catching up
// is not reported when no more frames will come.
bool Online::watch_catching() const {
  return spectator && spectator->state == Spectator::catching_up && spectator->live != 0 &&
         !(lobby_done && now_ms - received_ms > spectator->buffer + 1000);
}
