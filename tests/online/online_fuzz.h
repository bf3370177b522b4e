// Hostile lobby answers into the online controller, shared by a gtest
// mutation run and the libFuzzer target: the room list, the live stream's
// bytes, a refused request, a watcher's "seen" answer, a guest's room answer,
// log lines to mask and typed addresses. Nothing here reaches the network:
// the controller is kept where it sends nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/zk2net/match_board.h"
#include "net/zk2net/versions.h"
#include "online/online.h"
#include "online/online_detail.h"
#include "support/temp_folder.h"

namespace online_detail {
// The harness calls both directly: stream_chunk answers false when the feeding must stop, and
// split_address answers with an empty line when it takes the address.
bool stream_chunk(Online::Stream& s, std::string& pending, const char* data, size_t size);
tr::line split_address(const std::string& a, std::string& host, int& port);
}  // namespace online_detail

namespace online_fuzz {

// One rig serves a whole run of inputs, so the controller keeps the state the last input left, and
// a mode sets up what it depends on. Members go in reverse order: online before the board it was
// made from, the folder last.
struct rig {
  temp_folder tmp;
  std::unique_ptr<tesk2a> board;
  std::unique_ptr<Online> online;
  rig() {
    std::string error;
    // The set must be in the folder before make_board is given the same path.
    match_board::write_set(tmp.path, error);
    board = match_board::make_board(tmp.path, false, error);
    online = std::make_unique<Online>(*board);
    online->me.game = "zk2";
    online->me.version = zk2net::online_version("v0.1.26");
    // The pool's version is worked out from the player's, so it comes after it.
    online->pool = zk2net::pool_version(online->me.version);
  }
};

// A fetch that is already finished: with done set, the controller can take the answer at its next
// look and no request has to run.
inline std::shared_ptr<Online::Fetch> answer(int status, const std::string& body) {
  auto f = std::make_shared<Online::Fetch>();
  f->reply.status = status;
  f->reply.body = body;
  f->done = true;
  return f;
}

// An input: a mode byte, then the body (for modes 2 and 3 a status byte
// first: 200 when it is 0, else the byte as it is).
inline std::string run_one(rig& r, const uint8_t* data, size_t n) {
  // Without a mode byte n - 1 below would wrap around to a huge length.
  if (n == 0) return "";
  Online& o = *r.online;
  o.notices.clear();
  // The 256 byte values fold onto modes 0 to 8: byte 8 is mode 8, byte 9 is mode 0 again.
  const uint8_t mode = data[0] % 9;
  const std::string body(reinterpret_cast<const char*>(data + 1), n - 1);
  if (mode == 0) {
    OnlineSettings s;
    s.online_lobby = "none";
    // The answer is in place before rooms_list is called, so the call has one to take in.
    o.rooms_fetch = answer(200, body);
    const std::vector<Online::RoomRow>& rows = o.rooms_list(s, false);
    if (rows.size() > 100) return "more than 100 rooms";
    for (const Online::RoomRow& row : rows) {
      if ((!row.code.empty() && row.code.size() != 6) || (!row.watch.empty() && row.watch.size() != 6))
        return "a code of another length";
      if (row.names[0].size() > 10 || row.names[1].size() > 10 || row.name.size() > 16) return "a name too long";
      if (row.line < 0 || row.line > 99 || row.score[0] < 0 || row.score[0] > 99 || row.watchers < 0 ||
          row.streak < 0 || row.streak > 9999)
        return "a count out of its range";
    }
    return "";
  }
  if (mode == 1) {
    Online::Stream s;
    std::string pending;
    for (size_t at = 0; at < body.size();) {
      // The piece's length comes from the body itself, 1 to 97 bytes, so an input is cut the same
      // way at every run. An 'a' (97) gives a piece of 1, a byte 3 one of 4; the last piece is cut
      // to what is left.
      const size_t piece = 1 + (uint8_t(body[at]) % 97);
      const size_t len = std::min(piece, body.size() - at);
      // A refused chunk ends the feeding, but what was queued before it is still checked below.
      if (!online_detail::stream_chunk(s, pending, body.data() + at, len)) break;
      at += len;
    }
    size_t total = 0;
    for (const auto& p : s.queue) {
      if (p.empty() || p.size() > Online::stream_frame_limit) return "a payload of a wrong size";
      total += p.size();
    }
    // The stream keeps a running count of queued bytes; it must agree with the sum made afresh
    // here.
    if (total != s.queued_bytes || total > Online::stream_queue_limit) return "more queued than the cap";
    return "";
  }
  // One byte reaches no further than 255, so 0 stands in for the common 200; a byte of 200 gives
  // the same.
  const int status = n > 1 ? (data[1] == 0 ? 200 : data[1]) : 200;
  // With the mode byte alone the body is empty, and substr(1) on it would throw.
  const std::string rest = n > 1 ? body.substr(1) : std::string();
  if (mode == 2) {
    zknet::http::Reply reply;
    reply.status = status;
    reply.body = rest;
    const tr::line why = online_detail::lobby_answer(reply, "KXQ-4M7", o.me.version);
    if (why.id < 0) return "a refusal without a reason";
    if (why.en().empty()) return "an empty reason";
    return "";
  }
  if (mode == 3) {
    // A watch that outlived the last input goes on, so several answers in a row can act on one
    // watch.
    if (o.mode != 4) o.watch_begin("QX7KMP");
    o.lobby = "http://127.0.0.1:9";
    o.next_seen_ms = 1e300;  // no request goes out
    o.lobby_done = true;
    o.live = false;
    o.snap_state = 3;
    // The controller's clock moves on with each input, as its timers are measured against it.
    o.now_ms += 100;
    o.seen_fetch = answer(status, rest);
    o.watch_poll();
    // Set again, in case the poll chose a new time for the next request.
    o.next_seen_ms = 1e300;
    if (o.mode == 4 && o.watcher_count < 0) return "a negative count of watchers";
    if (o.spectator && (o.spectator->poll_min < 500 || o.spectator->poll_min > 10000))
      return "a poll interval out of range";
    return "";
  }
  if (mode == 4) {
    zknet::json::Value v;
    // Text that is no JSON is no fault: joined takes a parsed value.
    if (!zknet::json::parse(rest, v)) return "";
    // Ends what an earlier input left running, such as the watch of mode 3, before a new link is
    // put in.
    o.stop_activity(false, 0);
    o.room_link = std::make_unique<zknet::RoomLink>();
    o.via_lobby = false;
    o.code = "KXQ4M7";
    o.joined(v);
    if (!o.wid.empty() && o.wid.size() != 6) return "a watch code of another length";
    if (o.peer_country.size() != 0 && o.peer_country.size() != 2) return "a country of another length";
    o.stop_activity(false, 0);
    return "";
  }
  if (mode == 7) {
    // A Rooms 2 room state into a room that no lobby backs.
    if (!o.room2 || !o.room2->test) o.set_room2_test("{}", "KXQ4M7");
    o.now_ms += 1;
    o.room2_test_state(body, o.now_ms);
    // A state may close the room; the next input of this mode then makes a new one.
    if (!o.room2) return "";
    const Online::Room2& q = *o.room2;
    // The numbers come from JSON and can be far past an int, such as 4e12, so they must arrive cut
    // to the range.
    if (q.match_n < 0 || q.match_n > (1 << 30) || q.seat_n < 0 || q.seat_n > (1 << 30))
      return "a match number out of range";
    if (q.pos < -1 || q.pos > 99 || q.streak < 0 || q.streak > 9999 || q.watchers < 0 || q.watchers > 99 ||
        q.ready_ms < 1000 || q.ready_ms > 120000 || q.rules.max < 0 || q.rules.max > 99 || q.misses < 0 || q.misses > 9)
      return "a count out of its range";
    if (!q.watch.empty() && !online_detail::lobby_room_code(q.watch)) return "a watch code taken unchecked";
    if ((!q.seat_wkey.empty() && !online_detail::lobby_key(q.seat_wkey, 32)) || q.seat_a.country.size() % 2 != 0)
      return "a key or country taken unchecked";
    for (const Online::Room2::Player& p : q.line)
      if (p.name.size() > 10 || (p.country.size() != 0 && p.country.size() != 2)) return "a line entry too long";
    return "";
  }
  if (mode == 8) {
    // The lobby's answer to entering a room, and a kept membership file.
    o.room2 = std::make_unique<Online::Room2>();
    o.room2->stage = 1;
    o.room2->code = "KXQ4M7";
    o.room2->test = true;  // takes no seat
    zknet::http::Reply reply;
    reply.status = status;
    reply.body = rest;
    o.room2_joined(reply);
    // The answer either drops the room or brings it to stage 2 with checked keys; a room left at
    // another stage is a fault.
    if (o.room2) {
      const Online::Room2& q = *o.room2;
      if (q.stage != 2 || !online_detail::lobby_key(q.mid, 0) || !online_detail::lobby_key(q.mkey, 32) ||
          !online_detail::lobby_room_code(q.code))
        return "an entry taken with a bad member or code";
      o.room2.reset();
    }
    // The file gets the whole body, the status byte too, and each input writes over the last
    // one's.
    const std::string path = r.tmp.path + "/room2.txt";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(body.data(), 1, body.size(), f);
      std::fclose(f);
    }
    Room2Kept k;
    if (room2_kept_read(path, k) &&
        (k.code.find_first_of(" \n") != std::string::npos || k.mid.find_first_of(" \n") != std::string::npos))
      return "a kept field with a blank";
    return "";
  }
  if (mode == 5) {
    const std::string m = online_detail::mask(body);
    // A masked text must hold nothing that the mask would still change.
    if (online_detail::mask(m) != m) return "masking twice changes the text";
    if (online_detail::error_for_log(body).find('?') != std::string::npos) return "a query left in an error";
    return "";
  }
  std::string host;
  int port = 0;
  // Mode 6. Host and port are judged only when the address was taken; after a refusal they may
  // hold anything.
  if (online_detail::split_address(body, host, port).empty() && (host.empty() || port < 1 || port > 65535))
    return "an address taken with no host or a bad port";
  return "";
}

}  // namespace online_fuzz
