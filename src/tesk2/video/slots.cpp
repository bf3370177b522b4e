// Picture slots, rasterising on the row pool, composition of the 3D over a
// picture, the framebuffer mode, export to the GPU records and the bench.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/workers.h"
#include "tesk2/video/dump.h"
#include "tesk2/video/tesk2_video.h"

// Turns the polygons of a finished frame into a picture in a numbered slot and hands that picture
// out for showing. frame_end fills a slot and pushes its number on a three-entry history, and
// `delay` picks the entry that is shown. A slot with `pending` set has its polygons but not its
// pixels; pending_any sums up that flag for slots 0 to 2, so the two must change together. One
// list per slot, built on demand by drawn_list, feeds the row pool rasteriser, the GPU export and
// the bench. Slot 0 draws into the renderer's own picture, and slot 3 holds the replayed one.
void tesk2_video::update_pending_any() { pending_any = slots[0].pending || slots[1].pending || slots[2].pending; }

// The newest picture sits at history[2], so a delay of 2 reads history[0]. The result is -1 in
// framebuffer mode and may also be -1 from the history itself, for a frame without polygons;
// callers have to test for it before indexing.
int tesk2_video::shown_slot() const {
  if (framebuffer_mode) return -1;
  int d = std::clamp(delay, 0, 2);
  return history[2 - d];
}

// end_frame must be set before render_polygons, because push_history stamps the new entry with it.
// In framebuffer mode the history does not move.
void tesk2_video::frame_end(bool fb, uint64_t frame, bool draw) {
  end_frame = frame;
  framebuffer_mode = fb;
  if (!fb) render_polygons(draw);
}

// The history moves on by the frame that ended: its picture is `slot`.
void tesk2_video::push_history(int32_t slot) {
  history[0] = history[1], history[1] = history[2], history[2] = slot;
  history_frame[0] = history_frame[1], history_frame[1] = history_frame[2], history_frame[2] = end_frame;
}

void tesk2_video::render_polygons(bool draw) {
  // No new list since the last picture: the same slot is pushed again, so the history still
  // advances one entry per frame and `delay` keeps counting frames.
  if (list_rendered) {
    push_history(history[2]);
    return;
  }
  if (raster->polygon_count == 0) {
    push_history(-1);
    return;
  }
  int slot = 0;
  // The push below drops history[0], so its slot is free unless a later entry repeats it. With a
  // history of {0, 1, 2} slot 0 is taken; with {1, 0, 0} it is slot 1. Two entries are excluded
  // out of three slots, so one is left over. Without a delay slot 0 is simply overwritten.
  if (delay != 0) {
    for (int s = 0; s < 3; ++s)
      if (s != history[1] && s != history[2]) {
        slot = s;
        break;
      }
  }
  // The motion smoothing finds the recording that belongs to a slot through this frame number.
  slot_frame[slot] = parsed_frame;
  const bool dump = t2_texture_dump::from_environment() || t2_texture_dump::is_open();
  const bool wait = defer || !draw;
  // A waiting picture's list is made when it is asked for, unless making
  // it reads the palette, which may change before then.
  if (wait && !dump && !raster->overrides) {
    keep_pushed(slots[slot].pushed);
  } else {
    // Cleared before the list is made, or drawn_list would later rebuild it from polygons kept for
    // an older picture.
    slots[slot].pushed.waiting = false;
    build_drawn(raster.get(), slots[slot].list);
  }
  if (dump) t2_texture_dump::add(*this, slots[slot].list, parsed_frame);
  if (wait) {
    slots[slot].pending = 1;
    pending_any = 1;
  } else {
    slots[slot].pending = 0;
    update_pending_any();
    raster_drawn(slot, nullptr, 0, -1);
  }
  // Pushed last, since the slot choice above depends on the history as it was before this frame.
  push_history(slot);
  list_rendered = 1;
}

