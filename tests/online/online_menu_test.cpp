// The Online page in each state: its rows, first selection, what Esc does,
// its actions (stop, try again, copy the code, dismiss); the markup pieces
// the screens share; typing through an alphabet and a limit.
#include "online_menu_fixture.h"

using namespace online_menu;

namespace {

// Each case's `set` runs on a controller the loop has just put back to idle, so it writes just the
// fields that make its state. `rows` is compared whole and in order, and `first` counts from 0:
// the browser's 1 is QUICK MATCH, below Your name.
struct state_case {
  const char* name;
  std::function<void(Online&)> set;
  std::vector<std::string> rows;
  int first;
  const char* shows;  // a text the screen holds
};

}  // namespace

// Which page each state of the controller gets, with its rows and the row
// selected when it opens.
TEST_F(online_menu_test, each_state_has_its_rows) {
  // Starts from a fresh LastMatch so that nothing but the code differs between its two cases. With
  // a code the page offers WATCH AGAIN, yet opens on row 1, Back; with an empty code Back is the
  // one row left.
  auto watched = [](Online& c, const std::string& code) {
    c.last_match = Online::LastMatch();
    c.last_match.valid = c.last_match.watched = true;
    c.last_match.watch_code = code;
  };
  const state_case cases[] = {
      {"quick search",
       [](Online& c) { c.mode = 1, c.quick_match = true, c.phase = 5; },
       {"STOP"},
       0,
       "FINDING AN OPPONENT"},
      {"hosting a room", [](Online& c) { c.mode = 1, c.via_lobby = true; }, {"Copy code", "STOP"}, 0, "YOUR ROOM CODE"},
      {"joining a room",
       [](Online& c) { c.mode = 2, c.via_lobby = true, c.code = "KXQ4M7"; },
       {"STOP"},
       0,
       "JOINING KXQ-4M7"},
      {"hosting by address", [](Online& c) { c.mode = 1; }, {"STOP"}, 0, "WAITING FOR A PLAYER"},
      {"joining by address", [](Online& c) { c.mode = 2; }, {"STOP"}, 0, "By address"},
      {"watching", [](Online& c) { c.mode = 4, c.wid = "QX7KMP"; }, {"STOP"}, 0, "WATCHING QX7-KMP"},
      {"a failure",
       [](Online& c) { c.failure = tr::line(tr::NET_LOST); },
       {"Try again", "Back"},
       0,
       "COULDN'T CONNECT"},
      {"a failure hides an ended match",
       [](Online& c) {
         // Both states are set at once, so the rows tell which one the page asks about first: the
         // failure's Try again and Back, not the Play again of an ended match.
         c.failure = tr::line(tr::NET_LOST);
         c.last_match.valid = true;
       },
       {"Try again", "Back"},
       0,
       "The connection to your opponent was lost."},
      {"watched, with its code", [&](Online& c) { watched(c, "QX7KMP"); }, {"WATCH AGAIN", "Back"}, 1, "WATCH AGAIN"},
      {"watched, no code", [&](Online& c) { watched(c, ""); }, {"Back"}, 0, "MATCH OVER"},
      {"played a quick match",
       [](Online& c) {
         c.last_match = Online::LastMatch();
         // `quick` is what adds the New opponent row; the room match below leaves it false and
         // gets Play again and Back alone.
         c.last_match.valid = c.last_match.quick = true;
       },
       {"Play again", "New opponent", "Back"},
       0,
       "NEW OPPONENT"},
      {"played a room match",
       [](Online& c) {
         c.last_match = Online::LastMatch();
         c.last_match.valid = true;
       },
       {"Play again", "Back"},
       0,
       "PLAY AGAIN"},
      {"idle: the browser",
       [](Online&) {},
       {"Your name", "QUICK MATCH", "Create room", "Enter code", "More", "All", "Open", "Playing"},
       1,
       "Play by address (More): "},
      {"playing, nothing ended: the browser",
       [](Online& c) { c.mode = 3; },
       {"Your name", "QUICK MATCH", "Create room", "Enter code", "More", "All", "Open", "Playing"},
       1,
       "ONLINE"},
  };
  for (const state_case& c : cases) {
    // The cases share one controller, so what an earlier one set must be cleared first. `phase` is
    // not among the fields reset here: a case that depends on it has to set it itself, as the
    // quick search does.
    o.mode = 0, o.quick_match = o.via_lobby = false, o.failure = tr::line(), o.last_match = Online::LastMatch();
    o.code.clear(), o.wid.clear();
    c.set(o);
    open_online();
    EXPECT_EQ(labels(), c.rows) << c.name;
    EXPECT_EQ(top().row, c.first) << c.name;
    EXPECT_EQ(top().title, "Online") << c.name;
    EXPECT_TRUE(has(screen(), c.shows)) << c.name << ": " << screen();
    // Closing here makes the next case open its page anew, with its own first selection, rather
    // than on top of this one.
    env.menu.close();
  }
  // The loop resets before a case and not after it, so the mode 3 of the last case has to be
  // undone here.
  o.mode = 0;
  o.failure = tr::line();
  o.last_match = Online::LastMatch();
}

