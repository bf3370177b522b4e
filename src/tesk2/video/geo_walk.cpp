// The geometrizer's display-list walk, and the random fighters' body parts
// it recognises on the way.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/tarv.h"
#include "tesk2/video/geo_words.h"
#include "tesk2/video/tesk2_video.h"

using namespace geo_words;

namespace {

// Walks a display list in 32-bit words and turns its commands into words for the raster stage.
// geo_parse and geo_run enter geo_walk, which hands commands to geo_process_command; models
// continue through geo_object_data, which picks their memory and pose, to geo_parse_object, which
// transforms and lights their polygons. The bound read_end is shared by the readers, and
// geo_object_data swaps it for the model's end while parsing. In a replay, focal lengths, lights
// and poses are matched to stored ones by order of arrival. build_object links models to a player
// from positions remembered between objects, and build_tint then picks a tint by polygon index and
// age.
void geo_log(const std::string& text) {
  if (tarv_log_enabled()) std::fputs(text.c_str(), stderr);
}

}  // namespace

// Past the end this yields 0 and leaves the pointer where it is. Loops whose count comes from the
// list therefore need a bound of their own.
uint32_t tesk2_video::rd(const uint32_t*& p) const {
  if (p < read_end) return *p++;
  return 0;
}

// Stops at read_end: with 2 words left, a skip of 3 moves by 2. The 64-bit count lets callers
// multiply a 32-bit count without wrapping.
const uint32_t* tesk2_video::skip(const uint32_t* p, uint64_t n) const {
  uint64_t left = p < read_end ? uint64_t(read_end - p) : 0;
  return p + (n < left ? n : left);
}

void tesk2_video::render_frame_start(raster_state* r) {
  r->polygon_count = 0;
  r->overrides = 0;
  // The extremes start reversed, so the first stored polygon sets both of them.
  r->min_key = 0xFFFF;
  r->max_key = 0;
  // A polygon that reuses the previous depth before one has been set gets this very far value.
  r->last_z = 1e10f;
  r->window_count = 0;
  r->tint = 0;
}

const uint32_t* tesk2_video::geo_walk(const uint32_t* base, uint32_t start, geo_state* g) {
  read_end = base + t2v::buffer_words;
  render_frame_start(g->raster);
  g->raster->tint = 0;
  // Forgets which player the last list ended on; the remembered positions and the frames they were
  // seen in stay.
  tint_player = -1;
  last_player = -1;
  // Turns a byte address into a word index within 0x8000 words: 0x104 becomes 0x41.
  uint32_t pos = (start & 0x1FFFC) >> 2;
  // Jumps count as entries too, so a list that jumps in a circle still ends.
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
    // A command that ran out of list leaves its pointer at the end, which is no valid index for
    // the next word.
    if (np >= size_t(t2v::buffer_words)) break;
    pos = uint32_t(np);
  }
  return read_end;
}

void tesk2_video::geo_parse() {
  if (smooth_on) smooth_record_start();
  // Set before the walk because build_object measures tint ages and sightings against it.
  parse_frame = geo_frame;
  geo->raster = raster.get();
  geo_walk(buffer_ram, list_start, geo.get());
  list_rendered = 0;
  parsed_frame = geo_frame;
  if (smooth_on) smooth_record_end();
}

// Lends the geometrizer another raster state for one walk. The walk still changes this object's
// read_end and player tracking.
void tesk2_video::geo_run(const uint32_t* list, uint32_t start, geo_state* g, raster_state* r) {
  raster_state* old = g->raster;
  g->raster = r;
  geo_walk(list, start, g);
  g->raster = old;
}

