/*
 * Checks the records that carry a watched match by encoding samples, decoding them again and
 * damaging one thing at a time to see the decoder refuse. The helpers supply a Meta and a Frames
 * that are within the limits, so a failing decode can be put down to the single change a test
 * made. The encoders mostly write what they are given and the decoders enforce the limits, which
 * is why many bad records here come straight from encode. Decoded objects are reused between
 * calls, so old content would show up if a decoder left a field untouched.
 */
#include "net/zknet/watch_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "net/zknet/hash.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

using namespace zknet::watch;

namespace {

// The names, country codes and other texts are printable and short enough to survive parse_meta
// unchanged, so a round trip can be compared as JSON text.
Meta sample_meta() {
  Meta m;
  m.game = "zk2";
  m.terms = "v0.1.16 standard";
  m.content = hex(0x0123456789abcdefull);
  m.build = "v0.1.26";
  m.p1 = "ALICE";
  m.p2 = "BOB";
  m.c1 = "de";
  m.c2 = "jp";
  m.snap = true;
  return m;
}

// Stores two input words per frame, one for each player. For first = 100 and n = 3 the words are
// 0, 0x8000, 3, 0x8001, 6, 0x8002, and the hashes belong to frames 100 and 220. The second hash
// lies beyond the three frames, which decode_push accepts.
Frames sample_frames(uint32_t first, uint32_t n) {
  Frames f;
  f.id = 0x1122334455667788ull;
  f.first = first;
  for (uint32_t i = 0; i < n; ++i) {
    f.inputs.push_back(uint16_t(i * 3));
    f.inputs.push_back(uint16_t(0x8000 | i));
  }
  f.hashes = {{first, 0xdeadbeefcafef00dull}, {first + 120, 42}};
  for (int i = 0; i < 5; ++i) f.tail[i] = uint8_t(i + 1);
  return f;
}

// Every proper prefix of a record fails to decode.
template <typename F>
void every_prefix_fails(const std::vector<uint8_t>& record, F decode_it, size_t keep = 0) {
  // The pointer stays on the full record and only the length shrinks, so a decoder that reads past
  // n finds the real bytes and shows up as a success. Adding keep to n, instead of subtracting it
  // from the size, avoids unsigned wraparound when keep is the larger.
  for (size_t n = 0; n + keep < record.size(); ++n) EXPECT_FALSE(decode_it(record.data(), n)) << "cut at " << n;
}

}  // namespace

TEST(WatchRecords, HexIdsAndTheDescription) {
  EXPECT_EQ(hex(1), "0000000000000001");
  EXPECT_EQ(hex(0xFEDCBA9876543210ull), "fedcba9876543210");
  // The set drops duplicates, so a size of 100 means no id repeated. Zero must not be drawn
  // because decode refuses it as an id.
  std::set<uint64_t> ids;
  for (int i = 0; i < 100; ++i) ids.insert(new_match_id());
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.count(0), 0u);

  Meta m = sample_meta();
  m.p2 = "B\"O\\B";
  EXPECT_EQ(meta_json(m),
            "{\"game\":\"zk2\",\"terms\":\"v0.1.16 standard\",\"content\":\"0123456789abcdef\",\"build\":\"v0.1.26\","
            "\"p1\":\"ALICE\",\"p2\":\"B\\\"O\\\\B\",\"c1\":\"de\",\"c2\":\"jp\",\"snap\":1}");
  m.snap = false;
  // The last 11 characters are the c2 member and the closing brace, so nothing can have been
  // written after c2.
  EXPECT_EQ(meta_json(m).substr(meta_json(m).size() - 11), ",\"c2\":\"jp\"}") << "no snap member when false";

  Meta back;
  ASSERT_TRUE(parse_meta(meta_json(sample_meta()), back));
  EXPECT_EQ(meta_json(back), meta_json(sample_meta()));
  // One input covers several rules: p1 has 12 characters and is cut to 10, c1 is cut to 2, and
  // terms and build have types other than string. back still holds the sample's values, so the
  // empty strings below prove that old content is cleared.
  ASSERT_TRUE(parse_meta(R"({"game":"zk2","p1":"TWELVE CHARS","c1":"deu","p2":"caf\u00e9\u0001","snap":true,
                             "terms":7,"build":["x"]})",
                         back));
  EXPECT_EQ(back.p1, "TWELVE CHA");
  EXPECT_EQ(back.c1, "de");
  EXPECT_EQ(back.p2, "caf?") << "only printable ASCII stays (an escaped letter beyond it reads as ?)";
  EXPECT_FALSE(back.snap) << "true is no number 1";
  EXPECT_EQ(back.terms, "");
  EXPECT_EQ(back.build, "");
  EXPECT_EQ(back.content, "") << "every field is overwritten";
  EXPECT_FALSE(parse_meta("{\"game\":\"\\u0001\x01\xc3\xa9\"}", back)) << "nothing printable";
  // The game is the one member that must be there; a player's name alone is not enough.
  EXPECT_FALSE(parse_meta(R"({"p1":"A"})", back));
  EXPECT_FALSE(parse_meta(R"(["zk2"])", back));
  EXPECT_FALSE(parse_meta("{", back));
}

