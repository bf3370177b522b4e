/*
 * Wraps SDL's GPU interface for Vulkan and SPIR-V: it makes devices, programs, shaders and
 * textures, reads the graphics hardware's names, and manages buffers that grow on demand. Data for
 * the GPU is gathered with uploads::add and then written by uploads::record through one staging
 * transfer into a copy pass of the caller's command buffer. The copies take effect on the GPU only
 * once the caller submits that buffer. Creation functions hand back SDL's null on failure, and
 * what they create is the caller's to release.
 */
#include "gpu/sdl_gpu.h"

#include <SDL3/SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sdl_gpu {

// Null when the renderer isn't built on SDL's GPU interface. The device belongs to the renderer
// and must not be destroyed separately.
SDL_GPUDevice* renderer_device(SDL_Renderer* renderer) {
  if (!renderer) return nullptr;
  return static_cast<SDL_GPUDevice*>(
      SDL_GetPointerProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_GPU_DEVICE_POINTER, nullptr));
}

SDL_GPUDevice* make_device() {
  // The variable's presence alone turns debug mode on, even with the value "0".
  const bool debug = std::getenv("ZK2_GPU_DEBUG") != nullptr;
  return SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, debug, "vulkan");
}

std::string device_text(SDL_GPUDevice* device) {
  const char* driver = device ? SDL_GetGPUDeviceDriver(device) : nullptr;
  std::string text = driver ? driver : "?";
  const device_names n = names_of(device);
  if (!n.name.empty()) text += " (" + n.name + ")";
  return text;
}

// Makes a short-lived Vulkan instance of its own to read the names, so it is too slow to call for
// each picture. The given device only decides whether Vulkan is asked at all; when anything fails,
// the fields keep their defaults.
device_names names_of(SDL_GPUDevice* device) {
  device_names out;
  const char* driver = device ? SDL_GetGPUDeviceDriver(device) : nullptr;
  if (!driver || std::strcmp(driver, "vulkan") != 0 || !SDL_Vulkan_LoadLibrary(nullptr)) return out;
  const auto get = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  const auto create = get ? reinterpret_cast<PFN_vkCreateInstance>(get(nullptr, "vkCreateInstance")) : nullptr;
  VkInstance instance = VK_NULL_HANDLE;
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ci.pApplicationInfo = &app;
  if (create && create(&ci, nullptr, &instance) == VK_SUCCESS) {
    // Functions that work on an instance have to be looked up through that instance, so this waits
    // until it exists.
    const auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(get(instance, "vkDestroyInstance"));
    const auto list = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get(instance, "vkEnumeratePhysicalDevices"));
    const auto props1 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
        get(instance, "vkGetPhysicalDeviceProperties"));
    const auto props = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(
        get(instance, "vkGetPhysicalDeviceProperties2"));
    uint32_t count = 0;
    if (list && props1 && props && list(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
      std::vector<VkPhysicalDevice> devices(count);
      list(instance, &count, devices.data());
      static const int score[5] = {0, 3, 4, 2, 1};  // other, integrated, discrete, virtual, CPU
      int best = -1;
      for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceDriverProperties drv{};
        drv.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
        VkPhysicalDeviceProperties2 p{};
        p.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        // The plain query comes first because the API version decides whether the driver structure
        // may be chained to the second one. For an older device the driver's name and info stay
        // empty.
        props1(d, &p.properties);
        if (p.properties.apiVersion >= VK_API_VERSION_1_2) {  // the driver's names came with 1.2
          p.pNext = &drv;
          props(d, &p);
        }
        const int type = int(p.properties.deviceType);
        const int s = type >= 0 && type < 5 ? score[type] : 0;
        // The highest score wins and the first listed wins a tie: integrated (3) followed by
        // discrete (4) ends with the discrete one. Starting best at -1 lets a device of score 0 be
        // taken too.
        if (s <= best) continue;
        best = s;
        out.name = p.properties.deviceName;
        out.driver_name = drv.driverName;
        out.driver_info = drv.driverInfo;
        const uint32_t v = p.properties.driverVersion;
        // Unpacked with Vulkan's own layout: 4202499 is 1 << 22 plus 2 << 12 plus 3 and gives
        // "1.2.3".
        out.driver_version = std::to_string(VK_VERSION_MAJOR(v)) + "." + std::to_string(VK_VERSION_MINOR(v)) + "." +
                             std::to_string(VK_VERSION_PATCH(v));
        out.cpu = type == VK_PHYSICAL_DEVICE_TYPE_CPU;
        out.max_storage_buffer = p.properties.limits.maxStorageBufferRange;
        out.max_texture_2d = p.properties.limits.maxImageDimension2D;
      }
    }
    if (destroy) destroy(instance, nullptr);
  }
  // Pairs with the load above and must follow the instance's destruction, which still calls into
  // the library.
  SDL_Vulkan_UnloadLibrary();
  return out;
}

// The counts and the thread group size must match what the shader declares; z is fixed at 1, so
// shaders need a local size of 1 there.
SDL_GPUComputePipeline* compute_program(SDL_GPUDevice* device, const spirv& code, const compute_layout& l) {
  SDL_GPUComputePipelineCreateInfo ci{};
  ci.code = reinterpret_cast<const Uint8*>(code.code);
  ci.code_size = code.bytes;
  ci.entrypoint = "main";
  ci.format = SDL_GPU_SHADERFORMAT_SPIRV;
  ci.num_samplers = l.samplers;
  ci.num_readonly_storage_buffers = l.ro_buffers;
  ci.num_readwrite_storage_buffers = l.rw_buffers;
  ci.num_readwrite_storage_textures = l.rw_textures;
  ci.num_uniform_buffers = l.uniforms;
  ci.threadcount_x = l.x;
  ci.threadcount_y = l.y;
  ci.threadcount_z = 1;
  return SDL_CreateGPUComputePipeline(device, &ci);
}

