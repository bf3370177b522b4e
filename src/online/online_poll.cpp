// The controller's heartbeat: the lobby and the session moved along once a
// pass, the session's events turned into the match's beginning and end, the
// first ping of a quick match checked, the statistics lines and the
// automatic input delay.
#include <algorithm>
#include <cstdio>

#include "online/online.h"
#include "online/online_detail.h"

namespace {

// What the other side runs, from a refusal's text: the text after "Your
// opponent has " or "The host has " up to ", you have ".
bool refusal_version(const std::string& text, std::string& theirs) {
  // An opening that isn't found, or that has no ", you have " after it, passes the turn to the
  // next one. "The host has A, you have B" gives "A"; on false, theirs is left as it came.
  for (const char* opening : {"Your opponent has ", "The host has "}) {
    const size_t at = text.find(opening);
    if (at == std::string::npos) continue;
    const size_t from = at + std::string(opening).size();
    const size_t to = text.find(", you have ", from);
    if (to == std::string::npos) continue;
    theirs = text.substr(from, to - from);
    return true;
  }
  return false;
}

// Why a host refused this side, or refused a player: a version apart said
// as the players are told it (the random fighters' advice among them).
tr::line refusal_reason(const std::string& text, const std::string& mine) {
  std::string theirs;
  // A text without both versions in it is shown to the player as it came.
  if (refusal_version(text, theirs)) return online_detail::version_reason(theirs, mine);
  return tr::raw(text);
}

}  // namespace

// Four numbers are enough, and the fifth field merely takes a character after them, so an address
// with a port still counts. A host name fails at the first number. After 172 the second number
// must be 16 to 31: 20 is local, 32 isn't.
bool Online::local_address(const std::string& address) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) < 4) return false;
  return a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31) || (a == 169 && b == 254);
}

// Watching (mode 4) and a running peek each take the rest of the pass, so no lobby or session work
// is done beside them. A Rooms 2 room is polled before either, and while this player is seated
// there the ordinary room poll is left out.
void Online::poll(double now) {
  now_ms = now;
  if (room2) room2_poll();
  if (mode == 4) {
    watch_poll();
    return;
  }
  if (peek_fetch) {
    peek_poll();
    return;
  }
  if (resolve_job) resolve_poll();
  if (via_lobby && !(room2 && room2->seated)) room_poll();
  if (!session) return;
  feed_poll();
  // Tested again so that the calls below don't rest on the feed's poll having left the session in
  // place.
  if (!session) return;
  session->poll(now);
  line_poll();

  zknet::Session::Event e;
  // A handler may drop the session, so it is tested before the next event is asked for. The end
  // event leaves the loop, because session_ended may already have torn down or replaced what the
  // loop works on.
  while (session && session->next_event(e)) {
    if (e.kind == 0) {
      // With a ping limit, a quick match doesn't begin on connecting: the name is kept for
      // ping_check_step, which calls begin_match or goes back to searching. A limit of 0 or less
      // begins the match at once.
      if (via_lobby && quick_match && settings.online_max_ping > 0) {
        ping_check = true;
        ping_check_ms = now;
        ping_check_name = e.text;
        online_detail::log(std::string("connected ") +
                           (room_link && room_link->via_relay() ? "through a relay" : "directly") +
                           ": the ping measured first (at most " + std::to_string(settings.online_max_ping) + " ms)");
      } else {
        begin_match(e.text);
      }
    } else if (e.kind == 1) {
      session_interrupted = true;
    } else if (e.kind == 2) {
      session_interrupted = false;
    } else if (e.kind == 3) {
      session_ended(e);
      break;
    } else if (e.kind == 4) {
      turned_away(e.text);
    }
  }
  // The check can end the attempt or begin the match, so session and mode are read afresh for the
  // step after it.
  if (session && ping_check) ping_check_step();
  if (session && mode == 3) {
    stats_lines();
    auto_delay_step();
  }
}

