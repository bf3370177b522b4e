/*
 * Loads font faces, renders their glyphs into shared atlas pages and picks a face by family, style
 * and weight. The provider owns the faces, a face keeps one handle per pixel size, and a handle
 * caches glyphs from its own face or from fallback faces. Initialise has to succeed before font
 * files can be loaded. Glyph records hold atlas positions, so handles and pages are dropped
 * together; handle and glyph pointers obtained earlier are invalid after that.
 */
#include "font/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <tuple>

#include "core/internal.h"

namespace ui {
namespace {

// Null until Initialise succeeds, and LoadFontFace refuses to run while it is null.
FT_Library g_ft = nullptr;

// Owns the FT_Face and closes it, so each instance must be destroyed before the FreeType library
// is shut down.
class FreeTypeSource : public GlyphSource {
 public:
  explicit FreeTypeSource(FT_Face face) : face_(face) {}
  ~FreeTypeSource() override { FT_Done_Face(face_); }
  // An FT_Face has one current pixel size, shared by all handles of the face. Every call that
  // depends on size therefore goes through here first, and the cached value avoids setting it
  // again.
  bool set_size(int size) {
    if (size == size_) return true;
    if (FT_Set_Pixel_Sizes(face_, 0, FT_UInt(size)) != 0) return false;
    size_ = size;
    return true;
  }
  bool metrics(int size, SourceMetrics& out) override {
    if (!set_size(size)) return false;
    // FreeType gives these in 1/64 pixel, so an ascender of 832 is 13 pixels. Its descender is
    // negative below the baseline; the sign is flipped to store a positive depth.
    const FT_Size_Metrics& m = face_->size->metrics;
    out.ascent = int(std::lround(m.ascender / 64.0));
    out.descent = int(std::lround(-m.descender / 64.0));
    out.line_height = int(std::lround(m.height / 64.0));
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    // sxHeight exists from version 2 of the OS/2 table and is in font units: 1062 of 2048 units at
    // size 16 gives 8 pixels. Without it, half the size is used.
    if (os2 && os2->version >= 2 && os2->sxHeight > 0 && face_->units_per_EM)
      out.x_height = int(std::lround(double(os2->sxHeight) * size / face_->units_per_EM));
    else
      out.x_height = int(std::lround(size * 0.5));
    return true;
  }
  bool has(char32_t c) override { return FT_Get_Char_Index(face_, FT_ULong(c)) != 0; }
  bool render(char32_t c, int size, GlyphBitmap& out) override {
    FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(c));
    // Index 0 is the font's missing-glyph shape. Refusing it lets the handle try fallback faces
    // instead of caching a box.
    if (index == 0 || !set_size(size)) return false;
    if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_LIGHT) != 0) return false;
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_LIGHT) != 0) return false;
    FT_GlyphSlot g = face_->glyph;
    out.advance = int(std::lround(g->advance.x / 64.0));
    out.bearing_x = g->bitmap_left;
    out.bearing_y = g->bitmap_top;
    out.width = int(g->bitmap.width);
    out.height = int(g->bitmap.rows);
    // Filled with zeros first, so a pixel mode not handled below leaves a blank glyph with the
    // right size and advance.
    out.coverage.assign(std::size_t(out.width) * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
      // Source rows are pitch bytes apart, which may include padding, while coverage is packed at
      // exactly width bytes per row.
      const unsigned char* row = g->bitmap.buffer + std::ptrdiff_t(y) * g->bitmap.pitch;
      // Gray bitmaps hold one byte per pixel. Mono ones hold one bit, highest first: pixel 10 is
      // in byte 1 under mask 0x20.
      if (g->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
        std::memcpy(&out.coverage[std::size_t(y) * out.width], row, std::size_t(out.width));
      else if (g->bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        for (int x = 0; x < out.width; ++x)
          out.coverage[std::size_t(y) * out.width + x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    return true;
  }
  bool kerns() const override { return FT_HAS_KERNING(face_); }
  int kerning(char32_t left, char32_t right, int size) override {
    // Zero stands for both no kerning and a failed lookup, so callers can add the result without
    // checking.
    if (!FT_HAS_KERNING(face_) || !set_size(size)) return 0;
    FT_Vector k{};
    if (FT_Get_Kerning(face_, FT_Get_Char_Index(face_, left), FT_Get_Char_Index(face_, right), FT_KERNING_DEFAULT,
                       &k) != 0)
      return 0;
    return int(std::lround(k.x / 64.0));
  }
  FT_Face face_;
  int size_ = 0;
};

}  // namespace

// A face without a file: exact metrics, rectangles for ink, and a list of
// covered ranges (empty: everything from 32 up).
class SyntheticSource : public GlyphSource {
 public:
  explicit SyntheticSource(std::vector<std::pair<char32_t, char32_t>> coverage) : coverage_(std::move(coverage)) {}
  bool metrics(int size, SourceMetrics& out) override {
    out.ascent = int(std::lround(0.8 * size));
    out.descent = int(std::lround(0.2 * size));
    // The sum of the rounded parts, so ascent and descent fill the line exactly: size 16 gives 13
    // + 3.
    out.line_height = out.ascent + out.descent;
    out.x_height = int(std::lround(0.5 * size));
    return true;
  }
  bool has(char32_t c) override {
    if (c < 32) return false;
    if (coverage_.empty()) return true;
    // Both ends of a range are included.
    for (auto& r : coverage_)
      if (c >= r.first && c <= r.second) return true;
    return false;
  }
  bool render(char32_t c, int size, GlyphBitmap& out) override {
    if (!has(c)) return false;
    out.advance = is_wide(c) ? size : int(std::lround(0.5 * size));
    out.bearing_x = 0;
    int ink = int(std::lround(0.7 * size));
    // Space, no-break space and ideographic space advance the pen but have no ink, so they take no
    // atlas room.
    bool blank = c == 0x20 || c == 0xA0 || c == 0x3000;
    // One pixel narrower than the advance, which leaves a gap between neighbouring rectangles.
    out.width = blank ? 0 : std::max(0, out.advance - 1);
    out.height = blank ? 0 : ink;
    out.bearing_y = ink;
    out.coverage.assign(std::size_t(out.width) * out.height, 255);
    return true;
  }

 private:
  std::vector<std::pair<char32_t, char32_t>> coverage_;
};

// ---------------------------------------------------------------- atlas

std::vector<AtlasPage>& atlas_pages() {
  static auto* pages = new std::vector<AtlasPage>;  // never destroyed, as the core state
  return *pages;
}

// Packs bitmaps left to right on shelves, each as tall as its tallest glyph. An empty bitmap
// succeeds with page -1. One wider or taller than 510 pixels returns false and leaves the outputs
// untouched.
bool atlas_add(const unsigned char* coverage, int w, int h, int pitch, int& page, int& x, int& y) {
  if (w <= 0 || h <= 0) {
    page = -1;
    x = y = 0;
    return true;
  }
  if (w + 2 > atlas_size || h + 2 > atlas_size) return false;
  // Keeps a one-pixel gap around each bitmap so that neighbours do not bleed into each other when
  // sampled. A bitmap 10 wide placed at x 1 puts the next one at x 12.
  auto place = [&](AtlasPage& p) {
    if (p.shelf_x + w + 1 > atlas_size) {
      p.shelf_y += p.shelf_h + 1;
      p.shelf_x = 1;
      p.shelf_h = 0;
    }
    if (p.shelf_y + h + 1 > atlas_size) return false;
    x = p.shelf_x;
    y = p.shelf_y;
    p.shelf_x += w + 1;
    p.shelf_h = std::max(p.shelf_h, h);
    return true;
  };
  // Only the last page is tried; earlier ones are not revisited. Adding a page may move the
  // vector's contents, so references to pages must be taken afterwards.
  if (atlas_pages().empty() || !place(atlas_pages().back())) {
    atlas_pages().emplace_back();
    atlas_pages().back().rgba.assign(std::size_t(atlas_size) * atlas_size * 4, 0);
    if (!place(atlas_pages().back())) return false;
  }
  page = int(atlas_pages().size()) - 1;
  AtlasPage& p = atlas_pages().back();
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      unsigned char a = coverage[std::size_t(r) * pitch + c];
      Rml::byte* px = &p.rgba[(std::size_t(y + r) * atlas_size + x + c) * 4];
      // Equal channels make the pixel white with premultiplied alpha, so a vertex colour can tint
      // it.
      px[0] = px[1] = px[2] = px[3] = a;
    }
  p.dirty = true;
  return true;
}

