/*
 * Steps a board running the scene workload frame by frame, draws each frame and folds the pixels
 * into one running hash that is copied out at checkpoints. The stress cases also overwrite video
 * memory or the polygon list between frames with numbers from one generator, seeded the same for
 * each run. The hashes therefore depend on the order and count of the draws as much as on the
 * drawing code: adding, dropping or moving one draw changes every later value.
 */
#include "boardload/pictures.h"

#include <cstring>

#include "boardload/boardload.h"
#include "tesk2/video/picture.h"
#include "tesk2/video/tesk2_video.h"

namespace boardload {

namespace {

// The state must not start at zero: shifts and exclusive-ors of zero give zero for ever.
struct xorshift {
  uint32_t x;
  uint32_t next() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  }
  // Gives 0 to n - 1; n must not be zero.
  uint32_t below(uint32_t n) { return next() % n; }
};

// The pitch counts pixels, not bytes. Only w pixels of each row are hashed, so padding at the row
// ends can't change the result, and each row's hash seeds the next, which makes the row order
// count.
uint64_t hash_rows(const uint32_t* p, uint64_t pitch, int w, int h, uint64_t seed) {
  for (int r = 0; r < h; ++r) seed = hash_bytes(p + size_t(r) * pitch, size_t(w) * 4, seed);
  return seed;
}

// The size is cut to the bitmap's own, so asking for more than it holds reads nothing past its
// edges.
uint64_t hash_bitmap(const bitmap_rgb32& b, int w, int h, uint64_t seed) {
  return hash_rows(b.pixels, uint64_t(b.pitch), std::min(w, b.width), std::min(h, b.height), seed);
}

// Random tiles, scrolls (per line and whole), window modes, column masks and
// pens, written through the board's bus as the game would write them.
void scramble_2d(tesk2a& b, xorshift& g, bool chars, bool scene) {
  if (chars)
    for (uint32_t i = 0; i < 0x40000; ++i) {
      uint16_t w = 0;
      // Four 4-bit pens a word, each forced to zero one time in three, so that pen 0 turns up far
      // more often than the others.
      for (int n = 0; n < 4; ++n) w = uint16_t(w << 4 | (g.below(3) ? g.below(16) : 0));
      b.write_word(0x1080000 + 2 * i, w);
    }
  for (int n = 0; n < 3000; ++n) {  // the value drawn before its place, as the recorded hashes were made
    const uint16_t v = uint16_t(g.next());
    b.write_word(0x1000000 + 2 * g.below(0x4000), v);
  }
  for (uint32_t i = 0x4000; i < 0x4800; ++i) b.write_word(0x1000000 + 2 * i, uint16_t(g.next()));
  for (uint32_t t = 0; t < 4; ++t) {
    b.write_word(0x1000000 + 2 * (0x5000 + t), uint16_t(g.next() & 0x83FF));
    // The mask keeps bits 0 to 8, 13 and 14; bit 15 is decided apart, on the lines below.
    uint16_t v = uint16_t(g.next() & 0x61FF);
    if (g.below(6) == 0) v |= 0x8000;
    if (t == 2) v = scene ? uint16_t(v & 0x7FFF) | 1 : uint16_t(v | 0x8000);  // the scene test
    if (g.below(2)) v &= 0x1FFF;                                              // no window mode
    b.write_word(0x1000000 + 2 * (0x5004 + t), v);
  }
  for (uint32_t i = 0x6000; i < 0x6E00; ++i)
    if (i < 0x6600 || i >= 0x6800) b.write_word(0x1000000 + 2 * i, uint16_t(g.below(3) ? g.next() : 0));
  // Steps of one to four words leave some of the 4,096 entries as they were.
  for (uint32_t i = 0; i < 4096; i += 1 + g.below(4)) b.write_word(0x1800000 + 2 * i, uint16_t(g.next()));
}

// Random render modes and texture settings for every polygon of a list.
void scramble_3d(tesk2_video& v, std::vector<tesk2_video::drawn_poly>& list, xorshift& g) {
  for (auto& d : list) {
    t2_poly_extra_data& e = d.extra;
    d.mode = uint8_t(g.below(4));
    e.checker = g.below(5) == 0;
    const bool swap = g.below(2);
    e.sheet0 = swap ? v.texture_ram1 : v.texture_ram0;
    e.sheet1 = swap ? v.texture_ram0 : v.texture_ram1;
    // Powers of two from 32 to 4096.
    e.texw = 32 << g.below(8), e.texh = 32 << g.below(8);
    e.texx = 32 * int32_t(g.below(64)), e.texy = 32 * int32_t(g.below(32));
    e.wrapx = uint8_t(g.below(2)), e.wrapy = uint8_t(g.below(2));
    e.mirrorx = uint8_t(g.below(2)), e.mirrory = uint8_t(g.below(2));
    e.utex = g.below(3) == 0;
    e.utexminlod = uint8_t(g.below(4));
    e.utexx = 128 * int32_t(g.below(2)), e.utexy = 128 * int32_t(g.below(4));
    // From -400 to 799, so negative values are drawn too.
    e.texlod = int32_t(g.below(1200)) - 400;
    e.luma = uint16_t(g.below(512));
    e.lumabase = 128 * g.below(256);
    e.colorbase = g.below(1024);
    e.colour_word = g.below(4) == 0 ? uint16_t(0x8000 | g.below(0x8000)) : 0;
    e.fixed_colour = g.below(10) == 0 ? (0xFF000000u | g.next()) : 0;
  }
}

}  // namespace

