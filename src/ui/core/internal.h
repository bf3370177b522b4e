// Internals shared by the layer's modules (namespace ui).
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/rml.h"
#include "ui/text.h"

namespace Rml {
struct FontGlyph;
class FontFaceHandleDefault;
}  // namespace Rml

namespace ui {

// ---------------------------------------------------------------- values

enum class P : std::uint8_t {
  display,
  position,
  top,
  right,
  bottom,
  left,
  z_index,
  width,
  height,
  min_width,
  min_height,
  max_width,
  max_height,
  margin_top,
  margin_right,
  margin_bottom,
  margin_left,
  padding_top,
  padding_right,
  padding_bottom,
  padding_left,
  border_top_width,
  border_right_width,
  border_bottom_width,
  border_left_width,
  border_top_color,
  border_right_color,
  border_bottom_color,
  border_left_color,
  radius_tl,
  radius_tr,
  radius_br,
  radius_bl,
  box_sizing,
  overflow_x,
  overflow_y,
  font_family,
  font_size,
  font_weight,
  font_style,
  line_height,
  letter_spacing,
  white_space,
  text_align,
  vertical_align,
  color,
  background_color,
  decorator,
  opacity,
  visibility,
  cursor,
  pointer_events,
  count
};

struct Value {
  enum K : std::uint8_t { Kw, Px, Dp, Em, Pct, Num, Colour, CurrentColour, Str, Deco } k = Kw;
  float n = 0;
  int kw = 0;  // keyword index in the property's keyword list
  Rml::Colourb c, c2;
  std::string s;
};
struct Decl {
  P prop;
  Value v;
};

// Parses one declaration (shorthands expand into several). False: unknown name or bad value.
bool parse_declaration(std::string_view name, std::string_view value, std::vector<Decl>& out);
// Parses "a: b; c: d" into declarations; bad ones are reported through `bad`.
void parse_declarations(std::string_view text, std::vector<Decl>& out, std::string* bad);

struct Len {
  enum K : std::uint8_t { Px, Pct, Auto, None, Num } k = Px;
  float v = 0;
  bool is_auto() const { return k == Auto; }
  // Resolves against `base` (a negative base means indefinite: gives `otherwise`).
  float resolve(float base, float otherwise = 0) const {
    if (k == Px) return v;
    if (k == Pct) return base >= 0 ? v * base / 100.0f : otherwise;
    return otherwise;
  }
  bool definite(float base) const { return k == Px || (k == Pct && base >= 0); }
  bool operator==(const Len& o) const { return k == o.k && v == o.v; }
};
enum class WhiteSpace : std::uint8_t { Normal, Nowrap, Pre, PreWrap };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class VAlign : std::uint8_t { Baseline, Middle, Top, Bottom };
struct Decorator {
  enum K : std::uint8_t { None, Image, Gradient } k = None;
  std::string name;
  Rml::Colourb a, b;
  bool horizontal = false;
  bool operator==(const Decorator& o) const {
    return k == o.k && name == o.name && horizontal == o.horizontal && a.red == o.a.red && a.green == o.a.green &&
           a.blue == o.a.blue && a.alpha == o.a.alpha && b.red == o.b.red && b.green == o.b.green &&
           b.blue == o.b.blue && b.alpha == o.b.alpha;
  }
};

struct Computed {
  Rml::Style::Display display = Rml::Style::Display::Inline;
  Rml::Style::Position position = Rml::Style::Position::Static;
  Len top{Len::Auto}, right{Len::Auto}, bottom{Len::Auto}, left{Len::Auto};
  bool z_auto = true;
  int z_index = 0;
  Len width{Len::Auto}, height{Len::Auto}, min_width, min_height, max_width{Len::None}, max_height{Len::None};
  Len margin[4], padding[4];  // top right bottom left
  float border_width[4] = {0, 0, 0, 0};
  Rml::Colourb border_color[4];
  bool border_current[4] = {true, true, true, true};
  float radius[4] = {0, 0, 0, 0};
  bool border_box = false;
  Rml::Style::Overflow overflow_x = Rml::Style::Overflow::Visible;
  Rml::Style::Overflow overflow_y = Rml::Style::Overflow::Visible;
  std::string font_family;
  float font_size = 16;  // as drawn: never under the context's least size
  float font_own = 16;   // the size the sheet gives
  Rml::Style::FontWeight font_weight = Rml::Style::FontWeight::Normal;
  Rml::Style::FontStyle font_style = Rml::Style::FontStyle::Normal;
  Len line_height{Len::Auto};  // Auto = normal, Num = factor, Px
  float letter_spacing = 0;
  WhiteSpace white_space = WhiteSpace::Normal;
  TextAlign text_align = TextAlign::Left;
  VAlign vertical_align = VAlign::Baseline;
  Rml::Colourb color{255, 255, 255, 255};
  Rml::Colourb background{0, 0, 0, 0};
  Decorator decorator;
  float opacity = 1;
  bool visible = true;
  std::string cursor;
  bool pointer_events = true;

