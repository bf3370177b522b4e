/*
 * Connects RmlUi to SDL: one class answers its calls for time, cursors, clipboard and text input,
 * the other draws its geometry and textures through an SDL_Renderer. The constructor of the second
 * settles from the renderer's name whether colours are straight or premultiplied, and vertices,
 * textures and blend mode must all follow that choice. Picture files pass through
 * menu_load_surface, which checks kind and size before decoding. stb_image is compiled privately
 * here, with its allocations sent to the bounded functions.
 */
#include "menu/sdl_backends.h"

#include "base/png.h"

// The decoder's allocations held to the picture's bound, and only for the
// kinds of file the menu's pictures are.
#define STBI_MALLOC(bytes) bounded_malloc(bytes)
// The three macros belong together and must come before the include: stb_image won't compile with
// only some of them, and a block has to be freed by the partner of what allocated it.
#define STBI_REALLOC(p, bytes) bounded_realloc(p, bytes)
#define STBI_FREE(p) bounded_free(p)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstring>
#include <string>

#include "menu/menu.h"

namespace {
// A view of RmlUi's own arrays, not a copy. RmlUi keeps the vertices and indices alive until it
// releases the geometry, so releasing deletes this record alone.
struct geometry {
  const Rml::Vertex* vertices;
  int vertex_count;
  const int* indices;
  int index_count;
};
}  // namespace

SystemInterface_SDL::SystemInterface_SDL(SDL_Window* w) : window(w) {
  RMLUI_ASSERT(w && "Please provide a valid SDL window to the SDL system interface");
  // Creating a system cursor can fail and give null, which is why the destructor and
  // SetMouseCursor test each one before use.
  cursor_default = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_DEFAULT);
  cursor_move = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_MOVE);
  cursor_pointer = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_POINTER);
  cursor_resize = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NWSE_RESIZE);
  cursor_cross = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
  cursor_text = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_TEXT);
  cursor_unavailable = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NOT_ALLOWED);
}

SystemInterface_SDL::~SystemInterface_SDL() {
  for (SDL_Cursor* c :
       {cursor_default, cursor_move, cursor_pointer, cursor_resize, cursor_cross, cursor_text, cursor_unavailable})
    if (c) SDL_DestroyCursor(c);
}

// The clock starts at the first call, so that call returns about 0. A frequency of 0 is turned
// into 1 to keep the division valid.
double SystemInterface_SDL::GetElapsedTime() {
  if (!started_) {
    started_ = true;
    start_ = SDL_GetPerformanceCounter();
    freq_ = SDL_GetPerformanceFrequency();
    if (!freq_) freq_ = 1;
  }
  // The ticks are subtracted as integers before the conversion, so a large counter value costs no
  // precision.
  return double(SDL_GetPerformanceCounter() - start_) / double(freq_);
}

// An unknown name gives null, and SetMouseCursor then leaves the current cursor in place.
SDL_Cursor* SystemInterface_SDL::cursor_for(const Rml::String& name) const {
  if (name.empty() || name == "arrow") return cursor_default;
  if (name == "move") return cursor_move;
  if (name == "pointer") return cursor_pointer;
  if (name == "resize") return cursor_resize;
  if (name == "cross") return cursor_cross;
  if (name == "text") return cursor_text;
  if (name == "unavailable") return cursor_unavailable;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // covers all the scroll cursor names.
  if (name.rfind("rmlui-scroll", 0) == 0) return cursor_move;
  return nullptr;
}

void SystemInterface_SDL::SetMouseCursor(const Rml::String& name) {
  if (SDL_Cursor* c = cursor_for(name)) SDL_SetCursor(c);
}

void SystemInterface_SDL::SetClipboardText(const Rml::String& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterface_SDL::GetClipboardText(Rml::String& text) {
  // SDL hands over an allocated string, so it is copied before SDL_free. A null result becomes an
  // empty text.
  char* t = SDL_GetClipboardText();
  text = t ? t : "";
  SDL_free(t);
}

// The area, one pixel wide at the caret, tells SDL where the text is being typed, so that an input
// method can place its window there. It is set before text input starts.
void SystemInterface_SDL::ActivateKeyboard(Rml::Vector2f caret, float line_height) {
  SDL_Rect r{int(caret.x), int(caret.y), 1, int(line_height)};
  SDL_SetTextInputArea(window, &r, 0);
  SDL_StartTextInput(window);
}

void SystemInterface_SDL::DeactivateKeyboard() { SDL_StopTextInput(window); }

// ------------------------------------------------------------------ render

RenderInterface_SDL::RenderInterface_SDL(SDL_Renderer* r) : renderer(r) {
  // RmlUi works in premultiplied colours. SDL's software renderer is given straight alpha instead,
  // and the others keep the premultiplied form. With no renderer the name is null and
  // premultiplied is chosen.
  const char* name = r ? SDL_GetRendererName(r) : nullptr;
  straight_alpha = name && std::strcmp(name, "software") == 0;
  blend_mode = straight_alpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_BLEND_PREMULTIPLIED;
}

RenderInterface_SDL::~RenderInterface_SDL() { delete[] vertex_scratch; }

Rml::CompiledGeometryHandle RenderInterface_SDL::CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                                 Rml::Span<const int> indices) {
  auto* g = new geometry{vertices.data(), int(vertices.size()), indices.data(), int(indices.size())};
  return reinterpret_cast<Rml::CompiledGeometryHandle>(g);
}

