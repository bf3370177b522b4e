// The checks of GPU pictures against the CPU's while the game runs:
// ZK2_GPU3D_CHECK compares the gpu3d back-end's targets with the CPU's 3D
// and the composed picture as shown with the CPU's own picture (read at once
// and, alternately, six passes later); ZK2_GPU_CHECK compares the 2D
// composed on the GPU with the CPU's way of composing it. Differences are
// counted, the first ones logged, pictures saved when asked, and a summary
// written when the loop ends.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/board_port.h"
#include "app/display.h"
#include "app/render.h"

namespace {

// The largest difference over the lowest channels bytes, so 3 leaves alpha out. For 0xFF102030 and
// 0x00102233 it is 3 with three channels (blue 0x30 against 0x33) and 255 with four.
int channel_difference(uint32_t a, uint32_t b, int channels) {
  int d = 0;
  for (int sh = 0; sh < 8 * channels; sh += 8) d = std::max(d, std::abs(int((a >> sh) & 255) - int((b >> sh) & 255)));
  return d;
}

// A texture's pixels as 0xAARRGGBB words (alpha forced by XRGB when asked);
// false when it can't be read.
bool read_texture(SDL_Renderer* r, SDL_Texture* t, SDL_PixelFormat format, std::vector<uint32_t>& out, int& w, int& h) {
  // The earlier target is put back before the result of the read is looked at, so a failed read
  // still leaves the renderer as it was.
  SDL_Texture* was = SDL_GetRenderTarget(r);
  if (!SDL_SetRenderTarget(r, t)) return false;
  SDL_Surface* read = SDL_RenderReadPixels(r, nullptr);
  SDL_SetRenderTarget(r, was);
  SDL_Surface* conv = read ? SDL_ConvertSurface(read, format) : nullptr;
  if (read) SDL_DestroySurface(read);
  if (!conv) return false;
  w = conv->w, h = conv->h;
  out.resize(size_t(w) * size_t(h));
  // Row by row, because the surface's pitch counts bytes and may be more than w * 4, while out is
  // packed.
  for (int y = 0; y < h; ++y)
    std::copy_n(
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(conv->pixels) + size_t(y) * size_t(conv->pitch)),
        size_t(w), out.begin() + ptrdiff_t(y) * w);
  SDL_DestroySurface(conv);
  return true;
}

}  // namespace

// Compares a target read back from the GPU with the CPU's 3D, which is f times as wide and high: a
// target pixel is held against the average of its f by f block. The match must be exact in all
// four channels, alpha included.
void render_frame::check_target(int target, int f, bool smooth) {
  gpu3d_running_check& c = g3d.checks;
  // With the edges smoothed the target is no longer the 3D alone: the shown
  // check looks at that picture.
  if (!g3d.backend || (antialiasing == 0 && f == 1)) return;
  const int w = board.picture_width() * effective, h = 384 * effective;
  // The indexing below relies on exactly w * f by h * f pixels; a CPU picture of another size is
  // passed over and not counted.
  if (c.cpu_3d.size() != size_t(w) * size_t(f) * size_t(h) * size_t(f)) return;
  const size_t pitch = size_t(w) * size_t(f);
  const auto cpu_at = [&](int y, int x) { return c.cpu_3d[size_t(y) * pitch + size_t(x)]; };
  c.gpu_3d.resize(size_t(w) * size_t(h));
  if (!g3d.backend->read_target(target, c.gpu_3d.data(), size_t(w))) return;
  uint64_t diff = 0;
  const uint32_t n = uint32_t(f * f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t cpu = 0;
      if (f == 1) {
        cpu = cpu_at(y, x);
      } else {
        // Empty samples add no colour but still count in the divisor n, and alpha is the share of
        // filled ones. With f 2, three samples of 0xFF804020 and one empty give red 384 / 4 = 96,
        // green 48, blue 24 and alpha 191, so 0xBF603018.
        uint32_t r = 0, g = 0, b = 0, k = 0;
        for (int j = 0; j < f; ++j)
          for (int i = 0; i < f; ++i) {
            const uint32_t p = cpu_at(y * f + j, x * f + i);
            if (!p) continue;
            r += (p >> 16) & 255, g += (p >> 8) & 255, b += p & 255, ++k;
          }
        if (k) cpu = uint32_t(std::lround(double(k) * 255 / n)) << 24 | (r / n) << 16 | (g / n) << 8 | b / n;
      }
      const uint32_t gpu = c.gpu_3d[size_t(y) * size_t(w) + size_t(x)];
      if (gpu == cpu) continue;
      c.target_largest = std::max(c.target_largest, channel_difference(cpu, gpu, 4));
      // diff is 0 only up to the picture's first differing pixel, and the picture counter rises
      // after the loop, so counts 0 to 4 give one line per picture.
      if (diff == 0 && c.target_diff_pictures <= 4) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "gpu3d check: picture %llu: at %d,%d the CPU's %08x, the GPU's %08x (scale %d, antialiasing %d, "
                      "smooth %d)\n",
                      (unsigned long long)c.gpu_pictures, x, y, cpu, gpu, effective, f, smooth ? 1 : 0);
        say(line);
      }
      ++diff;
    }
  c.target_count += 1;
  c.target_pixels += uint64_t(w) * uint64_t(h);
  c.target_diff_pixels += diff;
  c.target_diff_pictures += diff > 0;
}

