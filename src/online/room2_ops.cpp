// Rooms 2: the room's operations and their queue, the room socket and its
// health, the HTTP poll when the socket is down, the answers of the Rooms 2
// requests, and the owner's requests with their serials and retries.
#include <algorithm>
#include <cmath>

#include "online/online.h"
#include "online/online_detail.h"

using online_detail::str;
using zknet::json::quote;
using zknet::json::Value;

namespace {

// Tells whether a newly tracked operation makes a queued one pointless: the same operation again,
// or its opposite. READY after a queued AWAY drops the AWAY, so a retry can't undo the member's
// latest wish.
bool replaces(const std::string& added, const std::string& queued) {
  if (added == queued) return true;
  const auto ra = [](const std::string& o) { return o == "ready" || o == "away"; };
  if (ra(added) && ra(queued)) return true;
  return (added == "join_line" && queued == "leave_line") || (added == "leave_line" && queued == "join_line");
}

std::string secs(double ms) { return std::to_string(int64_t(ms / 1000)); }

}  // namespace

// Sends one operation over the open socket, or as an HTTP POST otherwise. The text in rest is
// spliced in raw after the quoted op, so it must be empty or start with a comma. A tracked
// operation also joins the queue that room2_ops resends from; in a test room it is queued but
// nothing goes out.
void Online::room2_send(const std::string& op, const std::string& rest, bool tracked, int n) {
  if (!room2 || room2->mid.empty()) return;
  Room2& r = *room2;
  if (tracked) {
    r.ops.erase(std::remove_if(r.ops.begin(), r.ops.end(), [&](const Room2::Op& q) { return replaces(op, q.op); }),
                r.ops.end());
    Room2::Op q;
    q.op = op;
    q.rest = rest;
    q.n = n;
    q.due = now_ms + 3000;
    q.tries = 1;
    // Kept for the "started" check in room2_ops: a report sent while CONNECTING counts as taken
    // once the phase reads PLAYING.
    q.sent_connecting = r.phase == "CONNECTING";
    r.ops.push_back(q);
  }
  if (r.test) return;
  if (r.socket && r.socket->state() == zknet::http::Socket::open) {
    r.socket->send("{\"op\":" + quote(op) + rest + "}", false);
    return;
  }
  Room2Request q;
  q.op = op;
  q.fetch = fetch("POST", lobby + "/v2/room/" + op, room2_body(rest), 8000, 65536);
  q.sent_ms = now_ms;
  room2_requests.push_back(std::move(q));
}

// A "busy" refusal keeps the operation and holds its next try back at least 3 s from now; any
// other reason takes it off the queue. The index stays put after an erase, because the next entry
// has moved into that place.
void Online::room2_refused(const std::string& op, const std::string& reason) {
  if (!room2) return;
  std::vector<Room2::Op>& ops = room2->ops;
  for (size_t i = 0; i < ops.size();) {
    if (ops[i].op != op) {
      ++i;
    } else if (reason == "busy") {
      ops[i].due = std::max(ops[i].due, now_ms + 3000);
      ++i;
    } else {
      ops.erase(ops.begin() + std::ptrdiff_t(i));
    }
  }
}

