/*
 * Feeds arbitrary bytes to the Rml engine, either as markup or as a style sheet, then drives
 * layout, painting and mouse input over the result. One lazily built World holds the interfaces,
 * the context and the host page, and both entry points share it, so state such as the mouse
 * position carries over from one input to the next. Shutting down drops that World, and a later
 * call builds a new one.
 */
#include "ui/fuzz/ui_fuzz.h"

#include <memory>
#include <string>

#include "ui/support/ui_fixture.h"

namespace uifuzz {
namespace {

// Returning true tells the engine to carry on after a message, so malformed input neither floods
// the output nor stops the run.
struct Quiet : Rml::SystemInterface {
  bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

struct World {
  Quiet system;
  uitest::CaptureRender render;
  uitest::MemoryFiles files;
  Rml::Context* ctx = nullptr;
  Rml::ElementDocument* doc = nullptr;
  World() {
    // The interfaces go in before Initialise, and the destructor clears them after Shutdown. As
    // members they are destroyed after the destructor body, so they outlive the engine's use of
    // them.
    Rml::SetSystemInterface(&system);
    Rml::SetRenderInterface(&render);
    Rml::SetFileInterface(&files);
    Rml::Initialise();
    ui::testing::add_fixed_font();
    ctx = Rml::CreateContext("fuzz", {640, 360});
    files.files["/f/page.rml"] =
        "<rml><head><style>body { font-family: fixed; font-size: 12px; }"
        ".row { height: 20px; } #rows { position: relative; height: 100px; overflow: hidden; }"
        ".c { display: inline-block; width: 30px; } .a { position: absolute; right: 3px; }</style></head>"
        "<body><div id=\"rows\"></div></body></rml>";
    doc = ctx->LoadDocument("/f/page.rml");
    doc->Show();
  }
  ~World() {
    Rml::RemoveContext("fuzz");
    Rml::Shutdown();
    Rml::SetFileInterface(nullptr);
    Rml::SetRenderInterface(nullptr);
    Rml::SetSystemInterface(nullptr);
  }
};
std::unique_ptr<World> g_world;
World& world() {
  if (!g_world) g_world = std::make_unique<World>();
  return *g_world;
}

}  // namespace

void markup_one(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  Rml::Element* rows = w.doc->GetElementById("rows");
  // The length is passed explicitly, so zero bytes inside the input do not cut it short.
  rows->SetInnerRML(std::string(reinterpret_cast<const char*>(data), size));
  w.ctx->Update();
  w.ctx->Render();
  // Scroll offset and mouse point derive from the size, so a given input repeats them: 700 bytes
  // give offset 21 and point (60, 340), inside the 640 by 360 context.
  rows->SetScrollTop(float(size % 97));
  w.ctx->ProcessMouseMove(int(size % 640), int(size % 360), 0);
  w.ctx->ProcessMouseButtonDown(0, 0);
  w.ctx->ProcessMouseButtonUp(0, 0);
  for (int i = 0; i < rows->GetNumChildren(); ++i) {
    Rml::Element* c = rows->GetChild(i);
    c->GetOffsetTop();
    c->GetScrollWidth();
    if (auto* t = dynamic_cast<Rml::ElementText*>(c)) t->GetLines();
  }
}

void sheet_one(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  std::string css(reinterpret_cast<const char*>(data), size);
  w.files.files["/f/s.rcss"] = css;
  w.files.files["/f/s.rml"] =
      "<rml><head><link type=\"text/rcss\" href=\"s.rcss\"/></head><body>"
      "<div class=\"row a\" id=\"x\">t <span class=\"c\">u</span></div><img sprite=\"flag-se\"/></body></rml>";
  Rml::ElementDocument* d = w.ctx->LoadDocument("/f/s.rml");
  if (!d) return;
  d->Show();
  w.ctx->Render();
  // Here "style" is a property name, while the next line sets the attribute of that name, so the
  // bytes take two different routes. Shorter inputs are passed whole.
  d->GetElementById("x")->SetProperty("style", css.substr(0, 64));
  d->GetElementById("x")->SetAttribute("style", css.substr(0, 128));
  w.ctx->Render();
  // drop the document again: documents are kept by the context until it goes
  auto& docs = w.ctx->documents_;
  for (auto it = docs.begin(); it != docs.end(); ++it)
    if (it->get() == d) {
      // Erasing invalidates the iterator, hence the break straight after it; d must not be used
      // from here on.
      docs.erase(it);
      break;
    }
}

void shutdown() { g_world.reset(); }

}  // namespace uifuzz