// Without a lobby the idle page says so at once, asks nothing, and points
// to play by address, which needs none.
TEST_F(online_menu_test, no_lobby_is_said_at_once) {
  // An empty setting and an unusable one get different texts: "" says there is no lobby, while
  // "none" and a plain http address are both told that the lobby is not https.
  const struct {
    const char* lobby;
    tr::text said;
  } cases[] = {{"", tr::NO_LOBBY}, {"none", tr::LOBBY_NOT_HTTPS}, {"http://lobby.example", tr::LOBBY_NOT_HTTPS}};
  // The empty setting stands for "no lobby" just in a build without a default one, so the test
  // stops here if there is a default.
  ASSERT_EQ(Online::lobby_default(), "") << "this build has a lobby of its own";
  for (const auto& c : cases) {
    s.online_lobby = c.lobby;
    open_online();
    const std::string m = screen();
    // The expected text goes through menu_escape because the page holds it escaped; a raw
    // comparison would break on a text with an apostrophe or an ampersand.
    EXPECT_TRUE(has(m, "<div class=\"bempty\">" + menu_escape(tr::get(c.said)) + "</div>")) << c.lobby << ": " << m;
    EXPECT_TRUE(has(m,
                    "<div class=\"bempty2\">Play by address (More): Same network, or a VPN: no code, no "
                    "lobby.</div>"))
        << m;
    // Two sides of the same rule: the page must not claim to be looking, and no fetch object may
    // exist behind it.
    EXPECT_FALSE(has(m, "Looking for rooms")) << m;
    EXPECT_FALSE(o.rooms_fetch) << "nothing asked";
    env.menu.close();
  }
}

// Esc on a waiting, watching or match-over screen closes the whole menu; on
// the failure screen Esc and Backspace leave the failure for the browser;
// key repeats do nothing.
TEST_F(online_menu_test, esc_closes_or_dismisses) {
  o.mode = 1, o.quick_match = true;
  open_online();
  EXPECT_TRUE(event(key(SDL_SCANCODE_ESCAPE, true)));  // a repeat: the menu's own (nothing)
  EXPECT_TRUE(env.menu.shown);
  // A first press, unlike the repeat above, reaches the page's own Esc. It hides the menu and
  // leaves `mode` at 1, which is how the search outlives the menu.
  event(key(SDL_SCANCODE_ESCAPE));
  EXPECT_FALSE(env.menu.shown) << "Esc closes the menu; the search goes on";
  EXPECT_EQ(o.mode, 1);
  // Closing the menu did not end the search, so it is ended by hand; otherwise the failure cases
  // below would start from a running activity.
  o.mode = 0, o.quick_match = false;

  for (SDL_Scancode sc : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE}) {
    // Set again on each pass, because the key pressed in the pass before emptied it.
    o.failure = tr::line(tr::NET_LOST);
    open_online();
    event(key(sc));
    EXPECT_TRUE(env.menu.shown);
    EXPECT_TRUE(o.failure.empty());
    // Row 1 is enough to tell the pages apart: it is QUICK MATCH in the browser but Back on the
    // failure screen.
    EXPECT_EQ(labels()[1], "QUICK MATCH") << "the browser follows the failure";
    env.menu.close();
  }
  o.failure = tr::line(tr::NET_LOST);
  open_online();
  // The pad's east button dismisses a failure just as Esc does.
  event(pad_button(SDL_GAMEPAD_BUTTON_EAST));
  EXPECT_TRUE(o.failure.empty());
}

