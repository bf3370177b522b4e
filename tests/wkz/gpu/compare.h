// GPU pictures against the software renderer's, packet by packet.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu_device.h"
#include "wkz/gpu/gpu_renderer.h"
#include "wkz/video/renderer.h"

namespace wkz_test {

// One GPU renderer per quirk mode for the whole program (making one builds
// fourteen pipelines, seconds on the software driver).
inline wkz::gpu_renderer& shared_renderer(bool tarv) {
  // Both slots live until the program ends, so settings and drawn state carry over from one test
  // to the next and callers must set what they depend on.
  static std::unique_ptr<wkz::gpu_renderer> r[2];
  auto& g = r[tarv ? 1 : 0];
  if (!g) g = wkz::gpu_renderer::create(1, wkz::tarv_quirks::all(tarv), gpu_device());
  return *g;
}

// The outcome of comparing two pictures; first_x and first_y stay -1 when no single pixel was
// singled out.
struct picture_diff {
  int width = 0, height = 0, cpu_width = 0, cpu_height = 0;
  size_t differ = 0;
  int first_x = -1, first_y = -1;
  uint32_t gpu = 0, cpu = 0;
  std::string text() const {
    char b[200];
    std::snprintf(b, sizeof b, "%dx%d vs %dx%d, %zu pixels differ, first at (%d, %d): gpu %06X cpu %06X", width, height,
                  cpu_width, cpu_height, differ, first_x, first_y, gpu, cpu);
    return b;
  }
  // The width test keeps two empty pictures from passing as equal.
  bool same() const { return width == cpu_width && height == cpu_height && differ == 0 && width > 0; }
};

inline picture_diff diff(wkz::gpu_renderer& g, const wkz::renderer& c) {
  picture_diff d;
  const std::vector<uint32_t>& a = g.picture();
  const std::vector<uint32_t>& b = c.picture();
  d.width = g.width();
  d.height = g.height();
  d.cpu_width = c.width();
  d.cpu_height = c.height();
  // Pictures of different sizes have no pixel-to-pixel match, so the larger pixel count stands as
  // the difference and no position is given.
  if (a.size() != b.size()) {
    d.differ = std::max(a.size(), b.size());
    return d;
  }
  // Only the low 24 bits count, so a differing top byte is ignored.
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] ^ b[i]) & 0xFFFFFF) {
      // The old count is zero only at the first mismatch, whose index becomes a position: at width
      // 320, index 645 is (5, 2).
      if (d.differ++ == 0) {
        d.first_x = int(i % size_t(d.width));
        d.first_y = int(i / size_t(d.width));
        d.gpu = a[i] & 0xFFFFFF;
        d.cpu = b[i] & 0xFFFFFF;
      }
    }
  return d;
}

// Both renderers at `scale` and `aspect` through `packets`; the last
// packet's pictures compared.
inline picture_diff run_both(bool tarv, int scale, double aspect, const std::vector<wkz::frame_packet>& packets,
                             int hud_layers = -1) {
  wkz::gpu_renderer& g = shared_renderer(tarv);
  g.set_tarv_quirks(wkz::tarv_quirks::all(tarv));
  g.set_scale(scale);
  g.set_aspect(aspect);
  g.set_hud_layers(hud_layers);
  // The GPU renderer is shared and still holds the previous run's state, while the CPU one below
  // is new; without the reset they would start unequal.
  g.reset();
  wkz::renderer c(scale, wkz::tarv_quirks::all(tarv));
  c.set_aspect(aspect);
  c.set_hud_layers(hud_layers);
  for (const wkz::frame_packet& p : packets) {
    g.apply(p, true);
    c.apply(p, true);
  }
  return diff(g, c);
}

}  // namespace wkz_test
