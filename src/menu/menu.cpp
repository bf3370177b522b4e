// The menu engine's log, the markup's escapes, and its life: the UI
// back-ends, fonts and documents made and let go.
#include "menu/menu.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "menu/menu_backend.h"
#include "tr/tr.h"

namespace {
// Looks after the menu's log, clock, markup helpers and the life of the UI library. init builds
// things up in the order they depend on each other: interfaces, fonts, context, then documents.
// The destructor lets the context and the library go before the interfaces they draw through. The
// size functions turn window pixels into the dp that pages are laid out in. The log sink and the
// clock are function-local statics, made at first use, so setting them doesn't hang on the order
// in which files are initialised.
std::function<void(const std::string&)>& log_sink() {
  static std::function<void(const std::string&)> s;
  return s;
}

std::function<uint64_t()>& clock_source() {
  static std::function<uint64_t()> c;
  return c;
}
}  // namespace

uint64_t menu_clock() { return clock_source() ? clock_source()() : SDL_GetTicks(); }

// An empty function brings SDL's ticks back.
void set_menu_clock(std::function<uint64_t()> clock) { clock_source() = std::move(clock); }

// Text beyond 1023 bytes is cut to fit buf. A sink gets the line without a line end; standard
// error gets one added.
void menu_log(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (log_sink())
    log_sink()(buf);
  else
    std::fprintf(stderr, "%s\n", buf);
}

void set_menu_log_sink(std::function<void(const std::string&)> sink) { log_sink() = std::move(sink); }

// One pass, byte by byte: UTF-8 goes through whole, and the "&" of an entity just written isn't
// escaped again. Quotes stay as they are, so the result suits element text, not attribute values.
std::string menu_escape(const std::string& t) {
  std::string o;
  o.reserve(t.size());
  for (char c : t) {
    if (c == '&')
      o += "&amp;";
    else if (c == '<')
      o += "&lt;";
    else if (c == '>')
      o += "&gt;";
    else
      o += c;
  }
  return o;
}

// menu_row(2, 2, "big") gives class="row big selected" id="r2"; the listener reads the row number
// back out of that id.
std::string menu_row(int index, int selected, const std::string& extra) {
  std::string s = "class=\"row";
  if (!extra.empty()) s += " " + extra;
  if (index == selected) s += " selected";
  s += "\" id=\"r" + std::to_string(index) + "\"";
  return s;
}

game_menu::game_menu() : backend(std::make_unique<menu_backend>()) {}

game_menu::~game_menu() {
  if (backend && backend->context) {
    Rml::RemoveContext("menu");
    // The library holds bare pointers to the interfaces and to the listener inside the backend, so
    // it must shut down before any of them goes.
    Rml::Shutdown();
  }
  pages.clear();
  capture_event = nullptr;
  capture_end = nullptr;
  if (backend) {
    backend->render_interface.reset();
    backend->system_interface.reset();
  }
  backend.reset();
}

bool game_menu::ready() const { return backend && backend->menu_doc; }

static const struct {
  const char* file;
  const char* family;
  int weight;
  bool italic;
} k_fallbacks[] = {
    {"NotoSansKR-Medium.ttf", "Noto Sans KR", 500, false},
    {"NotoSansKR-Bold.ttf", "Noto Sans KR", 700, false},
    {"NotoSansJP-Medium.ttf", "Noto Sans JP", 500, false},
    {"NotoSansJP-Bold.ttf", "Noto Sans JP", 700, false},
    {"NotoSansSC-Medium.ttf", "Noto Sans SC", 500, false},
    {"NotoSansSC-Bold.ttf", "Noto Sans SC", 700, false},
    {"NotoSansTC-Medium.ttf", "Noto Sans TC", 500, false},
    {"NotoSansTC-Bold.ttf", "Noto Sans TC", 700, false},
    {"NotoSansCyr-Medium.ttf", "Noto Sans Cyr", 500, false},
    {"NotoSansCyr-SemiBold.ttf", "Noto Sans Cyr", 600, false},
    {"NotoSansCyr-BoldItalic.ttf", "Noto Sans Cyr", 700, true},
};

