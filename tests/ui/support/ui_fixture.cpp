/*
 * Backs UI tests with in-memory files, a renderer that records what the library asks of it, and a
 * software rasteriser built on that renderer. The fixture plugs these into RmlUi, creates one
 * context, and turns CSS and body strings into documents that the library reads back through the
 * in-memory files. Geometry and textures are kept by handle from creation to release, and drawing
 * looks them up there. A test calls start before load, and TearDown undoes the setup in reverse.
 */
#include "ui/support/ui_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace uitest {

// The contents are copied at open, so later edits to `files` don't reach a handle already open.
// Handles count up from 1, which leaves 0 free to mean failure.
Rml::FileHandle MemoryFiles::Open(const Rml::String& path) {
  auto it = files.find(path);
  if (it == files.end()) return 0;
  Rml::FileHandle h = next_++;
  open_[h] = Open_{it->second, 0};
  return h;
}
void MemoryFiles::Close(Rml::FileHandle f) { open_.erase(f); }
std::size_t MemoryFiles::Read(void* b, std::size_t n, Rml::FileHandle f) {
  Open_& o = open_[f];
  std::size_t k = std::min(n, o.data.size() - o.pos);
  std::memcpy(b, o.data.data() + o.pos, k);
  o.pos += k;
  return k;
}
// Any origin other than SEEK_SET or SEEK_CUR counts from the end. A target equal to the size is
// accepted, and a rejected one leaves the position as it was.
bool MemoryFiles::Seek(Rml::FileHandle f, long off, int origin) {
  Open_& o = open_[f];
  long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? long(o.pos) : long(o.data.size());
  long p = base + off;
  if (p < 0 || p > long(o.data.size())) return false;
  o.pos = std::size_t(p);
  return true;
}
std::size_t MemoryFiles::Tell(Rml::FileHandle f) { return open_[f].pos; }

Rml::CompiledGeometryHandle CaptureRender::CompileGeometry(Rml::Span<const Rml::Vertex> v, Rml::Span<const int> i) {
  ++compiles;
  Rml::CompiledGeometryHandle h = next_++;
  // Both a copy and the caller's pointer are kept, so later calls can tell whether the memory was
  // changed. That memory is read again on render and release, so it must stay alive until then.
  live[h] = Geometry{std::vector<Rml::Vertex>(v.begin(), v.end()), v.data(), v.size(),
                     std::vector<int>(i.begin(), i.end())};
  return h;
}
static bool same(const std::vector<Rml::Vertex>& a, const Rml::Vertex* b, std::size_t n) {
  return a.size() == n && (n == 0 || std::memcmp(a.data(), b, n * sizeof(Rml::Vertex)) == 0);
}
void CaptureRender::RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f t, Rml::TextureHandle tex) {
  auto it = live.find(g);
  // An unknown handle clears the flag and records no draw, while changed vertices clear it but
  // still record the draw.
  if (it == live.end()) {
    spans_intact = false;
    return;
  }
  if (!same(it->second.copy, it->second.data, it->second.n)) spans_intact = false;
  draws.push_back(Draw{g, t, tex});
}
void CaptureRender::ReleaseGeometry(Rml::CompiledGeometryHandle g) {
  ++releases;
  auto it = live.find(g);
  if (it == live.end()) {
    spans_intact = false;
    return;
  }
  // Last chance to compare, since erasing drops the copy. The release was already counted, even
  // for an unknown handle.
  if (!same(it->second.copy, it->second.data, it->second.n)) spans_intact = false;
  live.erase(it);
}
Rml::TextureHandle CaptureRender::LoadTexture(Rml::Vector2i& dims, const Rml::String& source) {
  auto it = images.find(source);
  // An unregistered path returns 0 and leaves `dims` untouched. Geometry and textures share one
  // handle counter, so their numbers never coincide.
  if (it == images.end()) return 0;
  dims = {it->second.w, it->second.h};
  Rml::TextureHandle h = next_++;
  textures[h] = dims;
  texture_data_[h] = it->second;
  return h;
}
Rml::TextureHandle CaptureRender::GenerateTexture(Rml::Span<const Rml::byte> src, Rml::Vector2i dims) {
  ++generated;
  Rml::TextureHandle h = next_++;
  textures[h] = dims;
  texture_data_[h] = Image{dims.x, dims.y, std::vector<Rml::byte>(src.begin(), src.end())};
  return h;
}
void CaptureRender::ReleaseTexture(Rml::TextureHandle t) {
  ++released_textures;
  textures.erase(t);
  texture_data_.erase(t);
}
void CaptureRender::EnableScissorRegion(bool enable) { scissor_calls.push_back(enable ? "on" : "off"); }
void CaptureRender::SetScissorRegion(Rml::Rectanglei r) {
  scissor_calls.push_back("set " + std::to_string(r.Left()) + "," + std::to_string(r.Top()) + " " +
                          std::to_string(r.Width()) + "x" + std::to_string(r.Height()));
}

