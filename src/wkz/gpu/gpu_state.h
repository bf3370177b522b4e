// The GPU renderer's state, shared by its files.
#pragma once
#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wkz/gpu/gpu_pxu1.h"
#include "wkz/gpu/gpu_pxu2.h"
#include "wkz/gpu/gpu_renderer.h"

namespace wkz::gpu {

// Indexes `pipelines`, and its order has to match the table of kernels(): p_erase is 0 and
// v1_erase is row 0, p_wfill is 13 and v2_wfill the last row. A new kernel goes to the same place
// in both.
enum pipe : int {
  p_erase,
  p_tarv,
  p_hwedges,
  p_hwlines,
  p_compose,
  p_mix,
  p_plane,
  p_cuts,
  p_post,
  p_wplan,
  p_wdots,
  p_wshape,
  p_wborrow,
  p_wfill,
  // Stays last, so that its value, 14, is the number of pipelines.
  pipe_count
};

// A bare handle with no destructor: dropping or copying this struct neither frees nor duplicates
// the GPU buffer.
struct buffer {
  SDL_GPUBuffer* b = nullptr;
  uint32_t capacity = 0;
};

struct list_buffers {
  buffer vram, commands, spans, shades, polys, hwlines, cuts;
  vram_copy uploaded;  // the VRAM copy uploaded last
};

// One framebuffer's drawing since its last erase.
struct fb_history {
  uint8_t erased = 0;
  v1erase erase{};
  int32_t left = 0, right = 0, last = 0;
  // The events are held by value here, while `list_events` of the renderer's state only points at
  // its events.
  std::vector<pxu1_event> draws;
  uint64_t sequence = 0;
  uint64_t frame = 0;
  floor_angle floor;
};

struct history_entry {
  uint64_t frame = 0;
  fb_history state;
};

// A copy into a GPU buffer at the next run_uploads. What `from` points to
// is the renderer's own (its frame data and lists), or held by `keep` (a
// packet's VRAM copy, a caller's words), so that it is there when read.
struct upload {
  SDL_GPUBuffer* to;
  const void* from;
  uint32_t bytes;
  // Type-erased, so one field can hold an owner of whatever type; the last reference still runs
  // the right deleter.
  std::shared_ptr<const void> keep = nullptr;
};

struct draw_record {
  bool erase = false;
  int fb = 0;
  v1erase record{};
  size_t list = 0;
};

// The handle isn't freed with the entry, so the texture has to be released before the entry is
// dropped.
struct retired_texture {
  SDL_GPUTexture* texture;
  uint64_t generation;  // the generation that replaced it
};

gpu_renderer::light_sample sample_light(const gpu_renderer::light_set& set, const floor_angle& fa, double t);

}  // namespace wkz::gpu

namespace wkz {

// Holds raw SDL handles next to ordinary containers; the containers clean up after themselves, the
// handles don't. The declared destructor also means there is no implicit move.
struct gpu_renderer::state {
  SDL_GPUDevice* device = nullptr;
  // Tells a device made here from one handed in by the caller, as make_zk_pello does through
  // create().
  bool owns_device = false;
  char device_name[96] = "sdl_gpu";
  SDL_GPUShaderFormat format = SDL_GPU_SHADERFORMAT_SPIRV;
  SDL_GPUComputePipeline* pipelines[gpu::pipe_count] = {};

  gpu_pxu1 p1;
  gpu_pxu2 p2;
  tarv_quirks quirks;
  int32_t requested_scale = 1;
  bool usable = true;
  bool fallback_logged = false;
  // What the device holds: the bytes of a storage buffer, a texture's side.
  uint64_t max_buffer = uint64_t(1) << 27;
  // Starting limits: 2^27 bytes is 128 MiB for a buffer, 16384 texels for a side.
  int32_t max_side = 16384;

  // Three elements, like `cover` and `stamp`, whereas `fb_state` has two: an index good here may
  // be past the end there.
  gpu::buffer framebuf[3];
  frame_packet spare;
  uint8_t sharp = 0, edge_aa = 0, cover_clear = 0, hide_thrown = 0, floor_with_3d = 0;
  int32_t lighting = 0;
  light_set lights;
  gpu::buffer cover[3], dummy_rw, dummy_ro;
  uint32_t cover_cells = 0;
  gpu::buffer post_buf;
  uint32_t cells = 0;
  // Begins at 1, which differs from the contents of a zeroed buffer and from the default stamp of
  // v1params.
  uint32_t stamp[3] = {1, 1, 1};
  uint8_t first_frame = 1;
  std::vector<gpu::list_buffers> list_bufs;
  gpu::buffer fd_head, vram_image_buf, colour_table_buf, row_table_buf, line_buf;
  gpu::buffer v1_state, wing_noise_buf, wing_a, wing_b, wing_c;

