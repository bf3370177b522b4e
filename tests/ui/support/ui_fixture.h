// Test support for the UI layer: in-memory files, a recording system interface,
// a capturing render interface and a CPU rasteriser render interface.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/rml.h"
#include "ui/testing.h"

namespace uitest {

class MemoryFiles : public Rml::FileInterface {
 public:
  std::map<std::string, std::string> files;
  Rml::FileHandle Open(const Rml::String& path) override;
  void Close(Rml::FileHandle file) override;
  std::size_t Read(void* buffer, std::size_t size, Rml::FileHandle file) override;
  bool Seek(Rml::FileHandle file, long offset, int origin) override;
  std::size_t Tell(Rml::FileHandle file) override;

 private:
  struct Open_ {
    std::string data;
    std::size_t pos = 0;
  };
  std::map<Rml::FileHandle, Open_> open_;
  Rml::FileHandle next_ = 1;
};

class RecordingSystem : public Rml::SystemInterface {
 public:
  std::vector<std::string> logs;
  std::vector<std::string> cursors;
  bool LogMessage(Rml::Log::Type, const Rml::String& message) override {
    logs.push_back(message);
    return true;
  }
  void SetMouseCursor(const Rml::String& name) override { cursors.push_back(name); }
};

// Records calls; keeps copies of compiled spans to check they stay unchanged.
class CaptureRender : public Rml::RenderInterface {
 public:
  struct Geometry {
    std::vector<Rml::Vertex> copy;
    const Rml::Vertex* data;
    std::size_t n;
    std::vector<int> idx;
  };
  struct Draw {
    Rml::CompiledGeometryHandle g;
    Rml::Vector2f t;
    Rml::TextureHandle tex;
  };
  std::map<Rml::CompiledGeometryHandle, Geometry> live;
  std::map<Rml::TextureHandle, Rml::Vector2i> textures;
  std::vector<Draw> draws;
  std::vector<std::string> scissor_calls;
  int compiles = 0, releases = 0, generated = 0, released_textures = 0;
  bool spans_intact = true;
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> v, Rml::Span<const int> i) override;
  void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f t, Rml::TextureHandle tex) override;
  void ReleaseGeometry(Rml::CompiledGeometryHandle g) override;
  Rml::TextureHandle LoadTexture(Rml::Vector2i& dims, const Rml::String& source) override;
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i dims) override;
  void ReleaseTexture(Rml::TextureHandle t) override;
  void EnableScissorRegion(bool enable) override;
  void SetScissorRegion(Rml::Rectanglei r) override;
  // images LoadTexture can open: path -> (w, h, rgba)
  struct Image {
    int w, h;
    std::vector<Rml::byte> rgba;
  };
  std::map<std::string, Image> images;

 protected:
  std::uintptr_t next_ = 1;
  std::map<Rml::TextureHandle, Image> texture_data_;
};

// Software rasteriser over a premultiplied RGBA buffer.
class CpuRender : public CaptureRender {
 public:
  CpuRender(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h * 4, 0) {}
  void clear() { std::fill(pixels.begin(), pixels.end(), 0); }
  void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f t, Rml::TextureHandle tex) override;
  void EnableScissorRegion(bool enable) override {
    CaptureRender::EnableScissorRegion(enable);
    scissor_on = enable;
  }
  void SetScissorRegion(Rml::Rectanglei r) override {
    CaptureRender::SetScissorRegion(r);
    scissor = r;
  }
  const Rml::byte* at(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * 4]; }
  bool write_png(const std::string& path) const;
  int width, height;
  std::vector<Rml::byte> pixels;
  bool scissor_on = false;
  Rml::Rectanglei scissor;
};

// One context over a render interface, the fixed font, documents from strings.
class UiFixture : public ::testing::Test {
 public:
  void start(int w, int h, float dp = 1.0f, CaptureRender* render = nullptr);
  void TearDown() override;
  // Loads a document whose body holds `body` (with optional attributes) and sheet `css`.
  Rml::ElementDocument* load(const std::string& css, const std::string& body, const std::string& body_attrs = "");
  Rml::Element* id(const char* name) { return doc->GetElementById(name); }
  Rml::ElementText* text_of(Rml::Element* e);  // first text child
  MemoryFiles files;
  RecordingSystem system;
  CaptureRender capture;
  CaptureRender* render = nullptr;
  Rml::Context* ctx = nullptr;
  Rml::ElementDocument* doc = nullptr;
  int docs = 0;
};

std::string fonts_dir();  // the fonts the build assembled

}  // namespace uitest
