// Layout values read the way the menu engine reads them.
#include <cmath>

#include "ui/support/ui_fixture.h"

using namespace uitest;
using Rml::BoxArea;

namespace {

// Checks the layout numbers that page code works with: offsets, box sizes, scroll positions, line
// widths and computed styles. Tests load a small page with a fixed font and explicit heights, so
// that expected values can be worked out by hand. Several then repeat a calculation a page would
// do, such as scrolling to a row or shrinking text, by reading a measure, writing a property or
// scroll position and reading the layout again.
class Metrics : public UiFixture {};

const char* kBase = "body { font-family: fixed; font-size: 10px; line-height: 12px; }";

// Gives the rows the ids r0 to r(n-1) and an inline pixel height, so row i starts at i * h when
// the rows have no margins or borders.
std::string rows(int n, const char* cls, int h) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "<div class=\"" + std::string(cls) + "\" id=\"r" + std::to_string(i) +
         "\" style=\"height: " + std::to_string(h) + "px\">row " + std::to_string(i) + "</div>";
  return s;
}

TEST_F(Metrics, ScrollsContainerToTheSelectedRow) {
  start(400, 300);
  load(std::string(kBase) + ".scrolls { position: relative; height: 120px; overflow: hidden; }",
       "<div class=\"scrolls\" id=\"s\" data-row=\"3\">" + rows(10, "crow", 40) + "</div>");
  Rml::ElementList list;
  doc->GetElementsByClassName(list, "scrolls");
  ASSERT_EQ(list.size(), 1u);
  Rml::Element* s = list[0];
  int row = std::stoi(s->GetAttribute("data-row"));
  // One row's height stands for all of them, which holds because rows() gives them the same
  // height. Row 3 then starts at 3 * 40 = 120.
  float h = s->GetFirstChild()->GetOffsetHeight();
  EXPECT_FLOAT_EQ(h, 40);
  s->SetScrollTop(row * h);
  EXPECT_FLOAT_EQ(s->GetScrollTop(), 120);
  // children outside the shown band
  float top = s->GetAbsoluteOffset(BoxArea::Padding).y;
  // The band is the container's padding box, and the children's absolute positions already include
  // the scroll. Rows 3 to 5 fill its 120 px exactly, and the half pixel of slack below keeps
  // rounding from counting an edge row as cut.
  float bottom = top + s->GetClientHeight();
  std::vector<int> cut;
  for (int i = 0; i < s->GetNumChildren(); ++i) {
    Rml::Element* c = s->GetChild(i);
    float y0 = c->GetAbsoluteOffset(BoxArea::Border).y, y1 = y0 + c->GetBox().GetSize(BoxArea::Border).y;
    if (y0 < top - 0.5f || y1 > bottom + 0.5f) cut.push_back(i);
  }
  EXPECT_EQ(cut, (std::vector<int>{0, 1, 2, 6, 7, 8, 9}));
  // Ten rows of 40 make 400 px of content in a 120 px box, so a larger request is clamped to 280.
  s->SetScrollTop(1000);
  EXPECT_FLOAT_EQ(s->GetScrollTop(), 400 - 120);
}

TEST_F(Metrics, ScrollToSelectedByOffsets) {
  start(400, 300);
  load(std::string(kBase) + "#rows { position: relative; height: 100px; overflow: hidden; }",
       "<div id=\"rows\">" + rows(20, "row", 25) + "</div>");
  Rml::Element* r = id("rows");
  Rml::Element* sel = id("r9");
  // below the band: scroll so the row's bottom meets the band's bottom
  float top = sel->GetOffsetTop(), h = sel->GetOffsetHeight();
  if (top + h > r->GetScrollTop() + r->GetClientHeight()) r->SetScrollTop(top + h - r->GetClientHeight());
  EXPECT_FLOAT_EQ(r->GetScrollTop(), 150);
  EXPECT_FLOAT_EQ(sel->GetOffsetTop(), 225);  // unchanged by scrolling
  EXPECT_FLOAT_EQ(sel->GetAbsoluteOffset(BoxArea::Border).y, 75);
}

TEST_F(Metrics, HelpTextShrinksUntilItFits) {
  start(400, 300);
  load(std::string(kBase) +
           "#note { width: 200px; height: 40px; overflow: hidden; font-size: 18px; line-height: 20px; }",
       "<div id=\"note\">a fairly long help text that needs several lines at the large size</div>");
  Rml::Element* n = id("note");
  float size = 18;
  n->GetOwnerDocument()->UpdateDocument();
  // Goes from 18 down to 14 in steps of one, with one pixel of tolerance on the height. The
  // document is laid out after each change, so the condition measures the new size.
  while (n->GetScrollHeight() > n->GetClientHeight() + 1 && size > 14) {
    size -= 1;
    n->SetProperty("font-size", std::to_string(size) + "px");
    // Keeps the sheet's ratio of 20 to 18, so at 14 px a line is about 15.6 px high. Two lines
    // would fit in the 40 px box, but three need about 46.7.
    n->SetProperty("line-height", std::to_string(size * 20 / 18) + "px");
    n->GetOwnerDocument()->UpdateDocument();
  }
  EXPECT_FLOAT_EQ(size, 14);  // at 14 px it still does not fit two lines: the loop ends at its floor
  const auto& lines = text_of(n)->GetLines();
  EXPECT_GT(lines.size(), 2u);
  for (auto& l : lines) EXPECT_LE(l.width, 200);
  // Dropping the inline values brings the sheet's own back, so the line height reads 20 again.
  n->RemoveProperty("font-size");
  n->RemoveProperty("line-height");
  EXPECT_FLOAT_EQ(n->GetComputedValues().line_height(), 20);
}

