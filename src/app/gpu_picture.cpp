// The picture put together on the GPU: the board hands its 2D layers and
// its 3D apart, the renderer composes them (background with its sub-pixel
// scroll averaged, middle layer, 3D, front layer, widescreen sides) in the
// composition target; the 3D comes from the CPU (a buffer or the locked 3D
// texture) or from the gpu3d back-end's targets. Also the GPU back-end's
// targets, its hook and the finishing of its pictures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/board_port.h"
#include "app/render.h"

namespace {

// A composition texture drawn over the whole render target.
void cover(SDL_Renderer* r, SDL_Texture* t) {
  // A null texture draws nothing and leaves what lies below it.
  if (t) SDL_RenderTexture(r, t, nullptr, nullptr);
}

}  // namespace

// ---- the back-end's targets, hook and pictures ----

bool render_frame::make_gpu_targets(int w, int h) {
  // The size is recorded only once all five textures exist, so a set that was cut short by a
  // failure never passes this test and is built again.
  if (w == g3d.target_w && h == g3d.target_h && g3d.targets[0]) return true;
  release_gpu_targets();
  // The five here goes with the rotation modulo 5 in gpu_picture_step and the index test in
  // finish_3d_drawing; the three must change together.
  if (!g3d.backend || !g3d.backend->make_targets(w, h, 5)) {
    gpu_3d_fell_back("no targets that size", true);
    return false;
  }
  // SDL 3.2 makes no renderer texture over another device's memory: each
  // target is a static texture that a finished picture is sent to.
  const SDL_PixelFormat format = g3d.backend->rgba_order() ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_ARGB8888;
  for (SDL_Texture*& t : g3d.targets) {
    t = screen.renderer ? SDL_CreateTexture(screen.renderer, format, SDL_TEXTUREACCESS_STATIC, w, h) : nullptr;
    if (!t) {
      say(std::string("the 3D on the GPU: ") + SDL_GetError() + "\n");
      gpu_3d_fell_back("the renderer won't show its targets", true);
      return false;
    }
    // The 3D is laid over the background and middle layer already in the composition, so its
    // colours count as multiplied by their alpha.
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST);
  }
  g3d.target_w = w, g3d.target_h = h;
  return true;
}

// The back-end is finished before the textures go, and that picture is dropped: with pending
// cleared, finish_3d_drawing won't send it to a texture that is gone. The zeroed size makes the
// next make_gpu_targets build everything anew.
void render_frame::release_gpu_targets() {
  if (g3d.backend) g3d.backend->finish(nullptr, nullptr);
  for (SDL_Texture*& t : g3d.targets) {
    if (t) SDL_DestroyTexture(t);
    t = nullptr;
  }
  g3d.target_w = g3d.target_h = 0;
  g3d.pending = false;
  if (g3d.checks.later_texture) SDL_DestroyTexture(g3d.checks.later_texture);
  g3d.checks.later_texture = nullptr;
  g3d.checks.later_countdown = 0;
}

// Runs inside board.render_parts, through the hook gpu_picture_step hands over. It exports the
// slot's polygons, describes the target from the parts and starts the drawing; finish_3d_drawing
// later collects it. On false nothing new is pending.
bool render_frame::draw_3d_hook(tesk2_video& video, int slot, int target, const tesk2_pic::picture_parts& parts) {
  if (!g3d.backend) return false;
  static std::vector<gpu3d_poly> polys;  // main thread only; reused from picture to picture
  video.export_picture(slot, polys);
  gpu3d_rams rams;
  video.gpu_rams(rams);
  g3d.backend->set_rams(rams);
  const int f = factor();
  gpu3d_target t;
  // The target has the size shown, not the supersampled one: a 496 wide picture at effective 2
  // gives 992 by 768, and the factor goes apart in ss.
  t.width = board.picture_width() * effective;
  t.height = 384 * effective;
  t.scale = effective;
  t.ss = f;
  // Edge smoothing is for antialiasing 0 without supersampling; any factor above 1 turns it off.
  t.smooth_edges = antialiasing == 0 && f == 1;
  t.bd = parts.backdrop;
  t.mid = parts.mid;
  t.w = int32_t(parts.width);
  // The backdrop is W + 64 pixels wide, 32 of them on each side; upload_2d_layers' row length and
  // compose_2d's offset count on the same margin.
  t.pad = 32;
  t.bdx = int32_t(parts.bdx);
  t.bdy = parts.bdy;
  t.filter = parts.backdrop_smoothed;
  t.serial = parts.generation;
  if (!g3d.backend->draw(polys.data(), polys.size(), t, target)) {
    gpu_3d_fell_back("a picture couldn't be drawn", false);
    return false;
  }
  // Target and factor are kept here because a pipelined picture is composed in a later call,
  // gpu_picture_finish, when the locals of gpu_picture_step are gone.
  g3d.pending = true;
  g3d.pending_target = target;
  g3d.pending_factor = f;
  ++g3d.checks.gpu_pictures;
  return true;
}

