// Exact boxes and lines on small documents with the fixed-metric test font.
#include "ui/support/ui_fixture.h"
#include "ui/testing.h"

using namespace uitest;
using Rml::BoxArea;

namespace {

// In the test font a Latin glyph is half the font size wide and a CJK one the full size, so 5 and
// 10 px here. With 12 px lines, the expected line y values run 9, 21, 33, 45.
const char* kBase = "body { font-family: fixed; font-size: 10px; line-height: 12px; }";

// x and y are relative to the text element's own offset, not to the page.
struct LineExp {
  std::string text;
  float x, y, w;
};
// A failed ASSERT returns from this helper only, and the calling test goes on. The size check has
// to come before the loop, which indexes both lists.
void expect_lines(Rml::ElementText* t, const std::vector<LineExp>& want) {
  ASSERT_NE(t, nullptr);
  const auto& lines = t->GetLines();
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(lines[i].text, want[i].text) << i;
    EXPECT_FLOAT_EQ(lines[i].position.x, want[i].x) << i;
    EXPECT_FLOAT_EQ(lines[i].position.y, want[i].y) << i;
    EXPECT_FLOAT_EQ(lines[i].width, want[i].w) << i;
  }
}
void expect_vec(Rml::Vector2f v, float x, float y) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
}

class Layout : public UiFixture {};

// Outer width is 50 + 2*2 padding + 2*1 border = 56, and height is two 12 px lines plus the same
// 6, so 30. Client sizes leave out the border: 54 and 28. "hello world" needs 55 px and so wraps
// at 50; the space at the break belongs to neither line.
TEST_F(Layout, BlockBoxModelAndWrapping) {
  start(200, 100);
  load(std::string(kBase) + "#a { width: 50px; margin: 3px; padding: 2px; border: 1px #fff; }",
       "<div id=\"a\">hello world</div>");
  Rml::Element* a = id("a");
  EXPECT_FLOAT_EQ(a->GetOffsetLeft(), 3);
  EXPECT_FLOAT_EQ(a->GetOffsetTop(), 3);
  EXPECT_EQ(a->GetOffsetParent(), doc);
  EXPECT_FLOAT_EQ(a->GetOffsetWidth(), 56);
  EXPECT_FLOAT_EQ(a->GetOffsetHeight(), 30);
  EXPECT_FLOAT_EQ(a->GetClientWidth(), 54);
  EXPECT_FLOAT_EQ(a->GetClientHeight(), 28);
  EXPECT_FLOAT_EQ(a->GetScrollWidth(), 54);
  EXPECT_FLOAT_EQ(a->GetScrollHeight(), 28);
  // Each area starts further in: margin at 0, border after the 3 px margin, padding after the 1 px
  // border, content after the 2 px padding.
  expect_vec(a->GetAbsoluteOffset(BoxArea::Border), 3, 3);
  expect_vec(a->GetAbsoluteOffset(BoxArea::Padding), 4, 4);
  expect_vec(a->GetAbsoluteOffset(BoxArea::Content), 6, 6);
  expect_vec(a->GetAbsoluteOffset(BoxArea::Margin), 0, 0);
  Rml::ElementText* t = text_of(a);
  expect_vec(t->GetAbsoluteOffset(), 6, 6);
  expect_lines(t, {{"hello", 0, 9, 25}, {"world", 0, 21, 25}});
  EXPECT_EQ(t->GetText(), "hello world");
}

