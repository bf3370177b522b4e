// The menu's frame: the rebuilds that wait for it and the drawing, the
// overlay's box, the strip at the window's foot, and the spinner.
#include "menu/menu.h"

#include <algorithm>
#include <cmath>

#include "menu/menu_backend.h"

void game_menu::render(bool show_fps) {
  uint64_t now = menu_clock();
  if (rebuild_at && now >= rebuild_at) {
    rebuild_at = 0;
    rebuild_request = true;
  }
  if (rebuild_request) {
    rebuild_request = false;
    if (shown && !pages.empty()) build();
  }
  menu_backend& b = *backend;
  if (!b.context) return;
  if (versus_until && now >= versus_until) {
    versus_until = 0;
    if (auto* v = by_id(b.overlay_doc, "vs")) v->SetProperty("visibility", "hidden");
  }
  toast_clock(now);
  place_note(false);
  if (auto* f = by_id(b.overlay_doc, "fps"))
    f->SetProperty("visibility", show_fps && !shown && !fps_text.empty() ? "visible" : "hidden");
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(b.renderer, &lw, &lh, &mode);
  // Over the game the overlay is laid out in the game's picture (what a
  // letterbox leaves of the window); over the open menu in the window.
  SDL_FRect picture{};
  const bool letterboxed = mode != SDL_LOGICAL_PRESENTATION_DISABLED &&
                           SDL_GetRenderLogicalPresentationRect(b.renderer, &picture);
  SDL_SetRenderLogicalPresentation(b.renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  int W = 0, H = 0;
  SDL_GetCurrentRenderOutputSize(b.renderer, &W, &H);
  b.context->SetDimensions({W, H});
  if (!letterboxed || shown || picture.w < 1 || picture.h < 1) picture = {0, 0, float(W), float(H)};
  place_overlay(picture);
  const float ratio = std::min(W / 1280.0f, H / 720.0f);
  b.context->SetDensityIndependentPixelRatio(ratio);
  // Small windows: the small print is set larger than its dp size, so
  // that it stays 12 pixels at least.
  const bool small = ratio < 0.86f;
  if (small != small_look)
    if (auto* panel = by_id(b.menu_doc, "panel")) {
      small_look = small;
      panel->SetClass("small", small_look);
      if (shown && !pages.empty() && !is_screen_page()) build();
    }
  // A screen page is built again where its text is set at another size
  // (names cut where it is drawn larger than its dp size), and where its
  // height changes for one that asks.
  if (shown && is_screen_page() &&
      (ratio != built_ratio || (pages.back().rebuild_on_resize && int(std::lround(screen_dp())) != built_height)))
    build();
  else if (shown && !pages.empty() && !is_screen_page() && (W != built_w || H != built_h))
    build();  // the rows fitted to the new size
  b.context->Update();
  clear_foot_strip(H);
  if (versus_until) {
    if (auto* v = by_id(b.overlay_doc, "vs"))
      if (shown != versus_menu_shown) {
        versus_menu_shown = shown;
        v->SetProperty("visibility", shown ? "hidden" : "visible");
      }
    if (!shown) draw_versus(W, H);
  }
  b.render_interface->BeginOverlay();
  b.context->Render();
  b.render_interface->EndFrame();
  bool in_page = shown && is_screen_page() && pages.back().notes_in_page;
  if (notice_key != "\n\n" && !in_page) draw_spinner();
  SDL_SetRenderLogicalPresentation(b.renderer, lw, lh, mode);
}

void game_menu::place_overlay(const SDL_FRect& area) {
  Rml::ElementDocument* d = backend->overlay_doc;
  if (!d) return;
  const long x = std::lround(area.x), y = std::lround(area.y), w = std::lround(area.w), h = std::lround(area.h);
  const std::string key = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                          std::to_string(h);
  if (key == overlay_area) return;
  overlay_area = key;
  d->SetProperty("left", std::to_string(x) + "px");
  d->SetProperty("top", std::to_string(y) + "px");
  d->SetProperty("width", std::to_string(w) + "px");
  d->SetProperty("height", std::to_string(h) + "px");
}

void game_menu::clear_foot_strip(int height) {
  Rml::ElementDocument* o = backend->overlay_doc;
  if (!o) return;
  const float r = backend->context->GetDensityIndependentPixelRatio();
  const float H = float(height);
  // The top of a shown box with content, else the window's foot.
  const auto top_of = [&](Rml::Element* e) {
    if (!e || !e->IsVisible() || e->GetNumChildren() == 0) return H;
    const float t = e->GetAbsoluteOffset(Rml::BoxArea::Border).y;
    return e->GetOffsetHeight() < 1 ? H : t;
  };
  // A box's place: `bottom` pixels over the window's foot, or where its
  // style puts it (empty).
  const auto stand = [&](Rml::Element* e, std::string& kept, const std::string& bottom) {
    if (!e || bottom == kept) return;
    kept = bottom;
    if (bottom.empty())
      e->RemoveProperty("bottom");
    else
      e->SetProperty("bottom", bottom);
    o->UpdateDocument();
  };
  const bool over_menu = shown && !pages.empty();
  if (o->IsClassSet("menu") != over_menu) {
    o->SetClass("menu", over_menu);
    o->UpdateDocument();
  }
  Rml::Element* banner = by_id(o, "banner");
  Rml::Element* net = by_id(o, "net");
  float strip = 0;
  if (over_menu) {
    // From the foot up: the toast or the notice, the banner, the net panel.
    float foot = std::min(top_of(by_id(o, "toast")), top_of(by_id(o, "notice")));
    banner_lift_key.clear();
    stand(banner, banner_bottom, fixed6(H - foot + 8 * r) + "px");
    foot = std::min(foot, top_of(banner));
    stand(net, net_bottom, fixed6(H - foot + 8 * r) + "px");
    strip = H - std::min(foot, top_of(net));
  } else {
    // Over the game: the net panel at the picture's foot, above the
    // toast; a banner that would reach down over it stands above it.
    const float area_foot = o->GetAbsoluteOffset(Rml::BoxArea::Border).y + o->GetOffsetHeight();
    const float foot = std::min(area_foot, top_of(by_id(o, "toast")));
    stand(net, net_bottom, foot < area_foot ? fixed6(area_foot - foot + 8 * r) + "px" : "");
    // The banner's own place is looked at again only when what is shown changes.
    const std::string key = placement_key + "\n" + banner_key + "\n" + net_key + "\n" + overlay_area;
    if (banner && key != banner_lift_key) {
      banner_lift_key = key;
      banner->RemoveProperty("top");
      stand(banner, banner_bottom, "");
      const float net_top = std::min(area_foot, top_of(net));
      if (net_top < area_foot && top_of(banner) < H &&
          banner->GetAbsoluteOffset(Rml::BoxArea::Border).y + banner->GetOffsetHeight() > net_top - 8 * r) {
        banner->SetProperty("top", "auto");
        stand(banner, banner_bottom, fixed6(area_foot - net_top + 8 * r) + "px");
      }
    }
  }
  strip = std::round(strip);
  bool rebuild = false;
  if (strip != foot_strip) {
    foot_strip = strip;
    if (Rml::Element* screen = by_id(backend->screen_doc, "screen"))
      screen->SetProperty("bottom", fixed6(foot_strip) + "px");
    rebuild = true;
  }
  // A screen page's own note line, or its help line where no note shows (a
  // long one, or one set larger than its dp size, may take more room than
  // the page keeps for it: the page is built again to make room).
  float note = 0;
  if (shown && is_screen_page() && pages.back().notes_in_page) {
    if (Rml::Element* n = by_id(backend->screen_doc, "pagenote"); n && n->IsClassSet("on"))
      note = std::round(n->GetOffsetHeight() / r);
    else if (Rml::Element* h = by_id(backend->screen_doc, "pagehelp"); h && h->IsVisible())
      note = std::round(h->GetOffsetHeight() / r);
  }
  if (note != page_note_dp) {
    page_note_dp = note;
    rebuild = rebuild || is_screen_page();
  }
  if (rebuild && over_menu) build();  // the rows, or the screen, make room
}

void game_menu::draw_spinner() {
  Rml::Element* notice = by_id(backend->overlay_doc, "notice");
  if (!notice) return;
  Rml::Element* spin = notice->QuerySelector(".spin");
  if (!spin) return;
  auto o = spin->GetAbsoluteOffset(Rml::BoxArea::Border);
  auto sz = spin->GetBox().GetSize(Rml::BoxArea::Border);
  float dp = backend->context ? backend->context->GetDensityIndependentPixelRatio() : 1.0f;
  float cx = o.x + sz.x / 2, cy = o.y + sz.y / 2;
  float R = std::min(sz.x, sz.y) / 2, inner = R - 5 * dp;
  const float radii[4] = {inner - 0.75f, inner + 0.75f, R - 0.75f, R + 0.75f};
  const float fade[4] = {0, 1, 1, 0};
  const double pi = 3.14159265358979323846;
  double start = double(menu_clock() % 1000) / 1000.0 * 2 * pi;
  std::vector<SDL_Vertex> v;
  v.reserve(97 * 4);
  for (int i = 0; i <= 96; ++i) {
    double f = i / 96.0;
    double ang = start + f * 1.5 * pi;
    float arc = float(std::min(1.0, 20 * std::min(f, 1 - f)));
    for (int k = 0; k < 4; ++k) {
      SDL_Vertex x;
      x.position = {cx + radii[k] * float(std::cos(ang)), cy + radii[k] * float(std::sin(ang))};
      x.color = {242 / 255.0f, 209 / 255.0f, 75 / 255.0f, fade[k] * arc};
      x.tex_coord = {0, 0};
      v.push_back(x);
    }
  }
  std::vector<int> idx;
  idx.reserve(96 * 3 * 6);
  for (int i = 0; i < 96; ++i)
    for (int k = 0; k < 3; ++k) {
      int a = i * 4 + k, b2 = a + 1, c = a + 4, d = c + 1;
      idx.insert(idx.end(), {a, b2, d, a, d, c});
    }
  SDL_SetRenderDrawBlendMode(backend->renderer, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(backend->renderer, nullptr, v.data(), int(v.size()), idx.data(), int(idx.size()));
}