// Collects the drawing that draw_3d_hook started and sends its pixels to the target's texture.
// With nothing pending it still succeeds unless the GPU 3D has failed, so a picture without a new
// 3D can go on to be composed.
bool render_frame::finish_3d_drawing(bool timed) {
  if (!g3d.backend) return false;
  if (!g3d.pending) return !g3d.failed;
  // Cleared before the outcome is known, so that a failed picture isn't finished a second time.
  g3d.pending = false;
  double gpu_ms = 0, cpu_ms = 0;
  if (!g3d.backend->finish(&gpu_ms, &cpu_ms)) {
    gpu_3d_fell_back("a picture failed on the GPU", false);
    return false;
  }
  const int i = g3d.pending_target;
  if (i >= 0 && i < 5 && g3d.targets[i]) {
    const void* pixels = g3d.backend->target_buffer(i);
    if (pixels) SDL_UpdateTexture(g3d.targets[i], nullptr, pixels, g3d.target_w * 4);
  }
  // A negative CPU time means there was no measurement; such a picture is counted apart and kept
  // out of both sums.
  if (timed && cpu_ms < 0) {
    ++g3d.untimed;
  } else {
    g3d.gpu_ms_sum += gpu_ms;
    g3d.cpu_ms_sum += cpu_ms;
    ++g3d.timed;
  }
  return true;
}

// ---- the composition ----

