// Geometry through the render interface: captured calls, and a headless CPU render to PNG.
#include <cstdlib>

#include "ui/support/ui_fixture.h"

using namespace uitest;

namespace {

const char* kBase = "body { font-family: fixed; font-size: 10px; line-height: 12px; }";

class Paint : public UiFixture {};

TEST_F(Paint, CapturedCalls) {
  start(200, 100);
  load(std::string(kBase) +
           "#a { width: 20px; height: 10px; background-color: rgba(255, 255, 255, 0.5); }"
           "#b { opacity: 0.5; } #c { width: 10px; height: 10px; background-color: #ff0000; }"
           "#s { height: 20px; overflow: hidden; } .r { height: 10px; background-color: #00ff00; }",
       "<div id=\"a\"></div><div id=\"b\"><div id=\"c\"></div></div>"
       "<div id=\"s\"><div class=\"r\"></div><div class=\"r\"></div><div class=\"r\">t</div></div>");
  ctx->Render();
  EXPECT_TRUE(capture.spans_intact);
  auto colour_of = [&](Rml::Element* e) {
    for (auto& d : capture.draws) {
      auto& g = capture.live[d.g];
      if (d.t.x == e->GetAbsoluteOffset(Rml::BoxArea::Border).x &&
          d.t.y == e->GetAbsoluteOffset(Rml::BoxArea::Border).y && !g.copy.empty())
        return g.copy[0].colour;
    }
    return Rml::ColourbPremultiplied{1, 2, 3, 4};
  };
  auto a = colour_of(id("a"));
  EXPECT_EQ(a.red, 128);
  EXPECT_EQ(a.green, 128);
  EXPECT_EQ(a.blue, 128);
  EXPECT_EQ(a.alpha, 128);
  auto c = colour_of(id("c"));
  EXPECT_EQ(c.red, 128);
  EXPECT_EQ(c.green, 0);
  EXPECT_EQ(c.alpha, 128);
  // the scroll container clips its rows; one set and one enable, then off at the end
  EXPECT_EQ(capture.scissor_calls, (std::vector<std::string>{"set 0,20 200x20", "on", "off"}));

  // scrolling changes translations only
  int compiles = capture.compiles;
  capture.draws.clear();
  id("s")->SetScrollTop(10);
  ctx->Render();
  EXPECT_EQ(capture.compiles, compiles);
  // an unchanged frame draws the same again without compiling
  std::size_t draws = capture.draws.size();
  capture.draws.clear();
  ctx->Render();
  EXPECT_EQ(capture.draws.size(), draws);
  EXPECT_EQ(capture.compiles, compiles);

  // textures made again after a loss
  ASSERT_GT(capture.textures.size(), 0u);
  int generated = capture.generated;
  Rml::ReleaseTextures();
  EXPECT_EQ(capture.textures.size(), 0u);
  ctx->Render();
  EXPECT_GT(capture.generated, generated);
  EXPECT_TRUE(capture.spans_intact);

  Rml::RemoveContext("test");
  ctx = nullptr;
  Rml::Shutdown();
  EXPECT_EQ(capture.compiles, capture.releases);
  EXPECT_TRUE(capture.live.empty());
  EXPECT_TRUE(capture.textures.empty());
}

// A page drawn by the CPU rasteriser; checked by properties, kept as PNG for people.
class Headless : public UiFixture {
 protected:
  void SetUp() override {
    start(320, 200, 1.0f, &cpu);
    std::string dir = fonts_dir() + "/";
    ASSERT_TRUE(Rml::LoadFontFace(dir + "BarlowCondensed-Medium.ttf"));
    cpu.images["/docs/flags.png"] = flags_image();
  }
  static CaptureRender::Image flags_image() {
    CaptureRender::Image im{8, 4, std::vector<Rml::byte>(8 * 4 * 4)};
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        Rml::byte* p = &im.rgba[(std::size_t(y) * 8 + x) * 4];
        p[0] = x < 4 ? 255 : 0;
        p[1] = 0;
        p[2] = x < 4 ? 0 : 255;
        p[3] = 255;
      }
    return im;
  }
  void save(const char* name) {
    const char* b = std::getenv("ZK_BINARY_DIR");
    cpu.write_png(std::string(b ? b : ".") + "/test-output/ui/" + name + ".png");
  }
  // bounding box of pixels matching pred within a rectangle
  template <class F>
  bool ink(int x0, int y0, int x1, int y1, F pred, int& ix0, int& iy0, int& ix1, int& iy1) {
    ix0 = iy0 = 1 << 30;
    ix1 = iy1 = -1;
    for (int y = std::max(0, y0); y < std::min(cpu.height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(cpu.width, x1); ++x)
        if (pred(cpu.at(x, y))) {
          ix0 = std::min(ix0, x);
          iy0 = std::min(iy0, y);
          ix1 = std::max(ix1, x + 1);
          iy1 = std::max(iy1, y + 1);
        }
    return ix1 >= 0;
  }
  CpuRender cpu{320, 200};
};

TEST_F(Headless, PageByProperties) {
  load(std::string(kBase) +
           "@spritesheet flags { src: flags.png; flag-aa: 0 0 4 4; flag-bb: 4 0 4 4; }"
           "#box { position: absolute; left: 10px; top: 10px; width: 60px; height: 30px; background-color: #204080; }"
           "#list { position: absolute; left: 10px; top: 50px; width: 60px; height: 20px; overflow: hidden; }"
           ".r { height: 15px; background-color: #00ff00; }"
           "#p { position: absolute; left: 100px; top: 10px; width: 40px; height: 40px; background-color: #ff0000; "
           "z-index: 2; }"
           "#q { position: absolute; left: 120px; top: 30px; width: 40px; height: 40px; background-color: #0000ff; "
           "z-index: 1; }"
           "#t { position: absolute; left: 10px; top: 90px; width: 200px; font-family: \"Barlow Condensed\"; "
           "font-size: 24px; line-height: 28px; color: #ffffff; }"
           "#c { position: absolute; left: 10px; top: 130px; width: 100px; text-align: center; color: #ffff00; }"
           "#f { position: absolute; left: 200px; top: 10px; width: 40px; height: 40px; }"
           "#round { position: absolute; left: 250px; top: 10px; width: 40px; height: 40px; background-color: #ffffff; "
           "border-radius: 10px; }",
       "<div id=\"box\"></div><div id=\"list\"><div class=\"r\"></div><div class=\"r\"></div><div "
       "class=\"r\"></div></div>"
       "<div id=\"q\"></div><div id=\"p\"></div><div id=\"t\">Hello Zażółć</div><div id=\"c\">mid</div>"
       "<img id=\"f\" sprite=\"flag-bb\"/><div id=\"round\"></div>");
  ctx->Render();
  save("page");
  auto rgb = [&](int x, int y) {
    const Rml::byte* p = cpu.at(x, y);
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  EXPECT_EQ(rgb(40, 25), 0x204080);   // background at the box centre
  EXPECT_EQ(rgb(40, 60), 0x00ff00);   // rows inside the list
  EXPECT_EQ(cpu.at(40, 75)[3], 0);    // the third row is clipped
  EXPECT_EQ(rgb(130, 40), 0xff0000);  // higher z-index wins where they overlap
  EXPECT_EQ(rgb(150, 60), 0x0000ff);
  EXPECT_EQ(rgb(220, 30), 0x0000ff);   // the sprite's own colour
  EXPECT_EQ(cpu.at(250, 10)[3], 0);    // rounded corner left transparent
  EXPECT_EQ(cpu.at(270, 10)[3], 255);  // edge midpoint opaque
  // text ink lies within its line box and spans the line's width
  Rml::ElementText* t = text_of(id("t"));
  ASSERT_EQ(t->GetLines().size(), 1u);
  const auto& line = t->GetLines()[0];
  Rml::Vector2f o = t->GetAbsoluteOffset();
  int x0, y0, x1, y1;
  auto white = [](const Rml::byte* p) { return p[0] > 40 && p[1] > 40 && p[2] > 40; };
  ASSERT_TRUE(ink(0, 80, 320, 125, white, x0, y0, x1, y1));
  EXPECT_LE(std::abs(x0 - (o.x + line.position.x)), 2);
  EXPECT_LE(std::abs(x1 - (o.x + line.position.x + line.width)), 2);
  EXPECT_GE(y0, int(o.y));
  EXPECT_LE(y1, int(o.y + t->GetBox().GetSize().y) + 1);
  // centred text: the ink's centre on the box centre
  auto yellow = [](const Rml::byte* p) { return p[0] > 100 && p[1] > 100 && p[2] < 50; };
  ASSERT_TRUE(ink(0, 125, 320, 150, yellow, x0, y0, x1, y1));
  EXPECT_LE(std::abs((x0 + x1) / 2.0 - 60), 1.0);

  // the same frame after the textures or the fonts were dropped
  std::vector<Rml::byte> first = cpu.pixels;
  cpu.clear();
  Rml::ReleaseTextures();
  ctx->Render();
  EXPECT_EQ(cpu.pixels, first);
  cpu.clear();
  Rml::ReleaseFontResources();
  ctx->Render();
  EXPECT_EQ(cpu.pixels, first);
  EXPECT_TRUE(cpu.spans_intact);
}

}  // namespace
