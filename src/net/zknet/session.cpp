/*
 * Runs a two-player match over a Link: a handshake that agrees on one session and copies the
 * host's settings to the guest, then frames run ahead on guessed peer input and repaired by
 * rollback. The owner calls poll, which sets now_, drains the link and resends on timers, and
 * calls step once for each frame it wants to run. Packets go from receive to handle; input words
 * end up in remote_inputs, and a wrong guess leaves its frame in rollback_from_ for the next step
 * to repair. Saved states sit in ring_, each valid only while its entry in ring_tags_ names the
 * frame, and the rollback, the hashing and kept_state all read them. Both sides exchange hashes of
 * settled states, and a difference ends the match.
 */
#include "net/zknet/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "net/zknet/hash.h"
#include "net/zknet/packets.h"

namespace zknet {

namespace {

constexpr uint16_t protocol = 2;
constexpr uint32_t chunk_bytes = 1024;
// At most 32 chunks, 32 KiB, go out past what the guest has acknowledged.
constexpr uint32_t chunk_window = 32;
constexpr size_t kept_hashes = 64;
constexpr size_t kept_samples = 60;

// Used for measuring costs and for held_since_; the timeouts run on the time given to poll.
double steady_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Rounds up in 64 bits, so a size near the 32-bit limit doesn't wrap: 2500 bytes give 3 chunks, 0
// bytes give none.
uint32_t chunk_count(uint64_t bytes) { return uint32_t((bytes + chunk_bytes - 1) / chunk_bytes); }

double mean(const std::deque<int>& v) {
  if (v.empty()) return 0;
  double sum = 0;
  for (int x : v) sum += x;
  return sum / double(v.size());
}

}  // namespace

// The limit n counts the characters kept, not those read, so dropped bytes don't use it up.
std::string clean_text(const std::string& text, size_t n) {
  std::string out;
  for (char c : text) {
    if (out.size() >= n) break;
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 32 && u <= 126) out.push_back(c);
  }
  return out;
}

std::string clean_version(const std::string& text) {
  std::string out;
  for (char c : clean_text(text, 40))
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
        c == '.' || c == '_')
      out.push_back(c);
  return out.empty() ? "another version" : out;
}

// The product binds tighter than the xor, so the scrambled clock is mixed into the whole draw. If
// the read fails the draw is zero and the clock alone gives the value.
uint64_t random_session_id() {
  uint32_t draw[2] = {0, 0};
  if (FILE* f = std::fopen("/dev/urandom", "rb")) {
    if (std::fread(draw, sizeof draw, 1, f) != 1) draw[0] = draw[1] = 0;
    std::fclose(f);
  }
  const uint64_t ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  return (uint64_t(draw[0]) << 32 | draw[1]) ^ ticks * 0x9e3779b97f4a7c15ull;
}

Session::Session(Link& link, Game& game, const Identity& me, const Config& c, bool is_host, std::vector<uint8_t> blob)
    : config(c), host(is_host), link_(link), game_(game), me_(me) {
  me_.name = clean_text(me.name, 10);
  me_.extra = clean_text(me.extra, 32);
  me_.test = clean_text(me.test, 32);
  config.delay = std::clamp(config.delay, 0, 15);
  // Ends up within 1 to 30; 0 and negative settings become 1, so step can run at least one frame
  // on a guess.
  config.max_rollback = config.max_rollback < 2 ? 1 : std::min(config.max_rollback, 30);
  config.hash_interval = std::max(config.hash_interval, 1);
  // Two slots more than the deepest rollback: with max_rollback 8 there are 10, so the state of
  // the oldest guessed frame hasn't been overwritten when its real word arrives.
  ring_.assign(size_t(config.max_rollback) + 2, {});
  ring_tags_.assign(ring_.size(), no_frame);
  if (host) {
    blob_ = std::move(blob);
    blob_bytes_ = uint32_t(std::min<size_t>(blob_.size(), 0xFFFFFFFFu));
    blob_.resize(blob_bytes_);
    chunks_ = chunk_count(blob_bytes_);
  } else {
    // The guest names the session. The host leaves value_known_ unset and takes the value from the
    // first hello it accepts.
    value_ = config.session_id ? config.session_id : random_session_id();
    value_known_ = true;
  }
}

void Session::note(const std::string& line) const {
  if (log) log(line);
}

// ---------------------------------------------------------------- poll