bool render_frame::upload_2d_layers(const tesk2_pic::picture_parts& parts, int f) {
  const int W = int(parts.width);
  // The board's scale includes the supersampling, so it is divided out: scale 4 with f 2 needs
  // textures for scale 2. The inner and outer limits keep the divisor and the result at 1 or more.
  if (!make_2d_textures(W, std::max(1, int(parts.scale) / std::max(1, f)))) return false;
  gpu2d_textures& t = textures_2d;
  // The 2D layers go up once per generation. A pipelined picture relies on this: its layers are
  // uploaded in gpu_picture_step, and the call from compose_2d then finds the key equal and sends
  // nothing.
  if (parts.generation != t.uploaded_key) {
    if (parts.backdrop) SDL_UpdateTexture(t.background, nullptr, parts.backdrop, (W + 64) * 4);
    if (parts.mid) SDL_UpdateTexture(t.middle, nullptr, parts.mid, W * 4);
    if (parts.top) SDL_UpdateTexture(t.front, nullptr, parts.top, W * 4);
    t.uploaded_key = parts.generation;
    // The running check needs the layers as uploaded, also for later pictures of the same
    // generation, so copies are kept. The backdrop has 448 rows, 384 and a margin of 32 above and
    // below; a null layer leaves an empty copy.
    if (t.check_period > 0) {
      t.check_layers[0].assign(parts.backdrop, parts.backdrop ? parts.backdrop + size_t(W + 64) * 448 : nullptr);
      t.check_layers[1].assign(parts.mid, parts.mid ? parts.mid + size_t(W) * 384 : nullptr);
      t.check_layers[2].assign(parts.top, parts.top ? parts.top + size_t(W) * 384 : nullptr);
    }
  }
  if (int(parts.backdrop_smoothed) != t.background_mode) {
    SDL_SetTextureScaleMode(t.background, parts.backdrop_smoothed ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    t.background_mode = parts.backdrop_smoothed;
  }
  return true;
}

// Chooses where the CPU draws its 3D: the locked texture, memory_3d_, or, with pixels left null,
// the board's own picture, which compose_2d then reads from parts.layer. The pitch is in pixels,
// not bytes.
void render_frame::gpu2d_3d_buffer(uint32_t*& pixels, uint64_t& pitch, bool pipelined) {
  pixels = nullptr;
  pitch = 0;
  in_memory_ = false;
  const int W = board.picture_width(), R = board.render_scale();
  const bool memory = pipelined && !facts.can_lock;
  if (!memory && !facts.texture_3d) return;  // the board's own 3D picture
  if (!memory && facts.draw_locked) {
    gpu2d_textures& t = textures_2d;
    void* locked = nullptr;
    int locked_pitch = 0;
    // If the lock fails, pixels stays null and the board's own picture is used, as when there is
    // no 3D texture.
    if (make_2d_textures(W, R) && SDL_LockTexture(t.layer_3d, nullptr, &locked, &locked_pitch)) {
      t.locked = true;
      t.locked_pixels = locked;
      t.locked_pitch = locked_pitch / 4;
      pixels = static_cast<uint32_t*>(locked);
      pitch = uint64_t(locked_pitch / 4);
    }
    return;
  }
  const size_t n = size_t(W) * size_t(R) * size_t(384) * size_t(R);
  // Cleared only when the size changes; otherwise the last picture's pixels remain. For width 496
  // and scale 2 it holds 992 * 768 = 761,856 pixels.
  if (memory_3d_.size() != n) memory_3d_.assign(n, 0);
  pixels = memory_3d_.data();
  pitch = uint64_t(W) * uint64_t(R);
  in_memory_ = true;
}

// Draws the layers from back to front into the composition target. A null gpu_3d means the CPU's
// 3D, from the locked texture, memory or the board's picture. On success the renderer's target is
// the window again.
bool render_frame::compose_2d(const tesk2_pic::picture_parts& parts, SDL_Texture* gpu_3d, int f, bool check_2d) {
  gpu2d_textures& t = textures_2d;
  SDL_Renderer* r = screen.renderer;
  // Remembered because the unlock below clears the flag, and the upload after it must still know
  // that the 3D is already in the texture.
  const bool was_locked = t.locked;
  const int W = int(parts.width), s = std::max(1, int(parts.scale) / std::max(1, f));
  const int first = parts.first_row, end = parts.end_row;
  // The 2D check of this picture reads the 3D rows as they were given.
  check_3d_.clear();
  // The count goes up only at the end, hence composed + 1: with a period of 60, this copy is made
  // at 59 and compared when the count reaches 60. It has to come before the unlock, after which
  // the locked pixels may not be read.
  if (check_2d && !gpu_3d && t.check_period > 0 && (t.composed + 1) % uint64_t(t.check_period) == 0 && parts.ready_3d) {
    const uint32_t* from = was_locked   ? static_cast<const uint32_t*>(t.locked_pixels)
                           : in_memory_ ? memory_3d_.data()
                                        : parts.layer;
    const size_t pitch = was_locked ? size_t(t.locked_pitch) : in_memory_ ? size_t(W * s) : size_t(parts.layer_pitch);
    if (from) {
      // Rows outside first to end stay 0, and the limits keep a range beyond the picture from
      // running over the buffer.
      check_3d_.assign(size_t(W * s) * size_t(384 * s), 0);
      for (int y = std::max(first, 0); y < std::min(end, 384 * s); ++y)
        std::copy_n(from + size_t(y) * pitch, size_t(W * s), check_3d_.begin() + ptrdiff_t(y) * W * s);
    }
  }
  // Unlocked before the first return, so that no failure below leaves the texture locked, and
  // before drawing, since SDL takes the written pixels over at the unlock.
  if (t.locked) {
    SDL_UnlockTexture(t.layer_3d);
    t.locked = false;
    t.locked_pixels = nullptr;
  }
  if (!upload_2d_layers(parts, f)) return false;
  // The CPU's 3D in memory goes up; a 3D drawn into the locked texture is there.
  if (!gpu_3d && !was_locked && parts.ready_3d && first < end) {
    const uint32_t* l3 = in_memory_ ? memory_3d_.data() : parts.layer;
    const int pitch = in_memory_ ? W * s : int(parts.layer_pitch);
    if (l3) {
      const SDL_Rect rows{0, first, W * s, end - first};
      // Only the rows from first to end - 1 go up, so the source starts first rows in: with first
      // 10 and pitch 992, at pixel 9,920.
      send_rows(t.layer_3d, &rows, l3 + size_t(first) * size_t(pitch), pitch);
    }
  }
  if (!SDL_SetRenderTarget(r, t.target)) return false;
  // Background: with f > 1 drawn f times a direction and averaged, so that
  // its sub-pixel scroll survives.
  const int ox = int(parts.bdx), oy = parts.bdy;
  const bool linear = parts.backdrop_smoothed != 0;
  // A scroll that is a multiple of f falls on whole pixels of the composition and needs one draw,
  // unless the backdrop is smoothed. The two directions are decided apart, so there are 1, f or f
  // * f draws.
  const int columns = f > 1 && (ox % f != 0 || linear) ? f : 1, rows = f > 1 && (oy % f != 0 || linear) ? f : 1;
  int k = 0;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i, ++k) {
      // The scroll is in supersampled pixels; each draw stands for the centre of one sample. With
      // f 2 and ox 3 the offsets are 1.25 and 1.75, which average to the true 1.5; with ox 4,
      // unsmoothed, the single draw is at 2.
      const float x = columns == 1 ? float(ox) / float(f) : (float(ox + i) + 0.5f) / float(f) - 0.5f;
      const float y = rows == 1 ? float(oy) / float(f) : (float(oy + j) + 0.5f) / float(f) - 0.5f;
      SDL_SetTextureBlendMode(t.background, k == 0 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      // A running average: draw k gets weight 1 / (k + 1), that is 1, 1/2, 1/3, 1/4, so after four
      // draws each counts a quarter. The first replaces what the target held, the rest blend over
      // it.
      SDL_SetTextureAlphaModFloat(t.background, 1.0f / float(k + 1));
      // The margin lies outside the target, so that a scroll doesn't bare an edge: with W 496 and
      // s 2 the backdrop is 1120 by 896, placed 64 pixels and the scroll to the left and up.
      const SDL_FRect to{-(32.0f * float(s) + x), -(32.0f * float(s) + y), float((W + 64) * s), float(448 * s)};
      SDL_RenderTexture(r, t.background, nullptr, &to);
    }
  SDL_SetTextureBlendMode(t.background, SDL_BLENDMODE_NONE);
  SDL_SetTextureAlphaModFloat(t.background, 1.0f);
  cover(r, t.middle);
  if (gpu_3d && parts.ready_3d) {
    cover(r, gpu_3d);
  } else if (!gpu_3d && first < end) {
    // Source and destination are the same rectangle, so the rows stay in place, and rows that
    // weren't sent for this picture aren't drawn.
    const SDL_FRect rows3{0, float(first), float(W * s), float(end - first)};
    SDL_RenderTexture(r, t.layer_3d, &rows3, &rows3);
  }
  cover(r, t.front);
  // Widescreen sides.
  if (parts.sides_result != 0 && W > 496) {
    // The columns beyond 496 are split evenly: W 560 at s 2 gives sides of 64 by 768. Drawn last,
    // they cover whatever the layers put there.
    const int d = (W - 496) / 2 * s, h = 384 * s;
    const SDL_FRect left{0, 0, float(d), float(h)}, right{float(W * s - d), 0, float(d), float(h)};
    if (parts.sides_result == 1) {
      for (int side = 0; side < 2; ++side) {
        const uint32_t c = parts.side_colours[side];
        SDL_SetRenderDrawColor(r, Uint8(c >> 16), Uint8(c >> 8), Uint8(c), 255);
        SDL_RenderFillRect(r, side ? &right : &left);
      }
    } else if (parts.sides_picture) {
      // One texture holds both sides next to each other, left half first, and is made again when
      // the shape or scale changes. If it can't be made, the sides are left as composed and the
      // next picture tries again.
      if (t.sides && (t.sides->w != 2 * d || t.sides->h != h)) {
        SDL_DestroyTexture(t.sides);
        t.sides = nullptr;
      }
      if (!t.sides) {
        t.sides = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 2 * d, h);
        if (t.sides) {
          SDL_SetTextureBlendMode(t.sides, SDL_BLENDMODE_NONE);
          SDL_SetTextureScaleMode(t.sides, SDL_SCALEMODE_NEAREST);
        }
      }
      if (t.sides) {
        // A row is 2 * d pixels of four bytes, hence 8 * d.
        SDL_UpdateTexture(t.sides, nullptr, parts.sides_picture, 8 * d);
        const SDL_FRect from_left{0, 0, float(d), float(h)}, from_right{float(d), 0, float(d), float(h)};
        SDL_RenderTexture(r, t.sides, &from_left, &left);
        SDL_RenderTexture(r, t.sides, &from_right, &right);
      }
    }
  }
  ++t.composed;
  if (check_2d && !gpu_3d && t.check_period > 0 && t.composed % uint64_t(t.check_period) == 0)
    check_2d_picture(parts, s);
  SDL_SetRenderTarget(r, nullptr);
  return true;
}

