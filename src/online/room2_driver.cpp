// Rooms 2: the per-frame driver (entry, channel, answers, the room's
// reaction), the ready check and turns (READY, Start at the check, the
// game's decision told, the winner's ending, the holder's wait, the shown
// match), seating and match results, and regathering the room's link.
#include <algorithm>
#include <cmath>

#include "online/online.h"
#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

using online_detail::str;
using zknet::json::quote;
using zknet::json::Value;

namespace {

// The phases in which a result or a stalled session is still told to the lobby.
bool is_seat_phase(const std::string& p) { return p == "PLAYING" || p == "DECIDED"; }

// Whether this member is the first READY player of the line.
bool next_in_line(const OnlineRoom2& r) {
  // Places count from 1, so this member's own entry is line[pos - 1] and the loop looks at those
  // before it: at place 3, entries 0 and 1. The size check keeps it in range when the line and the
  // place don't agree.
  if (r.pos <= 0 || !r.shown_ready || int(r.line.size()) < r.pos) return false;
  for (int i = 0; i < r.pos - 1; ++i)
    if (r.line[size_t(i)].ready) return false;
  return true;
}

// Index 0x2B needs at least 44 entries; a board without them gives -1, which room2_win_sequence
// doesn't take for the select.
int select_of(const tesk2a& b) { return b.work_ram.size() > 0x2B ? b.work_ram[0x2B] : -1; }

}  // namespace

// Runs once a frame. Many steps can end the room and reset room2, so it's checked again after
// them, and the reference r is kept inside its own block so that no later step uses it stale.
// room2_begun, room2_shown and room2_test_hooks don't check for themselves and rely on the checks
// here.
void Online::room2_poll() {
  if (!room2) return;
  {
    Room2& r = *room2;
    // While no one is seated no session reads the link, so what arrives is read and dropped
    // instead of piling up until the next seat.
    if (r.link && !r.seated) {
      std::vector<uint8_t> scratch;
      while (r.link->recv(scratch)) {
      }
    }
    if (r.stage == 1 && room2_entry && room2_entry->done.load()) {
      const zknet::http::Reply rep = room2_entry->reply;
      room2_entry.reset();
      room2_joined(rep);
      return;
    }
    if (r.stage == 0) {
      room2_entry_stage();
      return;
    }
    if (r.stage != 2) return;
  }
  room2_socket_poll();
  if (!room2) return;
  room2_owner_retry();
  room2_http_poll();
  room2_answers();
  if (!room2) return;
  room2_ops();
  room2_regather();
  if (!room2) return;
  room2_react();
  if (!room2) return;
  room2_begun();
  // Comes after room2_react, which may just have taken or given up the seat, and after
  // room2_begun, which has noted the match's number.
  if (room2 && room2->seated) room2_decided();
  if (!room2) return;
  room2_shown();
  room2_test_hooks();
}

// Called each frame during stage 0. It waits for the job that asks the lobby for its servers,
// hands those to the link, ticks the link until its addresses are gathered and then sends the
// entry; each wait is an early return.
void Online::room2_entry_stage() {
  Room2& r = *room2;
  if (room2_gather && !room2_gather->done.load()) return;
  if (room2_gather) {
    // Taken out of room2_gather first, so this block runs once for a job.
    const std::shared_ptr<Job> j = std::move(room2_gather);
    room2_gather.reset();
    // Status 0 means no HTTP answer came. The failure text is made before room2.reset(), which
    // destroys the record r refers to.
    if (j->reply.status == 0) {
      online_detail::log("Rooms 2: the lobby wasn't reached (" + online_detail::error_for_log(j->reply.error) + ")");
      failure = online_detail::lobby_answer(j->reply, room_code(), me.version);
      room2.reset();
      notices.push_back({notice_failure, failure});
      return;
    }
    if (!j->texts[job_stun].empty()) r.link->use_stun(j->texts[job_stun]);
    if (!j->texts[job_relay].empty())
      r.link->use_turn(j->texts[job_relay], j->texts[job_user], j->texts[job_credential]);
    // Remembered so that room2_regather can tell a relay that was offered but didn't answer from a
    // lobby that offers none.
    r.relay_given = !j->texts[job_relay].empty();
    own_country = country(j->texts[job_country]);
    stun_server = j->texts[job_stun];
  }
  if (!r.link) return;
  r.link->tick();
  if (!r.link->gathered()) return;
  // With the address hidden, the relay is the one way to reach this side; without it the entry is
  // given up before anything is sent.
  if (settings.online_hide_ip && r.link->relay_address().empty()) {
    online_detail::log("Rooms 2: Hide my IP: the relay didn't answer");
    room2.reset();
    failure = tr::line(tr::HIDE_IP_NO_RELAY);
    notices.push_back({notice_failure, failure});
    return;
  }
  // The age of the link counts from here; room2_regather renews it when it's old.
  r.gathered_at = now_ms;
  online_detail::log("Rooms 2: this side: " + online_detail::mask_list(r.link->candidates()) + ", relay " +
                     (r.link->relay_address().empty() ? "none" : "yes"));
  room2_entry_send();
}

