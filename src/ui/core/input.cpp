// Document updates, hit testing and event dispatch.
#include <algorithm>
#include <functional>

#include "core/internal.h"

namespace ui {

using Rml::Element;

void paint_order(Rml::ElementDocument* doc, std::vector<Element*>& out);

// Holds elements removed while a DispatchScope is open. The vector is allocated once and never
// destroyed, so nothing in it is freed during static destruction.
static std::vector<std::unique_ptr<Element>>& graveyard() {
  static auto* g = new std::vector<std::unique_ptr<Element>>;
  return *g;
}

namespace {
void mark_paint(Element* e) {
  if (e->paint_) e->paint_->dirty = true;
  for (auto& c : e->children_) mark_paint(c.get());
}
}  // namespace

// Counts nested input calls. Only the end of the outermost scope frees removed elements and
// contexts, so the raw pointers kept in dispatch paths and hit results stay valid even if a
// handler removes what they point to.
struct DispatchScope {
  DispatchScope() { ++core().dispatch_depth; }
  ~DispatchScope() {
    if (--core().dispatch_depth == 0) {
      graveyard().clear();
      core().removed.clear();
    }
  }
};

// Styles run first and layout_dirty is read only afterwards, so a layout request raised by the
// style pass is served in the same call.
void update_document(Rml::ElementDocument* doc) {
  if (!doc || !doc->state_) return;
  update_styles(doc);
  DocumentState& st = *doc->state_;
  if (!st.layout_dirty) return;
  // Cleared before the layout runs, so a request raised during layout stays set for the next
  // update.
  st.layout_dirty = false;
  ++st.layout_count;
  layout_document(doc);
  mark_paint(doc);
}

// Sets detached_ before calling the listeners, so code running in OnDetach already sees the
// element as gone. Hover and active are cleared for each node, which keeps the context from
// pointing into a removed subtree.
void detach_subtree(Element* e) {
  e->detached_ = true;
  for (auto& l : e->listeners_) l.listener->OnDetach(e);
  e->listeners_.clear();
  if (e->document_ && e->document_->context_) {
    ContextState& cs = *e->document_->context_->state_;
    if (cs.hover == e) cs.hover = nullptr;
    if (cs.active == e) cs.active = nullptr;
  }
  for (auto& c : e->children_) detach_subtree(c.get());
}

// Takes ownership. Outside a dispatch the element dies when the parameter goes out of scope;
// inside one it moves to the graveyard.
void free_detached(std::unique_ptr<Element> e) {
  if (!e) return;
  if (core().dispatch_depth > 0) graveyard().push_back(std::move(e));
  // else freed here
}

// Walks documents from last to first and each paint order backwards, so the first match is the one
// drawn on top. Each shown document is updated first, because the test reads layout results.
Element* hit_test(Rml::Context* ctx, float x, float y) {
  std::vector<Element*> order;
  for (auto it = ctx->documents_.rbegin(); it != ctx->documents_.rend(); ++it) {
    Rml::ElementDocument* doc = it->get();
    if (!doc->state_->shown) continue;
    update_document(doc);
    paint_order(doc, order);
    for (auto e = order.rbegin(); e != order.rend(); ++e) {
      Element* el = *e;
      if (el->is_text_) continue;
      const Computed& c = *el->computed_;
      if (!c.visible || !c.pointer_events || !el->layout_->displayed) continue;
      Rect clip;
      if (clip_rect(el, clip) && !clip.contains(x, y)) continue;
      // Layout positions ignore scrolling: a box at y 300 that is scrolled by 120 is tested at
      // 180.
      float sy = scroll_offset_y(el);
      bool in = false;
      // A wrapped inline element is tested fragment by fragment, so the empty space beside its
      // lines does not count as a hit.
      if (!el->layout_->frags.empty() && c.display == Rml::Style::Display::Inline) {
        for (auto& f : el->layout_->frags) in |= Rect{f.x, f.y - sy, f.w, f.h}.contains(x, y);
      } else {
        Rect r = border_rect(el);
        r.y -= sy;
        in = r.contains(x, y);
      }
      if (in) return el;
    }
  }
  return nullptr;
}

// Captures from the root down to the target's parent, runs the target, then bubbles back up. The
// path is fixed before the first listener runs, so later tree changes do not alter the route.
void dispatch(Rml::Context* ctx, Element* target, Rml::EventId id, const char* type) {
  if (!target || target->detached_) return;
  std::vector<Element*> path;
  for (Element* e = target; e; e = e->parent_) path.push_back(e);
  Rml::Event ev(id, type, target);
  // Returns false to end the whole dispatch, either because a node was detached or because the
  // event was stopped.
  auto run = [&](Element* e, bool capture_phase, bool target_phase) {
    if (e->detached_ || target->detached_) return false;
    // Iterates over a copy, since a listener may add or remove others. Ones added meanwhile wait
    // for the next event.
    std::vector<Element::Listener> list = e->listeners_;
    for (auto& l : list) {
      if (l.type != ev.type_) continue;
      if (!target_phase && l.capture != capture_phase) continue;
      // the listener may have been removed by an earlier one
      bool still = std::any_of(e->listeners_.begin(), e->listeners_.end(), [&](const Element::Listener& x) {
        return x.listener == l.listener && x.type == l.type && x.capture == l.capture;
      });
      if (!still) continue;
      ev.current_ = e;
      l.listener->ProcessEvent(ev);
      if (e->detached_ || target->detached_) return false;
    }
    // Tested only after the list is done, so stopping an event still lets the remaining listeners
    // of the same element run.
    return !ev.stopped_;
  };
  // Index 0 is the target and is left out: a path of three visits 2, then 1.
  for (std::size_t i = path.size(); i-- > 1;)
    if (!run(path[i], true, false)) return;
  if (!run(path[0], false, true)) return;
  for (std::size_t i = 1; i < path.size(); ++i)
    if (!run(path[i], false, false)) return;
}

}  // namespace ui

