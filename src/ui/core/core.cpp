/*
 * Holds the library's process-wide state and the functions that start it, stop it and connect it
 * to the host's system, render and file interfaces. The host sets the system and render
 * interfaces, calls Initialise, and then creates contexts and loads fonts. Image textures and
 * glyph atlas pages are kept as entries whose renderer handles are made on demand, so handles can
 * be dropped and made again while indices stay the same. The default interface methods and the
 * helpers that tests use to inspect layout and fonts are here too.
 */
#include <functional>
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "base/helpers.h"
#include "core/internal.h"
#include "font/font_engine.h"
#include "ui/testing.h"

namespace ui {
std::unique_ptr<GlyphSource> make_synthetic_source(std::vector<std::pair<char32_t, char32_t>> coverage);

namespace {
// File access through the C library, used until the host sets its own interface. The handle is the
// FILE pointer itself, so a failed fopen gives the zero handle that read_text_file takes as
// failure.
class StdioFiles : public Rml::FileInterface {
 public:
  Rml::FileHandle Open(const Rml::String& path) override {
    return reinterpret_cast<Rml::FileHandle>(std::fopen(path.c_str(), "rb"));
  }
  void Close(Rml::FileHandle f) override { std::fclose(reinterpret_cast<FILE*>(f)); }
  std::size_t Read(void* b, std::size_t n, Rml::FileHandle f) override {
    return std::fread(b, 1, n, reinterpret_cast<FILE*>(f));
  }
  bool Seek(Rml::FileHandle f, long o, int origin) override {
    return std::fseek(reinterpret_cast<FILE*>(f), o, origin) == 0;
  }
  std::size_t Tell(Rml::FileHandle f) override {
    long t = std::ftell(reinterpret_cast<FILE*>(f));
    // ftell reports failure as -1, which would turn into a huge size if it were cast directly.
    return t < 0 ? 0 : std::size_t(t);
  }
};
StdioFiles g_stdio;
Rml::SystemInterface g_default_system;
}  // namespace

// Never destroyed: static destructors elsewhere (a front end's own globals) may still shut the layer down.
CoreState& core() {
  static CoreState* c = new CoreState;
  return *c;
}

void log_once(const std::string& message) {
  CoreState& c = core();
  if (c.logged.count(message)) return;
  // The set is capped to bound its memory. Once it holds 4096 messages, a new one is still logged
  // but not remembered, so it can repeat.
  if (c.logged.size() < 4096) c.logged.insert(message);
  (c.system ? c.system : &g_default_system)->LogMessage(Rml::Log::Warning, message);
}

// Returns false only if the file cannot be opened. An empty file succeeds with an empty string.
bool read_text_file(const std::string& path, std::string& out) {
  Rml::FileInterface* f = Rml::GetFileInterface();
  Rml::FileHandle h = f->Open(path);
  if (!h) return false;
  std::size_t len = f->Length(h);
  out.resize(len);
  std::size_t got = len ? f->Read(out.data(), len, h) : 0;
  // A read may return fewer bytes than the measured length, so the string is cut to what arrived.
  out.resize(got);
  f->Close(h);
  return true;
}

std::string join_path(const std::string& document_path, const std::string& path) {
  std::string r;
  (core().system ? core().system : &g_default_system)->JoinPath(r, document_path, path);
  return r;
}

// Returns a stable index for an image source, adding an entry at first use, or -1 while there is
// no renderer. Entries are only appended until Shutdown clears them, so callers can keep the
// index. A source that fails to load still gets one.
int texture_index(const std::string& source) {
  CoreState& c = core();
  if (!c.render) return -1;
  for (std::size_t i = 0; i < c.textures.size(); ++i)
    if (c.textures[i].source == source) {
      // A known source may have lost its handle to ReleaseTextures or a change of renderer, so it
      // is asked for again here.
      texture_handle(int(i));
      return int(i);
    }
  Texture t;
  t.source = source;
  c.textures.push_back(t);
  texture_handle(int(c.textures.size() - 1));
  return int(c.textures.size() - 1);
}

Texture& texture(int index) { return core().textures[std::size_t(index)]; }

// One index covers two kinds of texture: 0 and up are image entries, -1 is no texture, and -2 and
// down are atlas pages. For example, -2 is page 0 and -5 is page 3. The result is 0 when there is
// nothing to draw with.
Rml::TextureHandle texture_handle(int index) {
  CoreState& c = core();
  if (index >= 0) {
    Texture& t = c.textures[std::size_t(index)];
    // The tried flag stops a missing image from being loaded again on each call. ReleaseTextures
    // and SetRenderInterface clear it.
    if (!t.handle && !t.tried && c.render) {
      t.tried = true;
      Rml::Vector2i dims;
      t.handle = c.render->LoadTexture(dims, t.source);
      if (t.handle) t.dims = dims;
    }
    return t.handle;
  }
  if (index <= -2) {
    auto& pages = atlas_pages();
    std::size_t p = std::size_t(-2 - index);
    if (p >= pages.size() || !c.render) return 0;
    AtlasPage& pg = pages[p];
    // A page that gained glyphs is uploaded again as a whole. The old texture is released first,
    // so callers must fetch the handle anew and not keep it.
    if (pg.dirty || !pg.handle) {
      if (pg.handle) c.render->ReleaseTexture(pg.handle);
      pg.handle = c.render->GenerateTexture(Rml::Span<const Rml::byte>(pg.rgba.data(), pg.rgba.size()),
                                            Rml::Vector2i{atlas_size, atlas_size});
      pg.dirty = false;
    }
    return pg.handle;
  }
  return 0;
}

void mark_all_documents() {
  for (auto& ctx : core().contexts)
    for (auto& d : ctx->documents_) {
      d->style_changed();
      d->state_->layout_dirty = true;
    }
}

}  // namespace ui

