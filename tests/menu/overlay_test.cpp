/*
 * Checks what the menu draws over the game: toasts, the notice and banner, the connection panel
 * and the versus screen. Toast tests pass times to toast_clock or read menu_clock, so nothing
 * waits in real time. The panel's markup comes from static functions and is tested without a
 * window, while the tests with a menu_env look at the live elements in the overlay document. Two
 * fields carry a toast between them: toast_until is its end in milliseconds, 0 while it isn't
 * running, and toast_left is the time it still has, in seconds.
 */
#include "menu_fixture.h"

TEST(menu_toast, clock) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  auto* toast = env.el(env.overlay(), "toast");
  ASSERT_TRUE(toast);

  m.toast("Saved", 4);
  // toast only stores the text and length. The first toast_clock call starts the countdown: 1000 +
  // 4 * 1000 = 5000.
  EXPECT_EQ(m.toast_until, 0u);
  m.toast_clock(1000);
  EXPECT_EQ(m.toast_until, 5000u);
  // The end itself is outside the toast's time: at 4999 it still shows, at 5000 it is gone.
  m.toast_clock(4999);
  EXPECT_EQ(m.toast_text, "Saved");
  m.toast_clock(5000);
  EXPECT_EQ(m.toast_text, "");

  // held back by a notice without losing time
  m.toast("Held", 2);
  // While the notice is up the countdown doesn't start, so the full 2 seconds remain. It starts
  // once the notice is gone, at 20000, and ends at 22000.
  m.set_notice("Waiting", "", "");
  m.toast_clock(10000);
  EXPECT_EQ(m.toast_until, 0u);
  EXPECT_DOUBLE_EQ(m.toast_left, 2.0);
  m.set_notice("", "", "");
  m.toast_clock(20000);
  EXPECT_EQ(m.toast_until, 22000u);
  // a notice arriving after its end leaves 0.01 s
  m.set_notice("", "sub only", "");  // counts as shown
  // The toast was due to end at 22000, so by 23000 its remainder would be -1 second. It is raised
  // to 0.01, as a length of 0 stands for a toast that stays. Started again at 23000 it ends at
  // 23010.
  m.toast_clock(23000);
  EXPECT_DOUBLE_EQ(m.toast_left, 0.01);
  m.set_notice("", "", "");
  m.toast_clock(23000);
  m.toast_clock(23010);
  EXPECT_EQ(m.toast_text, "");

  // a toast of 0 seconds stays
  m.toast("Stays", 0);
  m.toast_clock(30000);
  m.toast_clock(90000);
  EXPECT_EQ(m.toast_text, "Stays");
  // An empty text takes the toast down at once, even one without an end, and the seconds don't
  // matter.
  m.toast("", 4);
  EXPECT_EQ(m.toast_text, "");

  // with the menu open on an ordinary page it waits
  menu_page p;
  p.rows = {plain_row("a")};
  m.toast("Later", 3);
  m.open(p);
  m.toast_clock(100000);
  EXPECT_EQ(m.toast_until, 0u);
  // Opening the page cost the toast nothing: all 3 seconds are kept for when it can show.
  EXPECT_DOUBLE_EQ(m.toast_left, 3.0);
}

TEST(menu_toast, open_pauses_a_running_toast) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  menu_page p;
  p.rows = {plain_row("a")};
  m.toast("Running", 10);
  // open works out the remaining time from menu_clock itself, so the toast has to be started on
  // that same clock and not on made-up times as in the test above.
  uint64_t now = menu_clock();
  m.toast_clock(now);
  ASSERT_NE(m.toast_until, 0u);
  m.open(p);
  // Opening turns the fixed end back into seconds left, so the time spent in the menu isn't taken
  // off the toast.
  EXPECT_EQ(m.toast_until, 0u);
  EXPECT_GT(m.toast_left, 9.0);
  m.close();
  m.toast("Gone", 1);
  m.toast_until = 1;  // ended long ago
  m.toast_left = 0;
  // The fixture's clock stands at 1017, long past an end of 1, so open drops the toast instead of
  // keeping it for later.
  m.open(p);
  EXPECT_EQ(m.toast_text, "");
}

