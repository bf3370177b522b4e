/*
 * Queues sound commands for silent replay and keeps the queue bounded. frame and heard add pieces,
 * next hands out the oldest, and run_unheard plays it on the board. When too many frame pieces
 * wait, frame removes the oldest outside the marker window and passes its lasting commands to the
 * piece behind it, or holds them in `carried` until one arrives. Removing a piece breaks the
 * running status, so strip_from then cuts data bytes that have lost their status byte.
 */
#include "net/zk2net/unheard_queue.h"

#include <set>

#include "tesk2/tesk2a.h"

namespace zk2net {

namespace {

int data_bytes(uint8_t status) {
  if (status >= 0xC0 && status <= 0xDF) return 1;
  if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF)) return 2;
  return 0;
}

bool is_marker(uint8_t status, uint8_t first) { return status == 0xAD && first == 0x10; }

// Channel messages (a status and its data bytes) cut from bytes read with
// a running status; returns the running status after them.
uint8_t cut(const std::vector<uint8_t>& bytes, uint8_t status, std::vector<std::vector<uint8_t>>& out) {
  std::vector<uint8_t> m;
  bool system = false;  // after 0xF0..0xF7: data bytes are dropped
  for (uint8_t b : bytes) {
    // Realtime bytes may fall inside a message, so they leave both the message and the running
    // status alone.
    if (b >= 0xF8) continue;
    if (b >= 0x80) {
      m.clear();
      system = b >= 0xF0;
      status = system ? 0 : b;
      if (!system) m.push_back(b);
      continue;
    }
    if (system || status == 0) continue;
    // Under running status the status byte is put back, making each message complete by itself: 90
    // 3C 40 3E 40 yields 90 3C 40 and 90 3E 40. A message still unfinished at the end is
    // discarded.
    if (m.empty()) m.push_back(status);
    m.push_back(b);
    if (int(m.size()) == 1 + data_bytes(m[0])) {
      out.push_back(m);
      m.clear();
    }
  }
  return status;
}

}  // namespace

std::vector<uint8_t> UnheardQueue::carry(const std::vector<uint8_t>& old, const std::vector<uint8_t>& bytes,
                                         uint8_t status) {
  std::vector<std::vector<uint8_t>> messages;
  // Status 0 means `old` has to begin with a status byte, which holds for earlier results of this
  // function.
  cut(old, 0, messages);
  cut(bytes, status, messages);
  std::vector<bool> keep(messages.size(), false);
  std::set<uint32_t> keys;
  // Walking backwards makes the first message seen for a key the newest one; the second loop then
  // restores the sending order.
  for (size_t i = messages.size(); i-- > 0;) {
    const auto& m = messages[i];
    const uint8_t s = m[0];
    const uint8_t first = m.size() > 1 ? m[1] : 0;
    if ((s & 0xF0) == 0x90 && m.size() > 2 && m[2] != 0) continue;  // starts a note
    if (is_marker(s, first)) continue;
    uint32_t key;
    // From 0xC0 up the channel has one value per kind, so the status alone is the key. Below that
    // the first data byte counts too, keeping controllers and notes apart: 90 3C 00 and 80 3C 40
    // share the key 0x803C.
    if (s >= 0xC0)
      key = uint32_t(s) << 8;
    else if ((s & 0xF0) == 0x90)
      key = uint32_t(0x80 | (s & 0x0F)) << 8 | first;  // a note-on of velocity 0 is a note-off
    else
      key = uint32_t(s) << 8 | first;
    if (keys.insert(key).second) keep[i] = true;
  }
  std::vector<uint8_t> out;
  for (size_t i = 0; i < messages.size(); ++i)
    if (keep[i]) out.insert(out.end(), messages[i].begin(), messages[i].end());
  return out;
}

