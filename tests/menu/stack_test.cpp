/*
 * Drives the menu through its page stack and checks the selection, the markup and text input after
 * each step. Opening starts a new stack, pushing saves the row left behind and popping returns to
 * it, while replacing swaps the top page and finds the selection again. Markup can lag behind the
 * rows while the left mouse button is held, so the tests look at the shown text as well as at the
 * fields. The two tests above the stack ones' shared setup need no more than strings.
 */
#include "menu_fixture.h"

TEST(menu_text, escape_and_row_attributes) {
  EXPECT_EQ(menu_escape("a<b & c>d \"q\" \xC3\xA9"), "a&lt;b &amp; c&gt;d \"q\" \xC3\xA9");
  EXPECT_EQ(menu_escape(""), "");
  EXPECT_EQ(menu_row(3, 3, ""), "class=\"row selected\" id=\"r3\"");
  EXPECT_EQ(menu_row(2, 0, "big"), "class=\"row big\" id=\"r2\"");
  // A selected index of -1 matches no row, so nothing is marked.
  EXPECT_EQ(menu_row(0, -1, ""), "class=\"row\" id=\"r0\"");
}

TEST(menu_stack, initial_selection_and_stack_operations) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;

  // With no selectable row to find, the selection falls back to 0 although that row is an info
  // row.
  menu_page all_info;
  all_info.rows = {info_row("a"), info_row("b")};
  m.open(all_info);
  EXPECT_TRUE(m.shown);
  EXPECT_EQ(m.selected, 0);

  menu_page three;
  three.title = "Three";
  three.rows = {info_row("i"), plain_row("a"), plain_row("b")};
  three.row = 5;
  m.open(three);
  EXPECT_EQ(m.selected, 1);  // out of range: first selectable row
  m.move(1);
  EXPECT_EQ(m.selected, 2);

  menu_page second;
  second.title = "Second";
  second.rows = {plain_row("x"), plain_row("y")};
  second.row = 1;
  m.push(second);
  EXPECT_EQ(m.pages.size(), 2u);
  EXPECT_EQ(m.selected, 1);
  // One entry for two pages: the row left on the page below, here 2, which the last pop but one
  // brings back.
  ASSERT_EQ(m.saved_rows.size(), 1u);
  menu_page third;
  third.title = "Third";
  third.rows = {plain_row("z")};
  m.push(third);
  EXPECT_EQ(m.class_text("row selected"), "z");
  auto* crumb = env.el(env.menu_doc(), "crumb");
  ASSERT_TRUE(crumb);
  EXPECT_EQ(m.class_text("row selected"), "z");
  m.pop();
  EXPECT_EQ(m.selected, 1);
  m.pop();
  EXPECT_EQ(m.selected, 2);
  m.pop();  // the root: closes
  EXPECT_FALSE(m.shown);
  EXPECT_TRUE(m.pages.empty());
  // The stack is empty here, yet the push still saves a row; that entry is what outlives the close
  // and what open then clears.
  m.push(second);
  m.close();
  EXPECT_EQ(m.saved_rows.size(), 1u);  // close leaves saved_rows
  m.open(three);
  EXPECT_TRUE(m.saved_rows.empty());
}

TEST(menu_stack, replace_keeps_selection_by_id) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  menu_page p;
  p.rows = {plain_row("a"), plain_row("b", {}, "key")};
  m.open(p);
  m.move(1);
  ASSERT_EQ(m.selected, 1);

  // A row of -1 asks replace to look for the selected row's id; any other is a wanted index, which
  // gives way to the first selectable row when it names an info row.
  struct {
    const char* what;
    std::vector<menu_item> rows;
    int row;
    int want;
  } cases[] = {
      {"same id at 4",
       {plain_row("0"), plain_row("1"), plain_row("2"), plain_row("3"), plain_row("b", {}, "key")},
       -1,
       4},
      {"only an info row has the id",
       {plain_row("0"), plain_row("1"),
        [] {
          auto r = info_row("b");
          r.id = "key";
          return r;
        }()},
       -1,
       0},
      {"explicit info row", {info_row("0"), plain_row("1"), info_row("2")}, 2, 1},
      {"explicit row", {plain_row("0"), plain_row("1"), plain_row("2")}, 2, 2},
  };
  for (auto& c : cases) {
    // Puts the row with id "key" back under the selection, so each case starts alike whatever the
    // last one left.
    menu_page old;
    old.rows = {plain_row("a"), plain_row("b", {}, "key")};
    m.replace(old, 1);
    ASSERT_EQ(m.selected, 1);
    menu_page np;
    np.rows = c.rows;
    m.replace(np, c.row);
    EXPECT_EQ(m.selected, c.want) << c.what;
  }
  // A menu with no pages has nothing to replace, and the call must not add one.
  game_menu empty;
  empty.replace(p, 0);
  EXPECT_TRUE(empty.pages.empty());
}

TEST(menu_stack, rebuild_waits_for_the_left_button) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  int v = 1;
  menu_page p;
  p.title = "P";
  p.rows = {int_row("Volume", v, 0, 9), plain_row("Other"), plain_row("Third")};
  m.open(p);
  EXPECT_NE(m.class_text("value").find("1"), std::string::npos);

  // The fixture's button state is set along with the event, both here and at the release, so the
  // two agree when the menu handles it.
  env.left_down = true;
  m.handle_event(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 5, 5));
  EXPECT_TRUE(m.hold);
  m.change(1);
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(m.rebuild_pending);
  EXPECT_NE(m.class_text("value").find("1"), std::string::npos);  // old markup still up

  // while waiting, row numbers are translated against the rows last built
  menu_page fewer;
  fewer.title = "P";
  fewer.rows = {int_row("Volume", v, 0, 9)};
  // The markup still has three rows while the page has one: shown row 0 is found again, but shown
  // row 2 has no counterpart and gives -1.
  m.replace(fewer, 0);
  EXPECT_EQ(m.row_now(0), 0);
  EXPECT_EQ(m.row_now(2), -1);  // removed since
  EXPECT_EQ(m.row_now(-1), -1);

  env.left_down = false;
  m.handle_event(mouse(SDL_EVENT_MOUSE_BUTTON_UP, 5, 5));
  EXPECT_FALSE(m.rebuild_pending);
  EXPECT_NE(m.class_text("value").find("2"), std::string::npos);
}

TEST(menu_stack, text_input_follows_typing_screen_pages) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  menu_page p;
  p.screen = [](int, bool) { return std::string("<div class=\"row\" id=\"r0\">name</div>"); };
  p.typing = true;
  p.rows = {plain_row("name")};
  // Set before opening: in pad mode a typing page comes up without text input, which the first key
  // press then starts.
  m.pad_mode = true;
  m.open(p);
  EXPECT_FALSE(m.text_on);
  // a key press leaves pad mode, rebuilds, starts text input and says so
  EXPECT_TRUE(m.handle_event(key(SDL_SCANCODE_A)));
  EXPECT_FALSE(m.pad_mode);
  EXPECT_TRUE(m.text_on);
  EXPECT_TRUE(m.text_started);
  m.close();
  EXPECT_FALSE(m.text_on);
}