// The frames from `frame` on are run again: their pictures leave the
// history, which holds the older ones as before those frames, so that the
// frames run again take the slots of the pictures they replace.
void tesk2_video::drop_pictures_from(uint64_t frame) {
  // Counts the leading entries older than `frame`. With history frames {10, 11, 12} and frame 12,
  // two are kept and one is gone: the history becomes {-1, first, second}, and the third slot is
  // free for the next render_polygons.
  int kept = 3;
  while (kept > 0 && history_frame[kept - 1] >= frame) --kept;
  if (kept == 3) return;
  const int gone = 3 - kept;
  // Runs from the top down because entries move to higher places; going upwards would overwrite
  // values still to be read.
  for (int i = 2; i >= 0; --i) {
    history[i] = i >= gone ? history[i - gone] : -1;
    history_frame[i] = i >= gone ? history_frame[i - gone] : 0;
  }
  // A slot no longer in the history will not be shown, so its outstanding drawing is dropped.
  for (int s = 0; s < 3; ++s)
    if (history[0] != s && history[1] != s && history[2] != s) slots[s].pending = 0;
  update_pending_any();
}

// The raster's polygons move into the slot (the raster takes the slot's
// old ones), so that nothing is copied.
void tesk2_video::keep_pushed(pushed_frame& f) {
  // Both arrays must have the same size before the swap, as the raster goes on storing into the
  // one it gets back.
  if (f.polygons.size() != raster->polygons.size()) f.polygons.assign(raster->polygons.size(), polygon{});
  std::swap(f.polygons, raster->polygons);
  f.polygon_count = raster->polygon_count;
  f.window_count = raster->window_count;
  // The offsets and the width extension can change before the list is made, so the values of this
  // frame are kept with its polygons.
  f.h_offset = h_offset;
  f.v_offset = v_offset;
  f.renderer_h_offset = renderer->h_offset;
  f.renderer_v_offset = renderer->v_offset;
  f.ext = ext;
  f.waiting = true;
  // The key range went with the polygons.
  raster->min_key = 0xFFFF;
  raster->max_key = 0;
}

// The first call after keep_pushed builds the list from the polygons and offsets stored then;
// later calls return the finished one. The build writes to the slot although the method is const,
// so two threads must not make the first call for a slot at once.
const std::vector<tesk2_video::drawn_poly>& tesk2_video::drawn_list(int slot) const {
  // Making the list is a cache fill; the unit itself is never const.
  auto* self = const_cast<tesk2_video*>(this);
  picture_slot& s = self->slots[slot];
  if (s.pushed.waiting) {
    pushed_frame& f = s.pushed;
    f.waiting = false;
    self->build_list({f.polygons.data(), f.polygon_count, f.window_count, f.h_offset, f.v_offset, f.renderer_h_offset,
                      f.renderer_v_offset, f.ext},
                     s.list);
  }
  return s.list;
}

// The size the slot's list has or will have: its stored polygons of the
// windows the list takes.
int tesk2_video::list_size(int slot) const {
  // Counts without building, so asking for the number leaves a waiting picture waiting.
  const pushed_frame& f = slots[slot].pushed;
  if (!f.waiting) return int(slots[slot].list.size());
  int n = 0;
  for (uint32_t i = 0; i < f.polygon_count; ++i)
    if (f.polygons[i].window <= f.window_count) ++n;
  return n;
}

// Rasterises rows first_row up to, but not including, end_row of a slot's list. A negative end_row
// means the whole height, and a null target means the slot's own bitmap, or the renderer's picture
// for slot 0 or a slot without a bitmap. The pending flag is left to the caller.
void tesk2_video::raster_drawn(int slot, bitmap_rgb32* tgt, int first_row, int end_row) {
  if (slot < 0 || slot > 3) return;
  int width = picture_width() * scale;
  bitmap_rgb32* t = tgt;
  if (!t) t = (slot >= 1 && slots[slot].bitmap.width > 0) ? &slots[slot].bitmap : &renderer->own_picture;
  int h = 384 * scale;
  if (end_row < 0) end_row = h;
  // The coverage buffer bounds the rows as well as the target does, since its size need not match
  // that of a bitmap passed in. The max with 1 keeps an unset pitch from dividing by zero.
  end_row = std::min(
      {end_row, t->height, int(renderer->coverage.size() / size_t(std::max<int64_t>(1, renderer->coverage_pitch)))});
  width = std::min({width, t->width, int(renderer->coverage_pitch)});
  first_row = std::max(first_row, 0);
  // Returns before drawn_list, so an empty range does not cost building a waiting list.
  if (end_row <= first_row || width <= 0) return;
  const std::vector<drawn_poly>& list = drawn_list(slot);
  ++raster_runs;
  renderer->target = t;
  renderer->draw_list(list, scale, width, first_row, end_row, row_pool::get());
  // Put back because composite reads renderer->target as slot 0's picture and drawn_rows
  // recognises slot 0 by it.
  renderer->target = &renderer->own_picture;
}