// Compares the lobby's latest state with what this side is doing and acts on the difference. The
// rules go in order, and the early ones return once they act. Calls that can end the room are
// followed by a check of room2, and the later rules take a fresh reference.
void Online::room2_react() {
  if (!room2) return;
  Room2& r = *room2;
  if (r.stage != 2 || !r.state_seen || r.test) return;
  // 1. taking the seat
  if (r.pos == 0 && r.has_seat && r.seat_token != r.seated_token && r.seat_token != r.stalled_token) {
    // Nothing is marked when one of these holds the seat back, so the rule applies again next
    // frame until the winner's ending or the holder's wait is over.
    if (room2_win_sequence() || room2_wait_holder()) return;
    room2_seat();
    return;
  }
  // 2. playing on
  if (r.pos == 0 && r.has_seat && !r.seated && !r.failed_token.empty() && r.failed_token == r.seat_token &&
      r.phase == "PLAYING" && r.match_n != r.told_match) {
    online_detail::log("Rooms 2: the same two play on (match " + std::to_string(r.match_n) +
                       "): their session started again");
    // With seated_token cleared, the first rule sees this pairing as new. If the ending still runs
    // now, that rule takes the seat in a later frame.
    r.failed_token.clear();
    r.seated_token.clear();
    if (!room2_win_sequence()) room2_seat();
    return;
  }
  // 3. a session that doesn't get going
  if (r.seated && session && session->state != zknet::Session::running && is_seat_phase(r.phase) &&
      r.told_match != r.match_n) {
    // 0 means no stall is being timed. The clock starts at the first frame that finds the session
    // not running and is cleared by the else branch as soon as the conditions no longer hold.
    if (r.stall_since == 0) r.stall_since = now_ms;
    if (now_ms - r.stall_since >= 30000) {
      online_detail::log("Rooms 2: the session not going for 30 s, the table " + r.phase + ": disconnect told");
      r.told_match = r.match_n;
      r.stall_since = 0;
      room2_send("result", ",\"winner\":\"disconnect\",\"n\":" + std::to_string(r.match_n), true, r.match_n);
      // Keeps the first rule from seating the same pairing again after the session is stopped; a
      // new pairing has another token.
      r.stalled_token = r.seat_token;
      stop_activity(true, 0);
      return;
    }
  } else {
    r.stall_since = 0;
  }
  // 4. seated with no session
  if (r.pos == 0 && r.has_seat && !r.seated && mode == 0 && r.phase == "PLAYING" &&
      (r.seat_token == r.stalled_token || r.seat_token == r.seated_token) && r.failed_token != r.seat_token) {
    if (r.lonely_since == 0) r.lonely_since = now_ms;
    // A pairing already reported waits 30 s from the last report, one that stalled is told at
    // once, and otherwise the seating gets 5 s. A stalled pairing told at 100 s for match 4 is
    // told again for match 5 at 130 s at the earliest.
    const double wait = r.lonely_token == r.seat_token ? 30000 : r.seat_token == r.stalled_token ? 0 : 5000;
    const double from = r.lonely_token == r.seat_token ? std::max(r.lonely_since, r.lonely_told_at) : r.lonely_since;
    if (r.match_n != r.lonely_match && r.match_n != r.told_match && now_ms - from >= wait) {
      online_detail::log("Rooms 2: seated with no session, the table playing match " + std::to_string(r.match_n) +
                         ": disconnect told");
      // Both numbers are set, so this match is reported once here and the other places that tell
      // results leave it alone.
      r.told_match = r.lonely_match = r.match_n;
      r.lonely_token = r.seat_token;
      r.lonely_told_at = now_ms;
      // A failed token lets the second rule start the same pairing again at the next match number.
      // A stalled one is left out of that.
      if (r.seat_token != r.stalled_token) r.failed_token = r.seat_token;
      room2_send("result", ",\"winner\":\"disconnect\",\"n\":" + std::to_string(r.match_n), true, r.match_n);
    }
  } else {
    r.lonely_since = 0;
  }
  // 5. the other player gone
  if (r.seated) {
    // A state with a lower match number than the seat's was made before this seat and says nothing
    // about it, so it can't end the session.
    if (r.match_n >= r.seat_match) {
      if (r.pos == 0 && !r.has_seat && !room2_win_sequence()) {
        online_detail::log("Rooms 2: the other player's no longer at the table: the session ended");
        if (mode == 3) {
          // Bit 1 is the host and bit 2 the guest. If the settled players in the game are just
          // this one, the other had already lost, and the text is that of a win; otherwise it's a
          // forfeit.
          const int bit = hosting ? 1 : 2;
          if (versus_begun && settled_players_in == bit)
            ended(tr::line(tr::ROOM2_WON_STAYS), false);
          else
            ended(tr::line(tr::ROOM2_FORFEIT, {{"name", tr::raw(opponent())}}), false);
        }
        stop_activity(true, 2);
        if (!room2) return;
      } else if ((r.pos > 0 || r.watcher) && !room2_win_sequence()) {
        bool lost = false;
        if (!r.watcher) {
          // The result names the winning side, so for side b a result "a" is a loss. A forfeit
          // names its winner in last_winner, and a void match is no loss.
          const bool other = (r.last_result == "a" || r.last_result == "b") && r.last_result != r.seat_side;
          lost = other || (r.last_result == "forfeit" && r.last_winner != r.seat_side);
        }
        room2_unseat(lost);
        if (!room2) return;
      }
    } else {
      // Static, so the line is logged once for a match number instead of every frame while the old
      // state stands.
      static int32_t logged_for = -1;
      if (logged_for != r.match_n) {
        logged_for = r.match_n;
        online_detail::log("Rooms 2: a state from before this seat (match " + std::to_string(r.match_n) + " < " +
                           std::to_string(r.seat_match) + "): the seat kept");
      }
    }
  }
  Room2& q = *room2;
  // 6.
  if (q.pos != 0 && !q.seated) {
    // Away from the table the earlier pairing is forgotten; otherwise room2_seat would take the
    // next opponent for a new challenger to a player who stayed.
    q.prev_peer.clear();
    q.prev_token.clear();
  }
  // 7.
  if (q.seated && (q.banner_kind == 4 || q.banner_kind == 1) && !room2_moving_on()) q.banner_kind = 0;
  // 8. watching
  if ((q.pos > 0 || q.watcher) && q.watch_matches && !q.watch.empty() && q.seat_a_present && q.seat_b_present &&
      mode == 0 && now_ms >= q.watch_after) {
    watch_begin(q.watch);
    if (!room2) return;
  }
  Room2& z = *room2;
  // 9. the ready check's announcement
  if (z.getting_ready) {
    // Announces a check once; the else branch clears the mark when the check is over, so the next
    // one is announced again.
    if (!z.ready_logged) {
      z.ready_logged = true;
      z.ready_answered = false;
      // Rounded to the nearest second: 14,600 ms left are logged as 15 s.
      online_detail::log("Rooms 2: getting ready: seated in " +
                         std::to_string(int64_t(std::floor((z.ready_deadline - now_ms) / 1000 + 0.5))) +
                         " s (AWAY: the menu's SKIP THIS TURN)");
      notices.push_back({notice_room2_turn, tr::line(tr::ROOM2_CHIP_YOUR_TURN)});
      z.test_press_at = room2_ready_test == "now" || room2_ready_test == "esc" ? now_ms + 1000 : 0;
    }
  } else {
    z.ready_logged = false;
  }
  // 10. next in line
  const bool next = next_in_line(z);
  // The banner comes on the change to being next, not in each frame. next_flag is also kept up
  // during a ready check, so the end of a check alone doesn't bring the banner.
  if (next && z.next_flag != 1 && !z.getting_ready && z.seat_a_present && z.seat_b_present) {
    z.banner_kind = 3;
    z.banner_until = now_ms + 4000;
  }
  z.next_flag = next ? 1 : 0;
}

