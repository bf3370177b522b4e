// The picture texture: the GPU renderer's output or the CPU renderer's
// pixels, through the colour pass, with the widescreen sides filled.
#include <SDL3/SDL.h>

#include <cstring>

#include "pello/session.h"

namespace pello {

namespace {

// Gives null when SDL can't make the texture, and the callers test for it. Blending is off, so the
// alpha byte of the pixels has no effect.
SDL_Texture* make_texture(SDL_Renderer* r, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h) {
  SDL_Texture* t = SDL_CreateTexture(r, format, access, w, h);
  if (t) {
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_LINEAR);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  }
  return t;
}

}  // namespace

// colour_key holds the values used by the last upload_picture, so this turns false again once the
// picture has been uploaded with the new ones.
bool session::colours_changed() const {
  return colour_key[0] != settings.crt_colours || colour_key[1] != settings.brightness ||
         colour_key[2] != settings.gamma;
}

// The picture's pixels through the colour pass into the CPU texture.
bool session::upload_picture(const uint32_t* pixels, int w, int h) {
  // With no pixels nothing is touched: the old texture and colour key stay.
  if (!pixels || w <= 0 || h <= 0) return false;
  colour_key[0] = settings.crt_colours, colour_key[1] = settings.brightness, colour_key[2] = settings.gamma;
  const uint32_t* source = pixels;
  if (colours.prepare(settings.crt_colours, settings.brightness, settings.gamma)) {
    // The colour pass works in place, so it gets a copy. The board's pixels must keep their own
    // colours, or a later recolouring would start from colours already changed.
    colour_pixels.assign(pixels, pixels + size_t(w) * size_t(h));
    colours.apply_all(colour_pixels.data(), w, h, w);
    source = colour_pixels.data();
  }
  // The texture is kept while the size stays the same. One that couldn't be made leaves a null
  // pointer, so the next upload tries again.
  if (!pic.cpu_texture || pic.cpu_w != w || pic.cpu_h != h) {
    if (pic.cpu_texture) SDL_DestroyTexture(pic.cpu_texture);
    // The pointer is only compared here, not used: a picture that was this texture must not
    // outlive it.
    if (pic.picture == pic.cpu_texture) pic.picture = nullptr;
    pic.cpu_texture = make_texture(win.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    pic.cpu_w = w, pic.cpu_h = h;
  }
  if (!pic.cpu_texture) return false;
  // The pitch is in bytes, four to a pixel.
  SDL_UpdateTexture(pic.cpu_texture, nullptr, source, w * 4);
  return true;
}

// Makes pic.picture from the board's newest picture. A GPU texture is wrapped or read back,
// depending on the SDL version; without one, the CPU's pixels are uploaded. picture_is_raw tells
// the rest whether the picture went through upload_picture, and so whether it can take the
// colours.
void session::update_picture_texture() {
  int w = 0, h = 0;
  uint64_t generation = 0;
  SDL_GPUTexture* gpu = board->gpu_picture(&w, &h, &generation);
  if (gpu) {
#if SDL_VERSION_ATLEAST(3, 3, 0)
    // A new generation means new GPU textures. Our wrappers of the old ones are destroyed before
    // the board is told that it may let those go.
    if (generation != pic.gpu_generation) {
      for (auto& wr : pic.gpu_wraps) SDL_DestroyTexture(wr.texture);
      pic.gpu_wraps.clear();
      pic.gpu_generation = generation;
      board->gpu_presented(generation);  // the older textures may go
    }
    // One wrapper is kept for each GPU texture, so a texture that comes round again needs no new
    // SDL texture.
    SDL_Texture* found = nullptr;
    for (auto& wr : pic.gpu_wraps)
      if (wr.gpu == gpu) found = wr.texture;
    if (!found) {
      SDL_PropertiesID p = SDL_CreateProperties();
      SDL_SetNumberProperty(p, SDL_PROP_TEXTURE_CREATE_FORMAT_NUMBER, SDL_PIXELFORMAT_ABGR8888);
      SDL_SetNumberProperty(p, SDL_PROP_TEXTURE_CREATE_ACCESS_NUMBER, SDL_TEXTUREACCESS_STATIC);
      SDL_SetNumberProperty(p, SDL_PROP_TEXTURE_CREATE_WIDTH_NUMBER, w);
      SDL_SetNumberProperty(p, SDL_PROP_TEXTURE_CREATE_HEIGHT_NUMBER, h);
      SDL_SetPointerProperty(p, "SDL.texture.create.gpu.texture", gpu);
      found = SDL_CreateTextureWithProperties(win.renderer, p);
      // Destroyed whether or not the texture was made, since SDL doesn't need the properties after
      // the call.
      SDL_DestroyProperties(p);
      if (!found) {
        say(std::string("Pello: the GPU's picture as a texture: ") + SDL_GetError() + "\n");
        return;
      }
      SDL_SetTextureScaleMode(found, SDL_SCALEMODE_LINEAR);
      SDL_SetTextureBlendMode(found, SDL_BLENDMODE_NONE);
      pic.gpu_wraps.push_back({gpu, found});
    }
    pic.picture = found;
    picture_is_raw = false;
#else
    // SDL 3.2 can't draw another device's texture: the GPU's picture comes
    // back to the CPU texture (and through the colour pass on the way).
    board->gpu_presented(generation);  // nothing of the GPU's textures is kept
    int sw = 0, sh = 0;
    const std::vector<uint32_t> shot = board->screenshot(&sw, &sh);
    // A failed upload leaves the picture shown before in place.
    if (!upload_picture(shot.data(), sw, sh)) return;
    pic.picture = pic.cpu_texture;
    picture_is_raw = true;
#endif
  } else {
    const uint32_t* pixels = board->cpu_picture(&w, &h);
    if (upload_picture(pixels, w, h)) {
      pic.picture = pic.cpu_texture;
      picture_is_raw = true;
    }
    if (!pic.picture) return;
  }
  fill_sides();
}

// The board keeps its newest picture until the next one is made on this
// thread, so the picture shown can take new colours again from it.
void session::recolour_picture() {
  // A wrapped GPU texture never went through the colour pass, so there is nothing to do again for
  // it.
  if (picture_is_raw) update_picture_texture();
}

// Fills the sides of a widescreen picture in a second texture, because a texture can't be read and
// drawn into at once, and then makes that one the picture. The limit lies 0.001 above 4/3, so a
// 4:3 picture with a rounding error is left alone.
void session::fill_sides() {
  if (!pic.picture || options.aspect <= 1.3343333333333331) return;
  float fw = 0, fh = 0;
  SDL_GetTextureSize(pic.picture, &fw, &fh);
  const int W = int(fw), H = int(fh);
  const bool tiled = board->map_match_a();
  // The tiled match wins when both hold. With neither, or with nothing to copy, the picture stays
  // as it is.
  const bool plain = !tiled && board->map_match_b();
  if (!tiled && !plain) return;
  const std::vector<side_copy> copies = tiled ? tiled_side_copies(W, H) : std::vector<side_copy>{};
  const plain_sides sides = plain ? plain_side_rects(W, H) : plain_sides{};
  if (tiled ? copies.empty() : !sides.ok) return;
  if (!pic.side_texture || pic.side_w != W || pic.side_h != H) {
    if (pic.side_texture) SDL_DestroyTexture(pic.side_texture);
    pic.side_texture = make_texture(win.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, W, H);
    pic.side_w = W, pic.side_h = H;
  }
  if (!pic.side_texture) return;
  SDL_Renderer* r = win.renderer;
  // The target is put back at the end: recolouring calls this in the middle of draw_and_present,
  // whose next drawing must go to the window.
  SDL_Texture* target = SDL_GetRenderTarget(r);
  SDL_Texture* source = pic.picture;
  SDL_SetRenderTarget(r, pic.side_texture);
  // The whole picture goes in first, over what the texture held from the last one; the sides are
  // then drawn on top.
  SDL_RenderTexture(r, source, nullptr, nullptr);
  if (tiled) {
    for (const side_copy& c : copies) SDL_RenderTexture(r, source, &c.from, &c.to);
  } else {
    // Nearest sampling keeps the stretched source rectangle from mixing with the pixels beside it.
    // Linear is set again afterwards, because the same texture is drawn scaled later.
    SDL_SetTextureScaleMode(source, SDL_SCALEMODE_NEAREST);
    SDL_RenderTexture(r, source, &sides.pixel, &sides.left);
    if (sides.right.w > 0) SDL_RenderTexture(r, source, &sides.pixel, &sides.right);
    SDL_SetTextureScaleMode(source, SDL_SCALEMODE_LINEAR);
  }
  SDL_SetRenderTarget(r, target);
  pic.picture = pic.side_texture;
}

// Must run while the renderer still exists, since the textures are destroyed with it; shutdown
// calls it before closing the window.
void session::release_textures() {
  pic.release();
  glass.release();
}

}  // namespace pello
