// The colour transform and the screen glass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/colour_shader.h"
#include "app/picture_path.h"
#include "frame/screen_filter.h"
#include "gpu/sdl_gpu.h"

namespace {

double decode_srgb(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double encode_srgb(double o) { return o <= 0.0031308 ? 12.92 * o : 1.055 * std::pow(o, 1 / 2.4) - 0.055; }

}  // namespace

TEST(ColourPass, UniformBlockOfTheSettings) {
  struct row {
    int crt, brightness, gamma;
    float e, g;
  };
  const row rows[] = {
      {0, 100, 100, 1.0f, 0.0f}, {0, 150, 100, 2.4400f, 0.0f}, {0, 100, 50, 1.0f, 4.4f},
      {1, 100, 100, 1.0f, 2.5f}, {1, 100, 200, 1.0f, 1.25f},   {2, 50, 100, 0.21764f, 2.25f},
      {3, 100, 200, 1.0f, 1.1f}, {7, 100, 100, 1.0f, 0.0f},    {-1, 100, 100, 1.0f, 0.0f},
  };
  for (const row& r : rows) {
    const colour_uniforms u = colour_uniform_block(r.crt, r.brightness, r.gamma);
    const crt_colour_preset& p = crt_preset(r.crt);
    EXPECT_NEAR(u.u[0][3], r.g, 1e-4) << r.crt << " " << r.brightness << " " << r.gamma;
    EXPECT_EQ(u.u[1][3], 0.0f);
    EXPECT_EQ(u.u[2][3], 0.0f);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(u.u[i][j], r.e * p.m[i][j], 2e-4) << r.crt << " " << i << j;
  }
  // The presets by index, any other counting as the first.
  EXPECT_STREQ(crt_preset(5).name, "BT.601 PAL (6500 K, Europe, Australia)");
  EXPECT_EQ(&crt_preset(6), &crt_preset(0));
  EXPECT_FLOAT_EQ(crt_preset(1).m[0][1], -0.3802109f);
  EXPECT_FLOAT_EQ(crt_preset(3).m[2][2], 1.348482f);
  EXPECT_FLOAT_EQ(crt_preset(2).gamma, 2.25f);
}

TEST(ColourPass, NeutralSettingsLeaveThePixelsAlone) {
  colour_pass c;
  EXPECT_FALSE(c.prepare(0, 100, 100));
  EXPECT_FALSE(c.active());
  std::vector<uint32_t> px(256 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0x80000000u | uint32_t(i * 0x010203u & 0xFFFFFFu);
  const std::vector<uint32_t> before = px;
  c.apply_all(px.data(), 256, 3, 256);
  EXPECT_EQ(px, before);
  // Off again after a transform.
  EXPECT_TRUE(c.prepare(5, 100, 100));
  EXPECT_FALSE(c.prepare(0, 100, 100));
  c.apply_all(px.data(), 256, 3, 256);
  EXPECT_EQ(px, before);
}

TEST(ColourPass, KnownPixels) {
  colour_pass c;
  ASSERT_TRUE(c.prepare(5, 100, 100));
  // PAL: red stays, green gains a little blue, blue loses a little; alpha kept.
  EXPECT_EQ(c.pixel(0x80FF0000u), 0x80FF0000u);
  EXPECT_EQ(c.pixel(0xFF00FF00u), 0xFF00FF1Cu);  // blue 255 x encode(0.0117934) = 28
  EXPECT_EQ(c.pixel(0xFF0000FFu), 0xFF0000FEu);  // 255 x encode(0.9882066) = 254
  EXPECT_EQ(c.pixel(0xFF000000u), 0xFF000000u);

  // Brightness scales linear light by (150 / 100)^2.2; gamma 50 decodes with 4.4.
  struct row {
    int brightness, gamma;
    double e, g;
  };
  for (const row& r : {row{150, 100, std::pow(1.5, 2.2), 0}, row{50, 100, std::pow(0.5, 2.2), 0}, row{100, 50, 1, 4.4},
                       row{100, 200, 1, 1.1}}) {
    ASSERT_TRUE(c.prepare(0, r.brightness, r.gamma));
    for (int v : {0, 1, 10, 60, 100, 128, 200, 255}) {
      const double l = r.g > 0 ? std::pow(v / 255.0, r.g) : decode_srgb(v / 255.0);
      const double want = 255 * encode_srgb(std::min(1.0, r.e * l));
      const uint32_t out = c.pixel(0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v));
      EXPECT_NEAR(double(out & 0xFF), want, 0.51) << r.brightness << " " << r.gamma << " " << v;
      EXPECT_EQ((out >> 16) & 0xFF, out & 0xFF);
      EXPECT_EQ((out >> 8) & 0xFF, out & 0xFF);
    }
  }
  ASSERT_TRUE(c.prepare(0, 100, 50));
  EXPECT_EQ(c.pixel(0xFF808080u), 0xFF3E3E3Eu);  // 128: encode(0.50196^4.4) = 62
}

TEST(ColourPass, SendRowsTransformsOnTheWayIn) {
  SDL_Surface* surface = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(r, nullptr);
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 4, 3);
  ASSERT_NE(t, nullptr);
  const uint32_t px[5 * 3] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 1,
                              0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 1,
                              0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 1};
  colour_pass c;
  ASSERT_TRUE(c.prepare(5, 100, 100));
  ASSERT_TRUE(send_rows(t, nullptr, px, 5, &c));
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_RenderTexture(r, t, nullptr, nullptr);
  SDL_RenderPresent(r);
  SDL_Surface* shot = SDL_RenderReadPixels(r, nullptr);
  ASSERT_NE(shot, nullptr);
  SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(argb, nullptr);
  for (int y = 0; y < 8; y += 7)
    for (int x = 0; x < 8; x += 7)
      EXPECT_EQ(static_cast<uint32_t*>(argb->pixels)[size_t(y) * size_t(argb->pitch / 4) + size_t(x)] & 0xFFFFFFu,
                0x00FF1Cu)
          << x << "," << y;
  SDL_DestroySurface(argb);
  SDL_DestroySurface(shot);
  SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroySurface(surface);
}

