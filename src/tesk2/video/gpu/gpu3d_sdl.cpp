/*
 * Draws lists of 2D polygons on an SDL_GPU device and brings the pictures back to memory. A draw
 * goes through prepare, which turns the list into records and records the uploads, then encode,
 * output and submit; wait collects the result. There are two ways to draw: compute programs that
 * work row by row through owners_, or a graphics pipeline with a depth buffer, and both end in
 * out_, so output needs to know only one. One picture is in flight at a time, held by fence_, and
 * the entry points that draw or read start by waiting for it. At the end come the creation of a
 * back-end, on a given device or its own, and a prewarm that builds one on a thread.
 */
#include "tesk2/video/gpu/gpu3d_sdl.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tesk2/video/tesk2_video.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

// A format takes at most two strings; printf ignores the arguments a format has no place for.
void say(const char* format, const char* a = "", const char* b = "") { std::fprintf(stderr, format, a, b); }

// SDL gives an empty string when no error is set, so a message shows "?" rather than nothing.
const char* sdl_error() {
  const char* e = SDL_GetError();
  return e && *e ? e : "?";
}

// Word offsets of the memories' copy (records.glsl has the same).
constexpr uint32_t tex1_at = 0x80000, luma_at = 0x100000, xlat_at = 0x102000, gamma_at = 0x105000, log2_at = 0x105040,
                   rams_words = 0x1050C0;

// Bits of pinfo::flags. F_SPANS and F_AT_ONCE are set only on the fast way, by the GPU3D_SPANS
// setting.
constexpr uint32_t F_CHECKER = 1, F_TEXTURED = 2, F_TRANSLUCENT = 4, F_SHEET1 = 8, F_SPANS = 16, F_AT_ONCE = 32;

// The records of the programs, laid out as records.glsl reads them.
struct pinfo {
  // All fields are four bytes wide, so the structure has no padding and can be uploaded as it
  // stands. Untextured polygons leave the texture fields at zero.
  uint32_t flags, colour, pal, lumabase, luma;
  int32_t texlod;
  uint32_t texw, texh, texx, texy, wrapx, wrapy, mirrorx, mirrory, utex, utexminlod, utexx, utexy;
  // The smaller texture side's log2, less one: a 64 by 32 texture gives 4, and a side of 1 gives
  // -1.
  int32_t max_level;
  uint32_t n;
  // Pixel columns from clipx up to but not including clipx1; y0 is the first row covered, counted
  // in drawn pixels.
  int32_t clipx, clipx1, y0;
  // Used on the compute way only: the polygon's first row record, its first kept record, and how
  // many kept records each of its rows has.
  uint32_t rowbase, ckbase, ckstride;
};
// A field added on one side only would shift everything after it in the programs, so the size is
// pinned here.
static_assert(sizeof(pinfo) == 26 * 4);

struct pverts {
  // Corner positions in drawn pixels. p holds three values a corner, ooz, uoz and voz at 3k, 3k +
  // 1 and 3k + 2, and stays zero for an untextured polygon.
  float x[8], y[8], p[24];
};
static_assert(sizeof(pverts) == 40 * 4);

// A corner for the graphics pipeline. z, u and v carry ooz, uoz and voz, and idx is the polygon's
// place in the list, the same for all its corners. The attribute offsets in build (0, 8, 20)
// follow this order.
struct vin {
  float x, y, z, u, v;
  uint32_t idx;
};
static_assert(sizeof(vin) == 24);

// Sizes of the records in rows_ and kept_. The CPU neither writes nor reads them, it only sizes
// the buffers by these numbers.
constexpr uint32_t rowrec_bytes = 20, kept_bytes = 12;
// The most kept-parameter records a picture holds (192 MB); past it every
// polygon keeps fewer, and the shading steps further from each.
constexpr uint64_t kept_budget = 16u << 20;

// A run of fan_ vertices drawn with one call under one scissor rectangle.
struct batch {
  uint32_t first, count;
  int32_t x, y, w, h;
};

constexpr SDL_GPUBufferUsageFlags read_use = SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_READ;
constexpr SDL_GPUBufferUsageFlags rw_use = SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_READ |
                                           SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_WRITE;
// For what the compute programs read on one way and the fragment program on the other.
constexpr SDL_GPUBufferUsageFlags shared_use = SDL_GPU_BUFFERUSAGE_COMPUTE_STORAGE_READ |
                                               SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ;

class gpu3d_sdl final : public gpu3d {
 public:
  gpu3d_sdl(SDL_GPUDevice* device, bool owned) : dev_(device), own_device_(owned) {}
  ~gpu3d_sdl() override;

  bool build(const gpu3d_programs& programs);

  const char* name() override { return "sdl_gpu"; }
  // Keeps the view only; the memories are read through it when the next draw prepares its uploads.
  void set_rams(const gpu3d_rams& rams) override { view_ = rams; }
  bool has_rams() const { return view_.tex0 && view_.tex1 && view_.luma && view_.xlat && view_.gamma; }
  void set_fast(int32_t on) override { fast_ = on; }
  int32_t fast() override { return fast_; }
  bool draw_read(const gpu3d_poly* list, size_t count, int32_t width, int32_t height, int32_t scale, uint32_t* owners,
                 size_t owner_step, uint32_t* colours, size_t colour_step, double* gpu_ms) override;
  bool make_targets(int32_t width, int32_t height, int32_t count) override;
  void* target_buffer(int32_t index) override;
  bool draw(const gpu3d_poly* list, size_t count, const gpu3d_target& target, int32_t index) override;
  bool finish(double* gpu_ms, double* cpu_ms) override;
  // True until a wait has collected the picture, even if the GPU is done with it already. After a
  // wait that gave up it stays true.
  bool busy() override { return fence_ != nullptr; }
  bool finish_pipelined(double* gpu_ms, double* cpu_ms) override { return finish(gpu_ms, cpu_ms); }
  bool read_target(int32_t index, uint32_t* dst, size_t step) override;

 private:
  // GPU3D_SPANS being set forces the graphics pipeline, whatever its value and whatever set_fast
  // said.
  bool fast_way() const { return fast_ != 0 || spans_set_; }
  bool surfaces(int W, int H, bool textures);
  void release_surfaces();
  bool prepare(const gpu3d_poly* list, size_t count, int W, int H, int s, SDL_GPUCommandBuffer* cmd);
  void encode(SDL_GPUCommandBuffer* cmd, size_t count);
  bool output(SDL_GPUCommandBuffer* cmd, const gpu3d_target& t);
  bool submit(SDL_GPUCommandBuffer* cmd);
  bool wait();
  // A command buffer given up: what its copies would have brought is copied again.
  void cancel(SDL_GPUCommandBuffer* cmd);