// Stop ends the activity and shows the idle page; Back after a match
// forgets it.
TEST_F(online_menu_test, stop_and_back_rebuild_the_page) {
  o.mode = 1;  // hosting by address, no session
  open_online();
  press("STOP");
  EXPECT_EQ(o.mode, 0);
  EXPECT_EQ(labels()[1], "QUICK MATCH");
  // The two pages are the one the menu opened with and the Online page; pushing the idle page
  // instead of replacing would make three, and Back would lead to a stale STOP screen.
  EXPECT_EQ(env.menu.pages.size(), 2u) << "replaced, not pushed";

  o.last_match.valid = true;
  // The match was marked as ended behind the open page, so the page is rebuilt to get the Back row
  // that the next line presses.
  reopen_page(o, s, env.menu, save);
  press("Back");
  EXPECT_FALSE(o.last_match.valid);
  EXPECT_EQ(labels()[1], "QUICK MATCH");
}

// A Try again that fails shows its own reason: the retry emptied the old
// one, the page never shows an empty reason.
TEST_F(online_menu_test, a_failed_try_again_shows_the_new_reason) {
  o.failure = tr::line(tr::NET_LOST);
  o.kind = 5;  // a quick match: its retry needs the lobby, which is "none"
  open_online();
  press("Try again");
  // An assertion rather than an expectation: with an empty reason the checks below would compare
  // against nothing.
  ASSERT_FALSE(o.failure.empty());
  // A different text proves that the retry ran and wrote its own reason; an unchanged one could
  // also mean that the button did nothing.
  EXPECT_NE(o.failure.str(), tr::line(tr::NET_LOST).str());
  EXPECT_EQ(labels(), (std::vector<std::string>{"Try again", "Back"}));
  const std::string m = screen();
  EXPECT_TRUE(has(m, "<div class=\"status plain\">" + menu_escape(o.failure.str()) + "</div>")) << m;

  // Nothing to retry: the failure stays, the problem line says so.
  o.kind = 0;
  // The first retry replaced the reason, so the old one is put back to see that a retry with kind
  // 0 leaves it as it is.
  o.failure = tr::line(tr::NET_LOST);
  reopen_page(o, s, env.menu, save);
  press("Try again");
  EXPECT_EQ(o.failure, tr::line(tr::NET_LOST));
  EXPECT_TRUE(has(screen(), "<div class=\"problem\">Nothing to try again.</div>")) << screen();
}

// Copy code puts the code as shown on the clipboard and marks it for four
// seconds; a second copy moves the mark but never a pending refresh later.
TEST_F(online_menu_test, copy_code_marks_what_the_clipboard_took) {
  o.mode = 1, o.via_lobby = true, o.phase = 3;
  open_online();
  press("Copy code");
  EXPECT_FALSE(copied_shows(o)) << "no code yet: nothing copied";
  o.code = "KXQ4M7";
  // The clipboard, the mark and the pending refresh are all emptied, so what is found after the
  // press can come from that press alone.
  SDL_SetClipboardText("");
  copied_until = 0;
  env.menu.rebuild_at = 0;
  press("Copy code");
  char* clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, "KXQ-4M7");
  SDL_free(clip);
  EXPECT_TRUE(copied_shows(o));
  EXPECT_TRUE(has(screen(), "<div class=\"status good\">Copied: paste it to your opponent</div>")) << screen();
  const uint64_t first = env.menu.rebuild_at;
  // The refresh is due at the moment the mark runs out, so the page is redrawn without "Copied"
  // with no further input.
  EXPECT_EQ(first, copied_until);
  // Moving both times back by 1000 has the same effect as letting a second pass, without a wait in
  // the test. The copy then sets a new end about a second after `first`, while the refresh must
  // stay at `first - 1000`.
  copied_until -= 1000;  // a second copy a second later
  env.menu.rebuild_at = first - 1000;
  press("Copy code");
  EXPECT_EQ(env.menu.rebuild_at, first - 1000) << "a pending refresh is only ever moved earlier";
  // The mark's time has not run out here, so it is the changed generation alone that hides it.
  ++o.generation;  // a new activity hides the mark at once
  EXPECT_FALSE(copied_shows(o));
  EXPECT_FALSE(has(screen(), "Copied")) << screen();
}

