/*
 * Decides what a running match uploads for its watchers, and when. Feed collects confirmed inputs
 * and hashes in take, hands out an upload from next, and learns from done what the lobby holds.
 * Snapper goes from idle through packing to sending: step starts a thread that copies and
 * compresses a kept state, then next hands out the parts and done counts them. That thread reads
 * the session's own memory, so before_step must run ahead of each session step. Every upload or
 * part handed out by next needs one call of done.
 */
#include "net/zknet/watch_feed.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "net/zknet/steady.h"

namespace zknet::watch {

namespace {

// The copy checks for cancellation between pieces, so cancel_copy waits for about one piece at
// most, not for the whole state.
constexpr size_t copy_piece = 1048576;
// The wait doubles with each failure in a row: 1000 ms after the first, 4000 after the third. The
// sixth would give 32000, which is cut to 30000.
constexpr double retry_first = 1000, retry_most = 30000;

// Runs on its own detached thread. state points into the session's ring and may be read only while
// job->busy is set; the hash and the compression then work on the private copy.
void pack(std::shared_ptr<Snapper::Job> job, const uint8_t* state, size_t size, size_t skip, uint32_t format,
          uint32_t frame, uint64_t match, std::vector<uint8_t> extra) {
  const double t0 = steady_ms();
  std::vector<uint8_t> copy(size);
  for (size_t at = 0; at < size; at += copy_piece) {
    if (job->cancel) {
      job->busy = false;
      job->done = true;
      return;
    }
    std::memcpy(copy.data() + at, state + at, std::min(copy_piece, size - at));
  }
  job->busy = false;  // from here on the session may overwrite the slot
  const double t1 = steady_ms();
  job->copy_ms = t1 - t0;
  Snap s;
  s.id = match;
  s.frame = frame;
  s.format = format;
  s.hash = state_hash(copy.data(), copy.size(), skip);
  job->raw_bytes = copy.size() + extra.size();
  s.state = std::move(copy);
  s.extra = std::move(extra);
  // encode_snap returns an empty record on failure, which step counts as dropped. Level 1 is
  // zlib's fastest compression.
  if (!job->cancel) job->record = encode_snap(s, 1);
  job->pack_ms = steady_ms() - t1;
  // Set last: step reads the record and the timings only after it has seen this flag.
  job->done = true;
}

}  // namespace

// ------------------------------------------------------------------ Feed

void Feed::begin(const Start& s, double now) {
  // These two are the owner's settings and outlive the reset; the rest starts afresh.
  const double keep_interval = interval, keep_give_up = give_up_after;
  *this = Feed();
  interval = keep_interval;
  give_up_after = keep_give_up;
  start = s;
  started = true;
  // The time before giving up counts from here until the first success.
  last_ok_at = now;
}

void Feed::take(const Session& session) {
  if (!started || given_up) return;
  // The host's inputs are always player 1's, so both sides of a match build the same sequence.
  const std::vector<uint16_t>& p1 = session.host ? session.local_inputs : session.remote_inputs;
  const std::vector<uint16_t>& p2 = session.host ? session.remote_inputs : session.local_inputs;
  // Stops at the shortest of the sources, so a frame is added only with both players' inputs. The
  // loop starts at the frames already held, which makes repeated calls harmless.
  const size_t limit = std::min({size_t(session.confirmed()), p1.size(), p2.size(), size_t(max_frame)});
  for (size_t f = inputs.size() / 2; f < limit; ++f) {
    inputs.push_back(p1[f]);
    inputs.push_back(p2[f]);
  }
  for (const auto& [f, h] : session.local_hashes) {
    // done erases confirmed hashes, so last_hash_taken is needed to keep them from being added
    // again. It starts at -1 to let frame 0 through.
    if (f <= limit && int64_t(f) > last_hash_taken) {
      hashes[f] = h;
      last_hash_taken = f;
    }
  }
}

bool Feed::next(double now, Upload& out) {
  if (!started || given_up || in_flight >= 2) return false;
  // After a failure, a wait that grows; an interval of 0 is the match's
  // last upload, which goes at once.
  if (failures > 0 && interval > 0 &&
      now - failed_at < std::min(retry_first * double(uint64_t(1) << std::min(failures - 1, 5)), retry_most))
    return false;
  // The Start goes out alone; until it is confirmed, the branch below refuses to send frames
  // beside it.
  if (in_flight == 0 && !start_sent) {
    out = Upload();
    out.is_start = true;
    out.body = encode(start);
  } else {
    // A second upload may overlap the first only when that one has been out for three intervals,
    // 600 ms by default.
    if (in_flight == 1 && (!start_sent || now - last_upload_at < 3 * interval)) return false;
    if (failures == 0 && now - last_upload_at < interval) return false;
    Frames f;
    f.id = start.id;
    const uint32_t held = frames_held();
    // Sending resumes at the first unconfirmed frame, even if it is already in flight. With acked
    // 600 and 650 frames held, count is 50, the values 1200 to 1299 are copied and end is 650.
    f.first = std::min(acked, held);
    const uint32_t count = std::min(held - f.first, max_push_frames);
    f.inputs.assign(inputs.begin() + ptrdiff_t(f.first) * 2, inputs.begin() + ptrdiff_t(f.first + count) * 2);
    const uint32_t end = f.first + count;
    for (const auto& [frame, h] : hashes) {
      // The map is ordered by frame, so the first hash beyond the inputs sent ends the loop.
      if (frame > end || f.hashes.size() >= 1000) break;
      f.hashes.emplace_back(frame, h);
    }
    std::memcpy(f.tail, tail, 5);
    out = Upload();
    out.body = encode_push(f);
    out.end = end;
    out.last_hash = f.hashes.empty() ? -1 : int64_t(f.hashes.back().first);
  }
  ++in_flight;
  last_upload_at = now;
  bytes_sent += out.body.size();
  ++uploads;
  return true;
}

void Feed::done(const Upload& u, bool ok, uint32_t has, int64_t watcher_count, double now) {
  in_flight = std::max(0, in_flight - 1);
  last_failed = !ok;
  if (!ok) {
    ++failures;
    failed_at = now;
    // Measured from the last success, not by the number of failures. It is final until begin is
    // called again.
    if (now - last_ok_at > give_up_after) given_up = true;
    return;
  }
  failures = 0;
  last_ok_at = now;
  watchers = uint32_t(std::clamp<int64_t>(watcher_count, 0, 0xFFFFFFFF));
  if (u.is_start) {
    start_sent = true;
    return;
  }
  // The lobby doesn't know the match, so the Start and then the inputs from frame 0 are sent
  // again. This works because inputs is never trimmed.
  if (has == 0xFFFFFFFF) {
    start_sent = false;
    acked = 0;
    return;
  }
  // Two uploads can be answered out of order, so an older, smaller count must not move acked back;
  // nor may it pass the frames held.
  acked = std::max(acked, std::min(has, frames_held()));
  // A hash is erased only if this upload carried it and the lobby has its frame: with last_hash
  // 600 and acked 540, those after 540 stay.
  const int64_t upto = std::min<int64_t>(u.last_hash, acked);
  for (auto it = hashes.begin(); it != hashes.end() && int64_t(it->first) <= upto;) it = hashes.erase(it);
  std::memcpy(tail_acked, tail, 5);
}

// ------------------------------------------------------------------ Snapper

Snapper::~Snapper() { cancel_copy(); }

// Once busy is false the thread no longer touches the ring. It may still be compressing its own
// copy, and its share of the job keeps that memory alive.
void Snapper::cancel_copy() {
  if (!job) return;
  job->cancel = true;
  while (job->busy) std::this_thread::yield();
  job.reset();
  copying_from = nullptr;
}

void Snapper::want(double now) {
  if (!wanted) wanted_at = now;
  wanted = true;
}

// Parts still in flight may report later; done ignores them because the phase is no longer
// sending.
void Snapper::stop() {
  cancel_copy();
  phase = idle;
  wanted = false;
  in_flight = 0;
  resend.clear();
  record.clear();
  record.shrink_to_fit();
}

// in_flight is left alone, since the parts still out will each be reported to done.
void Snapper::give_up(bool too_slow) {
  ++dropped;
  if (too_slow) ++slow;
  phase = idle;
  resend.clear();
  record.clear();
  record.shrink_to_fit();
}

// A copied state at frame 100 in a ring of 16 can stay while the session is below frame 116; at
// 116 the next step would overwrite it. The copy is then cancelled, and the request is renewed
// with last_taken reset so that min_gap doesn't delay it.
void Snapper::before_step(const Session& session) {
  if (!job || !job->busy) return;
  // The coming step would reuse the slot being read (or another session runs).
  if (&session == copying_from && uint64_t(frame) + ring > session.frames) return;
  const double t0 = steady_ms();
  cancel_copy();
  stall_ms += steady_ms() - t0;
  phase = idle;
  wanted = true;
  last_taken = -1e18;
}

void Snapper::step(const Session& session, Game& game, uint64_t match, double now) {
  if (phase == sending) {
    if (now - taken_at > deadline) give_up(false);
    return;
  }
  if (phase == packing) {
    if (!job || !job->done) return;
    copy_ms = job->copy_ms;
    pack_ms = job->pack_ms;
    raw_bytes = job->raw_bytes;
    record = std::move(job->record);
    job.reset();
    copying_from = nullptr;
    if (record.empty()) {
      ++dropped;
      phase = idle;
      return;
    }
    phase = sending;
    failures = 0;
    // With rtt at -1, next sends one part at a time until the first answer gives a measurement.
    next_index = acked_parts = 0;
    resend.clear();
    rtt = -1;
    send_start = next_part_at = now;
    packed_bytes = record.size();
    last_frame = frame;
    ++started;
    return;
  }
  if (!wanted || now - last_taken < min_gap || game.snap_format() == 0 || match == 0) return;
  uint32_t f = 0;
  // The state must have at least two frames left before its slot is reused: with a ring of 16 and
  // f at 100, session.frames may be 114 at most. Otherwise wanted stays set and a later step tries
  // again.
  const std::vector<uint8_t>* kept = session.kept_state(f);
  if (!kept || kept->empty() || kept->size() > max_state ||
      uint64_t(session.frames) + 2 > uint64_t(f) + session.ring_size())
    return;
  wanted = false;
  taken_at = last_taken = now;
  frame = f;
  ring = session.ring_size();
  match_id = match;
  std::vector<uint8_t> extra;
  game.snap_extra(f, extra);
  // encode_snap would refuse the whole snapshot over this, so the extra data is left out instead.
  if (extra.size() > max_extra) extra.clear();
  job = std::make_shared<Job>();
  copying_from = &session;
  phase = packing;
  // The arguments are evaluated here on the caller's thread; the new one never touches session or
  // game. Nobody joins it, so cancel_copy waits on busy instead.
  std::thread(pack, job, kept->data(), kept->size(), game.hash_skip(), game.snap_format(), f, match, std::move(extra))
      .detach();
}

// A full part of 32768 bytes at 375000 bytes a second takes about 87 ms, more than the 50 ms
// floor.
double Snapper::gap_for(size_t bytes) const { return std::max(rate > 0 ? double(bytes) * 1000 / rate : 0.0, part_gap); }

bool Snapper::next(double now, Part& out) {
  if (phase != sending) return false;
  const int most = rtt >= 0 ? std::max(parallel, 1) : 1;
  if (in_flight >= most || now < next_part_at) return false;
  if (now - taken_at > deadline) {
    give_up(false);
    return false;
  }
  const uint32_t count = part_count();
  uint32_t index;
  // Failed parts go before new ones.
  if (!resend.empty()) {
    index = resend.back();
    resend.pop_back();
  } else if (next_index < count) {
    index = next_index++;
  } else {
    return false;
  }
  out.index = index;
  out.count = count;
  out.frame = frame;
  out.match_id = match_id;
  // A record of 70000 bytes makes 3 parts; the last starts at 65536 and holds 4464 bytes.
  const size_t from = size_t(index) * part_size;
  out.bytes.assign(record.begin() + ptrdiff_t(from),
                   record.begin() + ptrdiff_t(std::min(record.size(), from + part_size)));
  ++in_flight;
  last_part_at = now;
  next_part_at = now + std::max(gap_for(out.bytes.size()), rtt >= 0 ? 2 * rtt : 0.0);
  return true;
}

// Keeps the lowest round trip heard, but after 10 seconds accepts a higher one, so that a changed
// connection is noticed.
void Snapper::heard(double round_trip_ms, double now) {
  if (round_trip_ms >= 0 && (round_trip_ms < best_rtt || now - best_rtt_at > 10000)) {
    best_rtt = round_trip_ms;
    best_rtt_at = now;
  }
}

void Snapper::done(const Part& part, bool ok, double took, double now) {
  // Counted down even for a part of an abandoned snapshot, or its place would stay taken.
  in_flight = std::max(0, in_flight - 1);
  if (phase != sending || part.frame != frame || part.match_id != match_id) return;
  if (!ok) {
    // The first three failures in a row wait 1, 2 and 3 seconds; the fourth drops the snapshot.
    if (++failures < 4) {
      resend.push_back(part.index);
      next_part_at = std::max(next_part_at, now + failures * 1000.0);
    } else {
      give_up(false);
    }
    return;
  }
  failures = 0;
  const uint32_t count = part_count();
  if (++acked_parts >= count) {
    ++sent;
    send_ms = now - send_start;
    phase = idle;
    record.clear();
    record.shrink_to_fit();
    return;
  }
  // Takes the bare round trip out of the time, leaving what the data itself cost: 300 ms with a
  // best of 80 leaves 220.
  const double transfer = took - std::min(best_rtt, took);
  // Rises at once and falls slowly: from 200, a transfer of 400 gives 400, while one of 100 gives
  // 175.
  rtt = rtt < 0 ? transfer : std::max(0.75 * rtt + 0.25 * transfer, transfer);
  next_part_at = std::max(next_part_at, last_part_at + 2 * rtt);
  // Projects when the remaining parts would finish and gives up early if that is past the
  // deadline, rather than sending data that can't arrive in time.
  const double per_part = std::max({2 * rtt, gap_for(part.bytes.size()), took / std::max(parallel, 1)});
  const int64_t remaining = std::max<int64_t>(0, int64_t(count) - acked_parts - in_flight - 1);
  if (double(remaining) * per_part + std::max(now, next_part_at) + took - taken_at > deadline) give_up(true);
}

}  // namespace zknet::watch