// Draws straight into the caller's memory; `pitch` counts pixels, not bytes. The slot stays
// pending, so a caller that has drawn the full picture this way reports it with picture_drawn.
void tesk2_video::draw_layer_into(int slot, uint32_t* pixels, size_t pitch, int first_row, int end_row) {
  bitmap_rgb32 b;
  b.wrap(pixels, picture_width() * scale, 384 * scale, int(pitch));
  raster_drawn(slot, &b, first_row, end_row);
}

// Draws a pending picture on the spot, unlike layer_to_draw, which leaves that work to the caller.
const bitmap_rgb32* tesk2_video::layer() {
  int s = shown_slot();
  if (s < 0) return nullptr;
  if (slots[s].pending) draw_picture(s);
  return (s >= 1 && slots[s].bitmap.width > 0) ? &slots[s].bitmap : &renderer->own_picture;
}

// Gives the bitmap at once and returns the slot whose pixels the caller now has to draw, or -1
// when there is nothing to draw. The flag is cleared here, before the drawing is done, so a second
// call returns -1 and the work is handed out once.
int tesk2_video::layer_to_draw(const bitmap_rgb32*& picture) {
  int s = shown_slot();
  picture = nullptr;
  if (s < 0) return -1;
  picture = (s >= 1 && slots[s].bitmap.width > 0) ? &slots[s].bitmap : &renderer->own_picture;
  if (!slots[s].pending) return -1;
  slots[s].pending = 0;
  update_pending_any();
  return s;
}

void tesk2_video::draw_picture(int slot) {
  if (slot < 0 || slot > 3) return;
  raster_drawn(slot, nullptr, 0, -1);
  slots[slot].pending = 0;
  update_pending_any();
}

void tesk2_video::composite(bitmap_rgb32& dest, const rectangle& clip) {
  if (framebuffer_mode) {
    draw_framebuffer(dest, clip);
    return;
  }
  int s = shown_slot();
  if (s < 0) return;
  if (slots[s].pending) draw_picture(s);
  const bitmap_rgb32& src = (s >= 1 && slots[s].bitmap.width > 0) ? slots[s].bitmap : *renderer->target;
  rectangle c = clip;
  c &= dest.bounds();
  c &= src.bounds();
  if (c.empty()) return;
  // The pool passes row ranges counted from the top of the clip. A row is written by one worker
  // and the source is just read, so the rows need no locking.
  row_pool::get().run(
      c.height(),
      [&](int b, int e) {
        for (int y = c.min_y + b; y < c.min_y + e; ++y) {
          const uint32_t* sr = src.row(y);
          uint32_t* dr = dest.row(y);
          // A zero pixel means no polygon covered it, and what the destination already holds shows
          // through. The colours exported below carry 0xFF in the top byte, so black stays
          // distinct from empty.
          for (int x = c.min_x; x <= c.max_x; ++x)
            if (sr[x]) dr[x] = sr[x];
        }
      },
      1);
}

