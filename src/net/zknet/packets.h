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

}  // namespace zknet