  SDL_GPUDevice* dev_;
  bool own_device_;
  SDL_GPUComputePipeline *k_fill_ = nullptr, *k_spans_ = nullptr, *k_shade_ = nullptr, *k_out_ = nullptr,
                         *k_edge_ = nullptr, *k_from_tex_ = nullptr;
  SDL_GPUGraphicsPipeline* poly_ = nullptr;
  SDL_GPUSampler* nearest_ = nullptr;

  // The drawn size's surfaces.
  int W_ = 0, H_ = 0;
  // Made only once the fast way needs them, and made and released as a set.
  SDL_GPUTexture *owner_tex_ = nullptr, *colour_tex_ = nullptr, *depth_tex_ = nullptr;
  // One word a pixel of the drawn size. owners_ serves the compute way only; out_ takes the
  // colours of both ways.
  sdl_gpu::buffer owners_{rw_use}, out_{rw_use};

  // One list's buffers and the memories' copy.
  sdl_gpu::buffer vin_{SDL_GPU_BUFFERUSAGE_VERTEX}, pinfo_{shared_use}, pverts_{shared_use}, job_poly_{read_use},
      job_base_{read_use}, rows_{rw_use}, kept_{rw_use}, rams_{shared_use}, target_{rw_use}, bd_{read_use},
      mid_{read_use};
  sdl_gpu::transfer staging_{true}, read_target_{false}, read_owners_{false}, read_out_{false};
  gpu3d_rams view_{};
  // The change counters at the last copy, in the order tex0, tex1, luma, xlat.
  uint32_t seen_[4] = {0, 0, 0, 0};
  // Needed beside seen_, because a counter may still be 0 at the first draw, when nothing has been
  // copied yet.
  bool copied_[4] = {false, false, false, false};
  bool log2_copied_ = false;
  // Filled by build: entry k is the low eight bits of fast_log2 of 1 + k/128, so entry 64 belongs
  // to 1.5.
  uint32_t log2_[128];
  // Serial of the edge pictures now in bd_ and mid_; all ones means that none are there.
  uint64_t kept_serial_ = ~0ull;
  int kept_w_ = -1;

  // The list as the programs read it, reused from picture to picture.
  std::vector<pinfo> info_;
  // Like info_, indexed by the place in the list, so a skipped polygon leaves a zeroed record and
  // the others keep their index.
  std::vector<pverts> verts_;
  // In step with each other: the list index of each polygon with rows, and the number of rows
  // before it. Polygons of 10 and 5 rows get bases 0 and 10, with total_rows_ at 15.
  std::vector<uint32_t> jobs_, bases_;
  std::vector<vin> fan_;
  std::vector<batch> batches_;
  uint32_t total_rows_ = 0;

  // Targets: pictures in memory.
  std::vector<std::vector<uint32_t>> targets_;
  int target_w_ = 0, target_h_ = 0;

  // The picture in flight.
  SDL_GPUFence* fence_ = nullptr;
  // The target that wait copies the picture into; -1 when it goes to none.
  int flight_target_ = -1;
  clock_type::time_point submitted_;
  // gpu_ms_ is wall time from the submit to the moment wait saw the end, so it also holds any time
  // the caller let pass before waiting.
  double cpu_ms_ = 0, gpu_ms_ = 0;
  // How the last picture ended. While it is false draw refuses; a later picture that completes
  // through draw_read sets it again.
  bool ok_ = true;
  bool abandoned_ = false;  // a wait gave up (give_up)
  int32_t fast_ = 0;
  int spans_ = 0;
  bool spans_set_ = false;
};

gpu3d_sdl::~gpu3d_sdl() {
  // Given up on: a release or the device's end would wait for the GPU.
  if (abandoned_) return;
  // The GPU may still be using the buffers, and wait writes into targets_, so this comes before
  // any release.
  wait();
  release_surfaces();
  for (sdl_gpu::buffer* b :
       {&vin_, &pinfo_, &pverts_, &job_poly_, &job_base_, &rows_, &kept_, &rams_, &target_, &bd_, &mid_})
    b->release(dev_);
  for (sdl_gpu::transfer* t : {&staging_, &read_target_, &read_owners_, &read_out_}) t->release(dev_);
  for (SDL_GPUComputePipeline* p : {k_fill_, k_spans_, k_shade_, k_out_, k_edge_, k_from_tex_})
    if (p) SDL_ReleaseGPUComputePipeline(dev_, p);
  if (poly_) SDL_ReleaseGPUGraphicsPipeline(dev_, poly_);
  if (nearest_) SDL_ReleaseGPUSampler(dev_, nearest_);
  // Last, since everything above was made on this device. A device handed in stays with its owner.
  if (own_device_) SDL_DestroyGPUDevice(dev_);
}

