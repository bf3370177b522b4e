/*
 * Alters the finished picture in two ways. colour_pass puts each pixel through a colour matrix
 * with brightness and gamma, by a shader where one can be made and otherwise on the CPU. Its
 * prepare must run before the apply methods, since it decides whether they act and builds the
 * uniforms and tables they read. screen_glass multiplies the picture by a pattern of rows and, for
 * kind 2, columns; it keeps that pattern in a texture and rebuilds it when the size, kind or
 * source height changes.
 */
#include "frame/screen_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "frame/colour_shader.h"
#include "base/workers.h"
#include "gpu/sdl_gpu.h"

namespace {

// Each entry holds a name, a decoding gamma and a matrix applied to linear light, one row per
// output channel. A gamma of 0 selects the sRGB curve.
const crt_colour_preset presets[6] = {
    {"Off", 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"Vexo arcade (ARI, 9300 K)",
     2.5f,
     {{1.3272128f, -0.3802109f, -0.1003608f},
      {-0.0241849f, 0.9544506f, 0.0807359f},
      {-0.0239586f, -0.0409736f, 1.4076564f}}},
    {"Sony PVM-20M2U (9300 K)",
     2.25f,
     {{0.9241392f, -0.0690701f, -0.0084279f},
      {0.0231962f, 0.9729222f, 0.0148832f},
      {-0.0054876f, 0.0098221f, 1.3383898f}}},
    {"BT.601 NTSC (9300 K, Japan)",
     0,
     {{0.7822491f, 0.0506169f, 0.0137752f},
      {0.0147969f, 0.9741745f, 0.0220302f},
      {-0.0013501f, -0.0044077f, 1.348482f}}},
    {"BT.601 NTSC (6500 K, US)",
     0,
     {{0.9395421f, 0.0501814f, 0.0102766f},
      {0.0177722f, 0.9657929f, 0.0164349f},
      {-0.0016216f, -0.0043697f, 1.0059913f}}},
    {"BT.601 PAL (6500 K, Europe, Australia)",
     0,
     {{1.0440432f, -0.0440432f, 0}, {0, 1, 0}, {0, 0.0117934f, 0.9882066f}}},
};

// Fine enough for the steep dark end of the sRGB curve: there one step moves the result by 12.92 *
// 255 / 65535, about 0.05 of an 8-bit level.
constexpr int encode_steps = 65536;

double srgb_decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double srgb_encode(double o) { return o <= 0.0031308 ? 12.92 * o : 1.055 * std::pow(o, 1 / 2.4) - 0.055; }

}  // namespace

const crt_colour_preset& crt_preset(int crt_colours) {
  return presets[crt_colours >= 0 && crt_colours <= 5 ? crt_colours : 0];
}

colour_uniforms colour_uniform_block(int crt_colours, int brightness, int gamma) {
  const crt_colour_preset& p = crt_preset(crt_colours);
  // Brightness is scaled in linear light, hence the power: 50 gives about 0.22, not 0.5.
  const float e = std::pow(float(brightness) / 100.0f, 2.2f);
  // A setting of 100 keeps the preset's own curve, sRGB included. Any other value divides the
  // preset's gamma, or 2.2 where it has none: 2.5 at 125 becomes 2.0. The setting must be above 0.
  const float g = gamma == 100 ? p.gamma : (p.gamma > 0 ? p.gamma : 2.2f) / (float(gamma) / 100.0f);
  colour_uniforms u{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) u.u[r][c] = e * p.m[r][c];
  // The matrix uses three of the four columns, so the gamma travels in the spare one of the first
  // row.
  u.u[0][3] = g;
  return u;
}

colour_pass::colour_pass() = default;
colour_pass::~colour_pass() = default;

void colour_pass::use_renderer(SDL_Renderer* renderer, const std::function<void(const std::string&)>& log) {
  if (renderer == renderer_) return;
  // The shader was made for the old renderer's device. Clearing shader_tried_ below lets prepare
  // try again on the new one.
  shader_.reset();
  renderer_ = renderer;
  log_ = log;
  shader_tried_ = false;
}

// The shader is made the first time the colours are not neutral.
void colour_pass::make_shader() {
  // Set before the attempt, so a renderer without a usable shader isn't tried again at every
  // prepare.
  shader_tried_ = true;
  SDL_GPUDevice* device = sdl_gpu::renderer_device(renderer_);
  if (!device) return;
  shader_ = std::make_unique<colour_shader>(device);
  if (shader_->ready()) {
    if (log_) log_("CRT colours, brightness and gamma: by a shader on the GPU renderer's device\n");
    return;
  }
  shader_.reset();
  if (log_)
    log_(std::string("CRT colours, brightness and gamma: no shader on this renderer (") + SDL_GetError() +
         "): the CPU does the same sums\n");
}

void colour_pass::release() {
  shader_.reset();
  // Forgetting the renderer makes the next use_renderer start afresh even if it gets the same
  // pointer.
  renderer_ = nullptr;
  shader_tried_ = false;
}