bool render_frame::compose_2d_now(tesk2_pic::picture_parts& parts) {
  if (!compose_2d(parts, nullptr, 1, true)) return false;
  return show_composition();
}

// The composition becomes the picture shown. With the colour pass on, its
// pixels go through it into the picture texture instead: the renderer has
// no shader of ours to draw it through.
bool render_frame::show_composition() {
  picture_handover& h = path.h;
  path.composition = textures_2d.target;
  // Without the colour pass nothing is copied: the target itself is shown.
  if (!path.colours.active()) {
    h.shown_is_composition = true;
    return true;
  }
  SDL_Renderer* r = screen.renderer;
  // compose_2d has put the window back as the render target, and reading takes the pixels of the
  // current one, so the composition is set again for the read.
  SDL_SetRenderTarget(r, textures_2d.target);
  SDL_Surface* read = SDL_RenderReadPixels(r, nullptr);
  SDL_SetRenderTarget(r, nullptr);
  SDL_Surface* argb = read ? SDL_ConvertSurface(read, SDL_PIXELFORMAT_ARGB8888) : nullptr;
  bool ok = false;
  if (argb && screen.picture && argb->w == screen.picture_w && argb->h == screen.picture_h) {
    auto* px = static_cast<uint32_t*>(argb->pixels);
    path.colours.apply_all(px, argb->w, argb->h, argb->pitch / 4);
    ok = SDL_UpdateTexture(screen.picture, nullptr, px, argb->pitch);
  }
  if (argb) SDL_DestroySurface(argb);
  if (read) SDL_DestroySurface(read);
  // If the read, the conversion, the size test or the update fails, the composition is shown
  // without the colour pass rather than no picture.
  h.shown_is_composition = !ok;
  return true;
}