TEST_F(Layout, InlineBlocksOnTheStrut) {
  // At ratio 2 the 10dp boxes are 20 px tall.
  start(400, 100, 2.0f);
  const char* css =
      "#r { font-family: fixed; font-size: 8dp; line-height: 10dp; white-space: nowrap; }"
      ".c { display: inline-block; height: 10dp; }";
  const char* body =
      "<div id=\"r\"><div class=\"c\" style=\"width: 20dp;\"></div>"
      "<div class=\"c\" style=\"width: 30dp;\"></div></div>";
  load(css, body);
  Rml::Element* r = id("r");
  // The empty boxes stand on the baseline, and the strut of the row's own font reaches 5 px below
  // it, which gives 25 rather than 20.
  EXPECT_FLOAT_EQ(r->GetOffsetHeight(), 25);
  Rml::Element* c0 = r->GetChild(0);
  Rml::Element* c1 = r->GetChild(1);
  expect_vec(c0->GetAbsoluteOffset(BoxArea::Border), 0, 0);
  expect_vec(c0->GetBox().GetSize(BoxArea::Border), 40, 20);
  expect_vec(c1->GetAbsoluteOffset(BoxArea::Border), 40, 0);
  expect_vec(c1->GetBox().GetSize(BoxArea::Border), 60, 20);

  // Aligned to the top, the boxes no longer push the strut down, so the row shrinks to 20. id()
  // now looks in the newly loaded document.
  load(std::string(css) + ".c { vertical-align: top; }", body);
  EXPECT_FLOAT_EQ(id("r")->GetOffsetHeight(), 20);
  expect_vec(id("r")->GetChild(1)->GetAbsoluteOffset(BoxArea::Border), 40, 0);
}

// Inline-blocks nested in inline-blocks shrink to fit their text; each box
// is worked out a bounded number of times, so the work grows with the
// number of boxes, not threefold a level, and the widths are the text's.
TEST_F(Layout, NestedShrinkToFitIsLinear) {
  start(2000, 400);
  // Builds depth inline-blocks inside one another around a single word, so the number of boxes
  // grows by one a level.
  const auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<div class=\"n\">";
      close += "</div>";
    }
    return "<div id=\"top\">" + open + "hello" + close + "</div>";
  };
  const std::string css = std::string(kBase) + ".n { display: inline-block; padding-left: 1px; }";
  std::uint64_t work[2] = {};
  const int depths[2] = {8, 14};
  for (int k = 0; k < 2; ++k) {
    load(css, nested(depths[k]));
    doc->UpdateDocument();
    work[k] = ui::testing::boxes_sized(doc);
    doc->UpdateDocument();  // already laid out: nothing more
    EXPECT_EQ(ui::testing::boxes_sized(doc), work[k]);
    Rml::Element* outer = id("top")->GetChild(0);
    // "hello" is 25 px and each level adds 1 px of padding: 33 at depth 8, 39 at depth 14.
    EXPECT_FLOAT_EQ(outer->GetOffsetWidth(), 25.0f + float(depths[k])) << "\"hello\" and a pixel a level";
  }
  // Six more levels add less than twice the boxes, so a factor of 3 leaves room for fixed costs.
  // Tripling the work at each level would give 3^6 = 729 times as much.
  EXPECT_LT(work[1], work[0] * 3) << work[0] << " boxes at depth 8, " << work[1] << " at depth 14";
}

TEST_F(Layout, ScrollingAndOffsets) {
  start(200, 100);
  load(std::string(kBase) +
           "#top { height: 7px; } #list { position: relative; height: 30px; overflow: hidden; } .r { height: 10px; }",
       "<div id=\"top\"></div><div id=\"list\"><div class=\"r\" id=\"r0\"></div><div class=\"r\" id=\"r1\"></div>"
       "<div class=\"r\" id=\"r2\"></div><div class=\"r\" id=\"r3\"></div><div class=\"r\" id=\"r4\"></div></div>");
  Rml::Element* list = id("list");
  EXPECT_FLOAT_EQ(list->GetClientHeight(), 30);
  EXPECT_FLOAT_EQ(list->GetScrollHeight(), 50);
  // Five 10 px rows in a 30 px box leave 20 px to scroll, so 100 is clamped to 20.
  list->SetScrollTop(100);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 20);
  Rml::Element* r3 = id("r3");
  // The offset to the parent ignores scrolling and stays 30. The absolute offset takes it in: 7
  // above the list, plus 30, minus 20 scrolled.
  EXPECT_FLOAT_EQ(r3->GetOffsetTop(), 30);
  EXPECT_EQ(r3->GetOffsetParent(), list);
  EXPECT_FLOAT_EQ(r3->GetAbsoluteOffset(BoxArea::Border).y, 7 + 30 - 20);
  EXPECT_FLOAT_EQ(list->GetAbsoluteOffset(BoxArea::Border).y, 7);

  std::string six;
  for (int i = 0; i < 6; ++i) six += "<div class=\"r\" id=\"r" + std::to_string(i) + "\"></div>";
  // Six rows allow up to 30 px of scroll, so the old 20 stays valid and survives the new content.
  list->SetInnerRML(six);
  EXPECT_FLOAT_EQ(list->GetScrollHeight(), 60);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 20);
  // Two rows fit in the box, the range drops to nothing and the scroll goes back to 0.
  list->SetInnerRML("<div class=\"r\"></div><div class=\"r\"></div>");
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 0);
}