void Session::poll(double now) {
  now_ = now;
  // Zero marks a handshake clock that hasn't started, so a caller whose clock reads 0 gets a tiny
  // value instead.
  if (handshake_start_ == 0) handshake_start_ = last_heard_ = now == 0 ? 1e-9 : now;
  // Set by guest_begin: the time the game took to start mustn't count as silence or against the
  // handshake limit.
  if (clock_restart_) {
    clock_restart_ = false;
    last_heard_ = handshake_start_ = now;
  }
  // The cap keeps a burst of datagrams from holding the caller; the rest wait for the next poll. A
  // packet that ends the session stops the loop too.
  for (int i = 0; i < 64 && state != ended; ++i) {
    if (!link_.recv(datagram_)) break;
    if (!is_packet(datagram_.data(), datagram_.size())) continue;
    receive(datagram_);
  }
  if (state == ended) return;

  if (state == running) {
    if (now - last_heard_ > config.lost_ms) {
      finish(connection_lost, "The connection to your opponent was lost.");
      return;
    }
    if (!interrupted_ && now - last_heard_ > config.interrupted_ms) {
      interrupted_ = true;
      events_.push_back({1, "Connection interrupted"});
    }
    // Covers the times when step isn't being called: the peer still gets words, acknowledgements
    // and a sign of life.
    if (now - last_send_ >= 50) send_inputs();
    return;
  }

  if (host && peer_name.empty()) {  // a host waits for its first hello as long as it takes
    if (const std::string line = refusals_.held_back_line(now); !line.empty()) note(line);
    return;
  }
  if (now - handshake_start_ > config.handshake_ms) {
    finish(handshake_timeout, host
                                  ? "Your opponent couldn't finish connecting."
                                  : "Couldn't reach the host: check the address, and that the host's game is waiting.");
    return;
  }
  if (now - last_handshake_send_ < 100) return;
  if (!host) {
    // The guest repeats whatever the host has to answer next: hello until a welcome names the
    // host, ack while chunks are due, ready once its game has begun. A lost packet is made good by
    // the next repeat.
    if (chunks_ == 0 && peer_name.empty())
      send_hello();
    else if (ready_)
      send_ready();
    else
      send_ack();
    last_send_ = last_handshake_send_ = now;
    return;
  }
  if (ready_) return;
  if (sending_) {
    // No progress for this long means chunks or acks were lost, so the whole window goes out again
    // from the first unacknowledged chunk.
    if (now - last_chunk_window_ >= std::max(2 * stats.ping_ms, 300.0)) {
      send_blob();
      last_chunk_window_ = now;
    }
  } else if (now - last_handshake_send_ >= 200 && welcomes_ < 10) {
    // The limit of ten is shared with the welcomes that answer repeated hellos in handle.
    send_welcome();
  }
}

bool Session::next_event(Event& out) {
  if (events_.empty()) return false;
  out = std::move(events_.front());
  events_.pop_front();
  return true;
}

void Session::receive(const std::vector<uint8_t>& d) {
  if (d.size() < packet_header_bytes) return;
  const uint8_t type = d[4];
  const uint64_t value = packet_session(d.data());
  // Once the session is known, its value alone decides. Before that a host listens to hellos only,
  // and when the config names a session, to that one only.
  if (value_known_) {
    if (value != value_) return;
  } else if (type != p_hello || (config.session_id != 0 && value != config.session_id)) {
    return;
  }
  // Reached only by packets of this session, so stray datagrams neither postpone the timeout nor
  // make the link count their sender as the peer.
  last_heard_ = now_;
  if (interrupted_) {
    interrupted_ = false;
    events_.push_back({2, ""});
  }
  link_.accepted();
  handle(type, value, d.data() + packet_header_bytes, d.size() - packet_header_bytes);
}

// ---------------------------------------------------------------- the body reader

