// The font engine: fallback ranking, the glyph walk, real Debian and npm fonts.
#include <filesystem>

#include "core/internal.h"
#include "font/font_engine.h"
#include "ui/support/ui_fixture.h"

using namespace uitest;
using Rml::FontProvider;
using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

namespace {

// Fallback orders for Korean, Japanese, Simplified Chinese and English. All four name the same
// five families; the place in the list decides which one supplies a character that several of them
// have.
const std::vector<std::string> kKo = {"Noto Sans KR", "Noto Sans JP", "Noto Sans SC", "Noto Sans TC", "Noto Sans Cyr"};
const std::vector<std::string> kJa = {"Noto Sans JP", "Noto Sans SC", "Noto Sans TC", "Noto Sans KR", "Noto Sans Cyr"};
const std::vector<std::string> kSc = {"Noto Sans SC", "Noto Sans TC", "Noto Sans JP", "Noto Sans KR", "Noto Sans Cyr"};
const std::vector<std::string> kEn = {"Noto Sans Cyr", "Noto Sans JP", "Noto Sans KR", "Noto Sans SC", "Noto Sans TC"};

// Sets up fallback faces made for the tests and turns the engine's ranking into a short string, so
// that a whole order can be compared at once.
class Fonts : public UiFixture {
 protected:
  // 0 KR500, 1 KR700, 2 JP500, 3 JP700, 4 SC500, 5 SC700, 6 TC500, 7 TC700, 8 Cyr500, 9 Cyr600, 10 Cyr700i
  void synthetic(std::vector<std::pair<char32_t, char32_t>> cjk = {},
                 std::vector<std::pair<char32_t, char32_t>> cyr = {}) {
    // The loops register the faces in the numbered order above. That order matters, since it
    // settles ties in the ranking.
    for (const char* f : {"KR", "JP", "SC", "TC"})
      for (int w : {500, 700})
        ui::testing::add_synthetic_face(std::string("Noto Sans ") + f, FontStyle::Normal, FontWeight(w), cjk, true);
    ui::testing::add_synthetic_face("Noto Sans Cyr", FontStyle::Normal, FontWeight(500), cyr, true);
    ui::testing::add_synthetic_face("Noto Sans Cyr", FontStyle::Normal, FontWeight(600), cyr, true);
    ui::testing::add_synthetic_face("Noto Sans Cyr", FontStyle::Italic, FontWeight(700), cyr, true);
  }
  // Gives a face a short name, such as "KR500" or "Cyr700i", and "-" for null. The first 10
  // characters, "noto sans ", are cut off, so it is meant for these families alone: substr throws
  // for a name shorter than that.
  static std::string label(Rml::FontFaceHandleDefault* h) {
    if (!h) return "-";
    std::string f = h->GetFace()->GetFamily();  // "noto sans xx"
    std::string s = f.substr(10);
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return (s == "CYR" ? "Cyr" : s) + std::to_string(int(h->GetWeight())) +
           (h->GetStyle() == FontStyle::Italic ? "i" : "");
  }
  // Asks for each rank in turn at one style and weight and joins the labels with spaces.
  static std::string ranking(FontStyle st, int w) {
    std::string r;
    for (int i = 0; i < FontProvider::CountFallbackFontFaces(); ++i)
      r += (i ? " " : "") + label(FontProvider::GetFallbackFontFace(i, 16, st, FontWeight(w)));
    return r;
  }
};

TEST_F(Fonts, FallbackRanking) {
  start(100, 100);
  synthetic();
  EXPECT_EQ(FontProvider::CountFallbackFontFaces(), 11);
  struct Case {
    std::vector<std::string> order;
    FontStyle st;
    int w;
    const char* want;
  };
  // The family's place in the order counts first, then the style, then the distance in weight.
  // With Korean first and normal 700, Cyr700i still comes after Cyr500, as its style is wrong.
  // With an empty order and 600, Cyr600 fits exactly, the other normal faces are all 100 away and
  // keep their registration order, and the italic is last.
  std::vector<Case> cases = {
      {kKo, FontStyle::Normal, 700, "KR700 KR500 JP700 JP500 SC700 SC500 TC700 TC500 Cyr600 Cyr500 Cyr700i"},
      {kEn, FontStyle::Normal, 500, "Cyr500 Cyr600 Cyr700i JP500 JP700 KR500 KR700 SC500 SC700 TC500 TC700"},
      {kEn, FontStyle::Normal, 600, "Cyr600 Cyr500 Cyr700i JP500 JP700 KR500 KR700 SC500 SC700 TC500 TC700"},
      {kEn, FontStyle::Italic, 700, "Cyr700i Cyr600 Cyr500 JP700 JP500 KR700 KR500 SC700 SC500 TC700 TC500"},
      {kJa, FontStyle::Normal, 500, "JP500 JP700 SC500 SC700 TC500 TC700 KR500 KR700 Cyr500 Cyr600 Cyr700i"},
      // an empty order: style, then weight, then registration decide
      {{}, FontStyle::Normal, 600, "Cyr600 KR500 KR700 JP500 JP700 SC500 SC700 TC500 TC700 Cyr500 Cyr700i"},
      // names compare lower-cased; unlisted families share the position after the list
      {{"noto SANS tc"},
       FontStyle::Normal,
       500,
       "TC500 TC700 KR500 JP500 SC500 Cyr500 Cyr600 KR700 JP700 SC700 Cyr700i"},
  };
  for (auto& c : cases) {
    // The order is changed with the faces already registered, so each case shows that the ranking
    // follows the new list without loading anything again.
    Rml::SetFallbackFontOrder(c.order);
    EXPECT_EQ(ranking(c.st, c.w), c.want) << (c.order.empty() ? "empty" : c.order[0]) << " " << c.w;
  }
  // Valid ranks are 0 to 10, so these two are the nearest ones outside.
  EXPECT_EQ(FontProvider::GetFallbackFontFace(-1, 16, FontStyle::Normal, FontWeight(500)), nullptr);
  EXPECT_EQ(FontProvider::GetFallbackFontFace(11, 16, FontStyle::Normal, FontWeight(500)), nullptr);
  // a regular face adds no fallback entry
  ui::testing::add_synthetic_face("Other", FontStyle::Normal, FontWeight(400), {}, false);
  EXPECT_EQ(FontProvider::CountFallbackFontFaces(), 11);
}

TEST_F(Fonts, GlyphWalk) {
  // GetOrAppendGlyph takes the character by reference and may replace it, which is why c is set
  // anew before each call in this test.
  start(100, 100);
  // own face: ASCII and U+FFFD; fallbacks: CJK in all four, Cyrillic only in Cyr
  ui::testing::add_synthetic_face("Main", FontStyle::Normal, FontWeight(500), {{32, 126}, {0xFFFD, 0xFFFD}}, false);
  ui::testing::add_synthetic_face("Bare", FontStyle::Normal, FontWeight(500), {{32, 126}}, false);
  synthetic({{0x4E00, 0x9FFF}}, {{0x400, 0x4FF}});
  Rml::SetFallbackFontOrder(kJa);
  // The face was added as "Main"; asking for it in lower case must find it too.
  Rml::FontFaceHandleDefault* h = FontProvider::GetFontFaceHandle("main", FontStyle::Normal, FontWeight(500), 16);
  ASSERT_NE(h, nullptr);
  Rml::Character c = 31;
  // A control character gets no glyph at all, not even the U+FFFD that this face has.
  EXPECT_EQ(h->GetOrAppendGlyph(c, true), nullptr);
  c = 'A';
  const Rml::FontGlyph* a = h->GetOrAppendGlyph(c, true);
  ASSERT_NE(a, nullptr);
  // source names the handle a glyph was taken from, so it tells the face's own glyphs from
  // borrowed ones.
  EXPECT_EQ(a->source, h);
  // Taken after 'A' is in, so that the difference below comes from the borrowed glyph alone.
  auto gen = h->GetLayerGeneration();
  c = 0x76F4;
  const Rml::FontGlyph* g = h->GetOrAppendGlyph(c, true);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(label(const_cast<Rml::FontFaceHandleDefault*>(g->source)), "JP500");
  // Borrowing a glyph raises the generation by one; finding it again below must leave the number
  // as it is.
  EXPECT_EQ(h->GetLayerGeneration(), gen + 1);
  c = 0x76F4;
  EXPECT_EQ(h->GetOrAppendGlyph(c, true), g);  // the copy, without a second walk
  EXPECT_EQ(h->GetLayerGeneration(), gen + 1);
  c = 0x416;  // Ж from the Cyr faces, 500 first
  g = h->GetOrAppendGlyph(c, true);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(label(const_cast<Rml::FontFaceHandleDefault*>(g->source)), "Cyr500");
  c = 0xE000;  // nowhere: U+FFFD of the own face
  g = h->GetOrAppendGlyph(c, true);
  EXPECT_EQ(c, Rml::Character(0xFFFD));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->source, h);
  c = 0xE000;
  h->GetOrAppendGlyph(c, true);
  EXPECT_EQ(c, Rml::Character(0xFFFD));  // searched again, not cached under U+E000
  Rml::FontFaceHandleDefault* bare = FontProvider::GetFontFaceHandle("bare", FontStyle::Normal, FontWeight(500), 16);
  c = 0xE000;
  // This face has no U+FFFD and no fallback has the character, so nothing is left to show.
  EXPECT_EQ(bare->GetOrAppendGlyph(c, true), nullptr);
  c = 0x76F4;
  EXPECT_EQ(bare->GetOrAppendGlyph(c, false), nullptr);  // no fallback asked
}