// ---- the picture step's GPU paths ----

bool render_frame::gpu_picture_step(const picture_pass& p) {
  picture_handover& h = path.h;
  const int W = board.picture_width(), R = board.render_scale(), S = std::max(1, effective);
  // R is the scale the board draws at, S the one shown, and A the samples per shown pixel in each
  // direction: R 4 with S 2 gives A 2.
  const int A = std::max(1, R / S);
  const float fraction = h.smooth ? h.fraction : -1.0f;
  const bool pipelined = p.pipelined;

  // The 3D on the GPU.
  if (g3d.on_gpu && g3d.backend && !g3d.failed) {
    if (!make_gpu_targets(W * S, 384 * S) || !make_2d_textures(W, S)) return false;
    const int f = A;
    gpu3d_running_check& c = g3d.checks;
    // draw_3d_hook raises the count during this picture, hence the + 1. A picture due for the
    // check is drawn by the CPU too, into reference_.
    const bool check = c.check_every > 0 && (c.gpu_pictures + 1) % uint64_t(c.check_every) == 0;
    const int target = g3d.target_next;
    const tesk2_pic::hook_fn hook = [this, target](tesk2_video& video, int slot) {
      return draw_3d_hook(video, slot, target, parts_);
    };
    const bool wanted = check || A >= 2;
    in_memory_ = false;
    uint32_t* reference = nullptr;
    if (check) {
      reference_.assign(size_t(W) * size_t(R) * size_t(384) * size_t(R), 0);
      reference = reference_.data();
    }
    if (!board.render_parts(fraction, reference, uint64_t(W) * uint64_t(R), false, parts_, &hook, wanted, check))
      return false;
    const bool drew = parts_.settled != 0;
    if (check && drew) {
      // The CPU's picture as shown, for the shown check; its 3D for the target check.
      bitmap_rgb32 whole;
      whole.wrap(reference_.data(), W * R, 384 * R, W * R);
      c.shown_w = W * S, c.shown_h = 384 * S;
      c.shown_cpu.resize(size_t(c.shown_w) * size_t(c.shown_h));
      // The CPU's picture is at scale R and is brought to the shown size first: at W 496, R 4 and
      // S 2, 1984 by 1536 becomes 992 by 768.
      if (A > 1)
        downscale_picture(whole, A, c.shown_cpu.data(), c.shown_w);
      else
        c.shown_cpu = reference_;
      c.shown_smooth = h.smooth;
      c.shown_pending = true;
      // Only noted here, as the target has no finished pixels yet; compose_gpu_3d does the check,
      // for a pipelined picture in a later call.
      c.due = true;
      // The CPU's 3D of this picture, kept for when its target is finished.
      c.cpu_3d.clear();
      if (const bitmap_rgb32* l3 = board.picture_3d())
        if (l3->width >= W * R && l3->height >= 384 * R) {
          c.cpu_3d.resize(size_t(W) * size_t(R) * size_t(384) * size_t(R));
          for (int y = 0; y < 384 * R; ++y)
            std::copy_n(l3->row(y), size_t(W * R), c.cpu_3d.begin() + ptrdiff_t(y) * W * R);
        }
    }
    if (drew) {
      // The next picture takes another target only when this one had a 3D ready; otherwise the
      // same target is used again.
      if (parts_.ready_3d) g3d.target_next = (target + 1) % 5;
      // A pipelined picture ends here with its 2D uploaded and its 3D still being drawn;
      // gpu_picture_finish collects and composes it.
      if (pipelined) {
        if (!upload_2d_layers(parts_, f)) return false;
        h.composition_3d_pending = true;
        h.in_flight = true;
        return true;
      }
      if (!upload_2d_layers(parts_, f) || !finish_3d_drawing(true)) return false;
      return compose_gpu_3d(target, f, h.smooth);
    }
    // compose_2d_now works with a factor of 1, so the CPU's layers can stand in only when A is
    // below 2; a check picture gives up as well.
    if (wanted) return false;
    return compose_2d_now(parts_);
  }

  // The 2D on the GPU, the 3D from the CPU.
  if (facts.place.on_gpu && A <= 1 && (S > 1 || facts.place.every_scale)) {
    if (!make_2d_textures(W, R)) return false;
    uint32_t* pixels = nullptr;
    uint64_t pitch = 0;
    gpu2d_3d_buffer(pixels, pitch, pipelined);
    const bool ok = board.render_parts(fraction, pixels, pitch, pipelined, parts_, nullptr, false, false);
    // In a pipelined picture the 3D texture may stay locked past this return, because the board
    // draws into it; compose_2d unlocks it when the picture is finished.
    if (ok && pipelined && upload_2d_layers(parts_, 1)) {
      h.composition_2d_pending = true;
      h.in_flight = true;
      return true;
    }
    if (ok && !pipelined && compose_2d_now(parts_)) return true;
    // Reached when any step failed, perhaps before compose_2d did its own unlock; if that was
    // done, this does nothing.
    unlock_3d_texture();
    return false;
  }
  return false;
}