std::unique_ptr<GlyphSource> make_synthetic_source(std::vector<std::pair<char32_t, char32_t>> coverage) {
  return std::make_unique<SyntheticSource>(std::move(coverage));
}

}  // namespace ui

namespace Rml {

namespace {
// faces owns every FontFace and the other containers point into it. fallback_faces and
// fallback_families are parallel: the same index means the same face.
struct ProviderState {
  std::vector<std::unique_ptr<FontFace>> faces;  // registration order
  std::map<String, std::vector<FontFace*>> families;
  std::vector<FontFace*> fallback_faces;
  std::vector<String> fallback_families;
  std::vector<String> fallback_order;
  bool ready = false;
};
ProviderState& ps() {
  static auto* s = new ProviderState;  // never destroyed, as the core state
  return *s;
}
}  // namespace

// ---------------------------------------------------------------- FontFace

FontFace::FontFace(String family, Style::FontStyle style, Style::FontWeight weight,
                   std::unique_ptr<ui::GlyphSource> source)
    : family_(StringUtilities::ToLower(std::move(family))),
      style_(style),
      weight_(weight),
      source_(std::move(source)) {}
FontFace::~FontFace() = default;

// Makes at most one handle per size, treating sizes below 1 as 1. The returned pointer belongs to
// the face and is valid until ReleaseHandles or the end of the face.
FontFaceHandleDefault* FontFace::GetHandle(int size, bool load_default_glyphs) {
  size = std::max(size, 1);
  auto it = handles_.find(size);
  if (it != handles_.end()) return it->second.get();
  if (!source_) {
    ui::log_once("Font face has been released, unable to generate new handle.");
    return nullptr;
  }
  auto handle = std::make_unique<FontFaceHandleDefault>(this, size, style_, weight_);
  FontFaceHandleDefault* h = handle.get();
  handles_.emplace(size, std::move(handle));
  if (load_default_glyphs)
    for (Character c = 32; c < 127; ++c) {
      // The lookup may overwrite its argument with U+FFFD. Passing the loop variable itself would
      // end the loop at the first missing character.
      Character cc = c;
      h->GetOrAppendGlyph(cc, false);
    }
  return h;
}

void FontFace::ReleaseHandles() { handles_.clear(); }

// ---------------------------------------------------------------- handle

FontFaceHandleDefault::FontFaceHandleDefault(FontFace* face, int size, Style::FontStyle style, Style::FontWeight weight)
    : face_(face), size_(size), style_(style), weight_(weight) {
  ui::SourceMetrics m;
  if (face->source() && face->source()->metrics(size, m))
    metrics_ = FontMetrics{m.ascent, m.descent, m.line_height, m.x_height};
}

// Glyphs borrowed from a fallback face sit in the same map, but their source still points to the
// handle that rendered them.
bool FontFaceHandleDefault::Owns(Character c) const {
  auto it = glyphs_.find(c);
  return it != glyphs_.end() && it->second.source == this;
}

// Returns null when the face lacks the character or cannot render it. Nothing is cached in that
// case, so the next request tries again.
const FontGlyph* FontFaceHandleDefault::append_own(Character c) {
  ui::GlyphSource* src = face_->source();
  if (!src || !src->has(c)) return nullptr;
  ui::GlyphBitmap bm;
  if (!src->render(c, size_, bm)) return nullptr;
  FontGlyph g;
  g.advance = bm.advance;
  g.bearing_x = bm.bearing_x;
  g.bearing_y = bm.bearing_y;
  g.width = bm.width;
  g.height = bm.height;
  g.source = this;
  if (!ui::atlas_add(bm.coverage.data(), bm.width, bm.height, bm.width, g.page, g.atlas_x, g.atlas_y)) {
    g.width = g.height = 0;  // too large for a page: advance only
    g.page = -1;
  }
  ++generation_;
  return &glyphs_.emplace(c, g).first->second;
}

// Looks in the cache, then in its own face, then in the fallback faces, and last for U+FFFD.
// character is changed to U+FFFD when that last step is reached, so callers must read it back.
// Codes below 32 give null and leave it unchanged.
const FontGlyph* FontFaceHandleDefault::GetOrAppendGlyph(Character& character, bool look_in_fallback_fonts) {
  if (character < 32) return nullptr;
  auto it = glyphs_.find(character);
  if (it != glyphs_.end()) return &it->second;
  if (const FontGlyph* g = append_own(character)) return g;
  if (look_in_fallback_fonts) {
    int count = FontProvider::CountFallbackFontFaces();
    for (int p = 0; p < count; ++p) {
      FontFaceHandleDefault* h = FontProvider::GetFallbackFontFace(p, size_, style_, weight_);
      if (!h || h == this) continue;
      Character c = character;
      // Passing false keeps fallback handles from searching each other in turn.
      const FontGlyph* g = h->GetOrAppendGlyph(c, false);
      // A fallback face without the character may answer with its own replacement glyph and change
      // c. That is no match, so the search goes on.
      if (!g || c != character) continue;
      // The copy makes later lookups direct. It shares the atlas position of the original, so the
      // bitmap is not stored twice.
      auto res = glyphs_.emplace(character, *g);
      if (res.second) ++generation_;
      return &res.first->second;
    }
  }
  character = 0xFFFD;
  auto fffd = glyphs_.find(character);
  if (fffd != glyphs_.end()) return &fffd->second;
  return append_own(character);
}

int FontFaceHandleDefault::GetKerning(Character left, Character right) {
  // Kerning pairs are looked up by glyph index within one font, so a glyph borrowed from another
  // face cannot take part.
  if (!face_->source() || !face_->source()->kerns() || !Owns(left) || !Owns(right)) return 0;
  return face_->source()->kerning(left, right, size_);
}

// ---------------------------------------------------------------- provider

bool FontProvider::Initialise() {
  // A second call keeps the existing library.
  if (!ui::g_ft && FT_Init_FreeType(&ui::g_ft) != 0) {
    ui::g_ft = nullptr;
    return false;
  }
  ps().ready = true;
  return true;
}

void FontProvider::Shutdown() {
  ProviderState& s = ps();
  // Containers of raw pointers are emptied before the faces they point to. The faces must go
  // before FT_Done_FreeType, which closes any face still open and would leave their destructors
  // closing it again.
  s.families.clear();
  s.fallback_faces.clear();
  s.fallback_families.clear();
  s.fallback_order.clear();
  s.faces.clear();
  ui::atlas_pages().clear();
  if (ui::g_ft) FT_Done_FreeType(ui::g_ft);
  ui::g_ft = nullptr;
  s.ready = false;
}

bool FontProvider::Ready() { return ps().ready; }

bool FontProvider::LoadFontFace(const String& path, std::optional<String> family, std::optional<Style::FontStyle> style,
                                Style::FontWeight weight, bool fallback_face, int face_index) {
  if (!ui::g_ft) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(ui::g_ft, path.c_str(), face_index, &face) != 0 || !face) return false;
  // Faces are asked for arbitrary pixel sizes, so fonts with only fixed bitmap strikes are
  // refused. Until a FreeTypeSource takes the FT_Face, each early return has to close it here.
  if (!(face->face_flags & FT_FACE_FLAG_SCALABLE)) {
    FT_Done_Face(face);
    return false;
  }
  String fam = family ? *family : String(face->family_name ? face->family_name : "");
  Style::FontStyle st = style ? *style
                              : ((face->style_flags & FT_STYLE_FLAG_ITALIC) ? Style::FontStyle::Italic
                                                                            : Style::FontStyle::Normal);
  // Auto takes the weight from the OS/2 table if it lies within 1 to 1000, and otherwise chooses
  // bold or normal from the style flag.
  if (weight == Style::FontWeight::Auto) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
      weight = Style::FontWeight(os2->usWeightClass);
    else
      weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? Style::FontWeight::Bold : Style::FontWeight::Normal;
  }
  AddFace(std::make_unique<FontFace>(fam, st, weight, std::make_unique<ui::FreeTypeSource>(face)), fallback_face);
  return true;
}

