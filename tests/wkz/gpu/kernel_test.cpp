// Single kernels on hand-made buffers: the erase kernel's linear modes and
// its rectangle in 8-bit framebuffers, the end-code cuts of texture rows,
// and the post kernel's blend weights.
#include <gtest/gtest.h>

#include <cstring>

#include "compare.h"
#include "wkz/gpu/gpu_state.h"

namespace {

using wkz::gpu_renderer;
using wkz::tarv_quirks;
using namespace wkz_test;
namespace gpu = wkz::gpu;

// GPU work on one of the shared renderers' state, on buffers of the test's
// own that it releases.
struct bench {
  gpu_renderer::state& s = shared_renderer(false).inner();
  std::vector<gpu::buffer> made;
  ~bench() {
    for (gpu::buffer& b : made) s.release(b);
  }
  SDL_GPUBuffer* buffer(const std::vector<uint32_t>& words, bool writable) {
    made.emplace_back();
    EXPECT_TRUE(s.ensure_buffer(made.back(), words.size() * 4, writable));
    if (words.empty()) return made.back().b;
    // the upload holds its copy of the words: the caller's may be a temporary
    auto held = std::make_shared<const std::vector<uint32_t>>(words);
    s.uploads.push_back(gpu::upload{made.back().b, held->data(), uint32_t(words.size() * 4), held});
    return made.back().b;
  }
  SDL_GPUCommandBuffer* begin() {
    SDL_GPUCommandBuffer* cmd = nullptr;
    EXPECT_TRUE(s.run_uploads(cmd));
    return cmd;
  }
  void finish(SDL_GPUCommandBuffer* cmd) {
    SDL_GPUFence* f = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    ASSERT_NE(f, nullptr) << SDL_GetError();
    SDL_WaitForGPUFences(s.device, true, &f, 1);
    SDL_ReleaseGPUFence(s.device, f);
  }
  // Bytes of a buffer or a texture (w x h RGBA) read back.
  std::vector<uint32_t> read(SDL_GPUBuffer* b, SDL_GPUTexture* t, uint32_t words, uint32_t w = 0, uint32_t h = 0) {
    SDL_GPUTransferBufferCreateInfo ci{};
    ci.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
    ci.size = words * 4;
    SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(s.device, &ci);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(s.device);
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cmd);
    if (b) {
      SDL_GPUBufferRegion src{b, 0, words * 4};
      SDL_GPUTransferBufferLocation dst{tb, 0};
      SDL_DownloadFromGPUBuffer(pass, &src, &dst);
    } else {
      SDL_GPUTextureRegion src{};
      src.texture = t;
      src.w = w, src.h = h, src.d = 1;
      SDL_GPUTextureTransferInfo dst{};
      dst.transfer_buffer = tb;
      dst.pixels_per_row = w;
      dst.rows_per_layer = h;
      SDL_DownloadFromGPUTexture(pass, &src, &dst);
    }
    SDL_EndGPUCopyPass(pass);
    finish(cmd);
    const auto* p = static_cast<const uint32_t*>(SDL_MapGPUTransferBuffer(s.device, tb, false));
    std::vector<uint32_t> out(p, p + words);
    SDL_UnmapGPUTransferBuffer(s.device, tb);
    SDL_ReleaseGPUTransferBuffer(s.device, tb);
    return out;
  }
};

TEST(gpu_kernels, erase_linear_modes) {
  // Framebuffer cells (stamp << 16 | pixel) and cover cells side by side.
  const std::vector<uint32_t> fb = {0x00051111, 0x00052222, 0x00053333, 0x00004444, 0x00075555, 0x00066666};
  const std::vector<uint32_t> cover = {0x0005ABCD, 0x00040001, 0x00050000, 0x0000ABCD, 0x00070001, 0x00060002};
  struct row {
    uint32_t mode, count, split;
    std::vector<uint32_t> fb, cover;
  };
  const row rows[] = {
      {1, 5, 0, {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x00066666}, cover},
      {2, 6, 0, {0, 0, 0, 0, 0, 0}, cover},
      // Restamp: every cell to stamp 1; a cover cell kept only with its
      // framebuffer cell's non-zero stamp and a value; cells past the cover
      // size untouched.
      {3,
       6,
       5,
       {0x00011111, 0x00012222, 0x00013333, 0x00014444, 0x00015555, 0x00016666},
       {0x0001ABCD, 0, 0, 0, 0x00010001, 0x00060002}},
  };
  for (const row& r : rows) {
    bench b;
    SDL_GPUBuffer* f = b.buffer(fb, true);
    SDL_GPUBuffer* c = b.buffer(cover, true);
    SDL_GPUCommandBuffer* cmd = b.begin();
    b.s.clear(cmd, f, c, r.mode, r.count, r.split);
    b.finish(cmd);
    EXPECT_EQ(b.read(f, nullptr, 6), r.fb) << "mode " << r.mode;
    EXPECT_EQ(b.read(c, nullptr, 6), r.cover) << "mode " << r.mode;
  }
}