void Session::handle(uint8_t type, uint64_t value, const uint8_t* body, size_t size) {
  switch (type) {
    case p_hello: {
      Hello h;
      if (!host || state != handshake || !decode(body, size, h)) return;
      const std::string extra = clean_text(h.extra, 32);
      // The first difference found is the one reported, and version comes first.
      if (h.protocol != protocol || h.version != me_.version) {
        refuse(1,
               "Your opponent has " + clean_version(h.version) + ", you have " + me_.version +
                   ": you both need the same version.",
               value);
        return;
      }
      if (h.game != me_.game) {
        refuse(2, "Your opponent is playing another game.", value);
        return;
      }
      if (h.content_hash != me_.content_hash) {
        refuse(3, "Your game files (the ROM) aren't the same as your opponent's.", value);
        return;
      }
      // From here receive drops hellos with another value, so a second player can't displace the
      // first. The guest must send the fresh token back in its ack or ready, which shows that it
      // got a welcome.
      if (!value_known_) {
        value_ = value;
        value_known_ = true;
        token_ = random_session_id();
        link_.lock();
        // The host may have waited for hours; without the restart the handshake limit could
        // already be over.
        handshake_start_ = now_;
        const std::string name = clean_text(h.name, 10);
        peer_name = name.empty() ? "PLAYER 2" : name;
        peer_extra = extra;
        // The switches run only when both texts are whole: the guest's as
        // its hello carried it, before any cleaning.
        tests.host = me_.test;
        tests.guest = h.test;
        tests.on = game_.test_whole(tests.host) && game_.test_whole(tests.guest);
        note("a player's hello: " + peer_name + (extra.empty() ? "" : " (" + extra + ")") + "; sending the settings");
      }
      // A repeated hello means the welcome may be lost, so it is answered again, but no sooner
      // than 100 ms after the last send. Once chunks flow the guest plainly has its welcome.
      if (!sending_ && welcomes_ < 10 && (welcomes_ == 0 || now_ - last_handshake_send_ >= 100)) send_welcome();
      return;
    }
    case p_welcome: {
      Welcome w;
      if (host || state != handshake || chunks_ != 0 || ready_ || !decode(body, size, w)) return;
      // Later checks rely on the chunk count and the byte count agreeing, as both size the buffers
      // below.
      if (w.chunks != chunk_count(w.blob_bytes)) return;
      // A decision cut short or damaged can't be read: the next welcome can.
      if (w.cut ||
          (w.decided && !w.guest_test.empty() && !(game_.test_whole(w.host_test) && game_.test_whole(w.guest_test))))
        return;
      // The size is the peer's claim, so it is held to the limit before blob_ is allocated from
      // it.
      if (w.blob_bytes > config.max_blob) {
        // Waiting on would only end in "couldn't reach the host".
        for (int i = 0; i < 3; ++i) send_quit(0);
        finish(refused, "The host's settings are " + std::to_string(w.blob_bytes) +
                            " bytes, more than this game takes (" + std::to_string(config.max_blob) + ").");
        return;
      }
      peer_extra = clean_text(w.extra, 32);
      if (w.decided)
        tests = {!w.guest_test.empty(), w.host_test, w.guest_test};
      else  // an older host runs them when both copies have one
        tests = {game_.test_whole(w.test) && game_.test_whole(me_.test), w.test, me_.test};
      token_ = w.token;
      link_.lock();
      const std::string name = clean_text(w.name, 10);
      peer_name = name.empty() ? "PLAYER 1" : name;
      note("the host answered (" + peer_name + "): its settings, " + std::to_string(w.blob_bytes) + " bytes");
      blob_bytes_ = w.blob_bytes;
      chunks_ = w.chunks;
      // Full size from the start, so chunks can be copied into place in whatever order they come.
      blob_.assign(blob_bytes_, 0);
      have_chunk_.assign(chunks_, false);
      in_row_ = 0;
      if (chunks_ > 0) {
        send_ack();
        last_send_ = last_handshake_send_ = now_;
      } else {
        // With no settings to fetch, no chunk will arrive to trigger the start, so it happens
        // here.
        guest_begin();
      }
      return;
    }
    case p_refusal: {
      Refusal f;
      if (host || state != handshake || !decode(body, size, f)) return;
      std::string message;
      switch (f.reason) {
        case 1:
          message = "The host has " + clean_version(f.version) + ", you have " + me_.version +
                    ": you both need the same version.";
          break;
        case 2: message = "The host is playing another game."; break;
        case 3: message = "Your game files (the ROM) aren't the same as the host's."; break;
        default: message = "The host couldn't take you."; break;
      }
      finish(refused, message);
      return;
    }
    case p_chunk: {
      Chunk c;
      if (host || state != handshake || chunks_ == 0 || ready_ || !decode(body, size, c)) return;
      if (c.index >= chunks_) return;
      // In 64 bits, so the sum with the length can't wrap. Of 2500 bytes, chunk 2 starts at 2048
      // and must hold exactly 452.
      const uint64_t at = uint64_t(c.index) * chunk_bytes;
      // Every chunk but the last is whole: a shorter one would leave a hole.
      if (at + c.length > blob_bytes_ || c.length != std::min<uint64_t>(chunk_bytes, blob_bytes_ - at)) return;
      std::copy(c.data, c.data + c.length, blob_.begin() + ptrdiff_t(at));
      // in_row_ counts the chunks present without a gap from the start: with 0 and 2 here it is 1,
      // and when chunk 1 arrives it jumps to 3.
      have_chunk_[c.index] = true;
      while (in_row_ < chunks_ && have_chunk_[in_row_]) ++in_row_;
      // Duplicates are acknowledged as well, which repairs a lost ack.
      send_ack();
      last_send_ = now_;
      if (in_row_ == chunks_) {
        note("the host's settings all here: starting the game");
        guest_begin();
      }
      return;
    }
    case p_ack: {
      Ack a;
      if (!host || state != handshake || ready_ || !decode(body, size, a) || a.token != token_) return;
      if (!sending_) {
        sending_ = true;
        // A count above chunks_ is ignored; the sending then starts from what was acknowledged
        // before.
        if (a.in_row <= chunks_) acknowledged_ = std::max(acknowledged_, a.in_row);
        send_chunks(acknowledged_, acknowledged_ + chunk_window);
        last_chunk_window_ = now_;
      } else if (a.in_row > acknowledged_ && a.in_row <= chunks_) {
        const uint32_t old = acknowledged_;
        acknowledged_ = a.in_row;
        last_chunk_window_ = now_;
        // Sends just the part of the window not sent yet: after chunks 0 to 31, an ack of 5 brings
        // out 32 to 36. Chunks lost on the way are left to the resend in poll.
        send_chunks(std::max(old + chunk_window, a.in_row), a.in_row + chunk_window);
      }
      return;
    }
    case p_ready: {
      if (!host || peer_name.empty() || state == ended) return;
      // With empty settings the guest sends no ack, so its ready is the first packet to carry the
      // token and is checked here instead.
      if (!sending_) {
        Ready a;
        if (!decode(body, size, a) || a.token != token_) return;
        sending_ = true;
      }
      if (!ready_) {
        note("the player's game is ready: starting this one");
        ready_ = true;
        // The peer's text and the switches are handed over before begin, in the same order as in
        // guest_begin.
        game_.take_peer_extra(peer_extra);
        game_.take_tests(tests);
        if (!game_.begin(blob_)) {
          finish(refused, "The game couldn't start.");
          return;
        }
        start_running();
      }
      // Each ready gets a start, also while running: the guest repeats ready until it hears one,
      // so a lost start is replaced.
      send_packet(packet_head(p_start, value_));
      last_send_ = now_;
      return;
    }
    case p_start:
      if (!host && ready_ && state == handshake) start_running();
      return;
    case p_inputs:
      // Inputs show that the host is running, so they serve as the start when that packet was lost
      // or overtaken.
      if (!host && ready_ && state == handshake) start_running();
      if (state == running) read_inputs(body, size);
      return;
    case p_quit: {
      Quit q;
      // The result isn't checked because a quit ends the session even when its body can't be read.
      // The texts go from the most specific to the plain one, which also serves when the game has
      // no words for the reason.
      decode(body, size, q);
      if (q.has_reason) peer_quit = q.reason;
      if (host && state == handshake && peer_quit == quit_cannot_start)
        finish(peer_left, "Your opponent's game couldn't start from your settings.");
      else if (q.has_reason && q.reason == quit_out_of_step)
        finish(out_of_step, "The match went out of step (a desync) on your opponent's side.");
      else if (const std::string t = q.has_reason && quit_text ? quit_text(q.reason) : ""; !t.empty())
        finish(peer_left, t);
      else
        finish(peer_left, "Your opponent left the match.");
      return;
    }
    default: return;
  }
}