// Fixed insets of 0 stretch #vs over the whole context. At ratio 1.5 the badge is 130 * 1.5 = 195
// px wide, its left edge is 960 - 97.5 = 862.5 and its top is 420 - 97.5 = 322.5.
TEST_F(Layout, PositioningWithDpAndPercent) {
  start(1920, 1080, 1.5f);
  load(
      "#vs { position: fixed; left: 0; top: 0; right: 0; bottom: 0; }"
      ".badge { position: absolute; left: 50%; top: 280dp; width: 130dp; height: 130dp; margin-left: -65dp; "
      "margin-top: -65dp; }",
      "<div id=\"vs\"><div class=\"badge\" id=\"b\"></div></div>");
  expect_vec(id("vs")->GetAbsoluteOffset(BoxArea::Border), 0, 0);
  expect_vec(id("vs")->GetBox().GetSize(BoxArea::Border), 1920, 1080);
  expect_vec(id("b")->GetAbsoluteOffset(BoxArea::Border), 862.5f, 322.5f);
  expect_vec(id("b")->GetBox().GetSize(BoxArea::Border), 195, 195);
}

TEST_F(Layout, CjkLineBreaking) {
  start(200, 100);
  load(std::string(kBase) + "#j { width: 30px; }", "<div id=\"j\">日本語、テスト</div>");
  // Three characters fit in 30 px, but the comma may not begin a line. So 語 moves down with it,
  // and the first line holds only two.
  expect_lines(text_of(id("j")), {{"日本", 0, 9, 20}, {"語、テ", 0, 21, 30}, {"スト", 0, 33, 20}});
}

// The lines a text breaks into in a box of that width.
struct BreakCase {
  const char* text;
  int width;
  std::vector<std::string> lines;
};
class Breaks : public Layout {
 protected:
  // Loads a new document for each case and compares only the text of the lines. EXPECT lets the
  // remaining cases run after a mismatch.
  void expect_breaks(const BreakCase& c) {
    load(std::string(kBase) + "#j { width: " + std::to_string(c.width) + "px; }",
         std::string("<div id=\"j\">") + c.text + "</div>");
    std::vector<std::string> got;
    for (const auto& l : text_of(id("j"))->GetLines()) got.push_back(l.text);
    EXPECT_EQ(got, c.lines) << c.text;
  }
};

// What never begins a line in Chinese and Japanese (a middle dot, an
// iteration mark, a closing quote, a Latin stop after the text) goes with
// the character before it; an opening quote goes with the one after it.
TEST_F(Breaks, CjkMarksStayWithTheirCharacters) {
  start(200, 100);
  // Widths are chosen so that a plain fill would break wrongly. In the bracket case "日本(" is
  // exactly 25 px and would fit, but the bracket has to stay with 語. In the case with the stops,
  // 日本語 fits in 30 px, yet 語 moves down to keep "..." off the line start.
  const BreakCase cases[] = {
      {"日本語・テスト", 30, {"日本", "語・テ", "スト"}},
      {"日本語々テスト", 30, {"日本", "語々テ", "スト"}},
      {"日本語〜テスト", 30, {"日本", "語〜テ", "スト"}},
      {"日本“語”テ", 25, {"日本", "“語”", "テ"}},
      {"日本語...", 30, {"日本", "語..."}},
      {"日本(語)テ", 25, {"日本", "(語)", "テ"}},
  };
  for (const auto& c : cases) expect_breaks(c);
}

// A number keeps the word or the counter after it (its unit: "15 s",
// "15秒"), and a stop or a closing mark after a space stays on the line
// before ("le jeu :").
TEST_F(Breaks, NumbersKeepTheirUnitsAndMarksTheirWords) {
  start(200, 100);
  // "wait 15" is 35 px and fits in 40, but that would leave the unit alone, so the number moves
  // down with it. "le jeu" fits in 35 too, while " :" would bring it to 40, so "jeu" goes down
  // with the colon.
  const BreakCase cases[] = {
      {"wait 15 s", 40, {"wait", "15 s"}},
      {"日本語15秒", 45, {"日本語", "15秒"}},
      {"le jeu :", 35, {"le", "jeu :"}},
  };
  for (const auto& c : cases) expect_breaks(c);
}