  std::vector<SDL_GPUTexture*> out_tex;
  std::vector<gpu::retired_texture> retired;
  std::vector<SDL_GPUFence*> fences;
  int32_t ring_w = 0, ring_h = 0;
  // -1 means that no slot is current yet.
  int32_t next_slot = 0, current_slot = -1;
  uint64_t texture_generation = 0;
  int32_t failed_w = 0, failed_h = 0;  // a texture size that could not be made

  // SDL fixes a transfer buffer's direction when it is made, so uploading and reading back need
  // one each.
  SDL_GPUTransferBuffer* upload_tb = nullptr;
  uint32_t upload_capacity = 0;
  SDL_GPUTransferBuffer* readback_tb = nullptr;
  uint32_t readback_capacity = 0;

  int32_t pic_w = 0, pic_h = 0;
  std::vector<uint32_t> pixels;
  uint8_t picture_valid = 0;
  uint8_t wait_gpu = 0, wait_pxu1 = 1;

  gpu_timing timing;
  int32_t side_left = 0, side_right = 0, side_last = 0;
  uint8_t smooth = 0;

  // The picture history of smooth composition.
  std::vector<gpu::history_entry> history;
  gpu::fb_history fb_state[2];
  uint64_t sequence = 0, last_recorded = 0;
  gpu_pxu2::glide_state glide;
  std::vector<pxu1_event> between;
  // Borrowed, not owned. An entry inside a vector moves when the vector grows, which leaves a
  // pointer to it stale.
  const gpu::history_entry* between_source = nullptr;
  std::vector<gpu_pxu1::list> smooth_lists;
  std::vector<gpu::list_buffers> smooth_bufs;
  uint8_t fb2_new = 1;

  std::vector<gpu_pxu1::list> lists;
  // Pointers only: the events have to outlive their use through this vector.
  std::vector<const pxu1_event*> list_events;
  gpu_pxu2::frame_data fd;

  std::vector<gpu::upload> uploads;
  std::vector<gpu::draw_record> draws;

  ~state();
  void log_fallback(const char* what);
  // The size is 64-bit so that a large product can be compared with the limits before it is
  // narrowed to the 32-bit capacity. Read the handle from `b` after the call, as the call may
  // change it.
  bool ensure_buffer(gpu::buffer& b, uint64_t bytes, bool writable);
  void release(gpu::buffer& b);
  bool resize(int scale);
  bool make_textures(int32_t w, int32_t h);
  void release_retired(uint64_t generation);
  // `cmd` is a reference to the caller's pointer and may come back different, so go on with it and
  // not with an earlier copy.
  bool run_uploads(SDL_GPUCommandBuffer*& cmd);
  // The buffer lists have to fit the kernel's row in kernels(): p_tarv takes 6 read-only and 2
  // read-write buffers. `target` is for rows with a read-write texture, such as p_compose.
  void dispatch(SDL_GPUCommandBuffer* cmd, gpu::pipe p, SDL_GPUTexture* target, const std::vector<SDL_GPUBuffer*>& ro,
                const std::vector<SDL_GPUBuffer*>& rw, const void* uniform, uint32_t uniform_bytes, uint32_t gx,
                uint32_t gy, uint32_t gz);
  void dispatch_linear(SDL_GPUCommandBuffer* cmd, gpu::pipe p, const std::vector<SDL_GPUBuffer*>& ro,
                       const std::vector<SDL_GPUBuffer*>& rw, const void* uniform, uint32_t uniform_bytes, uint32_t n);
  void clear(SDL_GPUCommandBuffer* cmd, SDL_GPUBuffer* target, SDL_GPUBuffer* companion, uint32_t mode, uint32_t count,
             uint32_t cover_size);
  SDL_GPUBuffer* companion(int fb) const;
  // Takes the list and its buffers separately, as draw_list does, so both calls need the same
  // pairing.
  bool prepare_list(const gpu_pxu1::list& l, gpu::list_buffers& b, const pxu1_event& e);
  void draw_list(SDL_GPUCommandBuffer* cmd, const gpu_pxu1::list& l, gpu::list_buffers& b, int fb);
  bool setup(const frame_packet& packet);
  bool pxu2_uploads();
  bool composition(SDL_GPUCommandBuffer* cmd, int shown, SDL_GPUBuffer* cover_buf);
  bool submit(SDL_GPUCommandBuffer* cmd, bool fence_slot, int slot);
  void lights_for(const floor_angle& fa, double time);
  void record_history(const frame_packet& packet);
  void forget_history();
  bool move_geometry(const gpu::history_entry& older, const gpu::history_entry& newer, double t, uint32_t& blended,
                     uint32_t& total);
};

}  // namespace wkz
