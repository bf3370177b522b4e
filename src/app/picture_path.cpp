/*
 * Brings the board's picture to the window's texture, once per pass through step(). It finishes
 * the picture begun in the previous pass, lets the credit decide whether a new one is due, tries
 * the ways of making one in turn (GPU, pipelined, direct, in memory) and uploads what is waiting;
 * draw() then puts the result in the window. The state in h lasts between passes, and a picture in
 * flight has to be finished before its buffer or texture is released or reused. Where possible a
 * copy without the colour pass is kept, so that changed colour settings need no new drawing.
 */
#include "app/picture_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/board_port.h"
#include "app/display.h"
#include "base/workers.h"
#include "menu/menu.h"

namespace {

// Pitches here count pixels, not bytes. Working on a range of rows lets the row pool divide a
// picture; without a copy to fill it does nothing.
void copy_rows(const uint32_t* pixels, int pitch, int w, int begin, int end, bitmap_rgb32* copy) {
  if (!copy) return;
  for (int y = begin; y < end; ++y)
    std::memcpy(copy->pixels + size_t(y) * size_t(copy->pitch), pixels + size_t(y) * size_t(pitch), size_t(w) * 4);
}

}  // namespace

// Sends pixels to a texture, with the colours applied on the way, and leaves the source unchanged.
// The pitch counts pixels, so it is multiplied by 4 for SDL. The copy, when given, receives the
// pixels before the colours.
bool send_rows(SDL_Texture* texture, const SDL_Rect* rect, const uint32_t* pixels, int pitch,
               const colour_pass* colours, bitmap_rgb32* copy) {
  if (!texture) return false;
  if (colours && !colours->active()) colours = nullptr;
  if (colours && colours->shader_in_use()) {
    // The shader takes whole pictures: a transformed copy goes up.
    const int cw = rect ? rect->w : texture->w, ch = rect ? rect->h : texture->h;
    if (copy && copy->width >= cw && copy->height >= ch) copy_rows(pixels, pitch, cw, 0, ch, copy);
    std::vector<uint32_t> coloured(size_t(cw) * size_t(ch));
    for (int y = 0; y < ch; ++y)
      std::memcpy(coloured.data() + size_t(y) * size_t(cw), pixels + size_t(y) * size_t(pitch), size_t(cw) * 4);
    colours->apply_all(coloured.data(), cw, ch, cw);
    // Called again without colours, which are already in the pixels, and without the copy, which
    // was filled above from the uncoloured source.
    return send_rows(texture, rect, coloured.data(), cw);
  }
  void* locked = nullptr;
  int locked_pitch = 0;
  const int w = rect ? rect->w : texture->w, rows = rect ? rect->h : texture->h;
  // A copy too small for the rows is left unfilled rather than written past its end.
  if (copy && (copy->width < w || copy->height < rows)) copy = nullptr;
  // SDL locks streaming textures only; when locking fails the rows go through SDL_UpdateTexture,
  // coloured in a buffer of their own first if need be.
  if (!SDL_LockTexture(texture, rect, &locked, &locked_pitch)) {
    copy_rows(pixels, pitch, w, 0, rows, copy);
    if (!colours) return SDL_UpdateTexture(texture, rect, pixels, pitch * 4);
    std::vector<uint32_t> copy(size_t(w) * size_t(rows));
    for (int y = 0; y < rows; ++y)
      std::memcpy(copy.data() + size_t(y) * size_t(w), pixels + size_t(y) * size_t(pitch), size_t(w) * 4);
    colours->apply_all(copy.data(), w, rows, w);
    return SDL_UpdateTexture(texture, rect, copy.data(), w * 4);
  }
  row_pool::get().run(rows, [&](int begin, int end) {
    copy_rows(pixels, pitch, w, begin, end, copy);
    for (int y = begin; y < end; ++y)
      std::memcpy(static_cast<uint8_t*>(locked) + size_t(y) * size_t(locked_pitch), pixels + size_t(y) * size_t(pitch),
                  size_t(w) * 4);
    // Colours are applied in the locked memory once this range's rows are there.
    if (colours) colours->apply(static_cast<uint32_t*>(locked), w, begin, end, locked_pitch / 4);
  });
  SDL_UnlockTexture(texture);
  return true;
}

