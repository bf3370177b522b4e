// The programs with their shading broken on purpose, for the test build
// whose picture checks must fail.
#include "tesk2/video/gpu/gpu3d_sdl.h"

#include "fs_poly_broken_spv.h"
#include "k_edge_spv.h"
#include "k_fill_spv.h"
#include "k_from_tex_spv.h"
#include "k_out_spv.h"
#include "k_shade_broken_spv.h"
#include "k_spans_spv.h"
#include "vs_poly_spv.h"

const gpu3d_programs& gpu3d_sdl_programs_broken() {
  static const gpu3d_programs p{ZK_SPIRV(k_fill_spv),  ZK_SPIRV(k_spans_spv),       ZK_SPIRV(k_shade_broken_spv),
                                ZK_SPIRV(k_out_spv),   ZK_SPIRV(k_edge_spv),        ZK_SPIRV(k_from_tex_spv),
                                ZK_SPIRV(vs_poly_spv), ZK_SPIRV(fs_poly_broken_spv)};
  return p;
}
