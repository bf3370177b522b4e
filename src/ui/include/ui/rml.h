// The markup UI layer: documents of elements styled by sheets, laid out in
// boxes and lines, drawn through a render interface. Main thread only.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

// With NDEBUG defined, assert discards its argument without evaluating it, so x must have no side
// effects the program relies on.
#define RMLUI_ASSERT(x) assert(x)

namespace ui {
// These types are only named here. Members that hold them through unique_ptr therefore need the
// owning class's constructors and destructor defined where the full type is known.
struct Computed;
struct ElementLayout;
struct PaintCache;
struct Decl;
class StyleSheet;
class Core;
struct DocumentState;
struct ContextState;
}  // namespace ui

namespace Rml {

using String = std::string;
using StringList = std::vector<String>;
using byte = unsigned char;
using Character = char32_t;
template <class T>
using Span = std::span<T>;

struct Vector2f {
  float x = 0, y = 0;
};
struct Vector2i {
  int x = 0, y = 0;
};
struct Rectanglei {  // p1 exclusive
  Vector2i p0, p1;
  int Left() const { return p0.x; }
  int Top() const { return p0.y; }
  int Right() const { return p1.x; }
  int Bottom() const { return p1.y; }
  // Since p1 is exclusive, no +1 is needed: a left of 10 and a right of 30 give a width of 20,
  // covering pixels 10 to 29.
  int Width() const { return p1.x - p0.x; }
  int Height() const { return p1.y - p0.y; }
};
struct Colourb {
  byte red = 0, green = 0, blue = 0, alpha = 0;
};
// Colour channels already multiplied by alpha: white at alpha 128 is stored as 128, 128, 128, 128.
// It is a separate type from Colourb, so the two cannot be assigned to each other by mistake.
struct ColourbPremultiplied {
  byte red = 0, green = 0, blue = 0, alpha = 0;
};
struct Vertex {
  Vector2f position;
  ColourbPremultiplied colour;
  Vector2f tex_coord;
};

using CompiledGeometryHandle = std::uintptr_t;
using TextureHandle = std::uintptr_t;
using FileHandle = std::uintptr_t;

// The order matters: Margin, Border and Padding are the row numbers of Box::edges (0, 1, 2).
// Content has no row there.
enum class BoxArea { Margin, Border, Padding, Content };
// Clockwise from the top, matching the columns of Box::edges. Layout code indexes sides with the
// plain numbers 0 to 3, so reordering these would break it silently.
enum class BoxEdge { Top, Right, Bottom, Left };

class Element;
class ElementDocument;
class ElementText;
class Context;
class Event;
class EventListener;
using ElementList = std::vector<Element*>;

namespace Style {
enum class FontStyle : std::uint8_t { Normal, Italic };
enum class FontWeight : std::uint16_t { Auto = 0, Normal = 400, Bold = 700 };
enum class Display : std::uint8_t { None, Block, Inline, InlineBlock };
enum class Position : std::uint8_t { Static, Relative, Absolute, Fixed };
enum class Overflow : std::uint8_t { Visible, Hidden, Auto, Scroll };
}  // namespace Style

struct Log {
  enum Type { Error, Warning, Info, Debug };
};

namespace StringUtilities {
String ToLower(String s);  // ASCII letters only
// Text made safe for element content and attribute values: & < > " '.
String EncodeRml(const String& text);
}  // namespace StringUtilities

// ---------------------------------------------------------------- interfaces

class SystemInterface {
 public:
  virtual ~SystemInterface();
  virtual double GetElapsedTime();
  virtual int TranslateString(String& translated, const String& input);
  virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
  virtual bool LogMessage(Log::Type type, const String& message);
  virtual void SetMouseCursor(const String& cursor_name);
  virtual void SetClipboardText(const String& text);
  virtual void GetClipboardText(String& text);
  virtual void ActivateKeyboard(Vector2f caret_position, float line_height);
  virtual void DeactivateKeyboard();
};

class RenderInterface {
 public:
  virtual ~RenderInterface();
  // The spans only view the caller's arrays, so an implementation that needs the data after the
  // call has to copy it.
  virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) = 0;
  virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) = 0;
  virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;
  virtual TextureHandle LoadTexture(Vector2i& texture_dimensions, const String& source) = 0;
  virtual TextureHandle GenerateTexture(Span<const byte> source, Vector2i source_dimensions) = 0;
  virtual void ReleaseTexture(TextureHandle texture) = 0;
  virtual void EnableScissorRegion(bool enable) = 0;
  virtual void SetScissorRegion(Rectanglei region) = 0;
};

