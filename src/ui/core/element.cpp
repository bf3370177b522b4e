/*
 * Implements the element tree that callers build, change and measure, together with its documents
 * and contexts. Changes to content, classes, attributes or properties only set dirty flags. Work
 * happens when a context updates or when a geometry getter calls layout_current, which brings the
 * whole document up to date before the value is read. A getter can therefore be costly after a
 * change, and reading after each of many writes repeats the work. Parents own their children,
 * contexts own their documents, and listeners are held by plain pointer.
 */
#include <algorithm>
#include <functional>

#include "core/internal.h"
#include "font/font_engine.h"

namespace Rml {

// ---------------------------------------------------------------- values and box

Style::Display ComputedValues::display() const { return c_ ? c_->display : Style::Display::Inline; }
Style::Position ComputedValues::position() const { return c_ ? c_->position : Style::Position::Static; }
Style::Overflow ComputedValues::overflow_x() const { return c_ ? c_->overflow_x : Style::Overflow::Visible; }
Style::Overflow ComputedValues::overflow_y() const { return c_ ? c_->overflow_y : Style::Overflow::Visible; }
Colourb ComputedValues::background_color() const { return c_ ? c_->background : Colourb{}; }
float ComputedValues::line_height() const { return c_ ? c_->line_height_px : 0; }
// Prefers the size of the font actually in use. Without one, the computed size is rounded and kept
// at 1 or more, and 0 means there are no computed values yet.
int ComputedValues::font_size() const {
  if (!c_) return 0;
  return c_->font ? c_->font->GetSize() : std::max(1, int(std::lround(c_->font_size)));
}
bool ComputedValues::has_decorator() const { return c_ && c_->decorator.k != ui::Decorator::None; }

// Grows the content size outward. The first index of edges is 0 margin, 1 border, 2 padding, and
// the second is 0 top, 1 right, 2 bottom, 3 left. With content 100 wide, padding 5 and border 1 on
// both sides, the Border area is 100 + 10 + 2 = 112.
Vector2f Box::GetSize(BoxArea area) const {
  Vector2f s = content;
  if (area == BoxArea::Content) return s;
  int upto = area == BoxArea::Padding ? 2 : area == BoxArea::Border ? 1 : 0;
  for (int k = 2; k >= upto; --k) {
    s.x += edges[k][1] + edges[k][3];
    s.y += edges[k][0] + edges[k][2];
  }
  return s;
}
float Box::GetEdge(BoxArea area, BoxEdge edge) const {
  if (area == BoxArea::Content) return 0;
  // Uses the enum values directly as indices, so their order has to match the layout of edges.
  return edges[int(area)][int(edge)];
}

// ---------------------------------------------------------------- element

Element::Element(ElementDocument* document, String tag) : document_(document), tag_(std::move(tag)) {
  layout_ = std::make_unique<ui::ElementLayout>();
}

Element::~Element() {
  // children first, so their geometry goes before ours
  children_.clear();
  ui::release_paint(this);
}

// Flags the element and its document. Nothing is computed here, so several changes in a row cost
// one restyle.
void Element::style_changed() {
  restyle_ = true;
  if (document_ && document_->state_) document_->state_->style_dirty = true;
}

// Updates the document's layout and tells whether this element is displayed. A detached element
// triggers no update and counts as not displayed, so getters must handle false before they trust
// the layout values.
bool Element::layout_current() {
  if (!document_ || detached_) return false;
  ui::update_document(document_);
  return layout_->displayed;
}

// Takes ownership and links the parent but marks nothing dirty, which leaves the caller to call
// style_changed.
void Element::append_child(std::unique_ptr<Element> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
}

void Element::remove_children() {
  for (auto& c : children_) {
    // Detached before it is handed over for freeing. The loop leaves null slots in children_,
    // which the clear below removes.
    ui::detach_subtree(c.get());
    ui::free_detached(std::move(c));
  }
  children_.clear();
}

void Element::SetInnerRML(const String& rml) {
  remove_children();
  String problem = ui::parse_markup(rml, this, false, nullptr);
  // Markup errors are not fatal: the problem is logged and whatever the parser could build stays
  // as the new content.
  if (!problem.empty()) ui::log_once("markup recovered: " + problem);
  style_changed();
}

void Element::SetInnerText(const String& text) {
  remove_children();
  append_child(std::make_unique<ElementText>(document_, text));
  style_changed();
}

// Sets an inline property. One name may expand to several declarations, and each replaces an
// earlier one for the same property, so inline_ holds at most one per property set this way. A
// value that does not parse changes nothing and returns false.
bool Element::SetProperty(const String& name, const String& value) {
  std::vector<ui::Decl> decls;
  if (!ui::parse_declaration(name, value, decls)) {
    ui::log_once("bad property \"" + name + ": " + value.substr(0, 40) + "\"");
    return false;
  }
  for (auto& d : decls) {
    auto it = std::find_if(inline_.begin(), inline_.end(), [&](const ui::Decl& x) { return x.prop == d.prop; });
    if (it != inline_.end())
      *it = d;
    else
      inline_.push_back(d);
  }
  style_changed();
  return true;
}

void Element::RemoveProperty(const String& name) {
  std::vector<ui::Decl> decls;
  // parse a neutral value only to learn which properties the name covers
  static const char* probes[] = {"0", "auto", "none", "normal", "visible", "inline", "static", "#000", "left"};
  for (const char* p : probes)
    if (ui::parse_declaration(name, p, decls)) break;
  bool changed = false;
  for (auto& d : decls) {
    auto it = std::remove_if(inline_.begin(), inline_.end(), [&](const ui::Decl& x) { return x.prop == d.prop; });
    changed |= it != inline_.end();
    inline_.erase(it, inline_.end());
  }
  // Removing a property that was not set inline costs no restyle.
  if (changed) style_changed();
}

void Element::parse_style_attribute(const String& text) {
  // The attribute replaces all inline declarations, including those made by SetProperty. Marking
  // the style dirty is left to SetAttribute.
  inline_.clear();
  String bad;
  ui::parse_declarations(text, inline_, &bad);
  if (!bad.empty()) ui::log_once("style attribute: " + bad);
}

void Element::SetClass(const String& name, bool activate) {
  auto it = std::find(classes_.begin(), classes_.end(), name);
  // Nothing to do if the class is already in the state asked for. This also keeps duplicates out
  // of classes_.
  if (activate == (it != classes_.end()) || name.empty()) return;
  if (activate)
    classes_.push_back(name);
  else
    classes_.erase(it);
  style_changed();
}

bool Element::IsClassSet(const String& name) const {
  return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

// Splits at spaces, tabs and newlines and keeps the first of any repeated name, so "a b a" becomes
// a, b.
void Element::SetClassNames(const String& names) {
  std::vector<String> list;
  std::size_t i = 0;
  while (i < names.size()) {
    while (i < names.size() && (names[i] == ' ' || names[i] == '\t' || names[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < names.size() && names[j] != ' ' && names[j] != '\t' && names[j] != '\n') ++j;
    if (j > i) {
      String n = names.substr(i, j - i);
      if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
    }
    i = j;
  }
  // The comparison includes order, so going from "a b" to "b a" still causes a restyle.
  if (list == classes_) return;
  classes_ = std::move(list);
  style_changed();
}

String Element::GetClassNames() const {
  String r;
  for (auto& c : classes_) r += (r.empty() ? "" : " ") + c;
  return r;
}

// Class, id and style also update the fields that styling works from. The text is stored in
// attributes_ in each case, so HasAttribute and attribute lookups see it.
void Element::SetAttribute(const String& name, const String& value) {
  if (name == "class") {
    SetClassNames(value);
  } else if (name == "id") {
    id_ = value;
    style_changed();
  } else if (name == "style") {
    parse_style_attribute(value);
    style_changed();
  } else if (name == "sprite" || name == "src") {
    style_changed();
    // A new image can have a different size, so the layout has to be redone as well as the style.
    if (document_) document_->state_->layout_dirty = true;
  }
  for (auto& a : attributes_)
    if (a.first == name) {
      a.second = value;
      return;
    }
  attributes_.emplace_back(name, value);
}

String Element::GetAttribute(const String& name, const String& default_value) const {
  // Built from classes_, because the stored text goes stale: after setting "a" and then calling
  // SetClass for "b", the attribute still holds "a" while this returns "a b".
  if (name == "class") return HasAttribute(name) || !classes_.empty() ? GetClassNames() : default_value;
  for (auto& a : attributes_)
    if (a.first == name) return a.second;
  return default_value;
}

bool Element::HasAttribute(const String& name) const {
  for (auto& a : attributes_)
    if (a.first == name) return true;
  return false;
}

Element* Element::GetChild(int index) const {
  if (index < 0 || index >= int(children_.size())) return nullptr;
  return children_[std::size_t(index)].get();
}

// Searches depth first below this element, which is not tested itself, and returns the first match
// in document order. Text elements are passed over, and an empty id finds nothing.
Element* Element::GetElementById(const String& id) {
  if (id.empty()) return nullptr;
  for (auto& c : children_) {
    if (!c->is_text_ && c->id_ == id) return c.get();
    if (Element* f = c->GetElementById(id)) return f;
  }
  return nullptr;
}

// Returns the first descendant in document order that matches any selector in the list, not the
// first match of the first selector. A selector that does not parse gives null.
Element* Element::QuerySelector(const String& selector) {
  std::vector<std::vector<ui::Compound>> sels;
  if (!ui::parse_selector_list(selector, sels)) return nullptr;
  std::function<Element*(Element*)> walk = [&](Element* e) -> Element* {
    for (auto& c : e->children_) {
      for (auto& s : sels)
        if (ui::matches(s, c.get())) return c.get();
      if (Element* f = walk(c.get())) return f;
    }
    return nullptr;
  };
  return walk(this);
}

// Appends to the caller's list without clearing it, in document order.
void Element::GetElementsByClassName(ElementList& elements, const String& class_name) {
  for (auto& c : children_) {
    if (c->IsClassSet(class_name)) elements.push_back(c.get());
    c->GetElementsByClassName(elements, class_name);
  }
}

// ---------------------------------------------------------------- layout values

float Element::GetOffsetWidth() { return layout_current() ? layout_->box.GetSize(BoxArea::Border).x : 0; }
float Element::GetOffsetHeight() { return layout_current() ? layout_->box.GetSize(BoxArea::Border).y : 0; }
float Element::GetClientWidth() { return layout_current() ? layout_->box.GetSize(BoxArea::Padding).x : 0; }
float Element::GetClientHeight() { return layout_current() ? layout_->box.GetSize(BoxArea::Padding).y : 0; }
float Element::GetScrollWidth() {
  // Content smaller than the box does not shrink the result, so the scroll size is never below the
  // client size.
  return layout_current() ? std::max(layout_->box.GetSize(BoxArea::Padding).x, layout_->extent_w) : 0;
}
float Element::GetScrollHeight() {
  return layout_current() ? std::max(layout_->box.GetSize(BoxArea::Padding).y, layout_->extent_h) : 0;
}
float Element::GetScrollTop() {
  layout_current();
  return layout_->scroll_top;
}
// Limits the position to what can be scrolled. With a scroll height of 500 and a client height of
// 200 the maximum is 300, so 400 becomes 300. The call has no effect on an element that is not
// displayed.
void Element::SetScrollTop(float s) {
  if (!layout_current()) return;
  float max = std::max(0.0f, GetScrollHeight() - GetClientHeight());
  float v = std::clamp(s, 0.0f, max);
  // Only NaN gets here: it fails every comparison and so passes through clamp unchanged.
  if (!(v >= 0)) v = 0;
  layout_->scroll_top = v;
}

// Finds the nearest ancestor that is positioned or has a non-visible overflow. The root serves
// when no other does, and it has no offset parent itself.
Element* Element::GetOffsetParent() {
  if (!layout_current() || !parent_) return nullptr;
  for (Element* p = parent_; p; p = p->parent_) {
    if (!p->parent_) return p;
    const ui::Computed& c = *p->computed_;
    if (c.position != Style::Position::Static || c.overflow_x != Style::Overflow::Visible ||
        c.overflow_y != Style::Overflow::Visible)
      return p;
  }
  return nullptr;
}

// Measures from the inner side of the offset parent's border. With this element at 50 and the
// parent at 20 with a left border of 2, the result is 50 - 22 = 28. Without an offset parent the
// layout position itself is returned.
float Element::GetOffsetLeft() {
  Element* op = GetOffsetParent();
  if (!op) return layout_current() ? layout_->x : 0;
  return layout_->x - (op->layout_->x + op->layout_->box.edges[1][3]);
}
float Element::GetOffsetTop() {
  Element* op = GetOffsetParent();
  if (!op) return layout_current() ? layout_->y : 0;
  return layout_->y - (op->layout_->y + op->layout_->box.edges[1][0]);
}

// Starts from the border box corner, which is what the layout stores. Margin moves it outward;
// Padding and Content move it inward past the border, and Content past the padding too. Unlike
// GetOffsetTop, this takes scrolling into account.
Vector2f Element::GetAbsoluteOffset(BoxArea area) {
  if (!layout_current()) return {};
  Vector2f p{layout_->x, layout_->y - ui::scroll_offset_y(this)};
  const Box& b = layout_->box;
  if (area == BoxArea::Margin) {
    p.x -= b.edges[0][3];
    p.y -= b.edges[0][0];
  }
  if (area == BoxArea::Padding || area == BoxArea::Content) {
    p.x += b.edges[1][3];
    p.y += b.edges[1][0];
  }
  if (area == BoxArea::Content) {
    p.x += b.edges[2][3];
    p.y += b.edges[2][0];
  }
  return p;
}

const Box& Element::GetBox() {
  layout_current();
  return layout_->box;
}

bool Element::IsVisible() {
  if (!layout_current()) return false;
  return computed_ && computed_->visible;
}

// Brings only the styles up to date, not the layout, so it is cheaper than the geometry getters.
// An element that has no computed style yet shows a shared set of initial values.
const ComputedValues& Element::GetComputedValues() {
  if (document_ && !detached_) ui::update_styles(document_);
  if (!computed_) {
    static ui::Computed initial;
    computed_view_.c_ = &initial;
  }
  return computed_view_;
}

// Registrations are not checked for duplicates: adding the same listener twice stores it twice and
// calls OnAttach twice. The listener is not owned and must outlive its registration.
void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
  if (!listener) return;
  listeners_.push_back(Listener{event, listener, in_capture_phase});
  listener->OnAttach(this);
}

void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
    if (it->type == event && it->listener == listener && it->capture == in_capture_phase) {
      // Erased before OnDetach, so the callback finds the list already updated. The function
      // returns straight after, because the iterator is no longer valid. Only the first matching
      // registration goes.
      listeners_.erase(it);
      listener->OnDetach(this);
      return;
    }
}

// ---------------------------------------------------------------- text and document

ElementText::ElementText(ElementDocument* document, String text) : Element(document, "#text"), text_(std::move(text)) {
  is_text_ = true;
}

const std::vector<ElementText::Line>& ElementText::GetLines() {
  // Lines from an earlier layout are dropped when the text is no longer displayed.
  if (!layout_current()) lines_.clear();
  return lines_;
}

ElementDocument::ElementDocument(Context* context, String source_path)
    : Element(this, "body"), context_(context), source_path_(std::move(source_path)) {
  state_ = std::make_unique<ui::DocumentState>();
}

ElementDocument::~ElementDocument() {
  std::function<void(Element*)> detach = [&](Element* e) {
    for (auto& l : e->listeners_) l.listener->OnDetach(e);
    e->listeners_.clear();
    for (auto& c : e->children_) detach(c.get());
  };
  // Listeners are told while the whole tree still exists. The base destructor frees the children
  // only after this.
  detach(this);
}

void ElementDocument::Show() { state_->shown = true; }
void ElementDocument::Hide() { state_->shown = false; }

// The last document in the list is the front one.
void ElementDocument::PullToFront() {
  if (!context_) return;
  auto& docs = context_->documents_;
  auto it = std::find_if(docs.begin(), docs.end(), [&](auto& d) { return d.get() == this; });
  if (it == docs.end()) return;
  // Ownership is held here during the move. Erasing the slot while it still owned the document
  // would destroy this object in the middle of its own method.
  auto keep = std::move(*it);
  docs.erase(it);
  docs.push_back(std::move(keep));
}

void ElementDocument::UpdateDocument() { ui::update_document(this); }

// ---------------------------------------------------------------- context

Context::Context(String name, Vector2i dimensions) : name_(std::move(name)), dimensions_(dimensions) {
  state_ = std::make_unique<ui::ContextState>();
}

Context::~Context() {
  // These point at elements inside the documents, so they are cleared before the documents go and
  // nothing can reach a dying element through them.
  state_->hover = state_->active = nullptr;
  documents_.clear();
}

// Returns null if the file cannot be read or has no body. Other markup problems and missing style
// sheets are logged, and the document loads without them.
ElementDocument* Context::LoadDocument(const String& path) {
  String text;
  if (!ui::read_text_file(path, text)) return nullptr;
  auto doc = std::make_unique<ElementDocument>(this, path);
  ui::ParsedHead head;
  String problem = ui::parse_markup(text, doc.get(), true, &head);
  if (problem == "no <body>") return nullptr;
  if (!problem.empty()) ui::log_once(path + ": markup recovered: " + problem);
  for (auto& href : head.sheet_links) {
    String sheet_path = ui::join_path(path, href);
    String css;
    if (!ui::read_text_file(sheet_path, css)) {
      ui::log_once(path + ": style sheet " + href + " not found");
      continue;
    }
    auto sheet = std::make_shared<ui::StyleSheet>();
    String warn;
    ui::parse_sheet(css, sheet_path, *sheet, warn);
    if (!warn.empty()) ui::log_once(sheet_path + ": " + warn);
    doc->state_->sheets.push_back(sheet);
  }
  // Inline sheets are added after all linked ones, whatever their order in the head.
  for (auto& css : head.inline_sheets) {
    auto sheet = std::make_shared<ui::StyleSheet>();
    String warn;
    ui::parse_sheet(css, path, *sheet, warn);
    if (!warn.empty()) ui::log_once(path + ": " + warn);
    doc->state_->sheets.push_back(sheet);
  }
  documents_.push_back(std::move(doc));
  return documents_.back().get();
}

void Context::SetDimensions(Vector2i d) {
  if (d.x == dimensions_.x && d.y == dimensions_.y) return;
  dimensions_ = d;
  // Only the layout is marked here, whereas a change of pixel ratio or minimum font size also
  // marks the styles.
  for (auto& doc : documents_) doc->state_->layout_dirty = true;
}

void Context::SetDensityIndependentPixelRatio(float r) {
  // Written as a negated comparison so that NaN is rejected together with zero and negative
  // ratios.
  if (r == dp_ratio_ || !(r > 0)) return;
  dp_ratio_ = r;
  for (auto& doc : documents_) {
    doc->style_changed();
    doc->state_->layout_dirty = true;
  }
}

void Context::SetMinimumFontSize(float px) {
  // Zero is accepted here, unlike for the pixel ratio; negative values and NaN are ignored.
  if (px == min_font_px_ || !(px >= 0)) return;
  min_font_px_ = px;
  for (auto& doc : documents_) {
    doc->style_changed();
    doc->state_->layout_dirty = true;
  }
}

bool Context::Update() {
  for (auto& doc : documents_)
    if (doc->state_->shown) ui::update_document(doc.get());
  return true;
}

bool Context::Render() {
  // Updating first makes the drawing reflect changes made since the last Update call.
  Update();
  ui::render_context(this);
  return true;
}

}  // namespace Rml
