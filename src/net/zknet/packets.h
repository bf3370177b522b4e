// The session's datagrams ("ZKNP" packets) and the primitive encodings the
// network library writes: little-endian, no alignment, no terminators; a
// u64 is two u32 halves, low first; a text is a length byte (at most 255)
// and that many bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zknet {

constexpr uint32_t packet_magic = 0x504E4B5Au;  // "ZKNP" read as a little-endian u32
constexpr size_t packet_header_bytes = 13;      // magic, type, session value

enum PacketType : uint8_t {
  p_hello = 1,
  p_welcome = 2,
  p_refusal = 3,
  p_chunk = 4,
  p_ack = 5,
  p_ready = 6,
  p_start = 7,
  p_inputs = 8,
  p_quit = 9,
};

void put_u8(std::vector<uint8_t>& out, uint8_t v);
void put_u16(std::vector<uint8_t>& out, uint16_t v);
void put_u32(std::vector<uint8_t>& out, uint32_t v);
void put_u64(std::vector<uint8_t>& out, uint64_t v);
// The length byte min(length, 255) and that many leading bytes.
void put_text(std::vector<uint8_t>& out, const std::string& text);
// A new packet: the magic, the type, the session value.
std::vector<uint8_t> packet_head(uint8_t type, uint64_t session);

// A cursor over one received datagram. A read whose bytes are not all
// there clears `ok`; from then on every read gives 0 or an empty text and
// does not move. A short u32 or u64 consumes what remains; a short text
// consumes its length byte.
struct Reader {
  const uint8_t* cur;
  const uint8_t* end;
  bool ok = true;

  Reader(const uint8_t* data, size_t size) : cur(data), end(data + size) {}
  size_t left() const { return size_t(end - cur); }
  uint8_t u8();
  uint16_t u16();  // byte by byte
};

uint32_t read_u32(Reader& r);
uint64_t read_u64(Reader& r);
std::string read_text(Reader& r);

// Whether a datagram is a packet: at least the header, with the magic.
bool is_packet(const uint8_t* data, size_t size);

// The bodies of the packet types. encode gives the whole datagram (header
// and body); decode reads a body (the datagram after its 13 header bytes)
// and is false when the packet must be dropped for a missing field.
struct Hello {
  uint16_t protocol = 2;
  std::string game, version;
  uint64_t content_hash = 0;
  std::string name;
  uint8_t delay = 0;  // not used by the host
  std::string extra;  // sent only when not empty (or a test follows); a short one reads as empty
  std::string test;   // the test switches, after extra; sent only when not empty; a short one reads as empty
};
struct Welcome {
  std::string name;
  uint32_t blob_bytes = 0;  // N
  uint32_t chunks = 0;      // ceil(N / 1024)
  uint64_t token = 0;
  std::string extra;
  // The host's test switches, only when both boards run them (an older
  // guest reads this field alone, and runs them only with it).
  std::string test;
  // The host's decision on the test switches, after `extra` and `test`
  // (both then written, empty or not): the host's text and the guest's as
  // the host took it, that one empty when none runs. An older host sends
  // none.
  bool decided = false;
  std::string host_test = {}, guest_test = {};
  bool cut = false;  // decode: the texts after the token end short
};
struct Refusal {
  uint8_t reason = 0;  // 1 version or protocol, 2 another game, 3 other game content; 0 when missing
  std::string version;
};
struct Chunk {
  uint32_t index = 0;
  uint16_t length = 0;
  const uint8_t* data = nullptr;  // decode: points into the body
};
struct Ack {
  uint32_t in_row = 0;
  uint64_t token = 0;
};
struct Ready {
  uint64_t token = 0;
};
struct Inputs {
  uint32_t received = 0;  // the peer's words the sender holds
  uint32_t frame = 0;     // frames the sender has run
  int8_t advantage = 0;   // frames ahead of the peer, -100..100
  uint8_t reserved = 0;
  uint32_t now = 0;    // the sender's clock, whole ms
  uint32_t echo = 0;   // the peer's latest `now`
  uint16_t since = 0;  // ms from receiving `echo` to sending this
  uint32_t hash_frame = 0xFFFFFFFF;
  uint64_t hash = 0;
  uint32_t first = 0;           // frame of the first word
  std::vector<uint16_t> words;  // at most 240 are written
  bool has_room = true;         // decode: the last byte was there
  uint8_t room = 255;           // rollback room wanted of the peer, 255 none
};
struct Quit {
  uint8_t reason = 0;  // written only when not 0
  bool has_reason = false;
};

std::vector<uint8_t> encode(uint64_t session, const Hello& p);
std::vector<uint8_t> encode(uint64_t session, const Welcome& p);
std::vector<uint8_t> encode(uint64_t session, const Refusal& p);
std::vector<uint8_t> encode(uint64_t session, const Chunk& p);
std::vector<uint8_t> encode(uint64_t session, const Ack& p);
std::vector<uint8_t> encode(uint64_t session, const Ready& p);
std::vector<uint8_t> encode(uint64_t session, const Inputs& p);
std::vector<uint8_t> encode(uint64_t session, const Quit& p);

bool decode(const uint8_t* body, size_t size, Hello& out);
bool decode(const uint8_t* body, size_t size, Welcome& out);
bool decode(const uint8_t* body, size_t size, Refusal& out);
bool decode(const uint8_t* body, size_t size, Chunk& out);
bool decode(const uint8_t* body, size_t size, Ack& out);
bool decode(const uint8_t* body, size_t size, Ready& out);
// A false result leaves `out` as it was.
bool decode(const uint8_t* body, size_t size, Inputs& out);
bool decode(const uint8_t* body, size_t size, Quit& out);

// The session value in a packet's header (is_packet true).
uint64_t packet_session(const uint8_t* data);

}  // namespace zknet
