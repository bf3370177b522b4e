// The 3D unit's object, the geometrizer's display-list walk and the raster
// stage's command state machine.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <limits>

#include "base/tarv.h"
#include "tesk2/video/tesk2_video.h"

namespace {

inline float f32(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }
inline uint32_t fw(float f) { return bits_of(f) >> 8; }       // float as a pushed word
inline float wf(uint32_t w) { return f32(w << 8); }           // pushed word back to float

void geo_log(const std::string& text) {
  if (tarv_log_enabled()) std::fputs(text.c_str(), stderr);
}

inline void push_word(tesk2_video::raster_state* r, uint32_t w);
void push_polygon(tesk2_video::raster_state* r, uint32_t attr, bool quad);

// The raster is between two polygons of a polygon command: the next word
// is an attribute, so a whole polygon's words may go straight into the
// command buffer.
inline bool at_polygon(const tesk2_video::raster_state* r) { return r->command == 1 && r->command_index == 8; }

}  // namespace

struct tesk2_video::kept_state {
  uint64_t key = 0;
  geo_state geo;
  raster_settings settings;
  uint8_t window_count = 0;
  std::vector<uint16_t> point_ram;
  std::vector<uint8_t> log_ram;
  uint64_t point_version = ~0ull, log_version = ~0ull;
  kept_state() { geo.ram_version[0] = geo.ram_version[1] = ~0ull; }
};

namespace {

// Versions of table contents, never the same twice in the process.
uint64_t next_version() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Gives a written table a new version.
void settle(uint64_t& version, uint8_t& dirty) {
  if (dirty) version = next_version(), dirty = 0;
}

// Copies a table unless the copy already holds that version.
template <class T>
void copy_table(std::vector<T>& to, uint64_t& to_version, uint8_t& to_dirty, const std::vector<T>& from,
                uint64_t from_version) {
  if (to_dirty || to_version != from_version || to.size() != from.size()) to = from;
  to_version = from_version;
  to_dirty = 0;
}

// The geometrizer's state copied, its polygon RAM banks only when changed.
void copy_geo(tesk2_video::geo_state& to, const tesk2_video::geo_state& from) {
  static_assert(sizeof(tesk2_video::geo_state) == 824, "a new member of geo_state is copied here too");
  to.raster = from.raster;
  to.mode = from.mode;
  to.polygon_rom = from.polygon_rom;
  to.polygon_rom_mask = from.polygon_rom_mask;
  std::memcpy(to.matrix, from.matrix, sizeof to.matrix);
  std::memcpy(to.focal, from.focal, sizeof to.focal);
  std::memcpy(to.light, from.light, sizeof to.light);
  to.lod = from.lod;
  std::memcpy(to.lod_scale, from.lod_scale, sizeof to.lod_scale);
  for (int i = 0; i < 32; ++i) to.tex_params[i] = from.tex_params[i];
  to.owner = from.owner;
  for (int b = 0; b < 2; ++b)
    copy_table(to.polygon_ram[b], to.ram_version[b], to.ram_dirty[b], from.polygon_ram[b], from.ram_version[b]);
}

}  // namespace

tesk2_video::tesk2_video(const board_view& view) {
  buffer_ram = view.buffer_ram;
  texture_ram0 = view.texture_ram0;
  texture_ram1 = view.texture_ram1;
  luma_ram = view.luma_ram;
  palette = view.palette;
  colour_tables = view.colour_tables;
  gamma = view.gamma;
  framebuffer[0] = view.framebuffer[0];
  framebuffer[1] = view.framebuffer[1];
  framebuffer_words = view.framebuffer_words;
  // The ROM regions are copied into word arrays of a power-of-two size, so
  // that every masked index stays inside and no byte buffer is read through
  // another type.
  size_t tw = view.textures_size / 2;
  size_t tn = tw ? std::bit_ceil(tw) : 1;
  textures_copy_.assign(tn, 0);
  if (tw && view.textures_rom) std::memcpy(textures_copy_.data(), view.textures_rom, tw * 2);
  textures_rom16_ = textures_copy_.data();
  textures_mask_ = uint32_t(tn - 1);
  size_t pw = view.polygons_size / 4;
  size_t pn = pw ? std::bit_ceil(pw) : 1;
  polygons_copy_.assign(pn, 0);
  if (pw && view.polygons_rom) std::memcpy(polygons_copy_.data(), view.polygons_rom, pw * 4);
  polygons_rom32_ = polygons_copy_.data();
  polygons_mask_ = uint32_t(pn - 1);
  renderer = std::make_unique<tesk2_renderer>(*this);
  fresh_raster();
  fresh_geo();
}

tesk2_video::~tesk2_video() = default;

void tesk2_video::fresh_raster() {
  raster = std::make_unique<raster_state>();
  raster->texture_rom = textures_rom16_;
  raster->texture_rom_mask = textures_mask_;
  raster->ext = ext;
}

void tesk2_video::fresh_geo() {
  geo = std::make_unique<geo_state>();
  geo->raster = raster.get();
  geo->polygon_rom = polygons_rom32_;
  geo->polygon_rom_mask = polygons_mask_;
  geo->owner = this;
}

void tesk2_video::tesk2_3d_zclip_w(uint32_t value) { raster->zclip = uint8_t(value); }

uint32_t tesk2_video::polygon_count_r() {
  uint32_t n = raster->polygon_count;
  count_reads++;
  count_hash = (count_hash ^ n) * 0x100000001b3ull;
  return n;
}

void tesk2_video::horizontal_sync_w(uint16_t value) {
  h_offset = int16_t(uint16_t(value + 84));
  renderer->h_offset = h_offset;
}

void tesk2_video::vertical_sync_w(uint16_t value) {
  v_offset = int16_t(uint16_t(value + 130));
  renderer->v_offset = v_offset;
}

