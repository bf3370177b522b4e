// Lobby matchmaking: the starts of a quick match, a hosted room and a joined
// room, the player's description, the session over the room link, and the
// per-frame room poll through its phases.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "online/online.h"
#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

using online_detail::str;
using zknet::json::quote;

namespace {

bool room_code_ok(const std::string& c) { return c.size() == 6; }

// Whether a lobby answer came back so soon that the next long poll waits
// out the rest of a second, rather than asking again every frame.
double next_long_poll(double sent, double now) { return now - sent < 1000 ? sent + 1000 : now; }

}  // namespace

bool Online::find_random(const OnlineSettings& s, tr::line& why) {
  return lobby_start(s, why, 5, std::string(), false, std::string());
}

bool Online::host_room(const OnlineSettings& s, tr::line& why, const std::string& want) {
  return lobby_start(s, why, 1, want, false, std::string());
}

bool Online::join_room(const OnlineSettings& s, const std::string& typed, tr::line& why, bool again) {
  return lobby_start(s, why, 2, std::string(), again, typed);
}

// The common start for all three ways in: which is 1 to host, 2 to join by code and 5 for a quick
// match. A badly typed code is refused before start_afresh, so it disturbs nothing; a refused
// lobby or a link that won't open returns false after the old state has been reset. On success
// phase 1 begins and room_poll does the rest.
bool Online::lobby_start(const OnlineSettings& s, tr::line& why, int which, const std::string& want, bool again,
                         const std::string& typed) {
  std::string cleaned, awaited;
  if (which == 2) {
    cleaned = online_menu::clean_code(typed);
    if (cleaned.size() != 6) {
      why = tr::line(tr::ROOM_CODE_BAD);
      return false;
    }
    if (again) awaited = last_match.opponent;
  }
  start_afresh();
  search_line = tr::line();
  peer_name.clear();
  if (which != 5) quick_match = false;
  ticket.clear();
  peer_country.clear();
  resolve_job.reset();
  kind = which;
  if (which == 5) {
    wanted_code.clear();
    room_wait_until = 0;
  } else if (which == 1) {
    wanted_code = online_menu::clean_code(want);
    reopening = false;
    room_wait_until = 0;
  } else {
    // A return to an earlier room gets 60 seconds in which room_poll_line keeps asking while the
    // lobby answers 404 or 429. A first join has no such grace and fails on the first of these.
    room_wait_until = again ? now_ms + 60000 : 0;
    line_place = line_length = 0;
    awaited_name = awaited;
    next_ask_ms = 0;
  }
  settings = s;
  hosting = which == 1;
  // A negative delay setting means the delay is chosen automatically.
  auto_delay = s.online_delay < 0;
  auto_delay_logged = false;
  if (!take_lobby(s, why)) return false;
  room_link = std::make_unique<zknet::RoomLink>();
  room_link->allow_loopback(online_detail::lobby_local(lobby));
  std::string error;
  if (!room_link->open(0, error)) {
    why = tr::raw(error);
    // room_poll does nothing without a link, so a failed start leaves no half-open room to be
    // polled.
    room_link.reset();
    return false;
  }
  room_link->set_relay_only(s.online_hide_ip);
  me.name = s.online_name;
  fighter = s.online_fighter;
  use_terms("");
  via_lobby = true;
  phase = 1;
  phase_since = now_ms;
  if (which == 5) {
    quick_match = true;
    quick_retries = 0;
    code.clear();
    // Mode 1 is the hosting side and 2 the joining side. A quick match starts as 2 and changes to
    // 1 only if the lobby gives it the host's role.
    mode = 2;
    players = 0;
  } else if (which == 1) {
    mode = 1;
  } else {
    code = cleaned;
    mode = 2;
  }
  const std::string tail = ": getting ready (" + me.version + ", game files " + online_detail::hex(me.content_hash) +
                           ")";
  if (which == 5)
    online_detail::log("finding a random opponent" + tail);
  else if (which == 1)
    online_detail::log("hosting with a room code" + tail);
  else
    online_detail::log("joining room " + room_code() + tail);
  start_job(gather(lobby, turn_json()));
  return true;
}

std::string Online::turn_json() const {
  return "{\"game\":" + quote(me.game) + ",\"version\":" + quote(me.version) +
         ",\"content\":" + quote(online_detail::hex(me.content_hash)) + "}";
}

