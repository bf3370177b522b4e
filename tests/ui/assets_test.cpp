// The flag sprites and the check mark the build assembled, drawn through the layer.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stb_image.h>

#include "ui/support/ui_fixture.h"

using namespace uitest;

namespace {

// The build folder comes from the environment; without the variable the current folder is used.
std::string assets_dir() {
  const char* b = std::getenv("ZK_BINARY_DIR");
  return std::string(b ? b : ".") + "/assets";
}

// Reads a file whole and in binary, so line ends stay as stored. It gives false, with out
// untouched, if the file can't be opened; an empty file gives true and an empty string.
bool slurp(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Asks for four channels whatever the file holds, so the pixel arithmetic is the same for PNG and
// BMP. A file that can't be opened leaves the size at 0 x 0, which the size checks of the test
// catch.
CaptureRender::Image decode(const std::string& path) {
  int w = 0, h = 0, c = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &c, 4);
  CaptureRender::Image im{w, h, {}};
  if (px) {
    im.rgba.assign(px, px + std::size_t(w) * h * 4);
    stbi_image_free(px);
    // The division rounds down: a colour of 200 with alpha 128 becomes 25600 / 255 = 100. Alpha
    // itself is left alone, as k stops at 2.
    for (std::size_t i = 0; i < im.rgba.size(); i += 4)  // premultiplied, as the SDL back-end makes it
      for (int k = 0; k < 3; ++k) im.rgba[i + k] = Rml::byte(im.rgba[i + k] * im.rgba[i + 3] / 255);
  }
  return im;
}

class Assets : public UiFixture {
 protected:
  CpuRender cpu{200, 100};  // outlives the layer's teardown
};

TEST_F(Assets, FlagSpritesAndCheckMark) {
  start(200, 100, 1.0f, &cpu);
  std::string css;
  ASSERT_TRUE(slurp(assets_dir() + "/ui/flags.rcss", css)) << "flags.rcss missing in " << assets_dir();
  // The page, its style sheet and the images share the folder /docs, so the relative names in them
  // resolve to these entries. They must be in place before the document is loaded.
  files.files["/docs/flags.rcss"] = css;
  CaptureRender::Image sheet = decode(assets_dir() + "/ui/flags.png");
  // The size is asserted because sprite_centre indexes into the sheet's pixels later.
  ASSERT_EQ(sheet.w, 768);
  ASSERT_EQ(sheet.h, 612);
  cpu.images["/docs/flags.png"] = sheet;
  CaptureRender::Image check = decode(assets_dir() + "/ui/check.bmp");
  EXPECT_EQ(check.w, 32);
  EXPECT_EQ(check.h, 32);
  cpu.images["/docs/check.bmp"] = check;
  std::size_t sprites = 0;
  // Counts each place where "flag-" occurs in the style sheet; starting again at p + 1 keeps the
  // loop moving past the last match.
  for (std::size_t p = css.find("flag-"); p != std::string::npos; p = css.find("flag-", p + 1)) ++sprites;
  EXPECT_EQ(sprites, 257u);

  files.files["/docs/page.rml"] =
      "<rml><head><link type=\"text/rcss\" href=\"flags.rcss\"/><style>img { position: absolute; top: 0; }"
      "#se { left: 0; } #jp { left: 60px; } #ok { left: 120px; width: 16dp; }</style></head>"
      "<body><img id=\"se\" sprite=\"flag-se\"/><img id=\"jp\" sprite=\"flag-jp\"/><img id=\"ok\" "
      "src=\"check.bmp\"/></body></rml>";
  doc = ctx->LoadDocument("/docs/page.rml");
  ASSERT_NE(doc, nullptr);
  doc->Show();
  // Clearing the log here limits the next check to messages from rendering. The logs[0] in it is
  // evaluated only if that check fails, when there is an entry.
  system.logs.clear();
  ctx->Render();
  EXPECT_TRUE(system.logs.empty()) << system.logs[0];
  Rml::Element* se = doc->GetElementById("se");
  EXPECT_FLOAT_EQ(se->GetBox().GetSize().x, 24);  // 48 x 36 image pixels at 2x: 24 x 18 dp
  EXPECT_FLOAT_EQ(se->GetBox().GetSize().y, 18);
  // Only the width is given, so the height follows from the square 32 x 32 image.
  EXPECT_FLOAT_EQ(doc->GetElementById("ok")->GetBox().GetSize().y, 16);
  // the centre of each drawn flag shows the sheet's pixel at that sprite's centre
  auto sprite_centre = [&](const std::string& code) {
    // "flag-se:" is 8 characters long, so p + 8 is just after the colon, where the position is
    // read; this holds for two-letter codes. Adding 24 and 18 goes to the middle of a 48 x 36
    // sprite: one at 48px 36px gives pixel (72, 54), byte (54 * 768 + 72) * 4 = 166176.
    std::size_t p = css.find("flag-" + code + ":");
    int x = 0, y = 0;
    std::sscanf(css.c_str() + p + 8, "%dpx %dpx", &x, &y);
    return &sheet.rgba[(std::size_t(y + 18) * sheet.w + x + 24) * 4];
  };
  // The flags are drawn 24 wide from 0 and from 60, so their middles are at x 12 and 72, and y 9
  // is half of 18.
  for (auto [code, x] : {std::pair<const char*, int>{"se", 12}, {"jp", 72}}) {
    const Rml::byte* want = sprite_centre(code);
    const Rml::byte* got = cpu.at(x, 9);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 2) << code << " " << k;
  }
  EXPECT_NE(cpu.at(72, 9)[0], cpu.at(12, 9)[0]);  // Japan's white, Sweden's blue
  const char* b = std::getenv("ZK_BINARY_DIR");
  cpu.write_png(std::string(b ? b : ".") + "/test-output/ui/flags.png");
}

}  // namespace

