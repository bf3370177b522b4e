// The menu's documents built from its pages: the rows' markup, the
// breadcrumb and the rows fitted to the window, the screen pages.
#include "menu/menu.h"

#include <algorithm>
#include <cmath>

#include "menu/menu_backend.h"

void game_menu::build_now() {
  built_rows.clear();
  if (!pages.empty())
    for (const auto& r : pages.back().rows) built_rows.emplace_back(r.id, r.label);
  built_depth = pages.size();
  built_title = pages.empty() ? std::string() : pages.back().title;
  bool screen = screen_shown();
  if (shown) {
    if (screen) {
      backend->screen_doc->Show();
      if (backend->menu_doc) backend->menu_doc->Hide();
    } else {
      if (backend->menu_doc) backend->menu_doc->Show();
      if (backend->screen_doc) backend->screen_doc->Hide();
    }
    if (backend->overlay_doc) backend->overlay_doc->PullToFront();
  }
  sync_text();
  if (pages.empty()) return;
  if (screen)
    build_screen();
  else
    build_rows();
}

std::string game_menu::rows_markup() const {
  if (pages.empty()) return std::string();
  const menu_page& p = pages.back();
  std::string m;
  bool capturing = bool(capture_event);
  for (size_t k = 0; k < p.rows.size(); ++k) {
    const menu_item& r = p.rows[k];
    int i = int(k);
    m += "<div class=\"row";
    if (r.info) m += " info";
    if (r.heading) m += " heading";
    if (r.sub) m += " sub";
    if (r.big) m += " big";
    if (i == selected) m += " selected";
    m += "\" id=\"r" + std::to_string(i) + "\"><span class=\"label\">" + menu_escape(r.label) + "</span>";
    if (r.value) {
      bool arrows = r.change && !(capturing && i == selected);
      m += "<span class=\"value\">";
      if (arrows) m += "<span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>";
      m += menu_escape(r.value());
      if (arrows) m += "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span>";
      m += "</span>";
    }
    m += "</div>";
    if (r.check) {
      std::string c = r.check();
      if (!c.empty()) {
        bool good = r.check_ok && r.check_ok();
        m += std::string("<div class=\"row info ") + (good ? "good" : "error") + "\"><span class=\"label\">" +
             menu_escape(c) + "</span></div>";
      }
    }
  }
  return m;
}

void game_menu::build_rows() {
  Rml::ElementDocument* doc = backend->menu_doc;
  if (!doc) return;
  if (auto* crumb = by_id(doc, "crumb")) {
    std::string c;
    for (size_t i = 1; i < pages.size(); ++i) {
      if (i > 1) c += "  /  ";
      c += pages[i].title;
    }
    crumb->SetInnerRML(menu_escape(c));
    crumb->SetClass("none", c.empty());
  }
  fit_crumb();
  std::string m = rows_markup();
  if (auto* rows = by_id(doc, "rows")) rows->SetInnerRML(m);
  mouse_moved = false;
  fit_rows();
  scroll_to_selected();
  show_help();
  place_note(false);
}

namespace {

// A line of text too wide for its element is set a little smaller (down to
// `least` dp, never below 12 pixels), then on as many lines as it takes,
// each as tall as the one line was: never cut.
void fit_line(Rml::ElementDocument* d, Rml::Element* e, float r, float size, float least) {
  if (!e) return;
  for (const char* p : {"font-size", "white-space"}) e->RemoveProperty(p);
  d->UpdateDocument();
  least = std::max(least, 12.0f / r);
  float n = size;
  while (e->GetScrollWidth() > e->GetClientWidth() + 1 && n - 1 >= least) {
    n -= 1;
    e->SetProperty("font-size", fixed6(r * n) + "px");
    d->UpdateDocument();
  }
  if (e->GetScrollWidth() > e->GetClientWidth() + 1) {
    e->SetProperty("white-space", "normal");
    d->UpdateDocument();
  }
}

}  // namespace

// The breadcrumb (a page title may end with what a change does) and the
// key hint are never cut.
void game_menu::fit_crumb() {
  Rml::ElementDocument* d = backend->menu_doc;
  if (!d || !backend->context) return;
  const float r = backend->context->GetDensityIndependentPixelRatio();
  fit_line(d, by_id(d, "crumb"), r, small_look ? 22.0f : 18.0f, 15.0f);
  // The hint changes with the language, the pad mode and the window only.
  const auto dims = backend->context->GetDimensions();
  const std::string hint_key = std::to_string(dims.x) + "x" + std::to_string(dims.y) + (small_look ? "s" : "") +
                               menu_hint_line();
  if (hint_key != hint_fitted_for) {
    hint_fitted_for = hint_key;
    fit_line(d, by_id(d, "hint"), r, small_look ? 20.0f : 15.0f, 13.0f);
  }
}