void tesk2_video::get_regs(int16_t& h, int16_t& v, uint8_t& zclip) const {
  h = h_offset, v = v_offset, zclip = raster->zclip;
}

void tesk2_video::set_regs(int16_t h, int16_t v, uint8_t zclip) {
  h_offset = renderer->h_offset = h;
  v_offset = renderer->v_offset = v;
  raster->zclip = zclip;
}

void tesk2_video::power_on() {
  fresh_raster();
  fresh_geo();
  list_start = 0;
  set_regs(0, 0, 0);
  list_rendered = framebuffer_mode = 0;
  for (int& h : history) h = -1;
  for (auto& s : slots) s.pending = 0;
  pending_any = 0;
  ring_.clear();
  keeps_ = 0;
  smooth_reset();
}

void tesk2_video::keep_geo(uint64_t key) {
  while (ring_.size() < 40) ring_.push_back(std::make_unique<kept_state>());
  kept_state& k = *ring_[keeps_ % ring_.size()];
  keeps_++;
  k.key = key;
  for (int b = 0; b < 2; ++b) settle(geo->ram_version[b], geo->ram_dirty[b]);
  settle(raster->point_version, raster->point_dirty);
  settle(raster->log_version, raster->log_dirty);
  copy_geo(k.geo, *geo);
  k.settings = *raster;
  k.window_count = raster->window_count;
  uint8_t clean = 0;
  copy_table(k.point_ram, k.point_version, clean, raster->point_ram, raster->point_version);
  copy_table(k.log_ram, k.log_version, clean, raster->log_ram, raster->log_version);
}