bool colour_pass::prepare(int crt_colours, int brightness, int gamma) {
  active_ = !colours_neutral(crt_colours, brightness, gamma);
  if (!active_) return false;
  // Comes before the check for unchanged values, because a new renderer can arrive with the old
  // settings.
  if (!shader_tried_ && renderer_) make_shader();
  if (values_[0] == crt_colours && values_[1] == brightness && values_[2] == gamma) return true;
  values_[0] = crt_colours, values_[1] = brightness, values_[2] = gamma;
  u_ = colour_uniform_block(crt_colours, brightness, gamma);
  const double g = u_.u[0][3];
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    decode_[i] = float(g > 0 ? std::pow(c, g) : srgb_decode(c));
  }
  // This table doesn't depend on the settings, so it is built once and kept.
  if (encode_.empty()) {
    encode_.resize(encode_steps);
    for (int i = 0; i < encode_steps; ++i)
      encode_[size_t(i)] = uint8_t(std::lround(std::clamp(srgb_encode(i / double(encode_steps - 1)), 0.0, 1.0) * 255));
  }
  return true;
}

uint32_t colour_pass::pixel(uint32_t argb) const {
  const float l[3] = {decode_[(argb >> 16) & 0xFF], decode_[(argb >> 8) & 0xFF], decode_[argb & 0xFF]};
  uint32_t out = argb & 0xFF000000u;
  for (int r = 0; r < 3; ++r) {
    // Negative matrix entries or a raised brightness can leave 0..1, and the clamp keeps the table
    // index within 0..65535. The sum is taken on decoded values; encoding comes last.
    const float o = std::clamp(u_.u[r][0] * l[0] + u_.u[r][1] * l[1] + u_.u[r][2] * l[2], 0.0f, 1.0f);
    out |= uint32_t(encode_[size_t(o * float(encode_steps - 1) + 0.5f)]) << (16 - 8 * r);
  }
  return out;
}

// Handles rows begin up to but not including end. pitch counts pixels, not bytes.
void colour_pass::apply(uint32_t* pixels, int w, int begin, int end, int pitch) const {
  if (!active_) return;
  for (int y = begin; y < end; ++y) {
    uint32_t* row = pixels + size_t(y) * size_t(pitch);
    for (int x = 0; x < w; ++x) row[x] = pixel(row[x]);
  }
}

void colour_pass::apply_all(uint32_t* pixels, int w, int h, int pitch) const {
  if (!active_) return;
  // Without a shader, or when it reports failure, the rows are shared among the workers; no row
  // depends on another.
  if (shader_ && shader_->apply(pixels, w, h, pitch, u_.u)) return;
  row_pool::get().run(h, [&](int begin, int end) { apply(pixels, w, begin, end, pitch); });
}

void draw_scaled(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* to) {
  if (!renderer || !texture) return;
  SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
  float w = 0, h = 0;
  const char* name = SDL_GetRendererName(renderer);
  // Only linear scaling on the "gpu" renderer takes the inset below; all else, including textures
  // under 2 pixels, is drawn whole.
  if (!name || std::strcmp(name, "gpu") != 0 || !SDL_GetTextureScaleMode(texture, &mode) ||
      mode != SDL_SCALEMODE_LINEAR || !SDL_GetTextureSize(texture, &w, &h) || w < 2 || h < 2) {
    SDL_RenderTexture(renderer, texture, nullptr, to);
    return;
  }
  // Half a texel is left off each side, so 320 columns are read from 0.5 to 319.5. Samples then
  // stay between the centres of the outer texels and don't blend with anything past the edge.
  const SDL_FRect inside = {0.5f, 0.5f, w - 1.0f, h - 1.0f};
  SDL_RenderTexture(renderer, texture, &inside, to);
}

bool colour_pass::operator()(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* destination) const {
  draw_scaled(renderer, texture, destination);
  return active_;
}

float glass_row(int y, int height, int kind, int source_height) {
  const float s = float(height) / float(source_height);
  const int n = std::max(int(std::lroundf(s)), 1);
  // The lines fade in with the scale: none up to 1.5 output rows per source row, full strength
  // from 3. For kind 1 at 720 rows from 240, depth is -0.6 and the three rows get 0.7, 1.0 and
  // 0.7.
  const float depth = -std::clamp((s - 1.5f) / 1.5f, 0.0f, 1.0f) * (kind == 1 ? 0.6f : 0.45f);
  // With two rows, centred phases of 0.25 and 0.75 would have the same sine and show no lines, so
  // 0 and 0.5 are used instead.
  const float phase = n == 2 ? float(y & 1) * 0.5f : (float(y % n) + 0.5f) / float(n);
  return (std::sin(-std::numbers::pi_v<float> * phase) + 1.0f) * depth + 1.0f;
}