// Alternates between reading the shown picture at once and putting a copy by for later, by whether
// the waiting copy plus the finished checks is even. With none done the sum is 0: read at once.
// Then 1: a copy is put by. With that waiting the sum is 2: read at once. Then 3: the picture is
// skipped until the copy has been read.
void render_frame::check_shown() {
  gpu3d_running_check& c = g3d.checks;
  if (!c.shown_pending) return;
  c.shown_pending = false;
  const int waiting = c.later_countdown > 0 ? 1 : 0;
  const uint64_t total = c.at_once.pictures + c.later.pictures;
  if ((waiting + total) % 2 == 0) {
    compare_shown_picture(textures_2d.target, c.shown_cpu, c.shown_w, c.shown_h, c.shown_smooth, false);
    return;
  }
  // There is one texture for later reading, so a waiting copy must not be overwritten.
  if (waiting) return;
  SDL_Renderer* r = screen.renderer;
  SDL_Texture* from = textures_2d.target;
  if (!from) return;
  // The copy's texture is reused until the composed picture changes size.
  if (c.later_texture && (c.later_texture->w != from->w || c.later_texture->h != from->h)) {
    SDL_DestroyTexture(c.later_texture);
    c.later_texture = nullptr;
  }
  if (!c.later_texture)
    c.later_texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, from->w, from->h);
  if (!c.later_texture) return;
  // Without blending the copy takes the source's pixels as they are; otherwise what the texture
  // held before could show through. The source's own mode is put back after the copy.
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  SDL_GetTextureBlendMode(from, &mode);
  SDL_SetTextureBlendMode(from, SDL_BLENDMODE_NONE);
  SDL_SetRenderTarget(r, c.later_texture);
  SDL_RenderTexture(r, from, nullptr, nullptr);
  // The target ends as the window, whatever it was before, so a caller drawing into a texture has
  // to set its target again.
  SDL_SetRenderTarget(r, nullptr);
  SDL_SetTextureBlendMode(from, mode);
  // The CPU's picture, size and smoothing go with the texture, so the later comparison pairs it
  // with its own picture and not with a newer one.
  c.later_cpu = c.shown_cpu;
  c.later_w = c.shown_w, c.later_h = c.shown_h;
  c.later_smooth = c.shown_smooth;
  c.later_countdown = 6;
}

// Counts down one step per call; the sixth call after check_shown put a copy by reads and compares
// it. With nothing waiting it does nothing.
void render_frame::checks_after_menu() {
  gpu3d_running_check& c = g3d.checks;
  if (c.later_countdown <= 0) return;
  if (--c.later_countdown == 0 && c.later_texture)
    compare_shown_picture(c.later_texture, c.later_cpu, c.later_w, c.later_h, c.later_smooth, true);
}