class FileInterface {
 public:
  virtual ~FileInterface();
  virtual FileHandle Open(const String& path) = 0;
  virtual void Close(FileHandle file) = 0;
  virtual std::size_t Read(void* buffer, std::size_t size, FileHandle file) = 0;
  virtual bool Seek(FileHandle file, long offset, int origin) = 0;
  virtual std::size_t Tell(FileHandle file) = 0;
  virtual std::size_t Length(FileHandle file);
};

// ---------------------------------------------------------------- globals

void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();
FileInterface* GetFileInterface();
bool Initialise();
void Shutdown();
Context* CreateContext(const String& name, Vector2i dimensions);
bool RemoveContext(const String& name);
// A call that names a family must also give a style. With just two arguments this is the overload
// that fits, and a string literal in second place would convert to bool and mean fallback_face =
// true.
bool LoadFontFace(const String& file_path, bool fallback_face = false,
                  Style::FontWeight weight = Style::FontWeight::Auto, int face_index = 0);
// The optional arguments come in a different order from the overload above: here weight stands
// before fallback_face.
bool LoadFontFace(const String& file_path, const String& family, Style::FontStyle style,
                  Style::FontWeight weight = Style::FontWeight::Auto, bool fallback_face = false, int face_index = 0);
void SetFallbackFontOrder(const StringList& families);
void ReleaseTextures();
void ReleaseFontResources();

// ---------------------------------------------------------------- style and box

class ComputedValues {
 public:
  Style::Display display() const;
  Style::Position position() const;
  Style::Overflow overflow_x() const;
  Style::Overflow overflow_y() const;
  Colourb background_color() const;
  float line_height() const;
  // The pixel size of the face the text is drawn at.
  int font_size() const;
  bool has_decorator() const;
  // layer internals
  const ui::Computed* c_ = nullptr;
};

// Holds sizes only. The position of the box is kept apart from it in the element's layout record,
// so moving an element leaves its Box unchanged.
class Box {
 public:
  Vector2f GetSize(BoxArea area = BoxArea::Content) const;
  float GetEdge(BoxArea area, BoxEdge edge) const;
  // layer internals
  Vector2f content;        // content size
  // For example, edges[1][3] is the left border width. Going outward from the content, the padding
  // row is added first, then border, then margin.
  float edges[3][4] = {};  // [Margin, Border, Padding][Top, Right, Bottom, Left]
};

// ---------------------------------------------------------------- events

enum class EventId { Invalid, Mouseover, Click };

class Event {
 public:
  EventId GetId() const { return id_; }
  const String& GetType() const { return type_; }
  Element* GetTargetElement() const { return target_; }
  Element* GetCurrentElement() const { return current_; }
  // Only raises a flag. The code that delivers the event has to test stopped_ between listeners or
  // elements for this to take effect.
  void StopPropagation() { stopped_ = true; }
  // layer internals
  Event(EventId id, String type, Element* target) : id_(id), type_(std::move(type)), target_(target) {}
  EventId id_;
  String type_;
  Element* target_;
  // Null until delivery sets it to the element whose listeners are being called, unlike target_,
  // which the constructor fixes.
  Element* current_ = nullptr;
  bool stopped_ = false;
};

class EventListener {
 public:
  virtual ~EventListener();
  virtual void ProcessEvent(Event& event) = 0;
  virtual void OnAttach(Element* element) {}
  virtual void OnDetach(Element* element) {}
};

// ---------------------------------------------------------------- elements

class Element {
 public:
  virtual ~Element();
  // Elements refer to each other by address (parent_, children_, the layout's links), so a copy
  // would leave those links pointing at the original.
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  void SetInnerRML(const String& rml);
  // Replaces the content with one text node holding `text` as written (never markup).
  void SetInnerText(const String& text);
  bool SetProperty(const String& name, const String& value);
  void RemoveProperty(const String& name);

  void SetClass(const String& class_name, bool activate);
  bool IsClassSet(const String& class_name) const;
  void SetClassNames(const String& class_names);
  String GetClassNames() const;
  void SetAttribute(const String& name, const String& value);
  String GetAttribute(const String& name, const String& default_value = String()) const;
  bool HasAttribute(const String& name) const;
  const String& GetId() const { return id_; }
  const String& GetTagName() const { return tag_; }

  Element* GetParentNode() const { return parent_; }
  int GetNumChildren() const { return int(children_.size()); }
  Element* GetChild(int index) const;
  // On an element without children this still asks for index 0, so GetChild has to cope with an
  // index past the end.
  Element* GetFirstChild() const { return GetChild(0); }
  ElementDocument* GetOwnerDocument() const { return document_; }
  Element* GetElementById(const String& id);
  Element* QuerySelector(const String& selector);
  void GetElementsByClassName(ElementList& elements, const String& class_name);