namespace Rml {

String StringUtilities::ToLower(String s) { return ::lower(s); }

// Escapes the characters that have a meaning in markup, quotes included, so the result also fits
// inside an attribute value.
String StringUtilities::EncodeRml(const String& text) {
  String out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

// ---------------------------------------------------------------- interface defaults

SystemInterface::~SystemInterface() = default;
double SystemInterface::GetElapsedTime() { return 0; }
int SystemInterface::TranslateString(String& translated, const String& input) {
  translated = input;
  return 0;
}
// Resolves a path against the directory of the document. "ui/menu/main.rml" with "../img/a.png"
// first joins to "ui/menu/../img/a.png" and ends as "ui/img/a.png". A path that starts with a
// slash is returned as it stands, without dropping segments.
void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path) {
  if (!path.empty() && path[0] == '/') {
    translated_path = path;
    return;
  }
  std::size_t slash = document_path.rfind('/');
  String joined = slash == String::npos ? path : document_path.substr(0, slash + 1) + path;
  // drop "./" and "x/../" segments
  std::vector<String> parts;
  std::size_t i = 0;
  bool absolute = !joined.empty() && joined[0] == '/';
  while (i <= joined.size()) {
    std::size_t j = joined.find('/', i);
    if (j == String::npos) j = joined.size();
    String seg = joined.substr(i, j - i);
    if (seg == "..") {
      // A ".." with no directory before it to cancel is kept, so "main.rml" with "../a.png" gives
      // "../a.png" and can leave the document's directory.
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else
        parts.push_back(seg);
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  translated_path = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) translated_path += (k ? "/" : "") + parts[k];
}
bool SystemInterface::LogMessage(Log::Type, const String& message) {
  std::fprintf(stderr, "menu: %s\n", message.c_str());
  return true;
}
void SystemInterface::SetMouseCursor(const String&) {}
void SystemInterface::SetClipboardText(const String&) {}
void SystemInterface::GetClipboardText(String&) {}
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}

RenderInterface::~RenderInterface() = default;
FileInterface::~FileInterface() = default;
// Finds the length by seeking to the end, then puts the position back so that a following Read
// starts where it would have.
std::size_t FileInterface::Length(FileHandle file) {
  std::size_t here = Tell(file);
  Seek(file, 0, SEEK_END);
  std::size_t len = Tell(file);
  Seek(file, long(here), SEEK_SET);
  return len;
}
EventListener::~EventListener() = default;

// ---------------------------------------------------------------- globals

void SetSystemInterface(SystemInterface* s) { ui::core().system = s; }
SystemInterface* GetSystemInterface() { return ui::core().system; }

// Changes the renderer while documents may be alive. Handles belong to the renderer that made
// them, so they are forgotten here and not released through either one. To free them, call
// ReleaseTextures while the old renderer is still set.
void SetRenderInterface(RenderInterface* r) {
  ui::CoreState& c = ui::core();
  if (c.render == r) return;
  c.render = r;
  if (!c.initialised) return;
  // forget every handle made through the old interface; they are made again
  for (auto& t : c.textures) {
    t.handle = 0;
    t.tried = false;
  }
  for (auto& p : ui::atlas_pages()) {
    p.handle = 0;
    p.dirty = true;
  }
  std::function<void(Element*)> forget = [&](Element* e) {
    if (e->paint_) {
      // Painted pieces carry their own copies of the handles, so clearing the texture entries
      // alone would leave these pointing into the old renderer.
      for (auto& pc : e->paint_->pieces) pc.handle = 0;
      e->paint_->dirty = true;
    }
    for (auto& ch : e->children_) forget(ch.get());
  };
  for (auto& ctx : c.contexts)
    for (auto& d : ctx->documents_) forget(d.get());
}
RenderInterface* GetRenderInterface() { return ui::core().render; }
FileInterface* GetFileInterface() { return ui::core().file ? ui::core().file : &ui::g_stdio; }
void SetFileInterface(FileInterface* f) { ui::core().file = f; }

// The system and render interfaces must be set first. A repeated call succeeds without doing
// anything, and a failed one leaves the state uninitialised so it can be tried again.
bool Initialise() {
  ui::CoreState& c = ui::core();
  if (c.initialised) return true;
  if (!c.system || !c.render) return false;
  if (!FontProvider::Initialise()) return false;
  c.initialised = true;
  return true;
}

void Shutdown() {
  ui::CoreState& c = ui::core();
  if (!c.initialised) return;
  // Contexts go first: destroying their elements releases paint data, and that has to happen while
  // the renderer, textures and fonts still exist.
  c.contexts.clear();
  if (c.render) {
    for (auto& t : c.textures)
      if (t.handle) c.render->ReleaseTexture(t.handle);
    for (auto& p : ui::atlas_pages())
      if (p.handle) c.render->ReleaseTexture(p.handle);
  }
  c.textures.clear();
  FontProvider::Shutdown();
  c.logged.clear();
  c.initialised = false;
}

// Returns null before Initialise or if the name is taken. The core owns the context, and the
// pointer stays valid while other contexts are added, because the list holds them by unique_ptr.
Context* CreateContext(const String& name, Vector2i dimensions) {
  ui::CoreState& c = ui::core();
  if (!c.initialised) return nullptr;
  for (auto& ctx : c.contexts)
    if (ctx->name_ == name) return nullptr;
  c.contexts.push_back(std::make_unique<Context>(name, dimensions));
  return c.contexts.back().get();
}

bool RemoveContext(const String& name) {
  auto& list = ui::core().contexts;
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->name_ == name) {
      if (ui::core().dispatch_depth > 0) {
        // a listener removed it: free it when the outermost event call returns
        for (auto& d : (*it)->documents_) d->Hide();
        ui::core().removed.push_back(std::move(*it));
      }
      // In the deferred case the pointer has already been moved out, so this only drops an empty
      // slot. Otherwise it destroys the context at once.
      list.erase(it);
      return true;
    }
  return false;
}

