/*
 * Puts the embedded SPIR-V of the compute kernels into one constant table, with the resource
 * counts and group size of each, from which the renderer can make its pipelines by index.
 */
#include "wkz/gpu/kernels.h"

#include "v1_cuts_spv.h"
#include "v1_erase_spv.h"
#include "v1_hwedges_spv.h"
#include "v1_hwlines_spv.h"
#include "v1_tarv_spv.h"
#include "v2_compose_spv.h"
#include "v2_mix_spv.h"
#include "v2_plane_spv.h"
#include "v2_post_spv.h"
#include "v2_wborrow_spv.h"
#include "v2_wdots_spv.h"
#include "v2_wfill_spv.h"
#include "v2_wplan_spv.h"
#include "v2_wshape_spv.h"

namespace wkz::gpu {

// `#n` gives the name and `n##_spv` the array. The sizeof needs the array itself, since a pointer
// would give the pointer's size.
#define WKZ_KERNEL(n, ro, rw, tex, u, x, y) \
  { #n, n##_spv, sizeof n##_spv, nullptr, ro, rw, tex, u, x, y }

const kernel* kernels() {
  // The row order is that of gpu::pipe, so inserting or moving a row means changing the enum too.
  static const kernel table[14] = {
      WKZ_KERNEL(v1_erase, 0, 2, 0, 1, 64, 1),   WKZ_KERNEL(v1_tarv, 6, 2, 0, 1, 64, 1),
      WKZ_KERNEL(v1_hwedges, 2, 1, 0, 1, 64, 1), WKZ_KERNEL(v1_hwlines, 5, 2, 0, 1, 64, 1),
      WKZ_KERNEL(v2_compose, 6, 0, 1, 0, 32, 4), WKZ_KERNEL(v2_mix, 7, 1, 1, 0, 32, 4),
      WKZ_KERNEL(v2_plane, 4, 1, 0, 1, 32, 4),   WKZ_KERNEL(v1_cuts, 2, 1, 0, 1, 64, 1),
      WKZ_KERNEL(v2_post, 7, 0, 1, 0, 32, 4),    WKZ_KERNEL(v2_wplan, 7, 3, 1, 0, 32, 4),
      WKZ_KERNEL(v2_wdots, 7, 3, 1, 0, 32, 4),   WKZ_KERNEL(v2_wshape, 7, 3, 1, 0, 32, 4),
      WKZ_KERNEL(v2_wborrow, 7, 3, 1, 0, 32, 4), WKZ_KERNEL(v2_wfill, 7, 3, 1, 0, 32, 4),
  };
  return table;
}

}  // namespace wkz::gpu