void UnheardQueue::parse(const std::vector<uint8_t>& bytes, uint64_t marker_number) {
  parser& p = parse_;
  for (uint8_t b : bytes) {
    if (b >= 0xF8) continue;
    if (b >= 0x80) {
      p.status = b;
      p.due = data_bytes(b);
      p.seen = 0;
      continue;
    }
    if (p.due > 0) {
      if (p.seen == 0) p.first = b;
      p.seen += 1;
      p.due -= 1;
    } else {
      // A data byte after a complete message starts another one with the same status. After a
      // system status none is due, so its data is skipped.
      p.due = data_bytes(p.status);
      if (p.due == 0) continue;
      p.first = b;
      p.seen = 1;
      p.due -= 1;
    }
    if (p.due == 0 && is_marker(p.status, p.first)) marker = marker_number;
  }
}

bool UnheardQueue::kept(const Piece& p) const {
  if (p.heard || marker == ~0ull) return false;
  // From 180 before the marker (never below frame 0) to 60 after it.
  const uint64_t low = marker >= keep_before ? marker - keep_before : 0;
  return p.number >= low && p.number < marker + keep_after;
}

void UnheardQueue::strip_from(size_t index) {
  // Goes on into later pieces until one contains a status byte, since a piece of only data bytes,
  // or an empty one, still depends on the lost status.
  for (size_t i = index; i < pieces.size() && strip; ++i) {
    auto& b = pieces[i].bytes;
    size_t n = 0;
    while (n < b.size() && b[n] < 0x80) ++n;
    strip = n == b.size();
    b.erase(b.begin(), b.begin() + ptrdiff_t(n));
  }
}

void UnheardQueue::frame(const std::vector<uint8_t>& bytes) {
  const uint8_t before = parse_.status;
  // Parsing comes before any stripping, so the marker search sees the unbroken stream.
  parse(bytes, next_number);
  pieces.push_back(Piece{false, bytes, next_number, before, std::move(carried)});
  carried.clear();
  next_number += 1;
  frames += 1;
  if (strip) strip_from(pieces.size() - 1);

  uint64_t in_window = 0;
  // Frames around the marker do not count towards the limit: with the default margins, a marker at
  // 1000 protects frames 820 to 1059.
  for (const auto& p : pieces)
    if (kept(p)) ++in_window;
  while (frames - in_window > max_frames) {
    size_t i = 0;
    while (i < pieces.size() && (pieces[i].heard || kept(pieces[i]))) ++i;
    if (i == pieces.size()) break;
    const std::vector<uint8_t> keep = carry(pieces[i].carried, pieces[i].bytes, pieces[i].status);
    pieces.erase(pieces.begin() + ptrdiff_t(i));
    frames -= 1;
    dropped += 1;
    strip = true;
    if (i < pieces.size()) {
      // The removed frame's commands go in as the older side, so that on a clash the ones already
      // carried here win.
      pieces[i].carried = carry(keep, pieces[i].carried, 0);
      strip_from(i);
    } else {
      carried = carry(keep, carried, 0);
    }
  }
}

void UnheardQueue::heard(const std::vector<uint8_t>& bytes) {
  const uint8_t before = parse_.status;
  parse(bytes, next_number + 1);
  pieces.push_back(Piece{true, bytes, 0, before, std::move(carried)});
  carried.clear();
  if (strip) strip_from(pieces.size() - 1);
}

bool UnheardQueue::next(Piece& out) {
  if (pieces.empty()) return false;
  out = std::move(pieces.front());
  pieces.pop_front();
  if (!out.heard) frames -= 1;
  return true;
}

void UnheardQueue::clear() {
  pieces.clear();
  carried.clear();
  frames = next_number = dropped = 0;
  parse_ = parser{};
  strip = false;
  marker = ~0ull;
}

void run_unheard(tesk2a& board, const UnheardQueue::Piece& piece) {
  board.sound_bytes(piece.carried.data(), piece.carried.size());
  board.sound_bytes(piece.bytes.data(), piece.bytes.size());
  if (piece.heard) return;
  // Only the samples added by this frame are cut off; those already waiting in the buffer stay.
  const size_t kept = board.samples.size();
  board.run_frame();
  board.samples.resize(kept);
}

}  // namespace zk2net