TEST(WatchRecords, StartRoundTripAndLimits) {
  Start s;
  s.id = 77;
  s.meta = sample_meta();
  s.blob = {1, 2, 3, 4, 5};
  std::vector<uint8_t> r = encode(s);
  // The header takes 14 bytes: four of magic, the kind at 4, the version at 5 and the id from 6 to
  // 13. The description's length follows at 14, low byte first.
  EXPECT_EQ(std::string(r.begin(), r.begin() + 4), "ZKW1");
  EXPECT_EQ(r[4], kind_start);
  EXPECT_EQ(r[5], 1);
  Start back;
  ASSERT_TRUE(decode(r.data(), r.size(), back));
  EXPECT_EQ(back.id, 77u);
  EXPECT_EQ(back.blob, s.blob);
  EXPECT_EQ(back.meta.p2, "BOB");
  std::vector<uint8_t> longer = r;
  longer.push_back(9);
  EXPECT_TRUE(decode(longer.data(), longer.size(), back)) << "bytes after the blob are ignored";
  every_prefix_fails(r, [&](const uint8_t* d, size_t n) { return decode(d, n, back); });

  // Each record is built on the spot from the good r or s, so it differs in one respect. The first
  // three patch a header byte; the others encode a changed Start, since encode writes these
  // without complaint.
  struct {
    const char* what;
    std::vector<uint8_t> record;
  } bad[] = {
      {"version 2",
       [&] {
         auto v = r;
         v[5] = 2;
         return v;
       }()},
      {"another kind",
       [&] {
         auto v = r;
         v[4] = kind_frames;
         return v;
       }()},
      {"another magic",
       [&] {
         auto v = r;
         v[3] = '2';
         return v;
       }()},
      {"id 0",
       [&] {
         Start z = s;
         z.id = 0;
         return encode(z);
       }()},
      {"no game",
       [&] {
         Start z = s;
         // Control characters are not kept, so the game reads as empty and the description is
         // refused.
         z.meta.game = "\x01\x02";
         return encode(z);
       }()},
      {"a blob over 4 MiB",
       [&] {
         Start z = s;
         z.blob.assign(max_blob + 1, 0);
         return encode(z);
       }()},
  };
  for (const auto& b : bad) EXPECT_FALSE(decode(b.record.data(), b.record.size(), back)) << b.what;
  Start big = s;
  // Exactly max_blob bytes still pass; the table above has the same blob one byte longer.
  big.blob.assign(max_blob, 7);
  r = encode(big);
  EXPECT_TRUE(decode(r.data(), r.size(), back));
  // A blob length beyond the bytes there.
  r = encode(s);
  // The five blob bytes end the record, so size - 6 is the last byte of the length before them.
  // Raising it claims more bytes than follow.
  r[r.size() - 6] = 6;
  EXPECT_FALSE(decode(r.data(), r.size(), back));
  // A description over 4,096 bytes is cut, which leaves no JSON.
  Start wordy = s;
  wordy.meta.terms.assign(5000, 't');
  r = encode(wordy);
  EXPECT_EQ(r[14] | r[15] << 8, 4096);
  EXPECT_FALSE(decode(r.data(), r.size(), back));
}

