// Geometry of boxes, images and text, drawn in paint order through the render interface.
#include <algorithm>
#include <functional>

#include "core/internal.h"
#include "font/font_engine.h"

namespace ui {

using Rml::Element;

namespace {

// Text nodes are left out before computed_ is read. They hold a copy of their parent's style, so a
// text child of an absolute box would otherwise count as positioned itself.
bool positioned(const Element* e) { return !e->is_text_ && e->computed_->position != Rml::Style::Position::Static; }

// Splits the displayed descendants in tree order. The walk stops at a positioned child, whose own
// subtree collect() gathers later, and an undisplayed child drops its whole subtree.
void gather(Element* e, std::vector<Element*>& flow, std::vector<Element*>& pos) {
  for (auto& cp : e->children_) {
    Element* c = cp.get();
    if (!c->layout_->displayed) continue;
    if (positioned(c)) {
      pos.push_back(c);
      continue;
    }
    flow.push_back(c);
    if (!c->is_text_) gather(c, flow, pos);
  }
}

// Paint order within one group is the root, positioned boxes with negative z-index, flow content,
// then the other positioned boxes. Each positioned box recurses as a unit, so its descendants
// can't interleave with boxes outside it.
void collect(Element* root, std::vector<Element*>& out) {
  out.push_back(root);
  std::vector<Element*> flow, pos;
  gather(root, flow, pos);
  // The stable sort keeps tree order among equal z-indexes, so of two such siblings the later one
  // paints on top.
  std::stable_sort(pos.begin(), pos.end(),
                   [](Element* a, Element* b) { return a->computed_->z_index < b->computed_->z_index; });
  for (Element* p : pos)
    if (p->computed_->z_index < 0) collect(p, out);
  out.insert(out.end(), flow.begin(), flow.end());
  for (Element* p : pos)
    if (p->computed_->z_index >= 0) collect(p, out);
}

float opacity_of(const Element* e) {
  float o = 1;
  // A text node's style is a copy of its parent's, opacity included. Counting it too would square
  // the value: text in a 0.5 element would come out at 0.25.
  for (; e; e = e->parent_)
    if (!e->is_text_ && e->computed_) o *= e->computed_->opacity;
  return o;
}

Rml::ColourbPremultiplied premul(Rml::Colourb c, float opacity) {
  // Opacity scales colour and alpha together, as premultiplied output needs. Red 255 with alpha
  // 128 at opacity 0.5 gives a of about 0.251, so both red and alpha become 64.
  float a = c.alpha / 255.0f * opacity;
  auto ch = [&](Rml::byte v) { return Rml::byte(std::lround(v * a)); };
  return {ch(c.red), ch(c.green), ch(c.blue), Rml::byte(std::lround(255.0f * a))};
}

void quad(Piece& p, float x0, float y0, float x1, float y1, Rml::ColourbPremultiplied c0, Rml::ColourbPremultiplied c1,
          bool horizontal, float u0 = 0, float v0 = 0, float u1 = 0, float v1 = 0) {
  // An empty or inverted rectangle adds nothing, so the piece may stay without indices. build()
  // tests for that before it keeps most pieces.
  if (x1 <= x0 || y1 <= y0) return;
  int b = int(p.vertices.size());
  Rml::ColourbPremultiplied tl = c0, tr = horizontal ? c1 : c0, br = c1, bl = horizontal ? c0 : c1;
  p.vertices.push_back({{x0, y0}, tl, {u0, v0}});
  p.vertices.push_back({{x1, y0}, tr, {u1, v0}});
  p.vertices.push_back({{x1, y1}, br, {u1, v1}});
  p.vertices.push_back({{x0, y1}, bl, {u0, v1}});
  // Indices count from the vertices already in the piece, which lets many quads share it. The
  // second quad starts at b = 4 and adds 4, 5, 6, 4, 6, 7.
  for (int k : {0, 1, 2, 0, 2, 3}) p.indices.push_back(b + k);
}

// Filled rectangle with rounded corners: a fan around the centre plus a faded 1 px fringe.
void rounded(Piece& p, float x0, float y0, float x1, float y1, const float r_in[4], Rml::ColourbPremultiplied c) {
  float w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  float r[4];
  // Half the shorter side is the largest radius, so that arcs on one side can't overlap: a radius
  // of 30 on a 100 by 20 box becomes 10.
  for (int k = 0; k < 4; ++k) r[k] = std::clamp(r_in[k], 0.0f, std::min(w, h) / 2);
  const float cx[4] = {x0 + r[0], x1 - r[1], x1 - r[2], x0 + r[3]};
  const float cy[4] = {y0 + r[0], y0 + r[1], y1 - r[2], y1 - r[3]};
  // Start angles for the top left, top right, bottom right and bottom left corners. With y
  // pointing down the angles run clockwise, so the four quarter arcs join into one ring.
  const float start[4] = {3.14159265f, 4.71238898f, 0.0f, 1.57079633f};
  std::vector<Rml::Vector2f> ring, dir;
  for (int k = 0; k < 4; ++k) {
    // About one segment per 3 px of radius, between 2 and 16; a radius of 12 gives 4. A square
    // corner still gets three coinciding points whose directions differ, which carries the fringe
    // around it.
    int seg = std::clamp(int(std::ceil(r[k] / 3)), 2, 16);
    for (int s = 0; s <= seg; ++s) {
      float a = start[k] + 1.57079633f * float(s) / float(seg);
      float dx = std::cos(a), dy = std::sin(a);
      ring.push_back({cx[k] + dx * r[k], cy[k] + dy * r[k]});
      dir.push_back({dx, dy});
    }
  }
  // Vertex layout is the centre at base, then n ring points, then n fringe points in the same
  // order. The index arithmetic below depends on it.
  int base = int(p.vertices.size());
  p.vertices.push_back({{(x0 + x1) / 2, (y0 + y1) / 2}, c, {}});
  int n = int(ring.size());
  for (int k = 0; k < n; ++k) p.vertices.push_back({ring[std::size_t(k)], c, {}});
  Rml::ColourbPremultiplied clear{0, 0, 0, 0};
  for (int k = 0; k < n; ++k)
    p.vertices.push_back(
        {{ring[std::size_t(k)].x + dir[std::size_t(k)].x, ring[std::size_t(k)].y + dir[std::size_t(k)].y}, clear, {}});
  for (int k = 0; k < n; ++k) {
    // The modulo joins the last ring point to the first. Each fringe point lies n places after its
    // ring point, so a + n and b + n finish the strip.
    int a = base + 1 + k, b = base + 1 + (k + 1) % n;
    p.indices.insert(p.indices.end(), {base, a, b});
    int fa = a + n, fb = b + n;
    p.indices.insert(p.indices.end(), {a, fa, fb, a, fb, b});
  }
}

const Sprite* find_sprite(Element* e, const std::string& name) {
  if (!e->document_) return nullptr;
  auto& sheets = e->document_->state_->sheets;
  // Sheets are searched from last to first, so a later sheet's sprite hides an earlier one of the
  // same name. The result points into the sheet's own map.
  for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
    auto f = (*it)->sprites.find(name);
    if (f != (*it)->sprites.end()) return &f->second;
  }
  return nullptr;
}

void image_quad(Piece& p, Element* e, const std::string& sprite, const std::string& src, float x0, float y0, float x1,
                float y1, float opacity) {
  Rml::ColourbPremultiplied white = premul(Rml::Colourb{255, 255, 255, 255}, opacity);
  if (!sprite.empty()) {
    const Sprite* s = find_sprite(e, sprite);
    if (!s) {
      log_once("unknown sprite \"" + sprite + "\"");
      return;
    }
    int t = texture_index(s->src);
    // The texture size is the divisor for the sprite's coordinates, so it must be positive. A
    // sprite at x 32, 16 wide, in a 128 px texture spans u from 0.25 to 0.375.
    if (t < 0 || !texture(t).handle || texture(t).dims.x <= 0 || texture(t).dims.y <= 0) return;
    float tw = float(texture(t).dims.x), th = float(texture(t).dims.y);
    p.texture = t;
    quad(p, x0, y0, x1, y1, white, white, false, s->x / tw, s->y / th, (s->x + s->w) / tw, (s->y + s->h) / th);
    return;
  }
  if (src.empty()) return;
  int t = texture_index(src);
  if (t < 0 || !texture(t).handle) return;
  p.texture = t;
  quad(p, x0, y0, x1, y1, white, white, false, 0, 0, 1, 1);
}

void build(Element* e) {
  PaintCache& pc = *e->paint_;

  for (auto& piece : pc.pieces)
    if (piece.handle && core().render) core().render->ReleaseGeometry(piece.handle);
  pc.pieces.clear();
  // The flag is cleared before the early returns, so a hidden or fully transparent element keeps
  // an empty piece list and isn't rebuilt every frame. A change of visibility or opacity marks it
  // again.
  pc.dirty = false;
  const ElementLayout& l = *e->layout_;
  pc.ox = std::round(l.x);
  pc.oy = std::round(l.y);
  const Computed& c = *e->computed_;
  if (!l.displayed || !c.visible) return;
  float op = opacity_of(e);
  if (op <= 0) return;
  // Edges are rounded rather than widths, so boxes sharing an edge meet without a gap. A box at
  // 10.4 and 10.3 wide runs from 10 to 21, stored as 0 to 11 relative to ox.
  auto rx = [&](float x) { return std::round(x) - pc.ox; };
  auto ry = [&](float y) { return std::round(y) - pc.oy; };
  if (e->is_text_) {
    Rml::ColourbPremultiplied col = premul(c.color, op);
    std::map<int, std::size_t> by_page;
    for (auto& run : l.runs)
      for (auto& g : run.glyphs) {
        if (!g.glyph || g.glyph->page < 0 || g.glyph->width <= 0) continue;
        auto it = by_page.find(g.glyph->page);
        if (it == by_page.end()) {
          // The map stores a position in pieces, not a pointer, because adding a piece for another
          // atlas page may move the vector's storage.
          it = by_page.emplace(g.glyph->page, pc.pieces.size()).first;
          pc.pieces.emplace_back();
          // Texture codes: -1 is no texture, zero and up is an index from texture_index(), and -2
          // and below is a font atlas page. Page 3 is stored as -5.
          pc.pieces.back().texture = -2 - g.glyph->page;
        }
        Piece& p = pc.pieces[it->second];
        float gx = std::round(l.x + g.x) - pc.ox + float(g.glyph->bearing_x);
        float gy = std::round(l.y + run.baseline) - pc.oy - float(g.glyph->bearing_y);
        float s = 1.0f / float(atlas_size);
        quad(p, gx, gy, gx + float(g.glyph->width), gy + float(g.glyph->height), col, col, false,
             float(g.glyph->atlas_x) * s, float(g.glyph->atlas_y) * s, float(g.glyph->atlas_x + g.glyph->width) * s,
             float(g.glyph->atlas_y + g.glyph->height) * s);
      }
    return;
  }
  std::vector<Rect> boxes;
  bool inline_box = c.display == Rml::Style::Display::Inline && e->tag_ != "img" && !l.frags.empty();
  if (inline_box)
    boxes = l.frags;
  else
    boxes.push_back(border_rect(e));
  const float* bw = c.border_width;
  bool radius = c.radius[0] > 0 || c.radius[1] > 0 || c.radius[2] > 0 || c.radius[3] > 0;
  Piece box;
  for (std::size_t fi = 0; fi < boxes.size(); ++fi) {
    const Rect& r = boxes[fi];
    float x0 = rx(r.x), y0 = ry(r.y), x1 = rx(r.x + r.w), y1 = ry(r.y + r.h);
    bool first = fi == 0, last = fi + 1 == boxes.size();
    // An inline box split over several lines has its left border on the first fragment and its
    // right border on the last; fragments between them have neither.
    float bl = inline_box && !first ? 0 : bw[3], br = inline_box && !last ? 0 : bw[1];
    if (radius) {
      if (bw[0] > 0 && c.border_color[0].alpha) {
        rounded(box, x0, y0, x1, y1, c.radius, premul(c.border_color[0], op));
        float inner[4];
        for (int k = 0; k < 4; ++k) inner[k] = std::max(0.0f, c.radius[k] - bw[0]);
        if (c.background.alpha)
          rounded(box, x0 + bw[3], y0 + bw[0], x1 - bw[1], y1 - bw[2], inner, premul(c.background, op));
      } else if (c.background.alpha) {
        rounded(box, x0, y0, x1, y1, c.radius, premul(c.background, op));
      }
      continue;
    }
    if (c.background.alpha) {
      auto bg = premul(c.background, op);
      quad(box, x0, y0, x1, y1, bg, bg, false);
    }
    float t = std::round(bw[0]), b = std::round(bw[2]), lft = std::round(bl), rt = std::round(br);
    auto side = [&](int s, float a0, float b0, float a1, float b1) {
      if (c.border_color[s].alpha == 0) return;
      auto col = premul(c.border_color[s], op);
      quad(box, a0, b0, a1, b1, col, col, false);
    };
    if (t > 0) side(0, x0, y0, x1, y0 + t);
    if (b > 0) side(2, x0, y1 - b, x1, y1);
    // The side borders fit between the top and bottom ones. Overlapping corners would blend a
    // translucent border colour twice.
    if (lft > 0) side(3, x0, y0 + t, x0 + lft, y1 - b);
    if (rt > 0) side(1, x1 - rt, y0 + t, x1, y1 - b);
  }
  if (!box.indices.empty()) pc.pieces.push_back(std::move(box));
  // decorator over the padding box
  const Rml::Box& bx = l.box;
  float px0 = rx(l.x + bx.edges[1][3]), py0 = ry(l.y + bx.edges[1][0]);
  Rml::Vector2f ps = bx.GetSize(Rml::BoxArea::Padding);
  float px1 = rx(l.x + bx.edges[1][3] + ps.x), py1 = ry(l.y + bx.edges[1][0] + ps.y);
  if (c.decorator.k == Decorator::Gradient && !inline_box) {
    Piece g;
    quad(g, px0, py0, px1, py1, premul(c.decorator.a, op), premul(c.decorator.b, op), c.decorator.horizontal);
    pc.pieces.push_back(std::move(g));
  } else if (c.decorator.k == Decorator::Image && !inline_box) {
    Piece g;
    // The decorator's name is tried as a sprite first and then as an image path relative to the
    // document's source.
    const Sprite* s = find_sprite(e, c.decorator.name);
    if (s)
      image_quad(g, e, c.decorator.name, "", px0, py0, px1, py1, op);
    else
      image_quad(g, e, "", join_path(e->document_->source_path_, c.decorator.name), px0, py0, px1, py1, op);
    if (!g.indices.empty()) pc.pieces.push_back(std::move(g));
  }
  if (e->tag_ == "img") {
    Piece g;
    float cx0 = rx(l.x + bx.edges[1][3] + bx.edges[2][3]), cy0 = ry(l.y + bx.edges[1][0] + bx.edges[2][0]);
    float cx1 = rx(l.x + bx.edges[1][3] + bx.edges[2][3] + bx.content.x);
    float cy1 = ry(l.y + bx.edges[1][0] + bx.edges[2][0] + bx.content.y);
    std::string src = e->GetAttribute("src");
    image_quad(g, e, e->GetAttribute("sprite"), src.empty() ? "" : join_path(e->document_->source_path_, src), cx0, cy0,
               cx1, cy1, op);
    if (!g.indices.empty()) pc.pieces.push_back(std::move(g));
  }
}

// Remembers the last clip sent to the render interface, so runs of elements with the same clip
// make no repeated calls. It starts from the assumption that scissoring is off.
struct Scissor {
  bool enabled = false;
  Rml::Rectanglei region;
  void set(bool on, Rml::Rectanglei r) {
    Rml::RenderInterface* ri = core().render;
    if (!on) {
      if (enabled) ri->EnableScissorRegion(false);
      enabled = false;
      return;
    }
    bool same = enabled && r.p0.x == region.p0.x && r.p0.y == region.p0.y && r.p1.x == region.p1.x &&
                r.p1.y == region.p1.y;
    if (same) return;
    ri->SetScissorRegion(r);
    if (!enabled) ri->EnableScissorRegion(true);
    enabled = true;
    region = r;
  }
};

}  // namespace

