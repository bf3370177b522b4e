/*
 * Runs a packet through two stages: its events are drawn in order into the framebuffers, then the
 * picture is composed from them if asked. Settings are shared out to both stages, and the
 * widescreen margins are worked out here so that drawing covers what composition will show.
 */
#include "wkz/video/renderer.h"

#include <algorithm>
#include <cmath>

#include "wkz/video/clock.h"

namespace wkz {

renderer::renderer(int scale, const tarv_quirks& quirks) : pool_() {
  set_tarv_quirks(quirks);
  scale_ = std::clamp(scale, 1, 8);
  pxu1_.set_scale(scale_);
}

renderer::renderer(int scale, const tarv_quirks& quirks, int workers_count, row_pool* pool)
    : pool_(workers_count, pool) {
  set_tarv_quirks(quirks);
  scale_ = std::clamp(scale, 1, 8);
  pxu1_.set_scale(scale_);
}

void renderer::set_tarv_quirks(const tarv_quirks& q) {
  pxu1_.quirks = q;
  pxu2_.quirks = q;
}

// Just records the wish; apply changes the framebuffers' scale once a packet holds an erase event.
void renderer::set_scale(int scale) { scale_ = std::clamp(scale, 1, 8); }

void renderer::set_wings(int n) { pxu2_.wings = std::clamp(n, -1, 3); }

void renderer::set_aspect(double a) {
  a = std::clamp(a, 4.0 / 3.0, 4.0);
  if (a == pxu2_.aspect) return;
  pxu2_.aspect = a;
  const long b = std::lround(704 * a * 3 * 0.25);
  // At 16:9 the 704-dot width becomes 939, giving a margin of 117 + 1 = 118; at 4:3 it is 0.
  pxu1_.margin = b <= 704 ? 0 : int32_t(((b - 704) >> 1) + 1);
  pxu1_.set_scale(pxu1_.scale());
  // apply leaves the extents alone while the margin is 0, so old ones must be cleared here.
  if (b <= 704) pxu1_.ext_left = pxu1_.ext_right = pxu1_.ext_from = 0;
}

void renderer::apply(const frame_packet& packet, bool compose) {
  if (scale_ != pxu1_.scale())
    for (const pxu1_event& e : packet.events)
      if (e.kind == pxu1_event::erase) {
        pxu1_.set_scale(scale_);
        break;
      }
  if (pxu1_.margin > 0 && packet.pxu2_regs.size() >= 256) {
    static const int32_t widths[4] = {320, 352, 640, 704};
    const uint16_t r0 = packet.pxu2_regs[0];
    const int32_t c = widths[r0 & 3];
    const int32_t d = int32_t(std::lround(c * pxu2_.aspect * 3 * 0.25));
    const int32_t e = d - c;
    // In the wide modes with fb_mode 0 two picture dots share a framebuffer dot, so extents are
    // halved. At 16:9, 352 dots grow by 117 into 58 left and 59 right; 704 grow by 235 into 59 and
    // 59.
    const int32_t hi = (r0 & 2) && packet.fb_mode == 0 ? 1 : 0;
    const int32_t g = hi + 1;
    const int32_t left = (hi + e / 2) / g, right = (e + hi - e / 2) / g;
    pxu1_.ext_left = std::min(pxu1_.margin, left);
    pxu1_.ext_right = right;
    pxu1_.ext_from = c / g - 1;
  }
  const double t0 = now_ms();
  for (const pxu1_event& e : packet.events) pxu1_.apply(e, pool_);
  const double t1 = now_ms();
  // When skipped, the picture and its size stay those of the last composition.
  if (compose) pxu2_.compose(packet, pxu1_, pool_, picture_, width_, height_);
  const double t2 = now_ms();
  timing_ = {t1 - t0, t2 - t1};
}

std::vector<std::string> renderer::unported() const {
  std::vector<std::string> out = pxu1_.notes;
  for (const std::string& n : pxu2_.notes)
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

}  // namespace wkz