TEST(menu_overlay, notice_banner_and_placement) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  auto* notice = env.el(env.overlay(), "notice");
  auto* banner = env.el(env.overlay(), "banner");
  ASSERT_TRUE(notice && banner);
  m.set_notice("Waiting <you>", "for the other side", "");
  EXPECT_TRUE(notice->IsVisible());
  EXPECT_TRUE(notice->QuerySelector(".spin"));
  EXPECT_FALSE(notice->QuerySelector(".small"));
  // The key stands for the content shown last. The same notice again must leave it as it was.
  std::string key = m.notice_key;
  m.set_notice("Waiting <you>", "for the other side", "");
  EXPECT_EQ(m.notice_key, key);
  m.set_banner("Press", "to start", "+");
  // With a notice on screen the banner is moved to its low place. At the end of the test the
  // notice is gone, and the same call takes the class off again.
  m.place_note(true);
  EXPECT_TRUE(banner->IsClassSet("low"));
  auto* k = banner->QuerySelector(".k");
  ASSERT_TRUE(k);
  // A one-character key such as + is drawn as a sign, while a word such as START is not.
  EXPECT_TRUE(k->IsClassSet("sign"));
  m.set_banner("Press", "", "START");
  // Looked up again, as setting the banner can replace its children and leave the old pointer
  // dangling.
  k = banner->QuerySelector(".k");
  ASSERT_TRUE(k);
  EXPECT_FALSE(k->IsClassSet("sign"));
  m.set_notice("", "", "");
  m.place_note(true);
  EXPECT_FALSE(notice->IsVisible());
  EXPECT_FALSE(banner->IsClassSet("low"));
}

// A page with notes_in_page shows notices and toasts in its own pagenote element, and the
// overlay's elements stay hidden. Title and sub text are joined as "Searching: 2 players", and the
// page's help gives way to the note.
TEST(menu_overlay, notes_in_a_screen_page) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  menu_page p;
  p.title = "Lobby";
  p.notes_in_page = true;
  p.rows = {plain_row("a")};
  p.screen = [](int sel, bool) {
    return "<div " + menu_row(0, sel, "") + ">a</div><div id=\"pagenote\"></div><div id=\"pagehelp\">help</div>";
  };
  m.open(p);
  m.set_notice("Searching", "2 players", "");
  auto* note = env.el(m.backend->screen_doc, "pagenote");
  auto* help = env.el(m.backend->screen_doc, "pagehelp");
  ASSERT_TRUE(note && help);
  EXPECT_TRUE(note->IsClassSet("on"));
  EXPECT_TRUE(note->IsClassSet("notice"));
  EXPECT_EQ(m.class_text("on"), "Searching: 2 players");
  EXPECT_FALSE(help->IsVisible());
  EXPECT_FALSE(env.el(env.overlay(), "notice")->IsVisible());
  // A toast replaces the notice in the same element and takes the notice class off. Unlike on an
  // ordinary page, it shows while the menu is open.
  m.toast("Copied", 4);
  EXPECT_EQ(m.class_text("on"), "Copied");
  EXPECT_FALSE(note->IsClassSet("notice"));
  EXPECT_FALSE(env.el(env.overlay(), "toast")->IsVisible());
}