// Makes the pipelines, the sampler and the memories' buffer. On failure it returns with what it
// has made so far, and the destructor releases that.
bool gpu3d_sdl::build(const gpu3d_programs& g) {
  struct program {
    const char* name;
    const sdl_gpu::spirv& code;
    sdl_gpu::compute_layout layout;
    SDL_GPUComputePipeline** to;
  };
  // The layout numbers are read-only buffers, read-write buffers, samplers, uniform blocks, then
  // the group's width and height. They must agree with what encode and output bind and with the
  // group sizes they divide by.
  const program programs[] = {
      {"k_fill", g.k_fill, {0, 1, 0, 1, 64, 1}, &k_fill_},
      {"k_spans", g.k_spans, {5, 3, 0, 1, 64, 1}, &k_spans_},
      {"k_shade", g.k_shade, {5, 1, 0, 1, 8, 8}, &k_shade_},
      {"k_out", g.k_out, {1, 1, 0, 1, 8, 8}, &k_out_},
      {"k_edge", g.k_edge, {3, 1, 0, 1, 8, 8}, &k_edge_},
      {"k_from_tex", g.k_from_tex, {0, 1, 1, 1, 8, 8}, &k_from_tex_},
  };
  // The loop goes on after a failure, so one run reports each program that does not build.
  bool all = true;
  for (const program& p : programs) {
    *p.to = sdl_gpu::compute_program(dev_, p.code, p.layout);
    if (!*p.to) {
      say("gpu3d: %s: %s\n", p.name, sdl_error());
      all = false;
    }
  }
  if (!all) return false;

  // One uniform block for the vertex stage and three storage buffers for the fragment stage, as
  // encode binds them.
  SDL_GPUShader* vs = sdl_gpu::stage_shader(dev_, SDL_GPU_SHADERSTAGE_VERTEX, g.vs_poly, 0, 0, 1);
  SDL_GPUShader* fs = sdl_gpu::stage_shader(dev_, SDL_GPU_SHADERSTAGE_FRAGMENT, g.fs_poly, 0, 3, 0);
  if (vs && fs) {
    SDL_GPUVertexBufferDescription vb{};
    vb.slot = 0;
    vb.pitch = sizeof(vin);
    vb.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
    SDL_GPUVertexAttribute attrs[3] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 0},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 8},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT, 20},
    };
    // The order and formats must match the textures made in surfaces: first the owners, then the
    // colours.
    SDL_GPUColorTargetDescription colours[2]{};
    colours[0].format = SDL_GPU_TEXTUREFORMAT_R32_UINT;
    colours[1].format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    SDL_GPUGraphicsPipelineCreateInfo ci{};
    ci.vertex_shader = vs;
    ci.fragment_shader = fs;
    ci.vertex_input_state.vertex_buffer_descriptions = &vb;
    ci.vertex_input_state.num_vertex_buffers = 1;
    ci.vertex_input_state.vertex_attributes = attrs;
    ci.vertex_input_state.num_vertex_attributes = 3;
    ci.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    ci.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    // Both windings are drawn, so the order of a polygon's corners does not matter.
    ci.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    // A strict test: at equal depth the pixel drawn first stays.
    ci.depth_stencil_state.compare_op = SDL_GPU_COMPAREOP_LESS;
    ci.depth_stencil_state.enable_depth_test = true;
    ci.depth_stencil_state.enable_depth_write = true;
    ci.target_info.color_target_descriptions = colours;
    ci.target_info.num_color_targets = 2;
    ci.target_info.depth_stencil_format = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
    ci.target_info.has_depth_stencil_target = true;
    poly_ = SDL_CreateGPUGraphicsPipeline(dev_, &ci);
  }
  // Also reached when a shader failed, as poly_ is then still null. The message comes before the
  // releases below, which could change SDL's error.
  if (!poly_) say("gpu3d: pipeline: %s\n", sdl_error());
  // The finished pipeline does not need the shader objects, so they go on success and failure
  // alike.
  if (vs) SDL_ReleaseGPUShader(dev_, vs);
  if (fs) SDL_ReleaseGPUShader(dev_, fs);
  if (!poly_) return false;

  SDL_GPUSamplerCreateInfo sampler{};
  sampler.min_filter = sampler.mag_filter = SDL_GPU_FILTER_NEAREST;
  sampler.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
  sampler.address_mode_u = sampler.address_mode_v = sampler.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  nearest_ = SDL_CreateGPUSampler(dev_, &sampler);
  if (!nearest_) {
    say("gpu3d: sampler: %s\n", sdl_error());
    return false;
  }
  // Its size is fixed, 0x1050C0 words or 4,276,992 bytes, so prepare can upload into it without
  // fitting it again.
  if (!rams_.fit(dev_, uint64_t(rams_words) * 4, true)) {
    say("gpu3d: the memories' copy: %s\n", sdl_error());
    return false;
  }
  // The level table of the texel rule, from the CPU's own.
  for (uint32_t k = 0; k < 128; ++k)
    log2_[k] = uint32_t(t2r::fast_log2(std::bit_cast<float>(0x3F800000u | k << 16)) & 0xFF);
  // Being set is enough to choose the fast way. 0 or text that is no number adds no flag, 2 sets
  // F_SPANS and F_AT_ONCE, any other number F_SPANS alone.
  if (const char* spans = std::getenv("GPU3D_SPANS")) {
    spans_ = std::atoi(spans);
    spans_set_ = true;
  }
  return true;
}

void gpu3d_sdl::release_surfaces() {
  for (SDL_GPUTexture** t : {&owner_tex_, &colour_tex_, &depth_tex_}) {
    if (*t) SDL_ReleaseGPUTexture(dev_, *t);
    *t = nullptr;
  }
  owners_.release(dev_);
  out_.release(dev_);
  // A size of zero matches no picture, so the next call to surfaces makes the buffers anew.
  W_ = H_ = 0;
}