void tesk2_video::draw_framebuffer(bitmap_rgb32& dest, const rectangle& clip) {
  int s = scale;
  // The lowest bit of the frame number picks one of the two buffers.
  const uint16_t* fb = framebuffer[end_frame & 1];
  rectangle c = clip;
  c &= dest.bounds();
  if (c.empty()) return;
  // The loops walk framebuffer pixels, one for a block of `s` by `s` output pixels. At scale 2 a
  // clip ending at row 767 gives 768 / 2 - 1 = 383 as the last line.
  for (int y = c.min_y / s; y <= (c.max_y + 1) / s - 1; ++y) {
    for (int x = c.min_x / s; x <= (c.max_x + 1) / s - 1; ++x) {
      // A pixel outside the framebuffer reads as 0.
      int64_t idx = int64_t(y - v_offset) * 512 + x - h_offset + 0x10000;
      uint16_t p = (fb && idx >= 0 && uint64_t(idx) < framebuffer_words) ? fb[idx] : 0;
      uint32_t colour = 0;
      if (colour_tables && gamma) {
        // Red comes from bits 5 to 9 here, green from bits 10 to 14 and blue from bits 0 to 4,
        // which is not the order of the palette words in export_list. Without the tables the pixel
        // stays black.
        uint32_t r = gamma[colour_tables[((p >> 5) & 31) * 256 + 64] & 0xFF];
        uint32_t g = gamma[colour_tables[0x2000 + ((p >> 10) & 31) * 256 + 64] & 0xFF];
        uint32_t b = gamma[colour_tables[0x4000 + (p & 31) * 256 + 64] & 0xFF];
        colour = r << 16 | g << 8 | b;
      }
      for (int yy = y * s; yy < y * s + s; ++yy)
        for (int xx = x * s; xx < x * s + s; ++xx)
          if (c.contains(xx, yy)) dest.pix(yy, xx) = colour;
    }
  }
}

// Finds the rows a picture can have pixels in, rounded outwards. A bitmap that belongs to no slot
// gets the full height, as does a list with a vertical bound that is not finite.
void tesk2_video::drawn_rows(const bitmap_rgb32* picture, int& first, int& end) const {
  int h = 384 * scale;
  first = 0, end = h;
  int slot = -1;
  for (int s = 1; s <= 3; ++s)
    if (picture == &slots[s].bitmap) slot = s;
  if (picture == renderer->target) slot = 0;
  if (slot < 0) return;
  const auto& list = drawn_list(slot);
  float lo_min = INFINITY, hi_max = -INFINITY;
  for (const drawn_poly& d : list) {
    if (!std::isfinite(d.min_y) || !std::isfinite(d.max_y)) return;
    // The polygon's extent is cut to its window. window[3] is the last row inside, hence the + 1
    // to get an end.
    float lo = std::max(float(d.window[2]), d.min_y);
    float hi = std::min(float(d.window[3] + 1), d.max_y);
    lo_min = std::min(lo_min, lo);
    hi_max = std::max(hi_max, hi);
  }
  if (!list.empty() && hi_max >= lo_min) {
    // The margin allows for rounding in the rasteriser. At scale 2, bounds of 10.5 and 20.2 give
    // first = 2 * (10 - 1) = 18 and end = 2 * (21 + 2) = 46.
    first = std::clamp(int(scale * (std::floor(lo_min) - 1)), 0, h);
    end = std::clamp(int(scale * (std::ceil(hi_max) + 2)), first, h);
  } else {
    first = end = 0;
  }
}

int tesk2_video::polygons_shown() const {
  int s = shown_slot();
  return s < 0 ? 0 : list_size(s);
}

// Counts back from the newest frame and ignores the delay: 0 is the newest, 2 the oldest kept.
int tesk2_video::polygons_drawn(int back) const {
  back = std::clamp(back, 0, 2);
  int s = history[2 - back];
  return s < 0 ? 0 : list_size(s);
}

// Slots 1 and 2 are resized if they were allocated before; set_delay makes them when a delay first
// needs them. Slot 3 is left out because replay_layer checks its size itself.
void tesk2_video::remake_pictures() {
  int w = std::max(512, picture_width() * scale), h = std::max(512, 384 * scale);
  renderer->resize(w, h);
  for (int s = 1; s <= 2; ++s)
    if (slots[s].bitmap.width > 0) slots[s].bitmap.allocate(w, h);
}

void tesk2_video::set_delay(int d, bool whole) {
  const int before = delay;
  delay = std::clamp(d, 0, 2);
  fractional_delay = !whole;
  // smooth_cut reads `delay`, so it has to come after the new value is stored.
  if (whole && delay != before) smooth_cut();
  if (delay > 0) {
    int w = renderer->own_picture.width, h = renderer->own_picture.height;
    for (int s = 1; s <= 2; ++s)
      if (slots[s].bitmap.width != w) slots[s].bitmap.allocate(w, h);
  }
}