TEST(menu_net, cells_and_classes) {
  game_menu::net_cells c;
  c.name = "ABCDEFGHIJ";
  // Large numbers are cut to what the cell has room for: 12000 shows as 9999, and the 150000
  // watchers below as 99999.
  c.ping = 12000;
  c.delay = 2;
  c.rollbacks = 3;
  c.watchers = 150000;
  auto [m, cls] = game_menu::net_markup(c, true);
  EXPECT_EQ(cls, "cells good");
  EXPECT_NE(m.find("<div class=\"c name\" style=\"min-width: 118dp;\"><span class=\"v\">ABCDEFGHIJ</span><span "
                   "class=\"dot\">\xE2\x97\x8F</span></div>"),
            std::string::npos);
  EXPECT_NE(m.find("<div class=\"c \" style=\"min-width: 86dp;\"><span class=\"l\">PING</span><span "
                   "class=\"v\">9999</span></div>"),
            std::string::npos);
  EXPECT_NE(m.find("style=\"min-width: 76dp;\"><span class=\"l\">DELAY</span><span class=\"v\">2</span>"),
            std::string::npos);
  EXPECT_NE(m.find("style=\"min-width: 50dp;\"><span class=\"l\">RB</span><span class=\"v\">3</span>"),
            std::string::npos);
  EXPECT_NE(m.find("<div class=\"c via direct\" style=\"min-width: 78dp;\"><span class=\"v\">DIRECT</span>"),
            std::string::npos);
  EXPECT_NE(m.find("<div class=\"c eye\" style=\"min-width: 112dp;\"><span class=\"l\">WATCHING</span><span "
                   "class=\"v\">99999</span>"),
            std::string::npos);
  // The second row of cells comes only with details set.
  EXPECT_EQ(m.find("row two"), std::string::npos);

  // Up to ten characters stay whole; eleven become nine and an ellipsis, ten again.
  EXPECT_EQ(game_menu::shorten_name("ABCDEFGHIJK"), "ABCDEFGHI\xE2\x80\xA6");
  // By characters, never inside one.
  EXPECT_EQ(game_menu::shorten_name("ABCDEFGHIJ"), "ABCDEFGHIJ");
  // 18 bytes but 9 characters, so a limit counted in bytes would cut this name.
  EXPECT_EQ(game_menu::shorten_name("\xD0\x90\xD0\xBB\xD0\xB5\xD0\xBA\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB4\xD1\x80"),
            "\xD0\x90\xD0\xBB\xD0\xB5\xD0\xBA\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB4\xD1\x80")
      << "Alexander in Cyrillic: 9 characters, 18 bytes";
  EXPECT_EQ(game_menu::shorten_name("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A"
                                    "\xE3\x81\x8B\xE3\x81\x8D\xE3\x81\x8F\xE3\x81\x91\xE3\x81\x93\xE3\x81\x95"),
            "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A"
            "\xE3\x81\x8B\xE3\x81\x8D\xE3\x81\x8F\xE3\x81\x91\xE2\x80\xA6")
      << "eleven kana: nine and the ellipsis";
  c.name = "<b>&x";  // the other player's text is escaped
  c.details = true;
  // 1.25 is an exact tie in binary and goes to the even digit, giving +1.2 with its sign. The
  // jitter of 3.6 is rounded to a whole 4.
  c.ahead = 1.25;
  c.jitter = 3.6;
  c.quality = 1;
  c.next = "Someone";
  c.next_me = true;
  std::tie(m, cls) = game_menu::net_markup(c, false);
  EXPECT_EQ(cls, "cells fair");
  EXPECT_NE(m.find("&lt;b&gt;&amp;x"), std::string::npos);
  EXPECT_NE(m.find("\xE2\x80\xA2"), std::string::npos);
  EXPECT_NE(m.find("<div class=\"row two\">"), std::string::npos);
  EXPECT_NE(m.find("<span class=\"l\">AHEAD</span><span class=\"v\">+1.2</span>"), std::string::npos);
  EXPECT_NE(m.find("<span class=\"l\">JITTER</span><span class=\"v\">4</span>"), std::string::npos);
  EXPECT_NE(m.find("<div class=\"c next me\" style=\"min-width: 150dp;\">"), std::string::npos);

  // details is still set from above, yet the lost cell takes the place of the ping and the second
  // row goes too. The class is poor even though quality is 0.
  c.interrupted = true;
  c.quality = 0;
  std::tie(m, cls) = game_menu::net_markup(c, true);
  EXPECT_EQ(cls, "cells poor");
  EXPECT_NE(m.find("<div class=\"c lost\" style=\"min-width: 222dp;\"><span class=\"v\">CONNECTION INTERRUPTED</span>"),
            std::string::npos);
  EXPECT_EQ(m.find("PING"), std::string::npos);
  EXPECT_EQ(m.find("row two"), std::string::npos);
  EXPECT_NE(m.find("via direct"), std::string::npos);

  // A fresh struct, so nothing set on c above leaks into the spectator's case. A spectator gets a
  // WATCHING cell and the score, but no cell for the kind of connection.
  game_menu::net_cells w;
  w.spectating = true;
  // Even a quality of 5 comes out as fair for a spectator.
  w.quality = 5;
  // The literal is split before the 0 because a hex escape takes in every hex digit after it:
  // joined up, \x93 and 0 would be read as one escape.
  w.score =
      "A  1\xE2\x80\x93"
      "0  B";
  std::tie(m, cls) = game_menu::net_markup(w, true);
  EXPECT_EQ(cls, "cells fair");
  EXPECT_NE(m.find("width: 166dp;\"><span class=\"v\">WATCHING</span>"), std::string::npos);
  EXPECT_NE(m.find("<div class=\"c mid\" style=\"min-width: 220dp;\">"), std::string::npos);
  EXPECT_EQ(m.find("via"), std::string::npos);
  w.watchers = 3;
  std::tie(m, cls) = game_menu::net_markup(w, true);
  EXPECT_NE(m.find("WATCHING \xC2\xB7 3"), std::string::npos);
}