// Without a clipboard (no video) the copy says so instead of "Copied".
TEST(online_menu_copy, a_refused_clipboard_is_a_problem_not_copied) {
  online_board b;
  Online& o = *b.online;
  o.code = "KXQ4M7";
  game_menu m;  // no window: SDL's video is not on, so the clipboard refuses
  std::string problem;
  // copied_until is shared between tests, and an earlier one may have left it in the future; a
  // mark left over would make the check after the refused copy fail.
  copied_until = 0;
  EXPECT_FALSE(copy_code(o, m, problem));
  EXPECT_FALSE(copied_shows(o));
  EXPECT_TRUE(has(problem, "Couldn't put the code on the clipboard")) << problem;
  const std::string shown = room_code_screen(o, true, 0, 1, std::make_shared<std::string>(problem), 0, false);
  EXPECT_FALSE(has(shown, "Copied")) << shown;
  // Either form of the apostrophe is accepted, so the check does not depend on whether the
  // escaping turns it into an entity.
  EXPECT_TRUE(has(shown, "<div class=\"problem\">Couldn&#39;t") || has(shown, "<div class=\"problem\">Couldn't"))
      << shown;
}

// The steps of the waiting screens follow the phase, and the failure
// screen marks where the attempt stopped.
TEST_F(online_menu_test, steps_follow_the_phase) {
  // The phase gives the step that gets "bad": those before it are "done", those after it plain.
  // Kind 5 stopped at phase 6 gives done, done, bad, plain; the same kind at phase 5 fails on the
  // first step. The kind also sets the number of steps, two for kind 4 and four for the others
  // here.
  struct c {
    int kind, phase;
    const char* steps;  // the step classes in order
  } failures[] = {
      {5, 6, "st done|st done|st bad|st"}, {5, 5, "st bad|st|st|st"}, {1, 3, "st done|st bad|st|st"},
      {2, 4, "st done|st bad|st|st"},      {4, 2, "st bad|st"},       {6, 6, "st bad|st|st|st"},
  };
  // Joins the class values of the step boxes with "|", so one string shows both their number and
  // their order.
  auto classes = [](const std::string& m) {
    std::string out;
    for (size_t at = m.find("<div class=\"st"); at != std::string::npos; at = m.find("<div class=\"st", at + 1)) {
      // The search text is a mere prefix and also matches the bar around the steps and the status
      // and stat boxes; those are passed over so that just the "st" boxes count.
      if (m.compare(at, 19, "<div class=\"stepsat") == 0 || m.compare(at, 17, "<div class=\"steps") == 0 ||
          m.compare(at, 18, "<div class=\"status") == 0 || m.compare(at, 17, "<div class=\"stat\"") == 0 ||
          m.compare(at, 18, "<div class=\"stats\"") == 0)
        continue;
      // 12 is the length of the text up to and including the opening quote, so the value runs from
      // at + 12 to the next quote, as in "st bad".
      const size_t end = m.find('"', at + 12);
      out += (out.empty() ? "" : "|") + m.substr(at + 12, end - at - 12);
    }
    return out;
  };
  for (const c& f : failures) {
    // The failure screen reads failed_phase, not the live phase, so the mark stays where the
    // attempt ended.
    o.kind = f.kind, o.failed_phase = f.phase, o.failure = tr::line(tr::NET_LOST);
    EXPECT_EQ(classes(failure_screen(o, s, 0, 1, nullptr, 0, false)), f.steps) << f.kind << " " << f.phase;
  }
  s.online_address = "10.0.0.2";
  o.kind = 4;
  EXPECT_TRUE(has(failure_screen(o, s, 0, 1, nullptr, 0, false), "to 10.0.0.2"));
  o.failure = tr::line();
  o.mode = 1, o.via_lobby = true;
  o.phase = 1;
  // On a waiting screen the current step is "now" where a failure would have "bad": phase 1 is on
  // the first step, phase 3 on the second.
  EXPECT_EQ(classes(room_code_screen(o, true, 0, 1, nullptr, 0, false)), "st now|st|st|st");
  o.phase = 3;
  EXPECT_EQ(classes(room_code_screen(o, true, 0, 1, nullptr, 0, false)), "st done|st now|st|st");
  o.mode = 1, o.via_lobby = false;
  o.lan_address = "192.168.1.20";
  // With port 7700 the address stands alone; with 7701 the port is added, since the other player
  // has to type it.
  o.host_port = 7700;
  EXPECT_TRUE(has(address_screen(o, s, true, 0, 0, false), "<div class=\"address\">192.168.1.20</div>"));
  o.host_port = 7701;
  EXPECT_TRUE(has(address_screen(o, s, true, 0, 0, false), "<div class=\"address\">192.168.1.20:7701</div>"));
  // Without an address the port is left out too, although host_port is still 7701.
  o.lan_address.clear();
  EXPECT_TRUE(has(address_screen(o, s, true, 0, 0, false), "<div class=\"address\">No network</div>"));
  o.mode = 0;
}