// Every face and the flags the build assembled carry their makers' licence
// beside them.
TEST(UiAssets, LicencesBesideTheFontsAndFlags) {
  namespace fs = std::filesystem;
  const fs::path fonts = fs::path(assets_dir()) / "fonts";
  ASSERT_TRUE(fs::is_directory(fonts)) << fonts;
  // The prefixes end in a hyphen and are matched at the start of the file name. The four CJK
  // families share one licence file.
  const std::pair<const char*, const char*> licence_of[] = {
      {"BarlowCondensed-", "BarlowCondensed-LICENSE.txt"}, {"NotoSansCyr-", "NotoSansCyr-LICENSE.txt"},
      {"NotoSansJP-", "NotoSansCJK-LICENSE.txt"},          {"NotoSansKR-", "NotoSansCJK-LICENSE.txt"},
      {"NotoSansSC-", "NotoSansCJK-LICENSE.txt"},          {"NotoSansTC-", "NotoSansCJK-LICENSE.txt"},
      {"JetBrainsMono-", "JetBrainsMono-LICENSE.txt"},
  };
  int faces = 0;
  for (const auto& f : fs::directory_iterator(fonts)) {
    const std::string name = f.path().filename().string();
    // The licence files lie in the same folder as the faces and are passed over here.
    if (f.path().extension() != ".ttf") continue;
    ++faces;
    const char* licence = nullptr;
    for (const auto& [prefix, file] : licence_of)
      if (name.rfind(prefix, 0) == 0) licence = file;
    // A null pointer means that no prefix fitted, so a new family has to be added to the table
    // above before its face passes.
    ASSERT_TRUE(licence) << name << ": a face of no known family";
    std::string text;
    ASSERT_TRUE(slurp((fonts / licence).string(), text)) << name << ": no " << licence;
    // Leaving out the first letter finds both "License" and "license".
    EXPECT_NE(text.find("icense"), std::string::npos) << licence;
  }
  // Guards against a folder with missing faces, for which the loop alone would pass.
  EXPECT_EQ(faces, 15);
  std::string flags;
  ASSERT_TRUE(slurp(assets_dir() + "/ui/flags-LICENSE.txt", flags));
  EXPECT_NE(flags.find("MIT"), std::string::npos);
}