// Korean breaks at its spaces, never inside a word (a word wider than the
// line stands alone on it).
TEST_F(Layout, KoreanBreaksAtSpaces) {
  start(200, 100);
  // 그래픽, a space and one more syllable come to exactly 45 px, so breaking inside words would pull
  // 옆 up to the first line.
  load(std::string(kBase) + "#k { width: 45px; }", "<div id=\"k\">그래픽 옆에 설정을 바꾸기</div>");
  expect_lines(text_of(id("k")),
               {{"그래픽", 0, 9, 30}, {"옆에", 0, 21, 20}, {"설정을", 0, 33, 30}, {"바꾸기", 0, 45, 30}});
}

TEST_F(Layout, ShrinkToFitAndNowrap) {
  start(200, 100);
  load(std::string(kBase) +
           ".nm { position: absolute; white-space: nowrap; }"
           "#n { width: 20px; white-space: nowrap; overflow: hidden; }",
       "<div class=\"nm\" id=\"nm\">ABCDEFGH</div><div id=\"n\">abcdef</div>");
  // An absolute box without a width takes that of its text, 8 * 5 = 40.
  EXPECT_FLOAT_EQ(id("nm")->GetOffsetWidth(), 40);
  Rml::Element* n = id("n");
  EXPECT_FLOAT_EQ(n->GetClientWidth(), 20);
  // The text is 30 px on one line in a 20 px box. The client width keeps to the box, and the
  // scroll width reports the overflow.
  EXPECT_FLOAT_EQ(n->GetScrollWidth(), 30);
  expect_lines(text_of(n), {{"abcdef", 0, 9, 30}});
}

