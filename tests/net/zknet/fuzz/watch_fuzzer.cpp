// The spectating records over arbitrary bytes: whatever decodes is within its
// limits and encodes back to a record that decodes the same.
#include <cstdlib>

#include "net/zknet/watch_records.h"

using namespace zknet::watch;

// Each decoder in turn gets the same bytes. A refusal is a normal result and moves on to the next
// record; only a decoded record that breaks a limit or doesn't survive the round trip aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Start s;
  if (decode(data, size, s)) {
    if (s.id == 0 || s.blob.size() > max_blob || s.meta.game.empty()) std::abort();
    const std::vector<uint8_t> again = encode(s);
    Start back;
    if (!decode(again.data(), again.size(), back) || back.blob != s.blob || meta_json(back.meta) != meta_json(s.meta))
      std::abort();
  }
  Frames f;
  if (decode_push(data, size, f)) {
    // A frame takes two entries in inputs, hence the division by 2. The second test bounds the end
    // of the run, not just its first frame: first plus the count may reach max_frame but not pass
    // it.
    if (f.inputs.size() / 2 > max_push_frames || f.first + f.inputs.size() / 2 > max_frame) std::abort();
    const std::vector<uint8_t> again = encode_push(f);
    Frames back;
    if (!decode_push(again.data(), again.size(), back) || back.inputs != f.inputs || back.hashes != f.hashes)
      std::abort();
  }
  Reply r;
  if (decode_reply(data, size, r)) {
    if (r.frames.inputs.size() / 2 > max_reply_frames || r.live > max_frame) std::abort();
    const std::vector<uint8_t> again = encode_reply(r);
    Reply back;
    if (!decode_reply(again.data(), again.size(), back) || back.frames.inputs != r.frames.inputs) std::abort();
  }
  Snap n;
  if (decode_snap(data, size, n, 0, 1 << 20)) {
    const std::vector<uint8_t> again = encode_snap(n, 1);
    Snap back;
    // An empty encoding counts as a failure here, so a snapshot that decoded must also be
    // encodable under the same 1 << 20 bound.
    if (again.empty() || !decode_snap(again.data(), again.size(), back, 0, 1 << 20) || back.state != n.state ||
        back.extra != n.extra)
      std::abort();
  }
  uint64_t id;
  uint32_t frame;
  // The outputs aren't looked at; the calls only exercise the reads.
  snap_head(data, size, id, frame);
  Meta m;
  parse_meta(std::string(reinterpret_cast<const char*>(data), size), m);
  return 0;
}
