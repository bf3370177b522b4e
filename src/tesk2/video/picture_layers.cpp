// The 2D layers of a picture: back, mid and top, the overlay's room and the HUD.
#include "tesk2/video/picture.h"

#include <algorithm>
#include <cstring>

// Draws the 2D state into the back, mid and top bitmaps, then makes room for the overlay, adds
// names and streaks, and prepares the backdrop for the CPU or GPU path. The pens must be made
// before tile.prepare takes them.
void tesk2_picture::draw_2d(bool smooth, bool gpu) {
  if (pens_stale_) make_pens();
  int W = width();
  const bool scene = scene_test();
  bool is_wide = scene && ext_ > 0;
  tile.prepare(pens.data());
  // The free camera sweeps the backdrop with the sky and leaves out the
  // game's HUD and the layers between the backdrop and the 3D.
  const bool free_camera = smooth && video_.freecam_on && scene;
  bool hud_hidden = free_camera || (hud_switch && view_.work_ram && view_.work_size > 43 && view_.work_ram[43] == 9);
  tile.x_offset = ext_;
  tile.panorama = (is_wide || free_camera) ? find_panorama() : nullptr;
  const bool sweep = free_camera && view_.tile_ram && !(view_.tile_ram[0x5006] & 0x4000);
  // Under the free camera the sweep replaces the normal drawing; otherwise the sides are added
  // only to a wide picture.
  auto layer_with_sides = [&](bitmap_rgb32& b, int layer, uint32_t flags, bool sides) {
    if (sides && sweep) {
      tile.draw_sweep(b, layer, flags, ext_, sky_x, sky_y);
      return;
    }
    tile.draw_layer(b, rectangle(0, b.width - 1, 0, b.height - 1), layer, flags);
    if (sides && is_wide) tile.draw_sides(b, layer, flags, ext_);
  };
  // Each task writes only its own bitmap, while the shared settings of tile are fixed beforehand.
  parallel_tasks(3, [&](int task) {
    bitmap_rgb32& b = task == 0 ? back : task == 1 ? mid : top;
    // The back layer needs no clear when one of its two opaque layers
    // writes every pixel.
    if (task != 0 || sweep || !(tile.fills(back, 6) || tile.fills(back, 4)))
      for (int y = 0; y < 384; ++y) std::memset(b.row(y), 0, size_t(W) * 4);
    if (task == 0) {
      layer_with_sides(back, 6, 0x10000, true);
      layer_with_sides(back, 4, 0x10000, true);
    } else if (task == 1) {
      // Leaves mid cleared, so that nothing of it covers the backdrop in compose.
      if (free_camera) return;
      tile.draw_layer(mid, mid.bounds(), 2, 0);
      tile.draw_layer(mid, mid.bounds(), 0, 0);
    } else {
      layer_with_sides(top, 7, 0, true);
      layer_with_sides(top, 5, 0, true);
      if (!hud_hidden) {
        tile.draw_layer(top, top.bounds(), 3, 0);
        tile.draw_layer(top, top.bounds(), 1, 0);
      }
    }
  });
  // Room for the overlay: the game's champion and streak places are drawn
  // again without tilemap 0.
  if (overlay_switch && !hud_hidden) {
    std::vector<std::pair<int, int>> ranges;
    {
      std::lock_guard<std::mutex> lock(hud_mutex);
      for (int side = 0; side < 2; ++side) {
        int a, b;
        if (t2hud::champion_at(tile, side, a, b) || t2hud::challenger_at(tile, side, a, b)) ranges.push_back({a, b});
        if (t2hud::streak_place(tile, side, int(streak_text[side].size()), a, b)) ranges.push_back({a, b});
      }
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (auto r : ranges) {
      // Ranges that overlap or nearly touch are joined, so that no place is cleared twice: 2 to 5
      // and 7 to 9 become 2 to 9. This relies on the sort.
      if (!merged.empty() && r.first <= merged.back().second + 2)
        merged.back().second = std::max(merged.back().second, r.second);
      else
        merged.push_back(r);
    }
    for (auto [a, b] : merged) {
      // Tile columns become pixels, both ends included: 3 to 5 gives 24 to 47. The limits keep c +
      // ext_ inside the bitmap.
      int c0 = std::max(8 * a, -ext_), c1 = std::min({8 * b + 7, 495, W - 1 - ext_});
      int r1 = std::min(mid.height - 1, 23);
      if (c0 > c1 || mid.height <= 8) continue;
      for (int y = 8; y <= r1; ++y)
        for (int c = c0; c <= c1; ++c) mid.pix(y, c + ext_) = top.pix(y, c + ext_) = 0;
      rectangle room(c0, c1, 8, r1);
      // clip points to a local rectangle, so it must be reset before room goes out of scope.
      tile.clip = &room;
      tile.draw_layer(mid, mid.bounds(), 2, 0);
      for (int layer : {7, 5, 3}) tile.draw_layer(top, top.bounds(), layer, 0);
      tile.clip = nullptr;
    }
  }
  tile.x_offset = 0;
  tile.panorama = nullptr;
  if (!hud_hidden) {
    // text0 and text1 may refer straight to the shared strings, so the lock is held until drawing
    // ends.
    std::lock_guard<std::mutex> lock(hud_mutex);
    const std::string& text0 = plate_text[0].empty() ? random_names[0] : plate_text[0];
    const std::string& text1 = plate_text[1].empty() ? random_names[1] : plate_text[1];
    if (!text0.empty() || !text1.empty()) {
      int at[4];
      t2hud::draw(tile, top, ext_, text0, text1, flag[0].width ? &flag[0] : nullptr, flag[1].width ? &flag[1] : nullptr,
                  at);
      hud_placement[0] = at[0], hud_placement[1] = at[2];
      if (overlay_switch)
        for (int side = 0; side < 2; ++side) t2hud::draw_streak(tile, top, ext_, side, streak_text[side]);
    }
  }
  // Smoothing is kept to wide pictures above scale 1.
  bool smoothed = scale_ > 1 && background_filter && is_wide && !(smooth && video_.framebuffer_mode);
  if (smoothed) backdrop_smooth(W, !gpu);
  wide = is_wide;
  backdrop_smoothed = smoothed;
  redraws++;
  if (gpu) {
    // A margin of 32 pixels surrounds the backdrop on all sides, hence 384 + 64 = 448 rows. It
    // repeats the nearest edge pixel, so reads slightly outside the picture still find a colour.
    padded.resize(size_t(W + 64) * 448);
    uint32_t bg = background();
    row_pool::get().run(
        448,
        [&](int b, int e) {
          for (int r = b; r < e; ++r) {
            int sr = std::clamp(r - 32, 0, 383);
            for (int c = 0; c < W + 64; ++c) {
              int sc = std::clamp(c - 32, 0, W - 1);
              uint32_t v;
              if (smoothed) {
                // smooth1x has an empty top byte, so it is filled in here.
                v = smooth1x[size_t(sr) * W + sc] | 0xFF000000u;
              } else {
                v = back.pix(sr, sc);
                if (!v) v = bg;
              }
              padded[size_t(r) * (W + 64) + c] = v;
            }
          }
        },
        1);
  }
}
