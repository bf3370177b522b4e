/*
 * Opens pages with a planted flaw, or with none, in a menu and compares what the menu's own checks
 * report. Crafted markup goes in through a screen page, and the row checks use plain rows. The
 * checks answer for the page open at that moment, so the page is opened first and the asking
 * follows. Findings are matched by a part of their text, and cases without a flaw must give an
 * empty list.
 */
#include "menu_fixture.h"

namespace {
// The lambda holds its own copy of the markup, because the menu calls it after this function has
// returned. It gives the same text whatever row is selected.
menu_page screen_of(const std::string& markup) {
  menu_page p;
  p.title = "Check";
  p.rows = {plain_row("a")};
  p.screen = [markup](int, bool) { return markup; };
  return p;
}

// Gives false for an empty list. An empty part would be found in any first entry, so the table
// below handles its empty expectations apart and asks for an empty list.
bool has(const std::vector<std::string>& v, const std::string& part) {
  for (auto& s : v)
    if (s.find(part) != std::string::npos) return true;
  return false;
}
}  // namespace

TEST(menu_checks, overflow_and_clashes_on_crafted_markup) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  const std::string wide = "WWWWWWWWWWWWWWWWWWWWWWWW";
  struct {
    const char* what;
    std::string markup;
    std::string overflow_has;  // empty: no finding
    std::string clash_has;
  } cases[] = {
      {"text past its box",
       "<div id=\"box\" class=\"k\" style=\"position: absolute; left: 10px; top: 10px; width: 60px; white-space: "
       "nowrap;\">" +
           wide + "</div>",
       "\"" + wide + "\" past #box.k", ""},
      {"inside a scrolls container",
       "<div class=\"scrolls\" style=\"position: absolute; left: 10px; top: 10px; width: 60px; height: 40px; "
       "white-space: nowrap;\">" +
           wide + "</div>",
       "", ""},
      {"past the window",
       "<div style=\"position: absolute; left: 1200px; top: 10px; width: 2000px; white-space: nowrap;\">" + wide +
           "</div>",
       "past the window", ""},
      {"text over text",
       "<div style=\"position: absolute; left: 10px; top: 10px;\">First</div><div style=\"position: absolute; left: "
       "12px; top: 12px;\">Second</div>",
       "", "\"First\" over \"Second\""},
      {"lines set closer than their text is large",
       "<div style=\"position: absolute; left: 10px; top: 10px; width: 70px; font-size: 20px; line-height: 11px;\">"
       "First Second</div>",
       "", "\"First\" over \"Second\""},
      {"two texts 9 px apart under 12 px glyphs",
       "<div style=\"position: absolute; left: 10px; top: 10px; font-size: 12px; line-height: 9px;\">Upper</div>"
       "<div style=\"position: absolute; left: 10px; top: 19px; font-size: 12px; line-height: 9px;\">Lower</div>",
       "", "\"Upper\" over \"Lower\""},
      {"lines at their own height",
       "<div style=\"position: absolute; left: 10px; top: 10px; width: 70px;\">First Second</div>", "", ""},
      {"painted box over text",
       "<div style=\"position: absolute; left: 10px; top: 10px;\">Under</div><div id=\"lid\" style=\"position: "
       "absolute; left: 0px; top: 0px; width: 200px; height: 60px; background-color: #ff0000;\"></div>",
       "", "#lid. over \"Under\""},
      {"a painted box and its own text",
       "<div id=\"own\" style=\"position: absolute; left: 10px; top: 10px; background-color: #ff0000;\">Mine</div>", "",
       ""},
  };
  // Both checks run on each case, so a case planted for one also shows that the other stays quiet.
  // Closing the page at the end keeps it out of the next case.
  for (auto& c : cases) {
    m.open(screen_of(c.markup));
    auto o = m.overflow();
    auto k = m.clashes();
    if (c.overflow_has.empty())
      EXPECT_TRUE(o.empty()) << c.what << ": " << (o.empty() ? "" : o[0]);
    else
      EXPECT_TRUE(has(o, c.overflow_has)) << c.what;
    if (c.clash_has.empty())
      EXPECT_TRUE(k.empty()) << c.what << ": " << (k.empty() ? "" : k[0]);
    else
      EXPECT_TRUE(has(k, c.clash_has)) << c.what;
    m.close();
  }
}

// Text set in dp shrinks with the window; the menu never sets it under 12
// pixels, and the check names what would be.
TEST(menu_checks, small_text) {
  menu_env env(800, 600);
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  m.open(
      screen_of("<div id=\"fine\" style=\"position: absolute; left: 10px; top: 10px; font-size: 14dp;\">Fine</div>"
                "<div id=\"big\" style=\"position: absolute; left: 10px; top: 60px; font-size: 40dp;\">Big</div>"));
  env.frame();
  // The dp scale follows the width here: 800 / 1280 = 0.625, so 14dp is 8.75 px, raised to the
  // minimum of 12, and 40dp is 25 px.
  EXPECT_EQ(m.backend->screen_doc->GetElementById("fine")->GetFirstChild()->GetComputedValues().font_size(), 12);
  EXPECT_EQ(m.backend->screen_doc->GetElementById("big")->GetFirstChild()->GetComputedValues().font_size(), 25);
  EXPECT_TRUE(m.small_text().empty());
  // Without the minimum the same text comes out at 9 px, which the check must name, while the 25
  // px text stays unnamed.
  m.backend->context->SetMinimumFontSize(0);
  const auto small = m.small_text();
  EXPECT_TRUE(has(small, "\"Fine\" in #fine. is set at 9 px")) << (small.empty() ? "" : small[0]);
  EXPECT_FALSE(has(small, "Big"));
  m.backend->context->SetMinimumFontSize(12);
  m.close();
}

TEST(menu_checks, row_list_checks) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  EXPECT_TRUE(m.misaligned().empty());  // closed: empty results
  EXPECT_EQ(m.page_fit(), "");
  EXPECT_EQ(m.class_text("row"), "");

  menu_page p;
  // The first two bytes are a no-break space in UTF-8, which layout keeps at a line's start where
  // a plain space would be dropped.
  p.rows = {plain_row("\xC2\xA0Indented"), plain_row("Plain")};
  m.open(p);
  auto mis = m.misaligned();
  ASSERT_FALSE(mis.empty());
  EXPECT_NE(mis[0].find("starts with a space"), std::string::npos);
  EXPECT_EQ(m.class_text(""), "");
  EXPECT_EQ(m.class_text("row selected"), "\xC2\xA0Indented");

  menu_page many;
  for (int i = 0; i < 30; ++i) many.rows.push_back(plain_row("Row " + std::to_string(i)));
  many.title = "Long";
  m.open(many);
  EXPECT_NE(m.page_fit().find("they scroll"), std::string::npos);
  EXPECT_TRUE(has(env.log, "menu: the page \"Long\" doesn't fit: its rows scroll"));
  m.move(-1);  // to the last row: scrolled into view
  game_menu::box b;
  ASSERT_TRUE(m.row_box(29, b));
  game_menu::box rows_box{};
  auto* rows = env.el(env.menu_doc(), "rows");
  auto o = rows->GetAbsoluteOffset(Rml::BoxArea::Padding);
  // The row's bottom may touch the lower edge of the list's visible area; the half pixel allows
  // for rounding.
  EXPECT_LE(b.bottom, o.y + rows->GetClientHeight() + 0.5f);
  (void)rows_box;
}
