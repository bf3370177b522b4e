// The picture's set-up, its entry points and draw_picture's phases.
#include "tesk2/video/picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

// Builds the shown picture from the board's 2D layers and the 3D of tesk2_video, either composed
// on the CPU or handed out as parts for the GPU. The entry points wait for a posted picture, then
// call draw_picture, whose phases fill and read one picture_pass: layers first, then the 3D
// moment, backdrop offset, hook, raster and composition. Later phases rely on fields set by
// earlier ones, so their order is fixed. A worker job uses this object's bitmaps and RAM log while
// it runs, so render_wait has to come before anything that reallocates or redraws them.
tesk2_picture::tesk2_picture(tesk2_video& video, const board_2d_view& view) : video_(video), view_(view) {
  // The channel table, unless the board shares its own.
  for (int i = 0; i < 256; ++i) channel_[i] = i <= 64 ? 0 : uint8_t(std::min(255, (i - 64) * 255 / 191));
  // Only the member copy of the view is changed; its pointer then leads into this object's own
  // array.
  if (!view_.channel) view_.channel = channel_;
  tile.tile_ram = view.tile_ram;
  tile.char_ram = view.char_ram;
  tile.char_words = view.char_words;
  resize_screen();
}

// A posted job holds this pointer, and members declared after worker_ would be destroyed before
// it, so the job has to end first.
tesk2_picture::~tesk2_picture() { render_wait(); }

