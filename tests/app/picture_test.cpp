// Picture helpers of the frame: downscaling and backdrops.
#include <gtest/gtest.h>

// stb_image for every test of this program
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "base/png.h"
#include "base/zip.h"
#include "support/other_pictures.h"
#include "support/png_bombs.h"
#include "support/temp_folder.h"

#include "app/display.h"

TEST(Picture, DownscaleIsATruncatedBoxMean) {
  // A 1488 x 1152 picture (render scale 3 for a shown scale 1) to 496 x 384.
  bitmap_rgb32 big(1488, 1152);
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x)
      big.pix(y, x) = uint32_t((x * 7 + y * 3) & 0xFF) << 16 | uint32_t((x ^ y) & 0xFF) << 8 | uint32_t(y & 0xFF);
  std::vector<uint32_t> out(496 * 384);
  downscale_picture(big, 3, out.data(), 496);
  for (int oy : {0, 100, 383})
    for (int ox : {0, 250, 495}) {
      unsigned r = 0, g = 0, b = 0;
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
          const uint32_t p = big.pix(oy * 3 + j, ox * 3 + i);
          r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, b += p & 0xFF;
        }
      EXPECT_EQ(out[size_t(oy) * 496 + size_t(ox)], 0xFF000000u | (r / 9) << 16 | (g / 9) << 8 | (b / 9))
          << ox << "," << oy;
    }
}

#include "app/board_setup.h"

TEST(Backgrounds, FirstDecodableFileOfEachNameInOrder) {
  temp_folder tmp;
  const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
  const uint32_t blue[2] = {0x800000FFu, 0x800000FFu};
  ASSERT_TRUE(write_png(tmp / "stage1.png", red, 2, 2, false));
  put_file(tmp / "stage2.png", "not a picture");
  ASSERT_TRUE(write_png(tmp / "stage2.jpg", blue, 2, 1, true));  // a PNG under another extension decodes too
  put_file(tmp / "stage3.jpeg", "broken");
  put_file(tmp / "stage4.png", png_bombs::text(other_pictures::gif(2, 2)));
  put_file(tmp / "stage4.jpg", png_bombs::text(other_pictures::jpeg(3, 2, 3, false)));
  std::vector<std::string> taken_names, said;
  std::vector<uint32_t> first_pixels;
  const int n = load_backgrounds(
      {"stage1", "stage2", "stage3", "stage4", "refused"}, tmp.path,
      [&](const std::string& name, const uint32_t* px, int w, int h) {
        taken_names.push_back(name + ":" + std::to_string(w) + "x" + std::to_string(h));
        first_pixels.push_back(px[0]);
        return name != "refused";
      },
      [&](const std::string& line) { said.push_back(line); });
  EXPECT_EQ(n, 3);
  EXPECT_EQ(taken_names, (std::vector<std::string>{"stage1:2x2", "stage2:2x1", "stage4:3x2"}));
  EXPECT_EQ(first_pixels, (std::vector<uint32_t>{0xFFFF0000u, 0x800000FFu, 0xFF808080u}));
  ASSERT_EQ(said.size(), 6u);
  EXPECT_EQ(said[0], "background: " + tmp / "stage1.png" + " (2x2)\n");
  EXPECT_EQ(said[1], "background: " + tmp / "stage2.png" + ": it is not a PNG or JPEG picture: not used\n");
  EXPECT_EQ(said[3], "background: " + tmp / "stage3.jpeg" + ": it is not a PNG or JPEG picture: not used\n");
  EXPECT_EQ(said[4], "background: " + tmp / "stage4.png" + ": it is a GIF picture, not a PNG or JPEG: not used\n");
  EXPECT_EQ(said[5], "background: " + tmp / "stage4.jpg" + " (3x2)\n");
}