bool LoadFontFace(const String& file_path, bool fallback_face, Style::FontWeight weight, int face_index) {
  if (!ui::core().initialised) return false;
  return FontProvider::LoadFontFace(file_path, std::nullopt, std::nullopt, weight, fallback_face, face_index);
}

bool LoadFontFace(const String& file_path, const String& family, Style::FontStyle style, Style::FontWeight weight,
                  bool fallback_face, int face_index) {
  if (!ui::core().initialised) return false;
  return FontProvider::LoadFontFace(file_path, family, style, weight, fallback_face, face_index);
}

void SetFallbackFontOrder(const StringList& families) {
  if (!ui::core().initialised) return;
  FontProvider::SetFallbackFontOrder(families);
}

// Frees the renderer's textures but keeps the entries and the atlas pixels. Indices held elsewhere
// stay valid, and the next texture_handle call loads or uploads again.
void ReleaseTextures() {
  ui::CoreState& c = ui::core();
  if (!c.render) return;
  for (auto& t : c.textures) {
    if (t.handle) c.render->ReleaseTexture(t.handle);
    t.handle = 0;
    t.tried = false;
  }
  for (auto& p : ui::atlas_pages()) {
    if (p.handle) c.render->ReleaseTexture(p.handle);
    p.handle = 0;
    p.dirty = true;
  }
}

