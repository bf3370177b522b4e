// The sound commands of an online match: each frame's bytes cut into whole
// messages with the cutting state kept per frame, so that a frame run again
// after a rollback starts where it first started; a frame's messages are
// handed on once, its music only once its inputs are known; and the latest
// run of every frame is kept for spectators' snapshots.
#include "net/zk2net/adapter.h"

#include <algorithm>

namespace zk2net {

namespace {

constexpr uint32_t all_known = 0xFFFFFFFF;

// A note-on with a velocity starts a sound and sets nothing that lasts;
// every other message sets lasting state.
bool starts_note(const std::vector<uint8_t>& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] != 0; }

bool only_notes(const std::vector<std::vector<uint8_t>>& messages) {
  return std::all_of(messages.begin(), messages.end(), starts_note);
}

}  // namespace

void Adapter::split(const uint8_t* bytes, size_t size, splitter& st, std::vector<std::vector<uint8_t>>& out) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    if (b >= 0xF8) {
      out.push_back({b});
    } else if (b >= 0x80) {
      st.partial.assign(1, b);
      st.status = b < 0xF0 ? b : 0;
      if (b >= 0xF0) {
        out.push_back({b});
        st.partial.clear();
      }
    } else if (st.partial.empty() && st.status == 0) {
      out.push_back({b});
    } else {
      if (st.partial.empty()) st.partial.assign(1, st.status);
      st.partial.push_back(b);
      const uint8_t first = st.partial[0];
      const size_t need = first >= 0xC0 && first <= 0xDF ? 2 : 3;
      if (st.partial.size() >= need) {
        out.push_back(std::move(st.partial));
        st.partial.clear();
      }
    }
  }
}

void Adapter::reset_sound() {
  records.clear();
  settled = checked = 0;
  sound_late = sound_unmade = music_held = effects_behind = 0;
  music_ahead_most = 0;
  splitter& st = records[0].start;
  for (auto& piece : begin_sound) {
    std::vector<std::vector<uint8_t>> messages;
    split(piece.data(), piece.size(), st, messages);
    piece.clear();
    for (const auto& m : messages) piece.insert(piece.end(), m.begin(), m.end());
  }
}

void Adapter::settle_sound(uint32_t frame, std::vector<uint8_t>& out) const {
  const auto it = records.find(frame);
  if (it == records.end()) return;
  for (const auto& m : it->second.messages) out.insert(out.end(), m.begin(), m.end());
}

void Adapter::take_sound(std::vector<uint8_t>& out) {
  out.clear();
  sound_record& rec = records[next_frame];
  splitter st = rec.start;
  std::vector<std::vector<uint8_t>> messages;
  split(capture.data(), capture.size(), st, messages);
  capture.clear();
  if (feeding) {
    while (!history.empty() && history.back().frame >= next_frame) history.pop_back();
    history_entry e{next_frame, {}};
    for (const auto& m : messages) e.bytes.insert(e.bytes.end(), m.begin(), m.end());
    history.push_back(std::move(e));
    while (history.size() > history_limit) history.pop_front();
  }
  records[next_frame + 1].start = std::move(st);
  rec.messages = std::move(messages);

  const uint32_t known = remote_frames ? remote_frames() : all_known;
  check_guesses(known, out);
  while (settled <= next_frame) {
    sound_record& r = records[settled];
    if (settled < known) {
      settle_sound(settled, out);
    } else if (only_notes(r.messages)) {
      settle_sound(settled, out);
      r.guess = true;
      r.heard = r.messages;
    } else {
      break;  // its music waits for its inputs
    }
    settled += 1;
  }
  if (next_frame >= known && !rec.held && !only_notes(rec.messages)) {
    rec.held = true;
    music_held += 1;
  }
  if (settled <= next_frame) {
    if (settled < next_frame && !rec.behind && !rec.messages.empty() && only_notes(rec.messages)) {
      rec.behind = true;
      effects_behind += 1;
    }
    music_ahead_most = std::max(music_ahead_most, next_frame + 1 - settled);
  }
  while (!records.empty()) {
    const uint32_t f = records.begin()->first;
    if (!(uint64_t(f) + 64 < next_frame && uint64_t(f) + 8 < settled && f < checked)) break;
    records.erase(records.begin());
  }
}

// Frames handed on on a guess, whose inputs are known now and whose known
// run has been made (no later frame than this one): compared with what was
// heard, message for message.
void Adapter::check_guesses(uint32_t known, std::vector<uint8_t>& out) {
  while (checked < settled && checked <= next_frame && checked < known) {
    const auto it = records.find(checked);
    checked += 1;
    if (it == records.end() || !it->second.guess) continue;
    sound_record& r = it->second;
    std::vector<bool> matched(r.heard.size(), false);
    for (const auto& m : r.messages) {
      size_t i = 0;
      while (i < r.heard.size() && (matched[i] || r.heard[i] != m)) ++i;
      if (i < r.heard.size()) {
        matched[i] = true;
      } else {
        out.insert(out.end(), m.begin(), m.end());
        sound_late += 1;
      }
    }
    sound_unmade += uint64_t(std::count(matched.begin(), matched.end(), false));
    r.guess = false;
    r.heard.clear();
  }
}

}  // namespace zk2net