// Tells the lobby "started" once for each match number: when the board runs with this pairing's
// token and, for later matches, when the previous one is decided here and the next is really on.
void Online::room2_begun() {
  Room2& r = *room2;
  if (!r.seated || mode != 3 || !session || r.begun_match == r.match_n || r.seat_token != r.seated_token) return;
  const bool later = r.begun_once;
  // A later match begins on this board once it has decided the one begun
  // before: the lobby may count on as soon as the other side told it.
  if (later && r.decided_match < r.begun_match) return;
  // In a later match, with the versus begun and one player out, the start isn't told until both
  // are in or a rematch is coming.
  if (later && versus_begun && settled_players_in != 3 && !rematch_coming()) return;
  if (!later)
    online_detail::log("Rooms 2: connected with " + opponent() + ": started");
  else
    online_detail::log("Rooms 2: match " + std::to_string(r.match_n) + " begun (" +
                       (settled_players_in == 3 ? "both in" : "the out player's Start") + ", in " +
                       std::to_string(settled_players_in) + "): started");
  r.begun_once = true;
  r.begun_match = r.match_n;
  room2_send("started", ",\"n\":" + std::to_string(r.match_n), true, r.match_n);
}

// Presses READY or AWAY by itself through the same functions the player's keys use, so a test goes
// the whole way to the lobby. A test_press_at of 0 means no press is due.
void Online::room2_test_hooks() {
  Room2& r = *room2;
  if (r.getting_ready && !r.ready_answered && r.test_press_at != 0 && now_ms >= r.test_press_at) {
    r.test_press_at = 0;
    const bool esc = room2_ready_test == "esc";
    online_detail::log(std::string("Rooms 2: (test) ") + (esc ? "Esc" : "Start") + " pressed while getting ready");
    if (esc) {
      room2_set_ready(false, "");
      // "esc" is used up after one press, while "now" stays set and answers later checks too.
      room2_ready_test.clear();
    } else {
      room2_ready();
    }
  }
  if (room2 && room2_ready_test == "away" && !room2->test_away_done && room2->state_seen) {
    room2->test_away_done = true;
    online_detail::log("Rooms 2: (test) READY: off");
    room2_set_ready(false, "");
  }
}

// ---- READY and the ready check

void Online::room2_set_ready(bool ready, const std::string& extra) {
  // Without a member id the lobby can't know who is meant, so nothing is shown or queued.
  if (!room2 || room2->mid.empty()) return;
  Room2& r = *room2;
  // Shown at once, ahead of the lobby. Until lobby_ready agrees, room2_regather takes the change
  // as pending and leaves the link alone.
  r.shown_ready = ready;
  r.ready_set_at = now_ms;
  if (ready) {
    room2_send("ready", "", true, -1);
  } else {
    // Going AWAY answers the check as well; a Start pressed afterwards is refused by room2_ready.
    if (r.getting_ready) r.ready_answered = true;
    room2_send("away", extra, true, -1);
  }
  ++r.revision;
  online_detail::log(ready ? "Rooms 2: READY: on" : "Rooms 2: READY: off (AWAY)");
}

// Returns true when the press was used as the answer to a check, and false when there's no check
// or it has been answered, so the press can mean something else.
bool Online::room2_ready() {
  if (!room2 || !room2->getting_ready || room2->ready_answered) return false;
  Room2& r = *room2;
  // Rounds up for the log: 4.2 s left give 5.19 and so 5, none left gives 0, and a deadline that
  // has passed is shown as 0.
  const double left = (r.ready_deadline - now_ms) / 1000 + 0.99;
  const int secs = left > 0 ? int(left) : 0;
  r.ready_answered = true;
  ++r.revision;
  room2_send("ready", "", true, -1);
  // Looked up after the send because room2_send may not have queued it as the last one; the mark
  // belongs on a "ready" and on nothing else.
  if (!r.ops.empty() && r.ops.back().op == "ready") r.ops.back().answers_check = true;
  online_detail::log("Rooms 2: ready (Start pressed, " + std::to_string(secs) + " s left)");
  return true;
}