  // resolved at layout
  float line_height_px = 0;
  Rml::FontFaceHandleDefault* font = nullptr;
};
bool same_layout(const Computed& a, const Computed& b);
bool same_paint(const Computed& a, const Computed& b);

// ---------------------------------------------------------------- sheets

struct Compound {
  std::string tag;  // empty: any
  std::string id;
  std::vector<std::string> classes;
  bool child_of_previous = false;  // combinator between this and the compound before it
};
struct Rule {
  std::vector<Compound> selector;  // left to right
  int specificity = 0;
  int order = 0;
  std::shared_ptr<std::vector<Decl>> decls;
};
struct Sprite {
  std::string src;
  float x = 0, y = 0, w = 0, h = 0, resolution = 1;
};
class StyleSheet {
 public:
  std::vector<Rule> rules;
  std::map<std::string, Sprite> sprites;
  // rules by the rightmost compound's id ("#x"), else its first class (".c"), else its tag, else "*"
  std::unordered_map<std::string, std::vector<int>> index;
};
// Parses a sheet; `path` resolves @spritesheet sources. Problems go to `warn` (first one only).
void parse_sheet(std::string_view text, const std::string& path, StyleSheet& out, std::string& warn);
// Parses a selector list; false when unsupported.
bool parse_selector_list(std::string_view text, std::vector<std::vector<Compound>>& out);
bool matches(const std::vector<Compound>& selector, const Rml::Element* e);
const StyleSheet& base_sheet();

// ---------------------------------------------------------------- markup

// Parses a fragment (or a whole document when `document` is set) into `parent`.
// Returns the first problem found ("" when none). Never fails.
struct ParsedHead {
  std::vector<std::string> sheet_links;
  std::vector<std::string> inline_sheets;
};
std::string parse_markup(std::string_view text, Rml::Element* parent, bool document, ParsedHead* head);
std::string decode_entities(std::string_view text);

// ---------------------------------------------------------------- layout

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};
struct PlacedGlyph {
  const Rml::FontGlyph* glyph;
  float x;
};  // x relative to the text box
struct TextLineRun {
  float baseline = 0;
  std::vector<PlacedGlyph> glyphs;
};
struct ElementLayout {
  bool displayed = false;
  float x = 0, y = 0;  // border box top-left, layout coordinates (no scrolling applied)
  Rml::Box box;
  std::vector<Rect> frags;           // inline elements: border boxes of the fragments
  std::vector<TextLineRun> runs;     // text elements: per line, glyphs
  Rml::Element* cb = nullptr;        // containing block (null: the context)
  Rml::Element* scroller = nullptr;  // nearest element whose scroll moves this one
  float scroll_top = 0;
  float baseline = -1;               // last line's baseline from the border-box top; < 0 none
  float extent_w = 0, extent_h = 0;  // content extent from the padding box's top-left
  float rel_dx = 0, rel_dy = 0;      // relative offset applied by the last layout
  bool scroll_container = false;
};
void layout_document(Rml::ElementDocument* doc);
Rect border_rect(const Rml::Element* e);            // layout coordinates
float scroll_offset_y(const Rml::Element* e);       // sum of scroll positions moving e
bool clip_rect(const Rml::Element* e, Rect& clip);  // false: not clipped