// An 8-bit framebuffer erased whole with 0x1234: byte pairs split by the
// PXU1 column's parity unless 8-bit framebuffers are written as words.
TEST(gpu_kernels, erase_rectangle_in_8_bit_framebuffers) {
  for (bool words : {false, true}) {
    gpu_renderer& g = shared_renderer(false);
    g.set_tarv_quirks(tarv_quirks::all(false));
    g.set_aspect(4.0 / 3.0);
    g.set_scale(2);
    wkz::frame_packet p;
    p.pxu2_regs.assign(256, 0);
    wkz::pxu1_event e;
    e.kind = wkz::pxu1_event::erase;
    e.framebuffer = 1;
    e.tv_mode = 1;
    e.erase_colour = 0x1234;
    e.erase_bottom_right = uint16_t(0x3F << 9 | 0xFF);
    p.events.push_back(e);
    tarv_quirks q = tarv_quirks::all(false);
    q.wide_8bit = words;
    g.set_tarv_quirks(q);
    g.apply(p, false);
    const std::vector<uint32_t> cells = g.read_framebuffer(1);
    const int s = 2, pitch = s << 10;
    ASSERT_GE(cells.size(), size_t(pitch) * 512);
    size_t wrong = 0;
    for (int y = 0; y < 2 * 256; ++y)
      for (int x = 0; x < s * 1008; ++x) {
        const uint32_t want = words ? 0x1234 : ((x / s) & 1) ? 0x34 : 0x12;
        wrong += cells[size_t(y) * pitch + x] != want;
      }
    EXPECT_EQ(wrong, 0u) << "words " << words;
    g.set_scale(1);
    g.set_tarv_quirks(tarv_quirks::all(false));
  }
}

TEST(gpu_kernels, end_code_cuts) {
  // Textured 3D polygons of a TARV list, 16 texels a row, one byte a texel
  // (colour mode 4: end code 255), three rows each.
  std::vector<uint8_t> vram(0x80000, 1);
  uint8_t* tex = &vram[0x1000];
  tex[16 + 9] = 255;                // row 1: one end code
  tex[32 + 2] = tex[32 + 5] = 255;  // row 2: the second at column 5
  tex[32 + 11] = 255;
  gpu::v1command c{};
  c.type = 4;
  c.flags = gpu::f_end_codes;
  c.width = 16;
  c.height = 3;
  c.srca = 0x1000;
  c.pmod = 4 << 3;
  std::vector<gpu::v1command> cmds = {c, c, c};
  cmds[1].dir = 1;        // flipped: scanned from the right
  cmds[2].pmod = 6 << 3;  // colour mode 6 never stops a row
  for (uint32_t i = 0; i < 3; ++i) cmds[i].cut_base = 3 * i;
  std::vector<uint32_t> vwords(vram.size() / 4), cwords(cmds.size() * sizeof(gpu::v1command) / 4);
  std::memcpy(vwords.data(), vram.data(), vram.size());
  std::memcpy(cwords.data(), cmds.data(), cmds.size() * sizeof(gpu::v1command));
  bench b;
  SDL_GPUBuffer* v = b.buffer(vwords, false);
  SDL_GPUBuffer* k = b.buffer(cwords, false);
  SDL_GPUBuffer* cuts = b.buffer(std::vector<uint32_t>(9, 0xDEAD), true);
  gpu::v1params p;
  p.first = 0;
  p.last = 3;
  p.count = 9;
  SDL_GPUCommandBuffer* cmd = b.begin();
  b.s.dispatch_linear(cmd, gpu::p_cuts, {v, k}, {cuts}, &p, sizeof p, 9);
  b.finish(cmd);
  const std::vector<uint32_t> got = b.read(cuts, nullptr, 9);
  const std::vector<int32_t> want = {16, 16, 5, -1, -1, 5, 16, 16, 16};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(int32_t(got[i]), want[i]) << "row " << i;
}

