// The GPU renderer's frame: creation, pipelines, buffers and their growth,
// the output texture ring with its fences, uploads, dispatches and
// destruction.
#include "wkz/gpu/gpu_renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/sdl_gpu.h"
#include "wkz/gpu/gpu_state.h"
#include "wkz/gpu/kernels.h"
#include "wkz/video/clock.h"

namespace wkz {

namespace {

// What a device holds at least when it can't be asked: textures of 16,384
// pixels a side (SDL_GPU's floor) and storage buffers of 128 MiB (Vulkan's).
constexpr int32_t least_texture_side = 16384;
// ensure_buffer adds a quarter of slack before it compares with this, so under this floor the
// largest request that passes is about 107 million bytes, not 134 million.
constexpr uint64_t least_buffer_bytes = uint64_t(1) << 27;
// The most a frame's uploads may take.
constexpr uint64_t max_transfer_bytes = uint64_t(1) << 30;

}  // namespace

// A state whose device was never made releases nothing. Otherwise all resources go before the
// device itself, since each release call needs it alive.
gpu_renderer::state::~state() {
  if (device) {
    SDL_WaitForGPUIdle(device);
    for (SDL_GPUFence*& f : fences)
      if (f) SDL_ReleaseGPUFence(device, f), f = nullptr;
    for (SDL_GPUComputePipeline*& p : pipelines)
      if (p) SDL_ReleaseGPUComputePipeline(device, p), p = nullptr;
    for (SDL_GPUTexture* t : out_tex)
      if (t) SDL_ReleaseGPUTexture(device, t);
    // make_textures moves a texture from out_tex to retired, so none sits in both lists and none
    // is released twice here.
    for (const gpu::retired_texture& t : retired) SDL_ReleaseGPUTexture(device, t.texture);
    for (gpu::buffer* b : {&framebuf[0], &framebuf[1], &framebuf[2], &cover[0], &cover[1], &cover[2], &dummy_rw,
                           &post_buf, &fd_head, &vram_image_buf, &colour_table_buf, &row_table_buf, &line_buf,
                           &wing_noise_buf, &wing_a, &wing_b, &wing_c, &dummy_ro, &v1_state})
      release(*b);
    for (std::vector<gpu::list_buffers>* v : {&list_bufs, &smooth_bufs})
      for (gpu::list_buffers& l : *v)
        for (gpu::buffer* b : {&l.vram, &l.commands, &l.spans, &l.shades, &l.polys, &l.hwlines, &l.cuts}) release(*b);
    if (upload_tb) SDL_ReleaseGPUTransferBuffer(device, upload_tb);
    if (readback_tb) SDL_ReleaseGPUTransferBuffer(device, readback_tb);
    // A device handed in by the caller of create outlives this state; only one made in create is
    // destroyed.
    if (owns_device) SDL_DestroyGPUDevice(device);
  }
}

// Every call turns usable off, but the message is printed just for the first, so a limit hit again
// on later frames doesn't flood stderr.
void gpu_renderer::state::log_fallback(const char* what) {
  usable = false;
  if (fallback_logged) return;
  fallback_logged = true;
  std::fprintf(stderr, "gpu renderer: %s is beyond this GPU: pictures are drawn on the CPU\n", what);
}

// Leaves the record empty, which makes the next ensure_buffer create a new buffer. SDL puts off
// the real freeing until the GPU has finished with it.
void gpu_renderer::state::release(gpu::buffer& b) {
  if (b.b) SDL_ReleaseGPUBuffer(device, b.b);
  b.b = nullptr;
  b.capacity = 0;
}

// Makes b hold at least `bytes`, growing but not shrinking. Growing drops the old contents and
// changes b.b, so read the handle again afterwards. On failure the old buffer is already gone and
// b is empty.
bool gpu_renderer::state::ensure_buffer(gpu::buffer& b, uint64_t bytes, bool writable) {
  // Gives an empty list a real buffer to bind: 0 bytes become 16, or 20 with the slack.
  if (bytes < 17) bytes = 16;
  // `writable` isn't compared with the existing buffer's usage, so a given buffer has to be asked
  // for with the same flag each time.
  if (b.b && b.capacity >= bytes) return true;
  release(b);
  // The slack saves a new buffer for each small growth: a request for 1,000 bytes makes 1,250, and
  // later requests up to 1,250 return at once.
  const uint64_t padded = bytes + bytes / 4;
  if (padded > max_buffer) {
    log_fallback("a buffer this large");
    return false;
  }
  SDL_GPUBufferCreateInfo ci{};
  ci.usage = SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_READ | (writable ? SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_WRITE : 0);
  ci.size = uint32_t(padded);
  b.b = SDL_CreateGPUBuffer(device, &ci);
  if (!b.b) {
    std::fprintf(stderr, "gpu renderer: a buffer of %u bytes: %s\n", uint32_t(padded), SDL_GetError());
    b.capacity = 0;
    return false;
  }
  b.capacity = uint32_t(padded);
  return true;
}

// Drops what is carried over from earlier frames. The cleared glide state marks every axis and its
// key as not valid, so no scroll goes on gliding from a position before the reset.
void gpu_renderer::state::forget_history() {
  history.clear();
  fb_state[0] = gpu::fb_history{};
  fb_state[1] = gpu::fb_history{};
  fb_state[0].floor.stage = fb_state[1].floor.stage = -1;
  last_recorded = 0;
  glide = gpu_pxu2::glide_state{};
  fb2_new = 1;
}

// Sizes the per-scale buffers and starts the picture afresh. create and reset both come through
// here. On false, the flags and history below are left as they were.
bool gpu_renderer::state::resize(int scale) {
  p1.set_scale(scale);
  const uint64_t c = p1.cells();
  // Four bytes a cell plus the quarter ensure_buffer adds: 1,000,000 cells need 5,000,000 bytes.
  // Testing the 64-bit count first means `cells` keeps its old value when the size is refused.
  if (c * 4 + c / 4 * 4 > max_buffer) {
    log_fallback("a framebuffer at this render scale and aspect");
    return false;
  }
  cells = uint32_t(c);
  // v1_state follows p1.scale as it stands after set_scale, not the argument: 16,384 bytes for
  // each step, so 65,536 at scale 4.
  if (!ensure_buffer(framebuf[0], uint64_t(cells) * 4, true) ||
      !ensure_buffer(framebuf[1], uint64_t(cells) * 4, true) ||
      !ensure_buffer(v1_state, uint64_t(p1.scale) * 16384, true))
    return false;
  first_frame = 1;
  stamp[0] = stamp[1] = 1;
  forget_history();
  return true;
}

// Releases the retired textures tagged with `generation` or an earlier one. The predicate does the
// releasing itself, which works because remove_if applies it exactly once to each element.
void gpu_renderer::state::release_retired(uint64_t generation) {
  auto it = std::remove_if(retired.begin(), retired.end(), [&](const gpu::retired_texture& t) {
    if (t.generation > generation) return false;
    SDL_ReleaseGPUTexture(device, t.texture);
    return true;
  });
  retired.erase(it, retired.end());
}

// Makes a ring of three textures of this size, retiring the old ring rather than releasing it, as
// the presenter may still hold one of its textures. Returns true with nothing changed when the
// size is already right.
bool gpu_renderer::state::make_textures(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return false;
  if (ring_w == w && ring_h == h && !out_tex.empty()) return true;
  if (w > max_side || h > max_side) {
    log_fallback("a picture this wide or high");
    return false;
  }
  // A size that failed isn't tried again on every frame; the mark is lifted once a ring of another
  // size has been made.
  if (w == failed_w && h == failed_h) return false;
  // Waits for the pictures still being drawn into the old ring. The fences have to be released
  // here because the list that holds them is cleared below.
  for (SDL_GPUFence*& f : fences)
    if (f) {
      SDL_WaitForGPUFences(device, true, &f, 1);
      SDL_ReleaseGPUFence(device, f);
      f = nullptr;
    }
  // The presenter moves to the new generation; textures retired before the
  // previous one are no longer held by it.
  if (texture_generation > 0) release_retired(texture_generation - 1);
  // The tag is the generation that replaces the texture. Textures of generation 1 are tagged 2, so
  // presented(2) may free them, and otherwise the resize that starts from generation 3 does.
  for (SDL_GPUTexture* t : out_tex)
    if (t) retired.push_back(gpu::retired_texture{t, texture_generation + 1});
  out_tex.clear();
  fences.clear();
  // With no size and no current slot, a failure below leaves texture() returning null instead of a
  // retired texture, and the next call doesn't take the early return.
  ring_w = ring_h = 0;
  current_slot = -1;
  for (int i = 0; i < 3; ++i) {
    SDL_GPUTextureCreateInfo ci{};
    ci.type = SDL_GPU_TEXTURETYPE_2D;
    ci.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    ci.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_WRITE;
    ci.width = uint32_t(w);
    ci.height = uint32_t(h);
    ci.layer_count_or_depth = 1;
    ci.num_levels = 1;
    ci.sample_count = SDL_GPU_SAMPLECOUNT_1;
    SDL_GPUTexture* t = SDL_CreateGPUTexture(device, &ci);
    if (!t) {
      std::fprintf(stderr, "gpu renderer: a %dx%d texture: %s\n", w, h, SDL_GetError());
      // These were never handed out, so they can be released at once without being retired.
      for (SDL_GPUTexture* made : out_tex) SDL_ReleaseGPUTexture(device, made);
      out_tex.clear();
      failed_w = w;
      failed_h = h;
      return false;
    }
    out_tex.push_back(t);
  }
  failed_w = failed_h = 0;
  fences.assign(out_tex.size(), nullptr);
  ring_w = w;
  ring_h = h;
  next_slot = 0;
  // Counted up only when the whole ring exists, so a failed attempt doesn't announce a new
  // generation.
  ++texture_generation;
  return true;
}

// Packs the queued uploads into one transfer buffer and records their copies into a new command
// buffer, which the caller goes on recording into and submits. The sources are read during this
// call and must live until then. The queue is emptied on failure too, so no stale pointer stays
// for the next frame.
bool gpu_renderer::state::run_uploads(SDL_GPUCommandBuffer*& cmd) {
  uint64_t total = 0;
  // Each upload starts on a multiple of 16: one of 20 bytes takes 32. The two loops below must
  // round the same way, or the copies would read from other offsets than the bytes were written
  // to.
  for (const gpu::upload& u : uploads) total += (uint64_t(u.bytes) + 15) & ~uint64_t(15);
  if (total > max_transfer_bytes) {
    std::fprintf(stderr, "gpu renderer: a transfer buffer of %llu bytes: too large\n", (unsigned long long)total);
    uploads.clear();
    return false;
  }
  if (!upload_tb || upload_capacity < total) {
    if (upload_tb) SDL_ReleaseGPUTransferBuffer(device, upload_tb);
    upload_tb = nullptr;
    upload_capacity = 0;
    const uint64_t want = std::max<uint64_t>(total, 16);
    SDL_GPUTransferBufferCreateInfo ci{};
    ci.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    // The earlier limit of 1 GiB keeps this in 32 bits: with the quarter added it is at most
    // 1,342,177,280.
    ci.size = uint32_t(want + want / 4);
    upload_tb = SDL_CreateGPUTransferBuffer(device, &ci);
    if (!upload_tb) {
      std::fprintf(stderr, "gpu renderer: a transfer buffer of %u bytes: %s\n", ci.size, SDL_GetError());
      uploads.clear();
      return false;
    }
    upload_capacity = ci.size;
  }
  if (!uploads.empty()) {
    // The `true` lets SDL switch to fresh memory when the GPU is still reading the last frame's
    // uploads, so they aren't overwritten and the CPU needn't wait.
    auto* mapped = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(device, upload_tb, true));
    if (!mapped) {
      std::fprintf(stderr, "gpu renderer: map: %s\n", SDL_GetError());
      uploads.clear();
      return false;
    }
    uint64_t at = 0;
    for (const gpu::upload& u : uploads) {
      std::memcpy(mapped + at, u.from, u.bytes);
      at += (uint64_t(u.bytes) + 15) & ~uint64_t(15);
    }
    SDL_UnmapGPUTransferBuffer(device, upload_tb);
  }
  // Acquired only after mapping has succeeded, so the failures above leave no command buffer
  // behind. A frame with nothing to upload still gets one.
  cmd = SDL_AcquireGPUCommandBuffer(device);
  if (!cmd) {
    std::fprintf(stderr, "gpu renderer: command buffer: %s\n", SDL_GetError());
    uploads.clear();
    return false;
  }
  if (!uploads.empty()) {
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cmd);
    uint64_t at = 0;
    for (const gpu::upload& u : uploads) {
      SDL_GPUTransferBufferLocation src{upload_tb, uint32_t(at)};
      SDL_GPUBufferRegion dst{u.to, 0, u.bytes};
      // No cycling here: it would leave the rest of the buffer undefined when the upload covers
      // just its start.
      SDL_UploadToGPUBuffer(pass, &src, &dst, false);
      at += (uint64_t(u.bytes) + 15) & ~uint64_t(15);
    }
    SDL_EndGPUCopyPass(pass);
  }
  uploads.clear();
  return true;
}