SDL_GPUShader* stage_shader(SDL_GPUDevice* device, SDL_GPUShaderStage stage, const spirv& code, uint32_t samplers,
                            uint32_t storage_buffers, uint32_t uniforms) {
  SDL_GPUShaderCreateInfo ci{};
  ci.code = reinterpret_cast<const Uint8*>(code.code);
  ci.code_size = code.bytes;
  ci.entrypoint = "main";
  ci.format = SDL_GPU_SHADERFORMAT_SPIRV;
  ci.stage = stage;
  ci.num_samplers = samplers;
  ci.num_storage_buffers = storage_buffers;
  ci.num_uniform_buffers = uniforms;
  return SDL_CreateGPUShader(device, &ci);
}

SDL_GPUTexture* texture_2d(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage, int w,
                           int h) {
  SDL_GPUTextureCreateInfo ci{};
  ci.type = SDL_GPU_TEXTURETYPE_2D;
  ci.format = format;
  ci.usage = usage;
  ci.width = Uint32(w);
  ci.height = Uint32(h);
  ci.layer_count_or_depth = 1;
  ci.num_levels = 1;
  return SDL_CreateGPUTexture(device, &ci);
}

namespace {
// The size a grown buffer is made at: the need (at least 16 bytes), or 1.5
// times it; false past 32 bits.
bool grown(uint64_t bytes, bool exact, uint32_t& want) {
  if (bytes < 16) bytes = 16;
  // The spare half saves remaking a buffer that grows little by little: 1000 bytes get 1500. With
  // it, the largest need that still fits in 32 bits is 2863311530 bytes.
  const uint64_t w = exact ? bytes : bytes + bytes / 2;
  if (w > 0xFFFFFFFFull) return false;
  want = uint32_t(w);
  return true;
}
}  // namespace

bool buffer::fit(SDL_GPUDevice* device, uint64_t bytes, bool exact) {
  // The comparison uses the same minimum of 16 as grown; otherwise an exact request for 8 bytes
  // would remake the buffer on each call.
  if (b && (exact ? size == std::max<uint64_t>(bytes, 16) : size >= bytes)) return true;
  // The old contents are not carried over, and a handle copied earlier is no longer valid,
  // including one already given to uploads::add. If the new buffer can't be made, this one stays
  // empty.
  release(device);
  uint32_t want = 0;
  if (!grown(bytes, exact, want)) return false;
  SDL_GPUBufferCreateInfo ci{};
  ci.usage = usage;
  ci.size = want;
  b = SDL_CreateGPUBuffer(device, &ci);
  if (!b) return false;
  size = want;
  return true;
}

void buffer::release(SDL_GPUDevice* device) {
  if (b) SDL_ReleaseGPUBuffer(device, b);
  b = nullptr;
  size = 0;
}

bool transfer::fit(SDL_GPUDevice* device, uint64_t bytes) {
  if (t && size >= bytes) return true;
  release(device);
  uint32_t want = 0;
  if (!grown(bytes, false, want)) return false;
  SDL_GPUTransferBufferCreateInfo ci{};
  ci.usage = upload ? SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD : SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
  ci.size = want;
  t = SDL_CreateGPUTransferBuffer(device, &ci);
  if (!t) return false;
  size = want;
  return true;
}

void transfer::release(SDL_GPUDevice* device) {
  if (t) SDL_ReleaseGPUTransferBuffer(device, t);
  t = nullptr;
  size = 0;
}

void uploads::add(SDL_GPUBuffer* to, uint32_t offset, const void* from, uint32_t bytes) {
  // Only the pointer is kept, so the source memory must stay valid and unchanged until record has
  // run. Null or empty pieces are dropped.
  if (to && from && bytes) pieces_.push_back({to, offset, from, bytes});
}

bool uploads::record(SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, transfer& staging) {
  uint64_t total = 0;
  // Each piece starts at a multiple of 16: pieces of 20 and 16 bytes take 32 + 16 = 48, at offsets
  // 0 and 32. Both loops below must round in the same way, or the copies read from the wrong
  // place.
  for (const piece& p : pieces_) total += (p.bytes + 15u) & ~15u;
  if (pieces_.empty()) return true;
  if (!staging.fit(device, total)) {
    // The list is emptied on failure too, so a caller who tries again has to add the pieces again.
    pieces_.clear();
    return false;
  }
  // Cycling gives fresh memory when an earlier command buffer still uses the staging transfer, so
  // its data isn't overwritten.
  auto* mapped = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(device, staging.t, true));
  if (!mapped) {
    pieces_.clear();
    return false;
  }
  uint32_t at = 0;
  for (const piece& p : pieces_) {
    std::memcpy(mapped + at, p.from, p.bytes);
    at += (p.bytes + 15u) & ~15u;
  }
  SDL_UnmapGPUTransferBuffer(device, staging.t);
  // No other pass may be open on the command buffer at this point.
  SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cmd);
  at = 0;
  for (const piece& p : pieces_) {
    SDL_GPUTransferBufferLocation src{staging.t, at};
    SDL_GPUBufferRegion dst{p.to, p.offset, p.bytes};
    // No cycling here: the target keeps its contents outside the written range, and earlier pieces
    // for the same buffer stay.
    SDL_UploadToGPUBuffer(pass, &src, &dst, false);
    at += (p.bytes + 15u) & ~15u;
  }
  SDL_EndGPUCopyPass(pass);
  pieces_.clear();
  return true;
}

}  // namespace sdl_gpu
