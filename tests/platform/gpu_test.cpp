/*
 * Runs a small compute shader through SDL's Vulkan backend and checks every value it writes. The
 * shader fills a storage buffer in a compute pass, a copy pass in the same command buffer moves
 * the result to a download buffer, and the CPU maps that once the fence has signalled.
 */
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "squares_spv.h"

TEST(sdl_gpu, compute_pipeline_runs_on_software_vulkan) {
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_GPUDevice* dev = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, "vulkan");
  ASSERT_NE(dev, nullptr) << SDL_GetError();
  EXPECT_STREQ(SDL_GetGPUDeviceDriver(dev), "vulkan");

  // Zeroed first, so the resource counts not set below stay 0.
  SDL_GPUComputePipelineCreateInfo pi{};
  pi.code = reinterpret_cast<const Uint8*>(squares_spv);
  pi.code_size = sizeof squares_spv;
  pi.entrypoint = "main";
  pi.format = SDL_GPU_SHADERFORMAT_SPIRV;
  pi.num_readwrite_storage_buffers = 1;
  // The workgroup size declared in the shader; the dispatch below counts in groups of this size.
  pi.threadcount_x = 64;
  pi.threadcount_y = 1;
  pi.threadcount_z = 1;
  SDL_GPUComputePipeline* pipe = SDL_CreateGPUComputePipeline(dev, &pi);
  ASSERT_NE(pipe, nullptr) << SDL_GetError();

  constexpr Uint32 n = 256;
  SDL_GPUBufferCreateInfo bi{};
  bi.usage = SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_WRITE | SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_READ;
  bi.size = n * 4;
  SDL_GPUBuffer* buf = SDL_CreateGPUBuffer(dev, &bi);
  ASSERT_NE(buf, nullptr) << SDL_GetError();
  SDL_GPUTransferBufferCreateInfo ti{};
  // The CPU cannot map a storage buffer directly, so the results come back through this one.
  ti.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
  ti.size = n * 4;
  SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(dev, &ti);
  ASSERT_NE(tb, nullptr) << SDL_GetError();

  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(dev);
  ASSERT_NE(cmd, nullptr);
  SDL_GPUStorageBufferReadWriteBinding rw{buf, false, 0, 0, 0};
  // The one read-write buffer bound here matches num_readwrite_storage_buffers; there are no
  // storage textures.
  SDL_GPUComputePass* pass = SDL_BeginGPUComputePass(cmd, nullptr, 0, &rw, 1);
  SDL_BindGPUComputePipeline(pass, pipe);
  // 256 / 64 = 4 groups of 64 make one invocation for each element. With an n that is not a
  // multiple of 64 the division would leave the tail unwritten.
  SDL_DispatchGPUCompute(pass, n / 64, 1, 1);
  // Passes on a command buffer cannot overlap, so this one ends before the copy pass begins.
  SDL_EndGPUComputePass(pass);
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUBufferRegion src{buf, 0, n * 4};
  SDL_GPUTransferBufferLocation dst{tb, 0};
  SDL_DownloadFromGPUBuffer(copy, &src, &dst);
  SDL_EndGPUCopyPass(copy);
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  ASSERT_NE(fence, nullptr) << SDL_GetError();
  // Submitting only queues the work; the mapped values mean nothing until the fence signals.
  ASSERT_TRUE(SDL_WaitForGPUFences(dev, true, &fence, 1));
  SDL_ReleaseGPUFence(dev, fence);

  const Uint32* out = static_cast<const Uint32*>(SDL_MapGPUTransferBuffer(dev, tb, false));
  ASSERT_NE(out, nullptr);
  // For example element 0 is 1, element 3 is 10 and element 255 is 65026.
  for (Uint32 i = 0; i < n; ++i) ASSERT_EQ(out[i], i * i + 1) << i;
  SDL_UnmapGPUTransferBuffer(dev, tb);

  // What the device made is released before the device itself.
  SDL_ReleaseGPUTransferBuffer(dev, tb);
  SDL_ReleaseGPUBuffer(dev, buf);
  SDL_ReleaseGPUComputePipeline(dev, pipe);
  SDL_DestroyGPUDevice(dev);
  SDL_Quit();
}
