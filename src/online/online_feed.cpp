// The host's side of watching: the match's start, its confirmed frames and
// snapshots for watchers who come late go to the lobby, over one WebSocket
// when it works and over HTTPS otherwise; the guest asks how many watch; a
// persistent room is held while its host plays.
#include <algorithm>
#include <cstdio>

#include "net/zk2net/match_blobs.h"
#include "online/online.h"
#include "online/online_detail.h"

using zknet::json::quote;

namespace {

// Request bodies and socket messages are passed as strings; a string keeps zero bytes too, so
// binary data goes through whole.
std::string bytes_text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// "has" as the feed takes it: the lobby's count, or all ones when it lost the start.
uint32_t held_count(const zknet::json::Value& a) {
  // A missing or non-numeric "has" counts as 0. The cap comes before the cast, as a double too
  // large for uint32_t has no defined result: 5e12 becomes 1000000000, which can't be mistaken for
  // the all-ones mark.
  const zknet::json::Value& h = a["has"];
  if (h.kind != zknet::json::number_value) return 0;
  if (h.number < 0) return 0xFFFFFFFFu;
  return uint32_t(std::min(h.number, 1e9));
}

// A missing, non-numeric or negative count reads as 0. The cap of ten million keeps the later
// casts to int32_t and int in range.
int64_t watchers_of(const zknet::json::Value& a) {
  const zknet::json::Value& w = a["watchers"];
  if (w.kind != zknet::json::number_value || w.number < 0) return 0;
  return int64_t(std::min(w.number, 1e7));
}

}  // namespace

// The host is put down as player 1 and the guest as player 2 whichever side runs this, so names
// and countries swap together on `hosting`. The terms, content hash and build come from this side.
void Online::feed_begin() {
  zknet::watch::Start start;
  start.id = zknet::watch::new_match_id();
  zknet::watch::Meta& m = start.meta;
  m.game = me.game;
  m.terms = match_terms;
  m.content = online_detail::hex(me.content_hash);
  m.build = me.version;
  const std::string own = online_menu::clean_name(me.name), other = opponent();
  m.p1 = hosting ? own : other;
  m.p2 = hosting ? other : own;
  m.c1 = hosting ? own_country : peer_country;
  m.c2 = hosting ? peer_country : own_country;
  m.snap = game.snap_format() != 0;
  start.blob = zk2net::watch_blob(session_blob, session ? session->peer_extra : std::string());
  game.feeding = true;
  // Snapshot work left from an earlier match is stopped before the feed starts under its new match
  // id.
  snapper.stop();
  feed.begin(start, now_ms);
  online_detail::log("this match may be watched: watch code " + watch_code());
}

// The feed hears of each outcome, taken or not. Only a taken upload may change the pace or ask for
// a snapshot, so a failed answer leaves the interval as it was.
void Online::feed_answer(const zknet::watch::Feed::Upload& up, bool ok, const zknet::json::Value& a, bool) {
  feed.done(up, ok, held_count(a), watchers_of(a), now_ms);
  if (ok) {
    feed.interval = online_detail::feed_every(a);
    if (a["snap"].kind == zknet::json::bool_value && a["snap"].boolean) snapper.want(now_ms);
  }
}

namespace {

// Whether the lobby took an upload: the start only with "ok": true, a run of
// frames with a number "has".
bool upload_ok(const zknet::watch::Feed::Upload& up, const zknet::json::Value& a) {
  if (up.is_start) return a["ok"].kind == zknet::json::bool_value && a["ok"].boolean;
  return a["has"].kind == zknet::json::number_value;
}

}  // namespace

// Answers of the HTTPS uploads. False when the lobby takes no more matches.
bool Online::feed_upload_answers() {
  for (FeedSend& f : feed_sends) {
    // `done` is set by the upload's thread after it has written the reply; until then the reply
    // must not be read.
    if (!f.reply || !f.reply->done.load()) continue;
    const zknet::http::Reply& r = f.reply->reply;
    zknet::json::Value a;
    bool ok = false;
    // A 200 gives the snapper a round trip time even when the body then turns out not to take the
    // upload.
    if (r.status == 200) {
      snapper.heard(now_ms - f.sent_ms, now_ms);
      ok = zknet::json::parse(r.body, a) && upload_ok(f.upload, a);
    }
    feed_answer(f.upload, ok, a, true);
    // This comes after feed_answer because it may replace the whole feed. When the lobby is off it
    // has logged its own line, so the one about giving up is skipped.
    const bool off = lobby_off(a);
    if (!off && !ok && feed.given_up) {
      // What the lobby answered, when it answered.
      const std::string why = r.status == 0     ? "the lobby wasn't reached for a minute"
                              : r.status != 200 ? "the lobby answered " + std::to_string(r.status) + " for a minute"
                                                : "the lobby answered 200 without taking an upload for a minute";
      online_detail::log("watching: " + why + ": this match can't be watched any more (it goes on)");
    }
    // This frees the slot for the next upload; its client stays and is used again.
    f.reply.reset();
    if (off) return false;
  }
  return true;
}