bool tesk2_video::restore_geo(uint64_t key) {
  for (auto& e : ring_) {
    kept_state& k = *e;
    if (k.key != key || k.point_ram.empty()) continue;
    // The z clip is a register of the board's own, saved with it.
    const uint8_t zclip = raster->zclip;
    copy_geo(*geo, k.geo);
    geo->raster = raster.get();
    geo->owner = this;
    static_cast<raster_settings&>(*raster) = k.settings;
    raster->zclip = zclip;
    raster->window_count = k.window_count;
    copy_table(raster->point_ram, raster->point_version, raster->point_dirty, k.point_ram, k.point_version);
    copy_table(raster->log_ram, raster->log_version, raster->log_dirty, k.log_ram, k.log_version);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Display-list walk.

uint32_t tesk2_video::rd(const uint32_t*& p) const {
  if (p < read_end) return *p++;
  return 0;
}

const uint32_t* tesk2_video::skip(const uint32_t* p, uint64_t n) const {
  uint64_t left = p < read_end ? uint64_t(read_end - p) : 0;
  return p + (n < left ? n : left);
}

void tesk2_video::render_frame_start(raster_state* r) {
  r->polygon_count = 0;
  r->overrides = 0;
  r->min_key = 0xFFFF;
  r->max_key = 0;
  r->last_z = 1e10f;
  r->window_count = 0;
  r->tint = 0;
}

const uint32_t* tesk2_video::geo_walk(const uint32_t* base, uint32_t start, geo_state* g) {
  read_end = base + t2v::buffer_words;
  render_frame_start(g->raster);
  g->raster->tint = 0;
  tint_player = -1;
  last_player = -1;
  uint32_t pos = (start & 0x1FFFC) >> 2;
  for (int entries = 0; entries < 32768; ++entries) {
    uint32_t word = base[pos];
    if (word & 0x80000000u) {
      pos = (word & 0x1FFFC) >> 2;
      continue;
    }
    bool end = false;
    const uint32_t* next = geo_process_command(g, word, base + pos + 1, end);
    if (end) break;
    size_t np = size_t(next - base);
    if (np >= size_t(t2v::buffer_words)) break;
    pos = uint32_t(np);
  }
  return read_end;
}

void tesk2_video::geo_parse() {
  if (smooth_on) smooth_record_start();
  parse_frame = geo_frame;
  geo->raster = raster.get();
  geo_walk(buffer_ram, list_start, geo.get());
  list_rendered = 0;
  parsed_frame = geo_frame;
  if (smooth_on) smooth_record_end();
}

void tesk2_video::geo_run(const uint32_t* list, uint32_t start, geo_state* g, raster_state* r) {
  raster_state* old = g->raster;
  g->raster = r;
  geo_walk(list, start, g);
  g->raster = old;
}

const uint32_t* tesk2_video::geo_process_command(geo_state* g, uint32_t word, const uint32_t* p,
                                                 bool& end) {
  raster_state* r = g->raster;
  uint32_t v = word >> 23;
  uint32_t op = v & 31;
  end = false;
  switch (op) {
    case 0:
      push_word(r, v);
      return p;
    case 1:
    case 17:
      return geo_object_data(g, word, p);
    case 2:
    case 18:
      return geo_direct_data(g, word, p);
    case 3:
    case 19: {
      push_word(r, v);
      r->window_count++;
      for (int i = 0; i < 6; ++i) {
        uint32_t w = rd(p);
        push_word(r, (w & 0xFFF) | ((w >> 4) & 0xFFF000));
      }
      return p;
    }
    case 4:
    case 20: {
      push_word(r, v);
      uint32_t addr = rd(p);
      push_word(r, addr);
      uint32_t n = rd(p);
      push_word(r, op == 4 ? n : n * 4);
      // Past the read end only zeros follow; once the raster's table write
      // has taken as many as its address space holds nothing else changes.
      uint32_t zeros = 0;
      for (uint32_t k = 0; k < n; ++k) {
        bool past = p >= read_end;
        if (past && (r->command != 4 || ++zeros > 0x10000)) break;
        uint32_t w = rd(p);
        if (op == 4) {
          push_word(r, w);
        } else {
          for (int b = 0; b < 4; ++b) push_word(r, (w >> (8 * b)) & 0xFF);
        }
      }
      return p;
    }
    case 5:
    case 21: {
      uint32_t a = rd(p);
      uint32_t n = rd(p);
      auto& bank = g->polygon_ram[(a >> 24) & 1];
      if (n) g->ram_dirty[(a >> 24) & 1] = 1;
      uint32_t zeros = 0;
      for (uint32_t k = 0; k < n; ++k) {
        if (p >= read_end && ++zeros > 0x8000) break;
        bank[(a + k) & 0x7FFF] = rd(p);
      }
      return p;
    }
    case 6: {
      uint32_t i = (rd(p) >> 2) & 31;
      uint32_t n = rd(p);
      uint32_t zeros = 0;
      for (uint32_t k = 0; k < n; ++k) {
        if (p >= read_end && ++zeros > 32) break;
        uint32_t c = rd(p);
        tex_param& t = g->tex_params[i];
        t.diffuse = float(c & 0xFF);
        t.ambient = float((c >> 8) & 0xFF);
        t.specular_control = c >> 24;
        t.specular_scale = float((c >> 16) & 0xFF);
        g->lod_scale[i] = f32(rd(p));
        i = (i + 1) & 31;
      }
      return p;
    }
    case 7:
    case 23:
      g->mode = rd(p);
      return p;
    case 8:
    case 24:
      push_word(r, v);
      push_word(r, rd(p) >> 8);
      return p;
    case 9:
    case 25:
      g->focal[0] = f32(rd(p));
      g->focal[1] = f32(rd(p));
      if (recording) {
        smooth_note_focal(g->focal[0], g->focal[1]);
      } else if (replaying && replay_focal < replay_focals.size()) {
        g->focal[0] = replay_focals[replay_focal][0];
        g->focal[1] = replay_focals[replay_focal][1];
        ++replay_focal;
      }
      return p;
    case 10:
    case 26:
      for (float& l : g->light) l = f32(rd(p));
      if (recording) {
        smooth_note_light(g->light[0], g->light[1], g->light[2]);
      } else if (replaying && replay_light < replay_lights.size()) {
        for (int k = 0; k < 3; ++k) g->light[k] = replay_lights[replay_light][size_t(k)];
        ++replay_light;
      }
      return p;
    case 11:
    case 27:
      for (float& m : g->matrix) m = f32(rd(p));
      return p;
    case 12:
    case 28:
      for (int i = 9; i < 12; ++i) g->matrix[i] = f32(rd(p));
      return p;
    case 13: {
      uint32_t a = rd(p), n = rd(p);
      if (tarv_log_enabled())
        geo_log(tarv_format("VEXO GEO: Executing unsupported geo_data_mem_push (address = "
                            "%08x, count = %08x)\n", a, n));
      return p;
    }
    case 14:
      return geo_test(g, word, p);
    case 15:
    case 31:
      push_word(r, 0xFF000000u);
      end = true;
      return p;
    case 16:
      return skip(p, 1);
    case 22:
      g->lod = f32(rd(p));
      return p;
    case 29: {
      geo_log("VEXO GEO: Uploading debug code (unimplemented)\n");
      p = skip(p, 1);
      uint32_t n = rd(p);
      return skip(p, uint64_t(n) * 3);
    }
    case 30:
      geo_log("VEXO GEO: Jumping to debug code (unimplemented)\n");
      return skip(p, 1);
  }
  return p;
}

const uint32_t* tesk2_video::geo_test(geo_state* g, uint32_t, const uint32_t* p) {
  for (int i = 0; i < 32; ++i)
    if (rd(p) != (1u << i)) geo_log("VEXO GEO: FIFO Test failed\n");
  uint32_t n = rd(p);
  uint32_t mask = g->polygon_rom_mask;
  for (uint32_t k = 0; k < n && p < read_end; ++k) {
    uint32_t a = rd(p), l = rd(p), c = rd(p);
    uint64_t words = uint64_t(mask) + 1;
    if (l < words) words = l;
    uint16_t lo = 0, hi = 0;
    uint32_t idx = a & 0x7FFFFF;
    for (uint64_t j = 0; j < words; ++j) {
      uint32_t w = g->polygon_rom[(idx + uint32_t(j)) & mask];
      lo = uint16_t(lo + (w & 0xFFFF));
      hi = uint16_t(hi + (w >> 16));
    }
    if (uint16_t(c + lo) != 0 || uint16_t((c >> 16) + hi) != 0)
      geo_log("VEXO GEO: Polygon ROM Test failed\n");
  }
  return p;
}

const uint32_t* tesk2_video::geo_direct_data(geo_state* g, uint32_t word, const uint32_t* p) {
  raster_state* r = g->raster;
  push_word(r, (word >> 23) - 1);
  push_word(r, rd(p));
  push_word(r, rd(p));
  for (int i = 0; i < 6; ++i) push_word(r, rd(p) >> 8);
  for (;;) {
    if (p >= read_end) {
      push_word(r, 0);
      break;
    }
    uint32_t a = *p++;
    if ((a & 3) == 0) {
      push_word(r, 0);
      break;
    }
    const int n = (a & 1) ? 8 : 5;
    if (at_polygon(r) && read_end - p >= n) {
      uint32_t* cb = r->command_buffer;
      cb[8] = a & 0xFFFFFF;
      for (int i = 0; i < n; ++i) cb[9 + i] = p[i] >> 8;
      p += n;
      r->command_index = uint32_t(9 + n);
      push_polygon(r, cb[8], a & 1);
      continue;
    }
    push_word(r, a & 0xFFFFFF);
    for (int i = 0; i < n; ++i) push_word(r, rd(p) >> 8);
  }
  return p;
}

const uint32_t* tesk2_video::geo_object_data(geo_state* g, uint32_t word, const uint32_t* p) {
  raster_state* r = g->raster;
  uint32_t w0 = rd(p), w1 = rd(p), w2 = rd(p), w3 = rd(p);
  if ((skip_neg_x && g->matrix[9] < 0) || (skip_pos_x && g->matrix[9] > 0)) return p;
  push_word(r, word >> 23);
  push_word(r, w0);
  push_word(r, w1);
  const uint32_t* src;
  const uint32_t* end;
  if (w2 & 0x01000000) {
    src = g->polygon_ram[1].data() + (w2 & 0x7FFF);
    end = g->polygon_ram[1].data() + 0x8000;
  } else if (w2 & 0x00800000) {
    src = g->polygon_rom + (w2 & g->polygon_rom_mask);
    end = g->polygon_rom + uint64_t(g->polygon_rom_mask) + 1;
  } else {
    src = g->polygon_ram[0].data() + (w2 & 0x7FFF);
    end = g->polygon_ram[0].data() + 0x8000;
  }
  uint32_t count = w3 ? w3 : 0xFFFFF;
  tint_player = -1;
  r->colour_override = -1;
  if (!part_table.empty()) build_object(w2, g->matrix, r);
  // Motion smoothing notes the object, or puts its blended pose in place;
  // the free camera then moves it into its own view.
  float saved_matrix[12], saved_light[3];
  bool replaced = false, viewed = false;
  if (recording) {
    smooth_note_object(w2, g->matrix);
  } else if (replaying) {
    const uint64_t n = replay_object++;
    if (n < replay_use.size() && n < replay_matrices.size() && replay_use[n]) {
      std::memcpy(saved_matrix, g->matrix, sizeof saved_matrix);
      std::memcpy(g->matrix, replay_matrices[n].data(), sizeof saved_matrix);
      replaced = true;
    }
  }
  if (view_change_on && replaying && r->viewport[2] - r->viewport[0] > 494 &&
      std::abs(r->viewport[3] - r->viewport[1]) >= 383) {
    if (!replaced) std::memcpy(saved_matrix, g->matrix, sizeof saved_matrix);
    std::memcpy(saved_light, g->light, sizeof saved_light);
    const double* V = view_change;
    double m[12];
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 3; ++i) {
        double v = V[i] * g->matrix[3 * c] + V[3 + i] * g->matrix[3 * c + 1] + V[6 + i] * g->matrix[3 * c + 2];
        if (c == 3) v += V[9 + i];
        m[3 * c + i] = v;
      }
    for (int k = 0; k < 12; ++k) g->matrix[k] = float(m[k]);
    for (int i = 0; i < 3; ++i)
      g->light[i] = float(V[i] * saved_light[0] + V[3 + i] * saved_light[1] + V[6 + i] * saved_light[2]);
    r->near_z = freecam_near;
    viewed = true;
  }
  const uint32_t* saved_end = read_end;
  read_end = end;
  switch (g->mode & 3) {
    case 0: geo_parse_object(g, src, count, true, false); break;
    case 1: geo_parse_object(g, src, count, true, true); break;
    case 2: geo_parse_object(g, src, count, false, false); break;
    default: geo_parse_object(g, src, count, false, true); break;
  }
  read_end = saved_end;
  if (replaced || viewed) std::memcpy(g->matrix, saved_matrix, sizeof saved_matrix);
  if (viewed) {
    std::memcpy(g->light, saved_light, sizeof saved_light);
    r->near_z = 0;
  }
  tint_player = -1;
  r->tint = 0;
  r->colour_override = -1;
  return p;
}

namespace {
struct vec3 {
  float x, y, z;
};
inline vec3 xform(const float* m, float x, float y, float z) {
  return {m[0] * x + m[3] * y + m[6] * z + m[9], m[1] * x + m[4] * y + m[7] * z + m[10],
          m[2] * x + m[5] * y + m[8] * z + m[11]};
}
inline vec3 rotate(const float* m, float a, float b, float c) {
  return {m[0] * a + m[3] * b + m[6] * c, m[1] * a + m[4] * b + m[7] * c,
          m[2] * a + m[5] * b + m[8] * c};
}
inline float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float dot(const float* a, const vec3& b) { return a[0] * b.x + a[1] * b.y + a[2] * b.z; }

// Truncates a luma value clamped to 0..255; NaN counts as 0.
inline uint32_t luma_byte(float l) {
  if (!(l > 0)) return 0;
  if (l >= 255) return 255;
  return uint32_t(l);
}
}  // namespace

const uint32_t* tesk2_video::geo_parse_object(geo_state* g, const uint32_t* p, uint32_t count,
                                              bool own_normal, bool specular) {
  raster_state* r = g->raster;
  const float* m = g->matrix;
  auto read_vertex = [&]() {
    float x = f32(rd(p)), y = f32(rd(p)), z = f32(rd(p));
    return xform(m, x, y, z);
  };
  auto push_vertex = [&](const vec3& v) {
    push_word(r, fw(v.x * g->focal[0]));
    push_word(r, fw(v.y * g->focal[1]));
    push_word(r, fw(v.z));
  };
  vec3 a = read_vertex();
  push_vertex(a);
  vec3 b = read_vertex();
  push_vertex(b);
  for (uint32_t i = 0; i < count && p < read_end; ++i) {
    if (tint_player >= 0) r->tint = build_tint(i);
    uint32_t attr = rd(p);
    const bool direct = at_polygon(r) && (attr & 3) != 0;
    if (!direct) push_word(r, attr & 0x3FFFF);
    float na = f32(rd(p)), nb = f32(rd(p)), nc = f32(rd(p));
    if ((attr & 3) == 0) break;
    bool quad = attr & 1;
    vec3 pv = read_vertex();
    vec3 qv{0, 0, 0};
    if (quad)
      qv = read_vertex();
    else
      p = skip(p, 3);
    vec3 n;
    if (own_normal) {
      n = rotate(m, na, nb, nc);
    } else {
      vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z};
      vec3 e2{pv.x - a.x, pv.y - a.y, pv.z - a.z};
      n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
      float len = std::sqrt(dot(n, n));
      if (len != 0) n = {n.x / len, n.y / len, n.z / len};
    }
    float view = dot(pv, n);
    float lit = dot(g->light, n);
    const tex_param& tp = g->tex_params[(attr >> 18) & 31];
    float s = (view * lit < 0) ? 0.0f : std::fabs(lit);
    float luma = s * tp.diffuse + tp.ambient;
    if (specular) {
      float rr = 2 * lit * n.z - g->light[2];
      if (!(rr > 0)) rr = 0;
      uint32_t k = tp.specular_control;
      float term = 0;
      bool has = true;
      if (k == 0) {
        has = false;
      } else if (k == 1) {
        term = rr;
      } else if (k <= 3) {
        term = rr * rr;
      } else if (k <= 6) {
        float r2 = rr * rr;
        term = r2 * r2;
      } else {
        float r2 = rr * rr;
        float r4 = r2 * r2;
        term = r4 * r4;
      }
      if (has) luma = luma + term * tp.specular_scale;
    }
    uint32_t lw = (luma_byte(luma) + (view < 0 ? 256 : 0)) << 15;
    float lod = std::fabs(view) * g->lod_scale[attr >> 27] * g->lod;
    if (direct) {
      uint32_t* cb = r->command_buffer;
      cb[8] = attr & 0x3FFFF;
      cb[9] = lw;
      cb[10] = fw(lod);
      cb[11] = fw(pv.x * g->focal[0]), cb[12] = fw(pv.y * g->focal[1]), cb[13] = fw(pv.z);
      if (quad) cb[14] = fw(qv.x * g->focal[0]), cb[15] = fw(qv.y * g->focal[1]), cb[16] = fw(qv.z);
      r->command_index = quad ? 17 : 14;
      push_polygon(r, cb[8], quad);
    } else {
      push_word(r, lw);
      push_word(r, fw(lod));
      push_vertex(pv);
      if (quad) push_vertex(qv);
    }
    // The geometrizer follows the raster's link rule for its own A and B.
    uint32_t link = (attr >> 8) & 3;
    if (!quad) {
      if (link == 1) b = pv;
      else if (link == 3) a = pv;
      else a = b = pv;
    } else {
      if (link == 1) b = pv;
      else if (link == 3) a = qv;
      else a = pv, b = qv;
    }
  }
  push_word(r, 0);
  return p;
}