// The face asked for has ASCII only, so the character must come from a fallback. All eight CJK
// faces have it, which leaves the choice to the order.
TEST_F(Fonts, LanguageSwitchTakesGlyphsFromTheNewFirstFamily) {
  start(200, 100);
  ui::testing::add_synthetic_face("Latin", FontStyle::Normal, FontWeight(500), {{32, 126}}, false);
  synthetic({{0x4E00, 0x9FFF}});
  Rml::SetFallbackFontOrder(kJa);
  load("body { font-family: latin; font-size: 10px; }", "<div id=\"t\">直</div>");
  Rml::ElementText* t = text_of(id("t"));
  ASSERT_EQ(t->GetLines().size(), 1u);
  EXPECT_EQ(ui::testing::glyph_family(t, 0x76F4), "noto sans jp");
  Rml::SetFallbackFontOrder(kSc);
  // The glyph borrowed from the Japanese face would otherwise stay in use; releasing the resources
  // makes the text fetch it again by the new order. The document is not loaded anew, so t remains
  // the same element.
  Rml::ReleaseFontResources();
  ASSERT_EQ(t->GetLines().size(), 1u);
  EXPECT_EQ(ui::testing::glyph_family(t, 0x76F4), "noto sans sc");
}

// The faces the engine loads at start-up, from the build's assets folder.
class RealFonts : public Fonts {
 protected:
  // Loads the real faces before each test. A failed ASSERT in SetUp keeps the test body from
  // running, so one missing file is reported here and not as a wrong family later.
  void SetUp() override {
    start(400, 200);
    std::string dir = fonts_dir() + "/";
    ASSERT_TRUE(std::filesystem::exists(dir + "BarlowCondensed-Medium.ttf")) << "fonts missing in " << dir;
    // No family, style or weight is passed for these: they are read from the files.
    for (const char* f :
         {"BarlowCondensed-Medium.ttf", "BarlowCondensed-SemiBold.ttf", "BarlowCondensed-BoldItalic.ttf"})
      ASSERT_TRUE(Rml::LoadFontFace(dir + f)) << f;
    struct F {
      const char* file;
      const char* family;
      int w;
      FontStyle st;
    };
    // The fallback faces get their family, style and weight from this table, in the same order as
    // the synthetic ones.
    const F fallback[] = {
        {"NotoSansKR-Medium.ttf", "Noto Sans KR", 500, FontStyle::Normal},
        {"NotoSansKR-Bold.ttf", "Noto Sans KR", 700, FontStyle::Normal},
        {"NotoSansJP-Medium.ttf", "Noto Sans JP", 500, FontStyle::Normal},
        {"NotoSansJP-Bold.ttf", "Noto Sans JP", 700, FontStyle::Normal},
        {"NotoSansSC-Medium.ttf", "Noto Sans SC", 500, FontStyle::Normal},
        {"NotoSansSC-Bold.ttf", "Noto Sans SC", 700, FontStyle::Normal},
        {"NotoSansTC-Medium.ttf", "Noto Sans TC", 500, FontStyle::Normal},
        {"NotoSansTC-Bold.ttf", "Noto Sans TC", 700, FontStyle::Normal},
        {"NotoSansCyr-Medium.ttf", "Noto Sans Cyr", 500, FontStyle::Normal},
        {"NotoSansCyr-SemiBold.ttf", "Noto Sans Cyr", 600, FontStyle::Normal},
        {"NotoSansCyr-BoldItalic.ttf", "Noto Sans Cyr", 700, FontStyle::Italic},
    };
    for (auto& f : fallback)
      ASSERT_TRUE(Rml::LoadFontFace(dir + f.file, f.family, f.st, FontWeight(f.w), true)) << f.file;
    // Loaded without the fallback flag, so its glyphs appear only where a style names the family.
    ASSERT_TRUE(Rml::LoadFontFace(dir + "JetBrainsMono-SemiBold.ttf", "JetBrains Mono", FontStyle::Normal));
    EXPECT_FALSE(Rml::LoadFontFace(dir + "NoSuchFont.ttf"));
  }
  // Lays out the text in Barlow Condensed, or in what css sets instead, and tells which family
  // supplied the character c. It uses EXPECT because an ASSERT can't return from a function that
  // gives a value.
  std::string family_of(const std::string& css, const std::string& text, char32_t c) {
    load("body { font-family: \"Barlow Condensed\"; font-size: 24px; } #x { " + css + " }",
         "<div id=\"x\">" + text + "</div>");
    Rml::ElementText* t = text_of(id("x"));
    EXPECT_EQ(t->GetLines().size(), 1u);
    return ui::testing::glyph_family(t, c);
  }
};

