/*
 * Checks the STUN code from the bottom up: first the digests, then the HMAC and the key built on
 * them, then whole messages, whose integrity rests on that HMAC. Digests and wire bytes are turned
 * into lowercase hex so that they compare as text. Published samples are decoded and their
 * integrity checked, while built messages are encoded, compared byte by byte and decoded again.
 * Malformed datagrams come chiefly from breaking one rule of a valid encoding.
 */
#include "net/zknet/stun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace zknet::stun;

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Reads two digits per byte, so "0100" gives 1, 0. A lone digit at the end is dropped by the i + 1
// bound, and std::stoi throws on a pair that holds no hex digit.
std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

std::string md5_of(const std::string& s) {
  uint8_t d[16];
  md5(s.data(), s.size(), d);
  return hex(d, 16);
}

std::string sha1_of(const std::string& s) {
  uint8_t d[20];
  sha1(s.data(), s.size(), d);
  return hex(d, 20);
}

// RFC 5769: the sample request and the IPv4 and IPv6 responses; their
// short-term password is the HMAC key.
const std::string password = "VOgYmcXo6WrTqBz/QlBxDz";
const std::vector<uint8_t> sample_request = unhex(
    "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e20746573742063"
    "6c69656e74002400046e0001ff80290008932ff9b151263b36000600096576746a3a6836765920202000080014"
    "9aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a280280004e57a3bcf");
const std::vector<uint8_t> sample_ipv4 = unhex(
    "0101003c2112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563746f7220002000080001a147e112a643"
    "000800142b91f599fd9e90c38c7489f92af9ba53f06be7d780280004c07d4c96");
const std::vector<uint8_t> sample_ipv6 = unhex(
    "010100482112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563746f7220002000140002a1470113a9fa"
    "a5d3f179bc25f4b5bed2b9d900080014a382954e4be67bf11784c97c8292c275bfe3ed4180280004c8fb0b4c");