// ---------------------------------------------------------------------------
// Random fighters' body parts.

void tesk2_video::build_object(uint32_t key, const float* matrix, raster_state* r) {
  float T[3] = {matrix[9], matrix[10], matrix[11]};
  auto dist2 = [&](int e) {
    float dx = player_pos[e][0] - T[0], dy = player_pos[e][1] - T[1], dz = player_pos[e][2] - T[2];
    return dx * dx + dy * dy + dz * dz;
  };
  auto apply = [&](int e, uint32_t cls, uint32_t count) {
    player_class[e] = cls;
    if (cls == 8 && player_colour[e] >= 0) r->colour_override = player_colour[e];
    if (tint_start[e] >= 0) {
      int64_t age = int64_t(parse_frame) - tint_start[e];
      if (age <= 61) {
        tint_player = e;
        tint_class = int32_t(cls);
        tint_count = count ? int32_t(count) : 1;
        tint_age = age;
      }
    }
  };
  auto it = part_table.find(key);
  if (it != part_table.end()) {
    const part_entry& pe = it->second;
    int k = pe.kind;
    int e;
    if (side_by_x && k == 3) {
      e = T[0] > 0 ? 1 : 0;
    } else if (k == 1 || k == 2) {
      e = k - 1;
      last_player = e;
      std::memcpy(player_pos[e], T, sizeof T);
      player_seen[e] = parse_frame;
    } else {
      e = last_player;
      auto recent = [&](int pl) {
        uint64_t d = player_seen[pl] > parse_frame ? player_seen[pl] - parse_frame
                                                   : parse_frame - player_seen[pl];
        return d <= 8;
      };
      bool r0 = recent(0), r1 = recent(1);
      if (r0 && r1) {
        if (e < 0) {
          e = dist2(1) < dist2(0) ? 1 : 0;
        } else if (dist2(e) > 4 * dist2(1 - e)) {
          e = 1 - e;
        }
      } else if (e < 0) {
        e = (r1 && !r0) ? 1 : 0;
      }
    }
    if (!((k >> e) & 1)) return;
    apply(e, pe.cls[e], pe.count);
    return;
  }
  int b = last_player;
  if (b >= 0 && dist2(b) <= 0.25f) {
    apply(b, player_class[b], 1);
  } else {
    last_player = -1;
  }
}