void Session::refuse(int reason, const std::string& message, uint64_t value) {
  // An open host answers and says only so many refusals: a flood is counted.
  if (!value_known_ && config.session_id == 0 && !refusals_.answer(link_.source(), now_)) return;
  // Carries the value of the hello it answers, not value_, since a guest drops packets of other
  // sessions. It goes out twice in case one is lost.
  const std::vector<uint8_t> p = encode(value, Refusal{uint8_t(reason), me_.version});
  for (int i = 0; i < 2; ++i) {
    send_packet(p);
    last_send_ = now_;
  }
  // A host that no lobby paired is open to anyone: one wrong hello must not
  // end it. It turns that sender away and goes on waiting.
  if (!value_known_ && config.session_id == 0) {
    note("a hello turned away (" + message + "); still waiting");
    events_.push_back({4, message});
    return;
  }
  finish(refused, message);
}

void Session::guest_begin() {
  // Set before begin so that late chunks and welcomes are ignored from here on.
  ready_ = true;
  game_.take_peer_extra(peer_extra);
  game_.take_tests(tests);
  if (game_.begin(blob_)) {
    clock_restart_ = true;
    send_ready();
    last_send_ = now_;
  } else {
    guest_failed("The game couldn't start from the host's settings.");
  }
}

void Session::guest_failed(const std::string& message) {
  // Quits aren't acknowledged, so three copies are sent, and before finish, which sends nothing
  // itself.
  for (int i = 0; i < 3; ++i) send_quit(quit_cannot_start);
  finish(refused, message);
}

void Session::start_running() {
  if (state != handshake) return;
  note("the match begins (input delay " + std::to_string(config.delay) + ")");
  state = running;
  // The first frames run on empty input while the delay fills: with delay 3, frames 0 to 2 get 0
  // and the first word given to step plays at frame 3.
  local_inputs.assign(size_t(config.delay), 0);
  // The tags stay at no_frame, so these states can't be loaded by a rollback; the saves only fill
  // the buffers before play.
  for (auto& slot : ring_) game_.save(slot);
  events_.push_back({0, peer_name});
}

// The first reason stands; later calls change nothing. Events already queued can still be fetched
// with next_event.
void Session::finish(End why, const std::string& message) {
  if (state == ended) return;
  note("ended: " + message);
  state = ended;
  end = why;
  events_.push_back({3, message});
}