TEST(gpu_kernels, post_blend_weights) {
  // A 4 x 3 picture at scale 1; marked pixels (top byte set) blend with the
  // neighbours their cover word weighs (left, right, up, down nibbles).
  const uint32_t M = 0xFF000000;
  const std::vector<uint32_t> post = {M | 0x102030, 0x405060, 0x708090, 0xA0B0C0, 0x200000,     M | 0x00FF00,
                                      0x600000,     0,        0,        0,        M | 0x0000F0, M | 0x123456};
  const std::vector<uint32_t> cover = {0xF000, 0,      0,      0xFFFF,  // left weight off the picture; unmarked
                                       0,      0x8800, 0,      0,       // halves of left and right
                                       0,      0,      0x0050, 0};      // 5/15 of the pixel above; no weights
  gpu::frame_head h{};
  h.scale = 1;
  h.out_width = 4;
  h.out_height = 3;
  h.sprite.fb_width = 4;
  h.sprite.fb_height = 3;
  std::vector<uint32_t> head(sizeof h / 4);
  std::memcpy(head.data(), &h, sizeof h);
  bench b;
  SDL_GPUBuffer* fd = b.buffer(head, false);
  SDL_GPUBuffer* pb = b.buffer(post, false);
  SDL_GPUBuffer* cb = b.buffer(cover, false);
  SDL_GPUTextureCreateInfo ti{};
  ti.type = SDL_GPU_TEXTURETYPE_2D;
  ti.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  ti.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COMPUTE_STORAGE_WRITE;
  ti.width = 4, ti.height = 3, ti.layer_count_or_depth = 1, ti.num_levels = 1;
  SDL_GPUTexture* t = SDL_CreateGPUTexture(b.s.device, &ti);
  ASSERT_NE(t, nullptr) << SDL_GetError();
  // The compose pass's picture: every pixel 0x0A0B0C (RGBA bytes).
  SDL_GPUTransferBufferCreateInfo ci{};
  ci.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  ci.size = 48;
  SDL_GPUTransferBuffer* up = SDL_CreateGPUTransferBuffer(b.s.device, &ci);
  auto* m = static_cast<uint32_t*>(SDL_MapGPUTransferBuffer(b.s.device, up, false));
  for (int i = 0; i < 12; ++i) m[i] = 0xFF0C0B0A;
  SDL_UnmapGPUTransferBuffer(b.s.device, up);
  SDL_GPUCommandBuffer* cmd = b.begin();
  SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureTransferInfo src{};
  src.transfer_buffer = up;
  src.pixels_per_row = 4;
  src.rows_per_layer = 3;
  SDL_GPUTextureRegion dst{};
  dst.texture = t;
  dst.w = 4, dst.h = 3, dst.d = 1;
  SDL_UploadToGPUTexture(pass, &src, &dst, false);
  SDL_EndGPUCopyPass(pass);
  SDL_GPUBuffer* none = b.s.dummy_ro.b;
  b.s.dispatch(cmd, gpu::p_post, t, {fd, none, none, none, pb, none, cb}, {}, nullptr, 0, 1, 1, 1);
  b.finish(cmd);
  std::vector<uint32_t> rgba = b.read(nullptr, t, 12, 4, 3);
  SDL_ReleaseGPUTransferBuffer(b.s.device, up);
  SDL_ReleaseGPUTexture(b.s.device, t);
  auto rgb = [](uint32_t v) { return (v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF); };
  const uint32_t kept = 0x0A0B0C;
  // (1, 1): (8 x 32 + 8 x 96 + 8) / 16 = 64 red; (2, 2): (10 x own + 5 x above + 7) / 15.
  const std::vector<uint32_t> want = {kept, kept, kept, kept, kept, 0x400000, kept, kept, kept, kept, 0x2000A0, kept};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(rgb(rgba[i]), want[i]) << "pixel " << i;
}

}  // namespace