TEST(WatchRecords, FramesAndReplies) {
  const Frames f = sample_frames(100, 3);
  std::vector<uint8_t> r = encode_push(f);
  // The sum is 14 header bytes, 8 before the inputs, 3 frames of 2 words of 2 bytes, 2 for the
  // number of hash pairs, 2 pairs of 4 + 8 bytes, and the 5 tail bytes.
  EXPECT_EQ(r.size(), 14u + 8 + 12 + 2 + 24 + 5);
  Frames back;
  ASSERT_TRUE(decode_push(r.data(), r.size(), back));
  EXPECT_EQ(back.id, f.id);
  EXPECT_EQ(back.first, 100u);
  EXPECT_EQ(back.inputs, f.inputs);
  EXPECT_EQ(back.hashes, f.hashes);
  EXPECT_EQ(std::vector<uint8_t>(back.tail, back.tail + 5), std::vector<uint8_t>({1, 2, 3, 4, 5}));
  every_prefix_fails(r, [&](const uint8_t* d, size_t n) { return decode_push(d, n, back); });
  // Decoded once more so that back holds the result of a record lacking just its last byte. The
  // whole tail is then zero, not only the byte that was cut.
  ASSERT_FALSE(decode_push(r.data(), r.size() - 1, back));
  EXPECT_EQ(std::vector<uint8_t>(back.tail, back.tail + 5), std::vector<uint8_t>(5, 0)) << "a missing tail is zero";

  // The count and the end of the range are limited separately: 499990 + 10 = 500000 passes, while
  // 499990 + 11 = 500001 fails although 11 frames are few.
  struct {
    uint32_t first, n;
    bool ok;
  } sizes[] = {{0, max_push_frames, true}, {0, max_push_frames + 1, false}, {499990, 10, true}, {499990, 11, false}};
  for (const auto& c : sizes) {
    r = encode_push(sample_frames(c.first, c.n));
    EXPECT_EQ(decode_push(r.data(), r.size(), back), c.ok) << c.first << "+" << c.n;
  }

  // Hash pairs: at most 65,535 are written.
  Frames many = sample_frames(0, 1);
  // The pairs are all equal, and they still come back one by one: duplicates are not merged. The
  // surplus is dropped by the encoder, so the record stays decodable.
  many.hashes.assign(70000, {5, 6});
  r = encode_push(many);
  ASSERT_TRUE(decode_push(r.data(), r.size(), back));
  EXPECT_EQ(back.hashes.size(), max_hash_pairs);

  Reply rep;
  rep.id = 99;
  rep.status = 2;
  rep.live = 4321;
  rep.watchers = 12;
  // These frames carry the sample's own id, not 99, which shows below that a reply's record keeps
  // a single id.
  rep.frames = sample_frames(4000, 2);
  r = encode_reply(rep);
  Reply rb;
  ASSERT_TRUE(decode_reply(r.data(), r.size(), rb));
  EXPECT_EQ(rb.id, 99u);
  EXPECT_EQ(rb.frames.id, 99u) << "the frames take the reply's id";
  EXPECT_EQ(rb.status, 2);
  EXPECT_EQ(rb.live, 4321u);
  EXPECT_EQ(rb.watchers, 12u);
  EXPECT_EQ(rb.frames.inputs, rep.frames.inputs);
  EXPECT_EQ(rb.frames.tail[4], 5);
  EXPECT_EQ(r[14 + 9 + 5], 0xFF) << "the reserved bytes";
  every_prefix_fails(r, [&](const uint8_t* d, size_t n) { return decode_reply(d, n, rb); });
  rep.frames = sample_frames(0, max_reply_frames);
  r = encode_reply(rep);
  EXPECT_TRUE(decode_reply(r.data(), r.size(), rb));
  rep.frames = sample_frames(0, max_reply_frames + 1);
  r = encode_reply(rep);
  EXPECT_FALSE(decode_reply(r.data(), r.size(), rb));
  // Back to one frame, so that the live frame is the only value out of range.
  rep.frames = sample_frames(0, 1);
  rep.live = max_frame + 1;
  r = encode_reply(rep);
  EXPECT_FALSE(decode_reply(r.data(), r.size(), rb));
  EXPECT_FALSE(decode_push(r.data(), r.size(), back)) << "a reply is no push";
}