TEST_F(Metrics, GridCentresForTwoDimensionalMoves) {
  start(400, 300);
  load(std::string(kBase) +
           ".kbrow { height: 30px; } .k { display: inline-block; width: 30px; height: 30px; margin-right: 4px; "
           "vertical-align: top; }",
       "<div class=\"kb\"><div class=\"kbrow\"><span class=\"k\" id=\"a\">a</span><span class=\"k\" "
       "id=\"b\">b</span></div>"
       "<div class=\"kbrow\"><span class=\"k\" id=\"c\">c</span><span class=\"k\" id=\"d\">d</span></div></div>");
  // Uses the border box, so the 4 px margin moves the next key but does not shift a key's own
  // centre. Key b starts at 30 + 4 = 34 and has its centre at 49, and the second row's centre is
  // at 30 + 15 = 45. The spans stand without spaces between them, which would widen the gap.
  auto centre = [&](const char* name) {
    Rml::Element* e = id(name);
    Rml::Vector2f p = e->GetAbsoluteOffset(BoxArea::Border);
    Rml::Vector2f s = e->GetBox().GetSize(BoxArea::Border);
    return Rml::Vector2f{p.x + s.x / 2, p.y + s.y / 2};
  };
  EXPECT_FLOAT_EQ(centre("a").x, 15);
  EXPECT_FLOAT_EQ(centre("b").x, 49);
  EXPECT_FLOAT_EQ(centre("b").y, 15);
  EXPECT_FLOAT_EQ(centre("d").x, 49);
  EXPECT_FLOAT_EQ(centre("d").y, 45);
}

TEST_F(Metrics, NameFittingReadsTheLaidOutWidth) {
  start(1280, 720);
  load(std::string(kBase) +
           ".nm { position: absolute; top: 0; font-size: 92px; white-space: nowrap; } .nm.right { right: 0; }",
       "<div id=\"vs\"><div class=\"nm left\">ABCDEFGHIJKLMNOPQRSTU</div><div class=\"nm right\">XY</div></div>");
  Rml::Element* vs = id("vs");
  // Half the width less 162 leaves 478 px for a name.
  float limit = 1280 / 2.0f - 162;
  for (int i = 0; i < vs->GetNumChildren(); ++i) {
    Rml::Element* nm = vs->GetChild(i);
    if (!nm->IsClassSet("nm")) continue;
    doc->UpdateDocument();
    float w = nm->GetOffsetWidth();
    // Scales the size by limit over width. The fixed font advances 46 px per glyph at 92 px, so 21
    // letters take 966 px and the new size is about 45.5 px. The two-letter name is 92 px wide and
    // keeps its size.
    if (w > limit) nm->SetProperty("font-size", std::to_string(92 * limit / w) + "px");
  }
  doc->UpdateDocument();
  // whole-pixel font sizes and advances: within a glyph of the limit
  EXPECT_NEAR(vs->GetChild(0)->GetOffsetWidth(), limit, 23);
  EXPECT_FLOAT_EQ(vs->GetChild(1)->GetOffsetWidth(), 92);
  EXPECT_FLOAT_EQ(vs->GetChild(1)->GetAbsoluteOffset(BoxArea::Border).x, 1280 - 92);
}

TEST_F(Metrics, ComputedValuesForTheSelfChecks) {
  start(400, 300);
  load(std::string(kBase) +
           "#a { position: absolute; overflow-y: auto; background-color: #10203040; }"
           "#b { decorator: linear-gradient(to right, #000, #fff); }",
       "<div id=\"a\"><span id=\"s\">x</span></div><div id=\"b\"></div>");
  const auto& a = id("a")->GetComputedValues();
  EXPECT_EQ(a.position(), Rml::Style::Position::Absolute);
  EXPECT_EQ(a.display(), Rml::Style::Display::Block);
  // Setting overflow-y alone leaves the x axis visible. Standard CSS would compute it to auto
  // here, so code that reads both axes must not assume they change together.
  EXPECT_EQ(a.overflow_x(), Rml::Style::Overflow::Visible);
  EXPECT_EQ(a.overflow_y(), Rml::Style::Overflow::Auto);
  EXPECT_EQ(a.background_color().alpha, 0x40);
  EXPECT_FALSE(a.has_decorator());
  EXPECT_TRUE(id("b")->GetComputedValues().has_decorator());
  EXPECT_EQ(id("s")->GetComputedValues().display(), Rml::Style::Display::Inline);
  // The text is a child node of its own with the tag "#text", and it inherits the line height of
  // 12 from the body.
  Rml::Element* t = id("s")->GetFirstChild();
  EXPECT_EQ(t->GetTagName(), "#text");
  EXPECT_FLOAT_EQ(t->GetComputedValues().line_height(), 12);
  EXPECT_TRUE(t->IsVisible());
  EXPECT_NE(ui::testing::layout_dump(doc).find("#text [0,0 5x12] (\"x\" 0,9 w5)"), std::string::npos)
      << ui::testing::layout_dump(doc);
}

}  // namespace