// Builds the description sent with host, join and random requests. Extra is pasted in before the
// closing brace, so it must be empty or start with a comma, as in ,"queue":true. Without a room
// link the candidates and the relay are sent empty.
std::string Online::me_json(const std::string& extra) const {
  std::vector<std::string> cands = room_link ? room_link->candidates() : std::vector<std::string>();
  // A quick match's opponent is a stranger: it never learns this side's
  // private addresses. A room's players keep them, so that two players on
  // one network meet directly.
  if (quick_match) cands.erase(std::remove_if(cands.begin(), cands.end(), online_detail::private_address), cands.end());
  std::string j = "{\"game\":" + quote(me.game) + ",\"version\":" + quote(me.version) +
                  ",\"content\":" + quote(online_detail::hex(me.content_hash)) + ",\"name\":" + quote(me.name) +
                  ",\"cands\":" + online_detail::quote_list(cands) +
                  ",\"relay\":" + quote(room_link ? room_link->relay_address() : std::string());
  if (!pool.empty()) j += ",\"pool\":" + quote(pool) + ",\"accepts\":" + online_detail::quote_list(accepts);
  j += ",\"watchable\":true";
  if (quick_match) j += std::string(",\"qm_listed\":") + (settings.online_quick_listed ? "true" : "false");
  return j + extra + "}";
}

// For display and logs only: ABC123 becomes ABC-123, and a code that isn't six characters gives an
// empty text. Requests send the plain code.
std::string Online::room_code() const { return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : ""; }

// Starts a session over room_link, which must exist, under room_token, which must already be read
// from the lobby's answer. A host calls it as soon as its room opens, before any guest is known,
// and again if the guest's terms differ; a guest calls it from joined.
void Online::room_session(bool as_host) {
  if (board_wait) board_wait();
  static bool first = true;
  const char* desync = std::getenv("ZK2_TEST_DESYNC_AT");
  if (first && desync && *desync) {
    // Text that isn't a number reads as 0 and is raised to 1. Only the first session of the
    // process takes the test frame; later ones set it back to 0.
    const int n = std::max(std::atoi(desync), 1);
    game.desync_test_frame = uint32_t(n);
    online_detail::log("(test) this session's desync check out of step from frame " + std::to_string(n));
  } else {
    game.desync_test_frame = 0;
  }
  first = false;
  zknet::Config c = config(settings);
  c.session_id = room_token;
  if (room2) {
    // The host is "a" and the guest "b" in room2. The side that is the holder gets 25 seconds for
    // the handshake, the other side twice that.
    const bool holder = room2->holder == (hosting ? "a" : "b");
    c.handshake_ms = holder ? 25000 : 50000;
    room2_send("connecting", ",\"n\":" + std::to_string(room2->match_n), false, room2->match_n);
  }
  game.is_host = as_host;
  snapper.stop();
  zknet::Link* l = lagged(*room_link);
  new_session(*l, as_host, as_host ? game.host_blob(0) : std::vector<uint8_t>(), c);
}

// The phase is saved before put_away_room sets it to 0. Room_link and job are gone when this
// returns, so callers must return at once and not touch them.
void Online::room_failed(const tr::line& why) {
  online_detail::log("room: " + why.en());
  failure = why;
  failed_phase = phase;
  notices.push_back({notice_failure, why});
  put_away_room();
}

void Online::put_away_room() {
  // The order matters: close_room needs via_lobby, hosting and the key as they still stand, and
  // the session runs over room_link, so the links are dropped before it is destroyed.
  close_room();
  drop_links();
  udp.reset();
  room_link.reset();
  job.reset();
  mode = phase = 0;
  via_lobby = false;
}

void Online::close_room() {
  room_ws_drop();
  // Only the host of a lobby room holding a key has something to close. The key is cleared below,
  // so a second call sends no second goodbye.
  if (!via_lobby || !hosting || room_key.empty()) return;
  online_detail::goodbye(lobby + "/v1/close", "{\"code\":" + quote(code) + ",\"key\":" + quote(room_key) + "}");
  // Kept so that room_poll_gather can send the key along when the player asks for this same code
  // again.
  closed_code = code;
  closed_key = room_key;
  room_key.clear();
}