// Keeps the surfaces while the size stays the same. A failure releases them all, so no half-made
// set is left for the next call.
bool gpu3d_sdl::surfaces(int W, int H, bool textures) {
  if (W != W_ || H != H_) {
    release_surfaces();
    const uint64_t bytes = uint64_t(W) * uint64_t(H) * 4;
    if (!owners_.fit(dev_, bytes, true) || !out_.fit(dev_, bytes, true)) {
      release_surfaces();
      return false;
    }
    // Set only once both buffers are there; a failure above leaves the size at zero.
    W_ = W, H_ = H;
  }
  // owner_tex_ stands for all three textures, since they exist together or not at all.
  if (!textures || owner_tex_) return true;
  auto make = [&](SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage) {
    return sdl_gpu::texture_2d(dev_, format, usage, W, H);
  };
  owner_tex_ = make(SDL_GPU_TEXTUREFORMAT_R32_UINT, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
  // Drawn to by the pipeline and then sampled by k_from_tex, hence the two uses.
  colour_tex_ = make(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                     SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER);
  depth_tex_ = make(SDL_GPU_TEXTUREFORMAT_D32_FLOAT, SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET);
  if (owner_tex_ && colour_tex_ && depth_tex_) return true;
  release_surfaces();
  return false;
}

// Turns the list into records and records all uploads into cmd, ahead of the passes that read
// them. W and H are the drawn size and s the factor from list coordinates to drawn pixels. After
// false the caller must cancel cmd, because the copy marks are already set.
bool gpu3d_sdl::prepare(const gpu3d_poly* list, size_t count, int W, int H, int s, SDL_GPUCommandBuffer* cmd) {
  const bool fast = fast_way();
  if (!surfaces(W, H, fast)) return false;
  sdl_gpu::uploads up;

  // The memories that changed since their last copy; the gamma table always.
  const void* views[4] = {view_.tex0, view_.tex1, view_.luma, view_.xlat};
  const uint32_t counters[4] = {view_.tex0_changes, view_.tex1_changes, view_.luma_changes, view_.xlat_changes};
  // Word offsets, while the sizes below are bytes. They fit end to end: luma's 0x8000 bytes are
  // 0x2000 words, which takes 0x100000 to xlat's 0x102000.
  const uint32_t at[4] = {0, tex1_at, luma_at, xlat_at};
  const uint32_t bytes[4] = {0x200000, 0x200000, 0x8000, 0xC000};
  for (int k = 0; k < 4; ++k)
    if (views[k] && (!copied_[k] || counters[k] != seen_[k])) {
      up.add(rams_.b, at[k] * 4, views[k], bytes[k]);
      // Marked when the copy is recorded, not when it has run; cancel takes the mark back if cmd
      // is dropped.
      copied_[k] = true;
      seen_[k] = counters[k];
    }
  if (view_.gamma) up.add(rams_.b, gamma_at * 4, view_.gamma, 256);
  if (!log2_copied_) {
    up.add(rams_.b, log2_at * 4, log2_, sizeof log2_);
    log2_copied_ = true;
  }

  // The list.
  const size_t n = std::max<size_t>(count, 1);
  // At least one record even for an empty list, so the two buffers and their uploads are not
  // empty.
  info_.assign(n, pinfo{});
  verts_.assign(n, pverts{});
  jobs_.clear();
  bases_.clear();
  fan_.clear();
  batches_.clear();
  total_rows_ = 0;
  uint64_t kept_total = 0;
  const float fs = float(s);
  for (size_t i = 0; i < count; ++i) {
    const gpu3d_poly& g = list[i];
    // The arrays of pverts hold eight corners, and fewer than three enclose nothing. Mode bit 2 is
    // texture and bit 1 adds translucency to it; bit 1 alone draws nothing.
    if (g.n < 3 || g.n > 8 || g.mode == 1) continue;
    pverts& v = verts_[i];
    bool finite = true;
    float lx = INFINITY, gx = -INFINITY, ly = INFINITY, gy = -INFINITY;
    for (int k = 0; k < g.n; ++k) {
      v.x[k] = g.x[k] * fs;
      v.y[k] = g.y[k] * fs;
      // The scaled values are tested too, since a finite coordinate can overflow in the
      // multiplication.
      if (!std::isfinite(g.x[k]) || !std::isfinite(g.y[k]) || !std::isfinite(v.x[k]) || !std::isfinite(v.y[k]))
        finite = false;
      lx = std::min(lx, v.x[k]), gx = std::max(gx, v.x[k]);
      ly = std::min(ly, v.y[k]), gy = std::max(gy, v.y[k]);
    }
    // Infinities and NaNs must not reach the conversions to whole rows and columns below.
    if (!finite) continue;
    const int64_t cx0 = std::max<int64_t>(0, int64_t(s) * g.window[0]);
    // The window's last column is inclusive and cx1 is not: a window of 0 to 495 at scale 2 ends
    // at 992. The sum is done in 64 bits, so a large window value cannot wrap before the clip to
    // W.
    const int64_t cx1 = std::min<int64_t>(int64_t(s) * (int64_t(g.window[1]) + 1), W);
    const int64_t cy0 = std::max<int64_t>(0, int64_t(s) * g.window[2]);
    const int64_t cy1 = std::min<int64_t>(int64_t(s) * (int64_t(g.window[3]) + 1), H);
    if (cx0 >= cx1 || cy0 >= cy1) continue;
    pinfo& p = info_[i];
    const bool textured = g.mode & 2;
    p.flags = (g.checker ? F_CHECKER : 0) | (textured ? F_TEXTURED : 0) |
              (textured && (g.mode & 1) ? F_TRANSLUCENT : 0) | (g.sheet1 ? F_SHEET1 : 0);
    p.colour = g.colour;
    p.n = g.n;
    p.clipx = int32_t(cx0);
    p.clipx1 = int32_t(cx1);
    if (textured) {
      p.pal = g.pal, p.lumabase = g.lumabase, p.luma = g.luma, p.texlod = g.texlod;
      p.texw = g.texw, p.texh = g.texh, p.texx = g.texx, p.texy = g.texy;
      p.wrapx = g.wrapx, p.wrapy = g.wrapy, p.mirrorx = g.mirrorx, p.mirrory = g.mirrory;
      p.utex = g.utex, p.utexminlod = g.utexminlod, p.utexx = g.utexx, p.utexy = g.utexy;
      // At least 1, so that a texture side of 0 still gives a defined level, -1.
      const uint32_t m = std::max<uint32_t>(1, std::min(g.texw, g.texh));
      p.max_level = int32_t(std::bit_width(m)) - 2;
      for (int k = 0; k < g.n; ++k) v.p[3 * k] = g.ooz[k], v.p[3 * k + 1] = g.uoz[k], v.p[3 * k + 2] = g.voz[k];
    }
    // The rows the polygon covers, as the CPU's scan bounds them.
    const int64_t first = std::max<int64_t>(cy0, t2r::round_coordinate(ly));
    // Rows run from first up to but not including end. A flat polygon whose top and bottom round
    // to the same row has none and is dropped.
    const int64_t end = std::min<int64_t>(t2r::round_coordinate(gy), cy1);
    if (end <= first) continue;
    p.y0 = int32_t(first);
    if (!fast) {
      // The row records of all polygons lie one after another, so the running total is this
      // polygon's start.
      p.rowbase = total_rows_;
      jobs_.push_back(uint32_t(i));
      bases_.push_back(total_rows_);
      total_rows_ += uint32_t(end - first);
      if (textured) {
        // An upper bound on the pixels in any row, with some columns to spare at each side for
        // rounding. It is taken in double because a far-off corner may not fit an integer before
        // the clip.
        const double hi = std::min<double>(std::ceil(double(gx)) + 2, double(cx1));
        const double lo = std::max<double>(std::floor(double(lx)) - 1, double(cx0));
        // Zero when the polygon lies wholly to one side of the window.
        int64_t bound = int64_t(std::max(0.0, hi - lo));
        if (g.checker) bound /= 2;
        // One kept record for each 16 pixels, and one more. Corners from 10.5 to 100.2 give lo 9,
        // hi 103 and a bound of 94, so 95 >> 4 is 5 and the stride 6; with the checker the bound
        // is 47 and the stride 4.
        p.ckstride = uint32_t((std::max<int64_t>(1, bound + 1) >> 4) + 1);
        kept_total += uint64_t(p.ckstride) * uint64_t(end - first);
      }
    } else {
      if (spans_set_ && spans_ != 0 && textured) p.flags |= F_SPANS | (spans_ == 2 ? F_AT_ONCE : 0);
      // The scissor does the window clip and also limits the polygon to its rows. The count is
      // filled in once the corners are in fan_.
      const batch b{uint32_t(fan_.size()), 0, int32_t(cx0), int32_t(first), int32_t(cx1 - cx0), int32_t(end - first)};
      // A fan around corner 0: four corners give the triangles 0 1 2 and 0 2 3. An untextured
      // polygon gets z = 1 and no texture coordinates.
      for (int j = 0; j + 2 < g.n; ++j)
        for (int k : {0, j + 1, j + 2})
          fan_.push_back(vin{v.x[k], v.y[k], textured ? g.ooz[k] : 1.0f, textured ? g.uoz[k] : 0.0f,
                             textured ? g.voz[k] : 0.0f, uint32_t(i)});
      // Only a neighbour in the list with the same rectangle is joined, so the drawing order stays
      // that of the list.
      if (!batches_.empty() && batches_.back().x == b.x && batches_.back().y == b.y && batches_.back().w == b.w &&
          batches_.back().h == b.h && batches_.back().first + batches_.back().count == b.first) {
        batches_.back().count = uint32_t(fan_.size()) - batches_.back().first;
      } else {
        batches_.push_back(b);
        batches_.back().count = uint32_t(fan_.size()) - b.first;
      }
    }
  }
  // Kept parameters within the budget: past it, each polygon keeps fewer.
  if (kept_total > kept_budget)
    for (pinfo& p : info_)
      if (p.ckstride > 1) p.ckstride = std::max<uint32_t>(1, uint32_t(uint64_t(p.ckstride) * kept_budget / kept_total));
  // The kept records are laid out in a second pass, because the strides are final only after the
  // budget cut. With twice the budget wanted, a stride of 7 becomes 3; none falls below 1.
  uint64_t kept_records = 0;
  for (size_t j = 0; j < jobs_.size(); ++j) {
    pinfo& p = info_[jobs_[j]];
    if (!(p.flags & F_TEXTURED)) continue;
    p.ckbase = uint32_t(kept_records);
    // A job's rows end where the next job's begin, and the last one's at total_rows_.
    const uint32_t rows = (j + 1 < bases_.size() ? bases_[j + 1] : total_rows_) - bases_[j];
    kept_records += uint64_t(p.ckstride) * rows;
  }

  if (!pinfo_.fit(dev_, info_.size() * sizeof(pinfo)) || !pverts_.fit(dev_, verts_.size() * sizeof(pverts)) ||
      !job_poly_.fit(dev_, jobs_.size() * 4) || !job_base_.fit(dev_, bases_.size() * 4) ||
      !rows_.fit(dev_, uint64_t(total_rows_) * rowrec_bytes) || !kept_.fit(dev_, kept_records * kept_bytes) ||
      !vin_.fit(dev_, fan_.size() * sizeof(vin)))
    return false;
  // Added after the fits above, which give the buffers the handles used here.
  up.add(pinfo_.b, 0, info_.data(), uint32_t(info_.size() * sizeof(pinfo)));
  up.add(pverts_.b, 0, verts_.data(), uint32_t(verts_.size() * sizeof(pverts)));
  // Each way uploads only the lists it reads: corners for the pipeline, jobs and their bases for
  // the row program.
  if (fast) {
    up.add(vin_.b, 0, fan_.data(), uint32_t(fan_.size() * sizeof(vin)));
  } else {
    up.add(job_poly_.b, 0, jobs_.data(), uint32_t(jobs_.size() * 4));
    up.add(job_base_.b, 0, bases_.data(), uint32_t(bases_.size() * 4));
  }
  return up.record(dev_, cmd, staging_);
}

// Records the drawing of the prepared list, ending with the colours in out_. Each step is a pass
// of its own, because SDL orders the writes of one pass before the reads of the next but not
// between dispatches within a pass.
void gpu3d_sdl::encode(SDL_GPUCommandBuffer* cmd, size_t count) {
  const uint32_t W = uint32_t(W_), H = uint32_t(H_);
  const uint32_t pixels = W * H;
  // Each round clears and draws the whole picture again, so the result is that of one round.
  for (int r = 0; r < std::max(1, repeat); ++r) {
    if (!fast_way()) {
      {
        SDL_GPUStorageBufferReadWriteBinding rw{owners_.b, false, 0, 0, 0};
        SDL_GPUComputePass* pass = SDL_BeginGPUComputePass(cmd, nullptr, 0, &rw, 1);
        SDL_BindGPUComputePipeline(pass, k_fill_);
        // All ones is the start value of each owner, the same bits the fast way clears its owner
        // texture to.
        const uint32_t k[4] = {pixels, 0xFFFFFFFFu, 0, 0};
        SDL_PushGPUComputeUniformData(cmd, 0, k, sizeof k);
        SDL_DispatchGPUCompute(pass, sdl_gpu::groups(pixels, 64), 1, 1);
        SDL_EndGPUComputePass(pass);
      }
      // Without rows there is nothing to dispatch. The shading below still runs, so out_ is
      // written for an empty picture too.
      if (total_rows_ > 0) {
        // The false is SDL's cycle flag: the pass must get the very buffer that the fill has just
        // written, not a fresh one.
        SDL_GPUStorageBufferReadWriteBinding rw[3] = {
            {rows_.b, false, 0, 0, 0}, {kept_.b, false, 0, 0, 0}, {owners_.b, false, 0, 0, 0}};
        SDL_GPUComputePass* pass = SDL_BeginGPUComputePass(cmd, nullptr, 0, rw, 3);
        SDL_BindGPUComputePipeline(pass, k_spans_);
        SDL_GPUBuffer* ro[5] = {pinfo_.b, pverts_.b, job_poly_.b, job_base_.b, rams_.b};
        SDL_BindGPUComputeStorageBuffers(pass, 0, ro, 5);
        const uint32_t k[4] = {uint32_t(jobs_.size()), W, H, total_rows_};
        SDL_PushGPUComputeUniformData(cmd, 0, k, sizeof k);
        // Sized by rows, 64 to a group: 130 rows take three groups.
        SDL_DispatchGPUCompute(pass, sdl_gpu::groups(total_rows_, 64), 1, 1);
        SDL_EndGPUComputePass(pass);
      }
      SDL_GPUStorageBufferReadWriteBinding rw{out_.b, false, 0, 0, 0};
      SDL_GPUComputePass* pass = SDL_BeginGPUComputePass(cmd, nullptr, 0, &rw, 1);
      SDL_BindGPUComputePipeline(pass, k_shade_);
      SDL_GPUBuffer* ro[5] = {pinfo_.b, rows_.b, kept_.b, owners_.b, rams_.b};
      SDL_BindGPUComputeStorageBuffers(pass, 0, ro, 5);
      const uint32_t k[4] = {W, H, 0, 0};
      SDL_PushGPUComputeUniformData(cmd, 0, k, sizeof k);
      SDL_DispatchGPUCompute(pass, sdl_gpu::groups(W, 8), sdl_gpu::groups(H, 8), 1);
      SDL_EndGPUComputePass(pass);
      continue;
    }
    SDL_GPUColorTargetInfo colours[2]{};
    colours[0].texture = owner_tex_;
    colours[0].clear_color.r = std::bit_cast<float>(0xFFFFFFFFu);  // an integer target takes the bits
    colours[0].load_op = SDL_GPU_LOADOP_CLEAR;
    colours[0].store_op = SDL_GPU_STOREOP_STORE;
    colours[1].texture = colour_tex_;
    colours[1].load_op = SDL_GPU_LOADOP_CLEAR;
    colours[1].store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = depth_tex_;
    // The farthest depth, so with the strict test anything nearer is drawn.
    depth.clear_depth = 1.0f;
    depth.load_op = SDL_GPU_LOADOP_CLEAR;
    // Depth is of use only within this pass, so it need not be stored.
    depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, colours, 2, &depth);
    // With no batches the pass still begins and ends, for its clears.
    if (!batches_.empty()) {
      SDL_BindGPUGraphicsPipeline(pass, poly_);
      SDL_GPUBufferBinding vb{vin_.b, 0};
      SDL_BindGPUVertexBuffers(pass, 0, &vb, 1);
      SDL_GPUBuffer* ro[3] = {pinfo_.b, rams_.b, pverts_.b};
      SDL_BindGPUFragmentStorageBuffers(pass, 0, ro, 3);
      // The third value shrinks with the list: 1 / (count + 2) is 0.25 for a list of two.
      const float k[4] = {float(W), float(H), 1.0f / float(count + 2), 0};
      SDL_PushGPUVertexUniformData(cmd, 0, k, sizeof k);
      for (const batch& b : batches_) {
        const SDL_Rect scissor{b.x, b.y, b.w, b.h};
        SDL_SetGPUScissor(pass, &scissor);
        SDL_DrawGPUPrimitives(pass, b.count, 1, b.first, 0);
      }
    }
    SDL_EndGPURenderPass(pass);
    // Brings the drawn colours from the texture into out_, where output and draw_read expect them
    // on either way.
    SDL_GPUStorageBufferReadWriteBinding rw{out_.b, false, 0, 0, 0};
    SDL_GPUComputePass* cp = SDL_BeginGPUComputePass(cmd, nullptr, 0, &rw, 1);
    SDL_BindGPUComputePipeline(cp, k_from_tex_);
    const SDL_GPUTextureSamplerBinding tex{colour_tex_, nearest_};
    SDL_BindGPUComputeSamplers(cp, 0, &tex, 1);
    const uint32_t k[4] = {W, H, 0, 0};
    SDL_PushGPUComputeUniformData(cmd, 0, k, sizeof k);
    SDL_DispatchGPUCompute(cp, sdl_gpu::groups(W, 8), sdl_gpu::groups(H, 8), 1);
    SDL_EndGPUComputePass(cp);
  }
}