// A persistent room held while its host plays.
void Online::feed_room_hold() {
  // Only a host in play with a persistent room and its key has anything to hold.
  if (persist && hosting && mode == 3 && !room_key.empty()) {
    if (!quick_match && !room_ws_off) {
      zknet::http::Reply dropped;
      // Waiting room messages are read and dropped, as nothing here acts on them during a match.
      while (room_ws_poll(dropped)) {
      }
    }
    // Without an open room socket the hold is posted every 15 s. The next time is set before
    // sending, so a post that fails isn't repeated any sooner: one at 40000 ms allows the next
    // from 55000 ms.
    if (!room_ws_open() && now_ms >= play_hold_next_ms) {
      play_hold_next_ms = now_ms + 15000;
      online_detail::goodbye(lobby_url("/v1/hold"), "{\"code\":" + quote(code) + ",\"key\":" + quote(room_key) + "}");
    }
  }
}

// Answers of snapshot parts.
void Online::feed_snap_answers() {
  for (SnapSend& s : snap_sends) {
    if (!s.reply || !s.reply->done.load()) continue;
    const bool ok = s.reply->reply.status == 200;
    // The snapper gets the time the part took along with the outcome, and this happens before the
    // slot is freed.
    snapper.done(s.part, ok, now_ms - s.sent_ms, now_ms);
    if (!ok)
      online_detail::log("watching: a part of the snapshot wasn't taken (" + std::to_string(s.reply->reply.status) +
                         ")");
    s.reply.reset();
  }
}

// Snapshot parts sent.
void Online::feed_snap_send(const std::string& query) {
  for (SnapSend& s : snap_sends) {
    // A slot with a reply still has its part on the way, so the number of slots bounds the parts
    // sent at once. Each free slot may take one part in this pass.
    if (s.reply || !feed.started || feed.given_up || wid.empty()) continue;
    zknet::watch::Snapper::Part part;
    if (!snapper.next(now_ms, part)) continue;
    s.part = part;
    s.sent_ms = now_ms;
    if (!s.client) s.client = std::make_shared<zknet::http::Client>();
    s.reply = std::make_shared<Fetch>();
    // The body is nothing but the part's bytes, so the match, the frame and the part's place among
    // the others travel in the URL.
    const std::string url = lobby + "/v1/watch/snap" + query + "&m=" + online_detail::hex(part.match_id) +
                            "&f=" + std::to_string(part.frame) + "&i=" + std::to_string(part.index) +
                            "&n=" + std::to_string(part.count);
    // The thread holds its own shares of the reply and the client, so both outlive the slot should
    // it be reset first.
    std::shared_ptr<Fetch> reply = s.reply;
    std::shared_ptr<zknet::http::Client> client = s.client;
    const std::string body = bytes_text(part.bytes);
    if (!online_detail::detach("a snapshot part", [reply, client, url, body] {
          reply->reply = client->request("POST", url, body, 20000, 4096);
          // Set last, since feed_snap_answers reads the reply as soon as it sees this.
          reply->done.exchange(true);
        })) {
      // With no thread to finish the request, the reply is marked done here; otherwise the slot
      // would stay taken for good. feed_snap_answers then counts the part as failed.
      reply->reply.error = "no thread";
      reply->done.exchange(true);
    }
  }
}