// The match-over screen: who played which side, the score, the length,
// the note on what Play again does; names escaped.
TEST_F(online_menu_test, the_match_over_screen) {
  // A reference into the controller, so the changes made through `m` below are what
  // match_over_screen reads.
  Online::LastMatch& m = o.last_match;
  m = Online::LastMatch();
  // This player joined, so the opponent stands on the left and the own name on the right with the
  // "me" class. The score follows the sides: wins[0] = 2 belongs to the left name. Both names hold
  // markup characters to show that each is escaped.
  m.valid = true, m.via_lobby = true, m.hosting = false, m.code = "ABCDEF", m.opponent = "K<I";
  m.wins[0] = 2, m.wins[1] = 1, m.seconds = 75, m.ping = 48, m.relay = true;
  s.online_name = "ME&YOU";
  const std::string shown = match_over_screen(o, s, 0, -1, 1, nullptr, 1, false);
  EXPECT_TRUE(has(shown,
                  "<div class=\"n\">K&lt;I</div><div class=\"score\">2 \xE2\x80\x93 1</div>"
                  "<div class=\"n me\">ME&amp;YOU</div>"))
      << shown;
  // 75 seconds are one minute and 15 seconds.
  EXPECT_TRUE(has(shown, "<div class=\"v\">1:15</div>"));
  EXPECT_TRUE(has(shown, "<div class=\"v\">48 ms</div>"));
  EXPECT_TRUE(has(shown, "<div class=\"v relay\">RELAY</div>"));
  EXPECT_TRUE(has(shown, "Play again joins ABC-DEF as soon as K&lt;I opens it"));
  EXPECT_TRUE(has(shown, "<div class=\"row btn selected\" id=\"r1\">BACK</div>"));
  // A lost match with no round won shows VS in place of a 0-0 score. 3600 seconds read 60:00:
  // minutes do not roll over into hours.
  m.lost = true, m.wins[0] = m.wins[1] = 0, m.seconds = 3600;
  const std::string lost = match_over_screen(o, s, 0, -1, 1, nullptr, 0, false);
  EXPECT_TRUE(has(lost, "<div class=\"title red\">CONNECTION LOST</div>"));
  EXPECT_TRUE(has(lost, "<div class=\"vs\">VS</div>"));
  EXPECT_TRUE(has(lost, "60:00"));
  EXPECT_TRUE(has(lost, "Usually a Wi-Fi drop or a game closed. Play again"));
  // `m` is the controller's own record, so this takes the ended match away from it again.
  m = Online::LastMatch();
}