// Further cases: each row is a sheet, a body and the values read back.
TEST_F(Layout, Table) {
  start(200, 100);
  // The checks capture nothing, so the fixture is handed to them as an argument.
  struct Case {
    const char* name;
    const char* css;
    const char* body;
    std::function<void(Layout&)> check;
  };
  // The context is 200 px wide. The auto margins therefore give (200 - 50) / 2 = 75, and the
  // uncollapsed margins put the second box at 10 + 5 + 10 + 10 = 35.
  std::vector<Case> cases = {
      {"text-align center and right",
       "#c { width: 100px; text-align: center; } #r { width: 100px; text-align: right; }",
       "<div id=\"c\">abcd</div><div id=\"r\">ab</div>",
       [](Layout& f) {
         // Alignment moves the text element, not the line inside it: the line stays at x 0 while
         // the element starts at (100 - 20) / 2 = 40, or at 100 - 10 = 90.
         expect_lines(f.text_of(f.id("c")), {{"abcd", 0, 9, 20}});
         EXPECT_FLOAT_EQ(f.text_of(f.id("c"))->GetAbsoluteOffset().x, 40);
         expect_lines(f.text_of(f.id("r")), {{"ab", 0, 9, 10}});
         EXPECT_FLOAT_EQ(f.text_of(f.id("r"))->GetAbsoluteOffset().x, 90);
       }},
      {"relative offsets leave the flow",
       "#a { position: relative; left: 5px; top: 4px; height: 10px; } #b { height: 10px; }",
       "<div id=\"a\"></div><div id=\"b\"></div>",
       [](Layout& f) {
         expect_vec(f.id("a")->GetAbsoluteOffset(BoxArea::Border), 5, 4);
         // #b sits where it would if #a had not been shifted.
         EXPECT_FLOAT_EQ(f.id("b")->GetAbsoluteOffset(BoxArea::Border).y, 10);
       }},
      {"relative inline-block keeps its offset",
       ".ib { display: inline-block; width: 10px; height: 10px; position: relative; left: 3px; top: 2px; }",
       "<div><span class=\"ib\" id=\"a\"></span><span class=\"ib\" id=\"b\"></span></div>",
       [](Layout& f) {
         expect_vec(f.id("a")->GetAbsoluteOffset(BoxArea::Border), 3,
                    2);  // line top 0: the box sits on the baseline at 10
         expect_vec(f.id("b")->GetAbsoluteOffset(BoxArea::Border), 13, 2);
       }},
      {"display none zeros and no lines", "#a { display: none; width: 30px; height: 9px; }",
       "<div id=\"a\"><span id=\"s\">text</span></div>",
       [](Layout& f) {
         EXPECT_FLOAT_EQ(f.id("a")->GetOffsetWidth(), 0);
         EXPECT_FALSE(f.id("a")->IsVisible());
         EXPECT_FALSE(f.id("s")->IsVisible());
         EXPECT_TRUE(f.text_of(f.id("s"))->GetLines().empty());
       }},
      {"visibility hidden keeps boxes", "#a { visibility: hidden; width: 30px; height: 9px; }", "<div id=\"a\">x</div>",
       [](Layout& f) {
         EXPECT_FLOAT_EQ(f.id("a")->GetOffsetWidth(), 30);
         EXPECT_FALSE(f.id("a")->IsVisible());
       }},
      {"margin auto centres", "#a { width: 50px; height: 5px; margin: 0 auto; }", "<div id=\"a\"></div>",
       [](Layout& f) { EXPECT_FLOAT_EQ(f.id("a")->GetOffsetLeft(), 75); }},
      {"margins do not collapse", ".m { height: 5px; margin: 10px 0; }",
       "<div class=\"m\"></div><div class=\"m\" id=\"b\"></div>",
       [](Layout& f) { EXPECT_FLOAT_EQ(f.id("b")->GetOffsetTop(), 35); }},
      {"anonymous block around inline content", "#b { height: 5px; }", "ab<div id=\"b\"></div>cd",
       [](Layout& f) {
         // Loose text gets a 12 px line of its own, so the div starts at 12 and the text after it
         // at 12 + 5 = 17. That text is child 2, after "ab" and the div.
         EXPECT_FLOAT_EQ(f.id("b")->GetOffsetTop(), 12);
         expect_lines(dynamic_cast<Rml::ElementText*>(f.doc->GetChild(2)), {{"cd", 0, 9, 10}});
         EXPECT_FLOAT_EQ(f.doc->GetChild(2)->GetAbsoluteOffset().y, 17);
       }},
      {"inline span fragments on two lines", "#w { width: 40px; } #s { padding: 0 2px; }",
       "<div id=\"w\">ab <span id=\"s\">cd efgh</span></div>",
       [](Layout& f) {
         Rml::Element* s = f.id("s");
         // "ab " takes 15 px and the left padding 2, so "cd" starts at 17. The wrapped fragment
         // starts at 0, with no second left padding.
         expect_lines(f.text_of(s), {{"cd", 17, 9, 10}, {"efgh", 0, 21, 20}});
         EXPECT_FLOAT_EQ(s->GetAbsoluteOffset(BoxArea::Border).x, 0);
         EXPECT_FLOAT_EQ(s->GetBox().GetSize(BoxArea::Border).y, 22);
       }},
      {"letter spacing between characters only", "#a { letter-spacing: 2px; }", "<div id=\"a\">abc</div>",
       [](Layout& f) {
         // Three glyphs and two gaps: 15 + 4 = 19, with no spacing after the last one.
         expect_lines(f.text_of(f.id("a")), {{"abc", 0, 9, 19}});
       }},
      {"pre keeps spaces and breaks at LF", "#a { white-space: pre; }", "<div id=\"a\">a   b\nc</div>",
       [](Layout& f) {
         expect_lines(f.text_of(f.id("a")), {{"a   b", 0, 9, 25}, {"c", 0, 21, 5}});
       }},
      {"normal collapses across elements", "", "<div id=\"a\">a <span> b</span></div>",
       [](Layout& f) {
         // The first space is kept at the end of "a ", and the one opening the span collapses into
         // it, so "b" begins at 10.
         expect_lines(f.text_of(f.id("a")), {{"a ", 0, 9, 10}});
         expect_lines(f.text_of(f.id("a")->GetChild(1)), {{"b", 0, 9, 5}});
         EXPECT_FLOAT_EQ(f.text_of(f.id("a")->GetChild(1))->GetAbsoluteOffset().x, 10);
       }},
      {"long word overflows its line", "#a { width: 12px; }", "<div id=\"a\">abcdef gh</div>",
       [](Layout& f) {
         expect_lines(f.text_of(f.id("a")), {{"abcdef", 0, 9, 30}, {"gh", 0, 21, 10}});
         // The 30 px word is not broken to fit 12 px, and the scroll width shows how far it sticks
         // out.
         EXPECT_FLOAT_EQ(f.id("a")->GetScrollWidth(), 30);
       }},
      {"no-break space is not a break", "#a { width: 20px; }", "<div id=\"a\">ab&nbsp;cd ef</div>",
       [](Layout& f) {
         // The joined text is 25 px and overflows the 20 px box rather than break at the no-break
         // space.
         expect_lines(f.text_of(f.id("a")), {{"ab\u00a0cd", 0, 9, 25}, {"ef", 0, 21, 10}});
       }},
      {"absolute right and bottom",
       "#p { position: relative; width: 100px; height: 50px; } #q { position: absolute; right: 10px; bottom: 5px; "
       "width: 20px; height: 10px; }",
       "<div id=\"p\"><div id=\"q\"></div></div>",
       [](Layout& f) { expect_vec(f.id("q")->GetAbsoluteOffset(BoxArea::Border), 70, 35); }},
      {"em and percent", "#a { font-size: 2em; width: 50%; height: 1em; }", "<div id=\"a\"></div>",
       [](Layout& f) {
         EXPECT_FLOAT_EQ(f.id("a")->GetOffsetWidth(), 100);
         // A height in em uses the element's own font size, already doubled to 20 px.
         EXPECT_FLOAT_EQ(f.id("a")->GetOffsetHeight(), 20);
       }},
  };
  for (auto& c : cases) {
    // Names the row in any failure message inside this round.
    SCOPED_TRACE(c.name);
    ASSERT_NE(load(std::string(kBase) + c.css, c.body), nullptr);
    c.check(*this);
  }
}

