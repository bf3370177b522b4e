// Two additions to watching: a late watcher starts from a snapshot the
// players' side makes, and a live stream (a WebSocket, or a long HTTPS
// download) brings the frames instead of asking for them.
#include <cstdio>
#include <cstring>

#include "online/online.h"
#include "online/online_detail.h"

using online_detail::str;
using Spectator = zknet::watch::Spectator;

namespace online_detail {

// The chunk function of the HTTPS stream: frames of a 32-bit little-endian
// length and that many bytes, each a payload for the frame; false ends the
// stream (a frame too long, or too much waiting).
bool stream_chunk(Online::Stream& s, std::string& pending, const char* data, size_t size) {
  // The stop flag is looked at when a chunk arrives, so after stream_stop the download ends with
  // its next chunk, not at once.
  if (s.stop.load()) return false;
  // A chunk can end inside a length or a payload; the rest waits in pending for the next call.
  // With a frame of 5 bytes arriving as chunks of 3 and 7, the first call keeps 3 bytes, the
  // second takes 4 + 5 and keeps 1.
  pending.append(data, size);
  size_t at = 0;
  while (pending.size() - at >= 4) {
    const auto* p = reinterpret_cast<const uint8_t*>(pending.data() + at);
    const uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // Checked before the payload is there, so a huge length ends the stream instead of letting
    // pending grow while it waits for the bytes.
    if (n > Online::stream_frame_limit) return false;
    if (pending.size() - at - 4 < n) break;
    // A frame of length 0 isn't queued; its four length bytes are still stepped over below.
    if (n > 0) {
      std::lock_guard<std::mutex> g(s.lock);
      // stream_poll empties the queue and zeroes queued_bytes under this same lock. When it falls
      // behind, the stream ends here rather than holding more and more memory.
      if (s.queue.size() > Online::stream_queue_count || s.queued_bytes + n > Online::stream_queue_limit) return false;
      s.queue.emplace_back(p + 4, p + 4 + n);
      s.queued_bytes += n;
    }
    at += 4 + size_t(n);
  }
  pending.erase(0, at);
  return true;
}

}  // namespace online_detail