// Gives up on the present guest but not on playing. A quick match closes its room and searches
// again; a room keeps its code and key and asks the lobby to reopen it, with the answer handled by
// room_poll_open in phase 2.
void Online::host_again(const tr::line& why) {
  const tr::line line(tr::PLAYER_COULDNT_JOIN, {{"why", why}});
  notices.push_back({notice_failure, line});
  search_line = line;
  drop_session();
  if (room_link) room_link->clear_peer();
  if (quick_match) {
    // Must come before hosting is cleared, or close_room would take this side for a guest and tell
    // the lobby nothing.
    close_room();
    hosting = false;
    mode = 2;
    peer_name.clear();
    peer_country.clear();
    search();
    return;
  }
  phase = 2;
  reopening = true;
  const std::string url = lobby + "/v1/reopen";
  const std::string body = "{\"code\":" + quote(code) + ",\"key\":" + quote(room_key) + "}";
  start_job([url, body](Job& j) { j.reply = zknet::http::request("POST", url, body, 10000, 65536); });
}

namespace {

// Everything is captured by value, since the member strings may change while the request runs. The
// callers give 10 seconds to requests answered directly and 30 to long polls.
std::function<void(Online::Job&)> post_job(const std::string& url, const std::string& body, int32_t ms) {
  return [url, body, ms](Online::Job& j) { j.reply = zknet::http::request("POST", url, body, ms, 65536); };
}

}  // namespace

void Online::room_poll() {
  if (!room_link) return;
  if (!session) {
    // With no session to read the link, arriving packets are taken off and thrown away here, so
    // they don't pile up for the next session.
    std::vector<uint8_t> scratch;
    while (room_link->recv(scratch)) {
    }
  }
  // Phase 1 gathers addresses, 2 opens or reopens the room, 3 waits for a guest, 4 asks to join by
  // code, 5 searches for a random opponent and 6 connects to the known peer. Phase 0 means no
  // room.
  switch (phase) {
    case 1: room_poll_gather(); break;
    case 2: room_poll_open(); break;
    case 3: room_poll_wait(); break;
    case 4: room_poll_line(); break;
    case 5: room_poll_random(); break;
    case 6:
      // Only the host gives up here, when more than 30 seconds have passed without the session
      // learning the peer's name or beginning. The guest's side has no such limit in this phase.
      if (hosting && session && session->peer_name.empty() && !session_begun && now_ms - phase_since > 30000) {
        online_detail::log("no word from the player the room was given: " +
                           room_link->report(online_detail::mask_address));
        host_again(tr::line(tr::NEVER_REACHED));
      }
      break;
    default: break;
  }
}

