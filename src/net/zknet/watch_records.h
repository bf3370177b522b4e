// The records a watchable match travels in through the lobby ("ZKW1"): the
// Start (the match's description and settings blob), Frames of confirmed
// inputs with the players' state hashes and the score, the lobby's Reply
// to a watcher, and Snap (a packed copy of the game state at one frame).
// Records from the lobby are hostile: every length is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zknet::watch {

enum : uint8_t { kind_start = 1, kind_frames = 2, kind_reply = 4, kind_snap = 5 };

inline constexpr size_t max_blob = 4194304;
inline constexpr size_t max_description = 4096;
inline constexpr uint32_t max_push_frames = 4096;
inline constexpr uint32_t max_reply_frames = 2048;
inline constexpr size_t max_hash_pairs = 65535;
inline constexpr uint32_t max_frame = 500000;
inline constexpr size_t max_state = 67108864;
inline constexpr size_t max_extra = 1048576;
inline constexpr size_t max_packed = 16777216;

struct Meta {
  std::string game, terms, content, build, p1, p2, c1, c2;
  bool snap = false;
};

struct Start {
  uint64_t id = 0;
  Meta meta;
  std::vector<uint8_t> blob;
};

struct Frames {
  uint64_t id = 0;
  uint32_t first = 0;
  std::vector<uint16_t> inputs;                       // two per frame: player 1's word, then player 2's
  std::vector<std::pair<uint32_t, uint64_t>> hashes;  // frame, state hash
  uint8_t tail[5] = {};  // match wins 1 and 2, round wins 1 and 2, flags (bit 0: the last upload)
};

struct Reply {
  uint64_t id = 0;
  uint8_t status = 0;  // 2: the match has ended
  uint32_t live = 0;   // the newest frame the lobby knows
  uint32_t watchers = 0;
  Frames frames;
};

struct Snap {
  uint64_t id = 0;
  uint32_t frame = 0;
  uint32_t format = 0;
  uint64_t hash = 0;
  std::vector<uint8_t> state;
  std::vector<uint8_t> extra;
};

// 16 lower-case hexadecimal digits.
std::string hex(uint64_t v);
// From the system's random source and the clock; never 0.
uint64_t new_match_id();

std::string meta_json(const Meta& m);
bool parse_meta(const std::string& json, Meta& out);

std::vector<uint8_t> encode(const Start& s);
bool decode(const uint8_t* data, size_t size, Start& out);
std::vector<uint8_t> encode_push(const Frames& f);
bool decode_push(const uint8_t* data, size_t size, Frames& out);
std::vector<uint8_t> encode_reply(const Reply& r);
bool decode_reply(const uint8_t* data, size_t size, Reply& out);
// Empty when it cannot be made (too large, id 0, zlib failing).
std::vector<uint8_t> encode_snap(const Snap& s, int level);
// The state's length must lie in [min_state, max_state_len].
bool decode_snap(const uint8_t* data, size_t size, Snap& out, size_t min_state, size_t max_state_len);
// Only the head and the frame of a Snap record.
bool snap_head(const uint8_t* data, size_t size, uint64_t& id, uint32_t& frame);

inline constexpr uint64_t state_hash_seed = 0x9E3779B97F4A7C15ull;
// The hash of a state after its first `skip` bytes, in four parts.
uint64_t state_hash(const uint8_t* data, size_t size, size_t skip);
// One part (0 to 3) of state_hash on the running value.
uint64_t state_hash_part(const uint8_t* data, size_t size, size_t skip, int part, uint64_t value);

}  // namespace zknet::watch