// One step per call, by snap_state: 0 nothing asked yet, 1 the first question is out, 4 the lobby
// said pending and is asked again, 2 the download runs, 3 settled for good. Whatever goes wrong
// leads to 3, which leaves the spectator to play the match from its start.
void Online::snap_poll() {
  if (!spectator || snap_state == 3) return;
  const int32_t st = spectator->state;
  if (st == Spectator::made || st == Spectator::over || st == Spectator::broken || st == Spectator::no_start) return;
  const std::string question = lobby + "/v1/watch/snap?w=" + wid + "&m=" + online_detail::hex(watched_match);
  if (snap_state == 0) {
    if (no_snapshot || !watched_meta.snap) {
      snap_state = 3;
      return;
    }
    snap_state = 1;
    snap_asked_ms = now_ms;
    snap_fetch = fetch("GET", question, "", 5000, 4096);
    return;
  }
  // One question at a time: the next goes out when the last was answered and its one-second pause
  // is over.
  if (snap_state == 4 && !snap_fetch && now_ms >= snap_next_ms) snap_fetch = fetch("GET", question, "", 5000, 4096);
  if ((snap_state == 1 || snap_state == 4) && snap_fetch && snap_fetch->done.load()) {
    const zknet::http::Reply r = snap_fetch->reply;
    snap_fetch.reset();
    std::string text;
    zknet::json::Value v;
    if (r.status == 200 && zknet::json::parse(r.body, v)) {
      int frame = -1;
      // The clamp comes before the conversion, since turning a double outside int's range into an
      // int is undefined. A missing or non-number frame stays -1, which is never far.
      if (v["frame"].kind == zknet::json::number_value)
        frame = v["frame"].number < -1 ? -1 : int(std::min(v["frame"].number, 1e9));
      const bool pending = v["pending"].kind == zknet::json::bool_value && v["pending"].boolean;
      // A snapshot is worth its download when it's more than 600 frames ahead: with next at 1000,
      // frame 1601 counts and 1600 doesn't. The sum is made in 64 bits so it can't wrap.
      const bool far = frame >= 0 && int64_t(frame) > int64_t(spectator->next) + 600;
      if (far && !pending) {
        snap_download(frame);
        return;
      }
      if (pending) {
        // Waiting ends 90 s after the first question, or as soon as the watcher has caught up by
        // itself. The frame named meanwhile is noted for the fallback below.
        if (!watch_live && now_ms - snap_asked_ms < 90000) {
          snap_frame = frame;
          snap_state = 4;
          snap_next_ms = now_ms + 1000;
          return;
        }
        // The wait is over with the lobby still saying pending, so the last frame it named is
        // tried, if that's still far enough ahead.
        if (snap_frame >= 0 && int64_t(snap_frame) > int64_t(spectator->next) + 600) {
          snap_download(snap_frame);
          return;
        }
        text = "caught up from the start before the snapshot came";
      } else {
        text = "no snapshot needed";
      }
    } else {
      text = "no snapshot (the lobby has none)";
    }
    snap_state = 3;
    online_detail::log("watching: " + text + ": the match from its start");
    return;
  }
  if (snap_state == 2 && snap_get && snap_get->done.load()) {
    // The download thread sets done after its other fields, so they can be read here once done is
    // seen.
    const std::shared_ptr<SnapGet> g = snap_get;
    snap_get.reset();
    snap_state = 3;
    if (!g->ok) {
      online_detail::log("watching: the snapshot couldn't be had (" + std::to_string(g->status) +
                         "): the match from its start");
    } else if (watch_live) {
      online_detail::log("watching: caught up from the start before the snapshot came");
    } else {
      // Kept for the log line, which tells where the spectator stood before the snapshot was
      // taken.
      const uint32_t was = spectator->next;
      if (!spectator->snapshot(g->snap)) {
        online_detail::log("watching: the host's snapshot wasn't taken (" + spectator->error + ")" +
                           (spectator->state != Spectator::broken ? ": the match from its start" : ""));
      } else {
        char line[220];
        std::snprintf(line, sizeof line,
                      "watching: from the host's snapshot at frame %u (%.2f MB, %.1f s after asking): the match from "
                      "there, not from its start (this one was at frame %u)",
                      g->snap.frame, double(g->bytes) / 1e6, (now_ms - snap_asked_ms) / 1000, was);
        online_detail::log(line);
        // The running stream was opened with the from= of before the snapshot. Ending it and
        // clearing the pause lets stream_poll open one that names the present frames_held.
        stream_stop();
        next_stream_ms = 0;
      }
    }
  }
}

void Online::snap_download(int frame) {
  snap_state = 2;
  snap_get = std::make_shared<SnapGet>();
  const std::string url = lobby + "/v1/watch/snap?w=" + wid + "&m=" + online_detail::hex(watched_match) +
                          "&f=" + std::to_string(frame);
  // Asked for here, on the caller's side, so that the thread works on copies and its own share of
  // g and doesn't touch this object.
  const auto range = game.snap_state_bytes();
  std::shared_ptr<SnapGet> g = snap_get;
  if (!online_detail::detach("a snapshot download", [g, url, range] {
        const zknet::http::Reply r = zknet::http::request("GET", url, "", 60000, 0x1001000);
        g->status = r.status;
        g->bytes = r.body.size();
        g->ok = r.status == 200 && zknet::watch::decode_snap(reinterpret_cast<const uint8_t*>(r.body.data()),
                                                             r.body.size(), g->snap, range.first, range.second);
        g->done.exchange(true);
      }))
    g->done.exchange(true);
}