uint8_t tesk2_video::build_tint(uint32_t i) const {
  int64_t c = tint_class, n = tint_count, t = tint_age;
  int64_t j = int64_t(i) < n - 1 ? int64_t(i) : n - 1;
  auto lim = [&](int64_t v) { return v < n ? v : n; };
  int64_t a = t < 4 * c ? 0 : lim((t - 4 * c) * n / 12 + 1);
  if (j >= a) return 1;
  int64_t b = t - 3 < 4 * c ? 0 : lim((t - 4 * c - 3) * n / 12 + 1);
  if (j >= b) return 2;
  int64_t c2 = t < c + 44 ? 0 : lim((t - c - 44) * n / 6 + 1);
  if (j >= c2) return 3;
  int64_t d = t - 3 < c + 44 ? 0 : lim((t - c - 47) * n / 6 + 1);
  return j < d ? 0 : 2;
}

// ---------------------------------------------------------------------------
// Raster stage.

uint16_t tesk2_video::depth_key(float z, float z_adjust) {
  uint32_t b = bits_of(z);
  if (b & 0x80000000u) return 0;
  int32_t exp = int32_t((b >> 23) & 0xFF);
  uint32_t f = b & 0x7FFFFF;
  int32_t e = exp - int32_t((bits_of(z_adjust) >> 23) & 0xFF);
  uint32_t mant;
  if (f >= 0x7FFC00) {
    e += 1;
    mant = 0;
  } else {
    mant = (f + 0x400) >> 11;
  }
  if (e < -12) return 0;
  if (e < 0) return uint16_t((mant | 0x1000) >> -e);
  if (e > 14) return 0xFFFF;
  return uint16_t(((e + 1) << 12) | mant);
}

