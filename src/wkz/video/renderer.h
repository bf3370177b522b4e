// The second board's software renderer: draws frame packets in order, the
// PXU1 events into the scaled framebuffers and, when asked, the PXU2
// composition into a 32-bit picture.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wkz/video/frame_packet.h"
#include "wkz/video/pxu1_draw.h"
#include "wkz/video/pxu2_draw.h"
#include "wkz/video/quirks.h"
#include "wkz/video/workers.h"

namespace wkz {

class renderer {
 public:
  renderer(int scale, const tarv_quirks& quirks);
  // With an explicit worker set (tests and benchmarks).
  renderer(int scale, const tarv_quirks& quirks, int workers_count, row_pool* pool = nullptr);

  void set_tarv_quirks(const tarv_quirks& q);
  void set_scale(int scale);
  int scale() const { return scale_; }
  void set_aspect(double aspect);
  double aspect() const { return pxu2_.aspect; }
  void set_hud_layers(int n) { pxu2_.hud_layers = n; }
  void set_wings(int n);

  void apply(const frame_packet& packet, bool compose);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::vector<uint32_t>& picture() const { return picture_; }
  std::pair<double, double> last_timing() const { return timing_; }
  std::vector<std::string> unported() const;

  const pxu1_draw& pxu1() const { return pxu1_; }
  const pxu2_draw& pxu2() const { return pxu2_; }
  workers& pool() { return pool_; }

 private:
  workers pool_;
  pxu1_draw pxu1_;
  pxu2_draw pxu2_;
  int scale_ = 1;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint32_t> picture_;
  std::pair<double, double> timing_{0, 0};
};

}  // namespace wkz