// The GPU's 3D in its target, composed: checked against the CPU's first
// when the running check is due.
bool render_frame::compose_gpu_3d(int target, int f, bool smooth) {
  gpu3d_running_check& c = g3d.checks;
  if (c.due) {
    // Cleared first, so one due check runs once. It comes before the composition, the check of the
    // shown picture after it.
    c.due = false;
    check_target(target, f, smooth);
  }
  if (!compose_2d(parts_, parts_.ready_3d ? g3d.targets[target] : nullptr, f, false)) return false;
  check_shown();
  return show_composition();
}

void render_frame::unlock_3d_texture() {
  if (!textures_2d.locked) return;
  SDL_UnlockTexture(textures_2d.layer_3d);
  textures_2d.locked = false;
}

// The second half of a pipelined picture. With now false the picture is dropped, but its 3D
// drawing is still finished and a locked texture released, so that nothing stays in flight for the
// next one.
bool render_frame::gpu_picture_finish(bool now) {
  picture_handover& h = path.h;
  const bool three_d = h.composition_3d_pending;
  h.composition_2d_pending = h.composition_3d_pending = false;
  if (three_d) {
    const bool drawn = finish_3d_drawing(true);
    if (!now || !drawn) {
      unlock_3d_texture();
      return false;
    }
    return compose_gpu_3d(g3d.pending_target, g3d.pending_factor, h.smooth);
  }
  if (!now) {
    unlock_3d_texture();
    return false;
  }
  return compose_2d_now(parts_);
}

// Gives the GPU extra work by drawing the composition n times over a 7680 by 4320 target that is
// not shown. The target is kept from call to call until release_load_target.
void render_frame::gpu_load(int n) {
  SDL_Renderer* r = screen.renderer;
  SDL_Texture* picture = textures_2d.target;
  if (!r || !picture || load_refused) return;
  if (!load_target) load_target = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 7680, 4320);
  // A refusal is remembered, so the large texture isn't asked for again at each call.
  load_refused = !load_target;
  if (!load_target || !SDL_SetRenderTarget(r, load_target)) return;
  for (int i = 0; i < n; ++i) SDL_RenderTexture(r, picture, nullptr, nullptr);
  SDL_SetRenderTarget(r, nullptr);
}

void render_frame::release_load_target() {
  if (load_target) SDL_DestroyTexture(load_target);
  load_target = nullptr;
}