void RenderInterface_SDL::ReleaseGeometry(Rml::CompiledGeometryHandle h) { delete reinterpret_cast<geometry*>(h); }

SDL_Vertex RenderInterface_SDL::convert(const Rml::Vertex& v, Rml::Vector2f t) const {
  SDL_Vertex o;
  o.position = {v.position.x + t.x, v.position.y + t.y};
  o.tex_coord = {v.tex_coord.x, v.tex_coord.y};
  const auto& c = v.colour;
  // The vertex colour arrives premultiplied, so straight alpha needs it divided back: red 64 at
  // alpha 128 becomes 0.5, where the other branch gives 0.25. fmin holds a colour larger than its
  // alpha to 1, and alpha 0 is handled apart because it can't be divided by.
  if (straight_alpha) {
    float a = c.alpha;
    if (c.alpha) {
      o.color = {std::fmin(1.0f, c.red / a), std::fmin(1.0f, c.green / a), std::fmin(1.0f, c.blue / a), a / 255.0f};
    } else {
      o.color = {0, 0, 0, 0};
    }
  } else {
    o.color = {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f};
  }
  return o;
}

// Gives the triangles one winding by swapping the last two corners where the cross product is
// negative. For (0,0), (0,1), (1,0) it is -1, so the order becomes first, third, second. Flat
// triangles keep their order, and indices left over after the last full triangle are copied as
// they are. The translation can be ignored, since moving a triangle doesn't change its winding.
void RenderInterface_SDL::rewind(const Rml::Vertex* v, const int* idx, int count, std::vector<int>& out) {
  out.resize(size_t(count));
  int i = 0;
  for (; i + 2 < count; i += 3) {
    int i0 = idx[i], i1 = idx[i + 1], i2 = idx[i + 2];
    const auto &p0 = v[i0].position, &p1 = v[i1].position, &p2 = v[i2].position;
    float cross = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    out[size_t(i)] = i0;
    out[size_t(i) + 1] = cross < 0 ? i2 : i1;
    out[size_t(i) + 2] = cross < 0 ? i1 : i2;
  }
  for (; i < count; ++i) out[size_t(i)] = idx[i];
}

void RenderInterface_SDL::RenderGeometry(Rml::CompiledGeometryHandle h, Rml::Vector2f t, Rml::TextureHandle tex) {
  auto* g = reinterpret_cast<geometry*>(h);
  if (!g || g->vertex_count <= 0) return;
  // The scratch array grows by half more than needed, 100 vertices making room for 150, so
  // slightly larger geometry doesn't allocate again. The old contents needn't be kept: the loop
  // below rewrites each vertex that is drawn.
  if (vertex_capacity < g->vertex_count) {
    delete[] vertex_scratch;
    vertex_capacity = int(g->vertex_count * 3 / 2);
    if (vertex_capacity < g->vertex_count) vertex_capacity = g->vertex_count;
    vertex_scratch = new SDL_Vertex[size_t(vertex_capacity)];
  }
  for (int i = 0; i < g->vertex_count; ++i) vertex_scratch[i] = convert(g->vertices[i], t);
  const int* indices = g->indices;
  // Only untextured triangles on the straight-alpha path are rewound; the rest use RmlUi's indices
  // directly. The rewound list goes into a member vector, so its memory is reused from call to
  // call.
  if (straight_alpha && !tex && g->index_count >= 3) {
    rewind(g->vertices, g->indices, g->index_count, index_scratch);
    indices = index_scratch.data();
  }
  SDL_RenderGeometry(renderer, reinterpret_cast<SDL_Texture*>(tex), vertex_scratch, g->vertex_count, indices,
                     g->index_count);
}