const uint32_t* tesk2_video::geo_process_command(geo_state* g, uint32_t word, const uint32_t* p, bool& end) {
  raster_state* r = g->raster;
  uint32_t v = word >> 23;
  // Bits 23 to 27 choose the command, while v also carries bits 28 to 30 to the raster. Many
  // commands have a twin 16 higher, but 0/16, 4/20, 6/22, 13/29 and 14/30 are different commands.
  uint32_t op = v & 31;
  end = false;
  switch (op) {
    case 0: push_word(r, v); return p;
    case 1:
    case 17: return geo_object_data(g, word, p);
    case 2:
    case 18: return geo_direct_data(g, word, p);
    case 3:
    case 19: {
      push_word(r, v);
      // Polygons are stored with this count as their window number, and the drawing order puts
      // higher numbers first.
      r->window_count++;
      for (int i = 0; i < 6; ++i) {
        uint32_t w = rd(p);
        // Closes the gap between two 12-bit fields: 0x01F00180 becomes 0x1F0180, which the raster
        // splits into 496 and 384.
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
      // Command 20 packs four byte entries in a word, so 3 list words announce 12 entries; they
      // are sent low byte first.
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
      // Without this mark keep_geo would take the bank as unchanged and keep its old contents.
      if (n) g->ram_dirty[(a >> 24) & 1] = 1;
      uint32_t zeros = 0;
      for (uint32_t k = 0; k < n; ++k) {
        // By then 0x8000 zeros have gone in, and as the address wraps at that size the whole bank
        // is zero.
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
        // After 32 zero entries the wrapping index has cleared the full parameter table, so more
        // would change nothing.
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
    case 23: g->mode = rd(p); return p;
    case 8:
    case 24:
      push_word(r, v);
      push_word(r, rd(p) >> 8);
      return p;
    case 9:
    case 25:
      g->focal[0] = f32(rd(p));
      g->focal[1] = f32(rd(p));
      // The list's words are read first in either case, so the walk stays in step. When the replay
      // values run out, the list's own are used.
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
      // Replaces the translation, elements 9 to 11, and leaves the rotation in elements 0 to 8.
      for (int i = 9; i < 12; ++i) g->matrix[i] = f32(rd(p));
      return p;
    case 13: {
      uint32_t a = rd(p), n = rd(p);
      if (tarv_log_enabled())
        geo_log(
            tarv_format("VEXO GEO: Executing unsupported geo_data_mem_push (address = "
                        "%08x, count = %08x)\n",
                        a, n));
      return p;
    }
    case 14: return geo_test(g, word, p);
    case 15:
    case 31:
      push_word(r, 0xFF000000u);
      end = true;
      return p;
    case 16: return skip(p, 1);
    case 22: g->lod = f32(rd(p)); return p;
    case 29: {
      geo_log("VEXO GEO: Uploading debug code (unimplemented)\n");
      p = skip(p, 1);
      uint32_t n = rd(p);
      // The product is made in 64 bits, since a large count times 3 would wrap in 32.
      return skip(p, uint64_t(n) * 3);
    }
    case 30: geo_log("VEXO GEO: Jumping to debug code (unimplemented)\n"); return skip(p, 1);
  }
  return p;
}

// Expects 32 words with one bit set, from bit 0 up, then checks ROM sums. Failures are logged and
// do not stop the walk.
const uint32_t* tesk2_video::geo_test(geo_state* g, uint32_t, const uint32_t* p) {
  for (int i = 0; i < 32; ++i)
    if (rd(p) != (1u << i)) geo_log("VEXO GEO: FIFO Test failed\n");
  uint32_t n = rd(p);
  uint32_t mask = g->polygon_rom_mask;
  for (uint32_t k = 0; k < n && p < read_end; ++k) {
    uint32_t a = rd(p), l = rd(p), c = rd(p);
    uint64_t words = uint64_t(mask) + 1;
    // Caps the length at one pass over the ROM, so a huge count from the list cannot stall the
    // walk.
    if (l < words) words = l;
    uint16_t lo = 0, hi = 0;
    uint32_t idx = a & 0x7FFFFF;
    for (uint64_t j = 0; j < words; ++j) {
      uint32_t w = g->polygon_rom[(idx + uint32_t(j)) & mask];
      lo = uint16_t(lo + (w & 0xFFFF));
      hi = uint16_t(hi + (w >> 16));
    }
    // The halves are summed apart, with no carry between them, and the stored half must cancel its
    // sum: 0x1234 + 0xEDCC is 0 in 16 bits.
    if (uint16_t(c + lo) != 0 || uint16_t((c >> 16) + hi) != 0) geo_log("VEXO GEO: Polygon ROM Test failed\n");
  }
  return p;
}

const uint32_t* tesk2_video::geo_direct_data(geo_state* g, uint32_t word, const uint32_t* p) {
  raster_state* r = g->raster;
  // Command 2 reaches the raster as 1 and 18 as 17, the numbers object data uses, because the
  // polygon words that follow have the same layout.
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
    // Luma, level of detail and P make 5 words; a quad adds the 3 of Q.
    const int n = (a & 1) ? 8 : 5;
    // When the raster awaits a polygon and the list holds the whole record, the words go straight
    // into its buffer. Otherwise they go one at a time, with rd supplying zeros past the end.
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
  // The four words are read before the object can be skipped, so the next command starts at the
  // right place.
  uint32_t w0 = rd(p), w1 = rd(p), w2 = rd(p), w3 = rd(p);
  if ((skip_neg_x && g->matrix[9] < 0) || (skip_pos_x && g->matrix[9] > 0)) return p;
  push_word(r, word >> 23);
  push_word(r, w0);
  push_word(r, w1);
  const uint32_t* src;
  const uint32_t* end;
  // Bit 24 selects RAM bank 1 and is tested before bit 23, which selects the ROM; with neither set
  // it is bank 0.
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
  // A count of 0 means no practical limit: the model then ends at its zero attribute or at the end
  // of its memory.
  uint32_t count = w3 ? w3 : 0xFFFFF;
  tint_player = -1;
  r->colour_override = -1;
  // Runs before the pose is replaced, so players are tracked by the positions in the list itself.
  if (!part_table.empty()) build_object(w2, g->matrix, r);
  // Motion smoothing notes the object, or puts its blended pose in place;
  // the free camera then moves it into its own view.
  float saved_matrix[12], saved_light[3];
  bool replaced = false, viewed = false;
  if (recording) {
    smooth_note_object(w2, g->matrix);
  } else if (replaying) {
    // Counts objects whose pose is left alone too, which keeps the index in step with the recorded
    // order.
    const uint64_t n = replay_object++;
    if (n < replay_use.size() && n < replay_matrices.size() && replay_use[n]) {
      std::memcpy(saved_matrix, g->matrix, sizeof saved_matrix);
      std::memcpy(g->matrix, replay_matrices[n].data(), sizeof saved_matrix);
      replaced = true;
    }
  }
  // Applies to windows of about full picture size; smaller ones keep their own view.
  if (view_change_on && replaying && r->viewport[2] - r->viewport[0] > 494 &&
      std::abs(r->viewport[3] - r->viewport[1]) >= 383) {
    // After a replacement the list's matrix is already saved, and saving again would store the
    // blended pose in its place.
    if (!replaced) std::memcpy(saved_matrix, g->matrix, sizeof saved_matrix);
    std::memcpy(saved_light, g->light, sizeof saved_light);
    const double* V = view_change;
    double m[12];
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 3; ++i) {
        double v = V[i] * g->matrix[3 * c] + V[3 + i] * g->matrix[3 * c + 1] + V[6 + i] * g->matrix[3 * c + 2];
        // The translation is added to the fourth column alone, the object's position; the other
        // three are directions. The light below is a direction too and is just turned.
        if (c == 3) v += V[9 + i];
        m[3 * c + i] = v;
      }
    for (int k = 0; k < 12; ++k) g->matrix[k] = float(m[k]);
    for (int i = 0; i < 3; ++i)
      g->light[i] = float(V[i] * saved_light[0] + V[3 + i] * saved_light[1] + V[6 + i] * saved_light[2]);
    // A near distance above 0 turns on the raster's near-plane clipping. It goes back to 0 after
    // this object.
    r->near_z = freecam_near;
    viewed = true;
  }
  const uint32_t* saved_end = read_end;
  read_end = end;
  // Bit 0 of the mode adds the specular term and bit 1 has normals worked out from the vertices.
  switch (g->mode & 3) {
    case 0: geo_parse_object(g, src, count, true, false); break;
    case 1: geo_parse_object(g, src, count, true, true); break;
    case 2: geo_parse_object(g, src, count, false, false); break;
    default: geo_parse_object(g, src, count, false, true); break;
  }
  read_end = saved_end;
  // Later objects may use the matrix without loading a new one, so the list's own value has to
  // return.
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
// The matrix is stored by columns: elements 0 to 2 are where the x axis goes, and 9 to 11 are the
// translation.
inline vec3 xform(const float* m, float x, float y, float z) {
  return {m[0] * x + m[3] * y + m[6] * z + m[9], m[1] * x + m[4] * y + m[7] * z + m[10],
          m[2] * x + m[5] * y + m[8] * z + m[11]};
}
inline vec3 rotate(const float* m, float a, float b, float c) {
  return {m[0] * a + m[3] * b + m[6] * c, m[1] * a + m[4] * b + m[7] * c, m[2] * a + m[5] * b + m[8] * c};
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

const uint32_t* tesk2_video::geo_parse_object(geo_state* g, const uint32_t* p, uint32_t count, bool own_normal,
                                              bool specular) {
  raster_state* r = g->raster;
  const float* m = g->matrix;
  auto read_vertex = [&]() {
    // Separate initialisers run from left to right; as arguments of one call the three reads would
    // have no fixed order.
    float x = f32(rd(p)), y = f32(rd(p)), z = f32(rd(p));
    return xform(m, x, y, z);
  };
  auto push_vertex = [&](const vec3& v) {
    // The focal scale goes into the pushed words alone, so normals and lighting work on unscaled
    // positions.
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
    // An end word is excluded here, so it goes through push_word and reaches the raster.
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
      // Vertices on one line give a zero normal, which is left as it is instead of dividing by 0.
      if (len != 0) n = {n.x / len, n.y / len, n.z / len};
    }
    // The sign tells which side of the polygon faces the eye at the origin; for a flat polygon its
    // points agree on it.
    float view = dot(pv, n);
    float lit = dot(g->light, n);
    const tex_param& tp = g->tex_params[(attr >> 18) & 31];
    // Opposite signs put the light and the eye on different sides, so the diffuse part is 0.
    float s = (view * lit < 0) ? 0.0f : std::fabs(lit);
    float luma = s * tp.diffuse + tp.ambient;
    if (specular) {
      // The z component of the light mirrored about the normal, which serves as the highlight's
      // strength before the power is applied.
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
        // The control value picks the power in steps: 1 gives 1, 2 and 3 give 2, 4 to 6 give 4,
        // and higher values give 8.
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
    // A negative view adds 256, which lands in bit 23 after the shift. The raster rejects such a
    // polygon unless attribute bit 17 is set.
    uint32_t lw = (luma_byte(luma) + (view < 0 ? 256 : 0)) << 15;
    float lod = std::fabs(view) * g->lod_scale[attr >> 27] * g->lod;
    if (direct) {
      uint32_t* cb = r->command_buffer;
      cb[8] = attr & 0x3FFFF;
      cb[9] = lw;
      cb[10] = fw(lod);
      cb[11] = fw(pv.x * g->focal[0]), cb[12] = fw(pv.y * g->focal[1]), cb[13] = fw(pv.z);
      if (quad) cb[14] = fw(qv.x * g->focal[0]), cb[15] = fw(qv.y * g->focal[1]), cb[16] = fw(qv.z);
      // The index the word-by-word route would reach: 9 plus 8 words for a quad, 9 plus 5 for a
      // triangle.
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
    // Link 1 keeps A, so triangles fan around it, and link 3 keeps B. Otherwise a triangle moves
    // both to P, while a quad passes on its edge P, Q. A mismatch with link_next would light the
    // next polygon from other vertices than those drawn.
    if (!quad) {
      if (link == 1)
        b = pv;
      else if (link == 3)
        a = pv;
      else
        a = b = pv;
    } else {
      if (link == 1)
        b = pv;
      else if (link == 3)
        a = qv;
      else
        a = pv, b = qv;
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
    // Kinds 1 and 2 belong to one player and update that player's position; another kind has to be
    // assigned from what was seen before.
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
        // Subtracts the smaller from the larger, since an unsigned difference the other way would
        // wrap to a huge number.
        uint64_t d = player_seen[pl] > parse_frame ? player_seen[pl] - parse_frame : parse_frame - player_seen[pl];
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
    // Bit 0 of the kind admits player 0 and bit 1 player 1, so kind 3 fits both.
    if (!((k >> e) & 1)) return;
    apply(e, pe.cls[e], pe.count);
    return;
  }
  int b = last_player;
  // A model missing from the table is taken as the last player's if within 0.5 of the remembered
  // position. A farther one clears the player, so unknown models after it are not assigned either.
  if (b >= 0 && dist2(b) <= 0.25f) {
    apply(b, player_class[b], 1);
  } else {
    last_player = -1;
  }
}

// Four fronts sweep over the polygon indices, giving 1, 2, 3, 2 and then 0 as they pass; the
// raster rejects polygons with tint 1. Example: class 2, 24 polygons, age 13 makes a = 5 * 24 / 12
// + 1 = 11, so polygons 0 to 10 have left tint 1. The second and fourth fronts trail by three
// frames. For class 8 the last is complete at age 8 + 47 + 6 = 61, the limit in build_object.
uint8_t tesk2_video::build_tint(uint32_t i) const {
  int64_t c = tint_class, n = tint_count, t = tint_age;
  // Indices past the expected count share the last one's timing.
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