  float GetOffsetLeft();
  float GetOffsetTop();
  float GetOffsetWidth();
  float GetOffsetHeight();
  Element* GetOffsetParent();
  float GetClientWidth();
  float GetClientHeight();
  float GetScrollWidth();
  float GetScrollHeight();
  float GetScrollTop();
  void SetScrollTop(float scroll_top);
  Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Content);
  const Box& GetBox();

  bool IsVisible();
  const ComputedValues& GetComputedValues();

  void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
  void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);

  // ------------------------------------------------------------ layer internals
  Element(ElementDocument* document, String tag);
  // A listener object may be registered for several event types or for both phases, so all three
  // fields together identify an entry. The listener pointer is not owned.
  struct Listener {
    String type;
    EventListener* listener;
    bool capture;
  };

  ElementDocument* document_;
  // A plain back pointer; ownership runs the other way, through children_. It is null at the top
  // of the tree, which is where layout's upward searches end.
  Element* parent_ = nullptr;
  String tag_;
  String id_;
  std::vector<String> classes_;
  std::vector<std::pair<String, String>> attributes_;
  // ui::Decl is still incomplete here. A vector member allows that, but code that uses the vector
  // must see the full type first.
  std::vector<ui::Decl> inline_;  // style attribute and SetProperty
  // Owned, in document order. Layout places in-flow content in this order, so reordering the
  // vector reorders the page.
  std::vector<std::unique_ptr<Element>> children_;
  std::vector<Listener> listeners_;
  // May be null before styles have been computed; layout treats an element without it as not
  // displayed.
  std::unique_ptr<ui::Computed> computed_;
  ComputedValues computed_view_;
  // Layout dereferences this without a check for elements of all kinds, hidden ones and text nodes
  // included, so it must exist before a layout starts.
  std::unique_ptr<ui::ElementLayout> layout_;
  std::unique_ptr<ui::PaintCache> paint_;
  bool detached_ = false;
  // Layout casts to ElementText on the strength of this flag alone, so it may be true only for
  // objects that really are ElementText.
  bool is_text_ = false;
  bool restyle_ = true;  // this element and its subtree need the cascade again

  void style_changed();   // restyle needed
  bool layout_current();  // brings the document's layout up to date
  void parse_style_attribute(const String& text);
  void append_child(std::unique_ptr<Element> child);
  void remove_children();
};

class ElementText : public Element {
 public:
  struct Line {
    String text;
    Vector2f position;  // left x and baseline y relative to the element's absolute offset
    // Leaves out the letter spacing after the last glyph of the whole line, so centred or
    // right-aligned text is not pushed off by an invisible gap.
    float width = 0;
  };
  const String& GetText() const { return text_; }
  const std::vector<Line>& GetLines();

  ElementText(ElementDocument* document, String text);
  String text_;
  // Rebuilt by each layout, with one entry for each line the text appears on. Entry i matches
  // entry i of the glyph runs kept in the element's layout record.
  std::vector<Line> lines_;
};

class ElementDocument : public Element {
 public:
  void Show();
  void Hide();
  void PullToFront();
  void UpdateDocument();
  Context* GetContext() const { return context_; }

  ElementDocument(Context* context, String source_path);
  ~ElementDocument() override;
  // May be null: layout then works with a viewport of 0 by 0 and a pixel ratio of 1.
  Context* context_;
  // The base against which layout resolves the src path of an img.
  String source_path_;
  std::unique_ptr<ui::DocumentState> state_;
};

class Context {
 public:
  const String& GetName() const { return name_; }
  ElementDocument* LoadDocument(const String& document_path);
  void SetDimensions(Vector2i dimensions);
  Vector2i GetDimensions() const { return dimensions_; }
  void SetDensityIndependentPixelRatio(float dp_ratio);
  float GetDensityIndependentPixelRatio() const { return dp_ratio_; }
  // No text is set smaller than this many pixels, whatever its size in dp.
  void SetMinimumFontSize(float px);
  float GetMinimumFontSize() const { return min_font_px_; }
  bool Update();
  bool Render();
  bool ProcessMouseMove(int x, int y, int key_modifier_state);
  bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
  bool ProcessMouseButtonUp(int button_index, int key_modifier_state);

  Context(String name, Vector2i dimensions);
  ~Context();
  String name_;
  Vector2i dimensions_;
  // Pixels for one dp. Image sizes are multiplied by it: a texture 20 wide is 30 pixels wide at a
  // ratio of 1.5.
  float dp_ratio_ = 1.0f;
  float min_font_px_ = 0.0f;
  // Owned by the context: destroying it, or erasing an entry, destroys the document and its whole
  // element tree.
  std::vector<std::unique_ptr<ElementDocument>> documents_;  // back to front
  std::unique_ptr<ui::ContextState> state_;
};

}  // namespace Rml