void Online::room2_decided() {
  // Works for a running session in mode 3. Each frame it reads the game's own confirmed outcome,
  // tells it once, and then handles the time after it: banners, the move to the next player, and
  // the winner's ending.
  if (!room2 || mode != 3 || !session || session->state != zknet::Session::running) return;
  Room2& r = *room2;
  const int bit = hosting ? 1 : 2;
  const bool rounds = rounds_to_win >= 1 && rounds_to_win <= 5;
  // The outcome comes from the rounds when 1 to 5 are to be won, else from the score. It reads as
  // bits: 1 the host (side a) won, 2 the guest (side b), 0 a draw, 3 no decision yet; the rounds
  // may also give a negative number for that.
  int w = rounds ? confirmed_winner : confirmed_score.code;
  const bool runs = rounds ? (w < 0 || w == 3) : w == 3;
  const auto next_name = [&r] {
    const std::string n = room2_next_name(r);
    return n;
  };
  const auto winner_end = [&] {
    // While the ending plays nothing is stopped; the callers come by again in the next frame.
    if (mode == 3 && room2_win_sequence()) return;
    online_detail::log("Rooms 2: won, " + next_name() + " called: the board still till the next pair's seated");
    ended(tr::line(tr::ROOM2_WON_STAYS), false);
    stop_activity(true, 2);
  };
  const auto alone = [&] {
    // 5. alone at a decided room
    r.out_since = 0;
    // A match that runs again drops the old decision, so the next one starts its clock anew. It
    // also means room2_win_sequence is false for the winner_end below, which then stops at once.
    if (r.decided) {
      r.decided = false;
      r.rematch_held = false;
      r.input_seen = false;
    }
    bool some_ready = false;
    for (const Room2::Player& p : r.line) some_ready = some_ready || p.ready;
    // The lobby has decided but this game hasn't, and only this player is left in it: with
    // somebody READY in the line there's nothing more to play for.
    if (versus_begun && live_players_in == bit && (r.phase == "DECIDED" || r.phase == "READY") && some_ready &&
        mode == 3) {
      online_detail::log(
          "Rooms 2: the room decided, this game's own decision not come, this player alone in the game: its win told, "
          "the board still");
      if (r.told_match != r.match_n) {
        r.told_match = r.match_n;
        room2_send("result",
                   std::string(",\"winner\":\"") + (hosting ? "a" : "b") + "\",\"n\":" + std::to_string(r.match_n),
                   true, r.match_n);
      }
      winner_end();
    }
  };
  if (runs || (!rounds && !confirmed_both_in)) {
    // Noted at the change to running and not later, because the lobby's number can go up while
    // this side still plays the match.
    if (runs && !r.match_running) r.running_match = r.match_n;
    if (runs) r.match_running = true;
    alone();
    return;
  }
  // 3. telling the result
  if (r.match_running && r.told_match != r.match_n && is_seat_phase(r.phase)) {
    // The match this side's game decided: the lobby's later number is one
    // it began after the other side told this one.
    const int32_t n = r.running_match > r.told_match ? r.running_match : r.match_n;
    // Set before the send, so the result goes out once. With match 4 running here, 3 told and the
    // lobby already at 5, n is 4 and not 5.
    r.told_match = n;
    r.match_running = false;
    const std::string wt = w == 1 ? "a" : w == 2 ? "b" : "draw";
    room2_send("result", ",\"winner\":\"" + wt + "\",\"n\":" + std::to_string(n), true, n);
    r.decided_match = n;
    r.decided_won = w != 3 && (w & bit) != 0;
    // The winner keeps the pick for the next match; the loser, or either after a draw, starts
    // without one.
    if (r.decided_won) {
      if (pick_last.col >= 0) pick_kept = pick_last;
      pick_keep_due = true;
    } else {
      pick_kept = Pick();
      pick_keep_due = false;
    }
    const std::string next = next_name();
    online_detail::log("Rooms 2: match " + std::to_string(n) + " decided: " +
                       (w == 0          ? std::string("a draw")
                        : r.decided_won ? std::string("this player won")
                                        : opponent() + " won") +
                       " (side " + wt + "); " +
                       (next.empty() ? std::string("nobody READY in the line: the two play on") : next + " is next"));
  }
  // The game has decided but the result couldn't be told yet, for instance because the phase isn't
  // a seat phase. The steps after the decision wait for that.
  if (r.match_running) {
    alone();
    return;
  }
  // 4. after the decision
  if (r.told_match < 0) {
    alone();
    return;
  }
  const bool won = w != 0 && w != 3 && (w & bit) != 0;
  if (w == 0) {
    r.out_since = 0;
  } else {
    const bool moving = room2_moving_on();
    if (moving) {
      if (won) {
        if (r.banner_kind != 4) {
          r.banner_kind = 4;
          // Ten minutes stand for "until further notice": room2_react takes the banner down as
          // soon as the table isn't moving on.
          r.banner_until = now_ms + 600000;
        }
      } else {
        const std::string next = next_name();
        if (r.banner_kind != 1)
          online_detail::log("Rooms 2: the line moves on: " + next + " next (this player's Start for a rematch held)");
        r.banner_kind = 1;
        r.banner_text = next;
        r.banner_until = now_ms + 600000;
      }
    }
    if (won) {
      r.out_since = 0;
    } else {
      // Times how long the loser has stayed out without pressing Start. It doesn't count while the
      // line moves on, a rematch is held or the player is back in.
      if (moving || r.rematch_held || (live_players_in & bit))
        r.out_since = 0;
      else if (r.out_since == 0)
        r.out_since = now_ms;
      if (moving && r.phase == "PLAYING") {
        // out_match remembers which match "out" was told for, so a new match starts the count
        // again.
        if (r.told_match != r.out_match) {
          r.out_match = r.told_match;
          r.out_sent = 0;
          online_detail::log("Rooms 2: out of match " + std::to_string(r.told_match) + ", " + next_name() +
                             " READY: the lobby told to move on");
          room2_send("out", ",\"out\":" + std::to_string(r.told_match), false, -1);
          ++r.out_sent;
          // The first message is followed by two more, 5 s apart: out_sent goes from 1 to 2 to 3,
          // and at 3 the test below stops it.
          r.out_next = now_ms + 5000;
        } else if (r.out_sent <= 2 && now_ms >= r.out_next) {
          room2_send("out", ",\"out\":" + std::to_string(r.told_match), false, -1);
          ++r.out_sent;
          r.out_next = now_ms + 5000;
        }
      }
    }
  }
  // 6. the decision clock
  if (!room2) return;
  // Set in the first frame after the decision and then left alone; room2_win_sequence measures its
  // time and frames from here.
  if (!r.decided) {
    r.decided_at = now_ms;
    r.decided_frame = session ? session->frames : 0;
    r.decided = true;
  }
  // The phase READY means the next pair is being called, so the winner's session ends, once the
  // ending is done.
  if (w != 0 && r.told_match >= 0 && won && r.phase == "READY") winner_end();
}