TEST(online_menu_markup, code_boxes_keyboard_and_hints) {
  // These tests have no fixture, and the key names and hints below are compared as English text.
  tr::set(tr::lang::en);
  // An empty field puts the caret and the "on" class in the first box, the one the next character
  // goes to; the filled class "set" is not used yet.
  EXPECT_EQ(code_boxes("", 3, "nm", true, true, "set"),
            "<div class=\"codes name\"><div class=\"box nm on\"><div class=\"caret\"></div></div>"
            "<div class=\"box nm\"></div><div class=\"box nm\"></div></div>");
  EXPECT_EQ(code_boxes("A<C", 3, "", true, false, "set"),
            "<div class=\"codes\"><div class=\"box set\">A</div><div class=\"box set\">&lt;</div>"
            "<div class=\"box set\">C</div></div>")
      << "full: no caret";
  // With six places the dash stands between the third and the fourth, which splits the code as
  // KXQ-4M7 is split.
  const std::string dashed = code_boxes("ABCD", 6, "big", false, true, "");
  EXPECT_EQ(count_of(dashed, "<div class=\"dash y\"></div>"), 1u);
  EXPECT_LT(dashed.find("dash"), dashed.find(">D<"));
  EXPECT_GT(dashed.find("dash"), dashed.find(">C<"));

  // DELETE and OK share the last row of characters if they fit. Of 14 columns, 39 keys leave three
  // free in the third row, enough for both; 40 keys leave two, so both move to a fourth row, which
  // has no character keys. Without OK, two free columns are enough for DELETE (31 keys in 11
  // columns), and a full row sends it to the next (28 in 14).
  struct kb {
    size_t keys, columns;
    bool ok;
    std::vector<size_t> per_row;  // the character keys of each row
  } layouts[] = {{39, 14, true, {14, 14, 11}},
                 {40, 14, true, {14, 14, 12, 0}},
                 {31, 11, false, {11, 11, 9}},
                 {28, 14, false, {14, 14, 0}}};
  for (const kb& k : layouts) {
    const std::string letters = std::string(name_pad_letters + room_pad_letters).substr(0, k.keys);
    const std::string m = pad_keyboard(letters, k.columns, 3, k.ok, "x");
    std::vector<size_t> rows;
    // Cuts the markup at each row's start; the last row has no successor and runs to the end of
    // the text.
    for (size_t at = m.find("<div class=\"kbrow\">"); at != std::string::npos;
         at = m.find("<div class=\"kbrow\">", at + 1)) {
      const size_t end = m.find("<div class=\"kbrow\">", at + 1);
      // A character key has one of two class values, selected or not, and both are counted so that
      // the row with key 3 does not come out one short. DELETE and OK are left out of the count.
      rows.push_back(
          count_of(m.substr(at, end == std::string::npos ? std::string::npos : end - at), "row k\"") +
          count_of(m.substr(at, end == std::string::npos ? std::string::npos : end - at), "row k selected\""));
    }
    EXPECT_EQ(rows, k.per_row) << k.keys;
    EXPECT_EQ(count_of(m, "selected"), 1u);
    // Row ids go on from the character keys, numbered from 0: with 39 keys DELETE is r39 and OK
    // r40.
    EXPECT_TRUE(has(m, "id=\"r" + std::to_string(k.keys) + "\">DELETE<"));
    EXPECT_EQ(has(m, "id=\"r" + std::to_string(k.keys + 1) + "\">OK<"), k.ok);
    // -1 stands for no selection, so no key may be marked.
    EXPECT_EQ(count_of(pad_keyboard(letters, k.columns, -1, k.ok, "x"), "selected"), 0u);
  }

  // A hint has a pad name, a keyboard name and a text. A null keyboard name means there is no key
  // for it: the hint is dropped when the keyboard's names are shown and kept for the pad.
  const foot_hint hints[] = {{"A", "Enter", tr::line(tr::HINT_SAVE)}, {"X", nullptr, tr::line(tr::HINT_DELETE)}};
  EXPECT_EQ(foot_hints(false, hints, 2),
            "<div class=\"foot\"><div class=\"hint\"><div class=\"key\">Enter</div><div>save</div></div></div>");
  EXPECT_EQ(count_of(foot_hints(true, hints, 2), "class=\"hint\""), 2u);
  const foot_hint pad_only[] = {{"A", nullptr, tr::line(tr::HINT_SAVE)}};
  EXPECT_EQ(foot_hints(false, pad_only, 1), "<div class=\"foot\"></div>");
}