// ---------------------------------------------------------------- document and context state

struct DocumentState {
  bool shown = false;
  bool style_dirty = true;
  bool layout_dirty = true;
  int layout_count = 0;
  int style_count = 0;
  std::uint64_t boxes_sized = 0;  // shrink-to-fit and atomic boxes worked out, over all layouts
  std::vector<std::shared_ptr<StyleSheet>> sheets;
};
struct ContextState {
  Rml::Element* hover = nullptr;
  Rml::Element* active = nullptr;
  std::string last_cursor;
  bool cursor_sent = false;
  int mouse_x = -1, mouse_y = -1;
};
void update_styles(Rml::ElementDocument* doc);
void update_document(Rml::ElementDocument* doc);  // styles then layout
void mark_all_documents();                        // restyle and relayout every document
void detach_subtree(Rml::Element* e);
void free_detached(std::unique_ptr<Rml::Element> e);
Rml::Element* hit_test(Rml::Context* ctx, float x, float y);
void render_context(Rml::Context* ctx);
void release_paint(Rml::Element* e);
void dispatch(Rml::Context* ctx, Rml::Element* target, Rml::EventId id, const char* type);

// ---------------------------------------------------------------- paint caches and textures

struct Piece {
  std::vector<Rml::Vertex> vertices;
  std::vector<int> indices;
  Rml::CompiledGeometryHandle handle = 0;
  int texture = -1;  // -1 none, >= 0 texture registry index, <= -2 atlas page (-2 - page)
};
struct PaintCache {
  bool dirty = true;
  float ox = 0, oy = 0;  // geometry origin (rounded border-box corner, layout coordinates)
  std::vector<Piece> pieces;
};
struct Texture {
  std::string source;
  Rml::TextureHandle handle = 0;
  Rml::Vector2i dims;
  bool tried = false;
};
int texture_index(const std::string& source);  // loads on first use; -1 when not initialised
Texture& texture(int index);
Rml::TextureHandle texture_handle(int texture);  // makes it (again) when needed

// ---------------------------------------------------------------- atlas

struct AtlasPage {
  std::vector<Rml::byte> rgba;
  int shelf_x = 1, shelf_y = 1, shelf_h = 0;
  Rml::TextureHandle handle = 0;
  bool dirty = true;
};
constexpr int atlas_size = 512;
// Stores a coverage bitmap; returns page and position (page < 0 when it does not fit).
bool atlas_add(const unsigned char* coverage, int w, int h, int pitch, int& page, int& x, int& y);
std::vector<AtlasPage>& atlas_pages();

// ---------------------------------------------------------------- core

struct CoreState {
  Rml::SystemInterface* system = nullptr;
  Rml::RenderInterface* render = nullptr;
  Rml::FileInterface* file = nullptr;
  bool initialised = false;
  std::vector<std::unique_ptr<Rml::Context>> contexts;
  std::vector<Texture> textures;
  std::set<std::string> logged;
  int dispatch_depth = 0;
  std::vector<std::unique_ptr<Rml::Context>> removed;  // removed during an event, freed after it
};
CoreState& core();
void log_once(const std::string& message);
bool read_text_file(const std::string& path, std::string& out);
std::string join_path(const std::string& document_path, const std::string& path);

// ---------------------------------------------------------------- text

void utf8_append(std::string& out, char32_t c);
bool is_wide(char32_t c);
bool no_break_before(char32_t c);
bool no_break_after(char32_t c);

}  // namespace ui
