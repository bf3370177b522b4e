// The first board's 3D unit: geometrizer, raster stage, CPU renderer, the
// picture slots, and the motion smoothing's recordings and replays with the
// free camera that flies through them.
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/bitmap.h"
#include "tesk2/video/gpu3d.h"

class tesk2_video;

// What the board lends the video: its memories (owned by the board, only read
// here) and the sizes the reads are bounded by.
struct board_view {
  uint32_t* buffer_ram = nullptr;         // 0x8000 words (display lists)
  uint32_t* texture_ram0 = nullptr;       // 0x80000 words
  uint32_t* texture_ram1 = nullptr;       // 0x80000 words
  uint8_t* luma_ram = nullptr;            // 0x8000 bytes
  uint16_t* palette = nullptr;            // 0x2000 entries
  uint16_t* colour_tables = nullptr;      // 3 x 0x2000 entries
  uint8_t* gamma = nullptr;               // 256 entries
  const uint8_t* textures_rom = nullptr;  // the "textures" region
  size_t textures_size = 0;
  const uint8_t* polygons_rom = nullptr;  // the "polygons" region
  size_t polygons_size = 0;
  uint16_t* framebuffer[2] = {nullptr, nullptr};  // 512 pixels a row
  size_t framebuffer_words = 0;                   // size of each
};

namespace t2v {
constexpr int buffer_words = 0x8000;
constexpr int texture_words = 0x80000;
constexpr int luma_bytes = 0x8000;
constexpr int palette_entries = 0x2000;
constexpr int max_polygons = 32768;
constexpr float least_normal = 1.17549435e-38f;
}  // namespace t2v

struct clip_plane {
  float nx = 0, ny = 0, nz = 0, d = 0;
};

struct tex_param {
  float diffuse = 0;
  float ambient = 0;
  uint32_t specular_control = 0;
  float specular_scale = 0;
};

struct part_entry {
  uint32_t key = 0;
  uint8_t kind = 0;
  uint8_t cls[2] = {0, 0};
  uint16_t count = 0;
};

struct t2_vertex {
  float x = 0, y = 0;
  float p[4] = {0, 0, 0, 0};
};

struct t2_poly_extra_data {
  tesk2_video* video = nullptr;
  uint32_t lumabase = 0;
  uint32_t colorbase = 0;
  uint8_t checker = 0;
  const uint32_t* sheet0 = nullptr;
  const uint32_t* sheet1 = nullptr;
  int32_t texw = 0, texh = 0;
  int32_t texx = 0, texy = 0;
  uint8_t wrapx = 0, wrapy = 0;
  uint8_t mirrorx = 0, mirrory = 0;
  uint8_t utex = 0;
  uint8_t utexminlod = 0;
  int32_t utexx = 0, utexy = 0;
  int32_t texlod = 0;
  uint16_t luma = 0;
  uint32_t fixed_colour = 0;
  uint16_t colour_word = 0;
};

class tesk2_renderer;
class row_pool;
namespace t2r {
class texture_cache;
}

class tesk2_video {
 public:
  struct polygon {
    float v[8][6] = {};
    uint8_t count = 3;
    uint16_t key = 0;
    uint16_t texheader[4] = {0, 0, 0, 0};
    uint8_t luma = 0;
    int32_t texlod = 0;
    int16_t viewport[4] = {0, 0, 0, 0};
    int16_t center[2] = {0, 0};
    uint8_t window = 0;
    uint8_t tint = 0;
    int16_t colour_override = -1;
  };

  // The raster settings that persist from frame to frame (a recorded frame
  // keeps a copy of them).
  struct raster_settings {
    int16_t viewport[4] = {0, 0, 0, 0};
    uint8_t wide_window = 0;
    int16_t center[4][2] = {};
    uint16_t center_sel = 0;
    uint32_t reverse = 0;
    float z_adjust = 0;
    uint8_t zclip = 0;
    uint32_t command = 0;
    uint32_t command_buffer[32] = {};
    uint32_t command_index = 0;
    clip_plane planes[4][4] = {};
    // The same planes by component (nx, ny, nz, d of the four edges), for
    // testing a vertex against all four at once.
    float plane_lanes[4][4][4] = {};
  };

