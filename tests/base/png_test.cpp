// PNG files decode to the pixels they were made from.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "base/png.h"
#include "support/temp_folder.h"

TEST(Png, RoundTripWithAndWithoutAlpha) {
  const int w = 7, h = 3;
  std::vector<uint32_t> px(w * h);
  // The top byte is alpha, then red, green and blue: i = 1 gives 0x01020304 ^ 0x80FF0000 =
  // 0x81FD0304, so red is 0xFD and alpha 0x81.
  for (int i = 0; i < w * h; ++i) px[i] = uint32_t(i * 0x01020304u) ^ 0x80FF0000u;
  for (bool alpha : {false, true}) {
    const std::vector<uint8_t> file = png_bytes(px.data(), w, h, alpha);
    int x = 0, y = 0, n = 0;
    unsigned char* d = stbi_load_from_memory(file.data(), int(file.size()), &x, &y, &n, 4);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(x, w);
    EXPECT_EQ(y, h);
    // n is the channel count stored in the file. The 4 asked for above still makes d four bytes
    // per pixel, with 0xFF filled in when the file has no alpha.
    EXPECT_EQ(n, alpha ? 4 : 3);
    for (int i = 0; i < w * h; ++i) {
      EXPECT_EQ(d[4 * i], uint8_t(px[i] >> 16));
      EXPECT_EQ(d[4 * i + 1], uint8_t(px[i] >> 8));
      EXPECT_EQ(d[4 * i + 2], uint8_t(px[i]));
      EXPECT_EQ(d[4 * i + 3], alpha ? uint8_t(px[i] >> 24) : 0xFF);
    }
    stbi_image_free(d);
  }
}

TEST(Png, FailuresAreReported) {
  temp_folder tmp;
  uint32_t p = 0;
  EXPECT_TRUE(png_bytes(nullptr, 1, 1, false).empty());
  EXPECT_TRUE(png_bytes(&p, 0, 1, false).empty());
  EXPECT_FALSE(write_png(tmp / "missing/folder/x.png", &p, 1, 1, false));
  EXPECT_TRUE(write_png(tmp / "x.png", &p, 1, 1, false));
  // A successful write must leave no temporary file beside the result.
  EXPECT_FALSE(std::filesystem::exists(tmp / "x.png.tmp"));
}
