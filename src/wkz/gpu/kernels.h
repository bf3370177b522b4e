// The fourteen compute kernels as SPIR-V, with their resources.
#pragma once
#include <cstddef>
#include <cstdint>

namespace wkz::gpu {

struct kernel {
  const char* name;
  const uint32_t* spirv;
  size_t spirv_bytes;
  const char* msl;  // no MSL form is carried on this platform
  uint32_t ro_buffers, rw_buffers, rw_textures, uniforms, x, y;
};

// In the pipeline slot order of the renderer.
const kernel* kernels();

}  // namespace wkz::gpu