// Returns an RGBA surface that the caller must destroy, or null. The reason goes to why if one is
// given, but some failures, such as a file over the size limit, leave it untouched, so callers
// must test the surface and not the text.
SDL_Surface* menu_load_surface(const void* bytes, size_t size, std::string* why) {
  int w = 0, h = 0, n = 0;
  if (size > menu_image_max_file) return nullptr;
  const auto* data = static_cast<const stbi_uc*>(bytes);
  // Another kind of picture is refused unread: some cost many times their
  // picture's memory from a small file.
  if (const std::string kind = size ? picture_format_refusal(data, size, {"PNG", "BMP"}) : ""; !kind.empty()) {
    if (why) *why = kind;
    return nullptr;
  }
  // The size from the header (a PNG's also when the decoder won't size it),
  // and a PNG's data held to it, before anything is decoded.
  std::string refused;
  // Reads the header only. Its width and height decide the limits below and the memory the decoder
  // is allowed.
  const bool sized = size && stbi_info_from_memory(data, int(size), &w, &h, &n);
  if (!size)
    refused = "the file is empty";
  else if (!sized)
    refused = decoder_refusal(stbi_failure_reason(), 0, 0);
  // A PNG that the decoder won't size is still measured from its header, so one that is too large
  // is refused with its dimensions and not with the decoder's reason. Otherwise that earlier
  // reason stands.
  if (size && (sized || png_header_size(data, size, w, h))) {
    if (w > menu_image_max_side || h > menu_image_max_side || int64_t(w) * h > menu_image_max_pixels)
      refused = std::to_string(w) + "x" + std::to_string(h) + ", larger than a menu's picture (at most " +
                std::to_string(menu_image_max_side) + " a side, " + std::to_string(menu_image_max_pixels) + " pixels)";
    else if (sized)
      refused = png_refusal(data, size);
  }
  if (!refused.empty()) {
    if (why) *why = refused;
    return nullptr;
  }
  // Kept because the decoder writes its own result into w and h.
  const int header_w = w, header_h = h;
  stbi_uc* px = nullptr;
  {
    // The braces limit the bound to the decoding. The 4 asks for RGBA whatever number of channels
    // the file has, which is what the row copy below counts on.
    const decoder_bound bound(decoder_allocation_bound(w, h, size));
    px = stbi_load_from_memory(data, int(size), &w, &h, &n, 4);
  }
  if (!px) {
    if (why) *why = decoder_refusal(stbi_failure_reason(), header_w, header_h);
    return nullptr;
  }
  // The checks and the memory bound rested on the header's size, so a picture that decodes to
  // another one is refused.
  if (w != header_w || h != header_h) {
    stbi_image_free(px);
    if (why)
      *why = "it decodes to " + std::to_string(w) + "x" + std::to_string(h) + ", not the " + std::to_string(header_w) +
             "x" + std::to_string(header_h) + " of its header";
    return nullptr;
  }
  SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
  if (s) {
    // Copied row by row, because a surface's pitch may be larger than the width times 4.
    for (int y = 0; y < h; ++y)
      std::memcpy(static_cast<unsigned char*>(s->pixels) + size_t(y) * size_t(s->pitch), px + size_t(y) * size_t(w) * 4,
                  size_t(w) * 4);
  }
  stbi_image_free(px);
  return s;
}