// Goes through the queue: drops what the last state shows as taken, resends what is due, gives up
// after five sends, and then works out the readiness to show.
void Online::room2_ops() {
  if (!room2) return;
  Room2& r = *room2;
  const auto taken = [&r](const Room2::Op& q) {
    // Before the first state nothing the lobby did can be seen: READY and
    // line changes stay queued until a state shows them, the rest go.
    if (!r.state_seen) return !(q.op == "ready" || q.op == "away" || q.op == "join_line" || q.op == "leave_line");
    // A watcher has no readiness to wait for, so the operation is done. An answer to a ready check
    // is taken when the check no longer asks this member; a plain READY needs the lobby's own
    // flag.
    if (q.op == "ready") return r.watcher || (q.answers_check ? !r.getting_ready : r.lobby_ready);
    if (q.op == "away") return r.watcher || !r.lobby_ready;
    if (q.op == "join_line") return !r.watcher;
    if (q.op == "leave_line") return r.watcher;
    // Done when the seat is gone, the table is at another match or the phase has moved on. In
    // PLAYING, a report first sent in that phase can't be confirmed by the phase itself, so it is
    // repeated until it has gone out three times.
    if (q.op == "started")
      return !r.seated || r.match_n != q.n || (r.phase != "CONNECTING" && r.phase != "PLAYING") ||
             (r.phase == "PLAYING" && (q.sent_connecting || q.tries >= 3));
    if (q.op == "result") return r.match_n != q.n || (r.phase != "PLAYING" && r.phase != "DECIDED");
    return true;
  };
  for (size_t i = 0; i < r.ops.size();) {
    Room2::Op& q = r.ops[i];
    if (taken(q)) {
      r.ops.erase(r.ops.begin() + std::ptrdiff_t(i));
      continue;
    }
    bool asking = false;
    // While an HTTP request for the same operation is unanswered, no second one is sent, even when
    // the entry is due.
    for (const Room2Request& rq : room2_requests) asking = asking || (rq.op == q.op && !rq.fetch->done.load());
    if (asking || now_ms < q.due) {
      ++i;
      continue;
    }
    if (q.tries < 5) {
      // The wait doubles: a first send at 0 s is repeated at 3, 9, 21 and 45 s, and the entry is
      // given up at 93 s.
      q.due = now_ms + 3000 * std::pow(2.0, q.tries);
      ++q.tries;
      online_detail::log("Rooms 2: " + q.op + " sent again (" + std::to_string(q.tries) + ")");
      const std::string op = q.op, rest = q.rest;
      // Sent untracked, so the entry keeps its count of tries. A tracked send would erase and
      // re-add entries, and q is a reference into that same vector.
      room2_send(op, rest, false, -1);
      ++i;
      continue;
    }
    online_detail::log("Rooms 2: " + q.op + " not seen taken after " + std::to_string(q.tries) +
                       " tries: given up (the lobby's word stands)");
    r.ops.erase(r.ops.begin() + std::ptrdiff_t(i));
    room2_mark(r);
  }
  if (!r.state_seen) return;
  // A queued READY or AWAY wins over the lobby's flag, so the display follows the member's wish
  // before a state confirms it, and falls back to the lobby's word once the entry is dropped.
  bool shown = r.lobby_ready;
  for (const Room2::Op& q : r.ops) {
    if (q.op == "ready")
      shown = true;
    else if (q.op == "away")
      shown = false;
  }
  if (shown != r.shown_ready) {
    r.shown_ready = shown;
    room2_mark(r);
  }
}

// ---- the socket

void Online::room2_socket_closed(int status, const std::string& what) {
  Room2& r = *room2;
  // A socket that lasted a minute clears both counts, so old trouble doesn't lengthen this wait. A
  // socket_since of 0 means it was not seen open.
  if (r.socket_since != 0 && now_ms - r.socket_since >= 60000) r.socket_failures = r.socket_reopens = 0;
  double delay;
  // Status 101 is an accepted WebSocket upgrade: the connection worked and then dropped, which
  // earns up to five quick reopens after 2 s each. Past those it takes the slower waits below.
  if (status == 101 && r.socket_reopens < 5) {
    ++r.socket_reopens;
    delay = 2000;
  } else {
    // Waits of 15, 30, 60, 120 and 240 s, then 300 s, as the sixth would be 480 and is capped.
    delay = std::min(300000.0, 15000 * std::pow(2.0, std::min(r.socket_failures, 5)));
    ++r.socket_failures;
  }
  online_detail::log("Rooms 2: the room's socket " + what + ": polling, the socket again in " + secs(delay) + " s");
  online_detail::release_later(std::move(r.socket));
  r.socket.reset();
  r.socket_since = 0;
  r.socket_next = now_ms + delay;
  // Brings the HTTP poll forward to now, so the room isn't left without news until the old poll
  // time.
  r.poll_next = std::min(r.poll_next, now_ms);
}