void Online::ping_check_step() {
  if (session->state != zknet::Session::running) return;
  // The verdict waits for 30 pings or for 10 s since connecting, whichever comes first, so a thin
  // stream of pings can't hold the match up for good.
  if (session->stats.pings <= 29 && now_ms - ping_check_ms < 10000) return;
  ping_check = false;
  const double p = session->stats.ping_ms;
  const std::string n = opponent();
  const int limit = settings.online_max_ping;
  const int rounded = int(p + 0.5);
  // The unrounded ping is compared: with a limit of 100, a ping of 100.4 is refused although the
  // log shows it as 100.
  if (p > limit) {
    online_detail::log("the ping to " + n + " " + std::to_string(rounded) + " ms, over the " + std::to_string(limit) +
                       " ms allowed (Online settings): searching again");
    // Quit code 1 tells the other side that the ping was the cause; its session_ended reads it as
    // peer_quit 1 and searches again too.
    session->quit(1);
    // The opponent's code goes on the avoid list, with the time, before the new search starts.
    if (!code.empty()) avoid.push_back({code, now_ms});
    search_again(tr::line(
        tr::TOO_FAR_FOR_YOU,
        {{"name", tr::raw(n)}, {"ms", tr::raw(std::to_string(rounded))}, {"limit", tr::raw(std::to_string(limit))}}));
    return;
  }
  online_detail::log("the ping to " + n + " " + std::to_string(rounded) + " ms: within the " + std::to_string(limit) +
                     " ms allowed");
  begin_match(ping_check_name);
}

// Reports at most once in 10 s, and not at all while stats_ms isn't above 0. The session's
// counters keep running, so stats_base holds their values at the last report and the lines show
// the difference: 50 rollbacks now against 20 then is told as 30.
void Online::stats_lines() {
  if (!(stats_ms > 0) || now_ms - stats_ms < 10000) return;
  zknet::Session::Stats& st = session->stats;
  const StatsBase& b = stats_base;
  const uint64_t rollbacks = st.rollbacks - b.rollbacks;
  // In lockstep the larger of the two delays is shown, since the configured one may be the
  // smaller.
  const int delay = session->lockstep ? std::max(session->config.delay, session->lockstep_delay())
                                      : session->config.delay;
  char line[512];
  // The lockstep text is a temporary string whose c_str lives to the end of this whole statement;
  // a pointer taken to it beforehand would dangle.
  std::snprintf(line, sizeof line,
                "online: frame %u, ping %.0f ms, delay %d, %llu rollbacks (%.1f frames on average, %d the most in the "
                "last second), %llu stalls for the other side, %llu waits to keep in time, %.1f frames ahead%s%s\n",
                session->frames, st.ping_ms, delay, (unsigned long long)rollbacks,
                rollbacks ? double(st.resimulated - b.resimulated) / double(rollbacks) : 0.0, st.max_rollback_1s,
                (unsigned long long)(st.held_back - b.held_back), (unsigned long long)(st.sync_waits - b.sync_waits),
                st.ahead_frames, room_link && room_link->via_relay() ? ", through a relay" : "",
                st.lockstep_waits ? (", " + std::to_string(st.lockstep_waits) +
                                     " waits for the other side's input in the select, all match")
                                        .c_str()
                                  : "");
  std::fputs(line, stderr);
  const uint64_t stepped = st.frames_run - b.frames_run;
  // Without a frame stepped since the last report there is nothing to divide by, and the line is
  // left out. Otherwise the times are per frame: 300 ms of saving over 600 frames is told as 0.50.
  if (stepped > 0) {
    const double n = double(stepped);
    const double save = (st.save_ms - b.save_ms) / n, frame = (st.advance_ms - b.advance_ms) / n,
                 again = (st.resim_ms - b.resim_ms) / n, check = (st.hash_ms - b.hash_ms) / n;
    std::snprintf(
        line, sizeof line,
        "online: a frame's step %.2f ms on average, %.1f the worst: its save %.2f, its frame %.2f, frames run "
        "again %.2f, the desync check %.2f; of late a step %.2f, a frame run again %.2f: %d frames can be "
        "run again here, %d there\n",
        save + frame + again + check, st.worst_step_ms, save, frame, again, check, st.step_ms, st.resim_frame_ms,
        delay_estimator.rollback_room(st), st.peer_room);
    std::fputs(line, stderr);
  }
  const zk2net::Adapter& g = game;
  // The sound line appears when one of these four counters has moved since the last report, so a
  // match with quiet counters doesn't fill the log.
  if (g.sound_late != b.sound_late || g.sound_unmade != b.sound_unmade || g.music_held != b.music_held ||
      g.effects_behind != b.effects_behind) {
    std::snprintf(line, sizeof line,
                  "online: the sound: %llu effects sent late (their frame's guess hadn't them), %llu a guess's never "
                  "made (heard), music held for its frame's inputs in %llu frames (%u frames ahead at most this "
                  "match), %llu frames' effects behind it\n",
                  (unsigned long long)(g.sound_late - b.sound_late),
                  (unsigned long long)(g.sound_unmade - b.sound_unmade),
                  (unsigned long long)(g.music_held - b.music_held), g.music_ahead_most,
                  (unsigned long long)(g.effects_behind - b.effects_behind));
    std::fputs(line, stderr);
  }
  // The values are given by position, so their order must follow the fields of StatsBase.
  stats_base = {st.rollbacks,   st.resimulated, st.held_back,     st.sync_waits,     st.frames_run,
                st.save_ms,     st.advance_ms,  st.resim_ms,      st.hash_ms,        g.sound_late,
                g.sound_unmade, g.music_held,   g.effects_behind, g.music_ahead_most};
  // Cleared here so that the worst step is that of the time since the last report, not of the
  // whole match.
  st.worst_step_ms = 0;
  stats_ms = now_ms;
}