// Compares a texture with the CPU's picture in red, green and blue and adds the result to the
// record for its kind of reading. Differences up to 2 levels are tolerated, though they still
// enter largest. A texture that can't be read leaves the record as it was, which also keeps
// check_shown's alternation where it stands.
void render_frame::compare_shown_picture(SDL_Texture* texture, const std::vector<uint32_t>& cpu, int w, int h,
                                         bool smooth, bool later) {
  gpu3d_running_check& c = g3d.checks;
  std::vector<uint32_t> gpu;
  int gw = 0, gh = 0;
  if (!texture || !read_texture(screen.renderer, texture, SDL_PIXELFORMAT_XRGB8888, gpu, gw, gh)) return;
  shown_check_record& rec = later ? c.later : c.at_once;
  uint64_t diff = 0;
  const uint64_t pixels = uint64_t(w) * uint64_t(h);
  if (gw == w && gh == h && cpu.size() >= pixels) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t a = cpu[size_t(y) * size_t(w) + size_t(x)], b = gpu[size_t(y) * size_t(w) + size_t(x)];
        const int d = channel_difference(a, b, 3);
        rec.largest = std::max(rec.largest, d);
        if (d <= 2) continue;
        // diff_pictures rises only for pictures with over 50 differing pixels, so one with fewer
        // can log its line without using up the allowance.
        if (diff == 0 && rec.diff_pictures <= 2) {
          char line[240];
          std::snprintf(line, sizeof line,
                        "gpu3d check: picture %llu as shown%s: at %d,%d the CPU's %06x, the GPU's %06x (scale %d, "
                        "antialiasing %d, smooth %d, pipelined %d)\n",
                        (unsigned long long)c.gpu_pictures, later ? ", read later" : "", x, y, a & 0xFFFFFF,
                        b & 0xFFFFFF, effective, factor(), smooth ? 1 : 0, pipelined ? 1 : 0);
          say(line);
        }
        ++diff;
      }
  } else {
    // A picture of another size can't be compared pixel by pixel and counts as different
    // throughout.
    diff = pixels;
  }
  // The same limit of 50 pixels decides both the saving and the count of differing pictures. Up to
  // four pairs are saved per record, and only when the directory is set.
  if (diff > 50) {
    const char* dir = std::getenv("ZK2_GPU3D_CHECK_DIR");
    if (dir && rec.saved < 4) {
      const std::string base = std::string(dir) + (later ? "/late" : "/shown") + std::to_string(c.gpu_pictures);
      std::vector<uint32_t> opaque(cpu.begin(), cpu.begin() + ptrdiff_t(std::min<uint64_t>(pixels, cpu.size())));
      // Alpha took no part in the comparison; it is set to opaque in both pictures so that the
      // saved files show plain colours.
      for (uint32_t& p : opaque) p |= 0xFF000000u;
      save_png(base + "_cpu.png", opaque.data(), w, h);
      for (uint32_t& p : gpu) p |= 0xFF000000u;
      save_png(base + "_gpu.png", gpu.data(), gw, gh);
      ++rec.saved;
    }
  }
  rec.pictures += 1;
  rec.pixels += pixels;
  rec.diff_pixels += diff;
  rec.diff_pictures += diff > 50;
}

