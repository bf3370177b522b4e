// The sound commands of an online match: each frame's bytes cut into whole
// messages with the cutting state kept per frame, so that a frame run again
// after a rollback starts where it first started; a frame's messages are
// handed on when it first runs, and the latest run of every frame is kept
// for spectators' snapshots.
#include "net/zk2net/adapter.h"

namespace zk2net {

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
  settled = 0;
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
  while (settled <= next_frame) {
    settle_sound(settled, out);
    settled += 1;
  }
  while (!records.empty()) {
    const uint32_t f = records.begin()->first;
    if (!(uint64_t(f) + 64 < next_frame && uint64_t(f) + 8 < settled)) break;
    records.erase(records.begin());
  }
}

}  // namespace zk2net
