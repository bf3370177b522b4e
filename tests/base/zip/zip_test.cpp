/*
 * Builds small zip archives in memory, many of them damaged on purpose, and checks what the reader
 * makes of them. parse() or open() reads the directory and refuses an archive whose structure
 * doesn't hold; extract() then checks a single member and reports a zip_status. The tests
 * therefore separate damage that must fail the whole archive from damage that shows only on
 * unpacking. The last tests feed cut and mutated archives to the fuzz harness, where returning
 * without a crash is the whole result.
 */
#include "base/zip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "base/files.h"
#include "base/zip/fuzz_zip.h"
#include "base/zip/zip_writer.h"

namespace {

using test_zip::entry;

// The process id keeps test processes running side by side from using each other's files.
std::string temp_path(const char* name) {
  return std::string(::testing::TempDir()) + "/zk_zip_" + std::to_string(getpid()) + "_" + name;
}

TEST(Zip, StoredDeflatedAndFoldersRoundTrip) {
  auto a = test_zip::pattern(5000, 1), b = test_zip::pattern(300, 2);
  std::vector<uint8_t> empty;
  // The flag chooses deflate, which reads back as method 8, or plain storage. Members are listed
  // in the order written, by the last part of their path: "roms/a.bin" becomes "a.bin".
  auto bytes = test_zip::build({{"roms/a.bin", a, true}, {"b.bin", b, false}, {"dir/sub/empty", empty, true}});
  std::string path = temp_path("ok.zip");
  ASSERT_TRUE(write_file_atomic(path, bytes.data(), bytes.size()));
  zip_archive z;
  ASSERT_TRUE(z.open(path));
  ASSERT_EQ(z.members().size(), 3u);
  EXPECT_EQ(z.members()[0].name, "a.bin");
  EXPECT_EQ(z.members()[0].method, 8);
  EXPECT_EQ(z.members()[1].name, "b.bin");
  EXPECT_EQ(z.members()[2].name, "empty");
  std::vector<uint8_t> out;
  ASSERT_EQ(z.extract(z.members()[0], out), zip_status::ok);
  EXPECT_EQ(out, a);
  ASSERT_EQ(z.extract(z.members()[1], out), zip_status::ok);
  EXPECT_EQ(out, b);
  // After the 5000-byte member the buffer holds only 300 bytes but must keep its larger
  // allocation.
  EXPECT_GE(out.capacity(), a.size()) << "the buffer is reused";
  ASSERT_EQ(z.extract(z.members()[2], out), zip_status::ok);
  EXPECT_TRUE(out.empty());
  std::remove(path.c_str());
}

TEST(Zip, FileSizeLimits) {
  zip_archive z;
  EXPECT_FALSE(z.open(temp_path("does_not_exist.zip")));
  // The end record alone takes 22 bytes, so 21 can't hold one, while exactly 22 is a valid archive
  // with no members.
  std::vector<uint8_t> tiny(21, 0);
  EXPECT_FALSE(z.parse(tiny));
  auto just_end = test_zip::build({});
  ASSERT_EQ(just_end.size(), 22u);
  EXPECT_TRUE(z.parse(just_end));
  EXPECT_TRUE(z.members().empty());

  // One byte over 256 MB is refused before anything is read (a sparse file).
  std::string path = temp_path("huge.zip");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), off_t(zip_archive::max_file + 1)), 0);
  std::fclose(f);
  EXPECT_FALSE(z.open(path));
  std::remove(path.c_str());
}

TEST(Zip, CommentsUpToTheLimit) {
  auto data = test_zip::pattern(100, 3);
  zip_archive z;
  // 65,535 is the most the record's 16-bit comment length can state. The record then starts 22 +
  // 65,535 = 65,557 bytes before the end, the furthest back the search has to look.
  EXPECT_TRUE(z.parse(test_zip::build({{"x", data}}, std::string(65535, 'c'))));
  EXPECT_EQ(z.members().size(), 1u);
  // The end record 65,536 bytes before the end is out of the search.
  auto far = test_zip::build({{"x", data}}, std::string(65535, 'c'));
  far.push_back('c');
  EXPECT_FALSE(z.parse(far));
}

TEST(Zip, HostileDirectories) {
  auto data = test_zip::pattern(64, 4);
  auto good = test_zip::build({{"x", data}});
  // Without a comment the end record is the last 22 bytes. In it, the entry count is at +10 and
  // the directory offset at +16.
  const size_t end = good.size() - 22;
  struct damage {
    const char* what;
    size_t at;
    uint32_t value;
    int width;
  } cases[] = {
      {"directory offset past the end", end + 16, 0xFFFFFFF0u, 4},
      {"directory offset at the end record", end + 16, uint32_t(end), 4},
      {"more entries than written", end + 10, 2, 2},
      {"entry count 65535", end + 10, 0xFFFF, 2},
  };
  for (const auto& c : cases) {
    auto bad = good;
    // Zip fields are little-endian, low byte first: the count 2 in a width of 2 is written as 02
    // 00.
    for (int i = 0; i < c.width; ++i) bad[c.at + i] = uint8_t(c.value >> (8 * i));
    zip_archive z;
    EXPECT_FALSE(z.parse(bad)) << c.what;
    EXPECT_TRUE(z.members().empty()) << c.what;
  }
  // A name, an extra field or a comment running past the end of the file.
  const size_t dir = good.size() - 22 - (46 + 1);
  for (size_t field : {28u, 30u, 32u}) {
    auto bad = good;
    bad[dir + field] = 0xFF, bad[dir + field + 1] = 0xFF;
    zip_archive z;
    EXPECT_FALSE(z.parse(bad)) << "length at +" << field;
  }
}