// Opens the socket when its time has come, drains its messages, then looks after its health. The
// caller must hold a room: room2 is read here without a check.
void Online::room2_socket_poll() {
  Room2& r = *room2;
  if (!r.socket && now_ms >= r.socket_next && !r.test) {
    // The URL carries the member key: it is never written to the log.
    try {
      r.socket = std::make_shared<zknet::http::Socket>(lobby + "/v2/room/ws?code=" + r.code + "&mid=" + r.mid +
                                                       "&mkey=" + r.mkey);
      r.socket_fresh = true;
    } catch (const std::exception& e) {
      // No thread for the socket: polled over HTTP, the socket tried later.
      r.socket_since = 0;
      room2_socket_closed(0, std::string("not opened (") + e.what() + ")");
      return;
    }
  }
  if (!r.socket) return;
  zknet::http::Socket::Message m;
  // This reference keeps the socket alive while a message is handled. Handling can end the room or
  // change its socket, so the loop checks both again before each take.
  std::shared_ptr<zknet::http::Socket> sock = r.socket;
  while (room2 && room2->socket == sock && sock->take(m)) {
    if (m.binary) continue;
    Value v;
    // Text that isn't a JSON object is skipped before heard_at moves, so it doesn't count as a
    // sign of life in the quiet check below.
    if (!zknet::json::parse(m.text, v) || v.kind != zknet::json::object_value) continue;
    Room2& q = *room2;
    q.heard_at = now_ms;
    room2_answered(true);
    if (v["state"].kind == zknet::json::object_value) {
      // The first state on a new socket starts the ordering afresh: with these marks, neither its
      // time nor a seq from 0 up can make it look old to room2_apply. max_match stays, so without
      // a seq a lower match number is still refused.
      if (q.socket_fresh) {
        q.socket_fresh = false;
        q.state_time = -1e18;
        q.state_seq = -1;
      }
      room2_apply(v["state"], now_ms);
    } else if (v["removed"].kind == zknet::json::string_value) {
      room2_end(v["removed"].text);
      return;
    } else if (v["closed"].kind == zknet::json::bool_value && v["closed"].boolean) {
      room2_end("closed");
      return;
    } else if (v["error"].kind == zknet::json::string_value) {
      const std::string e = v["error"].text, op = str(v["op"]);
      online_detail::log("Rooms 2: the lobby said " + e + " to " + op);
      if (e == "no_room" || e == "off") {
        room2_end("closed");
        return;
      }
      room2_refused(op, e);
    }
  }
  if (!room2 || !room2->socket) return;
  Room2& q = *room2;
  const int32_t st = q.socket->state();
  if (st == zknet::http::Socket::open) {
    if (q.socket_since == 0) {
      q.socket_since = now_ms;
      // Opening clears the failures but not the quick reopens, which need a full minute. A socket
      // that opens and drops at once therefore uses up its five reopens and then waits 15 s each
      // time.
      q.socket_failures = 0;
    }
    if (now_ms - q.socket_since >= 60000) q.socket_failures = q.socket_reopens = 0;
    // Counted from the later of the opening and the last JSON message, so silence from before this
    // socket isn't held against it.
    const double quiet = now_ms - std::max(q.socket_since, q.heard_at);
    if (quiet >= 90000) {
      // Passed as 101 to get the quick reopen: 90 s of quiet means at least 90 s open, so the
      // counts are cleared and the next try comes in 2 s.
      room2_socket_closed(101, "quiet for " + secs(quiet) + " s, its poll unanswered: taken as closed");
      return;
    }
    // After 45 s of quiet the lobby is asked for an answer. Including poll_sent_at keeps this from
    // repeating on each call until one arrives.
    if (now_ms - std::max({q.poll_sent_at, q.socket_since, q.heard_at}) >= 45000) {
      q.socket->send("{\"op\":\"poll\"}", false);
      q.poll_sent_at = now_ms;
    }
    if (now_ms >= q.ping_next) {
      q.socket->send("ping", false);
      q.ping_next = now_ms + 15000;
    }
  } else if (st == zknet::http::Socket::closed) {
    const int status = q.socket->status();
    room2_socket_closed(status, "closed (" + online_detail::error_for_log(q.socket->error()) +
                                    (status != 0 ? ", " + std::to_string(status) : "") + ")");
  }
}

