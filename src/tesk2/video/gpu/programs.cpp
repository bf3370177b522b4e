// The back-end's programs, embedded as SPIR-V at build time.
#include "tesk2/video/gpu/gpu3d_sdl.h"

#include "fs_poly_spv.h"
#include "k_edge_spv.h"
#include "k_fill_spv.h"
#include "k_from_tex_spv.h"
#include "k_out_spv.h"
#include "k_shade_spv.h"
#include "k_spans_spv.h"
#include "vs_poly_spv.h"

// Hands callers one shared table of shader blobs, built on the first call and kept until the
// process ends.
const gpu3d_programs& gpu3d_sdl_programs() {
  // Aggregate initialisation goes by position, so this order must match the fields of
  // gpu3d_programs.
  static const gpu3d_programs p{ZK_SPIRV(k_fill_spv),  ZK_SPIRV(k_spans_spv), ZK_SPIRV(k_shade_spv),
                                ZK_SPIRV(k_out_spv),   ZK_SPIRV(k_edge_spv),  ZK_SPIRV(k_from_tex_spv),
                                ZK_SPIRV(vs_poly_spv), ZK_SPIRV(fs_poly_spv)};
  return p;
}
