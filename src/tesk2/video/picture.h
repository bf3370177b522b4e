// The first board's shown picture: 2D tile layers, composition with the 3D,
// edge smoothing, widescreen sides and the picture entry points. The board
// object owns one tesk2_picture next to its tesk2_video and forwards its
// picture methods here (render, render_into, render_async, render_smooth,
// render_parts, redraw_into, render_wait, set_render_scale, set_aspect,
// wide_frame, freecam_scene, screen_names, load_screen). Its writers tell the picture
// what changed: tile.mark_tile (tile RAM word below 0x4000), tile.mark_char
// (char RAM word / 16), palette_written (entries below 4096), pens_stale
// (power-on, state loads, colour-table entries whose index has the low byte
// 0x40); power-on also sets tile.all_changed.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "base/workers.h"
#include "tesk2/video/hud.h"
#include "tesk2/video/tesk2_video.h"

// The board's 2D memories as the picture code reads them.
struct board_2d_view {
  uint16_t* tile_ram = nullptr;  // 0x8000 words
  uint16_t* char_ram = nullptr;  // 16 words a character, char_words in all
  size_t char_words = 0;
  uint16_t* palette = nullptr;        // 0x2000 entries; 0..4095 are the 2D pens
  uint16_t* colour_tables = nullptr;  // 0x6000 entries
  const uint8_t* channel = nullptr;   // 256 entries
  const uint8_t* work_ram = nullptr;  // i960 0x500000
  size_t work_size = 0;
  const uint8_t* program_rom = nullptr;  // i960 0
  size_t program_size = 0;
  const uint8_t* data_rom = nullptr;  // i960 0x2000000
  size_t data_size = 0;
};

// A panorama of a stage's backdrop (256 tiles a row) as the layers use it.
struct panorama_use {
  const uint16_t* tiles = nullptr;
  int32_t width = 256;
  int32_t rows = 0;
  int16_t alignment[64];
  int16_t scroll[64];
};

// Decodes the four tilemaps and draws their layers.
class vexos24_tile {
 public:
  const uint16_t* char_ram = nullptr;
  size_t char_words = 0;
  const uint16_t* tile_ram = nullptr;
  int32_t x_offset = 0;
  std::vector<uint16_t> pens_of[4];   // 512 x 512 pen numbers per tilemap
  std::vector<uint8_t> mask_of[4];    // 0 transparent, else 0x10 | priority
  std::vector<uint16_t> shown_of[4];  // pixels of mask_of per line and priority (line x 2 + priority)
  const uint32_t* pens = nullptr;
  uint8_t all_changed = 1;
  std::vector<uint8_t> tile_changed = std::vector<uint8_t>(16384, 0);
  uint8_t tiles_changed = 0, chars_changed = 0;
  std::vector<uint8_t> char_changed = std::vector<uint8_t>(16384, 0);
  uint8_t text_hide = 0;
  std::map<uint16_t, uint16_t> substitutions;
  const rectangle* clip = nullptr;
  const panorama_use* panorama = nullptr;  // while a wide picture's layers are drawn

  void prepare(const uint32_t* pens);
  void decode_tile(int index);
  void draw_layer(bitmap_rgb32& dst, const rectangle& clip, int layer, uint32_t flags);
  // True when draw_layer of the layer, opaque and over the whole of dst,
  // writes every pixel of lines 0 to 383 (dst at most 496 wide).
  bool fills(const bitmap_rgb32& dst, int layer) const;
  // The free camera's sweep of a backdrop layer over the whole width, moved
  // by the sky offsets (game pixels); beyond tilemap 2's edges its edge
  // lines repeat, fading to their mean colour.
  void draw_sweep(bitmap_rgb32& dst, int layer, uint32_t flags, int ext, int sky_x, int sky_y);
  // Draws the columns [xa, xb] (game columns, may lie outside 0..495), the
  // column mask read at the nearest column within 0..495.
  void draw_columns(bitmap_rgb32& dst, const rectangle& clip, int layer, uint32_t flags, int xa, int xb,
                    int pano_mode = 0);
  // The side extension of a layer: columns -ext..7 and 488..ext+495, the
  // inner 8 columns of each edge only on rows a panorama covers.
  void draw_sides(bitmap_rgb32& dst, int layer, uint32_t flags, int ext);
  void mark_tile(int index) {
    if (index >= 0 && index < 16384) tile_changed[index] = 1, tiles_changed = 1;
  }
  void mark_char(int index) {
    if (index >= 0 && index < 16384) char_changed[index] = 1, chars_changed = 1;
  }

 private:
  uint16_t reg(int word) const { return tile_ram ? tile_ram[word] : 0; }
};