// Returns at once when nothing is pending, so it can be called freely. waited_ms adds up only the
// time really spent blocked here.
void tesk2_picture::render_wait() {
  if (!pending_ || !worker_) return;
  auto t0 = std::chrono::steady_clock::now();
  worker_->wait();
  pending_ = false;
  rolling_ = false;
  waited_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void tesk2_picture::resize_screen() {
  int W = width();
  // made_ext_ starts at -1, which no real extension equals, so the constructor's call allocates
  // the picture.
  if (scale_ != made_scale_ || ext_ != made_ext_) {
    picture.allocate(W * scale_, 384 * scale_);
    made_scale_ = scale_;
    made_ext_ = ext_;
  }
  // The layers are kept in game pixels, so a change of scale alone leaves them as they are.
  if (W != made_w_) {
    back.allocate(W, 388);
    mid.allocate(W, 388);
    top.allocate(W, 388);
    made_w_ = W;
  }
}

void tesk2_picture::set_render_scale(int s) {
  // The wait comes before scale_ changes, because resize_screen may replace bitmaps that the
  // worker is still using.
  render_wait();
  // Zero, one and negative values all give 1; the upper limit is 8.
  scale_ = s < 2 ? 1 : std::min(s, 8);
  resize_screen();
  video_.set_scale(scale_);
}

void tesk2_picture::set_aspect(float aspect) {
  render_wait();
  aspect = std::clamp(aspect, 1.3333334f, 8.888889f);
  aspect_ = aspect;
  // Columns added on each side, for 496 columns shown at 4:3. An aspect of 16:9 gives (661.33 -
  // 496) / 2 = 82.67, rounded to 83, so width() becomes 662; 4:3 itself gives 0.
  float e = ((aspect * 496.0f * 3.0f * 0.25f) - 496.0f) * 0.5f;
  ext_ = std::max(0, int(std::lroundf(e)));
  if (ext_ > 1405) ext_ = 1405;
  resize_screen();
  video_.set_ext(ext_);
}

// The word is read as signed: 0x8000 and above count as negative and give false, as do zero and a
// null tile RAM.
bool tesk2_picture::scene_test() const { return view_.tile_ram && int16_t(view_.tile_ram[0x5006]) > 0; }

bool tesk2_picture::wide_frame() const { return scene_test() && ext_ > 0; }

void tesk2_picture::make_pens() {
  // Only the 2D pens are rebuilt; entries from 4096 up keep their values until palette_written is
  // called for them.
  for (int i = 0; i < 4096; ++i) palette_written(i);
  pens_stale_ = 0;
}

void tesk2_picture::palette_written(int i) {
  // With an index out of range or a table absent, the pen keeps its old value.
  if (i < 0 || i >= 8192 || !view_.palette || !view_.colour_tables || !view_.channel) return;
  uint16_t p = view_.palette[i];
  auto byte = [&](int table, int comp) {
    // The low byte of the 16-bit entry at luma 64 of that row.
    return uint8_t(view_.colour_tables[table * 8192 + comp * 256 + 64] & 0xFF);
  };
  // Red is in the low five bits, then green, then blue: 0x7C1F has red 31, green 0 and blue 31.
  uint32_t r = view_.channel[byte(0, p & 31)];
  uint32_t g = view_.channel[byte(1, (p >> 5) & 31)];
  uint32_t b = view_.channel[byte(2, (p >> 10) & 31)];
  // The alpha byte keeps even a black pen nonzero, so a zero pixel can stand for an empty place in
  // a layer.
  pens[i] = 0xFF000000u | r << 16 | g << 8 | b;
}

const bitmap_rgb32& tesk2_picture::render(bool smooth) {
  render_wait();
  // A fraction of -1 asks for a normal picture, not an in-between one. The pitch is in pixels, as
  // it is added to a uint32_t pointer.
  draw_picture(picture.pixels, uint64_t(picture.pitch), smooth, false, -1, nullptr, nullptr, false);
  return picture;
}

void tesk2_picture::render_into(uint32_t* dst, uint64_t pitch, bool smooth) {
  render_wait();
  draw_picture(dst, pitch, smooth, false, -1, nullptr, nullptr, false);
}

void tesk2_picture::render_async(uint32_t* dst, uint64_t pitch) {
  render_wait();
  // The worker may still be writing dst after this returns, so the buffer has to stay valid until
  // render_wait.
  draw_picture(dst, pitch, true, true, -1, nullptr, nullptr, false);
}

void tesk2_picture::render_smooth(float fraction, uint32_t* dst, uint64_t pitch, bool async) {
  render_wait();
  draw_picture(dst, pitch, true, async, std::clamp(fraction, 0.0f, 1.0f), nullptr, nullptr, false);
}

bool tesk2_picture::render_parts(float fraction, uint32_t* dst, uint64_t pitch, bool async,
                                 tesk2_pic::picture_parts& parts, const tesk2_pic::hook_fn* hook, bool sides_decline,
                                 bool cpu_copy) {
  render_wait();
  // Both refusals come before anything is drawn, so on false parts and dst are untouched and the
  // caller has to get its picture another way.
  if (video_.framebuffer_mode) return false;
  if (hook && sides_decline && ext_ > 0 && !scene_test()) return false;
  parts.settled = 0;
  // Any negative fraction becomes the -1 of a normal picture; values above 1 are held at 1.
  const float f = fraction < 0 ? -1.0f : std::min(fraction, 1.0f);
  draw_picture(dst, pitch, true, async, f, &parts, hook, cpu_copy);
  return true;
}

void tesk2_picture::raster_at(int slot, uint64_t time, bool rollback) {
  if (slot < 0) return;
  // The undo and the redo have to use the same time and enclose the raster, otherwise the live 3D
  // RAMs would stay at an old state.
  if (rollback) ram_log_apply(time, true);
  video_.raster_drawn(slot, nullptr, 0, -1);
  if (rollback) ram_log_apply(time, false);
}

void tesk2_picture::draw_deferred_logged() {
  // The slots named in history go first, from index 2 down to 0; the second loop takes any slot
  // still deferred that history did not name.
  for (int i = 2; i >= 0; --i) {
    const int s = video_.history[i];
    if (s < 0 || !video_.picture_deferred(s)) continue;
    raster_at(s, video_.slot_frame[s], log_after(video_.slot_frame[s]));
    video_.picture_drawn(s);
  }
  for (int s = 0; s < 3; ++s)
    if (video_.picture_deferred(s)) {
      raster_at(s, video_.slot_frame[s], log_after(video_.slot_frame[s]));
      video_.picture_drawn(s);
    }
}

// The framebuffer shown under the 2D: back layer (opaque), mid layer, the
// framebuffer RAM in the middle columns, top layer.
void tesk2_picture::draw_framebuffer_picture(uint32_t* dst, uint64_t pitch, int x0, int x1, uint32_t bg) {
  const int s = scale_, W = width();
  bitmap_rgb32& p = picture;
  for (int j = 0; j < 384; ++j)
    for (int R = j * s; R < j * s + s; ++R) {
      uint32_t* d = p.row(R);
      for (int c = 0; c < W * s; ++c) {
        // Maps an output column back to its game column: at scale 3, columns 3 to 5 all read
        // column 1.
        int k = c / s;
        if (k < x0 || k >= x1) {
          d[c] = 0xFF000000u;
          continue;
        }
        // An empty back pixel takes the background colour, and a nonzero mid pixel then covers
        // either.
        uint32_t v = back.pix(j, k);
        d[c] = v ? v : bg;
        if (mid.pix(j, k)) d[c] = mid.pix(j, k);
      }
    }
  // The rectangle's ends are inclusive: at scale 2 with ext_ 83 it spans columns 166 to 1157. The
  // call sits between the two loops so that the top layer lands over the framebuffer.
  video_.composite(p, rectangle(s * ext_, s * (ext_ + 496) - 1, 0, 384 * s - 1));
  for (int j = 0; j < 384; ++j)
    for (int R = j * s; R < j * s + s; ++R) {
      uint32_t* d = p.row(R);
      for (int k = x0; k < x1; ++k)
        if (top.pix(j, k))
          for (int c = k * s; c < k * s + s; ++c) d[c] = top.pix(j, k);
    }
  // render passes picture's own pixels as dst, and then there is nothing to copy.
  if (dst != p.pixels)
    for (int R = 0; R < 384 * s; ++R) std::memcpy(dst + size_t(R) * pitch, p.row(R), size_t(W * s) * 4);
}

// What the phases of one picture share: the caller's request, the columns
// and background, the 3D to show and the backdrop's offset.
struct tesk2_picture::picture_pass {
  uint32_t* dst;
  uint64_t pitch;
  bool smooth, async;
  float fraction;
  tesk2_pic::picture_parts* parts;
  const tesk2_pic::hook_fn* hook;
  bool cpu_copy;
  int s = 1, W = 0;
  bool between = false;  // an in-between picture of the motion smoothing
  bool is_wide = false, fbflag = false;
  // Game columns to draw, x0 included and x1 excluded.
  int x0 = 0, x1 = 0;
  uint32_t bg = 0;
  const bitmap_rgb32* ready = nullptr;
  // Negative means there is nothing to raster; raster_at then returns at once.
  int slot = -1;
  bool replayed = false;
  uint64_t replay_time = 0;
  int bdx = 0, bdy = 0;
  int kind = 0;
  double mx = 0, my = 0;
  uint64_t time = 0;  // of the slot's 3D RAMs
  bool rollback = false;
};

void tesk2_picture::draw_picture(uint32_t* dst, uint64_t pitch, bool smooth, bool async, float fraction,
                                 tesk2_pic::picture_parts* parts, const tesk2_pic::hook_fn* hook, bool cpu_copy) {
  picture_pass p{dst, pitch, smooth, async, fraction, parts, hook, cpu_copy};
  p.s = scale_, p.W = width();
  layers_for(p);
  replayed_3d(p);
  backdrop_at(p);
  if (video_.smooth_on) describe(p);
  // A true result ends the picture here, before the CPU raster. With cpu_copy set, gpu_hook
  // returns false even after the hook has drawn, so dst is filled too.
  if (p.parts && gpu_hook(p)) return;
  slot_to_raster(p);
  if (p.parts && !p.cpu_copy) {
    parts_3d(p);
    if (!p.is_wide && ext_ > 0) parts_sides(p);
    return;
  }
  compose_picture(p);
}

// The 2D layers: drawn for every normal picture, and for an in-between one
// only when what they show changed.
void tesk2_picture::layers_for(picture_pass& p) {
  const int s = p.s, W = p.W;
  const bool smooth = p.smooth;
  p.between = smooth && p.fraction >= 0 && video_.smooth_on && !video_.framebuffer_mode;
  const bool scene = scene_test();
  video_.freecam_allowed = scene;
  freecam_sky_move(scene);
  const uint64_t sky = (uint64_t(uint32_t(sky_x)) << 32) | uint32_t(sky_y) | (video_.freecam_on ? 0x80000000ull : 0);
  // The fraction is not in the key, so in-between pictures at 0.25 and 0.5 of the same frame share
  // one drawing of the layers.
  const uint64_t key[6] = {frame_counter, uint64_t(s), uint64_t(ext_), background_filter, p.parts != nullptr, sky};
  if (!p.between) {
    draw_2d(smooth, p.parts != nullptr);
    std::memcpy(key_, key, sizeof key_);
    // No frame has this number, so the next in-between picture draws its layers anew even within
    // the same frame.
    key_[0] = ~0ull;
  } else if (std::memcmp(key, key_, sizeof key_) != 0) {
    draw_2d(smooth, p.parts != nullptr);
    std::memcpy(key_, key, sizeof key_);
  }
  p.is_wide = wide;
  // With ext_ 83 a narrow picture covers columns 83 to 578 and a wide one 0 to 661.
  p.x0 = p.is_wide ? 0 : ext_, p.x1 = p.is_wide ? W : ext_ + 496;
  p.fbflag = smooth && video_.framebuffer_mode;
  p.bg = background();
}

// The 3D: a replayed moment (in between, or through the free camera).
void tesk2_picture::replayed_3d(picture_pass& p) {
  if (p.between)
    p.slot = video_.smooth_layer(frame_counter - 1, p.fraction, p.ready);
  else if (p.smooth && !p.fbflag && video_.freecam_on && video_.smooth_on)
    p.slot = video_.smooth_layer(frame_counter - 1, 1.0f, p.ready);
  p.replayed = p.slot >= 0;
  // last_moment is read only when smooth_layer gave a slot; the frame of its later end sets the
  // time for the RAM log.
  p.replay_time = p.replayed ? video_.last_moment.to->frame : 0;
}

// Where the backdrop stands at this picture's time.
void tesk2_picture::backdrop_at(picture_pass& p) {
  p.bdx = sky_dx, p.bdy = sky_dy;
  if (p.smooth && video_.smooth_on && !p.fbflag) {
    // Uses the same time as the 3D: at frame_counter 100 a fraction of 0.25 gives 98.25, and a
    // normal picture gives 99.
    p.kind = backdrop_move(double(frame_counter) - 2 + (p.between ? p.fraction : 1.0), p.mx, p.my);
    int dx = 0, dy = 0;
    bd_pixels(p.kind, p.mx, p.my, dx, dy);
    p.bdx += dx, p.bdy += dy;
  }
}

// The description of this picture, to draw it again.
void tesk2_picture::describe(const picture_pass& p) {
  auto d = std::make_shared<tesk2_pic::picture_desc>();
  // Descriptions made within one frame share a single frame_2d, so its RAMs need keeping only
  // once.
  if (!current_2d || current_2d->frame != frame_counter) {
    current_2d = std::make_shared<tesk2_pic::frame_2d>();
    current_2d->frame = frame_counter;
  }
  d->two_d = current_2d;
  d->smooth = p.smooth;
  d->framebuffer = p.fbflag;
  // The moment stays empty for a framebuffer picture and for one drawn without smoothing.
  if (p.replayed)
    d->moment = video_.last_moment;
  else if (p.smooth && !p.fbflag)
    d->moment.to = video_.shown_list();
  d->move_kind = uint32_t(p.kind);
  d->move_x = p.mx, d->move_y = p.my;
  last_desc = std::move(d);
}

// The 2D parts for the GPU, and the 3D through the hook with the 3D RAMs of
// its time. True when the hook drew it and nothing is left to do.
bool tesk2_picture::gpu_hook(picture_pass& p) {
  tesk2_pic::picture_parts* parts = p.parts;
  const int s = p.s;
  parts->width = uint32_t(p.W);
  parts->scale = uint32_t(s);
  parts->generation = redraws;
  // These pointers lead into this object's own buffers, so they hold only until the layers are
  // next drawn or resized.
  parts->backdrop = padded.empty() ? nullptr : padded.data();
  parts->mid = mid.pixels;
  parts->top = top.pixels;
  parts->backdrop_smoothed = backdrop_smoothed;
  parts->bdx = uint32_t(p.bdx), parts->bdy = p.bdy;
  parts->sides_result = 0;
  parts->sides_picture = nullptr;
  const tesk2_pic::hook_fn* hook = p.hook;
  // The hook is tried only when no sides have to be added afterwards; a null or empty function
  // falls back to the CPU raster.
  if (!((p.is_wide || ext_ == 0) && hook && *hook && !p.fbflag)) return false;
  const int hs = p.replayed ? p.slot : (p.smooth ? video_.shown_slot() : -1);
  if (hs < 0) return false;
  const uint64_t time = p.replayed ? p.replay_time : video_.slot_frame[hs];
  const bool back_then = log_after(time);
  // The hook reads the 3D RAMs, so they are set back to the slot's time around the call and
  // restored even when it declines.
  if (back_then) ram_log_apply(time, true);
  const bool drew = (*hook)(video_, hs);
  if (back_then) ram_log_apply(time, false);
  if (!drew) return false;
  parts->ready_3d = 1;
  parts->layer = nullptr;
  parts->layer_pitch = 0;
  parts->first_row = 0, parts->end_row = 384 * s;
  parts->settled = 1;
  return !p.cpu_copy;
}

// The slot to raster on the CPU and the time of its 3D RAMs.
void tesk2_picture::slot_to_raster(picture_pass& p) {
  p.time = p.replay_time;
  // A replayed picture already has its slot, and a framebuffer picture keeps -1.
  if (!p.replayed && !p.fbflag) {
    p.slot = video_.layer_to_draw(p.ready);
    if (p.slot >= 0) p.time = video_.slot_frame[p.slot];
  }
  p.rollback = p.slot >= 0 && log_after(p.time);
  last_layer = p.ready;
}

// The GPU path's 3D: rastered, copied into dst and its edges smoothed there,
// now or on the worker.
void tesk2_picture::parts_3d(const picture_pass& p) {
  uint32_t* const dst = p.dst;
  const uint64_t pitch = p.pitch;
  const int slot = p.slot, s = p.s, W = p.W, bdx = p.bdx, bdy = p.bdy;
  const uint64_t time = p.time;
  const bool rollback = p.rollback;
  const bitmap_rgb32* const ready = p.ready;
  tesk2_pic::picture_parts* const parts = p.parts;
  if (!parts->settled) {
    parts->ready_3d = ready != nullptr;
    parts->layer = ready ? ready->pixels : nullptr;
    parts->layer_pitch = ready ? uint64_t(ready->pitch) : 0;
  }
  // Captured by value because the picture_pass belongs to draw_picture and is gone when the worker
  // runs. parts itself is still a pointer, so the caller's object has to outlive the job.
  auto job = [this, dst, pitch, slot, time, rollback, ready, parts, s, W, bdx, bdy]() {
    int first = 0, past = 0;
    if (ready) video_.drawn_rows(ready, first, past);
    if (parts->settled) {
      first = 0, past = 384 * s;
      if (dst)
        for (int r = 0; r < 384 * s; ++r) std::memset(dst + size_t(r) * pitch, 0, size_t(W * s) * 4);
    } else {
      parts->first_row = first, parts->end_row = past;
    }
    raster_at(slot, time, rollback);
    if (!ready || !dst) return;
    // The pool's range starts at 0, so first is added back: with rows 100 to 199 drawn, index 0 is
    // row 100.
    row_pool::get().run(
        past - first,
        [&](int b, int e) {
          for (int r = first + b; r < first + e; ++r)
            std::memcpy(dst + size_t(r) * pitch, ready->row(r), size_t(std::min(W * s, ready->width)) * 4);
        },
        1);
    // Edge smoothing in place: dst itself tells where the 3D is.
    if (edge_smoothing && past > first && (wide || ext_ == 0)) {
      // The copy wrote only the drawn rows. The row on either side may hold an earlier picture,
      // which the smoothing would take for 3D, so both are cleared.
      if (first >= 1) std::memset(dst + size_t(first - 1) * pitch, 0, size_t(W * s) * 4);
      if (past < 384 * s) std::memset(dst + size_t(past) * pitch, 0, size_t(W * s) * 4);
      // One more row each way, kept within the picture: rows 10 to 19 become 9 to 20, and the
      // reported range grows to match.
      int r0 = std::max(first - 1, 0), r1 = std::min(past + 1, 384 * s);
      edge_smooth(dst, pitch, nullptr, 0, W, r0, r1, backdrop_smoothed, background(), bdx, bdy);
      if (!parts->settled) parts->first_row = r0, parts->end_row = r1;
    }
  };
  // A narrow picture is never posted, since parts_sides reads the rastered 3D right after this.
  bool now = parts->settled || !(wide || ext_ == 0) || !p.async;
  if (now) {
    job();
  } else {
    if (!worker_) worker_ = std::make_unique<job_worker>();
    pending_ = true;
    rolling_ = rollback;
    worker_->post(job);
  }
}

// The GPU path's sides of a narrow picture: their colours from the topmost
// layer at the two edge columns, or a picture of them.
void tesk2_picture::parts_sides(const picture_pass& p) {
  const int s = p.s;
  const bitmap_rgb32* const ready = p.ready;
  std::vector<uint32_t> edges(768);
  render_wait();
  for (int k = 0; k < 384; ++k)
    for (int side = 0; side < 2; ++side) {
      // The outermost game columns, 83 and 578 with ext_ 83. The left edge fills entries 0 to 383
      // and the right one 384 to 767.
      int gc = side ? ext_ + 495 : ext_;
      uint32_t v = top.pix(k, gc);
      // The 3D bitmap is at render scale, so the game position is multiplied; the layers are not
      // scaled.
      if (!v && ready) v = ready->pix(k * s, gc * s);
      if (!v) v = mid.pix(k, gc);
      if (!v) v = back.pix(k, gc);
      if (!v) v = p.bg;
      edges[384 * side + k] = v;
    }
  // Holds just the two sides next to each other, without the 496 middle columns: at scale 2 with
  // ext_ 83 it is 332 by 768 pixels.
  sides_.assign(size_t(384 * s) * size_t(2 * ext_ * s), 0);
  int r = fill_sides(sides_.data(), uint64_t(2 * ext_ * s), edges.data(), 496 * s, p.parts->side_colours);
  p.parts->sides_result = r;
  // Points into sides_, so it holds only until the next narrow picture refills that buffer.
  if (r == 2) p.parts->sides_picture = sides_.data();
}

// The CPU path: the slot rastered and the picture composed into dst, on the
// worker when asked and the picture has no sides to add.
void tesk2_picture::compose_picture(const picture_pass& p) {
  // A narrow picture stays on this thread because sides_into has to work on dst after compose has
  // finished.
  if ((p.is_wide || ext_ == 0) && p.async && !p.fbflag) {
    if (!worker_) worker_ = std::make_unique<job_worker>();
    pending_ = true;
    rolling_ = p.rollback;
    // Taken before posting, so the job uses the value that belongs to this picture.
    const bool smoothed = backdrop_smoothed;
    worker_->post([this, p, smoothed]() {
      raster_at(p.slot, p.time, p.rollback);
      compose(p.dst, p.pitch, p.ready, p.x0, p.x1, smoothed, p.bg, p.bdx, p.bdy);
    });
    return;
  }
  raster_at(p.slot, p.time, p.rollback);
  if (p.fbflag) {
    draw_framebuffer_picture(p.dst, p.pitch, p.x0, p.x1, p.bg);
    return;
  }
  compose(p.dst, p.pitch, p.ready, p.x0, p.x1, backdrop_smoothed, p.bg, p.bdx, p.bdy);
  if (!p.is_wide && ext_ > 0) sides_into(p.dst, p.pitch);
}