void Session::out_of_step_here(const std::string& message) {
  if (state == ended) return;
  for (int i = 0; i < 3; ++i) send_quit(quit_out_of_step);
  finish(out_of_step, message);
}

void Session::quit(uint8_t reason, const std::string& why) {
  if (state == ended) return;
  for (int i = 0; i < 3; ++i) send_quit(reason);
  finish(you_left, why);
}

// Rounded up, so 2.7 seconds left shows as 3 and 0 appears only when the time is over.
int Session::quiet_left_s() const {
  if (!interrupted_) return 0;
  const double left = std::ceil((config.lost_ms - (now_ - last_heard_)) / 1000);
  return left > 0 ? int(left) : 0;
}

// Counts the frames run for which the peer's real word is here: 100 run and 97 words give 97. Some
// of them may still await a rollback, which kept_state checks for itself.
uint32_t Session::confirmed() const { return uint32_t(std::min<size_t>(frames, remote_inputs.size())); }

// Adds the hold still going on, which step books into stats.held_ms only when the frame runs.
// held_since_ comes from steady_ms, so now must be on that clock too.
double Session::held_ms_at(double now) const {
  const bool holding = held_frame_ != no_frame && held_frame_ == frames;
  return stats.held_ms + (holding ? std::max(0.0, now - held_since_) : 0.0);
}

// ---------------------------------------------------------------- sending

void Session::send_packet(const std::vector<uint8_t>& packet) { link_.send(packet.data(), packet.size()); }

void Session::send_hello() {
  Hello h;
  h.game = me_.game;
  h.version = me_.version;
  h.content_hash = me_.content_hash;
  h.name = me_.name;
  h.delay = uint8_t(config.delay);
  h.extra = me_.extra;
  h.test = me_.test;
  send_packet(encode(value_, h));
  last_send_ = last_handshake_send_ = now_;
}

void Session::send_welcome() {
  // An older guest runs the switches only with the host's text in `test`.
  const std::string told = tests.on ? tests.host : "";
  // An empty guest text tells the guest that the switches are off.
  send_packet(encode(value_, Welcome{me_.name, blob_bytes_, chunks_, token_, me_.extra, told, true, tests.host,
                                     tests.on ? tests.guest : ""}));
  ++welcomes_;
  last_send_ = last_handshake_send_ = now_;
}

// The range excludes to and is cut at the last chunk, so callers may pass a window reaching past
// the end.
void Session::send_chunks(uint32_t from, uint32_t to) {
  const uint32_t stop = std::min(to, chunks_);
  for (uint32_t i = from; i < stop; ++i) {
    const uint32_t at = i * chunk_bytes;
    send_packet(encode(value_, Chunk{i, uint16_t(std::min(chunk_bytes, blob_bytes_ - at)), blob_.data() + at}));
    last_send_ = now_;
  }
  last_handshake_send_ = now_;
}

void Session::send_blob() {
  if (sending_) send_chunks(acknowledged_, acknowledged_ + chunk_window);
}

void Session::send_ack() { send_packet(encode(value_, Ack{in_row_, token_})); }

void Session::send_ready() { send_packet(encode(value_, Ready{token_})); }

void Session::send_quit(uint8_t reason) {
  send_packet(encode(value_, Quit{reason, reason != 0}));
  last_send_ = now_;
}

// Each packet repeats every word the peer hasn't acknowledged, up to 240, so a loss is repaired by
// the next packet without a request. With 106 words and 100 acknowledged, it carries 100 to 105.
void Session::send_inputs() {
  Inputs in;
  in.received = uint32_t(remote_inputs.size());
  in.frame = frames;
  in.advantage = int8_t(have_peer_time_ && !local_samples_.empty() ? std::clamp(local_samples_.back(), -100, 100) : 0);
  // Goes through a 64-bit integer so that a large clock wraps into 32 bits instead of overflowing
  // the conversion.
  in.now = uint32_t(int64_t(now_));
  in.echo = have_peer_time_ ? peer_time_ : 0;
  // How long the peer's time stamp lay here before being echoed; the peer takes it off its ping.
  // The cap fits 16 bits.
  in.since = have_peer_time_ ? uint16_t(std::clamp(now_ - peer_time_at_, 0.0, 60000.0)) : 0;
  if (!local_hashes.empty()) {
    in.hash_frame = local_hashes.rbegin()->first;
    in.hash = local_hashes.rbegin()->second;
  }
  in.first = uint32_t(std::min<size_t>(acked_, local_inputs.size()));
  const size_t count = std::min<size_t>(local_inputs.size() - in.first, 240);
  in.words.assign(local_inputs.begin() + in.first, local_inputs.begin() + ptrdiff_t(in.first + count));
  in.room = wanted_room;
  // The highest count sent, which read_inputs uses as the upper bound for what the peer may
  // acknowledge.
  sent_ = std::max(sent_, uint32_t(in.first + count));
  send_packet(encode(value_, in));
  last_send_ = now_;
}

