/*
 * Encodes packets into byte vectors, strips the shared header and decodes the body again,
 * comparing fields and lengths with literal values. The decoders get a body without its header, so
 * tests pass them what body_of returns, while is_packet and packet_session look at the packet from
 * its first byte. The cut tests then hand shorter prefixes of the same body to the decoder, which
 * fixes which cuts are refused and which merely lose an optional tail. Hash values and the reading
 * primitives are pinned separately, since a round trip alone would not notice both directions
 * changing together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/zknet/hash.h"
#include "net/zknet/packets.h"

using namespace zknet;

namespace {

// The packet must hold at least packet_header_bytes bytes, or the range would run backwards. The
// body is a copy, so it outlives the temporary that encode returns.
std::vector<uint8_t> body_of(const std::vector<uint8_t>& packet) {
  return std::vector<uint8_t>(packet.begin() + packet_header_bytes, packet.end());
}

}  // namespace

TEST(Hash64, Vectors) {
  // Empty input has a hash of its own, and a null pointer is accepted with length 0.
  EXPECT_EQ(hash64(nullptr, 0), 0xda812a146f668251ull);
  EXPECT_EQ(hash64(reinterpret_cast<const uint8_t*>("abc"), 3), 0x96139c2953406ad8ull);
  uint8_t forty[40];
  for (int i = 0; i < 40; ++i) forty[i] = uint8_t(i);
  EXPECT_EQ(hash64(forty, 40), 0xba33de99b4cec1f1ull);
}

TEST(Primitives, LittleEndianAndCutTexts) {
  std::vector<uint8_t> v;
  put_u8(v, 0xAB);
  put_u32(v, 0x11223344);
  put_u64(v, 0x8877665544332211ull);
  put_text(v, std::string(300, 'x'));
  // One byte, four, eight, then a length byte and the text: 269 in all. The length has to fit one
  // byte, so 255 of the 300 letters are kept.
  ASSERT_EQ(v.size(), 1 + 4 + 8 + 1 + 255u);
  EXPECT_EQ(v[1], 0x44);
  // The u32 fills indices 1 to 4 as 44 33 22 11, so its highest byte comes last; the u64 follows
  // at 5 to 12.
  EXPECT_EQ(v[4], 0x11);
  EXPECT_EQ(v[5], 0x11);  // low half first
  EXPECT_EQ(v[12], 0x88);
  EXPECT_EQ(v[13], 255);

  // Values carry no type tags, so they must be read in the order they were written.
  Reader r(v.data(), v.size());
  EXPECT_EQ(r.u8(), 0xAB);
  EXPECT_EQ(read_u32(r), 0x11223344u);
  EXPECT_EQ(read_u64(r), 0x8877665544332211ull);
  EXPECT_EQ(read_text(r), std::string(255, 'x'));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.left(), 0u);

  const std::vector<uint8_t> head = packet_head(p_ack, 0x0102030405060708ull);
  // The header is 13 bytes: four of magic, the type at index 4 and the session at 5 to 12, low
  // byte first.
  ASSERT_EQ(head.size(), packet_header_bytes);
  EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "ZKNP");
  EXPECT_EQ(head[4], p_ack);
  EXPECT_EQ(head[5], 0x08);
  EXPECT_EQ(packet_session(head.data()), 0x0102030405060708ull);
}

TEST(Primitives, ShortReads) {
  struct cut_case {
    const char* what;
    std::vector<uint8_t> bytes;
    int kind;  // 0 u32, 1 u64, 2 text
    // A failed integer read uses up what was there, but a text whose length runs past the end uses
    // up only its length byte: {5, 'a', 'b'} leaves 2.
    size_t left_after;
  };
  const cut_case cases[] = {
      {"u32 of 3", {1, 2, 3}, 0, 0},
      {"u64 of 7", {1, 2, 3, 4, 5, 6, 7}, 1, 0},
      {"text without bytes", {5, 'a', 'b'}, 2, 2},
      {"text without length", {}, 2, 0},
  };
  for (const auto& c : cases) {
    Reader r(c.bytes.data(), c.bytes.size());
    if (c.kind == 0) {
      EXPECT_EQ(read_u32(r), 0u) << c.what;
    } else if (c.kind == 1) {
      EXPECT_EQ(read_u64(r), 0u) << c.what;
    } else if (c.kind == 2) {
      EXPECT_EQ(read_text(r), "") << c.what;
    }
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.left(), c.left_after) << c.what;
    // Once failed, nothing moves and everything reads as nothing.
    const size_t left = r.left();
    // In the text case two bytes are still left, so a reader that forgot its failure would give
    // 'a' here instead of 0.
    EXPECT_EQ(r.u8(), 0);
    EXPECT_EQ(read_text(r), "");
    EXPECT_EQ(r.left(), left) << c.what;
  }
}

TEST(Packets, IsPacket) {
  std::vector<uint8_t> p = packet_head(p_start, 7);
  EXPECT_TRUE(is_packet(p.data(), p.size()));
  EXPECT_FALSE(is_packet(p.data(), 12));  // begins with the magic, one byte short
  p[0] = 'z';
  // The length is right again, so only the changed letter can cause this refusal: the magic is
  // compared with its case.
  EXPECT_FALSE(is_packet(p.data(), p.size()));
}

TEST(Packets, HelloRoundTripAndCuts) {
  Hello h;
  h.game = "zk2";
  h.version = "v0.1.16";
  h.content_hash = 0x1234567890abcdefull;
  h.name = "ALICE";
  h.delay = 3;
  h.extra = "S12";
  const std::vector<uint8_t> p = encode(99, h);
  EXPECT_EQ(p[4], p_hello);
  EXPECT_EQ(packet_session(p.data()), 99u);
  const std::vector<uint8_t> b = body_of(p);
  Hello g;
  ASSERT_TRUE(decode(b.data(), b.size(), g));
  // The test leaves h.protocol alone, so the 2 comes from the default.
  EXPECT_EQ(g.protocol, 2);
  EXPECT_EQ(g.game, "zk2");
  EXPECT_EQ(g.version, "v0.1.16");
  EXPECT_EQ(g.content_hash, h.content_hash);
  EXPECT_EQ(g.name, "ALICE");
  EXPECT_EQ(g.delay, 3);
  EXPECT_EQ(g.extra, "S12");

  // Up to and including the delay byte everything is needed.
  const size_t to_delay = 2 + 4 + 8 + 8 + 6 + 1;
  // Protocol 2, game 1+3, version 1+7, hash 8, name 1+5 and delay 1 make 29, so the refused
  // lengths are 0 to 28.
  for (size_t n = 0; n < to_delay; ++n) EXPECT_FALSE(decode(b.data(), n, g)) << n;
  // An extra text cut short is taken as empty; an absent one too.
  for (size_t n = to_delay; n < b.size(); ++n) {
    // The body is 33 bytes. At 29 the extra text's length byte is absent; from 30 to 32 it
    // promises 3 letters and 0 to 2 are there. As g is reused, the decoder must also clear the
    // earlier "S12".
    ASSERT_TRUE(decode(b.data(), n, g)) << n;
    EXPECT_EQ(g.extra, "") << n;
  }
  h.extra.clear();
  // With both optional texts empty, not even their length bytes are written.
  EXPECT_EQ(encode(99, h).size(), packet_header_bytes + to_delay);

  // The test text follows the extra text, written (empty) for it; cut
  // short, it reads as empty and the extra stays.
  for (const char* extra : {"", "S12"}) {
    h.extra = extra;
    h.test = "KO2@0-9";
    const std::vector<uint8_t> t = body_of(encode(99, h));
    EXPECT_EQ(t.size(), to_delay + 1 + h.extra.size() + 1 + 7);
    ASSERT_TRUE(decode(t.data(), t.size(), g));
    EXPECT_EQ(g.extra, extra);
    EXPECT_EQ(g.test, "KO2@0-9");
    // The length byte still says 7 but six letters remain, so only the last text is lost.
    ASSERT_TRUE(decode(t.data(), t.size() - 1, g));
    EXPECT_EQ(g.extra, extra);
    EXPECT_EQ(g.test, "");
  }
}

TEST(Packets, WelcomeChunkCounts) {
  for (uint32_t n : {0u, 1024u, 1025u}) {
    // The chunk count rounds up: 1024 bytes give 2047 / 1024 = 1, 1025 give 2048 / 1024 = 2, and
    // an empty blob needs none.
    Welcome w{"BOB", n, (n + 1023) / 1024, 0xfeedfacecafebeefull, "", ""};
    const std::vector<uint8_t> b = body_of(encode(5, w));
    Welcome g;
    ASSERT_TRUE(decode(b.data(), b.size(), g));
    EXPECT_EQ(g.name, "BOB");
    EXPECT_EQ(g.blob_bytes, n);
    EXPECT_EQ(g.chunks, n == 0 ? 0u : n == 1024 ? 1u : 2u);
    EXPECT_EQ(g.token, 0xfeedfacecafebeefull);
    EXPECT_EQ(g.extra, "");
    // Without optional texts the body ends at the token, so every shorter length lacks a required
    // field.
    for (size_t k = 0; k < b.size(); ++k) EXPECT_FALSE(decode(b.data(), k, g)) << k;
  }
  Welcome w{"BOB", 10, 1, 1, "R", ""};
  const std::vector<uint8_t> b = body_of(encode(5, w));
  Welcome g;
  ASSERT_TRUE(decode(b.data(), b.size(), g));
  EXPECT_EQ(g.extra, "R");
  ASSERT_TRUE(decode(b.data(), b.size() - 1, g));  // extra cut short
  EXPECT_EQ(g.extra, "");
  // The welcome is still accepted, but cut tells a damaged tail from one that was left out.
  EXPECT_TRUE(g.cut);
  const std::vector<uint8_t> t = body_of(encode(5, Welcome{"BOB", 10, 1, 1, "", "KO1@5-6"}));
  ASSERT_TRUE(decode(t.data(), t.size(), g));
  EXPECT_EQ(g.extra, "");
  EXPECT_EQ(g.test, "KO1@5-6");
  ASSERT_TRUE(decode(t.data(), t.size() - 1, g));  // test cut short
  EXPECT_EQ(g.test, "");
  EXPECT_TRUE(g.cut);
  EXPECT_FALSE(g.decided);

  // The host's decision follows the test text, both texts before it written
  // (empty) for it. Cut anywhere but at the end of a text before it, the
  // welcome reads as cut; there, as an older host's without a decision.
  const size_t to_token = 1 + 3 + 4 + 4 + 8;
  for (const char* guest : {"T2", ""}) {
    Welcome d{"BOB", 10, 1, 1, "", guest[0] ? "T1" : ""};
    d.decided = true;
    d.host_test = "T1";
    d.guest_test = guest;
    const std::vector<uint8_t> e = body_of(encode(5, d));
    // The sum has room for four length bytes and the letters, with no flag byte: the decision
    // shows by its two texts being there. That is 30 bytes with guest "T2" and 26 with an empty
    // guest.
    ASSERT_EQ(e.size(), to_token + 1 + 1 + d.test.size() + 1 + 2 + 1 + d.guest_test.size());
    ASSERT_TRUE(decode(e.data(), e.size(), g));
    EXPECT_TRUE(g.decided && !g.cut);
    EXPECT_EQ(g.test, d.test);
    EXPECT_EQ(g.host_test, "T1");
    EXPECT_EQ(g.guest_test, guest);
    for (size_t k = to_token; k < e.size(); ++k) {
      ASSERT_TRUE(decode(e.data(), k, g)) << k;
      // With "T2" the whole-looking ends are 20, 21 and 24. Length 27, after the host's text
      // alone, counts as cut, since half a decision must not be used.
      const bool at_a_text_end = k == to_token || k == to_token + 1 || k == to_token + 2 + d.test.size();
      EXPECT_EQ(g.cut, !at_a_text_end) << k;
      EXPECT_FALSE(g.decided) << k;
    }
  }
}

TEST(Packets, SmallBodiesRoundTripAndCuts) {
  {
    const std::vector<uint8_t> b = body_of(encode(1, Refusal{3, "v0.1.16"}));
    Refusal f;
    ASSERT_TRUE(decode(b.data(), b.size(), f));
    EXPECT_EQ(f.reason, 3);
    EXPECT_EQ(f.version, "v0.1.16");
    // The version is required here, unlike the trailing texts of a Hello, so a shortened one
    // refuses the packet.
    for (size_t k = 0; k < b.size(); ++k) EXPECT_FALSE(decode(b.data(), k, f)) << k;
  }
  {
    const uint8_t data[3] = {7, 8, 9};
    const std::vector<uint8_t> b = body_of(encode(1, Chunk{1, 3, data}));
    Chunk c;
    ASSERT_TRUE(decode(b.data(), b.size(), c));
    EXPECT_EQ(c.index, 1u);
    EXPECT_EQ(c.length, 3);
    EXPECT_EQ(std::memcmp(c.data, data, 3), 0);
    // The chunk's length still says 3, so missing data is refused rather than delivered short.
    for (size_t k = 0; k < b.size(); ++k) EXPECT_FALSE(decode(b.data(), k, c)) << k;
  }
  {
    const std::vector<uint8_t> b = body_of(encode(1, Ack{17, 0x0123456789ull}));
    Ack a;
    ASSERT_TRUE(decode(b.data(), b.size(), a));
    EXPECT_EQ(a.in_row, 17u);
    EXPECT_EQ(a.token, 0x0123456789ull);
    for (size_t k = 0; k < b.size(); ++k) EXPECT_FALSE(decode(b.data(), k, a)) << k;
  }
  {
    const std::vector<uint8_t> b = body_of(encode(1, Ready{42}));
    Ready a;
    ASSERT_TRUE(decode(b.data(), b.size(), a));
    EXPECT_EQ(a.token, 42u);
    for (size_t k = 0; k < b.size(); ++k) EXPECT_FALSE(decode(b.data(), k, a)) << k;
  }
  {
    EXPECT_EQ(encode(1, Quit{}).size(), packet_header_bytes);
    const std::vector<uint8_t> b = body_of(encode(1, Quit{2, true}));
    Quit q;
    ASSERT_TRUE(decode(b.data(), b.size(), q));
    EXPECT_TRUE(q.has_reason);
    EXPECT_EQ(q.reason, 2);
    // An empty body is a valid quit without a reason; has_reason must be reset, as q still holds
    // the earlier one.
    ASSERT_TRUE(decode(b.data(), 0, q));
    EXPECT_FALSE(q.has_reason);
  }
  EXPECT_EQ(packet_head(p_start, 1).size(), packet_header_bytes);
}

TEST(Packets, InputsRoundTripAndCuts) {
  Inputs in;
  in.received = 300;
  in.frame = 301;
  in.advantage = -7;
  in.now = 0xDEADBEEF;
  in.echo = 12345;
  in.since = 60000;
  in.hash_frame = 240;
  in.hash = 0x0102030405060708ull;
  in.first = 290;
  in.words = {0x0101, 0x0380, 0xFFFF};
  in.room = 2;
  const std::vector<uint8_t> p = encode(77, in);
  // The fixed part is 51 bytes including the header, and each word adds 2, giving 57.
  EXPECT_EQ(p.size(), 51 + 2 * 3u);
  const std::vector<uint8_t> b = body_of(p);
  Inputs g;
  ASSERT_TRUE(decode(b.data(), b.size(), g));
  EXPECT_EQ(g.received, 300u);
  EXPECT_EQ(g.frame, 301u);
  EXPECT_EQ(g.advantage, -7);
  EXPECT_EQ(g.reserved, 0);
  EXPECT_EQ(g.now, 0xDEADBEEFu);
  EXPECT_EQ(g.echo, 12345u);
  EXPECT_EQ(g.since, 60000);
  EXPECT_EQ(g.hash_frame, 240u);
  EXPECT_EQ(g.hash, 0x0102030405060708ull);
  EXPECT_EQ(g.first, 290u);
  EXPECT_EQ(g.words, in.words);
  EXPECT_TRUE(g.has_room);
  EXPECT_EQ(g.room, 2);

  // Cut after the words: used, without the room byte.
  Inputs cut;
  // The room byte is last, so losing one byte loses only that.
  ASSERT_TRUE(decode(b.data(), b.size() - 1, cut));
  EXPECT_FALSE(cut.has_room);
  EXPECT_EQ(cut.words, in.words);
  // Cut anywhere before (inside the hash field, say): dropped, `out` untouched.
  Inputs kept;
  kept.frame = 5;
  // The body has 44 bytes and k stops at 42, because 43 is the accepted cut above.
  for (size_t k = 0; k + 1 < b.size(); ++k) {
    ASSERT_FALSE(decode(b.data(), k, kept)) << k;
    EXPECT_EQ(kept.frame, 5u);
  }

  // No words to repeat: count 0, and the room byte still goes.
  Inputs none;
  none.room = 255;
  const std::vector<uint8_t> q = encode(77, none);
  EXPECT_EQ(q.size(), 51u);
  // Index 49 is the word count and 50 the room byte, which directly follows when there are no
  // words.
  EXPECT_EQ(q[49], 0);
  EXPECT_EQ(q[50], 255);

  Inputs many;
  many.words.assign(300, 1);
  // Of 300 words 240 are sent, which keeps the count within its single byte: 51 + 480 = 531 bytes.
  EXPECT_EQ(encode(77, many).size(), 51 + 2 * 240u);
}
