// The gpu3d back-end on SDL_GPU (Vulkan here): the first board's polygons
// drawn by compute programs that follow the CPU rasteriser pixel by pixel
// (the exact way), or by the GPU's own triangle rasteriser (the fast way),
// then written into a target, averaged for antialiasing or with its edges
// smoothed over the 2D beneath.
//
// SDL 3.2's renderers can't show a texture of another GPU device (nor wrap
// one of their own device's), so a target here is a picture in memory that
// the GPU's result is copied into when the picture is finished; the
// application sends it to a renderer texture of its own.
#pragma once
#include <SDL3/SDL.h>

#include <memory>

#include "gpu/sdl_gpu.h"
#include "tesk2/video/gpu3d.h"

// The back-end's programs as SPIR-V.
struct gpu3d_programs {
  sdl_gpu::spirv k_fill, k_spans, k_shade, k_out, k_edge, k_from_tex, vs_poly, fs_poly;
};
// The programs.
const gpu3d_programs& gpu3d_sdl_programs();
// The same with their shading broken on purpose (every drawn colour off by
// 128 in each channel): for the test build whose checks must fail.
const gpu3d_programs& gpu3d_sdl_programs_broken();

// Makes the back-end on the device given (borrowed, it must outlive the
// back-end), or with none on a device of its own. Null on any failure, with
// the reason in the log.
std::unique_ptr<gpu3d> gpu3d_create_sdl_gpu(SDL_GPUDevice* device,
                                            const gpu3d_programs& programs = gpu3d_sdl_programs());

// Once per process (later calls do nothing): a detached thread that makes a
// device of our own and the back-end on it ahead of its first use. SDL's
// video must be up (Vulkan is loaded through it) and the window's renderer
// made, so that nothing else loads Vulkan meanwhile.
void gpu3d_sdl_gpu_prewarm(const gpu3d_programs& programs = gpu3d_sdl_programs());

// The back-end for a renderer: on the renderer's own GPU device when it is
// SDL's GPU renderer, else on a device of our own; the prewarmed back-end is
// taken when it fits (waiting for it when it is still being made).
std::unique_ptr<gpu3d> gpu3d_create_for_renderer(SDL_Renderer* renderer,
                                                 const gpu3d_programs& programs = gpu3d_sdl_programs());