TEST(online_menu_markup, steps_flags_escapes_and_cuts) {
  EXPECT_EQ(steps_bar({}), "<div class=\"steps\"></div>");
  // The connecting line stands between two steps, not after the last. A bad step draws a
  // multiplication sign as its dot, a done one the check image.
  EXPECT_EQ(
      steps_bar({{"A&B", bad}, {"C", done}}),
      "<div class=\"steps\"><div class=\"st bad\"><div class=\"dot\">\xC3\x97</div><div class=\"lbl\">A&amp;B</div>"
      "</div><div class=\"ln\"></div><div class=\"st done\"><div class=\"dot\"><img src=\"check.bmp\"/></div>"
      "<div class=\"lbl\">C</div></div></div>");
  // The country code is accepted in either case and lowered for the sprite name; one with three
  // letters or a digit gives no image at all.
  EXPECT_EQ(flag_img("US", "flag r2f"), "<img class=\"flag r2f\" sprite=\"flag-us\"/>");
  EXPECT_EQ(flag_img("usa", "flag"), "");
  EXPECT_EQ(flag_img("q1", "flag"), "");
  EXPECT_EQ(flag_img("jp", "a\" onload=\"x"), "<img class=\"a&quot; onload=&quot;x\" sprite=\"flag-jp\"/>")
      << "attribute values are escaped, quotes included";
  // Cuts never split a character: Cyrillic letters are two bytes each.
  const std::string ru = "\xD0\x9A\xD0\x9E\xD0\x9C\xD0\x9D\xD0\x90\xD0\xA2\xD0\x90";  // КОМНАТА
  // The limit is in bytes: the fifth byte is the first half of the third letter, so the cut falls
  // back to 4, while 6 is a letter's end and is kept whole.
  EXPECT_EQ(cut_utf8(ru, 5), ru.substr(0, 4));
  EXPECT_EQ(cut_utf8(ru, 6), ru.substr(0, 6));
  EXPECT_EQ(cut_utf8("ABC", 5), "ABC");
  // Here the limit counts characters, the ellipsis included: 4 leaves three letters, which are 6
  // bytes, and the ellipsis. Seven letters fit a limit of 7 and stay as they are.
  EXPECT_EQ(shorten_to(ru, 4), ru.substr(0, 6) + "\xE2\x80\xA6") << "by characters, the last an ellipsis";
  EXPECT_EQ(shorten_to(ru, 7), ru);
  EXPECT_EQ(shorten_to("WWWWWWWWWW", 6), "WWWWW\xE2\x80\xA6");
  const std::string ja = "\xE3\x81\x82\xE3\x81\x84";  // two 3-byte characters
  EXPECT_EQ(cut_utf8(ja, 4), ja.substr(0, 3));
  EXPECT_EQ(minutes_seconds(130), "2:10");
  EXPECT_EQ(paste_keys(), "Ctrl+V");
}