void Online::room2_http_poll() {
  Room2& r = *room2;
  if (r.test || (r.socket && r.socket->state() == zknet::http::Socket::open)) return;
  for (const Room2Request& q : room2_requests)
    if (q.op == "poll") return;
  // True when this member is ready and everyone ahead is not, so the next seat could be theirs. At
  // pos 3, entries 0 and 1 must both be not ready.
  bool next = false;
  if (r.pos > 0 && r.shown_ready && int(r.line.size()) >= r.pos) {
    next = true;
    for (int i = 0; i < r.pos - 1; ++i) next = next && !r.line[size_t(i)].ready;
  }
  // Polls every 4 s at the table, in a ready check, when next, or while operations wait to be
  // confirmed; otherwise every 10 s. The test below lets a poll go when either this interval or
  // poll_next has passed.
  const double every = (r.pos == 0 || r.getting_ready || next) ? 4000 : !r.ops.empty() ? 4000 : 10000;
  if (now_ms < r.poll_next && now_ms - r.poll_last < every) return;
  r.poll_next = now_ms + 10000;
  r.poll_last = now_ms;
  Room2Request q;
  q.op = "poll";
  q.fetch = fetch("POST", lobby + "/v2/room/poll", room2_body(""), 8000, 65536);
  q.sent_ms = now_ms;
  room2_requests.push_back(std::move(q));
}

// ---- answers and the owner's requests

void Online::room2_answered(bool answered) {
  Room2& r = *room2;
  if (answered) {
    r.unanswered = 0;
    // Nothing to tell unless trouble was announced; the common case ends here with the count back
    // at 0.
    if (!r.lobby_trouble) return;
    r.lobby_trouble = false;
    online_detail::log("Rooms 2: the lobby answers again");
    room2_mark(r);
    return;
  }
  // Told from the second request in a row without an answer, once until
  // the lobby answers again.
  if (++r.unanswered < 2 || r.lobby_trouble) return;
  r.lobby_trouble = true;
  online_detail::log("Rooms 2: the lobby doesn't answer: still trying");
  notices.push_back({notice_terms, tr::line(tr::LOBBY_TROUBLE)});
  room2_mark(r);
}

// Posts the owner's settings or rules under a new serial. A waiting retry of the same op is
// dropped and latest moves on, so the failure of an older request can't bring its body back over
// this one.
void Online::room2_owner_send(const std::string& op, const std::string& body, int attempt) {
  Room2Owner& o = room2_owner;
  o.retries.erase(
      std::remove_if(o.retries.begin(), o.retries.end(), [&](const Room2Owner::Retry& t) { return t.op == op; }),
      o.retries.end());
  o.latest(op) = ++o.count;
  Room2Request q;
  q.op = op;
  q.fetch = fetch("POST", lobby + "/v2/room/settings", body, 8000, 65536);
  q.sent_ms = now_ms;
  q.body = body;
  q.attempt = attempt;
  q.serial = o.count;
  room2_requests.push_back(std::move(q));
}

void Online::room2_owner_retry() {
  Room2Owner& o = room2_owner;
  for (size_t i = 0; i < o.retries.size(); ++i) {
    if (o.retries[i].due > now_ms) continue;
    // Copied before the erase, as the send needs its body. One retry goes out per call, because
    // room2_owner_send changes the same vector; others that are due wait for the next call.
    const Room2Owner::Retry t = o.retries[i];
    o.retries.erase(o.retries.begin() + std::ptrdiff_t(i));
    room2_owner_send(t.op, t.body, t.attempt + 1);
    return;
  }
}