// Triangles with the top-left rule, barycentric colour and UV, nearest sampling,
// premultiplied "over".
void CpuRender::RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f t, Rml::TextureHandle tex) {
  // The base call comes first so that the draw is recorded and checked even when nothing is
  // rasterised below.
  CaptureRender::RenderGeometry(g, t, tex);
  auto it = live.find(g);
  if (it == live.end()) return;
  const Image* img = nullptr;
  // Handle 0 means untextured, so vertex colours are used alone; an unknown nonzero handle paints
  // nothing.
  if (tex) {
    auto ti = texture_data_.find(tex);
    if (ti == texture_data_.end()) return;
    img = &ti->second;
  }
  const auto& v = it->second.copy;
  const auto& idx = it->second.idx;
  int cx0 = 0, cy0 = 0, cx1 = width, cy1 = height;
  // The region is half-open: Right and Bottom are the first column and row left out, hence the `-
  // 1` in the loop bounds. Starting from the full buffer keeps every pixel write inside it.
  if (scissor_on) {
    cx0 = std::max(cx0, scissor.Left());
    cy0 = std::max(cy0, scissor.Top());
    cx1 = std::min(cx1, scissor.Right());
    cy1 = std::min(cy1, scissor.Bottom());
  }
  for (std::size_t k = 0; k + 2 < idx.size(); k += 3) {
    const Rml::Vertex* p[3] = {&v[std::size_t(idx[k])], &v[std::size_t(idx[k + 1])], &v[std::size_t(idx[k + 2])]};
    float x[3], y[3];
    for (int q = 0; q < 3; ++q) {
      x[q] = p[q]->position.x + t.x;
      y[q] = p[q]->position.y + t.y;
    }
    // Twice the signed area; the sign gives the winding. Corners (0,0), (4,0), (0,4) give 16, and
    // swapping the last two gives -16. Near-zero triangles are skipped because the weights divide
    // by this.
    float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (std::fabs(area) < 1e-9f) continue;
    int minx = std::max(cx0, int(std::floor(std::min({x[0], x[1], x[2]}))));
    int maxx = std::min(cx1 - 1, int(std::ceil(std::max({x[0], x[1], x[2]}))));
    int miny = std::max(cy0, int(std::floor(std::min({y[0], y[1], y[2]}))));
    int maxy = std::min(cy1 - 1, int(std::ceil(std::max({y[0], y[1], y[2]}))));
    for (int py = miny; py <= maxy; ++py)
      for (int px = minx; px <= maxx; ++px) {
        float sx = float(px) + 0.5f, sy = float(py) + 0.5f;
        float w[3];
        bool inside = true;
        for (int q = 0; q < 3; ++q) {
          int a = (q + 1) % 3, b = (q + 2) % 3;
          // Weight of corner q, taken from the edge opposite it. Dividing by the signed area makes
          // it positive inside for either winding. In the 16-area triangle above, pixel (0,0) has
          // its centre at (0.5,0.5) and gets 0.75, 0.125 and 0.125, which sum to 1.
          float e = ((x[b] - x[a]) * (sy - y[a]) - (y[b] - y[a]) * (sx - x[a])) / area;
          w[q] = e;
          if (e < 0) {
            inside = false;
            break;
          }
          if (e == 0) {  // top-left rule
            float dx = x[b] - x[a], dy = y[b] - y[a];
            // Reversing the edge for negative area makes the tie test independent of vertex order.
            // Two triangles on either side of a shared edge then see it in opposite directions, so
            // just one keeps the pixel and it isn't blended twice.
            if (area < 0) {
              dx = -dx;
              dy = -dy;
            }
            bool top_left = (dy == 0 && dx < 0) || dy > 0;
            if (!top_left) {
              inside = false;
              break;
            }
          }
        }
        if (!inside) continue;
        float c[4] = {0, 0, 0, 0};
        float u = 0, vv = 0;
        for (int q = 0; q < 3; ++q) {
          c[0] += w[q] * p[q]->colour.red;
          c[1] += w[q] * p[q]->colour.green;
          c[2] += w[q] * p[q]->colour.blue;
          c[3] += w[q] * p[q]->colour.alpha;
          u += w[q] * p[q]->tex_coord.x;
          vv += w[q] * p[q]->tex_coord.y;
        }
        if (img) {
          // Clamping makes a coordinate of exactly 1.0 pick the last texel, and coordinates
          // outside 0 to 1 repeat the border.
          int tx = std::clamp(int(std::floor(u * float(img->w))), 0, img->w - 1);
          int ty = std::clamp(int(std::floor(vv * float(img->h))), 0, img->h - 1);
          const Rml::byte* s = &img->rgba[(std::size_t(ty) * img->w + tx) * 4];
          for (int q = 0; q < 4; ++q) c[q] = c[q] * s[q] / 255.0f;
        }
        Rml::byte* d = &pixels[(std::size_t(py) * width + px) * 4];
        // Colours are already multiplied by alpha, so only the destination is scaled. Source 100
        // with alpha 128 over 200 gives 100 + 200 * 127/255, which rounds to 200.
        float inv = 1.0f - c[3] / 255.0f;
        for (int q = 0; q < 4; ++q) d[q] = Rml::byte(std::clamp(std::lround(c[q] + d[q] * inv), 0L, 255L));
      }
  }
}

