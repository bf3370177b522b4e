// Layout and geometry costs of the UI layer against the 17.384 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/rml.h"
#include "ui/testing.h"

namespace {

// Measures what menu pages, selection moves, idle frames and toast updates cost in RmlUi on the
// CPU, with a renderer that draws nothing and a document served from memory. Each benchmark builds
// a World, which installs the interfaces, starts the library and loads one document whose rows and
// toast elements are empty. The benchmark fills those by id, then times Update() before Render(),
// since Update() does the layout that Render() draws. The summed time goes to report(), which
// gives milliseconds and a share of kFrameMs.
constexpr double kFrameMs = 17.384;

// Hands out handles without keeping geometry or textures, so the library's own work is what gets
// timed. Geometry and generated textures share one counter, which starts at 1 because RmlUi takes
// a zero handle as a failure or as no texture.
class CountingRender : public Rml::RenderInterface {
 public:
  std::uintptr_t next = 1;
  long draws = 0;
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override {
    return next++;
  }
  void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override { ++draws; }
  void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
  Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return next++; }
  void ReleaseTexture(Rml::TextureHandle) override {}
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rml::Rectanglei) override {}
};

// Serves one string as the content of whatever path is opened. There is one cursor and one handle
// value, so two files open at once would share a position; Open() rewinds it.
class MemFiles : public Rml::FileInterface {
 public:
  std::string text;
  std::size_t pos = 0;
  Rml::FileHandle Open(const Rml::String&) override {
    pos = 0;
    return 1;
  }
  void Close(Rml::FileHandle) override {}
  std::size_t Read(void* b, std::size_t n, Rml::FileHandle) override {
    // A read near the end is cut short: with 10 bytes of text and pos at 8, a request for 4 copies
    // 2, and the next one returns 0. The subtraction is unsigned, so pos must not be past the end
    // here.
    std::size_t k = std::min(n, text.size() - pos);
    std::copy_n(text.data() + pos, k, static_cast<char*>(b));
    pos += k;
    return k;
  }
  bool Seek(Rml::FileHandle, long o, int origin) override {
    // A negative offset wraps when cast to std::size_t and the addition wraps it back: SEEK_END
    // with -4 on 100 bytes gives 96.
    pos = origin == SEEK_END   ? text.size() + std::size_t(o)
          : origin == SEEK_SET ? std::size_t(o)
                               : pos + std::size_t(o);
    return true;
  }
  std::size_t Tell(Rml::FileHandle) override { return pos; }
};

// The 520dp of #rows hold 20 rows of 26dp, so half of a 40-row page is clipped by overflow:
// hidden.
const char* kSheet =
    "body { font-family: \"Barlow Condensed\", fixed; font-size: 18dp; color: #e0e0e0; }"
    "#panel { position: absolute; left: 80dp; top: 40dp; width: 720dp; }"
    "#title { font-size: 32dp; height: 44dp; } #rows { position: relative; height: 520dp; overflow: hidden; }"
    ".row { position: relative; height: 26dp; padding: 0 12dp; cursor: pointer; }"
    ".row.selected { background-color: #f2d14b40; } .label { white-space: nowrap; }"
    ".value { position: absolute; right: 24dp; top: 0; white-space: pre; }"
    ".arrow { color: #f2d14b; } .heading { font-weight: 600; }"
    "#toast { position: fixed; left: 0; right: 0; bottom: 40dp; text-align: center; }"
    "#toast span { display: inline-block; padding: 6dp 14dp; background-color: #000000c0; border-radius: 6dp; }";

// Writes the rows with no whitespace between them, so they become direct children of the element
// and GetChild(i) finds row i. A selected value outside 0 to rows - 1 marks no row.
std::string page(int rows, int selected) {
  std::string s;
  for (int i = 0; i < rows; ++i) {
    s += "<div class=\"row" + std::string(i == selected ? " selected" : "") + (i % 9 == 0 ? " heading" : "") +
         "\" id=\"r" + std::to_string(i) + "\"><span class=\"label\">Setting number " + std::to_string(i) +
         " &amp; more</span><span class=\"value\"><span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>Value " +
         std::to_string(i * 7) + "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span></span></div>";
  }
  return s;
}