TEST(menu_net, show_net_touches_the_panel_only_on_change) {
  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  auto* net = env.el(env.overlay(), "net");
  ASSERT_TRUE(net);
  m.set_net("", 0);
  EXPECT_EQ(net->GetClassNames(), "plain good");
  m.set_net("Hosting   room", 1);
  EXPECT_EQ(net->GetClassNames(), "plain fair");
  // A mark put there by hand: if the next, identical set_net wrote to the panel, it would be
  // overwritten.
  net->SetClassNames("other");
  m.set_net("Hosting   room", 1);
  EXPECT_EQ(net->GetClassNames(), "other");  // unchanged key: untouched
  // The quality picks the class: 0 is good, 1 is fair, and a value as high as 7 is poor.
  m.set_net("x", 7);
  EXPECT_EQ(net->GetClassNames(), "plain poor");
}

TEST(menu_versus, flags_timing_and_name_fitting) {
  EXPECT_EQ(game_menu::versus_flag("JP"), "<img class=\"vflag\" sprite=\"flag-jp\"/>");
  EXPECT_EQ(game_menu::versus_flag("jp"), game_menu::versus_flag("JP"));
  EXPECT_EQ(game_menu::versus_flag("XX"), "<img class=\"vflag\" sprite=\"flag-xx\"/>");
  // ZZ has the right form but no flag, and the others have the wrong length. All give an empty
  // string, so no broken image is shown.
  for (const char* bad : {"ZZ", "j", "jpn", ""}) EXPECT_EQ(game_menu::versus_flag(bad), "") << bad;

  menu_env env;
  ASSERT_TRUE(env.init_ok);
  game_menu& m = env.menu;
  game_menu::versus v;
  v.left_tag = "PLAYER 1";
  v.left_name = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
  v.right_tag = "PLAYER 2";
  v.right_name = "<b>Bo</b> & co";  // the other player's text is never markup
  v.line = "Connected directly";
  m.show_versus(v, 3.5);
  uint64_t until = m.versus_until, since = m.versus_since;
  EXPECT_NE(until, 0u);
  auto* vs = env.el(env.overlay(), "vs");
  ASSERT_TRUE(vs);
  EXPECT_TRUE(vs->QuerySelector(".bar.one"));
  EXPECT_TRUE(vs->QuerySelector(".sub"));
  EXPECT_NE(m.versus_markup.find("&lt;b&gt;Bo&lt;/b&gt; &amp; co"), std::string::npos);
  // Had the name been parsed as markup, there would be a b element here.
  EXPECT_FALSE(vs->QuerySelector("b"));
  env.frame();
  float limit = 1280 * 0.5f - 162;
  for (int i = 0; i < vs->GetNumChildren(); ++i) {
    auto* c = vs->GetChild(i);
    if (c->IsClassSet("nm") && c->IsClassSet("left")) {
      EXPECT_LE(c->GetOffsetWidth(), std::max(limit + 2, 0.3f * 92 * 40));
    }
  }
  // a shorter call keeps the longer end and the start
  m.versus_until = menu_clock() + 10000;
  uint64_t ten = m.versus_until;
  // 3.5 seconds from now is earlier than the 10 already set, so the end stays; the start stays
  // too, as the screen is still up.
  m.show_versus(v, 3.5);
  EXPECT_EQ(m.versus_until, ten);
  EXPECT_EQ(m.versus_since, since);
  // ended from outside: hidden on the next frame
  m.versus_until = menu_clock();
  // frame moves the clock on by 17 ms before it renders, so the end set just above has passed by
  // then. Hiding the screen also puts versus_until back to 0.
  env.frame();
  EXPECT_EQ(m.versus_until, 0u);
  EXPECT_FALSE(vs->IsVisible());
}