// Typing through an alphabet and a limit, by keyboard, text input and pad.
TEST_F(online_menu_test, typing_events) {
  Entry e;
  int confirms = 0, cancels = 0, typed = 0;
  // Each callback has its own counter, so a test can tell which one an event reached and that the
  // others stayed quiet.
  auto ev = [&](const SDL_Event& x) {
    return typing_event(
        env.menu, e, code_letters, 6, x, [&] { ++confirms; }, [&] { ++cancels; }, [&] { ++typed; });
  };
  e.problem = "old";
  // None of these characters is in the code alphabet. The event still counts as used, but the
  // text, the problem and the typed counter stay untouched.
  EXPECT_TRUE(ev(text_event("oil01")));
  EXPECT_EQ(e.text, "");
  EXPECT_EQ(e.problem, "old") << "nothing kept: the problem stays";
  // Letters are raised to upper case and the dash is dropped, so a code may be typed as it is
  // shown.
  EXPECT_TRUE(ev(text_event("kx-q")));
  EXPECT_EQ(e.text, "KXQ");
  EXPECT_EQ(e.problem, "");
  EXPECT_EQ(typed, 1);
  e.problem = "p";
  EXPECT_TRUE(ev(key(SDL_SCANCODE_BACKSPACE, true)));
  EXPECT_EQ(e.text, "KX") << "a held Backspace deletes";
  EXPECT_EQ(e.problem, "");
  EXPECT_TRUE(ev(key_mod(SDL_SCANCODE_A, SDL_KMOD_NONE, SDLK_A, true))) << "repeats are used and do nothing";
  EXPECT_EQ(e.text, "KX");
  EXPECT_TRUE(ev(key(SDL_SCANCODE_RETURN)));
  EXPECT_EQ(confirms, 1);
  EXPECT_TRUE(ev(pad_button(SDL_GAMEPAD_BUTTON_START)));
  EXPECT_EQ(confirms, 2);
  EXPECT_TRUE(ev(pad_button(SDL_GAMEPAD_BUTTON_EAST)));
  EXPECT_TRUE(ev(key(SDL_SCANCODE_ESCAPE)));
  EXPECT_EQ(cancels, 2);
  // The west button deletes one character, as Backspace does. Neither calls the typed callback,
  // which is why the counter is still 1 before the paste.
  EXPECT_TRUE(ev(pad_button(SDL_GAMEPAD_BUTTON_WEST)));
  EXPECT_EQ(e.text, "K");
  EXPECT_FALSE(ev(pad_button(SDL_GAMEPAD_BUTTON_SOUTH))) << "the menu presses the selected key";
  EXPECT_FALSE(ev(key_mod(SDL_SCANCODE_DOWN, SDL_KMOD_NONE, SDLK_DOWN))) << "arrows move between the keys";
  EXPECT_TRUE(ev(key_mod(SDL_SCANCODE_SLASH, SDL_KMOD_NONE, SDLK_SLASH))) << "printable keys come as text";

  // The field holds K, so five places are free: M, 7, 4, M and Z fill them, the dash and the space
  // are skipped, and the 9 no longer fits.
  SDL_SetClipboardText("m7-4mz 9");
  EXPECT_TRUE(ev(key_mod(SDL_SCANCODE_V, SDL_KMOD_LCTRL, SDLK_V)));
  EXPECT_EQ(e.text, "KM74MZ") << "pasted through the alphabet, up to the limit";
  EXPECT_EQ(typed, 2) << "a paste tells the page, whatever it kept";
  // The north button pastes the same clipboard again. The field is full, so the text stays, yet
  // the page is told once more.
  EXPECT_TRUE(ev(pad_button(SDL_GAMEPAD_BUTTON_NORTH)));
  EXPECT_EQ(e.text, "KM74MZ");
  EXPECT_EQ(typed, 3);

  // A clipboard far longer than the field is taken in one bounded pass.
  e.text.clear();
  // The zeros are not in the alphabet, so the field never fills and its limit cannot end the pass;
  // the kept text must still be AB.
  SDL_SetClipboardText((std::string("AB") + std::string(1 << 20, '0')).c_str());
  paste_text(e, code_letters, 6);
  EXPECT_EQ(e.text, "AB");
  e.text.clear();
  // The opposite case: each character is allowed, and the limit of 6 cuts off the rest.
  SDL_SetClipboardText(std::string(1 << 20, 'Z').c_str());
  paste_text(e, code_letters, 6);
  EXPECT_EQ(e.text, "ZZZZZZ");
}