// Owns the interfaces RmlUi is pointed at. The library's state is global, so only one World may
// exist at a time; each benchmark keeps its own as a local.
struct World {
  Rml::SystemInterface system;
  CountingRender render;
  MemFiles files;
  Rml::Context* ctx = nullptr;
  Rml::ElementDocument* doc = nullptr;
  World() {
    Rml::SetSystemInterface(&system);
    Rml::SetRenderInterface(&render);
    Rml::SetFileInterface(&files);
    Rml::Initialise();
    ui::testing::add_fixed_font();
    const char* b = std::getenv("ZK_BINARY_DIR");
    std::string fonts = std::string(b ? b : ".") + "/assets/fonts/BarlowCondensed-Medium.ttf";
    if (!std::filesystem::exists(fonts))
      fonts = std::string(ZK_UI_BENCH_BINARY_DIR) + "/assets/fonts/BarlowCondensed-Medium.ttf";
    Rml::LoadFontFace(fonts);
    ctx = Rml::CreateContext("bench", {1920, 1080});
    // At 1.5 pixels per dp the 720dp panel is 1080 pixels wide and a 26dp row is 39 pixels high.
    ctx->SetDensityIndependentPixelRatio(1.5f);
    // This must be filled before LoadDocument(), which reads it through MemFiles; the path given
    // there selects nothing.
    files.text = std::string("<rml><head><style>") + kSheet +
                 "</style></head><body><div id=\"panel\"><div id=\"title\">Pause</div><div id=\"rows\"></div></div>"
                 "<div id=\"toast\"></div></body></rml>";
    doc = ctx->LoadDocument("/bench/menu.rml");
    doc->Show();
  }
  ~World() {
    // Members are destroyed after this body, so the interfaces are still alive while the context
    // is removed and the library shuts down.
    Rml::RemoveContext("bench");
    Rml::Shutdown();
    Rml::SetFileInterface(nullptr);
  }
};

void report(benchmark::State& state, std::chrono::steady_clock::duration total) {
  // The average needs the final iteration count, so the call belongs after the loop. For example,
  // 1.7384 ms per iteration gives 10 percent of a frame.
  double ms = std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
  state.counters["ms"] = ms;
  state.counters["frame_%"] = ms / kFrameMs * 100.0;
}

// A full menu page of 40 rows: markup, styles, layout and geometry.
void BM_MenuPage40Rows(benchmark::State& state) {
  World w;
  Rml::Element* rows = w.doc->GetElementById("rows");
  int sel = 0;
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Building the markup string is timed as well. The selection moves on by one each time, so
    // successive pages differ, and goes from row 39 back to row 0.
    rows->SetInnerRML(page(40, sel++ % 40));
    w.ctx->Update();
    w.ctx->Render();
    total += std::chrono::steady_clock::now() - t0;
  }
  report(state, total);
}
BENCHMARK(BM_MenuPage40Rows)->Unit(benchmark::kMicrosecond);

// Moving the selection: class changes, restyle, geometry of the changed rows.
void BM_MenuSelectionMove(benchmark::State& state) {
  World w;
  Rml::Element* rows = w.doc->GetElementById("rows");
  rows->SetInnerRML(page(40, 0));
  w.ctx->Render();
  int sel = 0;
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // sel starts at 0 to match the row that page() marked, so the first step clears row 0 and
    // marks row 1. At 39 the increment gives 40, and the remainder brings the mark back to row 0.
    rows->GetChild(sel % 40)->SetClass("selected", false);
    rows->GetChild(++sel % 40)->SetClass("selected", true);
    w.ctx->Update();
    w.ctx->Render();
    total += std::chrono::steady_clock::now() - t0;
  }
  report(state, total);
}
BENCHMARK(BM_MenuSelectionMove)->Unit(benchmark::kMicrosecond);

// A frame with nothing changed.
void BM_UnchangedFrame(benchmark::State& state) {
  World w;
  w.doc->GetElementById("rows")->SetInnerRML(page(40, 3));
  w.ctx->Render();
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    w.ctx->Update();
    w.ctx->Render();
    total += std::chrono::steady_clock::now() - t0;
  }
  report(state, total);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

// A toast update over the page: new text, then layout and geometry.
void BM_ToastUpdate(benchmark::State& state) {
  World w;
  w.doc->GetElementById("rows")->SetInnerRML(page(40, 3));
  w.ctx->Render();
  Rml::Element* toast = w.doc->GetElementById("toast");
  int n = 0;
  auto total = std::chrono::steady_clock::duration::zero();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    toast->SetInnerRML("<span>Saved state " + std::to_string(n++ % 10) + " &amp; settings</span>");
    // n has already gone up here, so states with an even number are shown and those with an odd
    // number are hidden; the average covers both.
    toast->SetProperty("visibility", (n & 1) ? "visible" : "hidden");
    w.ctx->Update();
    w.ctx->Render();
    total += std::chrono::steady_clock::now() - t0;
  }
  report(state, total);
}
BENCHMARK(BM_ToastUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