TEST(WatchRecords, Snapshots) {
  Snap s;
  s.id = 5;
  s.frame = 1234;
  s.format = 0xABCD;
  s.state.resize(300000);
  // Runs of 200 zeros alternate with 51 changing bytes: easy to pack, yet not uniform, so
  // misplaced bytes would be noticed.
  for (size_t i = 0; i < s.state.size(); ++i) s.state[i] = uint8_t(i % 251 < 200 ? 0 : i);
  s.extra = {9, 8, 7};
  // decode_snap hands this hash back without comparing it with the state, as it is not told how
  // many bytes to skip. Spectator::snapshot makes that comparison.
  s.hash = state_hash(s.state.data(), s.state.size(), 24);
  std::vector<uint8_t> r = encode_snap(s, 1);
  ASSERT_FALSE(r.empty());
  EXPECT_LT(r.size(), s.state.size() / 4) << "packed";
  Snap back;
  ASSERT_TRUE(decode_snap(r.data(), r.size(), back, 0, max_state));
  EXPECT_EQ(back.state, s.state);
  EXPECT_EQ(back.extra, s.extra);
  EXPECT_EQ(back.hash, s.hash);
  EXPECT_EQ(back.format, 0xABCDu);
  uint64_t id = 0;
  uint32_t frame = 0;
  ASSERT_TRUE(snap_head(r.data(), r.size(), id, frame));
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(frame, 1234u);
  // The frame number ends at byte 18, after the 14 header bytes, so 17 bytes are one too few.
  EXPECT_FALSE(snap_head(r.data(), 17, id, frame));

  std::vector<uint8_t> longer = r;
  longer.push_back(0);
  EXPECT_FALSE(decode_snap(longer.data(), longer.size(), back, 0, max_state)) << "a byte after the packed part";
  // The last two arguments are the least and the greatest state length allowed, both inclusive, as
  // the call with the exact size for both shows.
  EXPECT_FALSE(decode_snap(r.data(), r.size(), back, s.state.size() + 1, max_state)) << "shorter than the least";
  EXPECT_FALSE(decode_snap(r.data(), r.size(), back, 0, s.state.size() - 1));
  EXPECT_TRUE(decode_snap(r.data(), r.size(), back, s.state.size(), s.state.size()));
  every_prefix_fails(r, [&](const uint8_t* d, size_t n) { return decode_snap(d, n, back, 0, max_state); });

  // Lengths that disagree with the packed stream, and a corrupt stream.
  const size_t at_s = 14 + 16, at_e = at_s + 4;
  // The change goes into the low byte of a little-endian length. 300000 ends in 0xE0 and the
  // extra's length is 3, so adding or taking 1 needs no carry. The last entry hits the packed data
  // ahead of zlib's four checksum bytes, so either the unpacking or the checksum fails.
  struct {
    const char* what;
    size_t at;
    int delta;
  } lies[] = {{"state one longer", at_s, 1},
              {"state one shorter", at_s, -1},
              {"extra one longer", at_e, 1},
              {"extra one shorter", at_e, -1},
              {"a packed byte changed", r.size() - 10, 1}};
  for (const auto& l : lies) {
    std::vector<uint8_t> v = r;
    v[l.at] = uint8_t(v[l.at] + l.delta);
    EXPECT_FALSE(decode_snap(v.data(), v.size(), back, 0, max_state)) << l.what;
  }

  Snap empty_extra = s;
  empty_extra.extra.clear();
  r = encode_snap(empty_extra, 1);
  ASSERT_TRUE(decode_snap(r.data(), r.size(), back, 0, max_state));
  EXPECT_TRUE(back.extra.empty());
  Snap nothing = s;
  nothing.state.clear();
  nothing.extra.clear();
  // With nothing to pack there is still a valid record, so an empty result from encode_snap means
  // refusal and not an empty snapshot.
  r = encode_snap(nothing, 1);
  ASSERT_TRUE(decode_snap(r.data(), r.size(), back, 0, max_state));
  EXPECT_TRUE(back.state.empty());

  Snap bad = s;
  bad.id = 0;
  EXPECT_TRUE(encode_snap(bad, 1).empty());
  bad = s;
  bad.extra.assign(max_extra + 1, 0);
  EXPECT_TRUE(encode_snap(bad, 1).empty());
  bad = s;
  // Unlike id 0 or an oversized extra, a frame out of range is not stopped by encode_snap;
  // decode_snap has to refuse it.
  bad.frame = max_frame + 1;
  r = encode_snap(bad, 1);
  EXPECT_FALSE(decode_snap(r.data(), r.size(), back, 0, max_state));
}