// The colour shader on the GPU against the CPU's tables, on the same
// pictures (every level of every channel, and noise): at most one level
// apart (the tables round their input to 1/65535), alpha kept.
TEST(ColourPass, ShaderAgreesWithTheTables) {
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_GPUDevice* device = sdl_gpu::make_device();
  ASSERT_NE(device, nullptr) << SDL_GetError();
  {
    colour_shader shader(device);
    ASSERT_TRUE(shader.ready()) << SDL_GetError();
    const int w = 256, h = 64, pitch = 260;
    std::vector<uint32_t> picture(size_t(pitch) * h);
    uint32_t x = 12345;
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w; ++i) {
        x = x * 1664525u + 1013904223u;
        const uint32_t grey = uint32_t(i) * 0x010101u;
        picture[size_t(y) * pitch + size_t(i)] = (y < 4 ? 0xFF000000u | grey << (8 * (y & 1)) : x) &
                                                 (y == 5 ? 0x7FFFFFFFu : 0xFFFFFFFFu);
      }
    struct setting {
      int crt, brightness, gamma;
    };
    for (const setting st : {setting{1, 100, 100}, setting{2, 130, 100}, setting{3, 100, 60}, setting{4, 70, 150},
                             setting{5, 100, 100}, setting{0, 150, 100}, setting{0, 100, 50}}) {
      SCOPED_TRACE(std::to_string(st.crt) + " " + std::to_string(st.brightness) + " " + std::to_string(st.gamma));
      colour_pass tables;
      ASSERT_TRUE(tables.prepare(st.crt, st.brightness, st.gamma));
      std::vector<uint32_t> cpu = picture, gpu = picture;
      tables.apply_all(cpu.data(), w, h, pitch);
      ASSERT_TRUE(shader.apply(gpu.data(), w, h, pitch, tables.uniforms().u));
      int worst = 0;
      size_t changed = 0;
      for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
          const size_t at = size_t(y) * pitch + size_t(i);
          ASSERT_EQ(gpu[at] >> 24, picture[at] >> 24);
          changed += (cpu[at] & 0xFFFFFF) != (picture[at] & 0xFFFFFF);
          for (int sh = 0; sh <= 16; sh += 8)
            worst = std::max(worst, std::abs(int((cpu[at] >> sh) & 255) - int((gpu[at] >> sh) & 255)));
        }
      EXPECT_LE(worst, 1);
      EXPECT_GT(changed, size_t(w * h / 2));
      EXPECT_EQ(gpu[size_t(w)], picture[size_t(w)]) << "the pitch's spare pixels untouched";
    }
  }
  SDL_DestroyGPUDevice(device);
  SDL_Quit();
}

TEST(ScreenGlass, RowProfile) {
  // 768 rows: two window rows a source line, the even ones darker.
  EXPECT_NEAR(glass_row(0, 768, 1), 0.8f, 1e-5);
  EXPECT_NEAR(glass_row(1, 768, 1), 1.0f, 1e-5);
  EXPECT_NEAR(glass_row(766, 768, 1), 0.8f, 1e-5);
  EXPECT_NEAR(glass_row(0, 768, 2), 1 - 0.45f / 3, 1e-5);
  // 1152 rows: three a line, the middle one full.
  EXPECT_NEAR(glass_row(0, 1152, 1), 0.7f, 1e-5);
  EXPECT_NEAR(glass_row(1, 1152, 1), 1.0f, 1e-5);
  EXPECT_NEAR(glass_row(2, 1152, 1), 0.7f, 1e-5);
  // Up to 1.5 window rows a line: no lines.
  for (int h : {200, 384, 576})
    for (int y : {0, 1, 2, 3}) EXPECT_FLOAT_EQ(glass_row(y, h, 1), 1.0f) << h << " " << y;
}