TEST_F(Layout, SpritesScaleWithTheRatio) {
  start(400, 200, 2.0f);
  // Two 48 by 36 sprites side by side, four bytes to a pixel, put in place before the sheet that
  // refers to them is loaded.
  capture.images["/docs/flags.png"] = CaptureRender::Image{96, 36, std::vector<Rml::byte>(96 * 36 * 4, 255)};
  load(std::string(kBase) +
           "@spritesheet flags { src: flags.png; resolution: 2x; flag-ad: 0px 0px 48px 36px; flag-ae: 48 0 48 36; }"
           "img.w { width: 48dp; }",
       "<img id=\"a\" sprite=\"flag-ad\"/><img id=\"b\" class=\"w\" sprite=\"flag-ae\">");
  // At 2x a 48 by 36 sprite measures 24 by 18 dp, which ratio 2 turns back into 48 by 36 px. The
  // styled image is 48dp = 96 px wide, and its height follows the sprite's shape: 72.
  expect_vec(id("a")->GetBox().GetSize(), 48, 36);
  expect_vec(id("b")->GetBox().GetSize(), 96, 72);
  // A change of ratio resizes the image without a reload.
  ctx->SetDensityIndependentPixelRatio(1.0f);
  expect_vec(id("a")->GetBox().GetSize(), 24, 18);
}