// Turns the drawn picture in out_ into one of the target's size and records its download. Returns
// false before the final pass if a buffer or an upload fails, and the caller then cancels cmd.
bool gpu3d_sdl::output(SDL_GPUCommandBuffer* cmd, const gpu3d_target& t) {
  const uint32_t w = uint32_t(t.width), h = uint32_t(t.height);
  if (!target_.fit(dev_, uint64_t(w) * h * 4) || !read_target_.fit(dev_, uint64_t(w) * h * 4)) return false;
  // The edge program is only for a picture drawn at its own size and with both edge pictures
  // given; otherwise k_out brings the ss by ss pixels down to one.
  const bool edges = t.ss == 1 && t.smooth_edges && t.bd && t.mid && t.w > 0 && t.pad >= 0;
  if (edges) {
    // bd has a border of pad on all four sides and mid has none. With w at 496 and pad at 8, bd is
    // 400 rows of 512 words, 204800, and mid is 496 by 384, 190464.
    const uint64_t bd_words = uint64_t(2 * t.pad + 384) * uint64_t(t.w + 2 * t.pad), mid_words = uint64_t(t.w) * 384;
    if (!bd_.b || bd_.size < bd_words * 4 || !mid_.b || mid_.size < mid_words * 4) {
      if (!bd_.fit(dev_, bd_words * 4) || !mid_.fit(dev_, mid_words * 4)) return false;
      // Refitted buffers no longer hold the old pictures, so the upload below must happen whatever
      // the serial.
      kept_serial_ = ~0ull;
    }
    if (t.serial != kept_serial_ || t.w != kept_w_) {
      sdl_gpu::uploads up;
      up.add(bd_.b, 0, t.bd, uint32_t(bd_words * 4));
      up.add(mid_.b, 0, t.mid, uint32_t(mid_words * 4));
      if (!up.record(dev_, cmd, staging_)) return false;
      kept_serial_ = t.serial;
      kept_w_ = t.w;
    }
  }
  SDL_GPUStorageBufferReadWriteBinding rw{target_.b, false, 0, 0, 0};
  SDL_GPUComputePass* pass = SDL_BeginGPUComputePass(cmd, nullptr, 0, &rw, 1);
  if (edges) {
    SDL_BindGPUComputePipeline(pass, k_edge_);
    SDL_GPUBuffer* ro[3] = {out_.b, bd_.b, mid_.b};
    SDL_BindGPUComputeStorageBuffers(pass, 0, ro, 3);
    const uint32_t k[8] = {
        w, h, uint32_t(t.scale), uint32_t(t.w), uint32_t(t.pad), uint32_t(t.bdx), uint32_t(t.bdy), uint32_t(t.filter)};
    SDL_PushGPUComputeUniformData(cmd, 0, k, sizeof k);
  } else {
    SDL_BindGPUComputePipeline(pass, k_out_);
    SDL_BindGPUComputeStorageBuffers(pass, 0, &out_.b, 1);
    const uint32_t k[4] = {w, h, uint32_t(t.ss), 0};
    SDL_PushGPUComputeUniformData(cmd, 0, k, sizeof k);
  }
  SDL_DispatchGPUCompute(pass, sdl_gpu::groups(w, 8), sdl_gpu::groups(h, 8), 1);
  SDL_EndGPUComputePass(pass);
  // Recorded after the pass that writes target_. The words can be read from read_target_ only
  // after the fence, which is when wait copies them.
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUBufferRegion src{target_.b, 0, w * h * 4};
  SDL_GPUTransferBufferLocation dst{read_target_.t, 0};
  SDL_DownloadFromGPUBuffer(copy, &src, &dst);
  SDL_EndGPUCopyPass(copy);
  return true;
}