void Online::room2_answers() {
  for (size_t i = 0; room2 && i < room2_requests.size();) {
    if (!room2_requests[i].fetch->done.load()) {
      ++i;
      continue;
    }
    // Taken off the list before it is handled. The reply below is a reference into this local
    // request, which lives to the end of the pass.
    const Room2Request q = std::move(room2_requests[i]);
    room2_requests.erase(room2_requests.begin() + std::ptrdiff_t(i));
    const zknet::http::Reply& rep = q.fetch->reply;
    Value v;
    const bool json = zknet::json::parse(rep.body, v) && v.kind == zknet::json::object_value;
    const int st = rep.status;
    const std::string why = st != 0 ? "the lobby said " + std::to_string(st) : online_detail::error_for_log(rep.error);
    // Any status below 500 counts as an answer, even 404 or 429; no status at all or a server
    // error counts towards the trouble notice.
    room2_answered(st != 0 && st < 500);
    if (q.op == "settings" || q.op == "rules") {
      bool failed;
      if (st == 200 && json)
        failed = v["ok"].kind == zknet::json::bool_value && !v["ok"].boolean;
      else
        failed = !(st == 410 || (st == 404 && json));
      if (failed) {
        Room2Owner& o = room2_owner;
        const bool latest = q.serial == o.latest(q.op);
        // Up to five attempts, after waits of 3, 6, 12 and 24 s. A 403 is final, and a request
        // with a newer one behind it is left to that one.
        const bool retry = st != 403 && latest && q.attempt < 5;
        const double wait = 3000 * std::pow(2.0, q.attempt - 1);
        if (retry) {
          o.retries.erase(std::remove_if(o.retries.begin(), o.retries.end(),
                                         [&](const Room2Owner::Retry& t) { return t.op == q.op; }),
                          o.retries.end());
          o.retries.push_back({q.op, q.body, q.serial, q.attempt, now_ms + wait});
        }
        online_detail::log("Rooms 2: the room's " + q.op + " not taken (" + why + "): " +
                           (retry    ? "sent again in " + secs(wait) + " s"
                            : latest ? std::string("given up")
                                     : std::string("a newer one went after it")));
        Room2& r = *room2;
        if (!retry && latest) {
          if (q.op == "rules" && r.lobby_rules_known) {
            r.rules.side = r.lobby_side;
            r.rules.change = r.lobby_change;
            r.rules.quessa = r.lobby_quessa;
            r.rules.stage = r.lobby_stage;
            r.rules.max = r.lobby_max;
            r.rules.random = r.lobby_random;
            // Raised by hand: room2_summary doesn't contain the rules, so room2_mark wouldn't see
            // this change.
            ++r.revision;
            online_detail::log("Rooms 2: the room's rules shown as the lobby has them again");
            if (st == 403) notices.push_back({notice_room2_ended, tr::line(tr::ROOM2_RULES_OWNER_ONLY)});
          }
          if (q.op == "settings" && r.listing_pending >= 0) {
            // The listing shown goes back to the lobby's word.
            r.listing_pending = -1;
            ++r.revision;
          }
        }
        continue;
      }
    }
    if (st == 410 && json) {
      room2_end(str(v["why"]));
      return;
    }
    // The JSON body is required, so a bare 404 page from something in between is logged and
    // doesn't end the room.
    if (st == 404 && json && (str(v["error"]) == "no_room" || str(v["error"]) == "off")) {
      room2_end("closed");
      return;
    }
    if (st == 404 && json && str(v["error"]) == "not_member") {
      room2_end("gone");
      return;
    }
    if (st != 200) {
      online_detail::log("Rooms 2: " + q.op + ": " + (st == 429 ? std::string("the lobby's busy: later") : why));
      continue;
    }
    if (!json) continue;
    if (v["closed"].kind == zknet::json::bool_value && v["closed"].boolean) {
      room2_end("closed");
      return;
    }
    // Dated by when the request was sent, not when it was answered, so a slow reply can't pass for
    // newer than a state heard in the meantime.
    if (v["state"].kind == zknet::json::object_value) room2_apply(v["state"], q.sent_ms);
    if (!room2) return;
    if (v["ok"].kind == zknet::json::bool_value && !v["ok"].boolean) {
      const std::string e = str(v["error"]);
      online_detail::log("Rooms 2: the lobby said " + e + " to " + q.op);
      room2_refused(q.op, e);
    } else if (q.op == "result" || q.op == "started") {
      std::vector<Room2::Op>& ops = room2->ops;
      ops.erase(std::remove_if(ops.begin(), ops.end(), [&](const Room2::Op& o) { return o.op == q.op; }), ops.end());
    }
  }
}