bool game_menu::init(SDL_Window* window, SDL_Renderer* renderer, const std::string& assets) {
  menu_backend& b = *backend;
  b.window = window;
  b.renderer = renderer;
  b.render_interface.reset();
  b.system_interface.reset();
  if (!window || !renderer) return false;
  b.system_interface = std::make_unique<SystemInterface_SDL>(window);
  b.render_interface = std::make_unique<RenderInterface_SDL>(renderer);
  // The library must have both interfaces before Rml::Initialise; the backend goes on owning them.
  Rml::SetSystemInterface(b.system_interface.get());
  Rml::SetRenderInterface(b.render_interface.get());
  if (!Rml::Initialise()) return false;
  const std::string fonts = assets + "/fonts/";
  // Any of these three missing fails init, while a missing fallback face below costs only a log
  // line.
  for (const char* f : {"BarlowCondensed-Medium.ttf", "BarlowCondensed-SemiBold.ttf", "BarlowCondensed-BoldItalic.ttf"})
    if (!Rml::LoadFontFace(fonts + f, false, Rml::Style::FontWeight::Auto, 0)) return false;
  for (const auto& f : k_fallbacks) {
    if (!Rml::LoadFontFace(fonts + f.file, f.family,
                           f.italic ? Rml::Style::FontStyle::Italic : Rml::Style::FontStyle::Normal,
                           Rml::Style::FontWeight(f.weight), true, 0))
      menu_log("menu: %s isn't there: its language's letters not drawn", f.file);
  }
  b.mono_font = Rml::LoadFontFace(fonts + "JetBrainsMono-SemiBold.ttf", "JetBrains Mono", Rml::Style::FontStyle::Normal,
                                  Rml::Style::FontWeight::Auto, false, 0);
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window, &w, &h);
  if (!b.context) b.context = Rml::CreateContext("menu", {w, h});
  if (!b.context) return false;
  b.context->SetMinimumFontSize(12);  // small windows: the small print stays readable
  b.menu_doc = b.context->LoadDocument(assets + "/ui/menu.rml");
  if (!b.menu_doc) return false;
  if (auto* t = by_id(b.menu_doc, "title")) t->SetInnerRML(menu_escape(tr::get(tr::TITLE_PAUSED)));
  b.overlay_doc = b.context->LoadDocument(assets + "/ui/overlay.rml");
  // The overlay may be missing without failing init; only the menu document is required.
  if (b.overlay_doc) {
    b.overlay_doc->Show();
    for (const char* id : {"notice", "vs", "banner"})
      if (auto* e = by_id(b.overlay_doc, id)) e->SetProperty("visibility", "hidden");
    if (!b.mono_font)
      if (auto* e = by_id(b.overlay_doc, "net")) e->SetProperty("font-family", "Barlow Condensed");
  }
  b.screen_doc = b.context->LoadDocument(assets + "/ui/screen.rml");
  b.listener.owner = this;
  // Both events bubble, so one listener on the document serves every row, including rows built
  // later.
  b.menu_doc->AddEventListener("mouseover", &b.listener);
  b.menu_doc->AddEventListener("click", &b.listener);
  if (b.screen_doc) {
    b.screen_doc->AddEventListener("mouseover", &b.listener);
    b.screen_doc->AddEventListener("click", &b.listener);
  }
  pad_mode = SDL_HasGamepad();
  set_language();
  return true;
}

void game_menu::textures_lost() {
  if (ready()) Rml::ReleaseTextures();
}

// The smaller of the two scales wins, so the height never falls much below 720: 1024x768 gives
// min(0.8, 1.07) = 0.8, hence 960 dp.
float game_menu::height_dp() const {
  if (!backend || !backend->context) return 720.0f;
  auto d = backend->context->GetDimensions();
  if (d.x <= 0 || d.y <= 0) return 720.0f;
  float r = std::min(d.x / 1280.0f, d.y / 720.0f);
  if (r <= 0) return 720.0f;
  return d.y / r;
}

// foot_strip is in pixels: at a ratio of 1.5, a strip of 60 takes 40 dp off the height.
float game_menu::screen_dp() const {
  const float h = height_dp();
  if (!backend || !backend->context || foot_strip <= 0) return h;
  const float r = backend->context->GetDensityIndependentPixelRatio();
  return r > 0 ? h - foot_strip / r : h;
}

// With a ratio of 0.5 and a least size of 12 pixels, an 18 dp font would be 9 pixels, so it is
// drawn at 24 dp. A 20 dp line then grows to 24 * 20/18 = 26.7 dp. The line-to-font proportion is
// capped at 1.2, and the result is never less than dp.
float game_menu::line_dp(float dp, float font_dp) const {
  if (!backend || !backend->context) return dp;
  const float r = backend->context->GetDensityIndependentPixelRatio();
  const float least = backend->context->GetMinimumFontSize();
  if (!(font_dp > 0) || !(r > 0) || font_dp * r >= least) return dp;
  return std::max(dp, least / r * std::min(dp / font_dp, 1.2f));
}

void game_menu::set_title(const std::string& text) {
  if (auto* e = by_id(backend->menu_doc, "title")) e->SetInnerRML(menu_escape(text));
}

void game_menu::set_footer(const std::string& text) {
  if (auto* e = by_id(backend->menu_doc, "ver")) e->SetInnerRML(menu_escape(text));
}