// Works in two steps: the gather job's results are applied once and the job dropped, then later
// passes only wait for the link to finish gathering. A relay retry returns without a job and so
// comes back to that second step.
void Online::room_poll_gather() {
  if (job && !job->done.load()) return;
  if (job) {
    const Job& j = *job;
    if (!j.texts[job_stun].empty()) room_link->use_stun(j.texts[job_stun]);
    turn_server = j.texts[job_relay];
    turn_user = j.texts[job_user];
    turn_credential = j.texts[job_credential];
    stun_server = j.texts[job_stun];
    relay_retries = 0;
    if (!turn_server.empty())
      room_link->use_turn(turn_server, turn_user, turn_credential);
    else if (j.reply.status != 0)
      online_detail::log("no relay: the online service gave none (" + std::to_string(j.reply.status) + ")");
    else
      online_detail::log("no relay: the online service wasn't reached (" + online_detail::error_for_log(j.reply.error) +
                         ")");
    // Status 0 means the lobby wasn't reached, and nothing can follow without it. Any other
    // status, even an error, goes on without a relay.
    if (j.reply.status == 0) {
      room_failed(quick_match ? tr::line(tr::ONLINE_UNAVAILABLE)
                              : online_detail::lobby_answer(j.reply, room_code(), me.version));
      return;
    }
    own_country = country(j.texts[job_country]);
    job.reset();
  }
  if (!room_link->gathered()) return;
  // With the address hidden, a missing relay can't be made up for by a direct path. The count goes
  // 0, 1, 2: the first retry uses a fresh link, the second also changes the relay's port to 53,
  // and the next miss ends the room.
  if (settings.online_hide_ip && room_link->relay_address().empty()) {
    const std::string report = room_link->report(online_detail::mask_address);
    if (!turn_server.empty() && relay_retries <= 1) {
      ++relay_retries;
      online_detail::log("the relay didn't answer (" + report + "): asking it again from a new port" +
                         (relay_retries == 2 ? ", on its port 53" : "") + " (" + std::to_string(relay_retries) +
                         " of 2)");
      // A new link has none of the old one's settings, so loopback, relay-only and STUN are set
      // again before it takes over. If it can't open, the old link stays and the relay is asked
      // through that.
      auto fresh = std::make_unique<zknet::RoomLink>();
      fresh->allow_loopback(online_detail::lobby_local(lobby));
      std::string error;
      if (fresh->open(0, error)) {
        fresh->set_relay_only(true);
        if (!stun_server.empty()) fresh->use_stun(stun_server);
        room_link = std::move(fresh);
      }
      std::string server = turn_server;
      if (relay_retries == 2) {
        const size_t colon = server.rfind(':');
        // Cut after the last colon, so "relay:3478" becomes "relay:53".
        server = (colon == std::string::npos ? std::string() : server.substr(0, colon + 1)) + "53";
      }
      room_link->use_turn(server, turn_user, turn_credential);
      return;
    }
    online_detail::log("the relay didn't answer (" + report + ")");
    room_failed(tr::line(tr::HIDE_IP_NO_RELAY));
    return;
  }
  online_detail::log("this side: on its network and public " + online_detail::mask_list(room_link->candidates()) +
                     ", relay " + online_detail::mask_address(room_link->relay_address()));
  if (quick_match) {
    search();
  } else if (!hosting) {
    phase = 4;
    ask_sent_ms = now_ms;
    start_job(post_job(lobby + "/v1/join", me_json(",\"code\":" + quote(code) + ",\"queue\":true"), 10000));
  } else {
    phase = 2;
    std::string extra;
    if (!wanted_code.empty()) {
      extra += ",\"want\":" + quote(wanted_code);
      // The player's own code from a room closed earlier goes with the key it was held under;
      // another wanted code goes without one.
      if (wanted_code == closed_code) extra += ",\"key\":" + quote(closed_key);
    }
    if (settings.online_room_listed > 0) extra += ",\"listed\":true";
    extra += ",\"persist\":true";
    if (!settings.online_room_name.empty()) extra += ",\"room\":" + quote(settings.online_room_name);
    start_job(post_job(lobby + "/v1/host", me_json(extra), 10000));
  }
}

// Handles the answer to both a new room and a reopened one. The room counts as open only with
// status 200, a six-character code and a key, since every later request about the room sends both.
void Online::room_poll_open() {
  if (!job || !job->done.load()) return;
  const zknet::http::Reply r = job->reply;
  zknet::json::Value v;
  const bool parsed = r.status == 200 && zknet::json::parse(r.body, v);
  if (parsed && room_code_ok(str(v["code"])) && !str(v["key"]).empty()) {
    reopening = false;
    code = online_menu::clean_code(str(v["code"]));
    room_key = str(v["key"]);
    room_token = online_detail::read_hex(str(v["token"]));
    // A missing or non-boolean persist counts as false.
    persist = !quick_match && v["persist"].kind == zknet::json::bool_value && v["persist"].boolean;
    listed_as.clear();
    const zknet::json::Value& la = v["listed_as"];
    std::string room;
    if (la.kind == zknet::json::object_value) {
      room = online_menu::clean_room(str(la["room"]));
      const std::string name = online_menu::clean_name(str(la["name"]));
      // The room's own name comes first, then one made from the player's name, so ANN gives ANN'S
      // ROOM. With neither, listed_as stays empty.
      listed_as = !room.empty() ? room : !name.empty() ? online_menu::clean_room(name + "'S ROOM") : std::string();
    }
    if (!listed_as.empty())
      online_detail::log("listed in Rooms as " + listed_as +
                         (room.empty() && !settings.online_room_name.empty()
                              ? " (the name typed isn't shown: the lobby's word filter)"
                              : ""));
    // The watching code and its key are taken only as a pair; if either is malformed, both are
    // left as they were.
    if (online_detail::lobby_room_code(str(v["wid"])) && online_detail::lobby_key(str(v["wkey"]), 32)) {
      wid = online_menu::clean_code(str(v["wid"]));
      wkey = str(v["wkey"]);
      online_detail::log(std::string(settings.online_room_listed >= 1 ? "a listed room" : "a room") +
                         ": its matches may be watched with its code");
    }
    job.reset();
    use_terms("");
    // Needs the token and the terms set above. The session is up before there is a guest;
    // handle_wait_reply later gives the link the guest's addresses.
    room_session(true);
    phase = 3;
    failures = 0;
    // Zero lies in the past for room_poll_wait, so its first long poll goes out on the next pass.
    // In phases 4 and 5 zero means instead that nothing is scheduled.
    next_ask_ms = 0;
    online_detail::log("room " + room_code() + " open: waiting for a player");
    return;
  }
  // The lobby no longer knows the room, so it is hosted anew under the same code and key.
  // Reopening is cleared first, so a second 404 is reported as a failure rather than tried again.
  if (reopening && r.status == 404) {
    reopening = false;
    start_job(post_job(lobby + "/v1/host", me_json(",\"want\":" + quote(code) + ",\"key\":" + quote(room_key)), 10000));
    return;
  }
  reopening = false;
  room_failed(tr::line(tr::COULDNT_OPEN_ROOM_WHY, {{"why", online_detail::lobby_answer(r, room_code(), me.version)}}));
}