void gpu3d_sdl::cancel(SDL_GPUCommandBuffer* cmd) {
  SDL_CancelGPUCommandBuffer(cmd);
  for (bool& c : copied_) c = false;
  log2_copied_ = false;
  kept_serial_ = ~0ull;
}

// Hands cmd to SDL whether or not a fence comes back, so a caller must not cancel it after a
// failure.
bool gpu3d_sdl::submit(SDL_GPUCommandBuffer* cmd) {
  fence_ = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  submitted_ = clock_type::now();
  if (fence_) return true;
  say("gpu3d: a picture failed (%s)\n", sdl_error());
  ok_ = false;
  return false;
}

// Collects the picture in flight and copies it to its target. With none in flight it returns the
// last result at once, so calling it twice does no harm.
bool gpu3d_sdl::wait() {
  if (abandoned_) return false;
  if (!fence_) return ok_;
  if (give_up) {
    SDL_ClearError();  // a lost device: the query fails, the wait below tells it
    // Polled instead of a blocking wait, so that give_up can be asked between queries.
    while (!SDL_QueryGPUFence(dev_, fence_) && !*SDL_GetError()) {
      if (give_up()) {
        // The fence is kept, not released. From here on wait returns false at once and the
        // destructor leaves the GPU objects alone.
        abandoned_ = true;
        ok_ = false;
        return false;
      }
      // A tenth of a millisecond between queries.
      SDL_DelayNS(100000);
    }
  }
  const bool done = SDL_WaitForGPUFences(dev_, true, &fence_, 1);
  gpu_ms_ = ms_since(submitted_);
  SDL_ReleaseGPUFence(dev_, fence_);
  fence_ = nullptr;
  if (!done) say("gpu3d: a picture failed (%s)\n", sdl_error());
  ok_ = done;
  // Taken and cleared even when the picture failed, so a later wait cannot copy into an old
  // target.
  const int t = flight_target_;
  flight_target_ = -1;
  if (done && t >= 0 && size_t(t) < targets_.size()) {
    const auto* mapped = static_cast<const uint32_t*>(SDL_MapGPUTransferBuffer(dev_, read_target_.t, false));
    if (mapped) {
      // The sizes agree because draw refuses a target whose width or height differs from those of
      // make_targets, and the download has no gaps between rows.
      std::memcpy(targets_[size_t(t)].data(), mapped, targets_[size_t(t)].size() * 4);
      SDL_UnmapGPUTransferBuffer(dev_, read_target_.t);
    } else {
      ok_ = false;
    }
  }
  return ok_;
}

