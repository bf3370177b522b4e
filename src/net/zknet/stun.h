// STUN messages with the TURN methods and attributes, long-term credentials,
// and the digests they need: MD5, SHA-1 and HMAC-SHA1. No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zknet::stun {

// Message types: method and class together, as on the wire.
enum : uint16_t {
  binding_request = 0x0001,
  binding_success = 0x0101,
  allocate_request = 0x0003,
  allocate_success = 0x0103,
  allocate_error = 0x0113,
  refresh_request = 0x0004,
  refresh_success = 0x0104,
  refresh_error = 0x0114,
  permission_request = 0x0008,
  permission_success = 0x0108,
  permission_error = 0x0118,
  send_indication = 0x0016,
  data_indication = 0x0017,
};

// Attribute types.
enum : uint16_t {
  attr_mapped_address = 0x0001,
  attr_username = 0x0006,
  attr_message_integrity = 0x0008,
  attr_error_code = 0x0009,
  attr_lifetime = 0x000D,
  attr_xor_peer_address = 0x0012,
  attr_data = 0x0013,
  attr_realm = 0x0014,
  attr_nonce = 0x0015,
  attr_xor_relayed_address = 0x0016,
  attr_requested_transport = 0x0019,
  attr_xor_mapped_address = 0x0020,
};

inline constexpr uint32_t magic_cookie = 0x2112A442;

struct Address {
  bool ipv6 = false;
  uint8_t bytes[16] = {};  // an IPv4 address uses the first four, in network order
  uint16_t port = 0;

  // "1.2.3.4:5" or "[0:0:0:0:0:0:0:1]:5" (every group written, no shortening).
  std::string text() const;
  bool operator==(const Address& o) const;
};

struct Attribute {
  uint16_t type = 0;
  std::vector<uint8_t> value;
};

struct Message {
  uint16_t type = 0;
  uint8_t tid[12] = {};
  std::vector<Attribute> attributes;  // in the order added or received

  void add(uint16_t type, const void* data, size_t len);
  void add_u32(uint16_t type, uint32_t value);        // big-endian
  void add_address(uint16_t type, const Address& a);  // in XOR form
  // The first attribute of the type, or null.
  const std::vector<uint8_t>* get(uint16_t type) const;
  // MAPPED-ADDRESS read plain, every other type in XOR form.
  bool get_address(uint16_t type, Address& out) const;
  // class * 100 + number of the first ERROR-CODE; 0 without one.
  int error_code() const;
  std::string get_string(uint16_t type) const;
  // The wire form; with a key it ends with MESSAGE-INTEGRITY.
  std::vector<uint8_t> encode(const std::vector<uint8_t>& key) const;

  static bool is_stun(const uint8_t* data, size_t len);
  static bool decode(const uint8_t* data, size_t len, Message& out);
};

// Whether a well-formed message carries a MESSAGE-INTEGRITY that is the
// HMAC-SHA1 under the key of the bytes before it (the header's length counting
// up to its end). False without one.
bool integrity_ok(const uint8_t* data, size_t len, const std::vector<uint8_t>& key);

void md5(const void* data, size_t len, uint8_t out[16]);
void sha1(const void* data, size_t len, uint8_t out[20]);
void hmac_sha1(const void* key, size_t key_len, const void* data, size_t len, uint8_t out[20]);
// MD5 of user ":" realm ":" password, the bytes taken as they are.
std::vector<uint8_t> long_term_key(const std::string& user, const std::string& realm, const std::string& password);

// Twelve bytes from the system's random source.
void random_tid(uint8_t out[12]);

}  // namespace zknet::stun