bool CpuRender::write_png(const std::string& path) const {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4) != 0;
}

// The interfaces are set before Initialise, which needs them. A renderer passed in stays owned by
// the caller and must outlive TearDown. A failed ASSERT leaves only this function, so `ctx` may
// still be null afterwards.
void UiFixture::start(int w, int h, float dp, CaptureRender* r) {
  render = r ? r : &capture;
  Rml::SetSystemInterface(&system);
  Rml::SetRenderInterface(render);
  Rml::SetFileInterface(&files);
  ASSERT_TRUE(Rml::Initialise());
  ui::testing::add_fixed_font();
  ctx = Rml::CreateContext("test", {w, h});
  ASSERT_NE(ctx, nullptr);
  ctx->SetDensityIndependentPixelRatio(dp);
}

// Shutdown can still release geometry and textures through the render interface, so the interfaces
// are detached only after it. The check on `ctx` covers a start that failed early or never ran.
void UiFixture::TearDown() {
  if (ctx) Rml::RemoveContext("test");
  Rml::Shutdown();
  Rml::SetFileInterface(nullptr);
  Rml::SetRenderInterface(nullptr);
  Rml::SetSystemInterface(nullptr);
}

Rml::ElementDocument* UiFixture::load(const std::string& css, const std::string& body, const std::string& attrs) {
  // The counter gives each document its own path, such as /docs/d0.rml and then /docs/d1.rml.
  // Earlier documents are not closed here, but `doc`, and so id(), follows the newest.
  std::string path = "/docs/d" + std::to_string(docs++) + ".rml";
  files.files[path] = "<rml><head><style>" + css + "</style></head><body " + attrs + ">" + body + "</body></rml>";
  doc = ctx->LoadDocument(path);
  if (doc) doc->Show();
  return doc;
}

// Looks at direct children only, not deeper ones; a null element gives null.
Rml::ElementText* UiFixture::text_of(Rml::Element* e) {
  for (int i = 0; e && i < e->GetNumChildren(); ++i)
    if (auto* t = dynamic_cast<Rml::ElementText*>(e->GetChild(i))) return t;
  return nullptr;
}

// Without ZK_BINARY_DIR the result is ./assets/fonts, relative to the working directory. The path
// isn't checked for existence.
std::string fonts_dir() {
  const char* b = std::getenv("ZK_BINARY_DIR");
  return std::string(b ? b : ".") + "/assets/fonts";
}

}  // namespace uitest