// True while the winner's ending on the board should be left to play, so that seating, unseating
// and stopping wait. Without a seat, a session in mode 3 or a decision it's false. It's const, yet
// it keeps room2_win_wait between calls.
bool Online::room2_win_sequence() const {
  if (!room2 || !room2->seated || !room2->decided || mode != 3 || !session || room2->decided_at == 0) return false;
  const Room2& r = *room2;
  const bool at_select = select_of(board) == 7;
  if (live_players_in == 3) {
    room2_win_wait = -1;
    if (at_select) return false;
  } else {
    // With a player missing from the live input the ending is given less than 2 s, counted from
    // the first call that saw it. Both being in again resets the count to -1.
    if (room2_win_wait < 0) room2_win_wait = now_ms;
    if (confirmed_score.code != 3 || now_ms - room2_win_wait >= 2000 || at_select) return false;
  }
  const double elapsed = now_ms - r.decided_at;
  // The first 25 s count as the ending. After that it's over once more than 1437 frames have run,
  // and at 55 s in any case: at 30 s a slow session at frame 1200 still goes on, one at 1500
  // doesn't.
  if (elapsed < 25000) return true;
  if (session->frames - r.decided_frame > 1437) return false;
  return elapsed < 55000;
}

bool Online::room2_wait_holder() {
  Room2& r = *room2;
  // Concerns the player who isn't the holder, while the table is CONNECTING and the lobby has said
  // the holder's game isn't yet. If the lobby hasn't told either way, or no holder is known,
  // there's no wait.
  if (r.seated || !r.hc_known || r.hc || r.phase != "CONNECTING" || r.seat_side.empty() || r.holder.empty() ||
      r.seat_side == r.holder)
    return false;
  // The time starts once per pairing, when its token is first seen, so asking every frame doesn't
  // renew the 8 s.
  if (r.seat_token != r.waited_token) {
    r.waited_token = r.seat_token;
    r.waited_at = now_ms;
    online_detail::log(
        "Rooms 2: seated; the holder's game not connecting yet (its ending): this one waits for it, 8 s "
        "at most");
  }
  return now_ms - r.waited_at < 8000;
}

void Online::room2_shown() {
  Room2& r = *room2;
  if ((mode != 3 && mode != 4) || r.current_n < 0) return;
  // The lobby can be ahead of the picture. The number and streak are copied when its current match
  // belongs to this seat, or, when watching, to the pair being watched; until then the earlier
  // ones stay on show.
  if (mode == 3 && !(r.seated && r.current_n >= r.seat_match)) return;
  if (mode == 4 && r.watched_pair != r.pair_count) return;
  r.shown_n = r.current_n;
  r.shown_streak = r.current_streak;
  r.shown_side = r.current_side;
  r.shown_pair = r.pair_count;
}

// ---- seating and match results