// A room listens on its web socket until that is marked off, then falls back to long polls of the
// wait request. A quick match uses the long polls from the start.
void Online::room_poll_wait() {
  if (!quick_match && !room_ws_off) {
    zknet::http::Reply r;
    if (room_ws_poll(r)) {
      handle_wait_reply(r);
      return;
    }
    // Tested again because room_ws_poll may itself have given the socket up. In that case the long
    // poll starts in this same pass.
    if (!room_ws_off) return;
    next_ask_ms = now_ms;
  }
  if (!job) {
    if (now_ms < next_ask_ms) return;
    ask_sent_ms = now_ms;
    start_job(post_job(lobby_url("/v1/wait"), "{\"code\":" + quote(code) + ",\"key\":" + quote(room_key) + "}", 30000));
    return;
  }
  if (!job->done.load()) return;
  const zknet::http::Reply r = job->reply;
  // Dropped before the answer is handled: host_again may start a new job there, and a reset
  // afterwards would throw that one away.
  job.reset();
  handle_wait_reply(r);
}

// Takes the answer from either the socket or the long poll. A guest leads to phase 6, a good
// answer without one asks again, and anything else is sorted by status below. A 200 whose body
// can't be parsed counts as a passing failure and is retried.
void Online::handle_wait_reply(const zknet::http::Reply& r) {
  zknet::json::Value v;
  if (r.status == 200 && zknet::json::parse(r.body, v)) {
    if (failures >= 3) search_line = tr::line();
    failures = 0;
    const zknet::json::Value& g = v["guest"];
    if (g.kind != zknet::json::object_value) {
      // An answer 200 ms after a request sent at 5000 puts the next one at 6000; one that took
      // over a second is followed at once.
      next_ask_ms = next_long_poll(ask_sent_ms, now_ms);
      return;
    }
    peer_name = str(g["name"]);
    peer_country = country(str(g["country"]));
    // The waiting session was started on the terms in force before the guest was known. If the
    // guest's differ, it must be started again, or the two sides would run on different ones.
    const std::string before = match_terms;
    if (!use_terms(str(g["as"]))) {
      host_again(tr::line(tr::THEIR_SETTINGS_UNPLAYABLE));
      return;
    }
    if (match_terms != before) room_session(true);
    room_link->set_peer(online_detail::texts(g["cands"]), str(g["relay"]), true);
    phase = 6;
    phase_since = now_ms;
    online_detail::log("a player joined the room (" + online_menu::clean_name(peer_name) + "): their addresses " +
                       online_detail::mask_list(online_detail::texts(g["cands"])) + ", relay " +
                       online_detail::mask_address(str(g["relay"])) + "; connecting");
    return;
  }
  if (r.status == 404) {
    if (quick_match) {
      drop_session();
      room_link->clear_peer();
      // The lobby has already lost this room, so the key is simply forgotten and no goodbye is
      // sent before the new search.
      room_key.clear();
      hosting = false;
      mode = 2;
      peer_name.clear();
      peer_country.clear();
      search();
    } else {
      room_failed(tr::line(tr::ROOM_LOST));
    }
    return;
  }
  // These refusals would only be repeated, so they end the room. A 429, a server error or no
  // answer is tried again in 2 seconds.
  if (r.status >= 400 && r.status <= 499 && r.status != 429) {
    room_failed(online_detail::lobby_answer(r, code, me.version));
    return;
  }
  next_ask_ms = now_ms + 2000;
  // Shown at exactly the third failure in a row, so it is set once; the next good answer takes it
  // down.
  if (++failures == 3) search_line = tr::line(tr::LOBBY_TROUBLE);
  online_detail::log("waiting: " + (r.status != 0 ? "the service said " + std::to_string(r.status)
                                                  : online_detail::error_for_log(r.error)));
}