  struct raster_state : raster_settings {
    const uint16_t* texture_rom = nullptr;
    uint32_t texture_rom_mask = 0;
    float last_z = 0;
    std::vector<polygon> polygons = std::vector<polygon>(t2v::max_polygons);
    uint32_t polygon_count = 0;
    uint16_t min_key = 0xFFFF, max_key = 0;
    std::vector<uint16_t> point_ram = std::vector<uint16_t>(65536, 0);
    std::vector<uint8_t> log_ram = std::vector<uint8_t>(32768, 0);
    uint8_t window_count = 0;
    uint8_t tint = 0;
    int16_t colour_override = -1;
    float near_z = 0;
    int32_t ext = 0;        // the unit's widescreen side, for the window rule
    uint8_t overrides = 0;  // a stored polygon has a colour override (its drawing reads the palette)
    // Versions of the two tables' contents (dirty: written since the
    // version was given), so that kept copies are copied only when changed.
    uint64_t point_version = 0, log_version = 0;
    uint8_t point_dirty = 0, log_dirty = 0;
  };

  struct geo_state {
    raster_state* raster = nullptr;
    uint32_t mode = 0;
    const uint32_t* polygon_rom = nullptr;
    uint32_t polygon_rom_mask = 0;
    float matrix[12] = {};
    float focal[2] = {0, 0};
    float light[3] = {0, 0, 0};
    float lod = 0;
    float lod_scale[32] = {};
    tex_param tex_params[32] = {};
    std::vector<uint32_t> polygon_ram[2] = {std::vector<uint32_t>(32768, 0), std::vector<uint32_t>(32768, 0)};
    tesk2_video* owner = nullptr;
    uint64_t ram_version[2] = {0, 0};  // of the polygon RAM banks, as the tables' above
    uint8_t ram_dirty[2] = {0, 0};
  };

  struct drawn_poly {
    t2_vertex verts[8];
    uint8_t count = 0;
    uint8_t mode = 0;
    int32_t window[4] = {0, 0, 0, 0};  // min x, max x, min y, max y
    float min_y = 0, max_y = 0;
    t2_poly_extra_data extra;
  };

  // The pushed polygons of a frame, kept as the raster left them until
  // the drawn list is asked for, with what the projection reads.
  struct pushed_frame {
    std::vector<polygon> polygons;
    uint32_t polygon_count = 0;
    uint8_t window_count = 0;
    int16_t h_offset = 0, v_offset = 0;                    // the unit's
    int16_t renderer_h_offset = 0, renderer_v_offset = 0;  // the renderer's
    int32_t ext = 0;
    bool waiting = false;  // the drawn list is still to be made from it
  };

  struct picture_slot {
    bitmap_rgb32 bitmap;
    std::vector<drawn_poly> list;  // while `pushed.waiting`, made on first use (drawn_list)
    uint8_t pending = 0;
    pushed_frame pushed;
  };

  // Motion smoothing: one object a frame's list drew, and one recorded frame
  // (everything needed to run its list again, and what the list did).
  struct smooth_object {
    uint32_t key = 0;
    float matrix[12] = {};
  };
  struct smooth_rec {
    uint64_t frame = 0;
    uint32_t list_start = 0;
    std::vector<uint32_t> buffer;
    geo_state geo;
    raster_settings raster;
    std::vector<uint16_t> point_ram;
    std::vector<uint8_t> log_ram;
    std::vector<smooth_object> objects;
    std::vector<std::array<float, 3>> lights;
    std::vector<std::array<float, 2>> focals;
    double camera[12] = {};  // relative to the free camera's world
    bool camera_known = false;
  };
  // A point between two recorded frames: `to` blended back towards `from`.
  struct moment {
    std::shared_ptr<smooth_rec> from, to;
    float fraction = 1;
  };
  // What the free camera's pilot is handed, and hands back (pos, yaw, pitch).
  struct freecam_pilot_state {
    double pos[3] = {0, 0, 0};
    double yaw = 0, pitch = 0;  // radians
    double up[3] = {0, 1, 0}, forward[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    double game_pos[3] = {0, 0, 0}, game_dir[3] = {0, 0, 0};
    double fighters_mid[3] = {0, 0, 0};
    bool fighters_found = false;
  };

  explicit tesk2_video(const board_view& view);
  ~tesk2_video();
  tesk2_video(const tesk2_video&) = delete;
  tesk2_video& operator=(const tesk2_video&) = delete;

  // Registers.
  void tesk2_3d_zclip_w(uint32_t value);
  uint32_t polygon_count_r();
  void horizontal_sync_w(uint16_t value);
  void vertical_sync_w(uint16_t value);
  void get_regs(int16_t& h, int16_t& v, uint8_t& zclip) const;
  void set_regs(int16_t h, int16_t v, uint8_t zclip);
  void power_on();
  void keep_geo(uint64_t key);
  bool restore_geo(uint64_t key);

