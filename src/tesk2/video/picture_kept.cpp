// Kept pictures drawn again, and the free camera's sky.
#include <algorithm>
#include <cmath>

#include "tesk2/video/picture.h"

// Splits the camera's angles into whole game pixels, used by draw_2d for the sweep, and a
// remainder in output pixels, added to the offsets given to compose. At scale 4, a yaw of 1 degree
// is 11.38 pixels: sky_x = 11 and sky_dx = 2. Rounding down keeps the remainder from being
// negative for negative angles too.
bool tesk2_picture::freecam_sky_move(bool scene) {
  sky_x = sky_y = sky_dx = sky_dy = 0;
  double yaw = 0, pitch = 0;
  if (!scene || !video_.freecam_on || !video_.freecam_sky(yaw, pitch)) return false;
  // 2048 game pixels for half a turn.
  const double x = yaw * 2048 / 180, y = pitch * -2048 / 180;
  const double fx = std::floor(x), fy = std::floor(y);
  sky_x = int(fx), sky_y = int(fy);
  sky_dx = int(std::lround((x - fx) * scale_));
  sky_dy = int(std::lround((y - fy) * scale_));
  return true;
}

void tesk2_picture::redraw_into(const tesk2_pic::picture_desc& desc, uint32_t* dst, uint64_t pitch) {
  render_wait();
  tesk2_pic::frame_2d* kept = desc.two_d.get();
  if (desc.framebuffer) {
    draw_picture(dst, pitch, desc.smooth, false, -1, nullptr, nullptr, false);
    return;
  }
  bool swapped = false;
  if (kept && kept->frame != frame_counter) {
    // A frame that was never kept: the current state is all there is.
    if (!kept->kept) {
      draw_picture(dst, pitch, desc.smooth, false, -1, nullptr, nullptr, false);
      return;
    }
    // Exchanges live and kept memory; each swap must be undone by a second one before returning,
    // or the live state is lost.
    swap_2d(*kept);
    swapped = true;
  }
  const bool scene = scene_test();
  video_.freecam_allowed = scene;
  freecam_sky_move(scene);
  draw_2d(desc.smooth, false);
  key_[0] = ~0ull;
  // Taken before swapping back, so that it goes with the layers just drawn.
  const uint32_t bg = background();
  if (swapped) swap_2d(*kept);

  const bitmap_rgb32* ready = nullptr;
  if (desc.smooth && desc.moment.to) {
    const int slot = video_.replay_layer(desc.moment, ready);
    const uint64_t time = desc.moment.to->frame;
    raster_at(slot, time, slot >= 0 && log_after(time));
  }
  int dx = 0, dy = 0;
  bd_pixels(int(desc.move_kind), desc.move_x, desc.move_y, dx, dy);
  const int W = width();
  const int x0 = wide ? 0 : ext_, x1 = wide ? W : ext_ + 496;
  compose(dst, pitch, ready, x0, x1, backdrop_smoothed, bg, dx + sky_dx, dy + sky_dy);
  if (!wide && ext_ > 0) {
    // The sides are drawn from the kept state as well, so it is swapped in once more.
    if (swapped) swap_2d(*kept);
    sides_into(dst, pitch);
    if (swapped) swap_2d(*kept);
  }
}