namespace tesk2_pic {
// One frame's kept 2D RAMs.
struct frame_2d {
  uint64_t frame = 0;
  uint8_t kept = 0;
  std::vector<uint16_t> tile_ram;
  std::vector<uint16_t> palette;
  std::vector<uint16_t> colour_tables;
  uint64_t char_generation = 0;
  std::shared_ptr<const std::vector<uint16_t>> char_ram;
};
// What the GPU path needs of a picture.
struct picture_parts {
  uint32_t width = 0;
  uint32_t scale = 0;
  uint64_t generation = 0;
  const uint32_t* backdrop = nullptr;
  const uint32_t* mid = nullptr;
  const uint32_t* top = nullptr;
  uint8_t backdrop_smoothed = 0;
  uint8_t ready_3d = 0;
  const uint32_t* layer = nullptr;
  uint64_t layer_pitch = 0;
  int32_t first_row = 0, end_row = 0;
  uint32_t bdx = 0;
  int32_t bdy = 0;
  int32_t sides_result = 0;
  uint32_t side_colours[2] = {0, 0};
  const uint32_t* sides_picture = nullptr;
  uint8_t settled = 0;
};
using hook_fn = std::function<bool(tesk2_video&, int)>;
// A drawn picture, described well enough to draw it again: its frame's 2D
// state, and the recorded moment of its 3D (empty when none was shown).
struct picture_desc {
  std::shared_ptr<frame_2d> two_d;
  uint8_t smooth = 0;
  uint8_t framebuffer = 0;
  tesk2_video::moment moment;
  uint32_t move_kind = 0;
  double move_x = 0, move_y = 0;
};
}  // namespace tesk2_pic

class tesk2_picture {
 public:
  tesk2_picture(tesk2_video& video, const board_2d_view& view);
  ~tesk2_picture();

  // Entry points (each waits for an asynchronous picture first).
  const bitmap_rgb32& render(bool smooth);
  void render_into(uint32_t* dst, uint64_t pitch, bool smooth);
  void render_async(uint32_t* dst, uint64_t pitch);
  // An in-between picture of the motion smoothing at the fraction between
  // the last two recorded frames.
  void render_smooth(float fraction, uint32_t* dst, uint64_t pitch, bool async);
  // Draws a described picture again (its kept 2D frame and 3D moment).
  void redraw_into(const tesk2_pic::picture_desc& desc, uint32_t* dst, uint64_t pitch);
  // The sky offsets of the free camera for this picture; true when it moved the sky.
  bool freecam_sky_move(bool scene);
  // The description of the last picture drawn while the smoothing is on,
  // and the 3D bitmap its CPU side drew (a replayed moment's or the slot's).
  std::shared_ptr<tesk2_pic::picture_desc> last_desc;
  const bitmap_rgb32* last_layer = nullptr;
  int sky_x = 0, sky_y = 0, sky_dx = 0, sky_dy = 0;
  // A posted picture may be rolling the RAM log back and forth.
  bool rolls_log() const { return pending_ && rolling_; }
  // Draws the deferred slots, each with the 3D RAMs of its frame.
  void draw_deferred_logged();
  bool render_parts(float fraction, uint32_t* dst, uint64_t pitch, bool async, tesk2_pic::picture_parts& parts,
                    const tesk2_pic::hook_fn* hook, bool sides_decline, bool cpu_copy);
  void render_wait();
  void set_render_scale(int s);
  void set_aspect(float aspect);
  bool wide_frame() const;
  bool scene_test() const;
  bool freecam_scene() const { return scene_test(); }
  int render_scale() const { return scale_; }
  int ext() const { return ext_; }
  int width() const { return 496 + 2 * ext_; }

  // Layers, composition, sides.
  void draw_2d(bool smooth, bool gpu);
  void compose(uint32_t* dst, uint64_t pitch, const bitmap_rgb32* layer_3d, int x0, int x1, bool backdrop_smoothed,
               uint32_t background, int dx, int dy);
  void edge_smooth(uint32_t* dst, uint64_t pitch, const bitmap_rgb32* layer_3d, int x0, int x1, int row_from,
                   int row_to, bool backdrop_smoothed, uint32_t background, int dx, int dy);
  uint32_t below_3d(int x, int y, bool backdrop_smoothed, uint32_t background, int dx, int dy) const;
  int fill_sides(uint32_t* dst, uint64_t pitch, const uint32_t* edges, int shift, uint32_t* colours);
  void sides_into(uint32_t* dst, uint64_t pitch);
  void wall_sides(uint32_t* dst, uint64_t pitch, int shift);
  void backdrop_smooth(int width, bool widen);
  uint32_t backdrop_print() const;
  std::vector<std::string> screen_names() const { return {"select"}; }
  bool load_screen(const std::string& name, std::vector<uint32_t> pixels, int width, int height);
  void read_panoramas();
  const panorama_use* find_panorama();
  int panorama_count() const { return int(panoramas_.size()); }
  int panorama_index() const { return panorama_in_use_; }

  // The RAM log of the 3D memories: written by the board's writers before
  // each change while the motion smoothing is on.
  struct ram_log_entry {
    uint64_t time;
    uint8_t kind;  // 0 colour tables, 1 texture RAM 0, 2 texture RAM 1, 3 luma RAM, 4 palette
    uint32_t index;
    uint32_t old_value;
    uint32_t new_value;
  };
  std::vector<ram_log_entry> ram_log;
  // Undoes (backward) or redoes the logged writes later than time.
  void ram_log_apply(uint64_t time, bool backward);
  // Whether the log holds writes later than time (the smoothing on).
  bool log_after(uint64_t time) const { return video_.smooth_on && !ram_log.empty() && ram_log.back().time > time; }