  // Geometrizer.
  void geo_parse();
  void geo_run(const uint32_t* list, uint32_t start, geo_state* geo, raster_state* raster);
  static void render_frame_start(raster_state* raster);
  const uint32_t* geo_process_command(geo_state* geo, uint32_t word, const uint32_t* p, bool& end);

  // Raster stage.
  static void tesk2_3d_push(raster_state* raster, uint32_t word);
  void build_object(uint32_t key, const float* matrix, raster_state* raster);
  uint8_t build_tint(uint32_t i) const;
  void build_drawn(raster_state* raster, std::vector<drawn_poly>& list);
  // A slot's drawn list, made now when its frame was kept unprojected.
  const std::vector<drawn_poly>& drawn_list(int slot) const;
  static uint16_t depth_key(float z, float z_adjust);

  // Slots and pictures.
  // draw false: the frame's picture is not finished now (it waits, as a
  // deferred one does).
  void frame_end(bool framebuffer, uint64_t frame, bool draw = true);
  void render_polygons(bool draw = true);
  // A loaded state goes back to `frame`: the pictures of that frame and
  // later leave the history.
  void drop_pictures_from(uint64_t frame);
  void raster_drawn(int slot, bitmap_rgb32* target, int first_row, int end_row);
  void draw_layer_into(int slot, uint32_t* pixels, size_t pitch, int first_row, int end_row);
  const bitmap_rgb32* layer();
  int layer_to_draw(const bitmap_rgb32*& picture);
  void draw_picture(int slot);
  void composite(bitmap_rgb32& dest, const rectangle& clip);
  void draw_framebuffer(bitmap_rgb32& dest, const rectangle& clip);
  void drawn_rows(const bitmap_rgb32* picture, int& first, int& end) const;
  int polygons_shown() const;
  int polygons_drawn(int back) const;
  void set_delay(int delay, bool whole);
  void set_scale(int scale);
  void set_ext(int ext);
  // A word of the texture region changed (the random fighters' header words).
  void texture_rom_written(uint32_t word, uint16_t value) {
    if (word < textures_copy_.size()) textures_copy_[word] = value;
  }
  void defer_drawing(bool on);
  void draw_deferred();
  bool picture_deferred(int slot) const;
  void picture_drawn(int slot);
  int shown_slot() const;  // -1 in framebuffer mode or with no picture

  // Motion smoothing: recording (the geometrizer calls the notes while it
  // parses), cuts, in-between pictures and the pairing of two frames.
  void set_smooth(bool on);
  void smooth_record_start();
  void smooth_record_end();
  void smooth_note_object(uint32_t key, const float matrix[12]);
  void smooth_note_focal(float a, float b);
  void smooth_note_light(float x, float y, float z);
  void smooth_cut();
  bool newest_cut();
  void smooth_reset();
  int smooth_layer(uint64_t frame, float fraction, const bitmap_rgb32*& out);
  int replay_layer(const moment& m, const bitmap_rgb32*& out);
  void replay_into(const moment& m, std::vector<drawn_poly>& out);
  bool rebuild_picture(int slot);
  std::shared_ptr<smooth_rec> shown_list() const;
  std::shared_ptr<smooth_rec> record_of(uint64_t frame) const;
  void smooth_pair(const smooth_rec& older, const smooth_rec& newer);
  bool fit_camera(const smooth_rec& older, const smooth_rec& newer, double R[3][3], double t[3]) const;
  void repair_by_camera(const smooth_rec& older, const smooth_rec& newer);
  void pair_still(const smooth_rec& older, const smooth_rec& newer, std::vector<char>& still);
  // Pairs (older, newer) unless that is the cached pair.
  void pair_cached(const smooth_rec& older, const smooth_rec& newer);

  // The free camera: flown through the recorded scene, applied to replays.
  void freecam_start();
  void freecam_stop();
  const double* freecam_cam(smooth_rec& r);
  void freecam_pose_from(const double pose[12]);
  void freecam_pose(double out[12]) const;
  void freecam_reset();
  void freecam_fly(float forward, float side, float up, float yaw_step, float pitch_step);
  bool freecam_sky(double& yaw, double& pitch) const;