TEST_F(RealFonts, FamiliesAndWeightsFromTheFiles) {
  auto* m = FontProvider::GetFontFaceHandle("Barlow Condensed", FontStyle::Normal, FontWeight(500), 20);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetFace()->GetFamily(), "barlow condensed");
  EXPECT_EQ(int(m->GetWeight()), 500);
  auto* sb = FontProvider::GetFontFaceHandle("barlow condensed", FontStyle::Normal, FontWeight(600), 20);
  EXPECT_EQ(int(sb->GetWeight()), 600);
  auto* bi = FontProvider::GetFontFaceHandle("Barlow Condensed", FontStyle::Italic, FontWeight(700), 20);
  EXPECT_EQ(bi->GetStyle(), FontStyle::Italic);
  EXPECT_EQ(int(bi->GetWeight()), 700);
  // The family has a single face of weight 600, so a request for 400 gets that one.
  auto* mono = FontProvider::GetFontFaceHandle("JetBrains Mono", FontStyle::Normal, FontWeight(400), 20);
  EXPECT_EQ(int(mono->GetWeight()), 600);
  EXPECT_GT(m->GetFontMetrics().ascent, 10);
}

TEST_F(RealFonts, EachScriptGetsTheRightFace) {
  Rml::SetFallbackFontOrder(kJa);
  EXPECT_EQ(family_of("", "直す", 0x76F4), "noto sans jp");
  Rml::SetFallbackFontOrder(kSc);
  // From the second order on, the resources are released before the next text, so that glyphs
  // borrowed under the last order are not used again. The first needs none, as nothing has been
  // drawn yet.
  Rml::ReleaseFontResources();
  EXPECT_EQ(family_of("", "直接", 0x76F4), "noto sans sc");
  Rml::SetFallbackFontOrder(kKo);
  Rml::ReleaseFontResources();
  EXPECT_EQ(family_of("", "한국어", 0xD55C), "noto sans kr");
  Rml::SetFallbackFontOrder(kEn);
  Rml::ReleaseFontResources();
  EXPECT_EQ(family_of("", "Жук", 0x416), "noto sans cyr");
  EXPECT_EQ(family_of("", "Zażółć", 0x142), "barlow condensed");  // Latin Extended is Barlow's own
  EXPECT_EQ(family_of("font-family: \"JetBrains Mono\";", "● ok", 0x25CF), "jetbrains mono");
  // The order is still the English one: the Cyrillic family comes first but has no such glyph, so
  // the next in the list, the Japanese one, supplies it.
  EXPECT_EQ(family_of("", "○ free", 0x25CB), "noto sans jp");  // Barlow lacks it; Cyr too
}