namespace {

struct cvert {
  float x, y, z, u, v, w;
};

// fminf and fmaxf as the C library has them here: for two numbers the
// first when it is less (greater), else the second, so that of two zeros
// the second is kept; with a NaN the library itself answers.
float (*volatile library_fmin)(float, float) = ::fminf;
float (*volatile library_fmax)(float, float) = ::fmaxf;
inline float min_of(float x, float y) {
  if (x < y) return x;
  if (y <= x) return y;
  return library_fmin(x, y);
}
inline float max_of(float x, float y) {
  if (x > y) return x;
  if (y >= x) return y;
  return library_fmax(x, y);
}

inline float plane_value(const cvert& a, float nx, float ny, float nz) { return nx * a.x + ny * a.y + nz * a.z; }

// Whether every vertex is inside the plane, so that clipping would copy
// them as they are.
bool all_inside(const cvert* in, int n, float nx, float ny, float nz, float d) {
  for (int i = 0; i < n; ++i)
    if (!(plane_value(in[i], nx, ny, nz) >= d)) return false;
  return true;
}

// Whether every vertex is inside all four planes of a window (given by
// component, as the window rule lays them out), with each plane's value
// worked out as plane_value does it: the same operations in the same order,
// four planes at once.
typedef float lanes4 __attribute__((vector_size(16)));
typedef int32_t mask4 __attribute__((vector_size(16)));
bool inside_window(const cvert* in, int n, const float (&lanes)[4][4]) {
  lanes4 nx, ny, nz, d;
  std::memcpy(&nx, lanes[0], sizeof nx);
  std::memcpy(&ny, lanes[1], sizeof ny);
  std::memcpy(&nz, lanes[2], sizeof nz);
  std::memcpy(&d, lanes[3], sizeof d);
  mask4 ok = {-1, -1, -1, -1};
  for (int i = 0; i < n; ++i) {
    const lanes4 x = {in[i].x, in[i].x, in[i].x, in[i].x};
    const lanes4 y = {in[i].y, in[i].y, in[i].y, in[i].y};
    const lanes4 z = {in[i].z, in[i].z, in[i].z, in[i].z};
    ok &= (nx * x + ny * y + nz * z) >= d;
  }
  return (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
}

// One Sutherland-Hodgman step; out holds up to 2 x n vertices.
int clip_against(const cvert* in, int n, cvert* out, float nx, float ny, float nz, float d) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const cvert& a = in[i];
    const cvert& b = in[i + 1 < n ? i + 1 : 0];
    float e0 = plane_value(a, nx, ny, nz);
    float e1 = plane_value(b, nx, ny, nz);
    bool in0 = e0 >= d, in1 = e1 >= d;
    if (in0) out[m++] = a;
    if (in0 != in1) {
      float t = (d - e0) / (e1 - e0);
      if (std::isnan(t)) continue;
      out[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                  a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t, a.w + (b.w - a.w) * t};
    }
  }
  return m;
}

inline int32_t sign12(uint32_t v) { return int32_t(v << 20) >> 20; }

}  // namespace

