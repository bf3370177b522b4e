/*
 * Builds and reads STUN messages as a 20-byte header followed by attributes padded to four bytes.
 * encode signs the bytes before the signature when given a key. decode and integrity_ok each walk
 * the raw datagram on their own, so a successful decode says nothing about the signature. IPv6
 * addresses are mixed with tid, which must therefore be set before add_address and stay unchanged
 * until encode.
 */
#include "net/zknet/stun.h"

#include <cstdio>
#include <cstring>

#include "net/zknet/entropy.h"

namespace zknet::stun {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

const uint8_t cookie_bytes[4] = {0x21, 0x12, 0xA4, 0x42};

}  // namespace

std::string Address::text() const {
  char buf[64];
  if (!ipv6) {
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u:%u", bytes[0], bytes[1], bytes[2], bytes[3], unsigned(port));
    return buf;
  }
  std::string t = "[";
  for (int g = 0; g < 8; ++g) {
    std::snprintf(buf, sizeof buf, g ? ":%x" : "%x", unsigned(bytes[2 * g] << 8 | bytes[2 * g + 1]));
    t += buf;
  }
  std::snprintf(buf, sizeof buf, "]:%u", unsigned(port));
  return t + buf;
}

// For IPv4 the bytes past the fourth are left out, so leftovers there can't make equal addresses
// differ.
bool Address::operator==(const Address& o) const {
  return ipv6 == o.ipv6 && port == o.port && std::memcmp(bytes, o.bytes, ipv6 ? 16 : 4) == 0;
}

void Message::add(uint16_t t, const void* data, size_t len) {
  Attribute a;
  a.type = t;
  const auto* p = static_cast<const uint8_t*>(data);
  if (len > 0) a.value.assign(p, p + len);
  attributes.push_back(std::move(a));
}

void Message::add_u32(uint16_t t, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  add(t, b, 4);
}

void Message::add_address(uint16_t t, const Address& a) {
  std::vector<uint8_t> v = {0, uint8_t(a.ipv6 ? 2 : 1)};
  // The port is XORed with the cookie's upper half: port 5 goes out as 0x2117.
  put16(v, uint16_t(a.port ^ (magic_cookie >> 16)));
  const int n = a.ipv6 ? 16 : 4;
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(a.bytes[i] ^ (i < 4 ? cookie_bytes[i] : tid[i - 4])));
  add(t, v.data(), v.size());
}

const std::vector<uint8_t>* Message::get(uint16_t t) const {
  for (const Attribute& a : attributes)
    if (a.type == t) return &a.value;
  return nullptr;
}

bool Message::get_address(uint16_t t, Address& out) const {
  const std::vector<uint8_t>* v = get(t);
  if (!v || v->size() < 8) return false;
  // Any family byte other than 2 is read as IPv4.
  const bool six = (*v)[1] == 2;
  if (six && v->size() < 20) return false;
  const bool x = t != attr_mapped_address;
  Address a;
  a.ipv6 = six;
  a.port = uint16_t(get16(v->data() + 2) ^ (x ? magic_cookie >> 16 : 0));
  const int n = six ? 16 : 4;
  for (int i = 0; i < n; ++i)
    a.bytes[i] = uint8_t((*v)[size_t(4 + i)] ^ (x ? (i < 4 ? cookie_bytes[i] : tid[i - 4]) : 0));
  out = a;
  return true;
}

int Message::error_code() const {
  const std::vector<uint8_t>* v = get(attr_error_code);
  if (!v || v->size() < 4) return 0;
  // The class is in the low three bits of the third byte: class 4 with number 1 gives 401.
  return ((*v)[2] & 7) * 100 + (*v)[3];
}

std::string Message::get_string(uint16_t t) const {
  const std::vector<uint8_t>* v = get(t);
  return v ? std::string(v->begin(), v->end()) : std::string();
}

std::vector<uint8_t> Message::encode(const std::vector<uint8_t>& key) const {
  std::vector<uint8_t> out;
  put16(out, type);
  put16(out, 0);
  out.insert(out.end(), cookie_bytes, cookie_bytes + 4);
  out.insert(out.end(), tid, tid + 12);
  for (const Attribute& a : attributes) {
    put16(out, a.type);
    // The length written is the value's own, without the padding that follows it.
    put16(out, uint16_t(a.value.size()));
    out.insert(out.end(), a.value.begin(), a.value.end());
    while (out.size() % 4) out.push_back(0);
  }
  if (!key.empty()) {
    // The digest must cover a header length that already counts the 24-byte signature attribute.
    // With one 4-byte attribute, out holds 28 bytes and the length is 8 + 24 = 32, which the final
    // length below gives again.
    const size_t len = out.size() - 20 + 24;
    out[2] = uint8_t(len >> 8);
    out[3] = uint8_t(len);
    uint8_t mac[20];
    hmac_sha1(key.data(), key.size(), out.data(), out.size(), mac);
    put16(out, attr_message_integrity);
    put16(out, 20);
    out.insert(out.end(), mac, mac + 20);
  }
  const size_t len = out.size() - 20;
  out[2] = uint8_t(len >> 8);
  out[3] = uint8_t(len);
  return out;
}

bool Message::is_stun(const uint8_t* data, size_t len) {
  // A first byte under 64 has its top two bits clear, as every STUN message does.
  if (len < 20 || data[0] >= 64 || std::memcmp(data + 4, cookie_bytes, 4) != 0) return false;
  const size_t body = get16(data + 2);
  return body % 4 == 0 && len == 20 + body;
}

bool Message::decode(const uint8_t* data, size_t len, Message& out) {
  if (!is_stun(data, len)) return false;
  out = Message();
  out.type = get16(data);
  std::memcpy(out.tid, data + 8, 12);
  size_t at = 20;
  while (at + 4 <= len) {
    const uint16_t t = get16(data + at);
    const size_t n = get16(data + at + 2);
    if (n > len - at - 4) return false;
    out.add(t, data + at + 4, n);
    // Steps over the padding too, so a 5-byte value advances 12. As the body is a multiple of
    // four, the rounding can't carry at past len.
    at += 4 + ((n + 3) & ~size_t(3));
  }
  return true;
}

bool integrity_ok(const uint8_t* data, size_t len, const std::vector<uint8_t>& key) {
  if (key.empty() || !Message::is_stun(data, len)) return false;
  size_t at = 20;
  while (at + 4 <= len) {
    const uint16_t t = get16(data + at);
    const size_t n = get16(data + at + 2);
    if (n > len - at - 4) return false;
    if (t == attr_message_integrity) {
      if (n != 20) return false;
      std::vector<uint8_t> signed_part(data, data + at);
      // Rebuilds the length encode signed with, since attributes after the signature would make
      // the received one larger.
      const size_t counted = at - 20 + 24;
      signed_part[2] = uint8_t(counted >> 8);
      signed_part[3] = uint8_t(counted);
      uint8_t mac[20];
      hmac_sha1(key.data(), key.size(), signed_part.data(), signed_part.size(), mac);
      uint8_t diff = 0;
      // Differences are gathered over all 20 bytes, so the loop's length doesn't depend on where a
      // mismatch lies.
      for (int i = 0; i < 20; ++i) diff |= uint8_t(mac[i] ^ data[at + 4 + size_t(i)]);
      return diff == 0;
    }
    at += 4 + ((n + 3) & ~size_t(3));
  }
  return false;
}

void random_tid(uint8_t out[12]) { fill_random(out, 12); }

}  // namespace zknet::stun