std::vector<uint8_t> key_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST(Digests, Md5SuiteOfRfc1321) {
  EXPECT_EQ(md5_of(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_of("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(md5_of("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_of("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(md5_of("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  EXPECT_EQ(md5_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            "d174ab98d277d9f5a5611c2c9f419d9f");
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "1234567890";
  EXPECT_EQ(md5_of(digits), "57edf4a22be3c955ac49da2e2107b67a");
  // Lengths around the padding's boundary: the bit length in the last
  // block, in a block of its own, and after a whole block.
  EXPECT_EQ(md5_of(std::string(55, 'x')), "04364420e25c512fd958a70738aa8f72");
  // MD5 appends one 0x80 byte and an 8-byte length. 55 + 1 + 8 is exactly 64, one block; with 56
  // the length no longer fits and a second block is needed.
  EXPECT_EQ(md5_of(std::string(56, 'x')), "668a72d5ba17f08e62dabcafad6db14b");
  EXPECT_EQ(md5_of(std::string(64, 'x')), "c1bb4f81d892b2d57947682aeb252456");
}

TEST(Digests, Sha1OfFips180AndRfc3174) {
  EXPECT_EQ(sha1_of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(sha1_of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  std::string rep;
  for (int i = 0; i < 80; ++i) rep += "01234567";
  // 640 bytes are exactly ten blocks, so the padding makes an eleventh of its own.
  EXPECT_EQ(sha1_of(rep), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
}

TEST(Digests, HmacSha1OfRfc2202) {
  // Keys of 4, 20, 25 and 80 bytes: HMAC fills those below the 64-byte block with zeros and hashes
  // longer ones down to 20 bytes first, so the 80-byte rows take the other path.
  struct {
    std::vector<uint8_t> key;
    std::string data;
    const char* mac;
  } cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {key_of("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::vector<uint8_t>(20, 0x0c), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  int n = 0;
  for (const auto& c : cases) {
    uint8_t mac[20];
    hmac_sha1(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac);
    EXPECT_EQ(hex(mac, 20), c.mac) << "case " << ++n;
  }
}

TEST(Digests, LongTermKeyTakesThePasswordAsItIs) {
  // c2 ad is a soft hyphen in UTF-8, which SASLprep would remove, leaving "password". The key must
  // be the MD5 of the three parts joined by colons with those two bytes still in, and so differ
  // from the key for the plain word.
  const std::vector<uint8_t> k = long_term_key("user", "realm", "pass\xc2\xadword");
  ASSERT_EQ(k.size(), 16u);
  EXPECT_EQ(hex(k.data(), 16), md5_of("user:realm:pass\xc2\xadword")) << "no string preparation";
  EXPECT_NE(k, long_term_key("user", "realm", "password"));
}

TEST(StunMessage, Rfc5769SamplesDecodeAndTheirIntegrityHolds) {
  Message m;
  ASSERT_TRUE(Message::decode(sample_request.data(), sample_request.size(), m));
  EXPECT_EQ(m.type, binding_request);
  EXPECT_EQ(hex(m.tid, 12), "b7e7a701bc34d686fa87dfae");
  EXPECT_EQ(m.get_string(attr_username), "evtj:h6vY") << "the length counts the value, not its padding";
  EXPECT_EQ(m.get_string(0x8022), "STUN test client");
  ASSERT_NE(m.get(attr_message_integrity), nullptr) << "a received integrity stays in the list";
  EXPECT_EQ(m.attributes.size(), 6u);
  // The last 8 bytes of the sample are an attribute after the integrity. The HMAC covers the 76
  // bytes before the integrity, with the header length taken as 80 rather than the 88 received, so
  // that it ends at the integrity.
  EXPECT_TRUE(integrity_ok(sample_request.data(), sample_request.size(), key_of(password)));

  struct {
    const std::vector<uint8_t>* bytes;
    const char* address;
  } responses[] = {{&sample_ipv4, "192.0.2.1:32853"}, {&sample_ipv6, "[2001:db8:1234:5678:11:2233:4455:6677]:32853"}};
  for (const auto& r : responses) {
    ASSERT_TRUE(Message::decode(r.bytes->data(), r.bytes->size(), m)) << r.address;
    EXPECT_EQ(m.type, binding_success);
    Address a;
    // Port a147 XOR 2112 is 8055, which is 32853; e112a643 XOR 2112a442 is c0000201, or 192.0.2.1.
    // For IPv6 the transaction id continues the mask over the last 12 bytes.
    ASSERT_TRUE(m.get_address(attr_xor_mapped_address, a));
    EXPECT_EQ(a.text(), r.address);
    EXPECT_TRUE(integrity_ok(r.bytes->data(), r.bytes->size(), key_of(password))) << r.address;
    EXPECT_FALSE(integrity_ok(r.bytes->data(), r.bytes->size(), key_of("wrong"))) << r.address;
    std::vector<uint8_t> changed = *r.bytes;
    // Byte 27 is inside a value (20 of header, 4 of attribute header, then the fourth character),
    // so the lengths still agree and the HMAC alone can refuse the datagram.
    changed[27] ^= 1;  // a byte of the server's name
    EXPECT_FALSE(integrity_ok(changed.data(), changed.size(), key_of(password))) << r.address;
  }
}

TEST(StunMessage, EncodesTheWireForm) {
  Message m;
  m.type = binding_request;
  for (int i = 0; i < 12; ++i) m.tid[i] = uint8_t(i + 1);
  std::vector<uint8_t> w = m.encode({});
  ASSERT_EQ(w.size(), 20u) << "no attributes, no key";
  EXPECT_EQ(hex(w.data(), 20), "000100002112a442" + hex(m.tid, 12));

  m.add(attr_username, "abcde", 5);
  w = m.encode({});
  ASSERT_EQ(w.size(), 32u);
  EXPECT_EQ(hex(w.data() + 20, 12), "000600056162636465000000") << "length 5, three zero bytes";

  const std::vector<uint8_t> key = long_term_key("u", "r", "p");
  w = m.encode(key);
  ASSERT_EQ(w.size(), 56u);
  EXPECT_EQ(w[2] << 8 | w[3], 36) << "the length counts the integrity";
  EXPECT_EQ(hex(w.data() + 32, 4), "00080014");
  uint8_t mac[20];
  // The copy is taken from the finished datagram, so its length field already reads 36 instead of
  // the 12 that precede the integrity; hashing with 12 would give another HMAC.
  std::vector<uint8_t> head(w.begin(), w.begin() + 32);
  hmac_sha1(key.data(), key.size(), head.data(), head.size(), mac);
  EXPECT_EQ(hex(w.data() + 36, 20), hex(mac, 20)) << "the HMAC covers the header with its final length";
  EXPECT_TRUE(integrity_ok(w.data(), w.size(), key));

  Message back;
  ASSERT_TRUE(Message::decode(w.data(), w.size(), back));
  EXPECT_EQ(back.get_string(attr_username), "abcde");
  EXPECT_EQ(back.attributes.size(), 2u);
}

TEST(StunMessage, AddressesInBothForms) {
  Message m;
  m.type = send_indication;
  // IPv6 addresses are masked with the transaction id too, so it has to be set before add_address
  // and kept until get_address.
  random_tid(m.tid);
  Address peer;
  peer.bytes[0] = 192, peer.bytes[1] = 0, peer.bytes[2] = 2, peer.bytes[3] = 7;
  peer.port = 3478;
  m.add_address(attr_xor_peer_address, peer);
  const std::vector<uint8_t>& v = *m.get(attr_xor_peer_address);
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(hex(v.data(), 4), "00012c84") << "3478 is 0d 96, XOR 21 12";
  Address back;
  ASSERT_TRUE(m.get_address(attr_xor_peer_address, back));
  EXPECT_TRUE(back == peer);
  EXPECT_EQ(back.text(), "192.0.2.7:3478");

  Address six;
  six.ipv6 = true;
  six.bytes[15] = 1;
  six.port = 3478;
  EXPECT_EQ(six.text(), "[0:0:0:0:0:0:0:1]:3478");
  m.add_address(attr_xor_relayed_address, six);
  ASSERT_TRUE(m.get_address(attr_xor_relayed_address, back));
  EXPECT_TRUE(back == six);
  EXPECT_FALSE(back == peer);

  // MAPPED-ADDRESS is read without the XOR.
  const uint8_t plain[8] = {0, 1, 0x0d, 0x96, 10, 0, 0, 9};
  m.add(attr_mapped_address, plain, 8);
  ASSERT_TRUE(m.get_address(attr_mapped_address, back));
  EXPECT_EQ(back.text(), "10.0.0.9:3478");
  // Too short, and IPv6 too short.
  const uint8_t short6[8] = {0, 2, 0, 1, 0, 0, 0, 0};
  // Family 2 needs 4 + 16 bytes and this value has 8; believing the family byte would read past
  // its end.
  m.add(attr_xor_mapped_address, short6, 8);
  EXPECT_FALSE(m.get_address(attr_xor_mapped_address, back));
  // One byte short of the 8 an IPv4 address takes. m has no realm yet, so the lookup finds this
  // value and not an earlier one.
  m.add(attr_realm, plain, 7);
  EXPECT_FALSE(m.get_address(attr_realm, back));
  EXPECT_FALSE(m.get_address(attr_nonce, back)) << "none of that type";
}

TEST(StunMessage, ErrorCodesAndMalformedDatagrams) {
  Message m;
  m.type = allocate_error;
  EXPECT_EQ(m.error_code(), 0);
  const uint8_t e401[] = {0, 0, 4, 1, 'U', 'n'};
  // The third byte is the class, the fourth the number: 4 * 100 + 1 is 401. The reason text "Un"
  // follows.
  m.add(attr_error_code, e401, sizeof e401);
  EXPECT_EQ(m.error_code(), 401);
  Message shortcode;
  // Cut before the number byte, which must read as 0, the same as no attribute.
  shortcode.add(attr_error_code, e401, 3);
  EXPECT_EQ(shortcode.error_code(), 0);
  EXPECT_EQ(m.get_string(attr_nonce), "");

  std::vector<uint8_t> w = m.encode({});
  EXPECT_TRUE(Message::is_stun(w.data(), w.size()));
  // w is 32 bytes: the header, saying 12, then 4 of attribute header, 6 of value and 2 of padding.
  // Cases built from it change a copy, so that one rule at a time is broken.
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"a session packet", {'Z', 'K', 'N', 'P', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"shorter than the header", std::vector<uint8_t>(w.begin(), w.begin() + 19)},
      {"one byte more than the header says",
       [&] {
         auto v = w;
         v.push_back(0);
         return v;
       }()},
      {"a top bit set",
       [&] {
         auto v = w;
         v[0] |= 0x40;
         return v;
       }()},
      {"a length not a multiple of 4",
       [&] {
         auto v = w;
         // 13 alone would also disagree with the size; the extra byte makes them agree, leaving
         // the multiple of 4 as the broken rule.
         v[3] += 1;
         v.push_back(0);
         return v;
       }()},
      {"the last attribute longer than what is left",
       [&] {
         auto v = w;
         // Byte 23 is the low byte of the attribute's length; 40 replaces 6, while 8 bytes are
         // left.
         v[23] = 40;
         return v;
       }()},
  };
  for (const auto& b : bad) {
    Message out;
    EXPECT_FALSE(Message::decode(b.bytes.data(), b.bytes.size(), out)) << b.what;
    EXPECT_FALSE(integrity_ok(b.bytes.data(), b.bytes.size(), key_of("k"))) << b.what;
  }
  EXPECT_FALSE(integrity_ok(w.data(), w.size(), key_of("k"))) << "no integrity at all";
}

TEST(StunMessage, TransactionIdsDiffer) {
  // Twelve random bytes make a repeat among 200 ids practically impossible, so a smaller set
  // points at a generator that restarts or repeats.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    uint8_t t[12];
    random_tid(t);
    seen.insert(hex(t, 12));
  }
  EXPECT_EQ(seen.size(), 200u);
}