// The rows take the height there is: at least the panel's own 400 dp, as
// far down as the window lets the panel go (with the gap above it below it
// too), no more than they need.
void game_menu::fit_rows() {
  Rml::ElementDocument* d = backend->menu_doc;
  Rml::Element* rows = by_id(d, "rows");
  Rml::Element* panel = by_id(d, "panel");
  if (!rows || !panel || !backend->context) return;
  const auto dims = backend->context->GetDimensions();
  built_w = dims.x, built_h = dims.y;
  const float r = backend->context->GetDensityIndependentPixelRatio();
  const float least = 400.0f * r;
  // The rows' height, and what they need, with the panel as it is set.
  const auto fit = [&](float& need) {
    rows->SetProperty("height", fixed6(least) + "px");
    d->UpdateDocument();
    need = rows->GetScrollHeight();
    const float top = panel->GetAbsoluteOffset(Rml::BoxArea::Border).y;
    float h = least;
    if (need > least + 0.5f) {
      const float room = float(dims.y) - top - (top + panel->GetOffsetHeight());
      h = std::min(need, least + std::max(0.0f, room));
    }
    // The overlay's strip at the foot: the panel ends above it (the rows
    // scroll rather than lie under it), keeping three rows at least.
    if (foot_strip > 0) {
      const float bottom = top + panel->GetOffsetHeight() + (h - least);
      const float limit = float(dims.y) - foot_strip - 8 * r;
      if (bottom > limit) h = std::max(120.0f * r, h - (bottom - limit));
    }
    return h;
  };
  // Rows that don't all fit are set closer first (an empty breadcrumb
  // gives its line too); only what still doesn't fit scrolls.
  panel->SetClass("tight", false);
  float need = 0;
  float h = fit(need);
  if (need > h + 0.5f) {
    panel->SetClass("tight", true);
    h = fit(need);
  }
  if (std::fabs(h - least) > 0.5f) {
    rows->SetProperty("height", fixed6(h) + "px");
    d->UpdateDocument();
  }
}

// Rows cut by the list's edges are not drawn, and the list shows at the
// edge where more rows follow.
void game_menu::mark_scrolled_rows() {
  Rml::ElementDocument* d = backend->menu_doc;
  Rml::Element* rows = by_id(d, "rows");
  if (!rows) return;
  d->UpdateDocument();
  const float s = rows->GetScrollTop(), c = rows->GetClientHeight();
  for (int k = 0; k < rows->GetNumChildren(); ++k) {
    Rml::Element* row = rows->GetChild(k);
    const float t = row->GetOffsetTop(), h = row->GetOffsetHeight();
    row->SetClass("cut", t < s - 0.5f || t + h > s + c + 0.5f);
  }
  rows->SetClass("more-up", s > 0.5f);
  rows->SetClass("more-down", s + c < rows->GetScrollHeight() - 0.5f);
  if (Rml::Element* up = by_id(d, "rows-up")) up->SetClass("on", s > 0.5f);
  if (Rml::Element* down = by_id(d, "rows-down")) down->SetClass("on", s + c < rows->GetScrollHeight() - 0.5f);
}

static bool visible_row(Rml::ElementDocument* d, int i) {
  Rml::Element* e = d->GetElementById(row_id(i));
  return e && e->GetBox().GetSize(Rml::BoxArea::Border).x > 0;
}

void game_menu::build_screen() {
  Rml::ElementDocument* doc = backend->screen_doc;
  Rml::Element* scr = by_id(doc, "screen");
  if (!scr) return;
  menu_page& p = pages.back();
  built_height = int(std::lround(screen_dp()));
  built_ratio = backend->context ? backend->context->GetDensityIndependentPixelRatio() : 0.0f;
  auto fn = p.screen;
  scr->SetInnerRML(fn(selected, pad_mode));
  mouse_moved = false;
  doc->UpdateDocument();
  if (!visible_row(doc, selected)) {
    int found = -1;
    if (p.row >= 0 && visible_row(doc, p.row)) found = p.row;
    for (size_t i = 0; found < 0 && i < p.rows.size(); ++i)
      if (!p.rows[i].info && visible_row(doc, int(i))) found = int(i);
    if (found >= 0 && found != selected) {
      selected = found;
      scr->SetInnerRML(fn(selected, pad_mode));
    }
  }
  if (p.title != scroll_title) {
    scroll_title = p.title;
    scroll_top = 0;
  }
  Rml::ElementList list;
  doc->GetElementsByClassName(list, "scrolls");
  for (Rml::Element* c : list) {
    doc->UpdateDocument();
    c->SetScrollTop(scroll_top);
    Rml::Element* sel = doc->GetElementById(row_id(selected));
    bool inside = false;
    for (Rml::Element* a = sel; a; a = a->GetParentNode())
      if (a == c) inside = true;
    std::string dr = c->GetAttribute("data-row");
    if (!dr.empty() && c->GetNumChildren() > 0) {
      c->SetScrollTop(c->GetFirstChild()->GetOffsetHeight() * float(std::atoi(dr.c_str())));
    } else if (inside) {
      float t = sel->GetAbsoluteOffset(Rml::BoxArea::Border).y - c->GetAbsoluteOffset(Rml::BoxArea::Padding).y +
                c->GetScrollTop();
      float h = sel->GetOffsetHeight(), cl = c->GetClientHeight(), s = c->GetScrollTop();
      if (h > 0) {
        if (s > t)
          s = std::floor(t / h + 0.01f) * h;
        else if (s + cl < t + h)
          s = std::ceil((t + h - cl) / h - 0.01f) * h;
        c->SetScrollTop(s);
      }
    }
    scroll_top = c->GetScrollTop();
    doc->UpdateDocument();
    float top = c->GetAbsoluteOffset(Rml::BoxArea::Padding).y - 0.5f;
    float bottom = c->GetClientHeight() + top + 1.0f;
    for (int k = 0; k < c->GetNumChildren(); ++k) {
      Rml::Element* ch = c->GetChild(k);
      float y = ch->GetAbsoluteOffset(Rml::BoxArea::Border).y;
      float yh = y + ch->GetOffsetHeight();
      ch->SetClass("cut", y < top || yh > bottom);
    }
    bool up = scroll_top > 0.5f, down = scroll_top + c->GetClientHeight() < c->GetScrollHeight() - 0.5f;
    for (Rml::Element* e : {c, c->GetParentNode()}) {
      if (!e) continue;
      e->SetClass("more-up", up);
      e->SetClass("more-down", down);
    }
  }
  place_note(true);
}