  // Export, bench, owner map.
  void export_list(const std::vector<drawn_poly>& list, std::vector<gpu3d_poly>& out) const;
  void export_picture(int slot, std::vector<gpu3d_poly>& out) const;
  void gpu_rams(gpu3d_rams& rams) const;
  void bench_make(int n);
  void bench_take(int slot);
  void bench_export(std::vector<gpu3d_poly>& out) const;
  double bench_cpu(int part, int parts);
  void owner_map_shown(uint32_t* out, size_t step);

  static uint32_t hair_colour(uint16_t colour, int32_t value);

  int picture_width() const { return 496 + 2 * ext; }

  // Public state (the owner and the picture code read and write these).
  int32_t tex0_changes = 0, tex1_changes = 0, luma_changes = 0, xlat_changes = 0;
  uint64_t count_hash = 0xcbf29ce484222325ull;
  uint64_t count_reads = 0;
  uint64_t geo_frame = 0;
  std::unordered_map<uint32_t, part_entry> part_table;
  int64_t tint_start[2] = {-1, -1};
  uint8_t skip_neg_x = 0, skip_pos_x = 0;
  int16_t player_colour[2] = {-1, -1};
  uint8_t side_by_x = 0;
  uint32_t list_start = 0;
  uint16_t* framebuffer[2] = {nullptr, nullptr};
  size_t framebuffer_words = 0;
  uint32_t* buffer_ram = nullptr;
  uint32_t* texture_ram0 = nullptr;
  uint32_t* texture_ram1 = nullptr;
  uint8_t* luma_ram = nullptr;
  uint16_t* palette = nullptr;
  uint16_t* colour_tables = nullptr;
  uint8_t* gamma = nullptr;
  std::unique_ptr<raster_state> raster;
  std::unique_ptr<geo_state> geo;
  std::unique_ptr<tesk2_renderer> renderer;
  uint8_t list_rendered = 0;
  uint8_t framebuffer_mode = 0;
  picture_slot slots[4];
  int32_t history[3] = {-1, -1, -1};
  uint64_t history_frame[3] = {0, 0, 0};  // the frame whose end put each entry there
  int32_t delay = 0;
  uint8_t defer = 0;
  uint8_t pending_any = 0;
  uint64_t raster_runs = 0;  // slot pictures rasterised (whole or in bands)
  int32_t scale = 1;
  int32_t ext = 0;
  int16_t h_offset = 0, v_offset = 0;
  uint64_t end_frame = 0;
  uint64_t parse_frame = 0;
  int32_t tint_player = -1;
  int32_t tint_class = 0;
  int32_t tint_count = 1;
  int64_t tint_age = 0;
  int32_t last_player = -1;
  float player_pos[2][3] = {};
  uint64_t player_seen[2] = {0, 0};
  uint32_t player_class[2] = {3, 3};
  uint8_t smooth_on = 0;
  uint64_t parsed_frame = 0;
  uint64_t slot_frame[3] = {0, 0, 0};
  std::vector<drawn_poly> bench_list;
  bitmap_rgb32 bench_bitmap;
  const uint32_t* read_end = nullptr;
  uint64_t vertices_dropped = 0;  // polygons that clipped to more than 8 vertices