TEST(Zip, MemberStatuses) {
  auto data = test_zip::pattern(4096, 5);
  struct row {
    const char* what;
    entry e;
    uint32_t limit;
    zip_status want;
  };
  entry wrong_crc{"a", data};
  // The set_ flags go with fields that are to be written with a false value in place of the true
  // one.
  wrong_crc.set_crc = true, wrong_crc.crc = 0x12345678;
  entry huge_csize{"a", data};
  // Data behind a 30-byte local header and a one-byte name starts at 31. In 32 bits, 31 +
  // 0xFFFFFFF0 wraps to 15 and would pass for a position inside the file.
  huge_csize.set_csize = true, huge_csize.csize = 0xFFFFFFF0u;
  entry bad_offset{"a", data};
  bad_offset.set_offset = true, bad_offset.offset = 0xFFFFFFFFu;
  entry mid_offset{"a", data};
  mid_offset.set_offset = true, mid_offset.offset = 10;  // no local header there
  entry too_big{"a", data};
  too_big.set_size = true, too_big.size = 0xFFFFFFFFu;
  entry method{"a", data};
  method.method_override = 12;
  entry stored_sizes{"a", data, false};
  // A stored member is copied as it is, so its two sizes must agree. 4096 against 100 is reported
  // as bad_method, not as bad_data.
  stored_sizes.set_size = true, stored_sizes.size = 100;
  entry short_size{"a", data};
  short_size.set_size = true, short_size.size = 100;  // inflate yields more
  entry long_size{"a", data};
  long_size.set_size = true, long_size.size = 5000;  // inflate yields less
  const row rows[] = {
      {"ok", entry{"a", data}, zip_archive::default_member_limit, zip_status::ok},
      {"wrong crc", wrong_crc, zip_archive::default_member_limit, zip_status::bad_crc},
      {"compressed size near 4 GB", huge_csize, zip_archive::default_member_limit, zip_status::bad_header},
      {"local header past the end", bad_offset, zip_archive::default_member_limit, zip_status::bad_header},
      {"no local header at the offset", mid_offset, zip_archive::default_member_limit, zip_status::bad_header},
      {"size over the limit", too_big, zip_archive::default_member_limit, zip_status::too_big},
      {"size over a small limit", entry{"a", data}, 4095, zip_status::too_big},
      {"unknown method", method, zip_archive::default_member_limit, zip_status::bad_method},
      {"stored with two sizes", stored_sizes, zip_archive::default_member_limit, zip_status::bad_method},
      {"deflate longer than said", short_size, zip_archive::default_member_limit, zip_status::bad_data},
      {"deflate shorter than said", long_size, zip_archive::default_member_limit, zip_status::bad_data},
  };
  for (const auto& r : rows) {
    zip_archive z;
    // The directory itself is sound in these rows, so parse() accepts them all and the fault has
    // to come from extract().
    ASSERT_TRUE(z.parse(test_zip::build({r.e}))) << r.what;
    std::vector<uint8_t> out;
    EXPECT_EQ(z.extract(z.members()[0], out, r.limit), r.want) << r.what;
  }
  // Broken deflate data.
  auto bytes = test_zip::build({{"a", data}});
  // These bytes lie behind the local header, in the compressed data, so the directory still
  // parses. The status is left open because the damage may break the deflate stream or only change
  // the checksum.
  for (size_t i = 40; i < 60; ++i) bytes[i] ^= 0x5A;
  zip_archive z;
  ASSERT_TRUE(z.parse(bytes));
  std::vector<uint8_t> out;
  EXPECT_NE(z.extract(z.members()[0], out), zip_status::ok);
}

TEST(Zip, TruncatedArchives) {
  auto bytes = test_zip::build({{"a", test_zip::pattern(2000, 6)}, {"b", test_zip::pattern(10, 7), false}});
  // Results are ignored here: a cut at any point may be refused but must not read past the
  // shortened data.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    fuzz_zip_one(part.data(), part.size());
  }
  // The directory kept, the data cut short: members point past the end.
  std::vector<uint8_t> out;
  zip_archive z;
  ASSERT_TRUE(z.parse(bytes));
  EXPECT_EQ(z.extract(z.members()[0], out), zip_status::ok);
}

// The fuzz harness over mutations of a valid archive.
TEST(Zip, MutatedInputsNeverCrash) {
  auto base = test_zip::build({{"dir/a.bin", test_zip::pattern(3000, 8)},
                               {"b.bin", test_zip::pattern(200, 9), false},
                               {"c.bin", std::vector<uint8_t>(1000, 7)}},
                              "comment");
  // The fixed seed gives the same mutations on every run, so a crash can be repeated.
  std::mt19937 rng(1234);
  // Values at the edges of signed, unsigned and 16-bit ranges, where sums of offsets and sizes
  // tend to wrap.
  const uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 0xFFFF, 22, 46};
  for (int n = 0; n < 4000; ++n) {
    auto m = base;
    int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      size_t at = rng() % m.size();
      switch (rng() % 4) {
        case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: m[at] = uint8_t(rng()); break;
        case 2:
          // Four bytes are written, so an edit too near the end is dropped.
          if (at + 4 <= m.size()) {
            uint32_t v = extremes[rng() % (sizeof extremes / sizeof extremes[0])];
            for (int i = 0; i < 4; ++i) m[at + i] = uint8_t(v >> (8 * i));
          }
          break;
        default: m.resize(at); break;
      }
      // A cut at 0 empties the archive, and the next edit would then take a remainder by zero when
      // choosing its position.
      if (m.empty()) break;
    }
    fuzz_zip_one(m.data(), m.size());
  }
  SUCCEED();
}

}  // namespace