// The lists do not depend on the scale, so the pictures in the history are drawn again from the
// lists they have. Pending ones are skipped, as they will be drawn at the new scale anyway.
void tesk2_video::set_scale(int s) {
  s = std::clamp(s, 1, 8);
  if (s == scale) return;
  scale = s;
  remake_pictures();
  for (int k = 0; k < 3; ++k) {
    if (slots[k].pending) continue;
    if (history[0] != k && history[1] != k && history[2] != k) continue;
    if (smooth_on) {
      slots[k].pending = 1;
      pending_any = 1;
    } else {
      raster_drawn(k, nullptr, 0, -1);
    }
  }
}

void tesk2_video::set_ext(int e) {
  e = std::clamp(e, 0, 1408);
  if (e == ext) return;
  ext = e;
  raster->ext = e;
  remake_pictures();
  // The lists were built for the old width and cannot be reused, so even the waiting ones go.
  for (auto& s : slots) s.list.clear(), s.pushed.waiting = false, s.pending = 0;
  pending_any = 0;
  // With smoothing on the history stays, because smooth_layer finds its recordings through it and
  // can replay them at the new width.
  if (!smooth_on) history[0] = history[1] = history[2] = -1;
}

void tesk2_video::defer_drawing(bool on) {
  defer = on;
  if (!on) draw_deferred();
}

// Draws the pending pictures the current delay can still bring to the screen: history[0] needs a
// delay of 2 and history[1] at least 1. The others lose their flag undrawn.
void tesk2_video::draw_deferred() {
  int h0 = history[0], h1 = history[1], h2 = history[2];
  if (h0 >= 0 && slots[h0].pending && delay > 1) raster_drawn(h0, nullptr, 0, -1);
  if (h1 >= 0 && slots[h1].pending && delay > 0) raster_drawn(h1, nullptr, 0, -1);
  if (h2 >= 0 && slots[h2].pending) raster_drawn(h2, nullptr, 0, -1);
  for (int s = 0; s < 3; ++s) slots[s].pending = 0;
  pending_any = 0;
}

bool tesk2_video::picture_deferred(int slot) const { return slot >= 0 && slot <= 2 && slots[slot].pending; }

void tesk2_video::picture_drawn(int slot) {
  if (slot >= 0 && slot <= 3) slots[slot].pending = 0;
  update_pending_any();
}

// ---------------------------------------------------------------------------
// Export and bench.

void tesk2_video::export_list(const std::vector<drawn_poly>& list, std::vector<gpu3d_poly>& out) const {
  size_t base = out.size();
  out.resize(base + list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const drawn_poly& d = list[i];
    const t2_poly_extra_data& e = d.extra;
    gpu3d_poly& g = out[base + i];
    g = gpu3d_poly{};
    g.n = d.count;
    for (int k = 0; k < 8 && k < d.count; ++k) g.x[k] = d.verts[k].x, g.y[k] = d.verts[k].y;
    g.mode = d.mode;
    g.checker = e.checker;
    for (int k = 0; k < 4; ++k) g.window[k] = int16_t(d.window[k]);
    uint16_t pal_word = e.colour_word;
    // A colour word of 0 means none was stored with the polygon, so the palette is read now. The
    // mask keeps the index inside 0x2000 entries.
    if (!pal_word && palette) pal_word = palette[(0x1000 + e.colorbase) & 0x1FFF];
    if (e.fixed_colour) {
      g.mode = 0;
      g.colour = e.fixed_colour | 0xFF000000u;
    } else if (d.mode & 2) {
      for (int k = 0; k < 8 && k < d.count; ++k)
        g.ooz[k] = d.verts[k].p[0], g.uoz[k] = d.verts[k].p[1], g.voz[k] = d.verts[k].p[2];
      g.pal = pal_word & 0x7FFF;
      g.lumabase = uint16_t(e.lumabase);
      g.luma = e.luma;
      g.texlod = e.texlod;
      g.sheet1 = e.sheet0 == texture_ram1 && texture_ram1;
      g.texw = uint16_t(e.texw), g.texh = uint16_t(e.texh);
      g.texx = uint16_t(e.texx), g.texy = uint16_t(e.texy);
      g.wrapx = e.wrapx, g.wrapy = e.wrapy, g.mirrorx = e.mirrorx, g.mirrory = e.mirrory;
      g.utex = e.utex, g.utexminlod = e.utexminlod;
      g.utexx = uint16_t(e.utexx), g.utexy = uint16_t(e.utexy);
    } else {
      // With luma 128 the column is 32. For colour word 0x03E0 red and blue use row 0, and green
      // uses row 31 of its table: 0x2000 + 31 * 256 + 32 = 16160.
      uint32_t gl = (e.luma >> 2) & 0xFF;
      uint32_t c = pal_word;
      uint32_t col = 0xFF000000u;
      if (colour_tables && gamma) {
        col |= uint32_t(gamma[colour_tables[(c & 31) * 256 + gl] & 0xFF]) << 16;
        col |= uint32_t(gamma[colour_tables[0x2000 + ((c >> 5) & 31) * 256 + gl] & 0xFF]) << 8;
        col |= uint32_t(gamma[colour_tables[0x4000 + ((c >> 10) & 31) * 256 + gl] & 0xFF]);
      }
      g.colour = col;
    }
  }
}

