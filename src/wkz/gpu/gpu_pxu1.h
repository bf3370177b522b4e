// The GPU renderer's PXU1 feeder: a draw event becomes a drawing list of
// decoded command records, TARV spans and shading rows, 3D polygons and
// dispatch batches; an erase event becomes the erase kernel's record.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "wkz/gpu/records.h"
#include "wkz/video/frame_packet.h"
#include "wkz/video/quirks.h"

namespace wkz {

// The quirk record as bits 0-17 for the kernels.
uint32_t gpu_quirk_bits(const tarv_quirks& q);

class gpu_pxu1 {
 public:
  struct list {
    uint8_t hw = 0;            // drawn by the hardware model's kernels
    uint8_t shaded_lines = 0;  // a TARV record has gouraud: one pass per framebuffer row
    uint32_t fb = 0;
    gpu::v1params params;
    std::vector<gpu::v1command> commands;
    std::vector<gpu::v1span> spans;
    std::vector<gpu::v1shade> shades;
    std::vector<gpu::v1poly> polys;
    uint32_t work = 0, hwlines = 0, cut_rows = 0, hw_commands = 0;
    std::vector<gpu::v1batch> batches;
  };

  void note(const std::string& text);
  void set_scale(int n);
  // 32-bit cells of one scaled framebuffer.
  uint64_t cells() const;
  // Fills `out` from a draw event; true when it holds a command. `reference`
  // (or null) is the recorded event an in-between event was moved from.
  bool build(const pxu1_event& event, const tarv_quirks& quirks, list& out, const pxu1_event* reference = nullptr);
  void erase(const pxu1_event& event, const tarv_quirks& quirks, gpu::v1erase& out) const;

  std::vector<std::string> notes;
  int32_t scale = 1;
  int32_t margin = 0;
  int32_t ext_left = 0, ext_right = 0, ext_from = 0;
  uint8_t use_3d = 0, sharp = 0, edge_aa = 0, smooth_shadows = 0, hide_thrown = 0;
  int32_t lighting = 0;
  float light_x = 0, light_y = 0, light_z = 0, strength_a = 0, strength_b = 0;
  float light_max = 0, centre_x = 351, centre_y = 27, x_factor = 0.5f, focal = 849.4911f;
  // The TARV shading table (left x, right x, then blue, green and red at the
  // left and right, then their steps), one record per scaled row.
  std::vector<std::array<int32_t, 11>> line_shade;
};

namespace gpu {

// The batches of a list's commands (item bases and cut bases set).
void make_batches(gpu_pxu1::list& l, const tarv_quirks& q);

// The spike test of thrown objects: one corner of the four far from the rest.
bool spike(const int32_t (&x)[4], const int32_t (&y)[4]);

// The loop turns one pass's invocation may spend, and estimates of the turns
// an item of a command takes and a framebuffer row of a command takes.
constexpr uint64_t pass_budget = 40000;
uint64_t item_cost(const gpu_pxu1::list& l, const v1command& c);
uint64_t line_cost(const gpu_pxu1::list& l, const v1command& c);

}  // namespace gpu

}  // namespace wkz
