// Markup and sheet parsing: entities, escaping, recovery, selectors, values.
#include "ui/support/ui_fixture.h"
#include "ui/text.h"

using namespace uitest;

namespace {

// Feeds markup strings and style sheets to the parser through a live document and checks the
// resulting nodes, computed values and return codes. The fixture loads a page with one empty host
// element, and most tests refill it with SetInnerRML or set properties on it directly. Trees are
// compared as compact strings, so a wrong nesting shows up as a text difference. The cascade test
// loads a page of its own and looks elements up by id, while the UTF-8 cutting test at the end
// needs no fixture.
class Markup : public UiFixture {
 protected:
  void SetUp() override {
    start(400, 200);
    load("body { font-family: fixed; font-size: 10px; }", "<div id=\"host\"></div>");
    // The pointer is taken from the page loaded just above, so a test that loads another page
    // should look its elements up again instead of using host.
    host = id("host");
  }
  // compact tree: tag#id.class[text]
  static std::string tree(Rml::Element* e) {
    // Text goes in quotes with nothing after it, while an element is followed by a space and gets
    // brackets when it has children. So a div holding a span with x, then the text y, gives
    // "div(span('x') ) 'y'", and the space before a closing bracket is expected.
    std::string r;
    for (int i = 0; i < e->GetNumChildren(); ++i) {
      Rml::Element* c = e->GetChild(i);
      if (auto* t = dynamic_cast<Rml::ElementText*>(c)) {
        r += "'" + t->GetText() + "'";
        continue;
      }
      r += c->GetTagName();
      if (!c->GetId().empty()) r += "#" + c->GetId();
      if (!c->GetClassNames().empty()) r += "." + c->GetClassNames();
      if (c->GetNumChildren()) r += "(" + tree(c) + ")";
      r += " ";
    }
    return r;
  }
  Rml::Element* host = nullptr;
};

// Known names and valid numeric references decode, while an unknown name, a bare ampersand, a
// surrogate such as D800 and code point 0 stay in the text as written.
TEST_F(Markup, EntitiesAndEscaping) {
  struct Case {
    const char* rml;
    const char* text;
  };
  std::vector<Case> cases = {
      {"a &amp; b &lt;c&gt;", "a & b <c>"},     {"&nbsp;x", "\u00a0x"},
      {"&#65;&#x42;&#x1F600;", "AB\U0001F600"}, {"&foo; & &", "&foo; & &"},
      {"&#xD800;&#0;", "&#xD800;&#0;"},         {"say \"hi\" 'there'", "say \"hi\" 'there'"},
      {"&lt;&nbsp;&nbsp;", "<\u00a0\u00a0"},
  };
  for (auto& c : cases) {
    host->SetInnerRML(c.rml);
    // A single child means that decoded and literal pieces end up in one text node. A decoded "<"
    // must not open a tag either. The assertion also guards the text_of call below.
    ASSERT_EQ(host->GetNumChildren(), 1) << c.rml;
    EXPECT_EQ(text_of(host)->GetText(), c.text) << c.rml;
  }
  // text from other players: escaped by default, never markup
  std::string hostile = "<div id=\"evil\" class=\"x\">&amp;</div><img sprite='flag-xx' onload=1>";
  // SetInnerText takes the string literally, so "&amp;" stays five characters instead of becoming
  // one, and the id inside it creates no element for the lookup to find.
  host->SetInnerText(hostile);
  EXPECT_EQ(host->GetNumChildren(), 1);
  EXPECT_EQ(text_of(host)->GetText(), hostile);
  EXPECT_EQ(doc->GetElementById("evil"), nullptr);
  // The encoded string is put both inside a quoted attribute and between tags. Its own double
  // quotes must be encoded too, or the first one would end the title value early. One parse then
  // has to give back exactly the original string in both places.
  host->SetInnerRML("<span title=\"" + Rml::StringUtilities::EncodeRml(hostile) + "\">" +
                    Rml::StringUtilities::EncodeRml(hostile) + "</span>");
  ASSERT_EQ(host->GetNumChildren(), 1);
  EXPECT_EQ(host->GetChild(0)->GetAttribute("title"), hostile);
  EXPECT_EQ(text_of(host->GetChild(0))->GetText(), hostile);
}

TEST_F(Markup, RecoveryLogsOncePerProblem) {
  std::string deep;
  // 200 nested divs are well past the depth of 128 expected below, so the parser has to stop
  // nesting by itself.
  for (int i = 0; i < 200; ++i) deep += "<div>";
  deep += "x";
  struct Case {
    std::string rml;
    const char* tree;
  };
  // A "<" before a space, a digit or the end of input is text. A closing tag also closes open
  // elements inside its match, and one without a match is dropped. An img takes no children even
  // without a slash. Comments, doctype and processing instructions vanish, and the text around
  // them joins into 'ab'. Tag names become lower case but class values keep theirs, repeated
  // classes collapse, and input that ends inside a tag still yields the element.
  std::vector<Case> cases = {
      {"a < b <3 <", "'a < b <3 <'"},
      {"<div><span>x</div>y", "div(span('x') ) 'y'"},
      {"</span>a<div>b", "'a'div('b') "},
      {"<img sprite=\"flag-se\"><img src=a.png/>z", "img img 'z'"},
      {"<!-- <div> -->a<!DOCTYPE x><?pi?>b", "'ab'"},
      {"<div class='a  b a' id=q data-row=3 hidden>t</div>", "div#q.a b('t') "},
      {"<DIV Class=\"K\">u</Div>", "div.K('u') "},
      {"<span", "span "},
      {"<div a=\"unterminated>x", "div "},
  };
  for (auto& c : cases) {
    host->SetInnerRML(c.rml);
    EXPECT_EQ(tree(host), c.tree) << c.rml;
  }
  // The tree string shows no attributes beyond id and class, so these are read directly: an
  // unquoted value comes back as a string, and a name without a value still counts as present.
  host->SetInnerRML("<div id=q data-row=3 hidden></div>");
  ASSERT_NE(id("q"), nullptr);
  EXPECT_EQ(id("q")->GetAttribute("data-row"), "3");
  EXPECT_TRUE(id("q")->HasAttribute("hidden"));
  host->SetInnerRML(deep);
  int depth = 0;
  // Walks down the first children and counts the steps from host, stopping at the first node that
  // has no children.
  for (Rml::Element* e = host; e->GetNumChildren(); e = e->GetChild(0)) ++depth;
  EXPECT_EQ(depth, 128);  // the cap
  // The malformed cases above may have logged, so the count starts from zero here. Parsing the
  // same broken markup three times must add one message, and the correct markup after it must add
  // none.
  system.logs.clear();
  for (int i = 0; i < 3; ++i) host->SetInnerRML("<p><b>x</p>");
  EXPECT_EQ(system.logs.size(), 1u);
  host->SetInnerRML("<div>ok</div>");
  EXPECT_EQ(system.logs.size(), 1u);
}

TEST_F(Markup, TheShapesThePagesBuild) {
  host->SetInnerRML(
      "<div class=\"row selected\" id=\"r3\" data-row=\"3\"><span class=\"label\">Volume</span>"
      "<span class=\"value\"><span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>80%<span "
      "class=\"arrow\">&nbsp;&nbsp;&gt;</span></span></div>"
      "<div class=\"c\" style=\"width: 90dp;\">x</div><div class=\"vs\"><img class=\"vflag\" sprite=\"flag-jp\"/></div>"
      "<div class=\"st done\"><span class=\"dot\"><img src=\"check.bmp\"></span></div>");
  // Text between two spans stays a node of its own, so '80%' sits directly against the next span
  // because text gets no trailing space.
  EXPECT_EQ(tree(host),
            "div#r3.row selected(span.label('Volume') span.value(span.arrow back('<\u00a0\u00a0') "
            "'80%'span.arrow('\u00a0\u00a0>') ) ) "
            "div.c('x') div.vs(img.vflag ) div.st done(span.dot(img ) ) ");
  Rml::Element* r3 = id("r3");
  EXPECT_TRUE(r3->IsClassSet("selected"));
  // Removing and adding keeps the order of the rest: "row selected" becomes "row", and then "cut"
  // goes on the end.
  r3->SetClass("selected", false);
  r3->SetClass("cut", true);
  EXPECT_EQ(r3->GetClassNames(), "row cut");
  Rml::ElementList scrolls;
  doc->GetElementsByClassName(scrolls, "arrow");
  EXPECT_EQ(scrolls.size(), 2u);
  // The first query needs a direct child carrying both classes. The "#r3 img" query finds nothing
  // because both images lie outside that row.
  EXPECT_NE(doc->QuerySelector(".value > .arrow.back"), nullptr);
  EXPECT_EQ(doc->QuerySelector(".value:hover"), nullptr);
  EXPECT_EQ(doc->QuerySelector("#r3 img"), nullptr);
  EXPECT_NE(doc->QuerySelector(".vs img.vflag"), nullptr);
  // Writing the class attribute replaces the whole class list, so it must stay in step with what
  // SetClass and GetClassNames use.
  doc->SetAttribute("class", "cjk lang-ja");
  EXPECT_EQ(doc->GetClassNames(), "cjk lang-ja");
}

TEST_F(Markup, SelectorsAndCascade) {
  // Specificity comes before order: #i gives 3 although div.a with 4 stands later. With equal
  // specificity the later rule wins, so .late gives 9, and an inline style beats them all with 10
  // on e9. Element e5 is a grandchild of .p, so the child rule for 5 passes it by and the
  // descendant rule gives 6.
  load(
      "body { font-family: fixed; font-size: 10px; }"
      "div { width: 1px; } .a { width: 2px; } #i { width: 3px; } div.a { width: 4px; }"
      ".p > .c { height: 5px; } .p .d { height: 6px; } .q, .r { height: 7px; }"
      ".s:hover { height: 99px; } .s[x] { height: 99px; } .s + .t { height: 99px; }"
      ".late { width: 8px; } .late { width: 9px; }"
      "@media screen { .a { width: 99px; } }",
      "<div id=\"e1\"></div><div class=\"a\" id=\"e2\"></div><div class=\"a\" id=\"i\"></div>"
      "<div class=\"p\"><div class=\"c\" id=\"e4\"></div><div><div class=\"c d\" id=\"e5\"></div></div></div>"
      "<div class=\"r\" id=\"e6\"></div><div class=\"s\" id=\"e7\"></div><div class=\"late\" id=\"e8\"></div>"
      "<div class=\"a\" id=\"e9\" style=\"width: 10px\"></div>");
  struct Case {
    const char* id;
    float w, h;
  };
  // Empty divs without a matching height rule are 0 high. That makes a wrongly matched rule
  // visible on e7, where the unmatched ones would give 99.
  for (auto c : std::vector<Case>{{"e1", 1, 0},
                                  {"e2", 4, 0},
                                  {"i", 3, 0},
                                  {"e4", 1, 5},
                                  {"e5", 1, 6},
                                  {"e6", 1, 7},
                                  {"e7", 1, 0},
                                  {"e8", 9, 0},
                                  {"e9", 10, 0}}) {
    EXPECT_FLOAT_EQ(id(c.id)->GetClientWidth(), c.w) << c.id;
    EXPECT_FLOAT_EQ(id(c.id)->GetClientHeight(), c.h) << c.id;
  }
  // class changes restyle descendants
  id("e4")->GetParentNode()->SetClass("p", false);
  EXPECT_FLOAT_EQ(id("e4")->GetClientHeight(), 0);
  EXPECT_FLOAT_EQ(id("e5")->GetClientHeight(), 0);
}

TEST_F(Markup, PropertyValues) {
  struct Case {
    const char* name;
    const char* value;
    bool ok;
  };
  // The refused rows cover unsupported keywords, an unknown unit, a unit without a number, too
  // many margin values, negative sizes, a fractional z-index and an unsupported property.
  std::vector<Case> cases = {
      {"display", "inline-block", true},
      {"display", "flex", false},
      {"position", "fixed", true},
      {"position", "sticky", false},
      {"width", "18.000000px", true},
      {"width", "12dp", true},
      {"width", "50%", true},
      {"width", "auto", true},
      {"width", "12pt", false},
      {"width", "px", false},
      {"margin", "1px 2px 3px 4px", true},
      {"margin", "1px 2px 3px 4px 5px", false},
      {"margin", "0 auto", true},
      {"padding", "-1px", false},
      {"border", "1px #fff", true},
      {"border", "solid 2dp rgba(0, 0, 0, 0.5)", true},
      {"border-top", "wide", false},
      {"border-radius", "4dp", true},
      {"overflow", "hidden auto", true},
      {"overflow", "clip", false},
      {"font-family", "\"Barlow Condensed\", sans", true},
      {"font-size", "18dp", true},
      {"font-size", "-1px", false},
      {"font-weight", "bold", true},
      {"font-weight", "600", true},
      {"font-weight", "heavy", false},
      {"font-style", "italic", true},
      {"line-height", "1.5", true},
      {"line-height", "normal", true},
      {"letter-spacing", "1px", true},
      {"white-space", "pre-wrap", true},
      {"white-space", "break-spaces", false},
      {"text-align", "center", true},
      {"text-align", "justify", false},
      {"vertical-align", "middle", true},
      {"color", "#abc", true},
      {"color", "#abcd", true},
      {"color", "#aabbccdd", true},
      {"color", "rgb(1, 2, 3)", true},
      {"color", "#ab", false},
      {"color", "hsl(1, 2%, 3%)", false},
      {"background", "transparent", true},
      {"decorator", "linear-gradient(to bottom, #000, #fff)", true},
      {"decorator", "image(flag-se)", true},
      {"decorator", "tiled-box(x)", false},
      {"opacity", "0.523000", true},
      {"opacity", "half", false},
      {"visibility", "hidden", true},
      {"visibility", "collapse", false},
      {"cursor", "pointer", true},
      {"pointer-events", "none", true},
      {"z-index", "3", true},
      {"z-index", "3.5", false},
      {"box-sizing", "border-box", true},
      {"float", "left", false},
  };
  // The return value tells whether the value was accepted. Accepted values pile up on the same
  // host, so the checks below set what they read first.
  for (auto& c : cases) EXPECT_EQ(host->SetProperty(c.name, c.value), c.ok) << c.name << ": " << c.value;
  host->SetProperty("background-color", "rgba(255, 255, 255, 0.5)");
  auto bg = host->GetComputedValues().background_color();
  // Half of 255 is 127.5, which rounds to 128. Red stays 255 because the computed colour is not
  // premultiplied.
  EXPECT_EQ(bg.alpha, 128);
  EXPECT_EQ(bg.red, 255);
  host->SetProperty("overflow", "hidden auto");
  EXPECT_EQ(host->GetComputedValues().overflow_x(), Rml::Style::Overflow::Hidden);
  EXPECT_EQ(host->GetComputedValues().overflow_y(), Rml::Style::Overflow::Auto);
  host->SetProperty("decorator", "image(flag-se)");
  EXPECT_TRUE(host->GetComputedValues().has_decorator());
  // The factor is set before the font size on purpose: 1.5 must follow the later 20px and give 30,
  // not keep a length worked out from an earlier size.
  host->SetProperty("line-height", "1.5");
  host->SetProperty("font-size", "20px");
  EXPECT_FLOAT_EQ(host->GetComputedValues().line_height(), 30);
}

TEST(Utf8Cut, NeverInsideASequence) {
  struct Case {
    const char* s;
    std::size_t n;
    const char* bytes;
    const char* chars;
  };
  // The same n is a byte limit for one function and a character limit for the other. Each of the
  // Japanese characters takes three bytes, so 4 bytes keep one and 2 bytes keep none, while 2
  // characters keep two. A limit past the end returns the whole string, and the stray byte 0xff
  // counts as one character.
  std::vector<Case> cases = {
      {"abcdef", 3, "abc", "abc"}, {"añb", 2, "a", "añ"}, {"日本語", 4, "日", "日本語"},
      {"日本語", 2, "", "日本"},   {"ab", 5, "ab", "ab"}, {"é\xff", 2, "é", "é\xff"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ui::cut_utf8_bytes(c.s, c.n), c.bytes) << c.s << " " << c.n;
    EXPECT_EQ(ui::cut_utf8_chars(c.s, c.n), c.chars) << c.s << " " << c.n;
  }
  EXPECT_EQ(ui::count_utf8_chars("日本a"), 3u);
}

}  // namespace
