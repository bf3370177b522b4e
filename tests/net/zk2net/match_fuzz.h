// Hostile match data into the first board's adapter, shared by a gtest
// mutation run and the libFuzzer target: rollback states and spectators'
// snapshots (a saved state, truncated and patched as the board's state
// fuzzing does, with the adapter's frame number and a sound extra),
// settings blobs and watch blobs. The rule: a refused state leaves the
// board and the frame number as they were; an accepted one runs.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/zk2net/adapter.h"
#include "net/zk2net/match_blobs.h"
#include "tesk2/state/state_fuzz.h"

namespace match_fuzz {

constexpr uint32_t snapshot_frame = 77;

struct rig {
  state_fuzz::rig board;
  zk2net::Adapter a{*board.b};
  std::vector<uint8_t> state;
  // An accepted state runs a fifteenth of a frame, as the board's fuzzing does.
  rig() {
    tesk2a* b = board.b.get();
    a.on_run_frame = [b](bool) { b->run_until(b->now() + state_fuzz::run_after_load); };
  }
};

// An input: a mode byte (0 a rollback state, 1 a snapshot, 2 a settings
// blob, 3 a watch blob), then for 0 and 1 a two-byte length, a state
// description of that length (state_fuzz.h) and the snapshot's extra.
inline std::string run_one(rig& r, const uint8_t* data, size_t n) {
  if (n == 0) return "";
  const uint8_t mode = data[0] & 3;
  ++data;
  --n;
  if (mode == 2) {
    r.a.random_terms = n > 0 && (data[0] & 1);
    r.a.check_blob(std::vector<uint8_t>(data, data + n));
    return "";
  }
  if (mode == 3) {
    const std::vector<uint8_t> w(data, data + n);
    std::vector<uint8_t> blob;
    std::string text;
    if (zk2net::watch_blob_split(w, blob, text) && zk2net::watch_blob(blob, text) != w)
      return "a watch blob split into parts that don't make it again";
    return "";
  }
  size_t len = n >= 2 ? size_t(data[0] | data[1] << 8) : 0;
  data += n >= 2 ? 2 : n;
  n -= n >= 2 ? 2 : n;
  if (len > n) len = n;
  const std::vector<uint8_t> extra(data + len, data + n);
  state_fuzz::description d(r.board, data, len);
  r.state.assign(r.board.blob.begin(), r.board.blob.begin() + ptrdiff_t(d.size));
  for (int i = 0; i < 4; ++i) r.state.push_back(uint8_t(snapshot_frame >> (8 * i)));

  r.a.next_frame = 5;
  const bool ok = mode == 0 ? r.a.load(r.state) : r.a.load_snap(r.state, extra, snapshot_frame);
  if (!ok) {
    if (r.a.next_frame != 5) return "a refused state changed the frame number";
    const std::string diff = r.board.untouched();
    return diff.empty() ? "" : "a refused state changed the board: " + diff;
  }
  if (r.a.next_frame != snapshot_frame) return "an accepted state without its frame number";
  const uint16_t words[2] = {0x0101, 0x0202};
  r.a.advance(words, false);  // the snapshot's sound goes out with the next frame
  r.a.records.clear();
  r.a.pending_sound.clear();
  r.a.settled = 0;
  if (!r.board.b->load_state(r.board.now.data(), r.board.now.size()))
    return "the board's own state refused: " + r.board.b->load_error();
  return "";
}

}  // namespace match_fuzz