// Runs one kernel in a compute pass of its own. SDL orders writes between passes but not inside
// one, so a later dispatch can rely on what this one wrote.
void gpu_renderer::state::dispatch(SDL_GPUCommandBuffer* cmd, gpu::pipe p, SDL_GPUTexture* target,
                                   const std::vector<SDL_GPUBuffer*>& ro, const std::vector<SDL_GPUBuffer*>& rw,
                                   const void* uniform, uint32_t uniform_bytes, uint32_t gx, uint32_t gy, uint32_t gz) {
  if (gx == 0 || gy == 0 || gz == 0) return;
  SDL_GPUStorageTextureReadWriteBinding tb{};
  tb.texture = target;
  SDL_GPUStorageBufferReadWriteBinding bb[4]{};
  // There is room for four bindings while the pass is told rw.size(), so rw must hold no more than
  // four.
  for (size_t i = 0; i < rw.size() && i < 4; ++i) bb[i].buffer = rw[i];
  SDL_GPUComputePass* pass = SDL_BeginGPUComputePass(cmd, target ? &tb : nullptr, target ? 1 : 0, bb,
                                                     uint32_t(rw.size()));
  SDL_BindGPUComputePipeline(pass, pipelines[p]);
  if (!ro.empty()) SDL_BindGPUComputeStorageBuffers(pass, 0, ro.data(), uint32_t(ro.size()));
  if (uniform) SDL_PushGPUComputeUniformData(cmd, 0, uniform, uniform_bytes);
  SDL_DispatchGPUCompute(pass, gx, gy, gz);
  SDL_EndGPUComputePass(pass);
}

