// MD5 (RFC 1321), SHA-1 (FIPS 180) and HMAC-SHA1 (RFC 2104).
#include <cstring>

#include "net/zknet/stun.h"

namespace zknet::stun {

namespace {

// Valid for n from 1 to 31 only, since a shift by 32 is undefined; the callers here pass 1 to 30.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Feeds 64-byte blocks to `block`, then the padding with the bit length,
// little-endian for MD5 and big-endian for SHA-1.
template <typename Block>
void blocks(const uint8_t* p, size_t len, bool big_endian, Block block) {
  // Counts down what is left while len keeps the full length, which the padding must state.
  size_t n = len;
  while (n >= 64) {
    block(p);
    p += 64;
    n -= 64;
  }
  // At most 63 bytes remain here. The zeros supply the gap between the 0x80 marker and the length.
  uint8_t tail[128] = {};
  std::memcpy(tail, p, n);
  tail[n] = 0x80;
  // The marker and the length take 9 bytes. With 55 bytes left they end exactly at 64; with 56
  // they would need 65, so a second block is added.
  const size_t total = n + 9 <= 64 ? 64 : 128;
  // A 3-byte message gives 24 bits: the byte 24 goes to tail[56] for MD5 and to tail[63] for
  // SHA-1, with zeros in the other seven.
  const uint64_t bits = uint64_t(len) * 8;
  for (int i = 0; i < 8; ++i) {
    const uint8_t b = uint8_t(bits >> (8 * i));
    if (big_endian)
      tail[total - 1 - i] = b;
    else
      tail[total - 8 + i] = b;
  }
  block(tail);
  if (total == 128) block(tail + 64);
}

}  // namespace

void md5(const void* data, size_t len, uint8_t out[16]) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int r[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
  // Captured by reference below, so each block starts from the sums the previous one left.
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  blocks(static_cast<const uint8_t*>(data), len, false, [&](const uint8_t* b) {
    uint32_t m[16];
    // Words are put together byte by byte, low byte first, so the result depends on neither the
    // host's byte order nor the alignment of data.
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
             uint32_t(b[4 * i + 3]) << 24;
    uint32_t a = h[0], bb = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each round of 16 steps visits every message word once in its own order: step 16 takes word
      // (5 * 16 + 1) % 16 = 1, step 17 takes word 6.
      if (i < 16) {
        f = (bb & c) | (~bb & d);
        g = i;
      } else if (i < 32) {
        f = (d & bb) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = bb ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (bb | ~d);
        g = (7 * i) % 16;
      }
      // The order matters: d is saved before it is overwritten, and bb is still the old value when
      // the new one is computed from it.
      const uint32_t t = d;
      d = c;
      c = bb;
      bb = bb + rotl(a + f + k[i] + m[g], r[i]);
      a = t;
    }
    h[0] += a;
    h[1] += bb;
    h[2] += c;
    h[3] += d;
  });
  // MD5 writes each word low byte first, the reverse of sha1 below.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(h[i] >> (8 * j));
}

void sha1(const void* data, size_t len, uint8_t out[20]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  blocks(static_cast<const uint8_t*>(data), len, true, [&](const uint8_t* b) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 | uint32_t(b[4 * i + 2]) << 8 |
             uint32_t(b[4 * i + 3]);
    // Each word depends on earlier ones back to w[i - 16], so the 16 message words must be loaded
    // first and the loop must run upwards.
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (bb & c) | (~bb & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = bb ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (bb & c) | (bb & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = bb ^ c ^ d;
        k = 0xCA62C1D6;
      }
      // Computed before the shift below, because it needs the old values of all five variables.
      const uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(bb, 30);
      bb = a;
      a = t;
    }
    h[0] += a;
    h[1] += bb;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  });
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(h[i] >> (24 - 8 * j));
}

// Keys over 64 bytes are replaced by their 20-byte SHA-1 digest; shorter ones are used as they
// are. Either way zeros fill the 64-byte block. An empty key or message may come with a null
// pointer, as neither is then read.
void hmac_sha1(const void* key, size_t key_len, const void* data, size_t len, uint8_t out[20]) {
  uint8_t k[64] = {};
  if (key_len > 64)
    sha1(key, key_len, k);
  else if (key_len > 0)
    std::memcpy(k, key, key_len);
  // sha1 takes one contiguous buffer, so the message is copied behind the padded key. The cost is
  // an allocation of 64 + len bytes for each call.
  std::vector<uint8_t> inner(64 + len);
  for (int i = 0; i < 64; ++i) inner[size_t(i)] = k[i] ^ 0x36;
  if (len > 0) std::memcpy(inner.data() + 64, data, len);
  uint8_t outer[64 + 20];
  for (int i = 0; i < 64; ++i) outer[i] = k[i] ^ 0x5c;
  // The inner digest lands right behind the outer pad, so the second call hashes both as one
  // 84-byte message.
  sha1(inner.data(), inner.size(), outer + 64);
  sha1(outer, sizeof outer, out);
}

// Hashes the three parts joined by colons, without escaping. The 16-byte result fits the key block
// of hmac_sha1 without being hashed again.
std::vector<uint8_t> long_term_key(const std::string& user, const std::string& realm, const std::string& password) {
  const std::string text = user + ":" + realm + ":" + password;
  std::vector<uint8_t> key(16);
  md5(text.data(), text.size(), key.data());
  return key;
}

}  // namespace zknet::stun