namespace {

// A polygon command's words are all in: the polygon is made, rejected or
// clipped, and stored with its z-sort key; then the link rule.
__attribute__((noinline)) void push_polygon(tesk2_video::raster_state* r, uint32_t attr, bool quad) {
  using polygon = tesk2_video::polygon;
  uint32_t* cb = r->command_buffer;
  if (!quad) cb[14] = cb[11], cb[15] = cb[12], cb[16] = cb[13];
  int nv = quad ? 4 : 3;
  // Vertices in the order B, A, P, Q.
  static const int offs[4] = {5, 2, 11, 14};
  cvert buf_a[32], buf_b[32];
  cvert* vs = buf_a;  // the clip starts from these
  // Point and header words: bit 23 of the address picks the raster's own
  // memory, else the texture ROM.
  auto source = [&](uint32_t addr, uint32_t& mask) -> const uint16_t* {
    if (addr & 0x800000) return mask = 0xFFFF, r->point_ram.data();
    return mask = r->texture_rom_mask, r->texture_rom;
  };
  // The depths decide rejection and the sort depth; the rest of a vertex
  // is made only for a polygon that is kept.
  float zs[4];
  for (int k = 0; k < nv; ++k) zs[k] = wf(cb[offs[k] + 2]);
  const uint32_t pa = cb[0], ha = cb[1];
  cb[0] = (pa & 0xFF000000u) | ((pa + (quad ? 8 : 6)) & 0xFFFFFF);
  int32_t step = int32_t((attr >> 12) & 31);
  if (step & 16) step -= 32;
  cb[1] = (ha & 0xFF000000u) | ((ha + uint32_t(4 * step)) & 0xFFFFFF);
  uint32_t lw = cb[9];
  bool rejected = ((attr >> 8) & 3) == 0 || (!(attr & 0x20000) && (lw & 0x800000));
  float zmin = zs[0], zmax = zs[0];
  for (int k = 1; k < nv; ++k) {
    zmin = min_of(zs[k], zmin);
    zmax = max_of(zs[k], zmax);
  }
  if (!rejected) {
    bool far_enough = r->zclip == 0xFF;
    if (!far_enough) {
      double inv = 1.0 / double(zmin);
      int32_t rz = std::numeric_limits<int32_t>::min();
      if (std::isfinite(inv) && inv > -2147483649.0 && inv < 2147483648.0) rz = int32_t(inv);
      far_enough = rz <= int32_t(r->zclip);
    }
    if (far_enough)
      rejected = zmax < 0;
    else
      rejected = r->near_z <= 0 || zmax < 0;
    if (r->tint == 1) rejected = true;
  }
  uint16_t th[4];
  if (!rejected) {
    uint32_t pmask, hmask;
    const uint16_t* pts = source(pa, pmask);
    for (int k = 0; k < nv; ++k) {
      const uint32_t* w = cb + offs[k];
      cvert& c = vs[k];
      c.x = wf(w[0]), c.y = wf(w[1]), c.z = zs[k];
      c.u = float(pts[(pa + 2 * k + 1) & pmask]), c.v = float(pts[(pa + 2 * k) & pmask]);
      c.w = 0.0f;
    }
    const uint16_t* hdr = source(ha, hmask);
    for (int k = 0; k < 4; ++k) th[k] = hdr[(ha + k) & hmask];
  }
  uint32_t zmode = (attr >> 10) & 3;
  float depth = zmode == 0 ? r->last_z : zmode == 1 ? zmin : zmode == 2 ? zmax : 1e10f;
  r->last_z = depth;
  if (!rejected) {
    int n = nv;
    cvert* cur = buf_a;
    cvert* oth = buf_b;
    if (r->near_z > 0 && zmin < r->near_z) {
      n = clip_against(cur, n, oth, 0, 0, 1, r->near_z);
      std::swap(cur, oth);
      if (n >= 3 && (zmode == 1 || zmode == 2)) {
        float lo = cur[0].z, hi = cur[0].z;
        for (int k = 1; k < n; ++k) lo = min_of(cur[k].z, lo), hi = max_of(cur[k].z, hi);
        depth = zmode == 1 ? lo : hi;
        r->last_z = depth;
      }
    }
    const clip_plane* pl = r->planes[r->center_sel & 3];
    if (n >= 3 && !inside_window(cur, n, r->plane_lanes[r->center_sel & 3])) {
      for (int k = 0; k < 4 && n >= 3; ++k) {
        if (all_inside(cur, n, pl[k].nx, pl[k].ny, pl[k].nz, pl[k].d)) continue;
        n = clip_against(cur, n, oth, pl[k].nx, pl[k].ny, pl[k].nz, pl[k].d);
        std::swap(cur, oth);
      }
    }
    // A record holds 8 vertices; the near plane and four window planes
    // can make 9. Drop the vertex of the shortest edge, which changes
    // the outline least.
    while (n > 8) {
      int best = 0;
      float bd = std::numeric_limits<float>::infinity();
      for (int k = 0; k < n; ++k) {
        const cvert& a = cur[k];
        const cvert& b = cur[(k + 1) % n];
        float qa = a.x / (a.z + t2v::least_normal), qb = b.x / (b.z + t2v::least_normal);
        float sa = a.y / (a.z + t2v::least_normal), sb = b.y / (b.z + t2v::least_normal);
        float d2 = (qa - qb) * (qa - qb) + (sa - sb) * (sa - sb);
        if (d2 < bd) bd = d2, best = k;
      }
      for (int k = (best + 1) % n; k + 1 < n; ++k) cur[k] = cur[k + 1];
      --n;
    }
    if (n >= 3 && r->polygon_count <= 32766) {
      int16_t cx = r->center[r->center_sel & 3][0], cy = r->center[r->center_sel & 3][1];
      if ((zmode == 1 || zmode == 2) && r->wide_window) {
        float right = float(r->viewport[2] - r->ext - cx);
        float left = float(r->viewport[0] + r->ext - cx);
        bool all_r = true, all_l = true;
        float lo = cur[0].z, hi = cur[0].z, sum = 0;
        for (int k = 0; k < n; ++k) {
          float q = cur[k].x / (cur[k].z + 1.1754944e-38f);
          if (!(q >= right)) all_r = false;
          if (!(q <= left)) all_l = false;
          lo = min_of(lo, cur[k].z);
          hi = max_of(hi, cur[k].z);
          sum += cur[k].z;
        }
        if (all_r || all_l) {
          depth = zmode == 1 ? max_of(depth, lo) : min_of(depth, hi);
          if (th[0] & 0x2000) {
            float mean = sum / float(n);
            if (mean > 15 && 0.1f * mean > (hi - lo)) depth = max_of(depth, mean);
          }
        }
      }
      uint16_t key = tesk2_video::depth_key(depth, r->z_adjust);
      polygon& pr = r->polygons[r->polygon_count++];
      pr.count = uint8_t(n);
      pr.key = key;
      std::memcpy(pr.texheader, th, sizeof th);
      pr.luma = uint8_t((lw >> 15) & 0xFF);
      uint32_t lodw = cb[10];
      pr.texlod = int32_t(((lodw >> 15) & 0xFF) * 128 + r->log_ram[lodw & 0x7FFF]) - 16256;
      std::memcpy(pr.viewport, r->viewport, sizeof pr.viewport);
      pr.center[0] = cx;
      pr.center[1] = cy;
      pr.window = r->window_count;
      pr.tint = r->tint;
      pr.colour_override = r->colour_override;
      if (pr.colour_override >= 0) r->overrides = 1;
      for (int k = 0; k < n; ++k) {
        pr.v[k][0] = cur[k].x, pr.v[k][1] = cur[k].y, pr.v[k][2] = cur[k].z;
        pr.v[k][3] = cur[k].u, pr.v[k][4] = cur[k].v, pr.v[k][5] = cur[k].w;
      }
      if (key < r->min_key) r->min_key = key;
      if (key > r->max_key) r->max_key = key;
    }
  }
  // Link: which of A (2-4) and B (5-7) the next polygon keeps.
  uint32_t link = (attr >> 8) & 3;
  auto copy3 = [&](int dst, int src) {
    cb[dst] = cb[src], cb[dst + 1] = cb[src + 1], cb[dst + 2] = cb[src + 2];
  };
  if (!quad) {
    if (link == 1) copy3(5, 11);
    else if (link == 3) copy3(2, 11);
    else copy3(2, 11), copy3(5, 11);
  } else {
    if (link == 1) copy3(5, 11);
    else if (link == 3) copy3(2, 14);
    else copy3(2, 11), copy3(5, 14);
  }
  r->command_index = 8;
}

// A word of a window, table write, z-sort or unknown command.
__attribute__((noinline)) void push_command(tesk2_video::raster_state* r) {
  uint32_t* cb = r->command_buffer;
  switch (r->command) {
    case 3: {
      if (r->command_index < 6) return;
      int32_t x0 = sign12(cb[0] >> 12), y0 = sign12(cb[0]);
      int32_t x1 = sign12(cb[1] >> 12), y1 = sign12(cb[1]);
      if (r->ext != 0 && x0 <= 0) {
        r->wide_window = x1 > 494;
        if (x1 > 494) x0 -= r->ext, x1 += r->ext;
      } else {
        r->wide_window = 0;
      }
      r->viewport[0] = int16_t(x0), r->viewport[1] = int16_t(y0);
      r->viewport[2] = int16_t(x1), r->viewport[3] = int16_t(y1);
      for (int c = 0; c < 4; ++c) {
        int32_t cx = sign12(cb[2 + c] >> 12), cy = sign12(cb[2 + c]);
        r->center[c][0] = int16_t(cx), r->center[c][1] = int16_t(cy);
        auto plane = [](float nx, float ny, float nz) {
          float h = std::hypot(1.0f, nz);
          return clip_plane{nx / h, ny / h, nz / h, 0.0f};
        };
        r->planes[c][0] = plane(1, 0, float(cx - x0));
        r->planes[c][1] = plane(-1, 0, float(x1 - cx));
        r->planes[c][2] = plane(0, -1, float(y1 - cy));
        r->planes[c][3] = plane(0, 1, float(cy - y0));
        for (int e = 0; e < 4; ++e) {
          const clip_plane& p = r->planes[c][e];
          r->plane_lanes[c][0][e] = p.nx, r->plane_lanes[c][1][e] = p.ny;
          r->plane_lanes[c][2][e] = p.nz, r->plane_lanes[c][3][e] = p.d;
        }
      }
      r->command = 0;
      return;
    }
    case 4: {
      if (r->command_index == 2 && cb[1] == 0) r->command = 0;  // nothing to write
      if (r->command_index < 3) return;
      uint32_t addr = cb[0];
      if (cb[1] != 0) {
        if (addr & 0x800000)
          r->point_ram[addr & 0xFFFF] = uint16_t(cb[2]), r->point_dirty = 1;
        else
          r->log_ram[addr & 0x7FFF] = uint8_t(cb[2]), r->log_dirty = 1;
        cb[0] = addr + 1;
        cb[1]--;
      }
      r->command_index--;
      if (cb[1] == 0) r->command = 0;
      return;
    }
    case 8:
      r->z_adjust = wf(cb[0]);
      r->command = 0;
      return;
    default:
      r->command = 0;
      return;
  }
}

}  // namespace

