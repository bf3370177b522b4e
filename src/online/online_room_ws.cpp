// A hosted room's WebSocket, with HTTPS in its place when it can't be had,
// and the waiting line of a room the lobby keeps open while its host plays.
#include <algorithm>
#include <memory>

#include "online/online.h"
#include "online/online_detail.h"

using zknet::json::quote;

bool Online::room_ws_open() const { return room_ws && room_ws->state() == zknet::http::Socket::open; }

void Online::room_ws_drop() {
  // The socket is handed over rather than destroyed on the spot, and room_ws_for is emptied with
  // it, so no room is taken as connected.
  online_detail::release_later(std::move(room_ws));
  room_ws.reset();
  room_ws_for.clear();
}

// Puts a message in the form of an HTTPS reply. One parsed message is delivered per call, with
// true; the rest wait for the next call. False means nothing to deliver, whether the socket is
// open, waiting to be retried or given up. A change of code or key drops the socket of the former
// room first.
bool Online::room_ws_poll(zknet::http::Reply& reply) {
  const std::string wanted = code + "|" + room_key;
  if (room_ws && room_ws_for != wanted) room_ws_drop();
  if (!room_ws) {
    if (now_ms < room_ws_retry_at || room_key.empty()) return false;
    // Both go into the URL as they are, so they must have the lobby's form; if not, the WebSocket
    // is switched off rather than tried again.
    if (!online_detail::lobby_room_code(code) || !online_detail::lobby_key(room_key, 0)) {
      room_ws_off = true;
      return false;
    }
    room_ws = std::make_shared<zknet::http::Socket>(lobby + "/v1/room/ws?code=" + code + "&key=" + room_key);
    room_ws_for = wanted;
    room_ws_opened_at = now_ms;
  }
  zknet::http::Socket::Message m;
  while (room_ws->take(m)) {
    if (m.binary) continue;
    zknet::json::Value v;
    if (!zknet::json::parse(m.text, v)) continue;
    reply.status = online_detail::str(v["error"]) == "no_room" ? 404 : 200;
    reply.body = m.text;
    reply.error.clear();
    return true;
  }
  // Looked at after the messages, so that what arrived before the socket closed is still
  // delivered.
  if (room_ws->state() != zknet::http::Socket::closed) return false;
  const int status = room_ws->status();
  const std::string error = online_detail::error_for_log(room_ws->error());
  room_ws_drop();
  room_ws_retry_at = now_ms + 2000;
  const auto give_up = [this](const std::string& reason) {
    room_ws_off = true;
    online_detail::log("no WebSocket to the room (" + reason + "): waiting over HTTPS");
  };
  // 101 is HTTP's answer for a switch to WebSocket, so the connection had been made and a retry
  // after 2 s makes sense. Another status, or none, gives up at once.
  if (status == 101) {
    if (now_ms - room_ws_opened_at > 60000) {
      room_ws_fails = 1;
      online_detail::log("the room's WebSocket closed (" + error + "): again in a moment");
    } else if (room_ws_fails++ >= 5) {
      give_up("the lobby said 101");
    } else {
      online_detail::log("the room's WebSocket closed (" + error + "): again in a moment");
    }
  } else {
    give_up(status != 0 ? "the lobby said " + std::to_string(status) : error);
  }
  return false;
}

// Works in steps over several passes: note that the match is decided, ask the lobby for the line's
// length, then let the guest go when make_way_at comes. It runs only for the host of a kept lobby
// room with its match running.
void Online::line_poll() {
  if (!persist || !hosting || quick_match || !via_lobby || room_key.empty() || mode != 3 || !session ||
      session->state != zknet::Session::running)
    return;
  if (make_way_at > 0) {
    // An interrupted connection puts the farewell off, so it is sent once the session is moving
    // again.
    if (now_ms < make_way_at || session_interrupted) return;
    make_way_at = 0;
    const std::string n = opponent();
    online_detail::log("someone in the room's line: " + n + " makes way for them");
    const tr::line made_way(tr::MADE_WAY_HOST, {{"name", tr::raw(n)}});
    // The match is closed in this side's books before the quit; code 2 and the text tell the guest
    // why.
    ended(made_way, false);
    session->quit(2, made_way.en());
    return;
  }
  // Decided: a followed match has its winner and no new one has begun.
  const bool decided = confirmed_winner >= 0 && !confirmed_match_on;
  if (decided) {
    if (decided_at == 0) {
      decided_at = now_ms;
      hold_next_at = now_ms;
      // -2 differs from -1, the length when the lobby didn't say, so the first answer after a
      // decision is logged even then.
      line_logged = -2;
    }
  } else {
    decided_at = 0;
  }
  if (hold_fetch && hold_fetch->done.load()) {
    int length = -1;
    zknet::json::Value v;
    if (hold_fetch->reply.status == 200 && zknet::json::parse(hold_fetch->reply.body, v) &&
        v["queue"].kind == zknet::json::number_value)
      length = int(online_detail::number(v["queue"], 0, 99));
    hold_fetch.reset();
    const double sent_for = hold_sent_for;
    hold_sent_for = 0;
    if (sent_for > 0) {
      if (length != line_logged)
        online_detail::log("the match decided: " +
                           (length < 0    ? std::string("the room's line not known (the lobby didn't say): the loser's "
                                                           "Start plays on")
                            : length == 0 ? std::string("nobody in the room's line: the loser's Start plays on")
                                          : std::to_string(length) + " in the room's line: the guest makes way"));
      line_logged = length;
      // The guest stays at least 3 s after the decision and 2 s after the answer. Decided at 10000
      // and answered at 10500 gives 13000; answered at 14000 gives 16000.
      if (length > 0) make_way_at = std::max(sent_for + 3000, now_ms + 2000);
    }
    return;
  }
  if (decided_at > 0 && !hold_fetch && now_ms >= hold_next_at) {
    // While the match stays decided the line is asked for again every 10 s at the soonest, so
    // someone who joins it later is noticed too.
    hold_next_at = now_ms + 10000;
    hold_sent_for = decided_at;
    hold_fetch = fetch("POST", lobby_url("/v1/hold"), "{\"code\":" + quote(code) + ",\"key\":" + quote(room_key) + "}",
                       5000, 4096);
  }
}
