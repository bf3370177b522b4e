#include "menu/menu.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "menu/menu_backend.h"
#include "tr/tr.h"

namespace {
std::function<void(const std::string&)>& log_sink() {
    static std::function<void(const std::string&)> s;
    return s;
}

Rml::Element* by_id(Rml::ElementDocument* d, const char* id) { return d ? d->GetElementById(id) : nullptr; }

std::string fixed6(float v) {
    char b[64];
    std::snprintf(b, sizeof b, "%f", double(v));
    return b;
}

std::string row_id(int i) { return "r" + std::to_string(i); }

}  // namespace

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

std::string menu_row(int index, int selected, const std::string& extra) {
    std::string s = "class=\"row";
    if (!extra.empty()) s += " " + extra;
    if (index == selected) s += " selected";
    s += "\" id=\"r" + std::to_string(index) + "\"";
    return s;
}

// ------------------------------------------------------------------ life

game_menu::game_menu() : backend(std::make_unique<menu_backend>()) {}

game_menu::~game_menu() {
    if (backend && backend->context) {
        Rml::RemoveContext("menu");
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
    {"NotoSansKR-Medium.ttf", "Noto Sans KR", 500, false},   {"NotoSansKR-Bold.ttf", "Noto Sans KR", 700, false},
    {"NotoSansJP-Medium.ttf", "Noto Sans JP", 500, false},   {"NotoSansJP-Bold.ttf", "Noto Sans JP", 700, false},
    {"NotoSansSC-Medium.ttf", "Noto Sans SC", 500, false},   {"NotoSansSC-Bold.ttf", "Noto Sans SC", 700, false},
    {"NotoSansTC-Medium.ttf", "Noto Sans TC", 500, false},   {"NotoSansTC-Bold.ttf", "Noto Sans TC", 700, false},
    {"NotoSansCyr-Medium.ttf", "Noto Sans Cyr", 500, false}, {"NotoSansCyr-SemiBold.ttf", "Noto Sans Cyr", 600, false},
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
    Rml::SetSystemInterface(b.system_interface.get());
    Rml::SetRenderInterface(b.render_interface.get());
    if (!Rml::Initialise()) return false;
    const std::string fonts = assets + "/fonts/";
    for (const char* f : {"BarlowCondensed-Medium.ttf", "BarlowCondensed-SemiBold.ttf", "BarlowCondensed-BoldItalic.ttf"})
        if (!Rml::LoadFontFace(fonts + f, false, Rml::Style::FontWeight::Auto, 0)) return false;
    for (const auto& f : k_fallbacks) {
        if (!Rml::LoadFontFace(fonts + f.file, f.family,
                               f.italic ? Rml::Style::FontStyle::Italic : Rml::Style::FontStyle::Normal,
                               Rml::Style::FontWeight(f.weight), true, 0))
            menu_log("menu: %s isn't there: its language's letters not drawn", f.file);
    }
    b.mono_font = Rml::LoadFontFace(fonts + "JetBrainsMono-SemiBold.ttf", "JetBrains Mono",
                                    Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Auto, false, 0);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    if (!b.context) b.context = Rml::CreateContext("menu", {w, h});
    if (!b.context) return false;
    b.menu_doc = b.context->LoadDocument(assets + "/ui/menu.rml");
    if (!b.menu_doc) return false;
    if (auto* t = by_id(b.menu_doc, "title")) t->SetInnerRML(menu_escape(tr::get(tr::TITLE_PAUSED)));
    b.overlay_doc = b.context->LoadDocument(assets + "/ui/overlay.rml");
    if (b.overlay_doc) {
        b.overlay_doc->Show();
        for (const char* id : {"notice", "vs", "banner"})
            if (auto* e = by_id(b.overlay_doc, id)) e->SetProperty("visibility", "hidden");
        if (!b.mono_font)
            if (auto* e = by_id(b.overlay_doc, "net")) e->SetProperty("font-family", "Barlow Condensed");
    }
    b.screen_doc = b.context->LoadDocument(assets + "/ui/screen.rml");
    b.listener.owner = this;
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

float game_menu::height_dp() const {
    if (!backend || !backend->context) return 720.0f;
    auto d = backend->context->GetDimensions();
    if (d.x <= 0 || d.y <= 0) return 720.0f;
    float r = std::min(d.x / 1280.0f, d.y / 720.0f);
    if (r <= 0) return 720.0f;
    return d.y / r;
}

float game_menu::screen_dp() const {
    const float h = height_dp();
    if (!backend || !backend->context || foot_strip <= 0) return h;
    const float r = backend->context->GetDensityIndependentPixelRatio();
    return r > 0 ? h - foot_strip / r : h;
}

void game_menu::set_title(const std::string& text) {
    if (auto* e = by_id(backend->menu_doc, "title")) e->SetInnerRML(menu_escape(text));
}

void game_menu::set_footer(const std::string& text) {
    if (auto* e = by_id(backend->menu_doc, "ver")) e->SetInnerRML(menu_escape(text));
}

// ------------------------------------------------------------------ stack

static int first_selectable(const menu_page& p) {
    for (size_t i = 0; i < p.rows.size(); ++i)
        if (!p.rows[i].info) return int(i);
    return 0;
}

static bool selectable(const menu_page& p, int r) { return r >= 0 && size_t(r) < p.rows.size() && !p.rows[size_t(r)].info; }

static int initial_selection(const menu_page& p) { return selectable(p, p.row) ? p.row : first_selectable(p); }

bool game_menu::is_screen_page() const { return !pages.empty() && bool(pages.back().screen); }

bool game_menu::screen_shown() const { return is_screen_page() && backend->screen_doc; }

void game_menu::pause_toast(uint64_t now) {
    if (!toast_until) return;
    if (toast_until > now) {
        toast_left = double(toast_until - now) / 1000.0;
        toast_until = 0;
    } else {
        toast("", 4);
    }
}

void game_menu::open(menu_page page) {
    pause_toast(SDL_GetTicks());
    if (!ready()) return;
    pages.clear();
    saved_rows.clear();
    pages.push_back(std::move(page));
    selected = initial_selection(pages.back());
    shown = true;
    build();
    if (backend->overlay_doc) backend->overlay_doc->PullToFront();
    SDL_ShowCursor();
}

void game_menu::cancel_capture() {
    if (!capture_event && !capture_end) return;
    capture_event = nullptr;
    auto end = std::move(capture_end);
    capture_end = nullptr;
    if (end) end();
}

void game_menu::close() {
    if (!backend->menu_doc) return;
    cancel_capture();
    backend->menu_doc->Hide();
    if (backend->screen_doc) backend->screen_doc->Hide();
    shown = false;
    pages.clear();
    sync_text();
    SDL_HideCursor();
}

void game_menu::push(menu_page page) {
    saved_rows.push_back(selected);
    pages.push_back(std::move(page));
    selected = initial_selection(pages.back());
    build();
}

void game_menu::pop() {
    cancel_capture();
    if (pages.size() <= 1) {
        close();
        return;
    }
    pages.pop_back();
    if (!saved_rows.empty()) {
        selected = saved_rows.back();
        saved_rows.pop_back();
    } else {
        selected = initial_selection(pages.back());
    }
    build();
}

void game_menu::replace(menu_page page, int row) {
    if (pages.empty()) return;
    const menu_page& old = pages.back();
    if (row < 0 && selected >= 0 && size_t(selected) < old.rows.size() && !old.rows[size_t(selected)].id.empty()) {
        const std::string& id = old.rows[size_t(selected)].id;
        row = -1;
        for (size_t i = 0; i < page.rows.size(); ++i)
            if (page.rows[i].id == id && !page.rows[i].info) {
                row = int(i);
                break;
            }
    }
    pages.back() = std::move(page);
    selected = selectable(pages.back(), row) ? row : initial_selection(pages.back());
    if (shown) build();
}

void game_menu::refresh() {
    if (shown) build();
}

void game_menu::build() {
    bool down = left_button_down ? left_button_down()
                                 : (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    if (hold && !down) hold = false;
    if (hold) {
        rebuild_pending = true;
        return;
    }
    rebuild_pending = false;
    build_now();
    if (mouse_known && backend->context) backend->context->ProcessMouseMove(mouse_x, mouse_y, 0);
}

void game_menu::sync_text() {
    bool want = shown && is_screen_page() && pages.back().typing && !pad_mode;
    if (want != text_on && backend->window) {
        text_on = want;
        if (want)
            SDL_StartTextInput(backend->window);
        else
            SDL_StopTextInput(backend->window);
    }
}

int game_menu::row_now(int n) const {
    if (pages.empty() || n < 0) return -1;
    const menu_page& p = pages.back();
    if (rebuild_pending) {
        if (size_t(n) >= built_rows.size() || pages.size() != built_depth || p.title != built_title) return -1;
        const auto& e = built_rows[size_t(n)];
        if (!e.first.empty()) {
            int found = -1;
            for (size_t i = 0; i < p.rows.size(); ++i)
                if (p.rows[i].id == e.first) {
                    found = int(i);
                    break;
                }
            if (found < 0) return -1;
            n = found;
        } else if (size_t(n) >= p.rows.size() || p.rows[size_t(n)].label != e.second) {
            return -1;
        }
    }
    return selectable(p, n) ? n : -1;
}

// ------------------------------------------------------------------ markup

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
// `least` dp, never below 12 pixels), then on two lines: never cut.
void fit_line(Rml::ElementDocument* d, Rml::Element* e, float r, float size, float least) {
    if (!e) return;
    for (const char* p : {"font-size", "line-height", "height", "white-space"}) e->RemoveProperty(p);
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
        e->SetProperty("line-height", fixed6(r * n * 1.1f) + "px");
        e->SetProperty("height", fixed6(r * n * 2.2f) + "px");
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
    const std::string hint_key =
        std::to_string(dims.x) + "x" + std::to_string(dims.y) + (small_look ? "s" : "") + menu_hint_line();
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
    rows->SetProperty("height", fixed6(least) + "px");
    d->UpdateDocument();
    const float need = rows->GetScrollHeight();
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

// ------------------------------------------------------------------ events

void game_menu::position_update(float x, float y) {
    float d = backend->window ? SDL_GetWindowPixelDensity(backend->window) : 1.0f;
    if (d <= 0) d = 1.0f;
    mouse_x = int(x * d);
    mouse_y = int(y * d);
    mouse_known = true;
}

void game_menu::capture_steps_done() {
    capture_event = nullptr;
    capture_end = nullptr;
    build();
}

bool game_menu::capture_steps(const SDL_Event& e, bool& used) {
    used = true;
    switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
        if (e.key.repeat) return true;
        if (e.key.scancode == SDL_SCANCODE_ESCAPE) {
            cancel_capture();
            build();
            return true;
        }
        break;
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        return true;
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        break;
    default:
        used = false;
        return false;
    }
    auto fn = capture_event;
    if (fn && fn(e)) capture_steps_done();
    return true;
}

bool game_menu::handle_event(const SDL_Event& e) {
    if (!shown || !ready()) return false;
    text_started = false;
    int mode = -1;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN ||
        (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION && (e.gaxis.value < -16000 || e.gaxis.value > 16000)))
        mode = 1;
    else if (e.type == SDL_EVENT_KEY_DOWN)
        mode = 0;
    if (mode >= 0 && bool(mode) != pad_mode) {
        pad_mode = bool(mode);
        if (is_screen_page() && !capture_event) {
            bool before = text_on;
            build();
            if (!before && text_on) text_started = true;
        }
    }
    if (capture_event) {
        bool used;
        bool r = capture_steps(e, used);
        if (used) return r;
        return own_handling(e);
    }
    if (is_screen_page() && pages.back().on_event) {
        auto fn = pages.back().on_event;
        if (fn(e)) {
            refresh();
            return true;
        }
        if (capture_event) {
            bool used;
            bool r = capture_steps(e, used);
            if (used) return r;
        }
    }
    return own_handling(e);
}

bool game_menu::own_handling(const SDL_Event& e) {
    Rml::Context* ctx = backend->context;
    switch (e.type) {
    case SDL_EVENT_KEY_DOWN: {
        auto sc = e.key.scancode;
        bool rep = e.key.repeat;
        if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_SPACE || sc == SDL_SCANCODE_KP_ENTER) && !rep)
            activate();
        else if ((sc == SDL_SCANCODE_ESCAPE || sc == SDL_SCANCODE_BACKSPACE) && !rep)
            pop();
        else if (sc == SDL_SCANCODE_DELETE && !rep)
            clear();
        else if (sc == SDL_SCANCODE_RIGHT)
            change(1);
        else if (sc == SDL_SCANCODE_LEFT)
            change(-1);
        else if (sc == SDL_SCANCODE_DOWN)
            move(1);
        else if (sc == SDL_SCANCODE_UP)
            move(-1);
        return true;
    }
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        switch (e.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_SOUTH: activate(); break;
        case SDL_GAMEPAD_BUTTON_EAST: pop(); break;
        case SDL_GAMEPAD_BUTTON_NORTH: clear(); break;
        case SDL_GAMEPAD_BUTTON_BACK:
        case SDL_GAMEPAD_BUTTON_GUIDE:
        case SDL_GAMEPAD_BUTTON_START:
        case SDL_GAMEPAD_BUTTON_TOUCHPAD: close(); break;
        case SDL_GAMEPAD_BUTTON_DPAD_UP: move(-1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN: move(1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: change(-1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: change(1); break;
        default: break;
        }
        return true;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
        int v = e.gaxis.value;
        int d = v < -16000 ? -1 : (v >= 16001 ? 1 : 0);
        if (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTX) {
            if (d && d != stick_x) change(d);
            stick_x = d;
        } else if (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTY) {
            if (d && d != stick_y) move(d);
            stick_y = d;
        }
        return true;
    }
    case SDL_EVENT_MOUSE_MOTION:
        mouse_moved = true;
        position_update(e.motion.x, e.motion.y);
        if (ctx) ctx->ProcessMouseMove(mouse_x, mouse_y, 0);
        return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (e.button.button == SDL_BUTTON_RIGHT) {
            pop();
        } else if (e.button.button == SDL_BUTTON_LEFT) {
            position_update(e.button.x, e.button.y);
            if (ctx) {
                ctx->ProcessMouseMove(mouse_x, mouse_y, 0);
                ctx->ProcessMouseButtonDown(0, 0);
            }
            hold = true;
        }
        return true;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (e.button.button == SDL_BUTTON_LEFT) {
            hold = false;
            if (ctx) ctx->ProcessMouseButtonUp(0, 0);
            if (rebuild_pending && !pages.empty() && shown) build();
        }
        return true;
    case SDL_EVENT_MOUSE_WHEEL:
        if (e.wheel.y > 0)
            move(-1);
        else if (e.wheel.y < 0)
            move(1);
        return true;
    default:
        return false;
    }
}

void game_menu::move(int step) {
    if (pages.empty()) return;
    if (screen_shown()) {  // without the screen document a screen page is a row list
        move2d(0, step);
        return;
    }
    const menu_page& p = pages.back();
    int n = int(p.rows.size());
    if (!n) return;
    int c = selected;
    for (int k = 0; k < n; ++k) {
        c = ((c + step) % n + n) % n;
        if (!p.rows[size_t(c)].info) {
            select(c);
            return;
        }
    }
}

void game_menu::move2d(int dx, int dy) {
    Rml::ElementDocument* d = backend->screen_doc;
    if (!d || pages.empty()) return;
    d->UpdateDocument();
    auto centre = [&](int i, Rml::Vector2f& c) {
        Rml::Element* e = d->GetElementById(row_id(i));
        if (!e) return false;
        auto sz = e->GetBox().GetSize(Rml::BoxArea::Border);
        if (sz.x <= 0 || sz.y <= 0) return false;
        auto o = e->GetAbsoluteOffset(Rml::BoxArea::Border);
        c = {o.x + sz.x / 2, o.y + sz.y / 2};
        return true;
    };
    Rml::Vector2f me;
    if (!centre(selected, me)) return;
    const menu_page& p = pages.back();
    int best = -1;
    float best_score = 0;
    for (size_t i = 0; i < p.rows.size(); ++i) {
        if (int(i) == selected || p.rows[i].info) continue;
        Rml::Vector2f c;
        if (!centre(int(i), c)) continue;
        float ox = c.x - me.x, oy = c.y - me.y;
        float along = ox * float(dx) + oy * float(dy);
        if (along < 4) continue;
        float score = along + 3 * (std::fabs(ox * float(dy)) + std::fabs(oy * float(dx)));
        if (best < 0 || score < best_score) {
            best = int(i);
            best_score = score;
        }
    }
    if (best >= 0) select(best);
}

void game_menu::change(int step) {
    if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return;
    auto fn = pages.back().rows[size_t(selected)].change;
    if (fn) {
        fn(step);
        if (shown) build();
    } else if (is_screen_page()) {
        move2d(step, 0);
    }
}

std::string game_menu::value_text() const {
    if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return std::string("\x01\x02");
    const auto& r = pages.back().rows[size_t(selected)];
    return r.value ? r.value() : std::string();
}

void game_menu::click_change(int step) {
    std::string a = value_text();
    change(step);
    if (value_text() != a) return;
    for (int k = 0; k < 64; ++k) {
        if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return;
        std::string before = value_text();
        change(-step);
        if (value_text() == before) return;
    }
}

void game_menu::clear() {
    if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return;
    auto fn = pages.back().rows[size_t(selected)].clear;
    if (!fn) return;
    fn();
    if (shown) build();
}

void game_menu::activate() {
    if (pages.empty() || selected < 0 || size_t(selected) >= pages.back().rows.size()) return;
    const auto& r = pages.back().rows[size_t(selected)];
    if (r.activate) {
        auto fn = r.activate;
        fn();
        if (shown) build();
    } else if (r.change) {
        change(1);
    }
}

void game_menu::select(int i) {
    if (pages.empty() || i < 0 || size_t(i) >= pages.back().rows.size() || pages.back().rows[size_t(i)].info ||
        i == selected)
        return;
    bool screen = screen_shown();
    Rml::ElementDocument* d = screen ? backend->screen_doc : backend->menu_doc;
    if (auto* e = by_id(d, row_id(selected).c_str())) e->SetClass("selected", false);
    selected = i;
    if (auto* e = by_id(d, row_id(i).c_str())) e->SetClass("selected", true);
    if (!screen) {
        scroll_to_selected();
        show_help();
    } else if (pages.back().rebuild_on_select) {
        rebuild_request = true;
    }
}

void game_menu::scroll_to_selected() {
    Rml::ElementDocument* d = backend->menu_doc;
    Rml::Element* rows = by_id(d, "rows");
    Rml::Element* row = by_id(d, row_id(selected).c_str());
    if (!rows || !row) return;
    d->UpdateDocument();
    float t = row->GetOffsetTop(), h = row->GetOffsetHeight(), c = rows->GetClientHeight();
    if (rows->GetScrollHeight() > c + 1.5f && !pages.empty()) {
        static std::string last;
        if (pages.back().title != last) {
            last = pages.back().title;
            menu_log("menu: the page \"%s\" doesn't fit: its rows scroll", last.c_str());
        }
    }
    float s = rows->GetScrollTop();
    if (t < s)
        s = t;
    else if (t + h > c + s)
        s = t + h - c;
    // At the first row that can be chosen, the headings above it show too;
    // at the last, what follows it.
    if (!pages.empty()) {
        const menu_page& p = pages.back();
        bool before = false, after = false;
        for (int i = 0; i < int(p.rows.size()); ++i) {
            if (!selectable(p, i)) continue;
            before = before || i < selected;
            after = after || i > selected;
        }
        if (!before && t + h <= c) s = 0;
        if (!after && rows->GetScrollHeight() - t <= c) s = std::max(s, rows->GetScrollHeight() - c);
    }
    rows->SetScrollTop(s);
    mark_scrolled_rows();
}

void game_menu::show_help() {
    Rml::ElementDocument* d = backend->menu_doc;
    Rml::Element* note = by_id(d, "note");
    if (!note) return;
    if (capture_event) {
        note->SetInnerRML("<span class=\"key prompt\">" + menu_escape(capture_prompt) + "</span>");
    } else {
        std::string h;
        if (!pages.empty()) {
            const menu_page& p = pages.back();
            if (selected >= 0 && size_t(selected) < p.rows.size()) h = p.rows[size_t(selected)].help;
            if (h.empty()) h = p.help;
        }
        note->SetInnerRML(menu_escape(h));
    }
    note->RemoveProperty("font-size");
    note->RemoveProperty("line-height");
    // A help text longer than the note is set smaller until it fits (the
    // other languages' texts run longer; some English ones do too).
    if (backend->context) {
        float r = backend->context->GetDensityIndependentPixelRatio();
        d->UpdateDocument();
        const int least = tr::current() == tr::lang::en ? 15 : 13;
        for (int n = 18; note->GetScrollHeight() > note->GetClientHeight() + 1 && n > least;) {
            --n;
            note->SetProperty("font-size", fixed6(r * float(n)) + "px");
            note->SetProperty("line-height", fixed6(r * float(n) * 20.0f / 18.0f) + "px");
            d->UpdateDocument();
        }
    }
}

void game_menu::capture(std::string prompt, std::function<bool(const SDL_Event&)> event, std::function<void()> cancel) {
    capture_prompt = std::move(prompt);
    capture_event = std::move(event);
    capture_end = std::move(cancel);
    show_help();
}

void game_menu::end_capture() {
    if (capture_event) {
        capture_event = nullptr;
        capture_end = nullptr;
    }
    if (shown) build();
}

void menu_listener::ProcessEvent(Rml::Event& ev) {
    if (!owner) return;
    game_menu& m = *owner;
    Rml::Element* row = ev.GetTargetElement();
    while (row && !row->IsClassSet("row")) row = row->GetParentNode();
    if (!row || row->IsClassSet("info") || m.capture_event) return;
    bool click = ev.GetId() == Rml::EventId::Click || ev.GetType() == "click";
    if (!click && !m.mouse_moved) return;
    const std::string& id = row->GetId();
    if (id.size() < 2) return;
    int n = 0;
    for (size_t i = 1; i < id.size(); ++i) {
        if (id[i] < '0' || id[i] > '9') return;
        n = n * 10 + (id[i] - '0');
        if (n > 1000000) return;
    }
    n = m.row_now(n);
    if (n < 0) return;
    m.select(n);
    if (!click) return;
    const auto& r = m.pages.back().rows[size_t(n)];
    if (r.activate)
        m.activate();
    else if (r.change) {
        Rml::Element* t = ev.GetTargetElement();
        m.click_change(t && t->IsClassSet("back") ? -1 : 1);
    }
}

// ------------------------------------------------------------------ render

void game_menu::render(bool show_fps) {
    uint64_t now = SDL_GetTicks();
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
    const bool letterboxed =
        mode != SDL_LOGICAL_PRESENTATION_DISABLED && SDL_GetRenderLogicalPresentationRect(b.renderer, &picture);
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
    if (shown && is_screen_page() && pages.back().rebuild_on_resize && int(std::lround(screen_dp())) != built_height)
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
    const std::string key = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h);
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
        stand(banner, banner_bottom, fixed6(H - foot + 8 * r) + "px");
        foot = std::min(foot, top_of(banner));
        stand(net, net_bottom, fixed6(H - foot + 8 * r) + "px");
        strip = H - std::min(foot, top_of(net));
    } else {
        stand(banner, banner_bottom, "");
        stand(net, net_bottom, "");
    }
    strip = std::round(strip);
    bool rebuild = false;
    if (strip != foot_strip) {
        foot_strip = strip;
        if (Rml::Element* screen = by_id(backend->screen_doc, "screen"))
            screen->SetProperty("bottom", fixed6(foot_strip) + "px");
        rebuild = true;
    }
    // A screen page's own note line (a long one may take more room than
    // the page keeps for it: the page is built again to make room).
    float note = 0;
    if (shown && is_screen_page() && pages.back().notes_in_page)
        if (Rml::Element* n = by_id(backend->screen_doc, "pagenote"); n && n->IsClassSet("on"))
            note = std::round(n->GetOffsetHeight() / r);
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
    double start = double(SDL_GetTicks() % 1000) / 1000.0 * 2 * pi;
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