// ---------------------------------------------------------------- stepping

uint16_t Session::remote_input(uint32_t frame) const {
  // A missing word is guessed as the last one received, or 0 before the first.
  if (frame < remote_inputs.size()) return remote_inputs[frame];
  return remote_inputs.empty() ? 0 : remote_inputs.back();
}

// One-way time plus jitter in whole frames, with one to spare, at most 15. Ping 60, jitter 4 and
// frames of 16.67 ms give 34 / 16.67, rounded up to 3, so 4.
int Session::lockstep_delay() const {
  const int d = int(std::ceil((stats.ping_ms / 2 + stats.jitter_ms) / config.frame_ms));
  return d < -1 ? 0 : std::min(d, 14) + 1;
}

void Session::set_lockstep(bool on) {
  // Turning it on starts from the present ping; while it stays on, step only ever raises the
  // delay.
  if (on && !lockstep) lock_delay = lockstep_delay();
  lockstep = on;
}

// Finds the newest saved state that no later word can change: all frames before it ran on real
// words and no pending rollback starts below it. Gives null, and leaves frame alone, when there is
// none. The pointer is into ring_, so a later step may overwrite what it shows.
const std::vector<uint8_t>* Session::kept_state(uint32_t& frame) const {
  const uint32_t sure = confirmed();
  const std::vector<uint8_t>* best = nullptr;
  for (size_t s = 0; s < ring_.size(); ++s) {
    const uint32_t f = ring_tags_[s];
    if (f == no_frame || f > sure || (rollback_from_ != no_frame && f > rollback_from_)) continue;
    if (frames - f >= ring_.size()) continue;
    if (!best || f > frame) {
      best = &ring_[s];
      frame = f;
    }
  }
  return best;
}

void Session::run_frame(uint32_t frame, bool resimulating) {
  const uint16_t local = frame < local_inputs.size() ? local_inputs[frame] : 0;
  const uint16_t remote = remote_input(frame);
  if (used_remote_.size() <= frame) used_remote_.resize(size_t(frame) + 1, 0);
  // Remembers the word really used, guessed or not, for got_inputs to compare with the real one.
  used_remote_[frame] = remote;
  // The host's word comes first on both sides; otherwise the two games would see the players
  // swapped.
  const uint16_t in[2] = {host ? local : remote, host ? remote : local};
  game_.advance(in, resimulating);
}