// Spreads n items over groups of 64 in a grid at most 4,096 wide, as Vulkan promises only 65,535
// groups along one axis. For n = 1,000,000, 15,625 groups are needed and the grid is 4,096 by 4.
// That rounds up to 16,384 groups, so a kernel must cope with indices past n.
void gpu_renderer::state::dispatch_linear(SDL_GPUCommandBuffer* cmd, gpu::pipe p, const std::vector<SDL_GPUBuffer*>& ro,
                                          const std::vector<SDL_GPUBuffer*>& rw, const void* uniform,
                                          uint32_t uniform_bytes, uint32_t n) {
  if (n == 0) return;
  const uint32_t g = (n + 63) / 64;
  const uint32_t gx = std::min<uint32_t>(g, 4096);
  dispatch(cmd, p, nullptr, ro, rw, uniform, uniform_bytes, gx, (g + gx - 1) / gx, 1);
}

// Hands the target and its companion to the erase kernel in one dispatch, with `count` setting
// both the uniform and the number of items.
void gpu_renderer::state::clear(SDL_GPUCommandBuffer* cmd, SDL_GPUBuffer* target, SDL_GPUBuffer* comp, uint32_t mode,
                                uint32_t count, uint32_t cover_size) {
  gpu::v1erase e{};
  e.count = count;
  e.mode = mode;
  e.split = int32_t(cover_size);
  dispatch_linear(cmd, gpu::p_erase, {}, {target, comp}, &e, sizeof e, count);
}

