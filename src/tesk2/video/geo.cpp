// The 3D unit's object: its tables and registers, a fresh state, and the
// geometrizer's state kept and restored by key (the display-list walk is in
// geo_walk.cpp, the raster stage in geo_raster.cpp).
#include <atomic>
#include <bit>
#include <cstring>

#include "tesk2/video/tesk2_video.h"

// Ties the geometrizer and the raster stage to one owner and lets an earlier state come back
// without copying large tables that have not changed. The constructor and power_on build the
// raster state first and the geometrizer's second, because the latter holds a plain pointer to the
// former. keep_geo gives tables written since the last keep a new version number, then fills a
// ring slot, copying a table when its version differs from the slot's. restore_geo makes the same
// comparison in the other direction.
struct tesk2_video::kept_state {
  uint64_t key = 0;
  geo_state geo;
  raster_settings settings;
  uint8_t window_count = 0;
  std::vector<uint16_t> point_ram;
  std::vector<uint8_t> log_ram;
  uint64_t point_version = ~0ull, log_version = ~0ull;
  // next_version counts up from 1, so all ones matches no number it gives and an unused slot takes
  // a real copy.
  kept_state() { geo.ram_version[0] = geo.ram_version[1] = ~0ull; }
};

namespace {

// Versions of table contents, never the same twice in the process.
uint64_t next_version() {
  static std::atomic<uint64_t> last{0};
  // Relaxed order is enough because callers need distinct numbers, not an order between threads.
  // The first number given is 1.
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
  // A destination written since its last copy no longer holds what its version says, so equal
  // numbers prove nothing while to_dirty is set.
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
  // Example: 3 words round up to 4 with mask 3, and the fourth word reads as zero. An empty ROM
  // becomes one zero word with mask 0, so index 0 stays valid.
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
  // Both calls hand on the ROM pointers and masks set above, so they come after the copies.
  fresh_raster();
  fresh_geo();
}

tesk2_video::~tesk2_video() = default;

// Frees the old raster state, so geo->raster dangles until fresh_geo or geo_parse points it at the
// new one.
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
  // The hash depends on the order of the values as well as the values, so a read of this register
  // changes state and an extra one shows up in both members.
  count_hash = (count_hash ^ n) * 0x100000001b3ull;
  return n;
}

void tesk2_video::horizontal_sync_w(uint16_t value) {
  // The sum wraps at 16 bits before it is taken as signed: 0xFFAC + 84 gives 0. The renderer keeps
  // a copy of its own, which has to follow.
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

// Takes offsets as get_regs returns them, with the 84 and 130 already added.
void tesk2_video::set_regs(int16_t h, int16_t v, uint8_t zclip) {
  h_offset = renderer->h_offset = h;
  v_offset = renderer->v_offset = v;
  raster->zclip = zclip;
}

void tesk2_video::power_on() {
  fresh_raster();
  fresh_geo();
  list_start = 0;
  // Has to follow fresh_raster, since the z clip is stored in the new raster state.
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
  // The ring has 40 slots, so the 41st keep (40 % 40 = 0) overwrites the first.
  kept_state& k = *ring_[keeps_ % ring_.size()];
  keeps_++;
  k.key = key;
  // Versions are settled before copying; otherwise the slot would file new contents under an old
  // number and a later comparison would skip a copy it needs.
  for (int b = 0; b < 2; ++b) settle(geo->ram_version[b], geo->ram_dirty[b]);
  settle(raster->point_version, raster->point_dirty);
  settle(raster->log_version, raster->log_dirty);
  copy_geo(k.geo, *geo);
  // Assigns just the raster_settings base of the raster state; what else is kept is copied by name
  // below.
  k.settings = *raster;
  k.window_count = raster->window_count;
  uint8_t clean = 0;
  copy_table(k.point_ram, k.point_version, clean, raster->point_ram, raster->point_version);
  copy_table(k.log_ram, k.log_version, clean, raster->log_ram, raster->log_version);
}

bool tesk2_video::restore_geo(uint64_t key) {
  for (auto& e : ring_) {
    kept_state& k = *e;
    // An unused slot has key 0 and empty point RAM, so without the second test a search for key 0
    // could match it.
    if (k.key != key || k.point_ram.empty()) continue;
    // The z clip is a register of the board's own, saved with it.
    const uint8_t zclip = raster->zclip;
    copy_geo(*geo, k.geo);
    geo->raster = raster.get();
    geo->owner = this;
    static_cast<raster_settings&>(*raster) = k.settings;
    raster->zclip = zclip;
    raster->window_count = k.window_count;
    // The live table takes the slot's version and becomes clean, so keeping it again unwritten
    // under that version needs no new number.
    copy_table(raster->point_ram, raster->point_version, raster->point_dirty, k.point_ram, k.point_version);
    copy_table(raster->log_ram, raster->log_version, raster->log_dirty, k.log_ram, k.log_version);
    return true;
  }
  return false;
}