namespace Rml {

bool Context::ProcessMouseMove(int x, int y, int) {
  ui::DispatchScope scope;
  ui::ContextState& cs = *state_;
  cs.mouse_x = x;
  cs.mouse_y = y;
  Element* t = ui::hit_test(this, float(x), float(y));
  if (t != cs.hover) {
    cs.hover = t;
    std::string cursor = t ? t->computed_->cursor : "";
    // cursor_sent forces the first report; after that only a changed cursor name is passed on.
    if (!cs.cursor_sent || cursor != cs.last_cursor) {
      cs.last_cursor = cursor;
      cs.cursor_sent = true;
      if (ui::core().system) ui::core().system->SetMouseCursor(cursor);
    }
    if (t) ui::dispatch(this, t, EventId::Mouseover, "mouseover");
  }
  return t != nullptr;
}

bool Context::ProcessMouseButtonDown(int button_index, int) {
  ui::DispatchScope scope;
  Element* t = ui::hit_test(this, float(state_->mouse_x), float(state_->mouse_y));
  if (button_index != 0) return t != nullptr;
  // Remembered for the button release, which needs both ends of the press to find the click
  // target.
  state_->active = t;
  return t != nullptr;
}

bool Context::ProcessMouseButtonUp(int button_index, int) {
  ui::DispatchScope scope;
  Element* t = ui::hit_test(this, float(state_->mouse_x), float(state_->mouse_y));
  if (button_index != 0) return t != nullptr;
  Element* a = state_->active;
  state_->active = nullptr;
  // A click goes to the nearest common ancestor of the pressed and released elements. Pressing one
  // child and releasing on its sibling clicks their parent; using the same element for both clicks
  // that element.
  if (a && t && !a->detached_ && a->document_ == t->document_) {
    std::vector<Element*> up;
    for (Element* e = a; e; e = e->parent_) up.push_back(e);
    Element* common = nullptr;
    for (Element* e = t; e && !common; e = e->parent_)
      if (std::find(up.begin(), up.end(), e) != up.end()) common = e;
    if (common) ui::dispatch(this, common, EventId::Click, "click");
  }
  return t != nullptr;
}

}  // namespace Rml
