// A thin layer over SDL_GPU for the programs that run our own shaders:
// devices (the renderer's or one of our own on Vulkan), compute and
// graphics programs made from embedded SPIR-V, buffers that grow, and
// copies staged through transfer buffers. It also holds the small stand-ins
// for SDL 3.4 calls that SDL 3.2 lacks.
#pragma once
#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sdl_gpu {

// SDL 3.4's SDL_GetGPURendererDevice: SDL 3.2 keeps the device of its GPU
// renderer as a renderer property. Null for every other renderer.
SDL_GPUDevice* renderer_device(SDL_Renderer* renderer);

// A device of our own that takes SPIR-V, on Vulkan. With ZK2_GPU_DEBUG set
// it is made in SDL's debug mode, which also turns on the Vulkan validation
// layers when they are installed. Null (SDL's error set) when there is none.
SDL_GPUDevice* make_device();

// The device's driver for the log ("vulkan"), with the device's name when
// it is known.
std::string device_text(SDL_GPUDevice* device);

// What SDL 3.4 tells of a GPU device (SDL_PROP_GPU_DEVICE_NAME_STRING and
// the driver's name, version and information), which SDL 3.2 keeps to
// itself: asked of Vulkan directly, for the physical device SDL's Vulkan
// driver picks (discrete over integrated over virtual over the CPU's).
// Empty texts when the driver isn't Vulkan or Vulkan can't say.
struct device_names {
  std::string name, driver_name, driver_version, driver_info;
  bool cpu = false;  // a software rasteriser (Vulkan's CPU device type)
  // The device's limits: the bytes a storage buffer binding may span and
  // the side of a 2D texture (0 when unknown).
  uint64_t max_storage_buffer = 0;
  uint32_t max_texture_2d = 0;
};
device_names names_of(SDL_GPUDevice* device);

// Embedded SPIR-V words.
struct spirv {
  const uint32_t* code = nullptr;
  size_t bytes = 0;
};
#define ZK_SPIRV(name) (::sdl_gpu::spirv{name, sizeof name})

// What a compute program binds, and its work-group size.
struct compute_layout {
  uint32_t ro_buffers = 0, rw_buffers = 0, samplers = 0, uniforms = 0;
  uint32_t x = 1, y = 1;
  uint32_t rw_textures = 0;
};
SDL_GPUComputePipeline* compute_program(SDL_GPUDevice* device, const spirv& code, const compute_layout& layout);

// A vertex or fragment shader with its storage buffers and uniform blocks.
SDL_GPUShader* stage_shader(SDL_GPUDevice* device, SDL_GPUShaderStage stage, const spirv& code, uint32_t samplers,
                            uint32_t storage_buffers, uint32_t uniforms);

// A 2D texture of one level; null (SDL's error set) when it can't be made.
SDL_GPUTexture* texture_2d(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage, int w,
                           int h);

// A GPU buffer that grows to 1.5 times the need (at least 16 bytes) and is
// reused while large enough.
struct buffer {
  SDL_GPUBuffer* b = nullptr;
  uint32_t size = 0;
  SDL_GPUBufferUsageFlags usage = 0;
  explicit buffer(SDL_GPUBufferUsageFlags u = 0) : usage(u) {}
  // Exactly `bytes` when exact, else grown; false when it can't be made.
  bool fit(SDL_GPUDevice* device, uint64_t bytes, bool exact = false);
  void release(SDL_GPUDevice* device);
};

// A transfer buffer that grows as the buffers do.
struct transfer {
  SDL_GPUTransferBuffer* t = nullptr;
  uint32_t size = 0;
  bool upload = true;
  explicit transfer(bool up = true) : upload(up) {}
  bool fit(SDL_GPUDevice* device, uint64_t bytes);
  void release(SDL_GPUDevice* device);
};

// Host memory copied into GPU buffers in one copy pass: the pieces are
// gathered, written into one transfer buffer (mapped with cycling, so that
// a batch never waits for the GPU to be done with the last one), then
// copied. The GPU buffers are not cycled: what isn't copied stays.
class uploads {
 public:
  void add(SDL_GPUBuffer* to, uint32_t offset, const void* from, uint32_t bytes);
  bool empty() const { return pieces_.empty(); }
  // Records the copies into the command buffer; false when the staging
  // memory can't be had (nothing is recorded then).
  bool record(SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, transfer& staging);

 private:
  struct piece {
    SDL_GPUBuffer* to;
    uint32_t offset;
    const void* from;
    uint32_t bytes;
  };
  std::vector<piece> pieces_;
};

// The number of groups that cover n items in groups of `group`.
inline uint32_t groups(uint32_t n, uint32_t group) { return (n + group - 1) / group; }

}  // namespace sdl_gpu