void Online::room_poll_line() {
  if (!job) {
    // Zero means no request is planned, so without a job this phase then stays idle. It is cleared
    // as the request goes out and set again only by an answer that allows another try.
    if (next_ask_ms > 0 && now_ms >= next_ask_ms) {
      next_ask_ms = 0;
      ask_sent_ms = now_ms;
      start_job(post_job(lobby + "/v1/join", me_json(",\"code\":" + quote(code) + ",\"queue\":true"), 10000));
    }
    return;
  }
  if (!job->done.load()) return;
  const zknet::http::Reply r = job->reply;
  job.reset();
  zknet::json::Value v;
  // Parsed whatever the status, because the 409 answer carries the place in line in its body.
  const bool parsed = zknet::json::parse(r.body, v);
  if (r.status == 404 || r.status == 429) {
    // Tolerated only while the grace time runs, either the 60 seconds of a return or the 20
    // renewed by each place in line. Otherwise it falls through to the failure at the end.
    if (room_wait_until > now_ms) {
      next_ask_ms = now_ms + 4000;
      return;
    }
  } else if (r.status == 409 && parsed && v["queued"].kind == zknet::json::number_value) {
    const int before = line_place;
    const double q = v["queued"].number;
    // The place is held within 1 to 99 before the conversion, so 0 gives 1 and 250 gives 99. The
    // length is never less than the place.
    line_place = q < 1 ? 1 : int(std::min(q, 99.0));
    const double of = v["of"].kind == zknet::json::number_value ? v["of"].number : 0;
    line_length = of < line_place ? line_place : int(std::min(of, 99.0));
    if (line_place != before)
      online_detail::log("in line for room " + room_code() + ": " + std::to_string(line_place) + " of " +
                         std::to_string(line_length));
    // With a request every 4 seconds, this lets a few 404 or 429 answers pass before the place is
    // given up.
    room_wait_until = now_ms + 20000;
    next_ask_ms = now_ms + 4000;
    return;
  } else if (r.status == 200 && parsed && !str(v["token"]).empty()) {
    room_wait_until = 0;
    line_place = line_length = 0;
    joined(v);
    return;
  }
  room_failed(online_detail::lobby_answer(r, room_code(), me.version));
}