// Looks at every 97th pixel and stops at the first with a channel above 12, so a small bright spot
// can be missed. At width 496 the sample at 582 lies in row 1, column 86, so the samples wander
// across the columns. An empty picture is not dark.
bool dark_picture(const bitmap_rgb32& p) {
  if (!p.pixels || p.width <= 0) return false;
  const size_t n = size_t(p.width) * size_t(p.height), w = size_t(p.width);
  for (size_t i = 0; i < n; i += 97) {
    const uint32_t c = p.pixels[(i / w) * size_t(p.pitch) + i % w];
    if (((c >> 16) & 0xFF) > 0x0C || ((c >> 8) & 0xFF) > 0x0C || (c & 0xFF) > 0x0C) return false;
  }
  return true;
}

picture_path::picture_path(display& screen, game_board& board) : screen_(screen), board_(board) {}

picture_path::~picture_path() {
  release_second();
  release_glass();
}

// Notes the colour settings of the shown picture; step() compares them with the pass's to see
// whether it has to go up again.
void picture_path::note_made(const picture_pass& p) {
  made_with_[0] = p.crt_colours, made_with_[1] = p.brightness, made_with_[2] = p.gamma;
}

void picture_path::release_second() {
  // The board may still be drawing into the locked texture, so the drawing is waited for and
  // discarded before the texture goes.
  if (h.in_flight) finish_picture(false);
  if (second) {
    if (second_locked) SDL_UnlockTexture(second);
    SDL_DestroyTexture(second);
  }
  second = nullptr;
  second_pixels_ = nullptr;
  second_locked = false;
}