void Online::auto_delay_step() {
  zknet::Session::Stats& st = session->stats;
  // Set before the test of auto_delay, so the room for rollbacks is kept current with a fixed
  // delay as well. The clamp keeps the value within what the byte can hold.
  session->wanted_room = uint8_t(std::clamp(delay_estimator.rollback_room(st), 0, 30));
  if (!auto_delay) return;
  // Slow means that saving and advancing took over 7 ms a frame on average: 4500 ms over 600
  // frames is 7.5. The estimator takes this up until the first delay is logged and keeps the last
  // verdict from then on.
  const bool slow = st.frames_run > 0 && (st.save_ms + st.advance_ms) / double(st.frames_run) > 7.0;
  if (!auto_delay_logged) delay_estimator.slow = slow;
  if (int(score.rounds) != rounds_seen) {
    rounds_seen = int(score.rounds);
    rounds_frame = session->frames;
  }
  // The pause after a change in the rounds' count lasts 90 frames: a change noticed at frame 1000
  // counts as between rounds through frame 1089. With no round counted yet it isn't one.
  const bool between = rounds_seen >= 1 && session->frames < rounds_frame + 90;
  const int w = delay_estimator.update(*session, now_ms, between);
  const int old = session->config.delay;
  // A negative answer carries no delay to set, so the present one stays.
  if (w < 0) return;
  if (w == old) {
    if (!auto_delay_logged)
      online_detail::log("Auto input delay " + std::to_string(w) + " (" + delay_estimator.note + ")");
    auto_delay_logged = true;
    return;
  }
  session->config.delay = std::min(w, 15);
  if (auto_delay_logged)
    online_detail::log("input delay " + std::to_string(old) + " to " + std::to_string(w) + " (" + delay_estimator.note +
                       ")");
  else
    online_detail::log("Auto input delay " + std::to_string(w) + " (" + delay_estimator.note + ")");
  auto_delay_logged = true;
}

// A direct host turned a player away and goes on hosting: the player is told
// why, as when a guest's attempt fails; a reason already shown, or one that
// comes within 2 s of the last told, is not told again.
void Online::turned_away(const std::string& text) {
  const tr::line line(tr::PLAYER_COULDNT_JOIN, {{"why", refusal_reason(text, me.version)}});
  // The English texts are compared, so a repeated reason is recognised whatever language is shown.
  // search_line is also what status() shows while a direct host waits.
  if (line.en() == search_line.en() || now_ms - turned_away_ms < 2000) return;
  turned_away_ms = now_ms;
  search_line = line;
  notices.push_back({notice_failure, line});
}