// Works out on the CPU what each pixel of the composed target should be, from the layers it was
// made of, and compares it with the read-back. The order from the top is side strips, front layer,
// 3D, middle layer, backdrop; the first that covers the pixel gives its whole colour. parts must
// describe the picture now in the target, at scale s.
void render_frame::check_2d_picture(const tesk2_pic::picture_parts& parts, int s) {
  gpu2d_textures& t = textures_2d;
  std::vector<uint32_t> gpu;
  int gw = 0, gh = 0;
  const int W = int(parts.width);
  if (!read_texture(screen.renderer, t.target, SDL_PIXELFORMAT_ARGB8888, gpu, gw, gh) || gw != W * s || gh != 384 * s) {
    say(std::string("gpu check: no read-back (") + SDL_GetError() + ")\n");
    return;
  }
  const std::vector<uint32_t>&bg = t.check_layers[0], &mid = t.check_layers[1], &front = t.check_layers[2];
  // The backdrop has a margin of 32 pixels on all sides (W + 64 by 448), the other two layers are
  // W by 384. Smaller layers end the check uncounted.
  if (bg.size() < size_t(W + 64) * 448 || mid.size() < size_t(W) * 384 || front.size() < size_t(W) * 384) return;
  const int ox = int(parts.bdx), oy = parts.bdy;
  const bool linear = parts.backdrop_smoothed != 0;
  // The width of one side strip in target pixels: W 656 at scale 2 gives (656 - 496) / 2 * 2 =
  // 160. At W 496 it is 0 and no pixel takes the sides' branch.
  const int side = (W - 496) / 2 * s;
  const uint32_t* l3 = nullptr;
  size_t pitch3 = 0;
  if (parts.ready_3d) {
    // The separate copy of the 3D is packed at the target's width; the layer in parts brings its
    // own pitch.
    l3 = check_3d_.empty() ? parts.layer : check_3d_.data();
    pitch3 = check_3d_.empty() ? size_t(parts.layer_pitch) : size_t(W * s);
  }
  // Positions past the backdrop's edge repeat its outermost pixels, so a far moved backdrop never
  // reads outside the layer.
  const auto texel = [&](int c, int r) {
    c = std::clamp(c, 0, W + 63), r = std::clamp(r, 0, 447);
    return bg[size_t(r) * size_t(W + 64) + size_t(c)];
  };
  size_t differing = 0, fx = 0, fy = 0;
  uint32_t fc = 0, fg = 0;
  for (int y = 0; y < 384 * s; ++y)
    for (int x = 0; x < W * s; ++x) {
      uint32_t want;
      bool backdrop = false;
      const uint32_t top = front[size_t(y / s) * size_t(W) + size_t(x / s)];
      // The 3D counts only from first_row up to, but not including, end_row; other rows are taken
      // as empty.
      const uint32_t three = l3 && y >= parts.first_row && y < parts.end_row ? l3[size_t(y) * pitch3 + size_t(x)] : 0;
      if (parts.sides_result != 0 && side > 0 && (x < side || x >= W * s - side)) {
        const bool right = x >= W * s - side;
        // Result 1 is one plain colour per side. Otherwise the strips come from a picture 2 * side
        // wide, left strip first: with side 160 and a target 1312 wide, x 1200 lies 48 into the
        // right strip and reads column 208.
        want = parts.sides_result == 1 ? parts.side_colours[right]
               : parts.sides_picture
                   ? parts.sides_picture[size_t(y) * size_t(2 * side) + size_t(right ? x - (W * s - side) + side : x)]
                   : 0;
      } else if (top) {
        want = top;
      } else if (three >> 24) {
        want = three;
      } else if (const uint32_t m = mid[size_t(y / s) * size_t(W) + size_t(x / s)]) {
        want = m;
      } else {
        backdrop = true;
        // The margin is added before the division, which keeps small negative offsets positive;
        // integer division would otherwise round them towards zero. At scale 2 with ox -3, x 0
        // reads column 61 / 2 = 30.
        want = texel((32 * s + ox + x) / s, (32 * s + oy + y) / s);
      }
      const uint32_t got = gpu[size_t(y) * size_t(W * s) + size_t(x)];
      if (backdrop && linear) {
        // Bilinear: against exact sampling and against the CPU's 8-bit fractions.
        const double u = (32.0 * s + ox + x + 0.5) / s - 0.5, v = (32.0 * s + oy + y + 0.5) / s - 0.5;
        // Sampling goes by pixel centres, hence the two halves. At scale 2 with no offset, x 1
        // gives u = 65.5 / 2 - 0.5 = 32.25: columns 32 and 33 with fu 0.25 and iu 64.
        const int c0 = int(std::floor(u)), r0 = int(std::floor(v));
        const double fu = u - c0, fv = v - r0;
        const int iu = int(fu * 256), iv = int(fv * 256);
        uint32_t exact = 0xFF000000u, fixed = 0xFF000000u;
        for (int sh = 0; sh <= 16; sh += 8) {
          const auto ch = [&](int c, int r) { return double((texel(c, r) >> sh) & 255); };
          const double e = (ch(c0, r0) * (1 - fu) + ch(c0 + 1, r0) * fu) * (1 - fv) +
                           (ch(c0, r0 + 1) * (1 - fu) + ch(c0 + 1, r0 + 1) * fu) * fv;
          exact |= uint32_t(std::lround(e)) << sh;
          const int a = int(ch(c0, r0)), b = int(ch(c0 + 1, r0)), cc = int(ch(c0, r0 + 1)), d = int(ch(c0 + 1, r0 + 1));
          // The weights add up to 256 across and 256 down, so the sum carries a factor of 65536
          // that the shift removes. With 100 and 200 side by side in both rows and iu 64, a row
          // gives 32000 and the result is 125.
          const int top_row = a * (256 - iu) + b * iu, bottom_row = cc * (256 - iu) + d * iu;
          fixed |= uint32_t((top_row * (256 - iv) + bottom_row * iv) >> 16) << sh;
        }
        // Filtered pixels never count as differing; only their largest distance from either
        // calculation is kept for the summary.
        t.linear_max = std::max(t.linear_max, channel_difference(exact, got, 3));
        t.cpu_filter_max = std::max(t.cpu_filter_max, channel_difference(fixed, got, 3));
        continue;
      }
      // Alpha is forced on both sides, so only colour can differ.
      if ((want | 0xFF000000u) != (got | 0xFF000000u)) {
        if (!differing) fx = size_t(x), fy = size_t(y), fc = want, fg = got;
        ++differing;
      }
    }
  ++t.count2d;
  // Plain excludes the other three kinds, but those can overlap: a moved and filtered picture
  // counts in both, so the four need not add up to count2d.
  t.plain += ox == 0 && oy == 0 && !linear && parts.sides_result == 0;
  t.moved += ox != 0 || oy != 0;
  t.filtered += linear;
  t.with_sides += parts.sides_result != 0;
  if (!differing) return;
  ++t.different2d;
  // Differing pictures after the tenth are counted but not logged.
  if (t.different2d > 10) return;
  char line[300];
  std::snprintf(
      line, sizeof line,
      "gpu check: picture %llu: %zu pixels differ (first at %zu,%zu: %08x on the CPU, %08x on the GPU; scale %d, "
      "backdrop moved %d,%d, sides %d)\n",
      (unsigned long long)t.composed, differing, fx, fy, fc, fg, s, ox, oy, parts.sides_result);
  say(line);
}