namespace {

// The glass's unscaled value of one channel.
float glass_value(int x, int y, int width, int height, int kind, int channel, const std::vector<float>& rows) {
  const float h = rows[size_t(y)];
  if (kind != 2) return h;
  const float m = 0.78f * h;
  // Every column favours one channel in turn and holds the other two at 78 percent.
  const float v = x % 3 == channel ? h : m;
  const float cx = ((float(x) + 0.5f) / float(width)) * 2 - 1, cy = ((float(y) + 0.5f) / float(height)) * 2 - 1;
  // q is near 0 at the centre and 1 at the corners. Squaring it keeps the middle flat: the corners
  // lose 22 percent, the middle of an edge about 5.5.
  const float q = std::min((cx * cx + cy * cy) / 2, 1.0f);
  return v * (1 - 0.22f * q * q);
}

}  // namespace

void glass_pixels(std::vector<uint32_t>& out, int width, int height, int kind, bool custom_blend, int source_height) {
  out.assign(size_t(width) * size_t(height), 0);
  if (width < 1 || height < 1) return;
  std::vector<float> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[size_t(y)] = glass_row(y, height, kind, source_height);
  float k = 255;
  // The custom blend doubles the product, so 127.5 leaves the picture unchanged and higher values
  // brighten it. A mean of 0.8 gives a factor of 1.25 and k of about 159; the factor stops at 1.4.
  // The sample step of 7 columns isn't a multiple of 3, so it visits all three mask columns.
  if (custom_blend) {
    double sum = 0;
    size_t count = 0;
    for (int y = 0; y < height; y += 3)
      for (int x = 0; x < width; x += 7)
        for (int c = 0; c < 3; ++c) sum += glass_value(x, y, width, height, kind, c, rows), ++count;
    const double mean = sum / double(count);
    k = float(127.5 * std::min(1.4, 1 / mean));
  }
  row_pool::get().run(
      height,
      [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
          uint32_t* row = out.data() + size_t(y) * size_t(width);
          for (int x = 0; x < width; ++x) {
            uint32_t p = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
              // Adding 0.5 rounds to nearest, and the cap keeps a bright value from spilling into
              // the next channel's bits.
              const float v = std::min(glass_value(x, y, width, height, kind, c, rows) * k + 0.5f, 255.0f);
              p |= uint32_t(v) << (16 - 8 * c);
            }
            row[x] = p;
          }
        }
      },
      4);
}

void screen_glass::release() {
  if (texture) SDL_DestroyTexture(texture);
  texture = nullptr;
  w = h = kind = source_height = 0;
}

void screen_glass::draw(SDL_Renderer* renderer, const SDL_FRect& rect, int k, int source) {
  const int x0 = int(std::round(rect.x)), y0 = int(std::round(rect.y));
  // Rounds the edges, not the size: x 10.4 with width 100.3 covers 10 to 111, so 101 pixels. Whole
  // pixels let the pattern be drawn one to one.
  const int width = int(std::round(rect.x + rect.w)) - x0, height = int(std::round(rect.y + rect.h)) - y0;
  if (width < 1 || height < 1 || !renderer) return;
  const SDL_FRect to = {float(x0), float(y0), float(width), float(height)};
  if (texture && w == width && h == height && kind == k && source_height == source) {
    SDL_RenderTexture(renderer, texture, nullptr, &to);
    return;
  }
  release();
  texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!texture) return;
  // Colour becomes source * target + target * source, twice the product, and the target's alpha is
  // kept. Where this mode is refused, plain modulation can only darken, so glass_pixels is told
  // which one applies.
  const SDL_BlendMode custom = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_DST_COLOR, SDL_BLENDFACTOR_SRC_COLOR,
                                                          SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO,
                                                          SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
  const bool custom_blend = SDL_SetTextureBlendMode(texture, custom);
  if (!custom_blend) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_MOD);
  std::vector<uint32_t> pixels;
  glass_pixels(pixels, width, height, k, custom_blend, source);
  if (!SDL_UpdateTexture(texture, nullptr, pixels.data(), 4 * width)) {
    release();
    return;
  }
  SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
  // Recorded only after the upload worked, so a failed texture is never taken for a cached one.
  w = width, h = height, kind = k, source_height = source;
  SDL_RenderTexture(renderer, texture, nullptr, &to);
}

void screen_glass::draw_over_picture(SDL_Renderer* renderer, int k) {
  if (!renderer || (k != 1 && k != 2)) return;
  SDL_FRect rect;
  if (!SDL_GetRenderLogicalPresentationRect(renderer, &rect)) return;
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  if (!SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode)) return;
  // The rectangle is already in output pixels; with the logical presentation left on, it would be
  // scaled a second time. The old mode is put back after drawing.
  SDL_SetRenderLogicalPresentation(renderer, lw, lh, SDL_LOGICAL_PRESENTATION_DISABLED);
  draw(renderer, rect, k);
  SDL_SetRenderLogicalPresentation(renderer, lw, lh, mode);
}
