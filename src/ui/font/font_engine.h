// The font engine: faces, their handles per pixel size, and the ordered
// glyph fallback between faces.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/rml.h"

namespace ui {
struct GlyphBitmap {
  int advance = 0, bearing_x = 0, bearing_y = 0, width = 0, height = 0;
  // One byte for each pixel, so an implementation of render() has to leave exactly width * height
  // entries here.
  std::vector<unsigned char> coverage;  // width x height
};
struct SourceMetrics {
  int ascent = 0, descent = 0, line_height = 0, x_height = 0;
};
class GlyphSource {
 public:
  virtual ~GlyphSource() = default;
  virtual bool metrics(int size, SourceMetrics& out) = 0;
  virtual bool has(char32_t c) = 0;
  virtual bool render(char32_t c, int size, GlyphBitmap& out) = 0;
  // A source that overrides neither this nor kerning() contributes no pair adjustment: the
  // defaults answer false and 0.
  virtual bool kerns() const { return false; }
  virtual int kerning(char32_t left, char32_t right, int size) { return 0; }
};
}  // namespace ui

namespace Rml {

class FontFaceHandleDefault;

struct FontGlyph {
  int advance = 0;
  int bearing_x = 0, bearing_y = 0;  // bitmap left and top relative to the pen on the baseline
  int width = 0, height = 0;
  int page = -1, atlas_x = 0, atlas_y = 0;        // slot in the atlas
  // Not owned. It points into some FontFace's handles_, so it dangles once that handle is
  // destroyed.
  const FontFaceHandleDefault* source = nullptr;  // handle whose face drew it
};

struct FontMetrics {
  int ascent = 0, descent = 0, line_height = 0, x_height = 0;
};

// Owns one glyph source and the handles made from it. A handle points back to its face without
// owning it, so the face has to outlive all use of its handles.
class FontFace {
 public:
  FontFace(String family, Style::FontStyle style, Style::FontWeight weight, std::unique_ptr<ui::GlyphSource> source);
  // Declared here but defined elsewhere, because handles_ holds unique_ptrs to a class that is
  // still incomplete at this point.
  ~FontFace();
  FontFaceHandleDefault* GetHandle(int size, bool load_default_glyphs);
  Style::FontStyle GetStyle() const { return style_; }
  Style::FontWeight GetWeight() const { return weight_; }
  const String& GetFamily() const { return family_; }
  void ReleaseHandles();
  // Drops the source but leaves handles_ alone; from then on source() returns null, which code
  // reaching the source through a handle must allow for.
  void ReleaseSource() { source_.reset(); }
  ui::GlyphSource* source() const { return source_.get(); }

 private:
  String family_;
  Style::FontStyle style_;
  Style::FontWeight weight_;
  std::unique_ptr<ui::GlyphSource> source_;
  // Keyed by pixel size. The handles sit behind pointers, so adding another size does not move
  // those already given out.
  std::map<int, std::unique_ptr<FontFaceHandleDefault>> handles_;
};

class FontFaceHandleDefault {
 public:
  FontFaceHandleDefault(FontFace* face, int size, Style::FontStyle style, Style::FontWeight weight);
  // The character is taken by non-const reference, so callers that still need the original pass a
  // copy. Text layout accepts a null result and gives such a character no advance.
  const FontGlyph* GetOrAppendGlyph(Character& character, bool look_in_fallback_fonts);
  const FontMetrics& GetFontMetrics() const { return metrics_; }
  int GetKerning(Character left, Character right);
  int GetSize() const { return size_; }
  Style::FontStyle GetStyle() const { return style_; }
  Style::FontWeight GetWeight() const { return weight_; }
  std::uint32_t GetLayerGeneration() const { return generation_; }
  FontFace* GetFace() const { return face_; }
  bool Owns(Character c) const;  // the glyph for c was drawn by this handle's own face
 private:
  const FontGlyph* append_own(Character c);
  FontFace* face_;
  int size_;
  Style::FontStyle style_;
  Style::FontWeight weight_;
  FontMetrics metrics_;
  // Growing the map does not move its entries, so a pointer to a stored glyph stays valid until
  // that entry is erased or the map is cleared.
  std::unordered_map<Character, FontGlyph> glyphs_;
  std::uint32_t generation_ = 0;
};

class FontProvider {
 public:
  static bool LoadFontFace(const String& path, std::optional<String> family, std::optional<Style::FontStyle> style,
                           Style::FontWeight weight, bool fallback_face, int face_index);
  // Takes over ownership of the face; the caller must not keep a pointer it means to delete.
  static void AddFace(std::unique_ptr<FontFace> face, bool fallback_face);
  static void SetFallbackFontOrder(const StringList& families);
  static int CountFallbackFontFaces();
  static FontFaceHandleDefault* GetFallbackFontFace(int index, int size, Style::FontStyle style,
                                                    Style::FontWeight weight);
  static FontFaceHandleDefault* GetFontFaceHandle(const String& family_list, Style::FontStyle style,
                                                  Style::FontWeight weight, int size);
  static void ReleaseFontResources();
  // layer internals
  static bool Initialise();
  static void Shutdown();
  static bool Ready();
};

}  // namespace Rml
