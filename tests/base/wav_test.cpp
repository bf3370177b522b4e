// WAV files: the header of each format, whole sample frames, the length
// written at the end, and a file that stops at its limit instead of
// wrapping its 32-bit sizes.
#include "base/wav.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/temp_folder.h"

namespace {

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

}  // namespace

TEST(Wav, HeadersOfBothFormats) {
  struct {
    wav_format f;
    uint16_t tag, block, bits;
    uint32_t per_second;
  } cases[] = {{wav_pcm16_stereo, 1, 4, 16, 176400}, {wav_float_stereo, 3, 8, 32, 352800}};
  for (const auto& c : cases) {
    const auto a = wav_header(c.f, 1000);
    const std::string h(a.begin(), a.end());
    EXPECT_EQ(h.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(h, 4), 1036u);
    EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(h, 16), 16u);
    EXPECT_EQ(le16(h, 20), c.tag);
    EXPECT_EQ(le16(h, 22), 2);
    EXPECT_EQ(le32(h, 24), 44100u);
    EXPECT_EQ(le32(h, 28), c.per_second);
    EXPECT_EQ(le16(h, 32), c.block);
    EXPECT_EQ(le16(h, 34), c.bits);
    EXPECT_EQ(h.substr(36, 4), "data");
    EXPECT_EQ(le32(h, 40), 1000u);
  }
  // The largest file's RIFF size still fits, in whole frames.
  EXPECT_EQ(wav_writer::capacity(wav_float_stereo) % 8, 0u);
  EXPECT_LE(uint64_t(wav_writer::capacity(wav_float_stereo)) + 36, uint64_t(UINT32_MAX));
  EXPECT_GT(uint64_t(wav_writer::capacity(wav_float_stereo)) + 36 + 8, uint64_t(UINT32_MAX));
}

TEST(Wav, StopsAtItsLimitWithACorrectHeader) {
  temp_folder tmp;
  const std::string path = tmp / "a.wav";
  {
    wav_writer w;
    ASSERT_TRUE(w.open(path, wav_float_stereo, 20));  // room for two frames and a half
    const float s[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(w.append(s, 8));
    EXPECT_FALSE(w.full());
    EXPECT_FALSE(w.append(s + 2, 16));  // only one of these two frames fits
    EXPECT_TRUE(w.full());
    EXPECT_FALSE(w.append(s, 8));
    EXPECT_EQ(w.data_bytes(), 16u);
  }
  const std::string f = get_file(path);
  ASSERT_EQ(f.size(), 44u + 16u);
  EXPECT_EQ(le32(f, 4), 52u);
  EXPECT_EQ(le32(f, 40), 16u);
  float back[4];
  std::memcpy(back, f.data() + 44, 16);
  EXPECT_EQ(back[0], 1.0f);
  EXPECT_EQ(back[3], 4.0f);
  wav_writer none;
  EXPECT_FALSE(none.open(tmp / "no/such/folder.wav", wav_float_stereo));
}