namespace {

// A word into the raster stage's command state machine.
inline void push_word(tesk2_video::raster_state* r, uint32_t w) {
  if (r->command == 0) {
    r->command = w & 0xF;
    r->command_index = 0;
    if (r->command == 1) {
      r->reverse = (w >> 4) & 1;
      r->center_sel = (w >> 6) & 3;
    }
    return;
  }
  if (r->command_index >= 32) r->command_index = 31;  // never reached; keeps the store bounded
  r->command_buffer[r->command_index++] = w;
  if (r->command != 1) {
    push_command(r);
    return;
  }
  if (r->command_index < 9) return;
  const uint32_t attr = r->command_buffer[8];
  if ((attr & 3) == 0) {
    r->command = 0;
    return;
  }
  const bool quad = attr & 1;
  if (r->command_index < (quad ? 17u : 14u)) return;
  push_polygon(r, attr, quad);
}

}  // namespace

void tesk2_video::tesk2_3d_push(raster_state* r, uint32_t w) { push_word(r, w); }

void tesk2_video::build_drawn(raster_state* r, std::vector<drawn_poly>& list) {
  build_list({r->polygons.data(), r->polygon_count, r->window_count,
              h_offset, v_offset, renderer->h_offset, renderer->v_offset, ext},
             list);
}

void tesk2_video::build_list(const list_source& src, std::vector<drawn_poly>& list) {
  list.clear();
  rectangle clip(0, 495 + 2 * src.ext, 0, 383);
  if (src.polygon_count == 0) return;
  // Drawing order: later windows first, then nearer keys, then within a
  // key the polygon pushed last.
  order_.clear();
  for (uint32_t i = 0; i < src.polygon_count; ++i) {
    const polygon& p = src.polygons[i];
    if (p.window <= src.window_count)
      order_.push_back(uint64_t(255 - p.window) << 32 | uint64_t(p.key) << 16 | (0xFFFF - i));
  }
  std::sort(order_.begin(), order_.end());
  list.reserve(src.polygon_count);
  for (uint64_t o : order_) {
    polygon* p = &src.polygons[0xFFFF - (o & 0xFFFF)];
    if (p->count > 0) {
      float bx = float(p->center[0] + src.h_offset + src.ext);
      float by = float(384 + src.v_offset - p->center[1]);
      for (int k = 0; k < p->count && k < 8; ++k) {
        float d = p->v[k][2] + 1.1754944e-38f;
        p->v[k][0] = bx + p->v[k][0] / d;
        p->v[k][1] = by - p->v[k][1] / d;
      }
    }
    list.emplace_back();
    renderer->prepare(p, clip, list.back(), src.renderer_h_offset, src.renderer_v_offset, src.ext);
  }
}
