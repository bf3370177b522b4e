/*
 * Turns the lobby's replies into a steadily paced replay of a match. reply appends inputs and
 * expected hashes, and tick spends them a frame at a time, going through check before an advance.
 * They share next, the frame about to run: it indexes inputs at next * 2, and a hash for that
 * frame names the state before its advance. start has to succeed before reply, snapshot or tick do
 * anything, while now, asked_at and known_at_ask are read here but left to the owner to set.
 */
#include "net/zknet/watch_spectator.h"

#include <algorithm>
#include <cmath>

#include "net/zknet/steady.h"

namespace zknet::watch {

bool Spectator::start(const Start& s) {
  start_record = s;
  inputs.clear();
  expected.clear();
  next = 0;
  in_check = false;
  if (game && game->begin(s.blob)) {
    started = true;
    state = loaded;
    return true;
  }
  state = no_start;
  error = "The match's start couldn't be loaded.";
  return false;
}

bool Spectator::reply(const Reply& r, double at) {
  if (!started) return false;
  // Id 0 is passed over, while another match's id ends this one, with the word "next" in error
  // instead of a sentence.
  if (r.id != start_record.id) {
    if (r.id != 0) {
      state = over;
      error = "next";
    }
    return false;
  }
  got_frames = true;
  live = std::max(live, r.live);
  status = r.status;
  watchers = std::min<uint32_t>(r.watchers, 1000000);
  std::copy(r.frames.tail, r.frames.tail + 5, tail);

  const uint64_t first = r.frames.first;
  const uint64_t n = r.frames.inputs.size() / 2;
  const uint64_t held = frames_held();
  // A reply may overlap what is held, but one that begins past it adds no inputs, since they must
  // stay gapless. With 100 frames held, 20 frames from frame 90 give words 20 to 39, which are
  // frames 100 to 109.
  if (first <= held && held < first + n) {
    inputs.insert(inputs.end(), r.frames.inputs.begin() + ptrdiff_t((held - first) * 2),
                  r.frames.inputs.begin() + ptrdiff_t(n * 2));
    // Only a reply that reaches the live end tells of delay; a backlog's arrival time doesn't. The
    // second value is arrival less match time, so its spread over the last 10 s is the jitter that
    // tick buffers against.
    if (at >= 0 && r.live <= first + n) {
      samples.emplace_back(at, at - double(first + n) * frame_ms);
      while (!samples.empty() && at - samples.front().first > 10000) samples.pop_front();
      last_sample_at = at;
    }
  }
  // A hash for first + n is kept too: it names the state after the reply's last input.
  for (const auto& [f, h] : r.frames.hashes)
    if (f >= next && f <= first + n) expected[f] = h;
  // The entry under check stays although next has passed it, because check looks it up only after
  // the fourth part.
  for (auto it = expected.begin(); it != expected.end() && it->first < next;)
    it = in_check && it->first == check_frame ? std::next(it) : expected.erase(it);
  if (state == loaded) state = catching_up;
  return true;
}

void Spectator::answered(double at) {
  waiting = false;
  answered_at = at;
  // New frames allow the next ask at once. Without got_frames the wait doubles: 1000, 2000, 4000,
  // 8000, then 10000 ms.
  if (frames_held() > known_at_ask)
    backoff = 0;
  else if (got_frames)
    backoff = poll_min;
  else if (backoff < poll_min)
    backoff = poll_min;
  else
    backoff = std::min(backoff * 2, std::max(poll_min, poll_max));
}

std::string Spectator::want(double at) const {
  if (waiting || state == broken || state == no_start) return "";
  if (!started) return at - asked_at >= 2000 ? "start" : "";
  if (streaming) return "";
  const double wait = std::max(backoff, poll_min);
  const double since = at - answered_at;
  if (status == 2 && live <= frames_held() && answered_at > asked_at - 1)
    return since >= wait && state != over ? "frames" : "";
  if (live > frames_held()) return since >= backoff ? "frames" : "";
  return since >= wait ? "frames" : "";
}

double Spectator::behind_s() const {
  if (!started) return 0;
  const double frames = double(std::max(frames_held(), live)) - double(next);
  const double since = last_sample_at >= 0 ? std::max(0.0, now - last_sample_at) : 0.0;
  return std::max(0.0, frames * frame_ms + since) / 1000;
}

// A refusal up to the hash test leaves the running game untouched, so the replay goes on from
// next. From load_snap on the game may have changed, so a failure there ends in broken.
bool Spectator::snapshot(const Snap& s) {
  if (!started || s.id != start_record.id || state == over || state == broken || state == no_start) return false;
  if (s.frame > max_frame || s.frame <= next) {
    error = "behind";
    return false;
  }
  if (game->snap_format() == 0 || s.format != game->snap_format()) {
    error = "another format";
    return false;
  }
  const auto range = game->snap_state_bytes();
  if (s.state.size() < range.first || s.state.size() > range.second) {
    error = "its state's length isn't this build's";
    return false;
  }
  const size_t skip = game->hash_skip();
  if (state_hash(s.state.data(), s.state.size(), skip) != s.hash) {
    error = "its hash isn't its state's";
    return false;
  }
  if (!game->load_snap(s.state, s.extra, s.frame)) {
    state = broken;
    error = "The match's snapshot couldn't be loaded.";
    return false;
  }
  // Saving again and hashing the result shows that the load restored what the hash covers.
  std::vector<uint8_t> now_state;
  game->save(now_state);
  if (state_hash(now_state.data(), now_state.size(), skip) != s.hash) {
    state = broken;
    error = "The match's snapshot wasn't taken whole.";
    return false;
  }
  // Zeros stand in for frames never held, so that an index still matches its frame and reply joins
  // new inputs at s.frame. They are never run, as next jumps over them.
  if (inputs.size() < size_t(s.frame) * 2) inputs.resize(size_t(s.frame) * 2, 0);
  next = snapshot_frame = s.frame;
  in_check = false;
  for (auto it = expected.begin(); it != expected.end() && it->first < next;) it = expected.erase(it);
  if (state < catching_up) state = catching_up;
  return true;
}

// Spreads a hash over four calls. A check begun at frame 100 copies the state there, hashes one
// part at each of 101 to 104 and compares at 104, where the next can begin; a hash for 102 is
// passed over. After false the caller must not advance.
bool Spectator::check(uint32_t f) {
  if (in_check) {
    check_value = state_hash_part(check_copy.data(), check_copy.size(), game->hash_skip(), check_part, check_value);
    if (++check_part == 4) {
      in_check = false;
      const auto it = expected.find(check_frame);
      const uint64_t want_hash = it == expected.end() ? 0 : it->second;
      if (check_value != want_hash) {
        state = broken;
        error = "The match went out of step here at frame " + std::to_string(check_frame) +
                " (the players' game and this one differ).";
        return false;
      }
      ++checks_ok;
    }
  }
  if (!in_check && expected.count(f)) {
    in_check = true;
    check_frame = f;
    check_part = 0;
    check_value = state_hash_seed;
    game->save(check_copy);
  }
  return true;
}

void Spectator::run_one(bool show) {
  if (!check(next)) return;
  const uint16_t pair[2] = {inputs[size_t(next) * 2], inputs[size_t(next) * 2 + 1]};
  game->advance(pair, !show);
  ++next;
  ++frames_run;
  if (!show) ++fast_frames;
}

int Spectator::tick(bool* shown, double budget) {
  if (shown) *shown = false;
  if (!started || (state != catching_up && state != playing && state != stalled)) return 0;
  int ran = 0;

  double lateness = 0;
  if (samples.size() > 3) {
    double least = samples.front().second;
    for (const auto& s : samples) least = std::min(least, s.second);
    std::vector<double> late;
    for (const auto& s : samples) late.push_back(s.second - least);
    std::sort(late.begin(), late.end());
    // From 50 samples on, the single worst is set aside: 60 samples use late[58].
    const size_t n = late.size();
    lateness = late[n - 1 - std::min<size_t>(n / 50, 1)];
  }
  const double target = std::clamp(lateness + frame_ms, min_buffer, max_buffer);
  // The buffer grows at once but shrinks by only 0.3 % of the difference a tick, and not within 3
  // s of a stall.
  if (buffer < target)
    buffer = target;
  else if (now - last_stall_at > 3000)
    buffer += (target - buffer) * 0.003;

  // A 1500 ms buffer gives a lead of 87 frames and the default catch_up_beyond adds 461, so
  // playing turns into a burst when more than 548 frames behind.
  const int64_t lead = int64_t(std::ceil(buffer / frame_ms));
  const int64_t burst = int64_t(std::ceil(catch_up_beyond / frame_ms));
  const auto ahead = [this] { return int64_t(std::max(live, frames_held())) - int64_t(next); };

  const bool catch_up = ahead() > lead + burst || (state == catching_up && ahead() > lead) ||
                        ((state == playing || state == stalled) && ahead() > lead && played == 0);
  if (catch_up) {
    if (state != catching_up && played > 0) ++catch_ups;
    state = catching_up;
    if (budget < 0) budget = budget_ms;
    if (on_burst) on_burst(true);
    const double began = steady_ms();
    // One held frame is left over for the shown run below. The budget is tested after a frame, so
    // a slow machine still moves forward, and a failed check leaves catching_up and so ends the
    // loop.
    for (int passes = 0;
         ahead() > lead && uint64_t(next) + 1 < frames_held() && passes < burst_frames && state == catching_up;
         ++passes) {
      if (check(next)) {
        const uint16_t pair[2] = {inputs[size_t(next) * 2], inputs[size_t(next) * 2 + 1]};
        game->advance(pair, true);
        ++next;
        ++frames_run;
        ++fast_frames;
        ++ran;
      }
      if (steady_ms() - began > budget) break;
    }
    if (on_burst) on_burst(false);
    if (state != catching_up || (ahead() > lead && uint64_t(next) + 1 < frames_held())) return ran;
  }

  const uint32_t held = frames_held();
  if (held > next) {
    const int64_t avail = int64_t(held) - int64_t(next);
    // After a start or a stall, playing waits for a full lead. An ended match will bring no more,
    // so its rest plays at once.
    if (state != playing && avail < lead && status != 2) return ran;
    state = playing;
    ++played;
    const int64_t q = std::max<int64_t>(lead / 3, 2);
    // Speed follows the supply. With a lead of 87, fewer than 29 frames held skips every third
    // tick, and more than 87 + 21 = 108 runs a silent extra frame every fourth tick, five frames
    // in four ticks.
    if (avail < q && status != 2 && played % 3 == 0) return ran;
    const int64_t s = std::max<int64_t>(lead / 4, 2);
    if (avail > lead + s && played % 4 == 0 && uint64_t(next) + 1 < held) {
      const uint32_t before = next;
      run_one(false);
      if (next != before) ++ran;
      ++extra_frames;
      if (state != playing) return ran;
    }
    const uint32_t before = next;
    run_one(true);
    if (next != before) ++ran;
    if (shown) *shown = state == playing;
    return ran;
  }
  // Out of inputs: an ended match played up to live is over, anything else is a stall.
  if (status == 2 && next >= live) {
    state = over;
    error = "over";
  } else {
    if (state == playing) {
      ++stalls;
      buffer = std::min(buffer + 2 * frame_ms, max_buffer);
      last_stall_at = now;
    }
    state = stalled;
  }
  return ran;
}

}  // namespace zknet::watch