// Falls back to the small dummy buffer when neither option is on or no cover buffer exists, so a
// kernel that expects a companion has one bound.
SDL_GPUBuffer* gpu_renderer::state::companion(int fb) const {
  return (sharp || edge_aa) && cover_cells != 0 && cover[fb].b ? cover[fb].b : dummy_rw.b;
}

// Sends the command buffer, which can't be recorded into afterwards. With fence_slot the fence is
// kept for that ring slot; without it `slot` is ignored and a fence is taken only when wait_gpu
// asks to time the wait.
bool gpu_renderer::state::submit(SDL_GPUCommandBuffer* cmd, bool fence_slot, int slot) {
  if (!fence_slot) {
    if (wait_gpu) {
      SDL_GPUFence* f = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
      if (!f) {
        std::fprintf(stderr, "gpu renderer: submit: %s\n", SDL_GetError());
        return false;
      }
      const double t0 = now_ms();
      SDL_WaitForGPUFences(device, true, &f, 1);
      SDL_ReleaseGPUFence(device, f);
      timing.gpu_wait_ms = now_ms() - t0;
      return true;
    }
    if (!SDL_SubmitGPUCommandBuffer(cmd)) {
      std::fprintf(stderr, "gpu renderer: submit: %s\n", SDL_GetError());
      return false;
    }
    return true;
  }
  SDL_GPUFence* f = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  if (!f) {
    std::fprintf(stderr, "gpu renderer: submit: %s\n", SDL_GetError());
    return false;
  }
  if (wait_gpu) {
    const double t0 = now_ms();
    SDL_WaitForGPUFences(device, true, &f, 1);
    timing.gpu_wait_ms = now_ms() - t0;
  }
  // Kept even after waiting, and owned by the state until released. The entry is overwritten, so
  // an older fence in this slot has to be released beforehand.
  fences[size_t(slot)] = f;
  return true;
}