void Online::room2_seat() {
  Room2& r = *room2;
  static std::string told_for;
  // An answer still on its way may bring a new link or membership, so the seat waits. seated_token
  // isn't set yet, and room2_react therefore comes back here next frame; told_for keeps the log to
  // one line per pairing.
  if (room2_reentry) {
    if (r.seat_token != told_for) {
      told_for = r.seat_token;
      online_detail::log(
          "Rooms 2: seated while the lobby's being told the room's link's new addresses: its answer first");
    }
    return;
  }
  // Copied now, because the fields get this seat's values further down and stopping the activity
  // can change the record.
  const std::string prev_peer = r.prev_peer, prev_token = r.prev_token;
  const bool staying = r.seated || !prev_peer.empty();
  bool challenger = true;
  // A void match followed directly by this one against the same name (void match 6, then seat 7)
  // is the same pairing starting over, not a new challenger.
  if (r.last_result == "void" && (r.last_why == "desync" || r.last_why == "disconnect" || r.last_why == "rejoin") &&
      r.last_n + 1 == r.seat_n && prev_peer == r.peer.name)
    challenger = false;
  if (!(staying && !prev_token.empty() && prev_token != r.seat_token)) challenger = false;
  // Without a seat, what runs is something like watching and just stops; with one, the old session
  // is closed with the text for a winner who stays.
  if (!r.seated) {
    if (mode != 0 || session) stop_activity(false, 0);
  } else {
    if (mode == 3) ended(tr::line(tr::ROOM2_WON_STAYS), false);
    stop_activity(true, 2);
  }
  if (!room2) return;
  // A freshly gathered link is taken here when the lobby has accepted its addresses; before that
  // the other player would have been given those of the old link.
  if (room2_new_link && !room2_gather && !room2_reentry && room2_reentered) {
    r.link = std::move(room2_new_link);
    room2_reentered = false;
    r.gathered_at = now_ms;
    online_detail::log("Rooms 2: the room's link gathered again: in use from this seat");
    if (!r.link->relay_address().empty()) r.relay_tries = 0;
  }
  if (!r.link) {
    online_detail::log("Rooms 2: the room's link is gone: leaving the room");
    room2_leave(false);
    return;
  }
  // While seated the link belongs to room_link and r.link is empty, which is why room2_regather
  // looks in both places. The last opponent's addresses are cleared before the new ones are set.
  room_link = std::move(r.link);
  room_link->clear_peer();
  via_lobby = true;
  room_key.clear();
  listed_as.clear();
  code = r.code;
  hosting = r.seat_role == "host";
  peer_name = r.peer.name;
  peer_country = country(r.peer.country);
  room_token = online_detail::read_hex(r.seat_token);
  wid = r.watch;
  // Only the session's host gets the watch key; the guest's is emptied.
  wkey = hosting ? r.seat_wkey : std::string();
  // Set before anything below can fail, so a failed start doesn't make room2_react seat the same
  // token every frame.
  r.seated_token = r.seat_token;
  r.seat_match = r.playing_n = r.seat_n;
  // What belongs to one pairing starts over here. told_match and decided_match stay, since they
  // hold match numbers of the room, not of the pairing.
  r.begun_once = false;
  r.begun_match = -1;
  r.match_running = r.rematch_held = r.decided = r.input_seen = false;
  r.running_match = -1;
  r.out_since = 0;
  r.seated = true;
  r.seated_holder = r.holder;
  sel_phase = 0;
  sel_begin_frame = 0;
  pick_record = false;
  pick_keeping = false;
  r.prev_peer = r.peer.name;
  r.prev_token = r.seat_token;
  if (!use_terms(r.seat_as)) {
    online_detail::log("Rooms 2: the opponent's terms can't be played (" + r.seat_as + ")");
    // Terms that can't be played won't get better by trying, so the pairing is marked stalled and
    // the seat given up.
    r.stalled_token = r.seat_token;
    stop_activity(true, 0);
    return;
  }
  // The peer's addresses are in the link before the session that uses it is made.
  room_link->set_peer(r.peer_cands, r.peer_relay, hosting);
  room_session(hosting);
  mode = hosting ? 1 : 2;
  phase = 6;
  phase_since = now_ms;
  if (r.banner_kind == 4) r.banner_kind = 0;
  if (challenger) {
    r.banner_kind = 2;
    r.banner_text = r.peer.name;
    r.banner_until = now_ms + 4000;
  }
  online_detail::log("Rooms 2: at the table with " + online_menu::clean_name(peer_name) + " (match " +
                     std::to_string(r.seat_n) + ", side " + r.seat_side + ", " +
                     (hosting ? "the session's host" : "its guest") +
                     (challenger ? ", staying on: a new challenger"
                      : staying  ? ", staying on: the same two again"
                                 : "") +
                     "): their addresses " + online_detail::mask_list(r.peer_cands) + "; connecting");
}

void Online::room2_unseat(bool lost) {
  Room2& r = *room2;
  // The name to show is whoever now sits on the side this player had; if that seat is empty, it's
  // the first READY player of the line.
  std::string name;
  if (r.seat_side == "a" && r.seat_a_present)
    name = r.seat_a.name;
  else if (r.seat_side == "b" && r.seat_b_present)
    name = r.seat_b.name;
  else
    name = room2_next_name(r);
  if (lost || r.banner_kind == 1) {
    if (!name.empty()) {
      r.banner_kind = 1;
      r.banner_text = name;
      r.banner_until = now_ms + 4000;
    } else if (r.banner_kind == 1) {
      r.banner_kind = 0;
    }
  }
  // The closing text is given while mode still says a game was on; stop_activity comes after it.
  // It names the next player if there's one, else says whether this player goes to the line or is
  // AWAY.
  if (mode == 3)
    ended(!name.empty()   ? tr::line(tr::ROOM2_LOST_NEXT, {{"name", tr::raw(name)}})
          : r.shown_ready ? tr::line(tr::ROOM2_TO_LINE)
                          : tr::line(tr::ROOM2_AWAY_SAID),
          false);
  online_detail::log("Rooms 2: back in the line (" + std::to_string(r.pos) + " of " + std::to_string(r.line.size()) +
                     ")" + (name.empty() ? "" : ": next is " + name) + "; watching the room");
  stop_activity(true, 2);
  if (!room2) return;
  // Through room2 and not r, because the stop before may have ended the room.
  room2->prev_peer.clear();
  room2->prev_token.clear();
}

// Whether the table goes on to another player rather than the same two playing again. It takes
// somebody READY in the line and a result already told, or a ready check that's running for
// someone else.
bool Online::room2_moving_on() const {
  if (!room2 || !room2->seated) return false;
  const Room2& r = *room2;
  if (r.ready_check && !r.getting_ready) return true;
  bool any = false;
  for (const Room2::Player& p : r.line) any = any || p.ready;
  if (!any) return false;
  // The lobby may already count the next match: told 4 with match 5 PLAYING still counts, match 6
  // doesn't, and with nothing told (-1) match 0 doesn't either.
  if (r.told_match != r.match_n && !(r.phase == "PLAYING" && r.match_n == r.told_match + 1 && r.told_match >= 0))
    return false;
  return r.phase == "PLAYING" || r.phase == "DECIDED" || r.phase == "READY";
}

