// The UI layer's system and render interfaces over SDL3: the UI is drawn with
// the window's own 2D renderer on top of the game picture.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/rml.h"

class SystemInterface_SDL : public Rml::SystemInterface {
 public:
  explicit SystemInterface_SDL(SDL_Window* window);
  ~SystemInterface_SDL() override;
  double GetElapsedTime() override;
  void SetMouseCursor(const Rml::String& cursor_name) override;
  void SetClipboardText(const Rml::String& text) override;
  void GetClipboardText(Rml::String& text) override;
  void ActivateKeyboard(Rml::Vector2f caret_position, float line_height) override;
  void DeactivateKeyboard() override;

  // The cursor a name picks, or null when the name leaves it unchanged.
  SDL_Cursor* cursor_for(const Rml::String& name) const;

  SDL_Window* window;
  SDL_Cursor* cursor_default = nullptr;
  SDL_Cursor* cursor_move = nullptr;
  SDL_Cursor* cursor_pointer = nullptr;
  SDL_Cursor* cursor_resize = nullptr;
  SDL_Cursor* cursor_cross = nullptr;
  SDL_Cursor* cursor_text = nullptr;
  SDL_Cursor* cursor_unavailable = nullptr;

 private:
  bool started_ = false;
  Uint64 start_ = 0;
  Uint64 freq_ = 1;
};

class RenderInterface_SDL : public Rml::RenderInterface {
 public:
  explicit RenderInterface_SDL(SDL_Renderer* renderer);
  ~RenderInterface_SDL() override;
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                              Rml::Span<const int> indices) override;
  void RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation,
                      Rml::TextureHandle texture) override;
  void ReleaseGeometry(Rml::CompiledGeometryHandle geometry) override;
  Rml::TextureHandle LoadTexture(Rml::Vector2i& texture_dimensions, const Rml::String& source) override;
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i source_dimensions) override;
  void ReleaseTexture(Rml::TextureHandle texture) override;
  void EnableScissorRegion(bool enable) override;
  void SetScissorRegion(Rml::Rectanglei region) override;

  void BeginOverlay();
  void EndFrame() {}

  // Converts one vertex as RenderGeometry does (for tests).
  SDL_Vertex convert(const Rml::Vertex& v, Rml::Vector2f translation) const;
  // The indices drawn for untextured geometry in straight-alpha mode.
  static void rewind(const Rml::Vertex* v, const int* idx, int count, std::vector<int>& out);

  SDL_Renderer* renderer;
  SDL_BlendMode blend_mode;
  std::vector<int> index_scratch;
  bool straight_alpha = false;
  SDL_Rect scissor{0, 0, 0, 0};
  bool scissor_on = false;
  SDL_Vertex* vertex_scratch = nullptr;
  int vertex_capacity = 0;
};

// A menu's picture is at most 16384 pixels a side and 16 M pixels, its file
// at most 64 MB.
inline constexpr int menu_image_max_side = 16384;
inline constexpr int64_t menu_image_max_pixels = int64_t(1) << 24;
inline constexpr size_t menu_image_max_file = size_t(64) << 20;
// SDL 3.2 has no image loader for PNG: a surface decoded from memory with
// stb_image (PNG and BMP, the kinds the menu's pictures are), RGBA32. Null on
// failure. A file of another kind, a picture larger than the bounds, or a
// PNG whose data doesn't keep to its header, isn't decoded, and one the
// decoder can't read (an empty file among them) isn't made: `why` says why.
SDL_Surface* menu_load_surface(const void* bytes, size_t size, std::string* why = nullptr);
