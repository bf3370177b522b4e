/*
 * Sends a picture in memory through a fragment shader and writes the result back over it. The
 * constructor makes the pipeline and sampler once. apply packs the rows into an upload buffer,
 * records upload, draw and download in one command buffer, waits for the GPU and unpacks the rows.
 * Textures and transfer buffers stay between calls and are shared by them, so one apply must end
 * before the next begins.
 */
#include "frame/colour_shader.h"

#include <cstring>

#include "colour_spv.h"
#include "whole_spv.h"

namespace {
constexpr SDL_GPUTextureFormat picture_format = SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM;  // 0xAARRGGBB words
}

// Every failure here leaves pipeline_ null, which is what ready() tests.
colour_shader::colour_shader(SDL_GPUDevice* device) : dev_(device) {
  if (!dev_ || !(SDL_GetGPUShaderFormats(dev_) & SDL_GPU_SHADERFORMAT_SPIRV)) return;
  SDL_GPUShader* vs = sdl_gpu::stage_shader(dev_, SDL_GPU_SHADERSTAGE_VERTEX, ZK_SPIRV(whole_spv), 0, 0, 0);
  SDL_GPUShader* fs = sdl_gpu::stage_shader(dev_, SDL_GPU_SHADERSTAGE_FRAGMENT, ZK_SPIRV(colour_spv), 1, 0, 1);
  if (vs && fs) {
    SDL_GPUColorTargetDescription target{};
    target.format = picture_format;
    SDL_GPUGraphicsPipelineCreateInfo ci{};
    ci.vertex_shader = vs;
    ci.fragment_shader = fs;
    ci.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    ci.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    ci.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    ci.target_info.color_target_descriptions = &target;
    ci.target_info.num_color_targets = 1;
    pipeline_ = SDL_CreateGPUGraphicsPipeline(dev_, &ci);
  }
  if (vs) SDL_ReleaseGPUShader(dev_, vs);
  if (fs) SDL_ReleaseGPUShader(dev_, fs);
  SDL_GPUSamplerCreateInfo si{};
  // Source and target have the same size, so nearest filtering hands each pixel over unblended.
  si.min_filter = si.mag_filter = SDL_GPU_FILTER_NEAREST;
  si.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
  si.address_mode_u = si.address_mode_v = si.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  if (pipeline_) sampler_ = SDL_CreateGPUSampler(dev_, &si);
  // ready() looks at the pipeline alone, so without a sampler the pipeline has to go too.
  if (!sampler_ && pipeline_) {
    SDL_ReleaseGPUGraphicsPipeline(dev_, pipeline_);
    pipeline_ = nullptr;
  }
}

colour_shader::~colour_shader() {
  if (!dev_) return;
  for (SDL_GPUTexture* t : {source_, target_})
    if (t) SDL_ReleaseGPUTexture(dev_, t);
  up_.release(dev_);
  down_.release(dev_);
  if (sampler_) SDL_ReleaseGPUSampler(dev_, sampler_);
  if (pipeline_) SDL_ReleaseGPUGraphicsPipeline(dev_, pipeline_);
}

// The size is noted only once both textures exist. After a failure it stays 0 x 0, which no valid
// request matches, so the next call releases what was made and tries again.
bool colour_shader::textures(int w, int h) {
  if (source_ && w == w_ && h == h_) return true;
  for (SDL_GPUTexture** t : {&source_, &target_}) {
    if (*t) SDL_ReleaseGPUTexture(dev_, *t);
    *t = nullptr;
  }
  w_ = h_ = 0;
  source_ = sdl_gpu::texture_2d(dev_, picture_format, SDL_GPU_TEXTUREUSAGE_SAMPLER, w, h);
  target_ = sdl_gpu::texture_2d(dev_, picture_format, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, w, h);
  if (!source_ || !target_) return false;
  w_ = w, h_ = h;
  return true;
}

bool colour_shader::apply(uint32_t* pixels, int w, int h, int pitch, const float (&u)[3][4]) {
  if (!ready() || !pixels || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
  // The limits above keep this within 32 bits: 16384 x 16384 x 4 is 1073741824.
  const uint32_t bytes = uint32_t(w) * uint32_t(h) * 4;
  if (!textures(w, h) || !up_.fit(dev_, bytes) || !down_.fit(dev_, bytes)) return false;
  auto* up = static_cast<uint32_t*>(SDL_MapGPUTransferBuffer(dev_, up_.t, true));
  if (!up) return false;
  // The buffer's rows have no gaps: with w 320 and pitch 384, row 2 goes from pixel 768 to word
  // 640.
  for (int y = 0; y < h; ++y)
    std::memcpy(up + size_t(y) * size_t(w), pixels + size_t(y) * size_t(pitch), size_t(w) * 4);
  SDL_UnmapGPUTransferBuffer(dev_, up_.t);
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(dev_);
  if (!cmd) return false;
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureTransferInfo from{up_.t, 0, Uint32(w), Uint32(h)};
  SDL_GPUTextureRegion to{};
  to.texture = source_;
  to.w = Uint32(w), to.h = Uint32(h), to.d = 1;
  SDL_UploadToGPUTexture(copy, &from, &to, false);
  SDL_EndGPUCopyPass(copy);
  SDL_GPUColorTargetInfo target{};
  target.texture = target_;
  target.load_op = SDL_GPU_LOADOP_DONT_CARE;
  target.store_op = SDL_GPU_STOREOP_STORE;
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &target, 1, nullptr);
  SDL_BindGPUGraphicsPipeline(pass, pipeline_);
  const SDL_GPUTextureSamplerBinding picture{source_, sampler_};
  SDL_BindGPUFragmentSamplers(pass, 0, &picture, 1);
  // u is a reference to the array, so sizeof gives its full 48 bytes, not a pointer's size.
  SDL_PushGPUFragmentUniformData(cmd, 0, u, sizeof u);
  SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
  SDL_EndGPURenderPass(pass);
  copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureRegion back{};
  back.texture = target_;
  back.w = Uint32(w), back.h = Uint32(h), back.d = 1;
  SDL_GPUTextureTransferInfo into{down_.t, 0, Uint32(w), Uint32(h)};
  SDL_DownloadFromGPUTexture(copy, &back, &into);
  SDL_EndGPUCopyPass(copy);
  // The downloaded pixels are in the buffer only after this fence signals.
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  if (!fence) return false;
  const bool done = SDL_WaitForGPUFences(dev_, true, &fence, 1);
  SDL_ReleaseGPUFence(dev_, fence);
  if (!done) return false;
  // No cycling here: that could map fresh memory instead of the downloaded picture.
  const auto* out = static_cast<const uint32_t*>(SDL_MapGPUTransferBuffer(dev_, down_.t, false));
  if (!out) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels + size_t(y) * size_t(pitch), out + size_t(y) * size_t(w), size_t(w) * 4);
  SDL_UnmapGPUTransferBuffer(dev_, down_.t);
  return true;
}