TEST(ScreenGlass, PixelsOfBothKinds) {
  std::vector<uint32_t> g;
  // Kind 1, the multiplying blend (gain 255): dark even rows, grey.
  glass_pixels(g, 4, 768, 1, false);
  for (int y : {0, 1, 2, 767})
    for (int x : {0, 3}) EXPECT_EQ(g[size_t(y) * 4 + size_t(x)], y % 2 ? 0xFFFFFFFFu : 0xFFCCCCCCu) << x << "," << y;
  // Kind 1 at 576 rows is uniform; the custom blend's gain is 127.5 / mean.
  glass_pixels(g, 5, 576, 1, true);
  for (uint32_t p : g) ASSERT_EQ(p, 0xFF808080u);
  // The custom blend's gain at 768 rows: sampled rows 0, 3, 6, ... alternate
  // 0.8 and 1, mean 0.9, so odd rows 141.67 and even 113.33.
  glass_pixels(g, 4, 768, 1, true);
  EXPECT_EQ(g[0], 0xFF717171u);
  EXPECT_EQ(g[4], 0xFF8E8E8Eu);
  // Kind 2 at 576 rows (no lines): stripes by column, corners shaded to about 0.78.
  glass_pixels(g, 576, 576, 2, false);
  auto at = [&](int x, int y) { return g[size_t(y) * 576 + size_t(x)]; };
  EXPECT_EQ(at(288, 288), 0xFFFFC7C7u);  // column 0 of 3: red full, the others 0.78
  EXPECT_EQ(at(289, 288), 0xFFC7FFC7u);
  EXPECT_EQ(at(290, 288), 0xFFC7C7FFu);
  // (0.5 / 576) x 2 - 1 from each corner: shade 1 - 0.22 x 0.99653^2 = 0.78153.
  EXPECT_EQ(at(0, 0), 0xFFC79B9Bu);
  EXPECT_EQ(at(0, 575), 0xFFC79B9Bu);
  EXPECT_EQ(at(575, 0), 0xFF9B9BC7u);
  EXPECT_EQ(at(575, 575), 0xFF9B9BC7u);
}

TEST(ScreenGlass, DrawnInWindowPixelsWithThePresentationPutBack) {
  SDL_Surface* surface = SDL_CreateSurface(1000, 800, SDL_PIXELFORMAT_XRGB8888);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(SDL_SetRenderLogicalPresentation(r, 496, 384, SDL_LOGICAL_PRESENTATION_LETTERBOX));
  SDL_FRect rect;
  ASSERT_TRUE(SDL_GetRenderLogicalPresentationRect(r, &rect));
  SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
  SDL_RenderClear(r);
  screen_glass glass;
  glass.draw_over_picture(r, 1);
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  ASSERT_TRUE(SDL_GetRenderLogicalPresentation(r, &w, &h, &mode));
  EXPECT_EQ(w, 496);
  EXPECT_EQ(h, 384);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
  const int x0 = int(std::round(rect.x)), y0 = int(std::round(rect.y));
  ASSERT_NE(glass.texture, nullptr);
  EXPECT_EQ(glass.w, int(std::round(rect.x + rect.w)) - x0);
  EXPECT_EQ(glass.h, int(std::round(rect.y + rect.h)) - y0);
  ASSERT_GT(glass.h, 576);  // lines are drawn at this size

  SDL_RenderPresent(r);
  const uint32_t* px = static_cast<const uint32_t*>(surface->pixels);
  auto at = [&](int x, int y) { return px[size_t(y) * size_t(surface->pitch / 4) + size_t(x)] & 0xFFFFFFu; };
  EXPECT_LT(at(500, y0) & 0xFF, 0xE0u);      // glass row 0: dark
  EXPECT_GT(at(500, y0 + 1) & 0xFF, 0xF0u);  // row 1: full
  const int last = y0 + glass.h - 1;         // the glass's last row, dark when its index is even
  EXPECT_EQ(at(500, last) & 0xFF, at(500, y0 + ((glass.h - 1) & 1)) & 0xFF);

  // Kept while the size and kind stay; made again for another kind; nothing for kind 0.
  SDL_Texture* first = glass.texture;
  glass.draw_over_picture(r, 1);
  EXPECT_EQ(glass.texture, first);
  glass.draw_over_picture(r, 2);
  EXPECT_EQ(glass.kind, 2);
  glass.draw_over_picture(r, 0);
  EXPECT_EQ(glass.kind, 2);
  ASSERT_TRUE(SDL_GetRenderLogicalPresentation(r, &w, &h, &mode));
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
  glass.release();
  EXPECT_EQ(glass.texture, nullptr);
  SDL_DestroyRenderer(r);
  SDL_DestroySurface(surface);
}