// The snapshot lines.
void Online::feed_snap_lines() {
  // The snapper's counters are compared with the values last logged, so each change is said once,
  // however many frames pass. A change in `slow` as well tells that the pace was the reason.
  if (snapper.dropped != let_go_logged) {
    const bool late = snapper.slow != late_logged;
    online_detail::log(std::string("watching: the snapshot let go") +
                       (late ? ": at its pace it wouldn't be sent in time" : "") +
                       " (a watcher come late catches up from the match's start)");
    let_go_logged = snapper.dropped;
    late_logged = snapper.slow;
  }
  if (snapper.sent != snaps_logged) {
    snaps_logged = snapper.sent;
    char line[220];
    std::snprintf(line, sizeof line,
                  "watching: a snapshot for a watcher come late, frame %u: %.1f MB, %.2f MB packed; copied in %.0f "
                  "ms, packed in %.0f ms (on its own thread), sent in %.1f s",
                  snapper.last_frame, double(snapper.raw_bytes) / 1e6, double(snapper.packed_bytes) / 1e6,
                  snapper.copy_ms, snapper.pack_ms, snapper.send_ms / 1000);
    online_detail::log(line);
  }
}

// The WebSocket. True when this frame's feed ends here.
bool Online::feed_socket_poll(const std::string& query) {
  // The socket is opened once there is a started feed and a watch id, and not again after
  // feed_socket_off is set. While it connects or works this returns true, which keeps feed_poll
  // from also sending over HTTPS.
  if (feed.started && !feed.given_up && !wid.empty() && !feed_socket && !feed_socket_off)
    feed_socket = std::make_shared<zknet::http::Socket>(lobby + "/v1/watch/feed" + query);
  if (feed_socket) {
    // The state is read before the messages are taken and acted on after, so an answer that
    // arrived just before a close is still counted.
    const int32_t state = feed_socket->state();
    zknet::http::Socket::Message m;
    while (feed_socket && feed_socket->take(m)) {
      if (m.binary) continue;
      zknet::json::Value a;
      if (!zknet::json::parse(m.text, a)) {
        // Text that can't be parsed counts as a failed answer to the upload on its way, if there
        // is one.
        if (feed_socket_busy) {
          feed.done(feed_socket_upload, false, 0, 0, now_ms);
          feed_socket_busy = false;
        }
        continue;
      }
      // A snapshot may be asked for in any message, whether or not an upload is waiting for its
      // answer.
      if (a["snap"].kind == zknet::json::bool_value && a["snap"].boolean) snapper.want(now_ms);
      // A wake only changes the pace; it isn't the answer to an upload, so the busy flag stays as
      // it is.
      if (a["wake"].kind == zknet::json::bool_value && a["wake"].boolean) {
        feed.interval = online_detail::feed_every(a);
        continue;
      }
      // One upload is out at a time, so the next message that isn't a wake answers it and no id
      // has to be matched.
      if (!feed_socket_busy) continue;
      snapper.heard(now_ms - feed_socket_sent_ms, now_ms);
      const bool ok = upload_ok(feed_socket_upload, a);
      feed.done(feed_socket_upload, ok, held_count(a), watchers_of(a), now_ms);
      if (ok) feed.interval = online_detail::feed_every(a);
      feed_socket_busy = false;
      // lobby_off has let the socket go, so nothing below may use it.
      if (lobby_off(a)) return true;
    }
    // A close or an answer more than 3000 ms late ends the socket: an upload sent at 10000 ms
    // fails it at 13001. Otherwise an open, idle socket takes the next upload, kept in
    // feed_socket_upload until its answer comes.
    std::string failed;
    if (state == zknet::http::Socket::closed)
      failed = "closed (" + online_detail::error_for_log(feed_socket->error()) + ")";
    else if (feed_socket_busy && now_ms - feed_socket_sent_ms > 3000)
      failed = "too slow";
    else if (state == zknet::http::Socket::open && !feed_socket_busy && feed.next(now_ms, feed_socket_upload)) {
      feed_socket->send(bytes_text(feed_socket_upload.body), true);
      feed_socket_busy = true;
      feed_socket_sent_ms = now_ms;
    }
    if (failed.empty()) return true;
    online_detail::log("watching: the host's WebSocket " + failed + ": sending over HTTPS");
    // The unanswered upload is reported as failed before the switch, so the feed isn't left
    // waiting for a socket that is gone.
    if (feed_socket_busy) feed.done(feed_socket_upload, false, 0, 0, now_ms);
    feed_socket_busy = false;
    online_detail::release_later(std::move(feed_socket));
    feed_socket.reset();
    feed_socket_off = true;
  }
  return false;
}