// A result of 0 tells RmlUi that there is no texture. The file is closed on each path once it has
// been opened, before any decoding.
Rml::TextureHandle RenderInterface_SDL::LoadTexture(Rml::Vector2i& dims, const Rml::String& source) {
  Rml::FileInterface* fi = Rml::GetFileInterface();
  if (!fi) return 0;
  Rml::FileHandle f = fi->Open(source);
  if (!f) return 0;
  fi->Seek(f, 0, SEEK_END);
  // The position at the end of the file is its size, checked against the limit before a buffer of
  // that size is allocated.
  size_t size = fi->Tell(f);
  fi->Seek(f, 0, SEEK_SET);
  if (size > menu_image_max_file) {
    fi->Close(f);
    menu_log("menu: %s is larger than %zu MB: not shown", source.c_str(), menu_image_max_file >> 20);
    return 0;
  }
  std::vector<unsigned char> bytes(size);
  // An empty file skips the read and goes on to menu_load_surface, which refuses it with a reason
  // for the log.
  size_t got = size ? fi->Read(bytes.data(), size, f) : 0;
  fi->Close(f);
  if (got != size) {
    menu_log("menu: %s: %zu of its %zu bytes read: not shown", source.c_str(), got, size);
    return 0;
  }
  std::string why;
  SDL_Surface* s = menu_load_surface(bytes.data(), bytes.size(), &why);
  if (!why.empty()) menu_log("menu: %s: %s: not shown", source.c_str(), why.c_str());
  if (!s) return 0;
  // The loop below needs four bytes a pixel with alpha in the last. Red and blue are treated alike
  // there, so either order will do; other formats are converted first.
  if (s->format != SDL_PIXELFORMAT_RGBA32 && s->format != SDL_PIXELFORMAT_BGRA32) {
    SDL_Surface* c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(s);
    if (!c) return 0;
    s = c;
  }
  // Files hold straight alpha, so the premultiplied path scales each colour: 200 at alpha 128
  // becomes 200 * 128 / 255 = 100. The straight path uses the pixels as they are.
  if (!straight_alpha) {
    for (int y = 0; y < s->h; ++y) {
      unsigned char* p = static_cast<unsigned char*>(s->pixels) + size_t(y) * size_t(s->pitch);
      for (int x = 0; x < s->w; ++x, p += 4) {
        unsigned a = p[3];
        p[0] = (unsigned char)(p[0] * a / 255);
        p[1] = (unsigned char)(p[1] * a / 255);
        p[2] = (unsigned char)(p[2] * a / 255);
      }
    }
  }
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
  dims = {s->w, s->h};
  SDL_DestroySurface(s);
  if (!t) return 0;
  // Textured geometry is blended by the texture's own mode, so it has to match the form of the
  // pixels just uploaded.
  SDL_SetTextureBlendMode(t, blend_mode);
  return reinterpret_cast<Rml::TextureHandle>(t);
}

// The reverse of LoadTexture: RmlUi's generated pixels are already premultiplied, so here it is
// the straight-alpha path that has to convert them, in a copy, as the source is const.
Rml::TextureHandle RenderInterface_SDL::GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i d) {
  RMLUI_ASSERT(source.data() && source.size() == size_t(d.x * d.y * 4));
  // Repeats the assertion's check for builds without assertions, and multiplies in size_t so that
  // large sides don't overflow an int.
  if (!source.data() || d.x <= 0 || d.y <= 0 || source.size() != size_t(d.x) * size_t(d.y) * 4) return 0;
  std::vector<Rml::byte> copy;
  const Rml::byte* px = source.data();
  if (straight_alpha) {
    copy.assign(source.begin(), source.end());
    for (size_t i = 0; i < copy.size(); i += 4) {
      unsigned a = copy[i + 3];
      if (!a) {
        copy[i] = copy[i + 1] = copy[i + 2] = 0;
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        // Undoes the premultiplying: 100 at alpha 128 becomes 100 * 255 / 128 = 199. A colour
        // above its alpha would pass 255 and is capped before it is narrowed to a byte.
        unsigned c = copy[i + size_t(k)] * 255u / a;
        copy[i + size_t(k)] = Rml::byte(c > 255 ? 255 : c);
      }
    }
    px = copy.data();
  }
  // The surface borrows these pixels instead of copying them, so the copy must live until the
  // texture has been made. They are only read, which is why the const can be cast away.
  SDL_Surface* s = SDL_CreateSurfaceFrom(d.x, d.y, SDL_PIXELFORMAT_RGBA32, const_cast<Rml::byte*>(px), d.x * 4);
  if (!s) return 0;
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
  SDL_DestroySurface(s);
  if (!t) return 0;
  SDL_SetTextureBlendMode(t, blend_mode);
  return reinterpret_cast<Rml::TextureHandle>(t);
}

void RenderInterface_SDL::ReleaseTexture(Rml::TextureHandle t) {
  if (t) SDL_DestroyTexture(reinterpret_cast<SDL_Texture*>(t));
}

// Turning the scissor on applies the rectangle stored last, and turning it off clears the clip but
// keeps that rectangle.
void RenderInterface_SDL::EnableScissorRegion(bool enable) {
  scissor_on = enable;
  SDL_SetRenderClipRect(renderer, enable ? &scissor : nullptr);
}

// Stored even while the scissor is off, so the region and the switch may come in either order.
void RenderInterface_SDL::SetScissorRegion(Rml::Rectanglei r) {
  scissor = {r.Left(), r.Top(), r.Width(), r.Height()};
  if (scissor_on) SDL_SetRenderClipRect(renderer, &scissor);
}

// Needed before the menu is drawn: untextured geometry is blended by the renderer's draw mode,
// which earlier drawing may have changed. The null viewport goes back to the whole target.
void RenderInterface_SDL::BeginOverlay() {
  SDL_SetRenderViewport(renderer, nullptr);
  SDL_SetRenderDrawBlendMode(renderer, blend_mode);
}