// Alternates between two requests: without a ticket it enters the search, and with one it waits on
// the search already entered. The answer makes this side host or guest, or gives a ticket for the
// next round.
void Online::room_poll_random() {
  if (!job) {
    if (!(next_ask_ms > 0 && now_ms >= next_ask_ms)) return;
    next_ask_ms = 0;
    std::string url, extra;
    if (!ticket.empty()) {
      url = lobby_url("/v1/random/wait");
      extra = ",\"ticket\":" + quote(ticket);
    } else {
      avoid.erase(
          std::remove_if(avoid.begin(), avoid.end(), [this](const AvoidEntry& a) { return now_ms - a.at_ms > 600000; }),
          avoid.end());
      // Entries older than ten minutes are gone by now; of the rest the last eight are sent, so
      // with eleven the first three are dropped.
      if (avoid.size() > 8) avoid.erase(avoid.begin(), avoid.end() - 8);
      url = lobby_url("/v1/random");
      if (!avoid.empty()) {
        std::vector<std::string> codes;
        for (const AvoidEntry& a : avoid) codes.push_back(a.code);
        extra = ",\"avoid\":" + online_detail::quote_list(codes);
      }
    }
    ask_sent_ms = now_ms;
    start_job(post_job(url, me_json(extra), 30000));
    return;
  }
  if (!job->done.load()) return;
  const zknet::http::Reply r = job->reply;
  job.reset();
  zknet::json::Value v;
  if (r.status == 200 && zknet::json::parse(r.body, v)) {
    failures = 0;
    const std::string role = str(v["role"]);
    // The lobby chose this side to host, so it goes on as a room host would: session first, then
    // phase 3 waits for the guest's addresses. The name and country are known already.
    if (role == "host" && room_code_ok(str(v["code"])) && !str(v["key"]).empty()) {
      hosting = true;
      mode = 1;
      code = online_menu::clean_code(str(v["code"]));
      room_key = str(v["key"]);
      room_token = online_detail::read_hex(str(v["token"]));
      peer_name = str(v["name"]);
      peer_country = country(str(v["country"]));
      if (online_detail::lobby_room_code(str(v["wid"])) && online_detail::lobby_key(str(v["wkey"]), 32)) {
        wid = str(v["wid"]);
        wkey = str(v["wkey"]);
      }
      ticket.clear();
      if (!use_terms(str(v["as"]))) {
        room_failed(tr::line(tr::MATCHED_UNPLAYABLE));
        return;
      }
      room_session(true);
      phase = 3;
      next_ask_ms = 0;
      online_detail::log("a random opponent (" + online_menu::clean_name(peer_name) + ", " +
                         (peer_country.empty() ? std::string("?") : peer_country) + "): hosting room " + room_code());
      return;
    }
    if (role == "guest" && room_code_ok(str(v["code"])) && !str(v["token"]).empty()) {
      code = online_menu::clean_code(str(v["code"]));
      ticket.clear();
      joined(v);
      online_detail::log("a random opponent (" + online_menu::clean_name(peer_name) + ", " +
                         (peer_country.empty() ? std::string("?") : peer_country) + "): joining room " + room_code());
      return;
    }
    // Neither role yet. An empty ticket makes the next request enter the search afresh.
    ticket = str(v["ticket"]);
    players = int(online_detail::number(v["players"], 0, 1000000));
    next_ask_ms = next_long_poll(ask_sent_ms, now_ms);
    return;
  }
  // Only the ticket has lapsed, so the search is entered again at once. A 404 without a ticket
  // falls through and ends the search.
  if (r.status == 404 && !ticket.empty()) {
    ticket.clear();
    next_ask_ms = now_ms;
    return;
  }
  if (r.status >= 400 && r.status <= 499 && r.status != 429) {
    room_failed(online_detail::lobby_answer(r, "", me.version));
    return;
  }
  if (r.status == 0) {
    // The old count is compared, so with no good answer between, the first two misses wait 3
    // seconds each and the third gives up.
    if (failures++ >= 2) {
      room_failed(tr::line(tr::ONLINE_UNAVAILABLE));
      return;
    }
    next_ask_ms = now_ms + 3000;
    return;
  }
  // A 429 waits longer. These answers aren't counted, so the search goes on for as long as they
  // come.
  next_ask_ms = now_ms + (r.status == 429 ? 10000 : 3000);
}

// The guest's side of a match, reached from the line for a room and from the random search. The
// token and the terms must be in place before the session starts, and the peer's addresses are
// given to the link first so that it has somewhere to send.
void Online::joined(const zknet::json::Value& v) {
  room_token = online_detail::read_hex(str(v["token"]));
  peer_name = str(v["name"]);
  peer_country = country(str(v["country"]));
  if (str(v["wid"]).size() == 6) wid = online_menu::clean_code(str(v["wid"]));
  if (!use_terms(str(v["as"]))) {
    room_failed(tr::line(tr::MATCHED_UNPLAYABLE));
    // room_failed has destroyed room_link, which the lines below use.
    return;
  }
  const std::vector<std::string> cands = online_detail::texts(v["cands"]);
  room_link->set_peer(cands, str(v["relay"]), false);
  room_session(false);
  phase = 6;
  online_detail::log("found room " + room_code() + " (" + online_menu::clean_name(peer_name) + "): their addresses " +
                     online_detail::mask_list(cands) + ", relay " + online_detail::mask_address(str(v["relay"])) +
                     "; connecting");
}