void ReleaseFontResources() {
  if (!ui::core().initialised) return;
  // glyph pointers in laid-out text die with the handles: relayout everything
  FontProvider::ReleaseFontResources();
  ui::mark_all_documents();
  // The glyph runs are dropped now and not at the next layout, so that no element holds a stale
  // glyph pointer in between.
  std::function<void(Element*)> clear = [&](Element* e) {
    if (e->layout_) e->layout_->runs.clear();
    if (e->paint_) e->paint_->dirty = true;
    for (auto& ch : e->children_) clear(ch.get());
  };
  for (auto& ctx : ui::core().contexts)
    for (auto& d : ctx->documents_) clear(d.get());
}

}  // namespace Rml

namespace ui::testing {

void add_synthetic_face(const std::string& family, Rml::Style::FontStyle style, Rml::Style::FontWeight weight,
                        std::vector<std::pair<char32_t, char32_t>> coverage, bool fallback) {
  Rml::FontProvider::AddFace(
      std::make_unique<Rml::FontFace>(family, style, weight, make_synthetic_source(std::move(coverage))), fallback);
}

void add_fixed_font() {
  add_synthetic_face("fixed", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, {}, false);
}

int layout_count(Rml::ElementDocument* doc) { return doc->state_->layout_count; }
std::uint64_t boxes_sized(Rml::ElementDocument* doc) { return doc->state_->boxes_sized; }

// Writes one line per element, indented two spaces per level, with its border box as position and
// size. A div one level down could read "  div #menu .on [0,10 200x40]". Text elements add each
// laid-out line with its position and width.
std::string layout_dump(Rml::Element* root) {
  std::ostringstream out;
  std::function<void(Rml::Element*, int)> walk = [&](Rml::Element* e, int depth) {
    e->layout_current();
    out << std::string(std::size_t(depth) * 2, ' ') << e->GetTagName();
    if (!e->GetId().empty()) out << " #" << e->GetId();
    for (auto& c : e->classes_) out << " ." << c;
    Rml::Vector2f p = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    Rml::Vector2f s = e->GetBox().GetSize(Rml::BoxArea::Border);
    out << " [" << p.x << "," << p.y << " " << s.x << "x" << s.y << "]";
    if (auto* t = dynamic_cast<Rml::ElementText*>(e))
      for (auto& l : t->GetLines())
        out << " (\"" << l.text << "\" " << l.position.x << "," << l.position.y << " w" << l.width << ")";
    out << "\n";
    for (auto& c : e->children_) walk(c.get(), depth + 1);
  };
  walk(root, 0);
  return out.str();
}

// Tells which font family supplies a character for a text element, including when a fallback face
// does. The font is taken from the parent, and the result is empty if there is no font or no glyph
// source.
std::string glyph_family(Rml::Element* text_element, char32_t c) {
  text_element->layout_current();
  // the glyph as the element's font handle finds it
  Rml::Element* parent = text_element->parent_;
  if (!parent || !parent->computed_ || !parent->computed_->font) return "";
  Rml::Character ch = c;
  const Rml::FontGlyph* g = parent->computed_->font->GetOrAppendGlyph(ch, true);
  if (!g || !g->source) return "";
  return g->source->GetFace()->GetFamily();
}

}  // namespace ui::testing