gpu_renderer::gpu_renderer() : s_(std::make_unique<state>()) {}
// Defined here because unique_ptr needs the complete state type to destroy it.
gpu_renderer::~gpu_renderer() = default;

// Returns null on any failure. The state already holds whatever was made by then, so its
// destructor cleans up when r goes out of scope.
std::unique_ptr<gpu_renderer> gpu_renderer::create(int scale, const tarv_quirks& quirks, SDL_GPUDevice* device) {
  std::unique_ptr<gpu_renderer> r(new gpu_renderer());
  state& s = *r->s_;
  if (device) {
    s.device = device;
  } else {
    // Being set is enough: even an empty value or 0 turns SDL's debug checks on.
    const bool validate = std::getenv("WKZ_GPU_VALIDATE") != nullptr;
    s.device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL, validate, nullptr);
    if (!s.device) {
      std::fprintf(stderr, "gpu renderer: no SDL_GPU device: %s\n", SDL_GetError());
      return nullptr;
    }
    s.owns_device = true;
  }
  const char* driver = SDL_GetGPUDeviceDriver(s.device);
  const SDL_GPUShaderFormat formats = SDL_GetGPUShaderFormats(s.device);
  const gpu::kernel* k = gpu::kernels();
  const bool spirv = formats & SDL_GPU_SHADERFORMAT_SPIRV;
  // No MSL form is carried here: a device that takes only MSL takes none of
  // ours.
  if (!spirv) {
    std::fprintf(stderr, "gpu renderer: %s takes none of our shader formats\n", driver ? driver : "?");
    return nullptr;
  }
  s.format = SDL_GPU_SHADERFORMAT_SPIRV;
  const double t0 = now_ms();
  static const gpu::pipe order[14] = {gpu::p_erase,   gpu::p_tarv,   gpu::p_hwedges, gpu::p_hwlines, gpu::p_cuts,
                                      gpu::p_compose, gpu::p_mix,    gpu::p_plane,   gpu::p_post,    gpu::p_wplan,
                                      gpu::p_wdots,   gpu::p_wshape, gpu::p_wborrow, gpu::p_wfill};
  // The loop carries on after a failure so that each pipeline that doesn't build is logged before
  // create gives up.
  bool all = true;
  for (gpu::pipe p : order) {
    const gpu::kernel& kn = k[p];
    sdl_gpu::compute_layout l;
    l.ro_buffers = kn.ro_buffers;
    l.rw_buffers = kn.rw_buffers;
    l.rw_textures = kn.rw_textures;
    l.uniforms = kn.uniforms;
    l.x = kn.x;
    l.y = kn.y;
    s.pipelines[p] = sdl_gpu::compute_program(s.device, sdl_gpu::spirv{kn.spirv, kn.spirv_bytes}, l);
    if (!s.pipelines[p]) {
      std::fprintf(stderr, "gpu renderer: pipeline %s: %s\n", kn.name, SDL_GetError());
      all = false;
    }
  }
  if (!all) return nullptr;
  // Asks for the same format and both usages that make_textures needs, so an unfit device is
  // refused now and not at the first picture.
  if (!SDL_GPUTextureSupportsFormat(s.device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SDL_GPU_TEXTURETYPE_2D,
                                    SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_WRITE)) {
    std::fprintf(stderr, "gpu renderer: no RGBA8 textures computes can write on %s\n", driver ? driver : "?");
    return nullptr;
  }
  // SDL 3.4's device name property and the device's limits, asked of the
  // driver (SDL 3.2 keeps them).
  const sdl_gpu::device_names names = sdl_gpu::names_of(s.device);
  const std::string& name = names.name;
  s.max_buffer = names.max_storage_buffer ? names.max_storage_buffer : least_buffer_bytes;
  // The cap keeps the value positive as an int32_t, however large a limit the driver reports.
  s.max_side = names.max_texture_2d ? int32_t(std::min<uint32_t>(names.max_texture_2d, 1u << 30)) : least_texture_side;
  std::snprintf(s.device_name, sizeof s.device_name, "%s, %s (%s)", name.empty() ? "?" : name.c_str(),
                driver ? driver : "?", "SPIR-V");
  std::fprintf(stderr, "gpu renderer: %s, pipelines ready in %.0f ms\n", s.device_name, now_ms() - t0);
  // The limits have to be set before this, since ensure_buffer compares with max_buffer.
  if (!s.ensure_buffer(s.dummy_ro, 64, false) || !s.ensure_buffer(s.dummy_rw, 64, true)) return nullptr;
  s.quirks = quirks;
  // Held to 1 to 8: 0 becomes 1 and 12 becomes 8. It is stored because reset applies it again.
  s.requested_scale = scale < 2 ? 1 : scale > 8 ? 8 : scale;
  s.lights.default_light = light{};
  if (!s.resize(s.requested_scale)) return nullptr;
  return r;
}

