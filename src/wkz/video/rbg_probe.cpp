/*
 * Builds a private copy of the renderer's rotation state from one packet and then answers point
 * queries against it. Creation loads the memories, works out the geometry and prepares the layer
 * entries, giving null when there is nothing it can sample. A query turns its position into an
 * output row and column, starts the row's states if the row changed, and asks the line sampler for
 * that one dot.
 */
#include "wkz/video/rbg_probe.h"

#include <cmath>

#include "wkz/video/pxu2_internal.h"

namespace wkz {

namespace {

using namespace pxu2;

class rbg_probe_impl : public rbg_probe {
 public:
  static std::unique_ptr<rbg_probe> make(const frame_packet& p, const tarv_quirks& q, int scale);
  bool opaque_at(double x, double y) override;

 private:
  pxu2_draw stage_;
  frame frame_;
  std::vector<rot_layer> entries_;
  // No valid row is -1, so the first query inside the picture starts the states.
  int64_t cached_ = -1;
  std::vector<rot_state> states_;
};

std::unique_ptr<rbg_probe> rbg_probe_impl::make(const frame_packet& p, const tarv_quirks& q, int scale) {
  if (p.pxu2_regs.size() < 256) return nullptr;
  auto probe = std::make_unique<rbg_probe_impl>();
  pxu2_draw& st = probe->stage_;
  st.quirks = q;
  st.quirks.rot_plane_prerender = false;
  st.load_memories(p);
  frame& f = probe->frame_;
  f.stage = &st;
  // The registers are not copied: the packet must outlive the probe and keep its register storage.
  // The memories point into the probe's own stage, and are taken after load_memories has filled
  // it.
  f.regs = p.pxu2_regs.data();
  f.vram = st.vram.data();
  f.cram = st.cram.data();
  f.scale = std::max(scale, 1);
  f.per_pixel = !q.tarv_compose;
  f.display_fb = p.display_fb;
  f.fb_mode = p.fb_mode == 0xFF ? 0 : p.fb_mode;
  f.double_interlace = p.double_interlace == 0xFF ? 0 : p.double_interlace;
  picture_geometry(f, nullptr, false);
  if (f.reg(0x000) & 4) return nullptr;
  make_colour_tables(f);
  layer base = make_rbg0_base(f);
  // Only opacity is asked for, so colour calculation and offset are switched off.
  base.cc_mode = base.cc_weight = base.cc_on = 0;
  base.colour_offset = 0;
  if (!base.on || base.bitmap || base.colours_code > 2) return nullptr;
  probe->entries_ = make_rot_entries(f, base);
  for (rot_layer& e : probe->entries_) prepare_rotating(e);
  return probe;
}

bool rbg_probe_impl::opaque_at(double x, double y) {
  const frame& f = frame_;
  const double fy = std::floor(y * f.scale), fx = std::floor(x * f.scale);
  // Written as a negation so that NaN is refused too. At scale 64, y = 10.5 is row 672.
  if (!(fy >= 0 && fy < double(f.scale) * f.height)) return false;
  const int64_t Y = int64_t(fy);
  if (Y != cached_) {
    cached_ = Y;
    states_.assign(entries_.size(), rot_state{});
    for (size_t i = 0; i < entries_.size(); ++i) rot_start(states_[i], f, entries_[i], int32_t(Y));
  }
  if (entries_.empty()) return false;
  // Keeps the cast to 32 bits in range and rejects NaN.
  if (!(fx > -1073741824.0 && fx < 1073741824.0)) return false;
  const int32_t X = int32_t(fx);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const rot_layer& e = entries_[i];
    if (!e.rotating || e.secondary) continue;
    uint32_t d = 0;
    int r = rot_dot(f, e, states_[i], X, d);
    // A result of 1 hands the dot to the partner entry, and 2 means opaque. Secondary entries are
    // skipped above because they are consulted through this link.
    if (r == 1 && e.partner >= 0) {
      const size_t p = size_t(e.partner);
      r = rot_dot(f, entries_[p], states_[p], X, d);
    }
    if (r == 2) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<rbg_probe> make_rbg_probe(const frame_packet& packet, const tarv_quirks& quirks, int scale) {
  return rbg_probe_impl::make(packet, quirks, scale);
}

}  // namespace wkz