// A seated Rooms 2 player has a separate path. Otherwise the end is sorted by whether the match
// was on (mode 3) or still being connected. Paths that search, host or retry again return early;
// the others fall through to the tear-down, where a kept room is opened again.
void Online::session_ended(const zknet::Session::Event& e) {
  if (room2 && room2->seated) {
    room2_session_ended(e);
    return;
  }
  ping_check = false;
  const int was = mode;
  const int end = session->end;
  const int quit = session->peer_quit;
  const auto refusal = [&] { return refusal_reason(e.text, me.version); };

  // The other side of ping_check_step's quit(1): their limit was passed, so this side also avoids
  // the room's code and searches on instead of reporting a failure.
  if (via_lobby && quick_match && room_link && end == 2 && quit == 1) {
    const std::string n = opponent();
    online_detail::log(n + " left: the ping over their limit; searching again");
    if (!code.empty()) avoid.push_back({code, now_ms});
    search_again(tr::line(tr::TOO_FAR_FOR_THEM, {{"name", tr::raw(n)}}));
    return;
  }

  bool stays = false;
  if (was == 3) {
    // End 1 gets neither a reason nor a notice here.
    if (end != 1) {
      const std::string n = opponent();
      tr::line reason;
      if (end == 2) {
        // Quit code 2 is what line_poll sends when a host lets its guest go for the next in line,
        // so a guest is told that rather than that the opponent left.
        if (via_lobby && !hosting && quit == 2) {
          reason = tr::line(tr::MADE_WAY_GUEST, {{"name", tr::raw(n)}});
          online_detail::log(n + "'s room has someone in its line: this player made way for them");
        } else {
          reason = tr::line(tr::OPPONENT_LEFT, {{"name", tr::raw(n)}});
        }
      } else if (end == 3) {
        reason = tr::line(tr::OPPONENT_STOPPED, {{"name", tr::raw(n)}});
      } else if (end == 4) {
        reason = tr::line(tr::MATCH_OUT_OF_STEP);
      } else {
        reason = tr::raw(e.text);
      }
      ended(reason, end == 3);
      notices.push_back({notice_ended, last_match.reason});
    }
    // The room is kept for the next in line only by a lobby host with persist set, outside quick
    // match and with a key still in hand. A match that fell out of step (end 4) closes it.
    stays = via_lobby && hosting && persist && !quick_match && !room_key.empty() && end != 4;
  } else {
    // A joiner lost before the match doesn't end the hosting. A lobby host goes through
    // host_again; a direct host tells the reason and opens again, and falls back to mode 0 with
    // the socket released if that fails.
    if (hosting && (end == 2 || end == 5 || end == 6)) {
      const tr::line reason = end == 5 ? refusal() : tr::raw(e.text);
      if (via_lobby) {
        host_again(reason);
        return;
      }
      const tr::line line(tr::PLAYER_COULDNT_JOIN, {{"why", reason}});
      notices.push_back({notice_failure, line});
      search_line = line;
      tr::line why;
      if (!open_host(why)) {
        notices.push_back({notice_ended, why});
        drop_session();
        udp.reset();
        mode = 0;
      }
      return;
    }
    if (room_link) online_detail::log("didn't connect: " + room_link->report(online_detail::mask_address));
    if (hosting) {
      if (end != 1) {
        // A failure already set is kept, since it may say more than the session's text.
        if (failure.empty()) failure = tr::raw(e.text);
        notices.push_back({notice_failure, failure});
      }
    } else if (via_lobby && quick_match && room_link && end != 1 && quick_retries++ <= 1) {
      drop_session();
      room_link->clear_peer();
      mode = 2;
      peer_name.clear();
      peer_country.clear();
      search();
      return;
    } else if (end != 1) {
      failure = end == 5 ? refusal() : tr::raw(e.text);
      if (!via_lobby) {
        failed_phase = 6;
        // The earlier reason is put inside the new one, so a player who typed a local network
        // address sees both it and the cause.
        if (end == 6 && local_address(join_address))
          failure = tr::line(tr::LOCAL_ADDRESS_FAIL, {{"why", failure}, {"address", tr::raw(join_address)}});
      } else {
        failed_phase = phase;
        if (room_link && online_detail::local_network_blocked(room_link.get()))
          failure = tr::line(tr::MAC_LOCAL_NETWORK);
        else if (end == 6)
          failure = tr::line(tr::COULDNT_CONNECT_TO, {{"name", tr::raw(opponent())}});
      }
      notices.push_back({notice_failure, failure.empty() ? tr::raw(e.text) : failure});
    }
  }

  // Tearing down.
  const std::string kept_code = code;
  // The old code and key live on in closed_code and closed_key, and room_key is already empty when
  // put_away_room is called.
  if (stays) {
    closed_code = code;
    closed_key = room_key;
    room_key.clear();
  }
  put_away_room();
  if (stays) {
    // Put back after host_room, so the result of the match just played stays whatever opening the
    // room does to it.
    const LastMatch saved = last_match;
    online_detail::log("the room stays: open again for the next in line");
    tr::line why;
    if (!host_room(settings, why, kept_code)) online_detail::log("the room couldn't open again: " + why.en());
    last_match = saved;
  }
}