TEST_F(RealFonts, JapaneseAndChineseDrawTheSameCharacterDifferently) {
  // Returns the alpha bytes of a glyph as drawn under the given order, so that shapes can be
  // compared wherever they lie in the atlas.
  auto coverage = [&](const std::vector<std::string>& order, char32_t ch) {
    Rml::SetFallbackFontOrder(order);
    // Releasing makes earlier handles invalid, so the handle is fetched after it on each call.
    Rml::ReleaseFontResources();
    auto* h = FontProvider::GetFontFaceHandle("Barlow Condensed", FontStyle::Normal, FontWeight(500), 48);
    Rml::Character c = ch;
    const Rml::FontGlyph* g = h->GetOrAppendGlyph(c, true);
    std::vector<Rml::byte> px;
    // A missing glyph, or one with no atlas page, gives an empty result.
    if (!g || g->page < 0) return px;
    auto& page = ui::atlas_pages()[std::size_t(g->page)];
    for (int y = 0; y < g->height; ++y)
      for (int x = 0; x < g->width; ++x)
        px.push_back(page.rgba[(std::size_t(g->atlas_y + y) * ui::atlas_size + g->atlas_x + x) * 4 + 3]);
    // The width is added because the bytes alone don't tell the shape: 2 x 6 and 3 x 4 full pixels
    // are both 12 equal bytes.
    px.push_back(Rml::byte(g->width));
    return px;
  };
  auto jp = coverage(kJa, 0x76F4), sc = coverage(kSc, 0x76F4);
  // Without this, a glyph missing on the Japanese side would count as a difference.
  ASSERT_FALSE(jp.empty());
  EXPECT_NE(jp, sc);
  // The counter-check: a character drawn alike in both must compare equal, so the difference above
  // comes from the shape and not from the method.
  EXPECT_EQ(coverage(kJa, 0x4E00), coverage(kSc, 0x4E00));
}

}  // namespace