void paint_order(Rml::ElementDocument* doc, std::vector<Element*>& out) {
  out.clear();
  if (doc->layout_->displayed) collect(doc, out);
}

void release_paint(Element* e) {
  if (!e->paint_) return;
  // Handles go back only while the renderer is present and the core is initialised; the pieces are
  // dropped either way. The dirty flag makes the next frame build them anew.
  if (core().render && core().initialised)
    for (auto& p : e->paint_->pieces)
      if (p.handle) core().render->ReleaseGeometry(p.handle);
  e->paint_->pieces.clear();
  e->paint_->dirty = true;
}

void render_context(Rml::Context* ctx) {
  Rml::RenderInterface* ri = core().render;
  if (!ri) return;
  Scissor sc;
  std::vector<Element*> order;
  for (auto& dp : ctx->documents_) {
    Rml::ElementDocument* doc = dp.get();
    if (!doc->state_->shown) continue;
    // The document is updated first because styles and layout decide both the paint order and the
    // geometry built below.
    update_document(doc);
    paint_order(doc, order);
    for (Element* e : order) {
      if (!e->computed_ || !e->computed_->visible) continue;
      if (!e->paint_) e->paint_ = std::make_unique<PaintCache>();
      PaintCache& pc = *e->paint_;
      if (pc.dirty) build(e);
      if (pc.pieces.empty()) continue;
      Rect clip;
      if (clip_rect(e, clip)) {
        if (clip.w <= 0 || clip.h <= 0) continue;
        // Converting a float outside the int range is undefined in C++, so very large clip edges
        // are limited before the cast.
        auto px = [](float v) { return int(std::clamp(v, -1e8f, 1e8f)); };
        Rml::Rectanglei r{{px(std::floor(clip.x)), px(std::floor(clip.y))},
                          {px(std::ceil(clip.x + clip.w)), px(std::ceil(clip.y + clip.h))}};
        sc.set(true, r);
      } else {
        sc.set(false, {});
      }
      // Scrolling changes this translation and leaves the compiled geometry alone. With y 100.4,
      // oy 100 and a scroll of 30.2 the piece is drawn at 70.
      Rml::Vector2f tr{pc.ox, std::round(e->layout_->y - scroll_offset_y(e)) - (std::round(e->layout_->y) - pc.oy)};
      for (auto& p : pc.pieces) {
        if (!p.handle)
          p.handle = ri->CompileGeometry(Rml::Span<const Rml::Vertex>(p.vertices.data(), p.vertices.size()),
                                         Rml::Span<const int>(p.indices.data(), p.indices.size()));
        if (!p.handle) continue;
        Rml::TextureHandle tex = p.texture == -1 ? 0 : texture_handle(p.texture);
        // A piece whose texture can't be had is skipped for this frame; drawn without one it would
        // show as a plain coloured box.
        if (p.texture != -1 && !tex) continue;
        ri->RenderGeometry(p.handle, tr, tex);
      }
    }
  }
  sc.set(false, {});
}

}  // namespace ui
