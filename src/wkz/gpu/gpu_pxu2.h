// The GPU renderer's PXU2 feeder: a frame packet's registers, video RAM and
// colour RAM decoded into the frame record every picture kernel reads, its
// per-line rows, the plane jobs that fill line_buf, and the widescreen side
// set-up.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "wkz/gpu/records.h"
#include "wkz/video/frame_packet.h"
#include "wkz/video/pxu2_draw.h"
#include "wkz/video/quirks.h"

namespace wkz {

class gpu_pxu2 {
 public:
  struct frame_data {
    gpu::frame_head head{};
    std::vector<int32_t> row_table;
    std::vector<uint32_t> colour_table;  // 6,144
    std::vector<uint32_t> vram_image;    // 0x20500
    std::vector<gpu::plane_job> plane_jobs;
    const std::vector<float>* wing_noise = nullptr;
    uint8_t wing_noise_new = 0;
    uint32_t line_buf_words = 0;
    int32_t picture_width = 0, picture_height = 0;
  };

  // Two packets between which a picture is taken, and the fraction.
  struct pair {
    const frame_packet* older = nullptr;
    const frame_packet* newer = nullptr;
    double t = 0;
    bool set() const { return older && newer; }
  };

  // The movement of one plane axis that smooth scrolling glides along.
  struct axis_state {
    uint8_t valid = 0;
    uint64_t seen = 0;
    int64_t target = 0, from = 0;
    double t0 = 0, duration = 1.0;
    uint64_t last_step = 0;
    int32_t dir = 0;
  };
  struct glide_state {
    axis_state planes[4][2];
    uint16_t key[15] = {};
    uint8_t key_valid = 0;
    void reset_axes() {
      for (auto& p : planes)
        for (auto& a : p) a = axis_state{};
    }
  };

  // A cached rotation map bitmap in line_buf.
  struct cache_slot {
    std::vector<int32_t> key;
    uint32_t map_lo = 0, map_hi = 0, chars_lo = 0, chars_hi = 0;
    uint8_t dirty = 1;
    int32_t base = -1;
    uint32_t size = 0;
  };

  gpu_pxu2();

  void note(const std::string& text);
  bool setup(const frame_packet& packet, int scale, const tarv_quirks& quirks, frame_data& data);
  // A fresh stage with this one's options.
  void keep_options(const gpu_pxu2& old);

  // Scroll registers of `regs` taken between packets a and b (mode 0 the
  // in-between position, mode 1 the glide only).
  void smooth_scroll(uint16_t* regs, const frame_packet& a, const frame_packet& b, glide_state* state, int mode,
                     double t);
  int64_t glide(glide_state* state, int plane, int axis, int64_t value, int64_t c, int64_t d, uint64_t O, uint64_t N,
                double t, int mode);

  double aspect = 4.0 / 3.0;
  int32_t side_limit = 0;
  int32_t hud_layers = -1;
  int32_t wings = 2;
  uint8_t sharp = 0, backdrop_filter = 0, smooth_shadows = 0, lighting_on = 0, floor_plane = 0;
  pair smooth_a, rot_pair, smooth_b;
  glide_state* glide_ptr = nullptr;
  std::vector<std::string> notes;
  cache_slot slots[2];
  int32_t alloc = 0;
  std::vector<uint8_t> vram, cram, prev_vram;
  uint16_t regs[256] = {};
  uint32_t cram_generation = 0;
  std::vector<float> wing_noise;
  std::array<int32_t, 5> wing_key{};
  bool wing_keyed = false;

 private:
  // The phases of setup, in their order.
  struct setup_state;
  void take_packet(const frame_packet& packet);
  void scroll_between_packets(const frame_packet& packet);
  void make_frame(setup_state& s, int scale);
  static void fill_head(setup_state& s);
  void memory_images(setup_state& s);
  static void line_rows(setup_state& s);
  void scroll_planes(setup_state& s);
  void rotation_sets(setup_state& s);
  void interpolate_rotation(setup_state& s);
  void place_bitmaps(setup_state& st);
  static void line_passes(setup_state& s);
  static void double_height_passes(setup_state& s);
  void backdrop_boxes(setup_state& s);
  void rotation_records(setup_state& s);
  void sprite_record(setup_state& s);
  void widescreen_sides(setup_state& s);

  pxu2_draw helper_;  // the software set-up's stage, for its decoding
};

}  // namespace wkz