void tesk2_video::export_picture(int slot, std::vector<gpu3d_poly>& out) const {
  out.clear();
  if (slot >= 0 && slot <= 3) export_list(drawn_list(slot), out);
}

// Hands over pointers, not copies, so the memories must outlive the use of `r`. The change
// counters are cut to 32 bits and can wrap; they tell that something changed, not which state is
// newer.
void tesk2_video::gpu_rams(gpu3d_rams& r) const {
  r = gpu3d_rams{};
  r.tex0 = texture_ram0, r.tex1 = texture_ram1, r.luma = luma_ram, r.xlat = colour_tables;
  r.gamma = gamma;
  r.tex0_changes = uint32_t(tex0_changes), r.tex1_changes = uint32_t(tex1_changes);
  r.luma_changes = uint32_t(luma_changes), r.xlat_changes = uint32_t(xlat_changes);
}

// Makes the same scene for the same `n`, width and memories: a grid of 24 large textured polygons,
// c big ellipses, then small ones up to `n`. For n = 2000, c is 20 and 1956 small ones follow;
// below 26 the result is still 25 polygons.
void tesk2_video::bench_make(int n) {
  bench_list.clear();
  float W = float(picture_width());
  uint32_t x = 12345;
  // Returns values from 0 up to, but not including, 1, from the top 24 bits of the state. One more
  // or one fewer call changes everything made after it.
  auto u = [&]() {
    x = x * 1664525u + 1013904223u;
    return float(x >> 8) / 16777216.0f;
  };
  auto finish = [&](drawn_poly& d, bool textured) {
    d.window[0] = 0, d.window[1] = int(W) - 1, d.window[2] = 0, d.window[3] = 383;
    d.min_y = d.max_y = d.verts[0].y;
    for (int k = 1; k < d.count; ++k)
      d.min_y = std::min(d.min_y, d.verts[k].y), d.max_y = std::max(d.max_y, d.verts[k].y);
    t2_poly_extra_data& e = d.extra;
    e.video = this;
    e.colorbase = uint32_t(1023 * u());
    e.luma = uint16_t(255 * u());
    e.lumabase = 128 * uint32_t(255 * u());
    d.mode = textured ? 2 : 0;
    if (textured) {
      e.sheet0 = texture_ram0, e.sheet1 = texture_ram1;
      int sz = 32 << int(3 * u());
      e.texw = e.texh = sz;
      e.texx = 32 * int(63 * u());
      e.texy = 32 * int(31 * u());
      e.wrapx = e.wrapy = 1;
      e.texlod = int32_t(800 * u() - 200);
      e.utex = u() < 0.3f;
      e.utexminlod = uint8_t(3 * u());
    }
  };
  auto ellipse = [&](float cx, float cy, float rx, float ry, int m, bool textured) {
    drawn_poly d;
    d.count = uint8_t(m);
    float a0 = -0.3f + 0.6f * u();
    float b = 0.002f + 0.048f * u();
    for (int k = 0; k < m; ++k) {
      float a = a0 + 2 * 3.14159265f * float(k) / float(m);
      d.verts[k].x = cx + rx * std::cos(a);
      d.verts[k].y = cy + ry * std::sin(a);
      float ooz = b * (0.8f + 0.45f * u());
      d.verts[k].p[0] = ooz;
      d.verts[k].p[1] = ooz * 2040 * u();
      d.verts[k].p[2] = ooz * 2040 * u();
    }
    finish(d, textured);
    bench_list.push_back(d);
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 1; j <= 6; ++j) {
      float xl = (j - 1) * W / 6 - 2, xr = j * W / 6 + 2, yt = 96.0f * i - 2, yb = 96.0f * (i + 1) + 2;
      // The call is made for its random texture settings; its corners are replaced just below,
      // which is why the vertical bounds have to be worked out again.
      ellipse(0, 0, 1, 1, 4, true);
      drawn_poly& d = bench_list.back();
      float cx[4] = {xl, xr, xr, xl}, cy[4] = {yt, yt, yb, yb};
      for (int k = 0; k < 4; ++k) {
        d.verts[k].x = cx[k] + 2 * u() - 1;
        d.verts[k].y = cy[k] + 2 * u() - 1;
      }
      d.min_y = d.max_y = d.verts[0].y;
      for (int k = 1; k < 4; ++k) d.min_y = std::min(d.min_y, d.verts[k].y), d.max_y = std::max(d.max_y, d.verts[k].y);
    }
  int c = n / 100 >= 2 ? n / 100 : 1;
  for (int i = 0; i < c; ++i) {
    // Taken into variables first because declarators run left to right, while call arguments may
    // be evaluated in any order and would then give another scene.
    float cx = u() * W, cy = 150 + 234 * u(), rx = 50 + 70 * u(), ry = 20 + 40 * u();
    ellipse(cx, cy, rx, ry, 4, true);
  }
  if (n > c + 24) {
    for (int i = 0; i < n - c - 24; ++i) {
      bool textured = u() < 0.85f;
      int m = u() < 0.6f ? 4 : 3;
      float cx = W / 2 - 120 + 240 * u(), cy = 60 + 270 * u();
      float rx = 4 + 18 * u(), ry = 4 + 18 * u();
      ellipse(cx, cy, rx, ry, m, textured);
    }
  }
  size_t front = std::min<size_t>(size_t(c + 24), bench_list.size());
  // Moves the grid and the big ellipses behind the small polygons, so the small ones are drawn
  // first.
  std::rotate(bench_list.begin(), bench_list.begin() + front, bench_list.end());
}