// The times are those of the last picture, also when nothing was in flight. Either pointer may be
// null.
bool gpu3d_sdl::finish(double* gpu_ms, double* cpu_ms) {
  const bool ok = wait();
  if (gpu_ms) *gpu_ms = gpu_ms_;
  if (cpu_ms) *cpu_ms = cpu_ms_;
  return ok;
}

// Replaces all targets, so pointers from target_buffer end here. A count below 1 leaves none and
// only notes the size.
bool gpu3d_sdl::make_targets(int32_t width, int32_t height, int32_t count) {
  // The picture in flight would be copied into the targets dropped below.
  wait();
  targets_.clear();
  targets_.shrink_to_fit();
  target_w_ = target_h_ = 0;
  if (count < 1) {
    target_w_ = width, target_h_ = height;
    return true;
  }
  if (width < 1 || height < 1) return false;
  for (int i = 0; i < count; ++i) {
    try {
      targets_.emplace_back(size_t(width) * size_t(height), 0u);
    } catch (const std::bad_alloc&) {
      // The targets made so far stay, but the size is still zero, so draw refuses to use them.
      return false;
    }
  }
  target_w_ = width, target_h_ = height;
  return true;
}

// The words change when a wait copies a new picture in; the pointer itself holds until the next
// make_targets.
void* gpu3d_sdl::target_buffer(int32_t index) {
  if (index < 0 || size_t(index) >= targets_.size()) return nullptr;
  return targets_[size_t(index)].data();
}

// Returns once the picture is submitted; its result comes with the next wait. An index of -1 draws
// without output, so nothing is brought back.
bool gpu3d_sdl::draw(const gpu3d_poly* list, size_t count, const gpu3d_target& t, int32_t index) {
  wait();
  if (index < -1 || index >= int32_t(targets_.size()) || !ok_ || t.ss < 1 || t.width < 1 || t.height < 1 || !has_rams())
    return false;
  if (index >= 0 && (t.width != target_w_ || t.height != target_h_)) return false;
  // Taken after the wait, so cpu_ms_ holds this picture's own preparing and recording but not the
  // time for the one before.
  const auto t0 = clock_type::now();
  const int64_t W = int64_t(t.width) * t.ss, H = int64_t(t.height) * t.ss;
  // Keeps the pixel count in encode within 32 bits: 65535 squared is 4294836225.
  if (W > 65535 || H > 65535) return false;
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(dev_);
  if (!cmd) return false;
  // Drawing at ss times the size is done by raising the scale, so the list itself stays as it is.
  if (!prepare(list, count, int(W), int(H), t.scale * t.ss, cmd)) {
    cancel(cmd);
    return false;
  }
  encode(cmd, count);
  if (index >= 0 && !output(cmd, t)) {
    cancel(cmd);
    return false;
  }
  flight_target_ = index;
  const bool ok = submit(cmd);
  cpu_ms_ = ms_since(t0);
  // No fence was made, so no wait will come to clear the index.
  if (!ok) flight_target_ = -1;
  return ok;
}

// Draws and waits in one call, and gives back the owners and colours at the drawn size, bypassing
// the targets.
bool gpu3d_sdl::draw_read(const gpu3d_poly* list, size_t count, int32_t width, int32_t height, int32_t scale,
                          uint32_t* owners, size_t owner_step, uint32_t* colours, size_t colour_step, double* gpu_ms) {
  wait();
  // Unlike draw it does not ask for ok_, so it can run after a failed picture.
  if (abandoned_ || width < 1 || height < 1 || width > 65535 || height > 65535 || !has_rams()) return false;
  const uint32_t bytes = uint32_t(width) * uint32_t(height) * 4;
  if (!read_owners_.fit(dev_, bytes) || !read_out_.fit(dev_, bytes)) return false;
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(dev_);
  if (!cmd) return false;
  if (!prepare(list, count, width, height, scale, cmd)) {
    cancel(cmd);
    return false;
  }
  encode(cmd, count);
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  // The fast way leaves the owners in a texture, the compute way in a buffer. The texture is
  // packed at width words a row, so both arrive in the same layout.
  if (fast_way()) {
    SDL_GPUTextureRegion src{};
    src.texture = owner_tex_;
    src.w = Uint32(width), src.h = Uint32(height), src.d = 1;
    SDL_GPUTextureTransferInfo dst{read_owners_.t, 0, Uint32(width), Uint32(height)};
    SDL_DownloadFromGPUTexture(copy, &src, &dst);
  } else {
    SDL_GPUBufferRegion src{owners_.b, 0, bytes};
    SDL_GPUTransferBufferLocation dst{read_owners_.t, 0};
    SDL_DownloadFromGPUBuffer(copy, &src, &dst);
  }
  SDL_GPUBufferRegion src{out_.b, 0, bytes};
  SDL_GPUTransferBufferLocation dst{read_out_.t, 0};
  SDL_DownloadFromGPUBuffer(copy, &src, &dst);
  SDL_EndGPUCopyPass(copy);
  flight_target_ = -1;
  if (!submit(cmd) || !finish(gpu_ms, nullptr)) return false;
  // Copies row by row, as the caller's step, counted in words, may be wider than the picture. A
  // null destination is skipped and counts as success.
  auto rows = [&](sdl_gpu::transfer& from, uint32_t* to, size_t step) {
    if (!to) return true;
    const auto* mapped = static_cast<const uint32_t*>(SDL_MapGPUTransferBuffer(dev_, from.t, false));
    if (!mapped) return false;
    for (int y = 0; y < height; ++y)
      std::memcpy(to + size_t(y) * step, mapped + size_t(y) * size_t(width), size_t(width) * 4);
    SDL_UnmapGPUTransferBuffer(dev_, from.t);
    return true;
  };
  return rows(read_owners_, owners, owner_step) && rows(read_out_, colours, colour_step);
}