void Online::room2_session_ended(const zknet::Session::Event& e) {
  if (!room2) return;
  Room2& r = *room2;
  // Read before stop_activity below, which ends the session they come from.
  const int reason = session ? int(session->end) : 0;
  const int quit = session ? int(session->peer_quit) : 0;
  bool moved = false;
  // An end that comes from the room moving on is no failure: either the peer's quit code says so,
  // or this match was told and decided and the next player is due.
  if (reason == 2 && quit == 2)
    moved = true;
  else if ((reason == 2 || reason == 3) && r.told_match >= 0 && r.told_match == r.match_n && r.decided)
    moved = room2_moving_on() || r.phase == "READY";
  if (mode == 3) {
    std::string word = reason == 4 ? "desync" : (moved || reason == 1) ? "" : "disconnect";
    const int n = r.playing_n >= 0 ? r.playing_n : r.seat_match;
    // Sent if no result for this match or a later one has been told: with playing_n 5 and
    // told_match 5 the disconnect stays unsaid.
    if (!word.empty() && n >= 0 && n <= r.match_n && r.told_match < n) {
      r.told_match = n;
      room2_send("result", ",\"winner\":" + quote(word) + ",\"n\":" + std::to_string(n), true, n);
    }
    online_detail::log("Rooms 2: the session with " + opponent() + " ended: " + e.text +
                       (!word.empty() ? ": result " + word
                        : moved       ? ": the room's line moved on"
                                      : ""));
    // Lets room2_react start the same pairing again if the lobby gives it another match.
    if (!word.empty()) r.failed_token = r.seated_token;
    const int bit = hosting ? 1 : 2;
    tr::line standing;
    // The decision made here counts if it was for this match; otherwise whoever is still in the
    // game is taken as the winner.
    if (r.decided_match == n && n >= 0)
      standing = r.decided_won ? tr::line(tr::ROOM2_WON_STAYS)
                               : tr::line(tr::ROOM2_LOST_NEXT, {{"name", tr::raw(room2_next_name(r))}});
    else
      standing = (settled_players_in & bit) ? tr::line(tr::ROOM2_WON_STAYS)
                                            : tr::line(tr::ROOM2_LOST_NEXT, {{"name", tr::raw(room2_next_name(r))}});
    const std::string other = opponent();
    tr::line said = moved         ? standing
                    : reason == 2 ? tr::line(tr::OPPONENT_LEFT, {{"name", tr::raw(other)}})
                    : reason == 3 ? tr::line(tr::OPPONENT_STOPPED, {{"name", tr::raw(other)}})
                    : reason == 4 ? tr::line(tr::MATCH_OUT_OF_STEP)
                                  : tr::raw(e.text);
    ended(said, reason == 3);
  } else {
    r.stalled_token = r.seated_token;
    // Makes the link count as old enough for a new gathering, since its addresses just failed to
    // connect. The pairing is marked stalled, so it isn't seated again.
    r.gathered_at = std::min(r.gathered_at, now_ms - room2_regather_ms);
    r.stalled = true;
    const std::string report = room_link ? room_link->report(online_detail::mask_address) : std::string();
    online_detail::log("Rooms 2: the session with " + online_menu::clean_name(peer_name) + " didn't get going (" +
                       e.text + "): " + report + "; the lobby moves on");
  }
  stop_activity(true, 0);
  // Run at once, so the room's state is acted on now and not a frame later; it checks room2
  // itself.
  room2_react();
}

// ---- regathering the room's link

void Online::room2_regather_failed(const std::string& why) {
  online_detail::log("Rooms 2: the room's link not gathered again (" + why +
                     "): the one before kept, tried again in 10 min");
  // The half-made link is dropped and the one in use isn't touched, so the member can still be
  // seated during the 10 minutes.
  room2_new_link.reset();
  room2_reentered = false;
  if (room2) room2->regather_after = now_ms + 600000;
}