void FontProvider::AddFace(std::unique_ptr<FontFace> face, bool fallback_face) {
  ProviderState& s = ps();
  // Taken before the move, which leaves face empty.
  FontFace* f = face.get();
  s.faces.push_back(std::move(face));
  s.families[f->GetFamily()].push_back(f);
  if (fallback_face && std::find(s.fallback_faces.begin(), s.fallback_faces.end(), f) == s.fallback_faces.end()) {
    s.fallback_faces.push_back(f);
    s.fallback_families.push_back(f->GetFamily());
  }
}

void FontProvider::SetFallbackFontOrder(const StringList& families) {
  ps().fallback_order.clear();
  // Lower-cased because FontFace stores its family name that way and the two are compared exactly.
  for (const String& f : families) ps().fallback_order.push_back(StringUtilities::ToLower(f));
}

int FontProvider::CountFallbackFontFaces() { return int(ps().fallback_faces.size()); }

// index is a rank, not a registration number. The ranking depends on style and weight, so a caller
// stepping through the indices must keep both the same to see each face once.
FontFaceHandleDefault* FontProvider::GetFallbackFontFace(int index, int size, Style::FontStyle style,
                                                         Style::FontWeight weight) {
  ProviderState& s = ps();
  int n = int(s.fallback_faces.size());
  if (index < 0 || index >= n) return nullptr;
  using Key = std::tuple<int, int, int, int>;
  std::vector<Key> keys;
  keys.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    // Families absent from the preferred order get a position past its end and sort after the
    // listed ones.
    int pos = int(s.fallback_order.size());
    for (std::size_t k = 0; k < s.fallback_order.size(); ++k)
      if (s.fallback_order[k] == s.fallback_families[std::size_t(i)]) {
        pos = int(k);
        break;
      }
    if (s.fallback_order.empty()) pos = 0;
    FontFace* f = s.fallback_faces[std::size_t(i)];
    // Compared left to right: family position, style mismatch, weight distance, then registration
    // index, which settles ties. For weight 700, a 600 face (distance 100) comes before a 400 face
    // (distance 300).
    keys.emplace_back(pos, f->GetStyle() == style ? 0 : 1, std::abs(int(f->GetWeight()) - int(weight)), i);
  }
  std::sort(keys.begin(), keys.end());
  return s.fallback_faces[std::size_t(std::get<3>(keys[std::size_t(index)]))]->GetHandle(size, false);
}