// Gives true only when a new frame ran. A false result can mean a wait, so the caller tries again
// later with the session still running.
bool Session::step(uint16_t word) {
  if (state != running) return false;
  const double start = steady_ms();
  if (lockstep) lock_delay = std::max(lock_delay, lockstep_delay());
  // The word lands d frames ahead: at frame 10 with d 2 the list is filled to 13 entries, so it
  // plays at frame 12. A repeated call for a held frame finds the list long enough and adds
  // nothing; a raised delay fills the new frames with the same word.
  const int d = std::clamp(lockstep ? std::max(config.delay, lock_delay) : config.delay, 0, 15);
  while (local_inputs.size() <= size_t(frames) + size_t(d)) local_inputs.push_back(word);

  // Sent before the checks below, so a step that waits still delivers its words and its
  // acknowledgement.
  send_inputs();

  const size_t ring = ring_.size();
  // no_frame must compare above real frame numbers, here and in the min of got_inputs.
  if (rollback_from_ < frames) {
    const uint32_t r = rollback_from_;
    rollback_from_ = no_frame;
    const size_t slot = r % ring;
    // The slot must still hold the state from the start of frame r; loading another frame's state
    // would silently split the two games.
    if (frames - r >= ring || ring_tags_[slot] != r || !game_.load(ring_[slot])) {
      out_of_step_here("The game couldn't go back to a frame (rollback).");
      return false;
    }
    const double loaded = steady_ms();
    // Saves again only the states that may still be needed: frames without a real word, and those
    // due for hashing. Going back to 5 from 9 with 7 words received reruns 5 to 8 and saves 7 and
    // 8, while the tag of 6 is dropped. Frame r keeps the state just loaded.
    for (uint32_t i = r; i < frames; ++i) {
      if (i != r) {
        const size_t s = i % ring;
        if (i >= remote_inputs.size() || i == next_hash_frame_ || (hashing_ && i == hash_frame_)) {
          game_.save(ring_[s]);
          ring_tags_[s] = i;
        } else {
          ring_tags_[s] = no_frame;  // a state from the wrong past
        }
      }
      run_frame(i, true);
    }
    const double done = steady_ms();
    stats.resim_ms += done - loaded;
    const int depth = int(frames - r);
    if (depth > 0) {
      const double per = (done - loaded) / depth;
      // A running average; 0 means nothing measured yet, so the first value is taken whole.
      stats.resim_frame_ms = stats.resim_frame_ms == 0 ? per : 0.1 * per + 0.9 * stats.resim_frame_ms;
    }
    stats.last_rollback = depth;
    stats.rollbacks += 1;
    stats.resimulated += uint64_t(depth);
    recent_rollbacks_.push_back({now_, depth});
  }

  while (!recent_rollbacks_.empty() && now_ - recent_rollbacks_.front().first > 1000) recent_rollbacks_.pop_front();
  stats.max_rollback_1s = 0;
  for (const auto& e : recent_rollbacks_) stats.max_rollback_1s = std::max(stats.max_rollback_1s, e.second);

  // Must follow the rollback, so that the hashes are taken from corrected states. It may end the
  // session.
  check_hashes(true);
  if (state != running) return false;

  // Lockstep doesn't guess: without the peer's word for this frame it waits.
  if (lockstep && remote_inputs.size() <= frames) {
    stats.lockstep_waits += 1;
    return false;
  }
  // Limits the frames run on guesses: with max_rollback 8 and words for 0 to 99, frame 107 still
  // runs and 108 waits.
  if (size_t(frames) >= remote_inputs.size() + size_t(config.max_rollback)) {
    stats.held_back += 1;
    // Only the first refusal of a frame starts the hold's clock.
    if (held_frame_ != frames) {
      held_frame_ = frames;
      held_since_ = start;
    }
    return false;
  }
  if (have_peer_time_) {
    // The peer's frame by now: the last one reported, plus the time since and half the ping. Frame
    // 200 heard 10 ms ago with ping 40 gives about 201.8 at 16.67 ms a frame; this side at 204 is
    // then 2 ahead.
    const double estimate = peer_frame_ + ((now_ - peer_frame_at_) + stats.ping_ms / 2) / config.frame_ms;
    const int sample = int(std::lround(std::clamp(double(frames) - estimate, -120.0, 120.0)));
    local_samples_.push_back(sample);
    peer_samples_.push_back(peer_advantage_);
    while (local_samples_.size() > kept_samples) local_samples_.pop_front();
    while (peer_samples_.size() > kept_samples) peer_samples_.pop_front();
    // Half the difference of both sides' views, so an error common to both cancels: 3 here and -1
    // there give 2 ahead.
    const double a = (mean(local_samples_) - mean(peer_samples_)) / 2;
    stats.ahead_frames = a;
    stats.ahead = int(std::lround(a));
    const double threshold = config.use_threshold ? config.sync_threshold : 1.0;
    if (sync_pause_ > 0) {
      sync_pause_ -= 1;
    } else if (a >= threshold) {
      // The side ahead skips one step, then runs at least 20 frames before it may skip again, so
      // the correction is spread out and can show in the samples.
      sync_pause_ = 20;
      stats.sync_waits += 1;
      return false;
    }
  }

  const size_t s = frames % ring;
  const double t1 = steady_ms();
  // Saved before the frame runs: the state tagged f is the one at the start of f, which is what a
  // rollback to f needs.
  game_.save(ring_[s]);
  ring_tags_[s] = frames;
  const double t2 = steady_ms();
  run_frame(frames, false);
  const double t3 = steady_ms();
  stats.save_ms += t2 - t1;
  stats.advance_ms += t3 - t2;
  stats.step_ms = stats.step_ms == 0 ? t3 - t1 : 0.02 * (t3 - t1) + 0.98 * stats.step_ms;
  stats.frames_run += 1;
  stats.worst_step_ms = std::max(stats.worst_step_ms, t3 - start);
  if (held_frame_ == frames) {
    stats.held_ms += start - held_since_;
    held_frame_ = no_frame;
  }
  frames += 1;
  return true;
}

void Session::read_inputs(const uint8_t* body, size_t size) {
  Inputs in;
  if (!decode(body, size, in)) return;
  if (in.has_room) stats.peer_room = in.room == 255 ? -1 : in.room;
  // The peer can hold no more of this side's words than were sent: a count
  // beyond that (forged or damaged) would stop words it never had.
  acked_ = std::max(acked_, std::min(in.received, sent_));
  // A packet overtaken on the way mustn't set the estimate of the peer's frame back.
  if (in.frame >= peer_frame_) {
    peer_frame_ = in.frame;
    peer_frame_at_ = now_;
    peer_advantage_ = in.advantage;
  }
  peer_time_ = in.now;
  peer_time_at_ = now_;
  have_peer_time_ = true;
  if (in.echo != 0) {
    // Round trip without the peer's holding time: sent at 1000, back at 1050 and held for 12 gives
    // 38 ms. The unsigned difference stays right when the 32-bit clock wraps.
    const double s = double(uint32_t(uint32_t(int64_t(now_)) - in.echo)) - in.since;
    if (s >= 0 && s < 5000) {
      // Needs the ping as it was before this sample, so it comes before the update.
      if (stats.ping_ms != 0) stats.jitter_ms = 0.1 * std::fabs(s - stats.ping_ms) + 0.9 * stats.jitter_ms;
      stats.ping_ms = stats.ping_ms == 0 ? s : 0.1 * s + 0.9 * stats.ping_ms;
      stats.pings += 1;
    }
  }
  if (in.hash_frame != no_frame) {
    remote_hashes[in.hash_frame] = in.hash;
    while (remote_hashes.size() > kept_hashes) remote_hashes.erase(remote_hashes.begin());
  }
  got_inputs(in.first, in.words.data(), in.words.size());
  check_hashes(false);
}