// Swaps in a new p2 with the old one's options, then lets resize clear the history. The device,
// pipelines and output textures stay, so this is much cheaper than a new renderer.
void gpu_renderer::reset() {
  state& s = *s_;
  gpu_pxu2 fresh;
  fresh.keep_options(s.p2);
  s.p2 = std::move(fresh);
  s.resize(s.requested_scale);
}

int gpu_renderer::width() const { return s_->pic_w; }
int gpu_renderer::height() const { return s_->pic_h; }
SDL_GPUTexture* gpu_renderer::texture() const {
  const state& s = *s_;
  return s.current_slot >= 0 && size_t(s.current_slot) < s.out_tex.size() ? s.out_tex[size_t(s.current_slot)] : nullptr;
}
uint64_t gpu_renderer::texture_generation() const { return s_->texture_generation; }
// Frees the textures the presenter has moved past, but only while no ring fence is pending. If one
// is, nothing is freed and a later call or resize does it.
void gpu_renderer::presented(uint64_t generation) {
  state& s = *s_;
  if (!s.device) return;
  bool busy = false;
  for (SDL_GPUFence* f : s.fences) busy = busy || (f && !SDL_QueryGPUFence(s.device, f));
  if (!busy) s.release_retired(generation);
}
SDL_GPUDevice* gpu_renderer::device() const { return s_->device; }
const char* gpu_renderer::device_name() const { return s_->device_name; }
gpu_renderer::gpu_timing gpu_renderer::last_timing() const { return s_->timing; }
bool gpu_renderer::usable() const { return s_->usable; }

std::vector<std::string> gpu_renderer::unported() const {
  std::vector<std::string> out = s_->p1.notes;
  // Adds p2's notes without repeating any already in the list; p1's are taken as they are.
  for (const std::string& n : s_->p2.notes)
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

// Copies a framebuffer back and blocks until the GPU is done, so it stalls the frame. The index is
// clamped to 0 to 2, and any failure gives an empty vector.
std::vector<uint32_t> gpu_renderer::read_framebuffer(int index) {
  state& s = *s_;
  std::vector<uint32_t> out;
  const gpu::buffer& b = s.framebuf[std::clamp(index, 0, 2)];
  if (!b.b) return out;
  SDL_GPUTransferBufferCreateInfo ci{};
  ci.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
  ci.size = s.cells * 4;
  SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(s.device, &ci);
  if (!tb) return out;
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(s.device);
  if (cmd) {
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUBufferRegion src{b.b, 0, s.cells * 4};
    SDL_GPUTransferBufferLocation dst{tb, 0};
    SDL_DownloadFromGPUBuffer(pass, &src, &dst);
    SDL_EndGPUCopyPass(pass);
    SDL_GPUFence* f = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (f) {
      // The downloaded words are there only once the fence has signalled, so mapping has to come
      // after this wait.
      SDL_WaitForGPUFences(s.device, true, &f, 1);
      SDL_ReleaseGPUFence(s.device, f);
      const auto* p = static_cast<const uint32_t*>(SDL_MapGPUTransferBuffer(s.device, tb, false));
      if (p) {
        out.assign(p, p + s.cells);
        SDL_UnmapGPUTransferBuffer(s.device, tb);
      }
    }
  }
  SDL_ReleaseGPUTransferBuffer(s.device, tb);
  return out;
}

}  // namespace wkz