  // The backdrop's histories, written by the board at the end of each frame
  // (index frame & 15), and the board's frame counter.
  struct backdrop_position {
    uint64_t frame = ~0ull;
    uint16_t x = 0;
    int16_t y = 0;
    uint8_t valid = 0;
  };
  struct backdrop_registers {
    uint64_t frame = ~0ull;
    uint16_t horizontal = 0, vertical = 0;
  };
  backdrop_position backdrop_pos[16];
  backdrop_registers backdrop_regs[16];
  uint64_t frame_counter = 0;
  // The backdrop's offset in game pixels at frame time t: 0 none, 1 exact,
  // 2 fitted.
  int backdrop_move(double t, double& x, double& y) const;
  void bd_pixels(int kind, double x, double y, int& dx, int& dy) const;

  // Kept 2D states. keep_2d runs at the start of every board frame with the
  // char RAM's change count; swap_2d exchanges the live 2D RAMs with a kept
  // frame's (twice leaves everything as it was).
  std::shared_ptr<tesk2_pic::frame_2d> current_2d;
  void keep_2d(uint64_t char_generation);
  void swap_2d(tesk2_pic::frame_2d& f);

  // The board's writers call these.
  void pens_stale() { pens_stale_ = 1; }
  void palette_written(int index);
  void make_pens();

  vexos24_tile tile;
  std::vector<uint32_t> pens = std::vector<uint32_t>(8192, 0);
  bitmap_rgb32 back, mid, top;
  bitmap_rgb32 picture;  // the board's own picture
  uint8_t hud_switch = 0, overlay_switch = 0, edge_smoothing = 0, background_filter = 0;
  uint8_t wide = 0, backdrop_smoothed = 0;
  uint64_t redraws = 0;
  // The head-up overlay's texts, written by the online code under hud_mutex.
  std::mutex hud_mutex;
  std::string plate_text[2], streak_text[2];
  // The made fighters' names, shown on a plate that has no text of its own.
  std::string random_names[2];
  t2hud::Flag flag[2];
  int hud_placement[2] = {-1, -1};
  double waited_ms = 0;
  std::vector<uint32_t> smooth1x, widened, padded, work;

 private:
  void resize_screen();
  void draw_picture(uint32_t* dst, uint64_t pitch, bool smooth, bool async, float fraction,
                    tesk2_pic::picture_parts* parts, const tesk2_pic::hook_fn* hook, bool cpu_copy);
  // draw_picture's phases, in their order.
  struct picture_pass;
  void layers_for(picture_pass& p);
  void replayed_3d(picture_pass& p);
  void backdrop_at(picture_pass& p);
  void describe(const picture_pass& p);
  bool gpu_hook(picture_pass& p);
  void slot_to_raster(picture_pass& p);
  void parts_3d(const picture_pass& p);
  void parts_sides(const picture_pass& p);
  void compose_picture(const picture_pass& p);
  // Rasters a slot with the 3D RAMs of its time when the log holds later writes.
  void raster_at(int slot, uint64_t time, bool rollback);
  void draw_framebuffer_picture(uint32_t* dst, uint64_t pitch, int x0, int x1, uint32_t bg);
  void edges_from(const uint32_t* dst, uint64_t pitch, uint32_t* edges) const;
  uint32_t background() const { return pens[0]; }

  struct screen {
    std::string name;
    uint32_t fingerprint;
    std::vector<uint32_t> pixels;
    int width, height;
  };

  tesk2_video& video_;
  board_2d_view view_;
  uint8_t channel_[256];
  int scale_ = 1;
  float aspect_ = 1.3333334f;
  int ext_ = 0;
  int made_scale_ = 0, made_ext_ = -1, made_w_ = 0;
  uint8_t pens_stale_ = 1;
  std::unique_ptr<job_worker> worker_;
  bool pending_ = false;
  bool rolling_ = false;
  uint64_t key_[6] = {~0ull, 0, 0, 0, 0, 0};  // the 2D redraw key
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> edge_lists_ =
      std::vector<std::vector<std::pair<uint32_t, uint32_t>>>(64);
  std::vector<screen> screens_;
  std::vector<int32_t> luma_rows_;  // luma of dst's pixels while smoothing edges
  std::shared_ptr<const std::vector<uint16_t>> char_copy_;
  uint64_t char_copy_generation_ = ~0ull;
  std::vector<uint32_t> sides_;
  std::vector<int32_t> side_map_, side_fade_;
  struct panorama {
    int32_t rows;
    std::vector<uint16_t> tiles;
  };
  std::vector<panorama> panoramas_;
  bool panoramas_read_ = false;
  int panorama_in_use_ = -1;
  panorama_use use_;
};