// Writes the figures of the checks that were switched on; the 2D and 3D checks have separate
// switches.
void render_frame::checks_summary() {
  const gpu2d_textures& t = textures_2d;
  const gpu3d_running_check& c = g3d.checks;
  char line[400];
  if (t.check_period > 0) {
    std::snprintf(
        line, sizeof line,
        "gpu check: %d of %llu pictures put together on the GPU checked (%d plain, %d with the backdrop moved, "
        "%d filtered, %d with sides), %d different; the filtered backdrop within %d levels of exact linear "
        "sampling, %d of the CPU's\n",
        t.count2d, (unsigned long long)t.composed, t.plain, t.moved, t.filtered, t.with_sides, t.different2d,
        t.linear_max, t.cpu_filter_max);
    say(line);
  }
  if (c.check_every <= 0) return;
  std::snprintf(line, sizeof line,
                "gpu3d check: %llu of %llu GPU pictures checked against the CPU's, %llu with differences, %llu of %llu "
                "pixels differ (largest %d)\n",
                (unsigned long long)c.target_count, (unsigned long long)c.gpu_pictures,
                (unsigned long long)c.target_diff_pictures, (unsigned long long)c.target_diff_pixels,
                (unsigned long long)c.target_pixels, c.target_largest);
  say(line);
  // One more step of the countdown, so a copy with a single step left still enters the figures
  // below.
  checks_after_menu();
  for (int k = 0; k < 2; ++k) {
    const shown_check_record& r = k ? c.later : c.at_once;
    std::snprintf(line, sizeof line,
                  "gpu3d check: %llu pictures as shown%s checked against the CPU's way, %llu differ (over 50 pixels by "
                  "over 2), %llu of %llu pixels in all (largest %d)\n",
                  (unsigned long long)r.pictures, k ? " (read some passes later)" : " (read at once)",
                  (unsigned long long)r.diff_pictures, (unsigned long long)r.diff_pixels, (unsigned long long)r.pixels,
                  r.largest);
    say(line);
  }
}