  // Motion smoothing's state.
  std::vector<std::shared_ptr<smooth_rec>> records;  // oldest first, at most six
  smooth_rec* recording = nullptr;
  std::unique_ptr<geo_state> replay_geo;
  std::unique_ptr<raster_state> replay_raster;
  uint64_t cut_frame = 0;
  uint64_t ram_log_start = 0;
  moment last_moment;
  std::vector<std::array<float, 12>> replay_matrices;
  std::vector<uint8_t> replay_use;
  std::vector<std::array<float, 3>> replay_lights;
  std::vector<std::array<float, 2>> replay_focals;
  uint64_t replay_object = 0, replay_light = 0, replay_focal = 0;
  bool replaying = false;
  bool fractional_delay = false;
  float delay_fraction = 0;
  // The pairing of two records and its results.
  const smooth_rec* paired_from = nullptr;
  const smooth_rec* paired_to = nullptr;
  std::vector<int32_t> match;
  std::vector<uint8_t> run_mismatch;
  bool pair_jump = false;
  std::vector<uint8_t> still_flags;
  int still_count = 0;
  double pair_camera[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

  // The free camera's state.
  bool freecam_on = false;
  bool freecam_allowed = true;
  double freecam_position[3] = {0, 0, 0};
  double freecam_yaw = 0, freecam_pitch = 0;  // degrees
  double freecam_up[3] = {0, 1, 0}, freecam_forward[3] = {0, 0, 1}, freecam_right[3] = {1, 0, 0};
  double frame_camera[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  bool frame_camera_known = false;
  std::shared_ptr<smooth_rec> freecam_anchor;
  float freecam_unit = 10.0f;
  float freecam_near = 0.05f;
  double view_change[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  bool view_change_on = false;
  std::function<void(freecam_pilot_state&)> freecam_pilot;
  std::vector<uint32_t> fighter_keys[2];

 private:
  struct kept_state;
  void fresh_raster();
  void fresh_geo();
  void remake_pictures();
  void update_pending_any();
  void push_history(int32_t slot);
  struct list_source {
    polygon* polygons;
    uint32_t polygon_count;
    uint8_t window_count;
    int16_t h_offset, v_offset, renderer_h_offset, renderer_v_offset;
    int32_t ext;
  };
  void build_list(const list_source& src, std::vector<drawn_poly>& list);
  void keep_pushed(pushed_frame& f);
  int list_size(int slot) const;
  void replay_freecam(const moment& m, bool blends);
  void aim_point(const smooth_rec& to, freecam_pilot_state& st);
  uint32_t rd(const uint32_t*& p) const;
  const uint32_t* skip(const uint32_t* p, uint64_t n) const;
  const uint32_t* geo_walk(const uint32_t* base, uint32_t start, geo_state* geo);
  const uint32_t* geo_object_data(geo_state* g, uint32_t word, const uint32_t* p);
  const uint32_t* geo_direct_data(geo_state* g, uint32_t word, const uint32_t* p);
  const uint32_t* geo_test(geo_state* g, uint32_t word, const uint32_t* p);
  const uint32_t* geo_parse_object(geo_state* g, const uint32_t* p, uint32_t count, bool own_normal, bool specular);

  const uint16_t* textures_rom16_ = nullptr;
  uint32_t textures_mask_ = 0;
  const uint32_t* polygons_rom32_ = nullptr;
  uint32_t polygons_mask_ = 0;
  std::vector<uint16_t> textures_copy_;
  std::vector<uint32_t> polygons_copy_;
  std::vector<std::unique_ptr<kept_state>> ring_;
  uint64_t keeps_ = 0;
  std::vector<uint64_t> order_;  // build_list's drawing order
};

// The CPU rasteriser.
class tesk2_renderer {
 public:
  explicit tesk2_renderer(tesk2_video& video);
  void prepare(const tesk2_video::polygon* poly, const rectangle& clip, tesk2_video::drawn_poly& out);
  // The same with the display offsets and side width given.
  void prepare(const tesk2_video::polygon* poly, const rectangle& clip, tesk2_video::drawn_poly& out, int16_t h,
               int16_t v, int32_t ext);
  void draw(const tesk2_video::drawn_poly& poly, int scale, const rectangle& rows);
  // Clears rows [first, end) of the target and the coverage (width pixels)
  // and draws the list into them, texture levels decoded once for the rows.
  void draw_rows(const std::vector<tesk2_video::drawn_poly>& list, int scale, int width, int first, int end);
  // The same in bands on the pool's threads.
  void draw_list(const std::vector<tesk2_video::drawn_poly>& list, int scale, int width, int first, int end,
                 row_pool& pool);
  void draw_owner(const tesk2_video::drawn_poly& poly, int scale, uint32_t id, bitmap_rgb32& owners);
  void resize(int width, int height);
  void clear_rows(int width, int first, int end);

  tesk2_video& video;
  bitmap_rgb32 own_picture;
  bitmap_rgb32* target = nullptr;
  int64_t coverage_pitch = 512;
  std::vector<uint8_t> coverage;
  int16_t h_offset = 90;
  int16_t v_offset = -8;

 private:
  void draw_cached(const tesk2_video::drawn_poly& poly, int scale, const rectangle& rows, t2r::texture_cache* cache);
  template <bool translucent, bool plain>
  void draw_textured(const tesk2_video::drawn_poly& poly, int scale, const rectangle& clip, t2r::texture_cache* cache);
};

// Helpers shared by the rasteriser and its tests.
namespace t2r {
int32_t round_coordinate(float v);
int32_t to_int(float v);  // truncation; 0 for NaN, saturated at the ends
int32_t fast_log2(float z);
inline uint32_t lerp(uint32_t a, uint32_t b, uint32_t w) { return (a + (((b - a) * w) >> 8)) & 0x00FF00FFu; }
uint32_t texel(const t2_poly_extra_data& e, float z, int32_t u, int32_t v, bool translucent);
uint32_t flat_colour(const t2_poly_extra_data& e);
}  // namespace t2r