// Replaces the link in steps over many frames: open a second one, gather its addresses, tell the
// lobby by entering again, then swap. The old link stays in use until the lobby has accepted the
// new one.
void Online::room2_regather() {
  if (!room2) return;
  Room2& r = *room2;
  // READY or AWAY still on its way means the place can change any moment, which is no time for
  // entering again.
  bool pending_ready = r.shown_ready != r.lobby_ready;
  for (const Room2::Op& q : r.ops) pending_ready = pending_ready || q.op == "ready" || q.op == "away";
  const bool next = next_in_line(r);
  // A READY member may be called to a free seat at once, so this doesn't count as calm.
  const bool free_seat = !r.watcher && (r.shown_ready || r.lobby_ready) && (!r.seat_a_present || !r.seat_b_present);
  zknet::RoomLink* in_use = r.link ? r.link.get() : (r.pos == 0 ? room_link.get() : nullptr);
  const bool relay_missing = in_use && in_use->relay_address().empty() && r.relay_given;
  // The usual time for it: waiting in the line or watching, with no sign that a seat is near.
  const bool calm = !r.seated && (r.pos >= 1 || (r.pos < 0 && r.watcher)) && !r.getting_ready && !pending_ready &&
                    !free_seat && !next && !r.stalled && r.state_seen && !r.test;
  const bool quiet = !pending_ready && !r.getting_ready && r.state_seen && !r.test;
  // A link without its relay may also be renewed close to a seat: at the table once the match is
  // told and decided, with no opponent there, or as next in line.
  const bool near = r.pos == 0
                        ? ((r.told_match == r.match_n && (r.phase == "DECIDED" || r.phase == "READY")) ||
                           (!r.seated && (!r.seat_a_present || !r.seat_b_present || r.seat_token == r.stalled_token)))
                        : (next && !r.stalled);
  const bool right = calm || (relay_missing && quiet && near);

  if (!room2_new_link) {
    // A missing relay is tried again after 1, 2, 4 and then 8 times the base, which is at most 3
    // minutes: with a base of 3 minutes that's 3, 6, 12 and 24.
    const double wait = relay_missing
                            ? std::pow(2.0, std::min(r.relay_tries, 3)) * std::min(180000.0, room2_regather_ms)
                            : room2_regather_ms;
    if (!right || now_ms - r.gathered_at < wait || now_ms < r.regather_after || room2_gather) return;
    // Set before the link is opened, so a failure to open it isn't repeated every frame but after
    // a minute.
    r.regather_after = now_ms + 60000;
    auto fresh = std::make_unique<zknet::RoomLink>();
    fresh->allow_loopback(online_detail::lobby_local(lobby));
    std::string error;
    if (!fresh->open(0, error)) {
      online_detail::log("Rooms 2: the room's link not gathered again (" + error + ")");
      return;
    }
    fresh->set_relay_only(settings.online_hide_ip);
    room2_new_link = std::move(fresh);
    room2_reentered = false;
    room2_gather = run_job(gather(lobby, turn_json()));
    const std::string since = std::to_string(int64_t((now_ms - r.gathered_at) / 60000));
    if (relay_missing) {
      ++r.relay_tries;
      const double again = std::pow(2.0, std::min(r.relay_tries, 3)) * std::min(180000.0, room2_regather_ms);
      online_detail::log("Rooms 2: the room's link has no relay: gathered again for one (try " +
                         std::to_string(r.relay_tries) + ", " + since + " min since the last" +
                         (r.seated ? ", at the table between matches"
                          : next   ? ", next in line"
                                   : "") +
                         "; if it has none, the next in " + std::to_string(int64_t(again / 60000)) + " min)");
    } else {
      online_detail::log("Rooms 2: the room's link gathered again (" + since + " min since the last)");
    }
    return;
  }
  {
    // No session reads the new link yet, so what recv hands out is dropped.
    std::vector<uint8_t> scratch;
    while (room2_new_link->recv(scratch)) {
    }
  }
  if (room2_gather && room2_gather->done.load()) {
    const std::shared_ptr<Job> j = std::move(room2_gather);
    room2_gather.reset();
    if (j->reply.status == 0) {
      room2_regather_failed("the lobby wasn't reached");
      return;
    }
    if (!j->texts[job_stun].empty()) room2_new_link->use_stun(j->texts[job_stun]);
    if (!j->texts[job_relay].empty())
      room2_new_link->use_turn(j->texts[job_relay], j->texts[job_user], j->texts[job_credential]);
    r.relay_given = !j->texts[job_relay].empty();
  }
  if (room2_gather) return;
  room2_new_link->tick();
  if (!room2_reentry && !room2_reentered && room2_new_link->gathered()) {
    if (settings.online_hide_ip && room2_new_link->relay_address().empty()) {
      room2_regather_failed("Hide my IP: the relay didn't answer");
      return;
    }
    // Asked again, because the moment may have passed while gathering. The new link is then kept
    // and ticked until a good moment comes.
    if (right) {
      // Names the present member and key, so the lobby can take it as the same membership with new
      // addresses.
      const std::string body = room2_me_json(
          ",\"caps\":[],\"rb\":6,\"code\":" + quote(r.code) + ",\"mid\":" + quote(r.mid) + ",\"mkey\":" + quote(r.mkey),
          room2_new_link);
      room2_reentry = fetch("POST", lobby_url("/v2/room/enter"), body, 10000, 65536);
      room2_reentry_sent = now_ms;
    }
  }
  if (room2_reentry && room2_reentry->done.load()) {
    const zknet::http::Reply rep = room2_reentry->reply;
    room2_reentry.reset();
    Value v;
    const bool json = zknet::json::parse(rep.body, v) && v.kind == zknet::json::object_value;
    // The room or the membership is gone for good here, unlike the failures below, after which the
    // old link is kept.
    if (rep.status == 410 && json) {
      room2_end(str(v["why"]));
      return;
    }
    if (rep.status == 404 && json && (str(v["error"]) == "no_room" || str(v["error"]) == "off")) {
      room2_end("closed");
      return;
    }
    if (rep.status == 200 && json && online_detail::lobby_key(str(v["mid"]), 0) &&
        online_detail::lobby_key(str(v["mkey"]), 32)) {
      // Another member id means a new membership. Queued operations and the socket belong to the
      // old one, and the marks for the latest state are reset so that the new one's first state
      // isn't taken for an old one.
      if (str(v["mid"]) != r.mid) {
        online_detail::log("Rooms 2: this membership was gone at the lobby: the new one (member " + str(v["mid"]) +
                           ", at the line's back) taken");
        r.mid = str(v["mid"]);
        r.mkey = str(v["mkey"]);
        r.ops.clear();
        r.state_time = -1e18;
        r.state_seq = -1;
        if (r.socket) online_detail::release_later(std::move(r.socket));
        r.socket.reset();
        r.socket_since = 0;
        r.socket_next = now_ms;
        room2_keep();
      }
      room2_reentered = true;
      online_detail::log(
          "Rooms 2: the room's link gathered again: " + online_detail::mask_list(room2_new_link->candidates()) +
          ", relay " + (room2_new_link->relay_address().empty() ? "none" : "yes") + "; the lobby told");
      // Given the time the request was sent, not now, since the state in the answer can be older
      // than one heard meanwhile.
      room2_apply(v["state"], room2_reentry_sent);
      // Runs again to reach the swap at the end in this same frame. It returns after that, because
      // r may no longer be valid.
      if (room2) room2_regather();
      return;
    }
    room2_regather_failed(rep.status != 0 ? "the lobby said " + std::to_string(rep.status)
                                          : online_detail::error_for_log(rep.error));
    return;
  }
  // The swap for a member without a seat; for one at the table room2_seat does it when the next
  // seat is taken. A relay found clears the count of tries, so the waits start short again.
  if (room2_reentered && !r.seated && r.link) {
    r.link = std::move(room2_new_link);
    room2_reentered = false;
    r.gathered_at = now_ms;
    online_detail::log("Rooms 2: the room's link gathered again: in use");
    if (!r.link->relay_address().empty()) r.relay_tries = 0;
  }
}
