/*
 * Checks the markup game_menu builds for its pages: the exact string for ordinary rows, the text
 * of the title and help elements, and how selection and scrolling settle on pages that supply
 * their own screen markup. Each test makes its own menu_env, stops at once if init failed, opens a
 * hand-made menu_page, then reads a returned string or the live RmlUi elements. The menu is driven
 * by direct calls such as open, push, move and capture; no SDL events are sent.
 */
#include "menu_fixture.h"

TEST(menu_markup, every_row_kind) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  // Volume and Checked both hold a reference to this one int, so both show 3.
  int v = 3;
  menu_page p;
  menu_item value_only;
  value_only.label = "Build";
  // A value without a change gets no arrows, and its text is escaped.
  value_only.value = [] { return std::string("1.2 <beta>"); };
  menu_item change_only;
  change_only.label = "Step";
  // With a change but no value there is no value span at all, so no arrows either.
  change_only.change = [](int) {};
  menu_item heading = info_row("PLAYER 1");
  heading.heading = true;
  menu_item sub = plain_row("Sub & co");
  sub.sub = true;
  menu_item big = plain_row("Big");
  big.big = true;
  menu_item checked = int_row("Checked", v, 0, 9);
  // The check text becomes an extra div right after the row's own. That div has no id, so r0 to r8
  // still match the indexes in p.rows. With no check_ok it gets the class error.
  checked.check = [] { return std::string("not found"); };
  menu_item good = plain_row("Good");
  good.check = [] { return std::string("fine"); };
  good.check_ok = [] { return true; };
  menu_item quiet = plain_row("Quiet");
  // An empty check text adds no div.
  quiet.check = [] { return std::string(); };
  p.rows = {int_row("Volume", v, 0, 9), value_only, change_only, heading, sub, big, checked, good, quiet};
  m.open(p);
  const std::string L = "<span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>";
  const std::string R = "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span>";
  // Compared as a whole, so a change in class order, id numbering or escaping shows up here. Row 0
  // is the selected one after open.
  std::string want = "<div class=\"row selected\" id=\"r0\"><span class=\"label\">Volume</span><span class=\"value\">" +
                     L + "3" + R +
                     "</span></div>"
                     "<div class=\"row\" id=\"r1\"><span class=\"label\">Build</span><span class=\"value\">1.2 "
                     "&lt;beta&gt;</span></div>"
                     "<div class=\"row\" id=\"r2\"><span class=\"label\">Step</span></div>"
                     "<div class=\"row info heading\" id=\"r3\"><span class=\"label\">PLAYER 1</span></div>"
                     "<div class=\"row sub\" id=\"r4\"><span class=\"label\">Sub &amp; co</span></div>"
                     "<div class=\"row big\" id=\"r5\"><span class=\"label\">Big</span></div>"
                     "<div class=\"row\" id=\"r6\"><span class=\"label\">Checked</span><span class=\"value\">" +
                     L + "3" + R +
                     "</span></div><div class=\"row info error\"><span class=\"label\">not found</span></div>"
                     "<div class=\"row\" id=\"r7\"><span class=\"label\">Good</span></div>"
                     "<div class=\"row info good\"><span class=\"label\">fine</span></div>"
                     "<div class=\"row\" id=\"r8\"><span class=\"label\">Quiet</span></div>";
  EXPECT_EQ(m.rows_markup(), want);

  // during a capture the selected row loses its arrows, the others keep theirs
  m.capture(
      "Press a key", [](const SDL_Event&) { return false; }, nullptr);
  std::string cap = m.rows_markup();
  // Position 0, not merely found: the markup must start with the selected row, and its value span
  // must hold a bare 3.
  EXPECT_EQ(
      cap.find(
          "<div class=\"row selected\" id=\"r0\"><span class=\"label\">Volume</span><span class=\"value\">3</span>"),
      0u);
  EXPECT_NE(cap.find("id=\"r6\"><span class=\"label\">Checked</span><span class=\"value\">" + L), std::string::npos);
  EXPECT_EQ(m.class_text("key"), "Press a key");
}

// The crumb leaves out the root title, so it is empty on the first page and reads Display /
// Picture two levels down. The note shows the selected row's help when it has one and the page's
// help otherwise: row x has none, row y has its own.
TEST(menu_markup, breadcrumb_and_help) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  menu_page a, b, c;
  a.title = "Root";
  b.title = "Display";
  b.help = "page help";
  b.rows = {plain_row("x"), plain_row("y")};
  b.rows[1].help = "row <help>";
  c.title = "Picture";
  m.open(a);
  auto crumb_text = [&] {
    std::string s;
    auto* e = env.el(env.menu_doc(), "crumb");
    for (int i = 0; e && i < e->GetNumChildren(); ++i)
      if (e->GetChild(i)->is_text_) s += static_cast<Rml::ElementText*>(e->GetChild(i))->GetText();
    return s;
  };
  EXPECT_EQ(crumb_text(), "");
  m.push(b);
  // Reads the text nodes, not the markup, so getting "row <help>" back shows that the angle
  // brackets were kept as text and not parsed as an element.
  auto note_text = [&] {
    std::string s;
    auto* e = env.el(env.menu_doc(), "note");
    for (int i = 0; e && i < e->GetNumChildren(); ++i)
      if (e->GetChild(i)->is_text_) s += static_cast<Rml::ElementText*>(e->GetChild(i))->GetText();
    return s;
  };
  EXPECT_EQ(note_text(), "page help");
  m.move(1);
  EXPECT_EQ(note_text(), "row <help>");
  m.push(c);
  EXPECT_EQ(crumb_text(), "Display  /  Picture");
}

TEST(menu_markup, screen_page_moves_selection_to_a_visible_row) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  int calls = 0;
  menu_page p;
  p.title = "Screen";
  p.rows = {plain_row("a"), plain_row("b"), plain_row("c")};
  // Row 0 is hidden, so the selection has to go to row 1. The selected row is written into the
  // markup through menu_row, so the screen is built a second time after the move, hence two calls.
  p.screen = [&calls](int sel, bool) {
    ++calls;
    return "<div " + menu_row(0, sel, "") + " style=\"display: none;\">a</div><div " + menu_row(1, sel, "") +
           ">b</div><div " + menu_row(2, sel, "") + ">c</div>";
  };
  m.open(p);
  EXPECT_EQ(m.selected, 1);
  EXPECT_EQ(calls, 2);
}

TEST(menu_markup, scrolls_container_with_data_row) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  menu_page p;
  p.title = "List";
  for (int i = 0; i < 12; ++i) p.rows.push_back(plain_row("row" + std::to_string(i)));
  p.screen = [](int sel, bool) {
    // The box is 160 px high and holds 12 rows of 40 px, 480 px in all. data-row 3 puts row 3 at
    // the top: 3 * 40 = 120. Rows 3 to 6 are then in view with more on both sides, which sets both
    // more-up and more-down.
    std::string s = "<div class=\"scrolls\" data-row=\"3\" style=\"height: 160px; overflow: hidden;\">";
    for (int i = 0; i < 12; ++i)
      s += "<div " + menu_row(i, sel, "") + " style=\"height: 40px;\">row" + std::to_string(i) + "</div>";
    return s + "</div>";
  };
  m.open(p);
  Rml::ElementList l;
  m.backend->screen_doc->GetElementsByClassName(l, "scrolls");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_FLOAT_EQ(l[0]->GetScrollTop(), 120.0f);
  EXPECT_TRUE(l[0]->IsClassSet("more-up"));
  EXPECT_TRUE(l[0]->IsClassSet("more-down"));
}