// Takes words strictly in order: with 0 to 9 here, a packet of 8 to 11 adds 10 and 11. After a
// gap, or past the limit that bounds the growth of the list, the rest is dropped; it isn't
// acknowledged, so the peer sends it again.
void Session::got_inputs(uint32_t first, const uint16_t* words, size_t count) {
  const uint64_t limit = uint64_t(frames) + uint64_t(config.max_rollback) + 26;
  for (size_t k = 0; k < count; ++k) {
    const uint64_t f = uint64_t(first) + k;
    if (f >= limit) break;
    if (f < remote_inputs.size()) continue;
    if (f > remote_inputs.size()) break;  // a gap
    remote_inputs.push_back(words[k]);
    // Keeps the earliest wrong frame, since rerunning from there repairs the later ones too.
    if (f < frames && used_remote_[f] != words[k]) rollback_from_ = std::min(rollback_from_, uint32_t(f));
  }
}

// ---------------------------------------------------------------- state hashes

bool Session::hash_quarter() {
  const size_t slot = hash_frame_ % ring_.size();
  // The slot was reused or dropped by a rollback, so this hash is given up without being recorded.
  if (ring_tags_[slot] != hash_frame_) {
    hashing_ = false;
    return false;
  }
  const double t = steady_ms();
  const std::vector<uint8_t>& st = ring_[slot];
  const size_t skip = std::min(game_.hash_skip(), st.size());
  const size_t length = st.size() - skip;
  // The bounds meet without gaps for lengths not divisible by 4: 10 bytes are cut at 2, 5 and 7.
  const size_t from = length * size_t(quarter_) / 4, to = length * size_t(quarter_ + 1) / 4;
  running_hash_ = (running_hash_ ^ hash64(st.data() + skip + from, to - from)) * 0x100000001b3ull;
  stats.hash_ms += steady_ms() - t;
  quarter_ += 1;
  if (quarter_ == 4) {
    hashing_ = false;
    local_hashes[hash_frame_] = running_hash_;
    while (local_hashes.size() > kept_hashes) local_hashes.erase(local_hashes.begin());
  }
  return true;
}

void Session::check_hashes(bool work) {
  if (work) {
    const size_t ring = ring_.size();
    if (hashing_ && frames - hash_frame_ > ring) hashing_ = false;  // the state is gone
    while (!hashing_) {
      const uint32_t n = next_hash_frame_;
      // The state at n is settled when it was saved, all words before n are here and no rollback
      // is pending below n.
      if (remote_inputs.size() < n || frames <= n || rollback_from_ < n) break;
      // Too old to be in the ring: goes on to the next frame due. Only frames hashed on both sides
      // are compared, so a skipped one does no harm.
      if (frames - n > ring) {
        next_hash_frame_ = n + uint32_t(config.hash_interval);
        continue;
      }
      hashing_ = true;
      hash_frame_ = n;
      quarter_ = 0;
      running_hash_ = 0x9e3779b97f4a7c15ull;
      next_hash_frame_ = n + uint32_t(config.hash_interval);
    }
    if (hashing_) {
      // Spreads the quarters over the steps left before the slot is reused: ring 10, state 100 and
      // frame 101 leave 8, so one quarter a step. With fewer than 2 left, all the rest is done at
      // once.
      const int64_t s = int64_t(ring) + int64_t(hash_frame_) - int64_t(frames) - 1;
      const int left = 4 - quarter_;
      const int q = s >= 2 ? int((left + s - 1) / s) : left;
      for (int i = 0; i < q && hashing_; ++i) hash_quarter();
    }
  }
  // A peer's hash without a match here waits until this side has hashed that frame; equal ones are
  // dropped.
  for (auto it = remote_hashes.begin(); it != remote_hashes.end();) {
    const auto mine = local_hashes.find(it->first);
    if (mine == local_hashes.end()) {
      ++it;
    } else if (mine->second == it->second) {
      it = remote_hashes.erase(it);
    } else {
      out_of_step_here("The match went out of step (a desync) at frame " + std::to_string(it->first) + ".");
      return;
    }
  }
}

}  // namespace zknet