// Serves the WebSocket if there is one, else the HTTPS stream if there is one, else opens one when
// the spectator needs it. The WebSocket comes first; HTTPS takes over once watch_socket_off is
// set.
void Online::stream_poll() {
  const std::string tail = "?w=" + wid + "&m=" + online_detail::hex(watched_match) +
                           "&from=" + std::to_string(spectator ? spectator->frames_held() : 0) + "&s=" + watcher_id;
  if (watch_socket) {
    zknet::http::Socket::Message m;
    bool any = false;
    while (watch_socket->take(m)) {
      any = true;
      if (m.binary) {
        zknet::watch::Reply rep;
        if (spectator &&
            zknet::watch::decode_reply(reinterpret_cast<const uint8_t*>(m.text.data()), m.text.size(), rep)) {
          spectator->reply(rep, now_ms);
          watcher_count = int32_t(rep.watchers);
          watch_socket_heard_ms = now_ms;
        }
        continue;
      }
      zknet::json::Value v;
      if (!zknet::json::parse(m.text, v)) continue;
      if (str(v["error"]) == "off") {
        watch_failed(tr::line(tr::WATCH_OFF));
        return;
      }
      watcher_count = int32_t(online_detail::number(v["watchers"], 0, 10000000));
      random_pair = v["random"].kind == zknet::json::bool_value && v["random"].boolean;
      const std::string match = str(v["match"]);
      // A match id is 16 hex digits; with another length the id known so far stays.
      if (match.size() == 16) lobby_match = online_detail::read_hex(match);
    }
    if (any) lobby_heard_ms = now_ms;
    const int32_t state = watch_socket->state();
    if (state == zknet::http::Socket::open) {
      // Binary replies that decode renew this time, text messages don't. An open socket that has
      // brought no frames for 45 s therefore stops counting as streaming.
      if (spectator) spectator->streaming = now_ms - watch_socket_heard_ms < 45000;
      next_seen_ms = std::max(next_seen_ms, now_ms + 15000);
    } else if (state == zknet::http::Socket::closed) {
      const int status = watch_socket->status();
      const std::string reason = status == 429 ? std::string("wasn't taken (busy)")
                                               : "ended (" + online_detail::error_for_log(watch_socket->error()) + ")";
      online_detail::log("watching: the WebSocket " + reason + ": asking over HTTPS meanwhile");
      online_detail::release_later(std::move(watch_socket));
      watch_socket.reset();
      // Status 101 means the handshake had succeeded, so a new WebSocket is tried after 3 s. With
      // another status it never opened, and later streams go over HTTPS.
      if (status == 101)
        next_stream_ms = now_ms + 3000;
      else
        watch_socket_off = true;
      if (spectator) spectator->streaming = false;
    }
    return;
  }
  if (stream) {
    std::deque<std::vector<uint8_t>> taken;
    {
      // The swap keeps the lock short: decoding happens after it, without holding up the thread
      // that fills the queue.
      std::lock_guard<std::mutex> g(stream->lock);
      taken.swap(stream->queue);
      stream->queued_bytes = 0;
    }
    for (const std::vector<uint8_t>& p : taken) {
      zknet::watch::Reply rep;
      if (!p.empty() && spectator && zknet::watch::decode_reply(p.data(), p.size(), rep)) {
        spectator->reply(rep, now_ms);
        watcher_count = int32_t(rep.watchers);
      }
    }
    if (!taken.empty()) lobby_heard_ms = now_ms;
    if (stream->done.load()) {
      const int status = stream->status.load();
      // 429 is HTTP's "too many requests", hence a minute's pause instead of 3 s.
      next_stream_ms = now_ms + (status == 429 ? 60000 : 3000);
      online_detail::log("watching: the stream ended (" + std::to_string(status) +
                         "): asking for the frames meanwhile");
      stream_stop();
    }
    return;
  }
  if (!spectator || !live || now_ms < next_stream_ms || lobby_done) return;
  const int32_t st = spectator->state;
  if (st == Spectator::made || st == Spectator::loaded || st == Spectator::over) return;
  if (watch_socket_off) {
    auto s = std::make_shared<Stream>();
    const std::string url = lobby + "/v1/watch/live" + tail;
    // The thread shares ownership of s, so stream_stop may drop its pointer while the download
    // still runs. If no thread starts, stream stays empty and a later call tries again.
    if (!online_detail::detach("the live stream", [s, url] {
          std::string pending;
          const zknet::http::Reply r = zknet::http::stream(
              url, [&](const char* data, size_t n) { return online_detail::stream_chunk(*s, pending, data, n); }, 8000,
              15000);
          s->status.store(r.status);
          s->done.exchange(true);
        }))
      return;
    stream = s;
    spectator->streaming = true;
  } else {
    watch_socket = std::make_shared<zknet::http::Socket>(lobby + "/v1/watch/ws" + tail);
    // Set at opening, so a new socket has 45 s to bring its first frames before it stops counting
    // as streaming.
    watch_socket_heard_ms = now_ms;
  }
}

void Online::stream_stop() {
  if (watch_socket) {
    online_detail::release_later(std::move(watch_socket));
    watch_socket.reset();
    if (spectator) spectator->streaming = false;
  }
  if (stream) {
    stream->stop.exchange(true);
    stream.reset();
    if (spectator) spectator->streaming = false;
  }
}