// A backdrop is no larger than the picture it fills: the widest picture at
// the largest scale, and 16 M pixels in all. The size comes from the
// header, so a small file that claims a huge picture is never decoded.
TEST(Backgrounds, ALargerPictureThanItFillsIsRefusedFromItsHeader) {
  const struct {
    int w, h;
    bool fits;
  } sizes[] = {{1, 1, true},        {19872, 844, true}, {19873, 1, false}, {7281, 2304, true},
               {7282, 2304, false}, {1, 2305, false},   {0, 5, false},     {23170, 23170, false}};
  for (const auto& z : sizes) EXPECT_EQ(background_size_fits(z.w, z.h), z.fits) << z.w << "x" << z.h;

  const uint32_t px[2] = {0xFF112233u, 0xFF445566u};
  std::vector<uint8_t> png = png_bytes(px, 2, 1, true);
  const uint8_t claim[8] = {0, 0, 0x5A, 0x82, 0, 0, 0x5A, 0x82};  // 23170 x 23170
  std::copy(claim, claim + 8, png.begin() + 16);
  png[24] = 8, png[25] = 0;  // 8-bit grey
  const uint32_t crc = zip_crc32(png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  const background_picture p = decode_background(png.data(), png.size());
  EXPECT_EQ(p.status, background_picture::too_large);
  EXPECT_EQ(p.width, 23170);
  EXPECT_TRUE(p.pixels.empty());
}

// A PNG's image data keeps to its header: a file whose data inflates past
// what the header's picture needs, whose chunk claims more than the file
// holds, or that ends before its end chunk, is refused before it is
// decoded, and why is said.
TEST(Backgrounds, ImageDataPastItsHeaderIsRefused) {
  using namespace png_bombs;
  const auto sized = [](uint32_t w, uint32_t h, size_t bytes, bool interlaced = false) {
    return png(w, h, zeros_packed(bytes), interlaced);
  };
  std::vector<uint8_t> bad_sum = sized(3, 2, 26);
  bad_sum[bad_sum.size() - 17] ^= 1;  // the image data's last byte, of its Adler-32
  std::vector<uint8_t> no_end = sized(3, 2, 26);
  no_end.resize(no_end.size() - 12);  // no IEND chunk
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    int status;
    std::string why;
  } cases[] = {
      {"rows of 3x2 exactly", sized(3, 2, 26), background_picture::decoded, ""},
      {"a byte past them", sized(3, 2, 27), background_picture::refused,
       "its image data inflates past the 3x2 of its header"},
      {"the seven passes of 3x3, interlaced", sized(3, 3, 42, true), background_picture::decoded, ""},
      {"a byte past the passes", sized(3, 3, 43, true), background_picture::refused,
       "its image data inflates past the 3x3 of its header"},
      {"a wrong checksum after the whole picture", bad_sum, background_picture::decoded, ""},
      {"a damaged stream", png(3, 2, {0x78, 0x9C, 0xFF, 0xFF, 0xFF}), background_picture::refused,
       "its image data is damaged (invalid block type)"},
      {"1x1 inflating to 2 GB", inflating_to(1, 1, 2048), background_picture::refused,
       "its image data inflates past the 1x1 of its header"},
      {"496x384 inflating to 2 GB", inflating_to(496, 384, 2048), background_picture::refused,
       "its image data inflates past the 496x384 of its header"},
      {"a chunk claiming 1 GB", lying_chunk(), background_picture::refused,
       "a chunk claims more bytes than the file holds"},
      {"the whole picture and no end chunk", no_end, background_picture::refused,
       "the file is cut short, before its end chunk (IEND)"},
  };
  for (const auto& c : cases) {
    const background_picture p = decode_background(c.file.data(), c.file.size());
    EXPECT_EQ(p.status, c.status) << c.what;
    EXPECT_EQ(p.why, c.why) << c.what;
    EXPECT_EQ(p.pixels.size(), c.status == background_picture::decoded ? size_t(p.width) * size_t(p.height) : 0u)
        << c.what;
  }
}

// The decoder's allocations are held to what the header's picture needs:
// image data whose form the decoder reads otherwise than the check before
// it (raw deflate, from a CgBI chunk after the data) costs no more memory
// than its 128x128 picture, and isn't decoded.
TEST(Backgrounds, TheDecodersMemoryKeepsToTheHeader) {
  const std::vector<uint8_t> file = png_bombs::apple_form_after_the_data();
  ASSERT_EQ(png_refusal(file.data(), file.size()), "");
  background_picture p;
  const long rise = png_bombs::peak_rise_mb([&] { p = decode_background(file.data(), file.size()); });
  ASSERT_GE(rise, 0);
  EXPECT_LT(rise, 16);
  EXPECT_NE(p.status, background_picture::decoded);
  EXPECT_TRUE(p.pixels.empty());
}

TEST(Window, PlaceAsLastLeft) {
  const std::vector<SDL_Rect> two = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1000}};
  struct row {
    const char* what;
    SDL_Rect saved;
    int primary;
    window_place want;
  };
  const row rows[] = {
      {"inside the second display", {2000, 100, 800, 600}, 0, {true, 2000, 100, 800, 600, false}},
      {"across both, mostly the first", {1500, 100, 800, 600}, 0, {true, 560, 220, 800, 600, true}},
      {"off every display: the primary", {5000, 5000, 800, 600}, 1, {true, 2160, 200, 800, 600, true}},
      {"larger than the display", {-10, -10, 4000, 3000}, 0, {true, 0, 0, 1920, 1040, true}},
  };
  for (const row& r : rows) {
    const window_place p = place_window(r.saved, two, r.primary);
    EXPECT_EQ(p.found, r.want.found) << r.what;
    EXPECT_EQ(p.x, r.want.x) << r.what;
    EXPECT_EQ(p.y, r.want.y) << r.what;
    EXPECT_EQ(p.w, r.want.w) << r.what;
    EXPECT_EQ(p.h, r.want.h) << r.what;
    EXPECT_EQ(p.centred, r.want.centred) << r.what;
  }
  EXPECT_FALSE(place_window({0, 0, 10, 10}, {{0, 0, 0, 0}}, 0).found) << "no usable display: no place";
  EXPECT_EQ(shown_width(0), 512);
}

TEST(RenderScale, AtStart) {
  struct row {
    int setting, w, h;
    unsigned threads;
    int scale;
  };
  const row rows[] = {
      {3, 100, 100, 1, 3},                             // the player's own
      {9, 100, 100, 1, 6},                             // at most 6
      {0, 800, 600, 16, 2},                            // a small window: 2 at least
      {0, 2560, 1440, 16, 4},                          // 1440 rows: 4 (3.75 rounded up past 0.1)
      {0, 2560, 1440, 6, 3},                           // capped by the machine
      {0, 3840, 2160, 4, 2},  {0, 1920, 1080, 16, 3},  // 1080 / 384 = 2.8: 3
      {0, 1920, 1080, 8, 3},                           // 8 threads allow 4
      {0, 1920, 1080, 4, 2},                           // 4 threads allow 2
  };
  for (const row& r : rows)
    EXPECT_EQ(startup_render_scale(r.setting, r.w, r.h, 0, r.threads), r.scale)
        << r.setting << " " << r.w << "x" << r.h;
}