void tesk2_video::bench_take(int slot) {
  bench_list.clear();
  if (slot >= 0 && slot <= 3) bench_list = drawn_list(slot);
}

void tesk2_video::bench_export(std::vector<gpu3d_poly>& out) const {
  out.clear();
  export_list(bench_list, out);
}

// Times one horizontal slice in milliseconds. Allocation is done before the clock starts.
double tesk2_video::bench_cpu(int part, int parts) {
  int W = picture_width() * scale, H = 384 * scale;
  if (bench_bitmap.width != W || bench_bitmap.height != H) bench_bitmap.allocate(W, H);
  if (int64_t(renderer->coverage.size()) < int64_t(W) * H || renderer->coverage_pitch < W) remake_pictures();
  if (parts < 1) parts = 1;
  auto t0 = std::chrono::steady_clock::now();
  renderer->target = &bench_bitmap;
  // Neighbouring slices share their border, so none overlap or leave a gap: 384 rows in 5 parts
  // start 0 to 76, then 76 to 153.
  int r0 = part * H / parts, r1 = (part + 1) * H / parts;
  renderer->draw_list(bench_list, scale, W, r0, r1, row_pool::get());
  renderer->target = &renderer->own_picture;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void tesk2_video::owner_map_shown(uint32_t* out, size_t step) {
  int W = picture_width() * scale, H = 384 * scale;
  // 0xFFFFFFFF marks a pixel no polygon owns; list indices start at 0, so 0 could not serve.
  // `step` counts pixels and the fill covers just the picture's width.
  for (int r = 0; r < H; ++r) std::fill(out + size_t(r) * step, out + size_t(r) * step + W, 0xFFFFFFFFu);
  int s = shown_slot();
  if (s < 0) return;
  bitmap_rgb32 map;
  map.wrap(out, W, H, int(step));
  const auto& list = drawn_list(s);
  for (size_t i = 0; i < list.size(); ++i) renderer->draw_owner(list[i], scale, uint32_t(i), map);
}