// Uses the first listed family that has a face; later names are not consulted, even if they would
// match style or weight better.
FontFaceHandleDefault* FontProvider::GetFontFaceHandle(const String& family_list, Style::FontStyle style,
                                                       Style::FontWeight weight, int size) {
  ProviderState& s = ps();
  const std::vector<FontFace*>* faces = nullptr;
  std::size_t i = 0;
  String first;
  // The <= allows one pass for an empty list or a trailing comma. After the last name i becomes
  // size + 1, which ends the loop.
  while (i <= family_list.size() && !faces) {
    std::size_t j = family_list.find(',', i);
    if (j == String::npos) j = family_list.size();
    String name = family_list.substr(i, j - i);
    auto trim = [](String& t) {
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
      std::size_t b = t.find_first_not_of(" \t");
      t = b == String::npos ? String() : t.substr(b);
    };
    trim(name);
    // Quotes come off only as a matching pair, after the outer blanks have been trimmed.
    if (name.size() >= 2 && (name[0] == '"' || name[0] == '\'') && name.back() == name[0])
      name = name.substr(1, name.size() - 2);
    name = StringUtilities::ToLower(name);
    if (first.empty()) first = name;
    auto it = s.families.find(name);
    if (it != s.families.end() && !it->second.empty()) faces = &it->second;
    i = j + 1;
  }
  FontFace* best = nullptr;
  if (faces) {
    // Style outranks weight: if italic 700 is wanted, italic 400 scores (0, 300) and beats upright
    // 700 with (1, 0). On a tie the face added first stays.
    auto key = [&](FontFace* f) {
      return std::make_pair(f->GetStyle() == style ? 0 : 1, std::abs(int(f->GetWeight()) - int(weight)));
    };
    for (FontFace* f : *faces)
      if (!best || key(f) < key(best)) best = f;
  } else {
    // With no listed family known, the first face that is not a fallback is used, or failing that
    // the first face of all. Null is left for when no face is loaded or the handle cannot be made.
    for (auto& f : s.faces) {
      bool fallback = std::find(s.fallback_faces.begin(), s.fallback_faces.end(), f.get()) != s.fallback_faces.end();
      if (!fallback) {
        best = f.get();
        break;
      }
    }
    if (!first.empty()) ui::log_once("no font face for family \"" + first + "\"");
    if (!best && !s.faces.empty()) best = s.faces.front().get();
  }
  return best ? best->GetHandle(size, false) : nullptr;
}

// Keeps the faces, so later GetHandle calls render glyphs again into new pages. Handles must go
// along with the pages, since their cached glyphs name page numbers that would no longer exist.
void FontProvider::ReleaseFontResources() {
  for (auto& f : ps().faces) f->ReleaseHandles();
  ui::CoreState& c = ui::core();
  for (auto& p : ui::atlas_pages())
    if (p.handle && c.render) c.render->ReleaseTexture(p.handle);
  ui::atlas_pages().clear();
}

}  // namespace Rml