const std::vector<picture_case>& picture_cases() {
  static const std::vector<picture_case> c = {
      {"scale1", 1, 4.0f / 3, false, false, false, 0},         {"scale2-aa-low", 2, 4.0f / 3, true, false, false, 0},
      {"scale3", 3, 4.0f / 3, false, false, false, 0},         {"wide-scale2", 2, 16.0f / 9, true, true, false, 0},
      {"smoothing-scale2", 2, 16.0f / 9, true, true, true, 0}, {"stress-2d", 2, 16.0f / 9, true, false, false, 1},
      {"stress-3d", 2, 4.0f / 3, false, false, false, 2},
  };
  return c;
}

std::vector<picture_point> run_pictures(const picture_case& c, picture_reach* reach) {
  options o;
  o.native = true;
  o.sound = true;
  auto b = make_board("scene", o);
  if (!b) {
    // Without native code the same case runs on the interpreter, which must give the same results.
    o.native = false;
    b = make_board("scene", o);
  }
  if (!b) return {};
  b->set_render_scale(c.scale);
  b->set_aspect(c.aspect);
  b->pic->edge_smoothing = c.edge_smoothing;
  b->pic->background_filter = c.background_filter;
  if (c.smoothing) b->video3d->set_smooth(true);
  xorshift g{0x9E3779B9u};
  std::vector<uint32_t> between;
  std::vector<picture_point> out;
  uint64_t h = 0;
  for (int f = 1; f <= picture_frames; ++f) {
    b->run_frame();
    b->samples.clear();
    // Scrambles at frames 5, 15, 25 and so on. The character words are filled only the first time,
    // and the scene flag is set every other time: at 5, 25, 45.
    if (c.stress == 1 && f % 10 == 5) scramble_2d(*b, g, f == 5, f % 20 == 5);
    if (c.stress == 2 && f == 5) {
      for (auto& w : b->texture_ram0) w = g.next();
      for (auto& w : b->texture_ram1) w = g.next();
      for (auto& w : b->luma_ram) w = uint8_t(g.next());
    }
    const bitmap_rgb32& p = b->render(c.scale != 1);
    if (reach) {
      reach->wide += b->pic->wide;
      reach->narrow_with_sides += !b->pic->wide && b->pic->ext() > 0;
      reach->with_3d += b->video3d->polygons_shown() > 0;
    }
    // Taken anew each frame, since the picture's width is asked of the board each time. At scale 2
    // the height is 768.
    const int W = b->pic->width() * c.scale, H = 384 * c.scale;
    h = hash_bitmap(p, W, H, h);
    if (c.smoothing) {
      // Cleared first, so that a pixel the call leaves alone hashes as zero and not as the last
      // frame's.
      between.assign(size_t(W) * H, 0);
      b->render_smooth(0.5f, between.data(), uint64_t(W), false);
      h = hash_rows(between.data(), uint64_t(W), W, H, h);
    }
    if (c.stress == 2 && f % 10 == 0) {
      tesk2_video& v = *b->video3d;
      // A negative slot means there is no shown list to take, so one is made. Frames 20, 40 and so
      // on make one in either case.
      const int shown = v.shown_slot();
      if (shown >= 0)
        v.bench_take(shown);
      else
        v.bench_make(300);
      if (f % 20 == 0) v.bench_make(300);
      // Has to come after the list is in place and before it is drawn, as it edits bench_list
      // itself.
      scramble_3d(v, v.bench_list, g);
      v.bench_cpu(0, 1);
      h = hash_bitmap(v.bench_bitmap, W, H, h);
      std::vector<uint32_t> owners(size_t(W) * H);
      v.owner_map_shown(owners.data(), size_t(W));
      h = hash_rows(owners.data(), uint64_t(W), W, H, h);
    }
    // Read at frames 40, 80 and 120. The hash is never reset, so a difference at frame 41 shows in
    // the last two points.
    if (f % picture_every == 0) out.push_back({f, h});
  }
  return out;
}

}  // namespace boardload