bool picture_path::make_second() {
  // An existing texture is kept without looking at its size, so it has to be released when the
  // picture's size changes.
  if (second) return true;
  if (!screen_.renderer || !screen_.picture) return false;
  second = SDL_CreateTexture(screen_.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_.picture_w,
                             screen_.picture_h);
  if (!second) return false;
  SDL_SetTextureBlendMode(second, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(second, SDL_SCALEMODE_LINEAR);
  return true;
}

// The board draws a picture of the texture's size at this render scale.
bool picture_path::fits(int scale) const {
  return screen_.picture && screen_.picture_w == board_.picture_width() * scale &&
         screen_.picture_h == board_.picture_height() * scale;
}

// Hands out the kept picture for the caller to fill and notes its frame at once. The memory is
// replaced only when the size changes; an empty size gives null and leaves the old copy alone.
bitmap_rgb32* picture_path::keep_as(int w, int h, uint64_t frame) {
  if (w <= 0 || h <= 0) return nullptr;
  if (kept_picture_.width != w || kept_picture_.height != h) kept_picture_ = bitmap_rgb32(w, h);
  kept_frame_ = frame;
  return &kept_picture_;
}

void picture_path::keep_and_colour(uint32_t* pixels, int pitch, int w, int h, uint64_t frame) {
  bitmap_rgb32* copy = keep_as(w, h, frame);
  if (!pixels || !copy) return;
  const bool by_rows = colours.active() && !colours.shader_in_use();
  row_pool::get().run(h, [&](int begin, int end) {
    // The copy comes before the colours, which change the same pixels in place; the other way
    // round the kept picture would hold coloured pixels.
    copy_rows(pixels, pitch, w, begin, end, copy);
    if (by_rows) colours.apply(pixels, w, begin, end, pitch);
  });
  if (colours.shader_in_use()) colours.apply_all(pixels, w, h, pitch);  // the shader takes the whole picture
}

// The kept copy into the picture texture, resized (nearest pixel) when the
// texture's size changed since.
void picture_path::upload_kept() {
  if (!screen_.picture || kept_picture_.width <= 0) return;
  h.shown_is_composition = false;
  const int w = screen_.picture_w, hgt = screen_.picture_h;
  if (kept_picture_.width == w && kept_picture_.height == hgt) {
    send_rows(screen_.picture, nullptr, kept_picture_.pixels, kept_picture_.pitch, &colours);
    return;
  }
  bitmap_rgb32 resized(w, hgt);
  for (int y = 0; y < hgt; ++y) {
    // Nearest pixel: going from 384 rows to 768, row 5 reads row 5 * 384 / 768 = 2. The 64-bit
    // product can't overflow.
    const uint32_t* from = kept_picture_.pixels + size_t(int64_t(y) * kept_picture_.height / hgt) * kept_picture_.pitch;
    uint32_t* to = resized.pixels + size_t(y) * resized.pitch;
    for (int x = 0; x < w; ++x) to[x] = from[int64_t(x) * kept_picture_.width / w];
  }
  // The resized picture replaces the kept one, so the next upload at this size needs no resizing.
  kept_picture_ = std::move(resized);
  send_rows(screen_.picture, nullptr, kept_picture_.pixels, kept_picture_.pitch, &colours);
}

// Ends the picture in flight. With now true it becomes the shown one; with false it is waited for
// all the same and then dropped. The result tells whether a new picture is shown.
bool picture_path::finish_picture(bool now) {
  if (!h.in_flight) return false;
  // Comes before everything else: until the board is done it may still write to the buffer or the
  // locked texture.
  board_.render_wait();
  h.in_flight = false;
  if (h.composition_2d_pending || h.composition_3d_pending) {
    const bool shown = gpu_finish && gpu_finish(now);
    if (shown) kept_picture_ = bitmap_rgb32();  // the composition is shown, not a kept copy
    return shown;
  }
  if (h.memory_used) {
    h.memory_used = false;
    if (now && second)
      send_rows(second, nullptr, pipeline_buffer.data(), second->w, &colours,
                keep_as(second->w, second->h, in_flight_frame_));
  } else if (second_locked) {
    // The colours and the kept copy need the memory while it is still locked. The unlocking below
    // happens for a dropped picture too, or the texture would stay locked.
    if (now && second_pixels_)
      keep_and_colour(static_cast<uint32_t*>(second_pixels_), second_pitch_, second->w, second->h, in_flight_frame_);
    second_pixels_ = nullptr;
    SDL_UnlockTexture(second);
    second_locked = false;
  }
  if (!now || !second) return false;
  kept_desc = std::move(flight_desc);
  // The new picture becomes the shown one, and the one shown until now becomes the texture for the
  // next pipelined drawing.
  std::swap(screen_.picture, second);
  h.shown_is_composition = false;
  return true;
}

// 5, 6. On the GPU: the 3D and the composition, or the 2D alone.
bool picture_path::make_on_gpu(const picture_pass& p) {
  // False, also when no GPU step is set, sends step() on to the next way of making the picture.
  if (!(gpu_step && gpu_step(p))) return false;
  // The board draws a redraw again: the composition has no kept copy.
  kept_picture_ = bitmap_rgb32();
  kept = true;
  // A picture in flight becomes the kept one only in finish_picture or the GPU's finishing; one
  // finished at once is counted and its colours noted here.
  if (h.in_flight) {
    flight_desc = board_.last_picture();
  } else {
    kept_desc = board_.last_picture();
    counted_ = true;
    note_made(p);
  }
  return true;
}

// 7. Pipelined: drawn alongside the next pass's frames.
bool picture_path::make_pipelined(const picture_pass& p) {
  uint32_t* pixels = nullptr;
  uint64_t pitch = 0;
  // Without draw_locked the board draws into ordinary memory, which finish_picture sends up;
  // otherwise it draws straight into the second texture, which stays locked until then.
  if (!p.draw_locked) {
    const size_t n = size_t(screen_.picture_w) * size_t(screen_.picture_h);
    if (pipeline_buffer.size() != n) pipeline_buffer.assign(n, 0);
    pixels = pipeline_buffer.data();
    pitch = uint64_t(screen_.picture_w);
    h.memory_used = true;
  } else {
    void* locked = nullptr;
    int locked_pitch = 0;
    if (SDL_LockTexture(second, nullptr, &locked, &locked_pitch)) {
      second_locked = true;
      second_pixels_ = locked;
      second_pitch_ = locked_pitch / 4;
      pixels = static_cast<uint32_t*>(locked);
      pitch = uint64_t(locked_pitch / 4);
    }
  }
  // The texture could not be locked; nothing has been started, so step() can try another way.
  if (!pixels) return false;
  // Taken now, because the board may have run further frames by the time the picture is finished.
  in_flight_frame_ = board_.video_frame();
  if (h.smooth)
    board_.render_smooth(h.fraction, pixels, pitch, true);
  else
    board_.render_async(pixels, pitch);
  flight_desc = board_.last_picture();
  h.in_flight = true;
  return true;
}

// 8. Direct: into the locked picture texture.
bool picture_path::make_direct(const picture_pass& p) {
  void* locked = nullptr;
  int locked_pitch = 0;
  if (!SDL_LockTexture(screen_.picture, nullptr, &locked, &locked_pitch)) return false;
  if (h.smooth)
    board_.render_smooth(h.fraction, static_cast<uint32_t*>(locked), uint64_t(locked_pitch / 4), false);
  else
    board_.render_into(static_cast<uint32_t*>(locked), uint64_t(locked_pitch / 4));
  // Has to happen before the unlocking, after which the locked memory must not be touched.
  keep_and_colour(static_cast<uint32_t*>(locked), locked_pitch / 4, screen_.picture_w, screen_.picture_h,
                  board_.video_frame());
  SDL_UnlockTexture(screen_.picture);
  kept_desc = board_.last_picture();
  note_made(p);
  kept = true;
  counted_ = true;
  h.shown_is_composition = false;
  h.pending_upload = false;  // an older picture waiting to go up is past
  return true;
}

// 9. In memory, then sent up.
void picture_path::make_in_memory() {
  // Only a pointer to the board's picture is kept; nothing is copied before upload(), which also
  // does the counting.
  h.upload = h.smooth ? &board_.render_smooth_picture(h.fraction) : &board_.render_picture();
  kept_desc = board_.last_picture();
  upload_frame_ = board_.video_frame();
  kept = true;
  h.pending_upload = true;
}

// 12. The upload.
void picture_path::upload(const picture_pass& p) {
  if (h.pending_upload && h.upload && screen_.picture) {
    const bitmap_rgb32& b = *h.upload;
    // How many times larger the board's picture is: 1984 wide for a texture of 992 gives 2, and
    // downscale_picture brings it down. If width and height don't both fit that divisor, nothing
    // is sent.
    const int d = std::max(1, b.width / std::max(1, screen_.picture_w));
    if (b.width / d == screen_.picture_w && b.height / d == screen_.picture_h) {
      if (d >= 2) {
        void* locked = nullptr;
        int locked_pitch = 0;
        if (SDL_LockTexture(screen_.picture, nullptr, &locked, &locked_pitch)) {
          downscale_picture(b, d, static_cast<uint32_t*>(locked), locked_pitch / 4);
          keep_and_colour(static_cast<uint32_t*>(locked), locked_pitch / 4, screen_.picture_w, screen_.picture_h,
                          upload_frame_);
          SDL_UnlockTexture(screen_.picture);
          note_made(p);
        }
      } else if (send_rows(screen_.picture, nullptr, b.pixels, b.pitch, &colours,
                           keep_as(b.width, b.height, upload_frame_))) {
        note_made(p);
      }
    }
    h.shown_is_composition = false;
    counted_ = true;
  }
  // Cleared whether or not the picture went up, so that a later pass can't use an old pointer.
  h.pending_upload = false;
  h.upload = nullptr;
}

// 13. The FPS text.
void picture_path::count_fps(const picture_pass& p) {
  // A picture held back counts too, unless the game is held or the menu is open.
  if (counted_ || (p.held_back && !p.game_held && !p.menu_open)) ++h.fps_count;
  if (!h.fps_started) {
    h.fps_started = true;
    h.fps_time = p.now;
  } else if (p.now - h.fps_time >= 500000000ull) {
    // Divides by the time that really passed, which is half a second or more: 31 pictures in 516
    // ms give 60. With the display off the text is emptied.
    const uint64_t ns = p.now - h.fps_time;
    if (menu)
      menu->set_fps(p.show_fps ? std::to_string(std::llround(double(h.fps_count) * 1e9 / double(ns))) + " FPS" : "");
    h.fps_count = 0;
    h.fps_time = p.now;
  }
}

// Runs once per pass, before draw(). counted_ is a flag, so shown_pictures rises by at most one
// per pass however many of the steps below set it.
void picture_path::step(const picture_pass& p, pace::picture_credit& credit) {
  counted_ = false;
  screen_filter_ = p.screen_filter;
  colours.use_renderer(screen_.renderer, screen_.log);
  // Set up before step 1, which already applies the colours to the previous pass's picture.
  colours.prepare(p.crt_colours, p.brightness, p.gamma);
  // 1. The previous pass's picture.
  uint64_t t0 = SDL_GetTicksNS();
  if (h.in_flight && finish_picture(true)) {
    kept = true;
    counted_ = true;
    note_made(p);
  }
  uint64_t t1 = SDL_GetTicksNS();
  times.after += t1 - t0;
  // 2, 3. The credit and a smooth picture.
  credit.advance(p.now, p.target);
  const bool smooth_possible = p.smooth_motion && !p.online && !p.game_held && !p.fast_forward && !p.held_back &&
                               !p.sync_held && !p.window_hidden;
  const bool new_due = p.frame_ran && p.may_show;
  const pace::picture_credit::choice c = credit.decide(smooth_possible, new_due, p.recording,
                                                       !p.frame_ran && !p.thread_ran, p.owed, p.done, p.target);
  h.smooth = c.smooth;
  h.fraction = c.smooth ? c.fraction : 1.0f;
  // 4. A new picture?
  const bool due = h.smooth || new_due;
  const int drawn = board_.render_scale();
  // How far the board's render scale exceeds the wanted one. Drawn at 4 for a scale of 2 it is 2,
  // which rules out the pipelined and direct ways, as both draw at the texture's own size; the
  // picture is made in memory and upload() shrinks it.
  const int a = std::max(1, drawn / std::max(p.scale, 1));
  if (due) {
    if (p.picture_due) p.picture_due(h.fraction);
    // The order matters: a later way is tried only when the earlier ones made nothing, and the
    // last needs no texture to draw into.
    bool made = make_on_gpu(p);
    if (!made && p.pipelined && a <= 1 && fits(drawn) && make_second()) made = make_pipelined(p);
    if (!made && a <= 1 && p.draw_locked && fits(drawn)) made = make_direct(p);
    if (!made) make_in_memory();
  } else if (p.frame_ran && p.held_back && !h.pending_upload) {
    // 10. The held picture: a fade to black is shown at once.
    const bitmap_rgb32& b = board_.render_picture();
    if (dark_picture(b)) {
      h.upload = &b;
      upload_frame_ = board_.video_frame();
      h.pending_upload = true;
    } else {
      ++held_pictures;
    }
  }
  // 11. The free camera flies through the held game.
  if (!due && p.redraw_held && kept && kept_desc && !h.in_flight) {
    if (p.picture_due) p.picture_due(1.0f);
    h.upload = &board_.redraw_picture(kept_desc);
    upload_frame_ = board_.video_frame();
    h.pending_upload = true;
  }
  // A shown picture made with other colour settings goes up again with them.
  if (!due && !h.pending_upload && !h.in_flight && kept &&
      (made_with_[0] != p.crt_colours || made_with_[1] != p.brightness || made_with_[2] != p.gamma)) {
    // The kept copy holds no colours, so the new settings work on the original pixels and not on
    // top of the old ones.
    upload_kept();
    note_made(p);
    counted_ = true;
  }
  t0 = SDL_GetTicksNS();
  times.draw += t0 - t1;
  upload(p);
  times.upload += SDL_GetTicksNS() - t0;
  if (counted_) ++shown_pictures;
  count_fps(p);
}

void picture_path::draw() {
  const uint64_t t0 = SDL_GetTicksNS();
  SDL_SetRenderDrawColor(screen_.renderer, 0, 0, 0, 255);
  SDL_RenderClear(screen_.renderer);
  // While a made fighter is chosen on the select screen the game picture stays out.
  SDL_Texture* shown = h.shown_is_composition && composition ? composition : screen_.picture;
  // With no texture, or while the select screen hides the picture, the colour pass is not called
  // and the cleared black stays behind what follows.
  colours_used = shown && !board_.select_hidden() && colours(screen_.renderer, shown, nullptr);
  glass.draw_over_picture(screen_.renderer, screen_filter_);
  times.blit += SDL_GetTicksNS() - t0;
}

// Shows the picture again outside the normal course of step(). A kept copy of another frame than
// the board's present one is uploaded as it is; otherwise the board draws, and the next step()
// sends the result up. A picture in flight is dropped first.
void picture_path::redraw() {
  finish_picture(false);
  if (kept_picture_.width > 0 && kept_frame_ != board_.video_frame()) {
    upload_kept();
    return;
  }
  // The board draws it again: the kept copy goes until that is uploaded.
  kept_picture_ = bitmap_rgb32();
  h.upload = &board_.render_picture();
  upload_frame_ = board_.video_frame();
  h.pending_upload = true;
}

// Like redraw(), but from the description of the kept picture, so it needs one to have been made
// since the last restart.
void picture_path::redraw_kept() {
  finish_picture(false);
  if (!kept) return;
  h.upload = &board_.redraw_picture(kept_desc);
  upload_frame_ = board_.video_frame();
  h.pending_upload = true;
}

// Forgets all pictures and blackens the texture, so nothing from before the restart can be shown
// or redrawn.
void picture_path::restart() {
  finish_picture(false);
  kept = false;
  kept_desc.reset();
  flight_desc.reset();
  kept_picture_ = bitmap_rgb32();
  if (screen_.picture) {
    const std::vector<uint32_t> black(size_t(screen_.picture_w) * size_t(screen_.picture_h), 0xFF000000u);
    send_rows(screen_.picture, nullptr, black.data(), screen_.picture_w);
  }
  // The drawing has been waited for above, so clearing these flags leaves no work of the board
  // unfinished.
  h.in_flight = h.memory_used = h.pending_upload = false;
  h.upload = nullptr;
  h.composition_2d_pending = h.composition_3d_pending = h.shown_is_composition = false;
}