// Text under the least size is drawn at that size: its line height, given
// as a length, sets the lines no closer to it than to the text's own size,
// up to 1.2 times the size (the size inherited too), and lengths in em and
// % are taken from the size it is drawn at. Ratio 0.5, least 12 px: 12dp
// text (6 px) is drawn at 12, its 20dp lines (10 px) are 14.4 px apart,
// its 14dp lines (7 px) 14; 30dp lines (15 px) have room enough.
TEST_F(Layout, TheLeastFontSizeLiftsLineHeightsAndEm) {
  start(400, 300, 0.5f);
  ctx->SetMinimumFontSize(12);
  load(std::string(kBase) +
           "div { width: 40px; } #dp { font-size: 12dp; line-height: 20dp; } #pct { font-size: 12dp; line-height: "
           "150%; }"
           "#in { font-size: 12dp; } #in div { line-height: 14dp; } #roomy { font-size: 12dp; line-height: 30dp; } #em "
           "{ font-size: 12dp; width: 5em; height: 2em; }"
           "#big { font-size: 40dp; line-height: 50dp; }",
       "<div id=\"dp\">aaaa bbbb cccc</div><div id=\"pct\">x</div><div id=\"in\"><div id=\"kid\">x</div></div><div "
       "id=\"roomy\">x</div>"
       "<div id=\"em\"></div><div id=\"big\">x</div>");
  // Distance between the first two lines. Text that did not wrap gives 0, which fails the check
  // instead of reading past the end.
  const auto pitch = [&](const char* name) {
    const auto& lines = text_of(id(name))->GetLines();
    return lines.size() < 2 ? 0.0f : lines[1].position.y - lines[0].position.y;
  };
  EXPECT_FLOAT_EQ(pitch("dp"), 14.4f) << "10 px lines under 12 px glyphs";
  EXPECT_FLOAT_EQ(id("dp")->GetOffsetHeight(), 3 * 14.4f);
  // A percentage is taken from the drawn size: 150% of 12 is 18.
  EXPECT_FLOAT_EQ(id("pct")->GetComputedValues().line_height(), 18);
  // The 7 px line height grows with the text from 6 to 12 px and becomes 14, just under the 14.4
  // limit. For #dp the same scaling would give 20, so the limit applies.
  EXPECT_FLOAT_EQ(id("kid")->GetComputedValues().line_height(), 14);
  EXPECT_FLOAT_EQ(id("roomy")->GetComputedValues().line_height(), 15);
  EXPECT_FLOAT_EQ(id("em")->GetOffsetWidth(), 60);
  EXPECT_FLOAT_EQ(id("em")->GetOffsetHeight(), 24);
  EXPECT_FLOAT_EQ(id("big")->GetComputedValues().line_height(), 25) << "no lift, no change";
  // Zero lifts the floor and restores the plain sizes without a reload: 10 px lines, and 5em of 6
  // px text is 30.
  ctx->SetMinimumFontSize(0);
  EXPECT_FLOAT_EQ(pitch("dp"), 10);
  EXPECT_FLOAT_EQ(id("em")->GetOffsetWidth(), 30);
}

TEST_F(Layout, PaintOnlyChangesDoNotRelayout) {
  start(200, 100);
  load(kBase, "<div id=\"a\">x</div>");
  Rml::Element* a = id("a");
  // Reading a size forces any pending layout, so the count is taken from a settled page. The later
  // reads do the same after each change.
  a->GetOffsetWidth();
  int before = ui::testing::layout_count(doc);
  EXPECT_TRUE(a->SetProperty("opacity", "0.523000"));
  EXPECT_TRUE(a->SetProperty("visibility", "hidden"));
  a->GetOffsetWidth();
  EXPECT_EQ(ui::testing::layout_count(doc), before);
  // A font size can change boxes, so this costs exactly one layout.
  EXPECT_TRUE(a->SetProperty("font-size", "18.000000px"));
  a->GetOffsetWidth();
  EXPECT_EQ(ui::testing::layout_count(doc), before + 1);
  // An invalid value and an unknown property name are both reported by a false result.
  EXPECT_FALSE(a->SetProperty("font-size", "big"));
  EXPECT_FALSE(a->SetProperty("no-such-property", "1"));
}

TEST_F(Layout, RemovePropertyRestoresTheSheetValue) {
  start(400, 200);
  load(std::string(kBase) + "#note { font-size: 18px; line-height: 20px; }", "<div id=\"note\">x</div>");
  Rml::Element* n = id("note");
  EXPECT_FLOAT_EQ(n->GetComputedValues().line_height(), 20);
  // Properties set on the element win over the sheet but do not replace its values, which show
  // again once they are removed.
  n->SetProperty("font-size", "14px");
  n->SetProperty("line-height", "15.555555px");
  // The height follows the single line, so it equals the fractional line height; the tolerance
  // allows for rounding on the way.
  EXPECT_NEAR(n->GetOffsetHeight(), 15.555555f, 1e-4);
  n->RemoveProperty("font-size");
  n->RemoveProperty("line-height");
  EXPECT_FLOAT_EQ(n->GetOffsetHeight(), 20);
}

}  // namespace