// Copies from the target in memory, not from the GPU; step is in words.
bool gpu3d_sdl::read_target(int32_t index, uint32_t* dst, size_t step) {
  wait();
  if (index < 0 || size_t(index) >= targets_.size() || !ok_ || !dst) return false;
  const std::vector<uint32_t>& t = targets_[size_t(index)];
  for (int y = 0; y < target_h_; ++y)
    std::memcpy(dst + size_t(y) * step, t.data() + size_t(y) * size_t(target_w_), size_t(target_w_) * 4);
  return true;
}

// The prewarm: made once, never destroyed (a back-end nobody took stays to
// the end of the process, past SDL's own end).
struct prewarm_state {
  // Guards the fields below, which the building thread and the callers share.
  std::mutex m;
  std::condition_variable cv;
  // started is set by the first call and stays set. ready means the build has ended, well or not,
  // so backend may then still be null.
  bool started = false, ready = false;
  std::unique_ptr<gpu3d> backend;
  // Only its address is compared, to tell whether a caller wants the same programs.
  const gpu3d_programs* programs = nullptr;
};
prewarm_state& prewarm() {
  static prewarm_state* s = new prewarm_state;
  return *s;
}

}  // namespace

namespace {

// With GPU3D_COLD set every start gives the driver programs it has not seen
// (the SPIR-V header's generator word holds the clock), so that no cached
// compilation is reused.
struct cold_copies {
  // The altered programs point into these words, so this object must live until the pipelines are
  // made.
  std::vector<std::vector<uint32_t>> words;
  gpu3d_programs programs;
  explicit cold_copies(const gpu3d_programs& p) : programs(p) {
    const uint32_t stamp = uint32_t(clock_type::now().time_since_epoch().count());
    words.reserve(8);
    for (sdl_gpu::spirv* code : {&programs.k_fill, &programs.k_spans, &programs.k_shade, &programs.k_out,
                                 &programs.k_edge, &programs.k_from_tex, &programs.vs_poly, &programs.fs_poly}) {
      words.emplace_back(code->code, code->code + code->bytes / 4);
      // Word 2 of a SPIR-V header is the generator; it does not affect what the program does.
      if (words.back().size() > 2) words.back()[2] = stamp;
      code->code = words.back().data();
    }
  }
};

}  // namespace

// A null device means making one, which the back-end then owns. Returns null on any failure, with
// a message.
std::unique_ptr<gpu3d> gpu3d_create_sdl_gpu(SDL_GPUDevice* device, const gpu3d_programs& given) {
  const auto t0 = clock_type::now();
  std::unique_ptr<cold_copies> cold;
  if (std::getenv("GPU3D_COLD")) cold = std::make_unique<cold_copies>(given);
  const gpu3d_programs& programs = cold ? cold->programs : given;
  const bool owned = device == nullptr;
  if (owned) device = sdl_gpu::make_device();
  if (!device) {
    say("gpu3d: no GPU device here (%s)\n", sdl_error());
    return nullptr;
  }
  if (!(SDL_GetGPUShaderFormats(device) & SDL_GPU_SHADERFORMAT_SPIRV)) {
    say("gpu3d: the GPU device takes no SPIR-V\n");
    if (owned) SDL_DestroyGPUDevice(device);
    return nullptr;
  }
  // From here the back-end's destructor destroys an owned device, so a failed build needs no
  // clean-up of its own.
  auto b = std::make_unique<gpu3d_sdl>(device, owned);
  if (!b->build(programs)) return nullptr;
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.0f", ms_since(t0));
  const std::string text = sdl_gpu::device_text(device);
  say("gpu3d: SDL_GPU on %s, its shaders ready in %s ms\n", text.c_str(), ms);
  return b;
}

// Only the first call starts a build; later ones return at once, whatever programs they bring.
// programs is kept by reference and must outlive the thread.
void gpu3d_sdl_gpu_prewarm(const gpu3d_programs& programs) {
  prewarm_state& p = prewarm();
  {
    std::lock_guard<std::mutex> lock(p.m);
    if (p.started) return;
    p.started = true;
    p.programs = &programs;
  }
  std::thread([&programs] {
    // Built without the lock, so other callers of the prewarm are not held at the mutex meanwhile.
    std::unique_ptr<gpu3d> b = gpu3d_create_sdl_gpu(nullptr, programs);
    prewarm_state& q = prewarm();
    std::lock_guard<std::mutex> lock(q.m);
    q.backend = std::move(b);
    // Set even when the build gave null; otherwise a waiting caller would wait for good.
    q.ready = true;
    q.cv.notify_all();
  }).detach();
}

// Returns the prewarmed back-end if it fits the renderer, else makes a new one. If a prewarm was
// started, it waits for that to end first.
std::unique_ptr<gpu3d> gpu3d_create_for_renderer(SDL_Renderer* renderer, const gpu3d_programs& programs) {
  SDL_GPUDevice* device = sdl_gpu::renderer_device(renderer);
  std::unique_ptr<gpu3d> warm;
  const gpu3d_programs* warm_programs = nullptr;
  {
    prewarm_state& p = prewarm();
    std::unique_lock<std::mutex> lock(p.m);
    if (p.started) {
      p.cv.wait(lock, [&] { return p.ready; });
      // Taken out once: a second call finds null here and makes its own.
      warm = std::move(p.backend);
      warm_programs = p.programs;
    }
  }
  // The prewarmed one is on a device of our own: right for every renderer
  // but SDL's GPU renderer, which has its own device.
  if (warm && !device && warm_programs == &programs) return warm;
  // Frees a back-end that does not fit, together with its device, before the new one is made.
  warm.reset();
  return gpu3d_create_sdl_gpu(device, programs);
}