// HTTPS uploads, at most one a frame.
void Online::feed_https_send(const std::string& query) {
  // The first free slot takes the next upload, and the loop ends there or when the feed has
  // nothing to send. Uploads of earlier frames may still be on their way in other slots.
  for (FeedSend& f : feed_sends) {
    if (f.reply) continue;
    if (!feed.next(now_ms, f.upload)) break;
    if (!f.client) f.client = std::make_shared<zknet::http::Client>();
    f.reply = std::make_shared<Fetch>();
    f.sent_ms = now_ms;
    const std::string url = lobby + (f.upload.is_start ? "/v1/watch/start" : "/v1/watch/push") + query;
    std::shared_ptr<Fetch> reply = f.reply;
    std::shared_ptr<zknet::http::Client> client = f.client;
    const std::string body = bytes_text(f.upload.body);
    if (!online_detail::detach("an upload of the match", [reply, client, url, body] {
          reply->reply = client->request("POST", url, body, 3000, 4096);
          reply->done.exchange(true);
        })) {
      // As with snapshot parts, the failure is put in the reply, for feed_upload_answers to find
      // and free the slot.
      reply->reply.error = "no thread";
      reply->done.exchange(true);
    }
    break;
  }
}

// The guest's count of watchers.
void Online::feed_watcher_count() {
  if (!hosting && !wid.empty() && mode == 3) {
    // A failed or unreadable answer keeps the last count; the fetch is dropped either way so that
    // another can start.
    if (count_fetch && count_fetch->done.load()) {
      zknet::json::Value v;
      if (count_fetch->reply.status == 200 && zknet::json::parse(count_fetch->reply.body, v))
        watchers_seen = int32_t(watchers_of(v));
      count_fetch.reset();
    }
    // The lobby is asked at most once a minute, and only if the panel was shown within the last 2
    // s.
    if (!count_fetch && now_ms >= count_next_ms && now_ms - panel_shown_ms < 2000) {
      count_next_ms = now_ms + 60000;
      count_fetch = fetch("GET", lobby + "/v1/watch/count?w=" + wid, "", 5000, 4096);
    }
  }
}

// Answers come before sends, so a slot freed in this frame can be used in it. An answer that turns
// the feed off ends the frame's work at once, and HTTPS gets its turn only when no socket is in
// use.
void Online::feed_poll() {
  const std::string query = "?w=" + wid + "&k=" + wkey;
  if (!feed_upload_answers()) return;
  feed_room_hold();
  feed_snap_answers();
  feed_snap_send(query);
  feed_snap_lines();
  if (feed_socket_poll(query)) return;
  feed_https_send(query);
  feed_watcher_count();
}

// Uploads still out over HTTPS are counted as failed rather than waited for, then the end is sent
// without an answer being read. It goes over HTTPS even if the match was fed by the socket.
void Online::feed_last() {
  if (!feed.started || feed.given_up) return;
  for (FeedSend& f : feed_sends) {
    if (!f.reply) continue;
    feed.done(f.upload, false, 0, 0, now_ms);
    f.reply.reset();
    online_detail::release_later(std::move(f.client));
    f.client.reset();
  }
  // The end mark, bit 0 of this byte, and the zero interval are set before next() is asked for the
  // last upload.
  feed.tail[4] |= 1;
  feed.interval = 0;
  zknet::watch::Feed::Upload up;
  // A match the lobby never took a Start of has nothing to end there.
  if (feed.next(now_ms, up) && !up.is_start)
    online_detail::goodbye(lobby + "/v1/watch/push?w=" + wid + "&k=" + wkey, bytes_text(up.body));
}

// Only an explicit true turns the feed off. The feed is then replaced by a new one and the socket
// released, so callers must stop using either once this returns true.
bool Online::lobby_off(const zknet::json::Value& a) {
  if (!(a["off"].kind == zknet::json::bool_value && a["off"].boolean)) return false;
  online_detail::log("watching: the lobby takes no more matches this month: this one isn't sent (it goes on)");
  feed = zknet::watch::Feed();
  online_detail::release_later(std::move(feed_socket));
  feed_socket.reset();
  feed_socket_off = true;
  return true;
}

// -1 means there is no count to give: no match, no watch id, or a host whose feed hasn't started
// or gave up. A guest's count below 0 reads as 0.
int Online::watchers() const {
  if (mode == 4) return watcher_count;
  if (mode != 3 || wid.empty()) return -1;
  if (hosting) return feed.started && !feed.given_up ? int(feed.watchers) : -1;
  return std::max(watchers_seen, 0);
}