TEST(WatchRecords, SnapshotsArePlainZlibStreams) {
  // Python's zlib reads what encode_snap packs, and packs what decode_snap reads.
  Snap s;
  s.id = 3;
  s.frame = 10;
  for (int i = 0; i < 5000; ++i) s.state.push_back(uint8_t(i * i));
  s.extra = {'x', 'y'};
  const std::vector<uint8_t> r = encode_snap(s, 1);
  ASSERT_FALSE(r.empty());
  temp_folder tmp;
  {
    FILE* f = std::fopen((tmp / "snap").c_str(), "wb");
    std::fwrite(r.data(), 1, r.size(), f);
    std::fclose(f);
  }
  // The script unpacks from byte 42 and compares, then builds a new record: the first 30 bytes as
  // they were, new lengths, and 4000 state bytes packed at level 6 instead of 1. It writes that
  // record before exiting, and the exit code reports only the first direction.
  const std::string script =
      "import sys, zlib\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "body = zlib.decompress(d[42:])\n"
      "ok = body == bytes((i * i) & 255 for i in range(5000)) + b'xy'\n"
      "packed = zlib.compress(body[:4000], 6)\n"
      "out = d[:30] + (4000).to_bytes(4, 'little') + (0).to_bytes(4, 'little')"
      " + len(packed).to_bytes(4, 'little') + packed\n"
      "open(sys.argv[1] + '.back', 'wb').write(out)\n"
      "sys.exit(0 if ok else 1)\n";
  put_file(tmp / "check.py", script);
  ASSERT_EQ(run_child({"/usr/bin/python3", tmp / "check.py", tmp / "snap"}, {.out = tmp / "check.txt"}), 0)
      << get_file(tmp / "check.txt");
  const std::string back = get_file(tmp / "snap.back");
  Snap read;
  ASSERT_TRUE(decode_snap(reinterpret_cast<const uint8_t*>(back.data()), back.size(), read, 0, max_state));
  EXPECT_EQ(read.state, std::vector<uint8_t>(s.state.begin(), s.state.begin() + 4000));
  EXPECT_TRUE(read.extra.empty());
}

TEST(WatchRecords, StateHashInQuarters) {
  std::vector<uint8_t> state(1003);
  for (size_t i = 0; i < state.size(); ++i) state[i] = uint8_t(i * 13);
  const size_t skip = 24;
  uint64_t v = state_hash_seed;
  const size_t n = state.size() - skip;
  // 1003 - 24 leaves 979 bytes, cut at 0, 244, 489, 734 and 979, so the parts are 244, 245, 245
  // and 245 bytes long. Rounding each cut from n, not adding up a fixed quarter, leaves no byte
  // out.
  const size_t cuts[5] = {0, n / 4, n / 2, 3 * n / 4, n};
  for (int i = 0; i < 4; ++i)
    v = (v ^ zknet::hash64(state.data() + skip + cuts[i], cuts[i + 1] - cuts[i])) * 0x100000001B3ull;
  EXPECT_EQ(state_hash(state.data(), state.size(), skip), v);
  uint64_t parts = state_hash_seed;
  // Each part takes the previous result as its start value, so the four must run in order from 0
  // to 3.
  for (int i = 0; i < 4; ++i) parts = state_hash_part(state.data(), state.size(), skip, i, parts);
  EXPECT_EQ(parts, v);
  // The skipped bytes do not count; the others do.
  std::vector<uint8_t> other = state;
  other[3] ^= 1;
  EXPECT_EQ(state_hash(other.data(), other.size(), skip), v);
  // Byte 24 is the first one that counts. The change to byte 3 is still in place, but it has just
  // been shown to have no effect.
  other[skip] ^= 1;
  EXPECT_NE(state_hash(other.data(), other.size(), skip), v);
  // A state no longer than the skip hashes four empty parts.
  const uint8_t few[5] = {1, 2, 3, 4, 5};
  // The length left after the skip must stop at zero: 5 - 24 in unsigned arithmetic would be a
  // huge count.
  EXPECT_EQ(state_hash(few, 5, skip), state_hash(few, 0, skip));
  EXPECT_EQ(state_hash(state.data(), 24, skip), state_hash(few, 3, skip));
}
