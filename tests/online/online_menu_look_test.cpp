// Every online screen and page as the player meets it, in all 13 languages
// and in small and large windows, drawn through the real markup layer: no
// text past its box or over other text, no line begun or ended where the
// language never breaks one, no character without a glyph, the overlay
// (toast, notice, banner, net panel) over none of it; and a few pictures
// written and checked by what they hold.
#include <cstring>
#include <filesystem>
#include <map>

#include "base/png.h"
#include "menu/menu_backend.h"
#include "online_menu_fixture.h"
#include "ui/core/internal.h"
#include "ui/testing.h"
#include "support/join.h"
#include "support/overlay_states.h"

using namespace online_menu;

namespace {

// The name is more than a label in the messages: the picture tests look their cases up by it,
// letter for letter. The pad flag is applied before open runs, so the page is built in that input
// mode.
struct screen_case {
  const char* name;
  std::function<void(online_menu_test&)> open;
  bool pad = false;
};

// Puts back the controller's fields that decide which screen the Online page shows, so a case
// doesn't inherit the last one's. Fields not listed keep their value: rooms_version, for one, is
// raised by the browser cases and never goes back.
void reset(Online& o) {
  o.mode = 0, o.phase = 0, o.quick_match = o.via_lobby = false, o.hosting = false;
  o.failure = tr::line(), o.last_match = Online::LastMatch();
  o.code.clear(), o.wid.clear(), o.listed_as.clear(), o.peer_name.clear(), o.peer_country.clear();
  o.search_line = tr::line();
  o.rooms.clear(), o.rooms_state = -1, o.rooms_watchable = false;
  o.set_room2_test("", "");
}

// Twelve rooms that mix named and unnamed, playing and waiting, short and widest texts. The room
// view cases pick rows 0 to 3 by number, so a change of order here changes what they show.
std::vector<Online::RoomRow> listed_rooms() {
  std::vector<Online::RoomRow> v;
  // One name for each turn of the loop below; the two counts must stay equal.
  const char* names[] = {"", "FRIDAY FIGHTS", "WWWWWWWWWWWWWWWW", "", "THE PIT", "KXQ", "", "NIGHT OWLS", "", "DOJO",
                         "", "LAST"};
  for (int i = 0; i < 12; ++i) {
    Online::RoomRow r;
    char c[8];
    // Gives ABC000 to ABC011: six characters, the length of a room code, which fit the buffer with
    // their end mark.
    std::snprintf(c, sizeof c, "ABC%03d", i);
    r.code = c;
    r.name = names[i];
    r.names[0] = i % 2 ? "WWWWWWWWWW" : "SAM";
    r.names[1] = "MMMMMMMMMM";
    r.countries[0] = "JP", r.countries[1] = "BR";
    // Rows 0, 3, 6 and 9 are playing.
    r.playing = i % 3 == 0;
    r.score[0] = 2, r.score[1] = 1;
    // From 0 up to 407, so the count is drawn with one, two and three digits.
    r.watchers = i * 37;
    r.since = i;
    // Row 3 is both playing and random, and the only one with a watch code.
    r.random = i == 3;
    if (r.random) r.watch = "QX7KMP";
    v.push_back(r);
  }
  return v;
}

// A room state with both seats taken by the longest names, this player at
// `pos` of a line of `line` players.
std::string room_json(int pos, int line, bool owner, const std::string& more = "") {
  std::string s =
      std::string("{\"seq\":1,\"watchers\":99,\"room\":{\"name\":\"WWWWWWWWWWWWWWWW\",\"owner\":") +
      (owner ? "true" : "false") +
      "},\"table\":{\"a\":{\"name\":\"WWWWWWWWWW\",\"country\":\"JP\"},\"b\":{\"name\":\"MMMMMMMMMM\","
      "\"country\":\"BR\"},\"phase\":\"PLAYING\",\"holder\":\"b\",\"streak\":9999,\"n\":4},\"you\":{\"pos\":" +
      std::to_string(pos) + "},\"line\":[";
  // Nine W's and a digit make a name of the full ten characters; the digits come round again after
  // ten players. Players 1, 4, 7 and so on are marked as not ready.
  for (int i = 0; i < line; ++i)
    s += std::string(i ? "," : "") + "{\"name\":\"WWWWWWWWW" + std::to_string(i % 10) + "\",\"country\":\"FR\"" +
         (i % 3 == 1 ? ",\"ready\":false" : "") + "}";
  // The extra part follows the line's closing bracket, so it must be empty or start with a comma.
  return s + "]" + more + "}";
}

// Builds the list anew at each call. A case sets the controller's state first and then opens its
// page, since the page is made from that state; whatever it presses comes last. The widest names
// are W's and M's at the length limit, so that a text too wide for its box shows up.
std::vector<screen_case> cases() {
  // The cases capture this by copy, as they are called long after this function has returned.
  auto online = [](online_menu_test& t) { t.open_online(); };
  return {
      {"quick match, looking",
       [=](online_menu_test& t) {
         t.o.mode = 1, t.o.quick_match = true, t.o.phase = 5, t.o.rooms_watchable = true;
         online(t);
       }},
      {"quick match, found",
       [=](online_menu_test& t) {
         t.o.mode = 2, t.o.quick_match = true, t.o.phase = 6, t.o.peer_name = "WWWWWWWWWW", t.o.peer_country = "FR";
         online(t);
       }},
      {"hosting a room, copied",
       [=](online_menu_test& t) {
         // A room name of sixteen W's is the longest one, in the widest letter.
         t.o.mode = 1, t.o.via_lobby = true, t.o.phase = 3, t.o.code = "KXQ4M7", t.o.listed_as = "WWWWWWWWWWWWWWWW";
         online(t);
         // The button is found by its text in the language now set, so the case works in all of
         // them; press fails the test when there is no such row.
         t.press(tr::get(tr::BUTTON_COPY_CODE));
       }},
      {"hosting a room, a player couldn't join",
       [=](online_menu_test& t) {
         t.o.mode = 1, t.o.via_lobby = true, t.o.phase = 2, t.o.code = "KXQ4M7";
         // The reason goes in as a line of its own inside the sentence, so the screen has to hold
         // both texts in the language shown.
         t.o.search_line = tr::line(tr::PLAYER_COULDNT_JOIN, {{"why", tr::line(tr::NEVER_REACHED)}});
         online(t);
       }},
      {"joining a room",
       [=](online_menu_test& t) {
         t.o.mode = 2, t.o.via_lobby = true, t.o.phase = 6, t.o.code = "KXQ4M7", t.o.peer_name = "WWWWWWWWWW";
         online(t);
       }},
      {"hosting by address",
       [=](online_menu_test& t) {
         // Fifteen characters is the longest an IPv4 address gets, and 65535 is the highest port.
         t.o.mode = 1, t.o.lan_address = "192.168.100.200", t.o.host_port = 65535;
         online(t);
       }},
      {"joining by address",
       [=](online_menu_test& t) {
         t.o.mode = 2, t.s.online_address = "192.168.100.200:7701";
         online(t);
       }},
      {"watching",
       [=](online_menu_test& t) {
         t.o.mode = 4, t.o.wid = "QX7KMP";
         online(t);
       }},
      {"failure, quick match",
       [=](online_menu_test& t) {
         // The player's name fills a place in the sentence, so the widest name makes the failure
         // text its longest.
         t.o.failure = tr::line(tr::COULDNT_CONNECT_TO, {{"name", tr::line("WWWWWWWWWW")}}), t.o.kind = 5,
         t.o.failed_phase = 6;
         online(t);
         t.press(tr::get(tr::BUTTON_TRY_AGAIN));
       }},
      {"failure, joining a room",
       [=](online_menu_test& t) {
         t.o.failure = tr::line(tr::HIDE_IP_NO_RELAY), t.o.kind = 2, t.o.code = "KXQ4M7";
         online(t);
       }},
      {"match over",
       [=](online_menu_test& t) {
         Online::LastMatch& m = t.o.last_match;
         m.valid = m.quick = m.lost = m.relay = true, m.via_lobby = true, m.opponent = "WWWWWWWWWW", m.code = "KXQ4M7";
         m.reason = tr::line(tr::OPPONENT_STOPPED, {{"name", tr::line("WWWWWWWWWW")}});
         // 3599 seconds is 59 minutes 59 seconds, the last length under an hour; two-digit wins
         // and a three-digit ping fill the other values.
         m.wins[0] = 12, m.wins[1] = 10, m.seconds = 3599, m.ping = 999, m.countries[0] = "JP", m.countries[1] = "BR";
         t.s.online_name = "MMMMMMMMMM";
         online(t);
       }},
      {"match over, by address",
       [=](online_menu_test& t) {
         // An opponent without a name: the page must stand without one in its texts.
         Online::LastMatch& m = t.o.last_match;
         m.valid = true, m.opponent = "", m.hosting = false, m.reason = tr::line(tr::NET_OPPONENT_LEFT);
         t.s.online_address = "192.168.100.200:7701";
         online(t);
       }},
      {"watch over",
       [=](online_menu_test& t) {
         // A watched match has two names to show and a watch code in place of a room's.
         Online::LastMatch& m = t.o.last_match;
         m.valid = m.watched = true, m.watch_code = "QX7KMP", m.names[0] = "WWWWWWWWWW", m.names[1] = "MMMMMMMMMM";
         m.reason = tr::line(tr::WATCH_MATCH_OVER), m.seconds = 130;
         online(t);
       }},
      {"browser",
       [=](online_menu_test& t) {
         // The version goes up with the new list, so that a page which compares versions sees a
         // change.
         t.o.rooms = listed_rooms(), t.o.rooms_state = 1, t.o.rooms_watchable = true, ++t.o.rooms_version;
         online(t);
         t.env.menu.select(12);
       }},
      {"browser, nobody named",
       [=](online_menu_test& t) {
         t.s.online_name.clear();
         t.o.rooms_state = 2;
         online(t);
       }},
      {"browser, no open rooms",
       [=](online_menu_test& t) {
         t.o.rooms = listed_rooms(), t.o.rooms_state = 1, ++t.o.rooms_version, t.s.online_rooms_show = 1;
         for (auto& r : t.o.rooms) r.playing = true;
         online(t);
         t.s.online_rooms_show = 0;
       }},
      {"name page",
       [=](online_menu_test& t) {
         online(t);
         t.env.menu.push(name_page(t.s, t.env.menu, t.save, {}));
       }},
      {"name page, pad",
       [=](online_menu_test& t) {
         online(t);
         t.s.online_name = "";
         t.env.menu.push(name_page(t.s, t.env.menu, t.save, {}));
         // A copy of the handler is called, as the call may rebuild the rows that hold the
         // original.
         const auto ok = t.top().rows.back().activate;
         ok();  // OK on nothing: the problem line
         t.s.online_name = "SAM";
       },
       true},
      {"room name page, pad",
       [=](online_menu_test& t) {
         online(t);
         t.env.menu.push(room_name_page(t.s, t.env.menu, t.save));
       },
       true},
      {"code page",
       [=](online_menu_test& t) {
         online(t);
         t.env.menu.push(code_page(t.o, t.s, t.env.menu, t.save));
         t.top().rows[0].activate();
         t.top().rows.back().activate();
         // Copied for the same reason as a row's handler: the event may change or close the page
         // it belongs to.
         const auto hook = t.top().on_event;
         hook(key(SDL_SCANCODE_RETURN));
       }},
      {"code page, pad",
       [=](online_menu_test& t) {
         online(t);
         t.env.menu.push(code_page(t.o, t.s, t.env.menu, t.save));
       },
       true},
      {"join by address, pad",
       [=](online_menu_test& t) {
         online(t);
         t.s.online_address = "[::1:7701";  // no closing bracket: the reason shows, nothing is sent
         t.env.menu.push(join_address_page(t.o, t.s, t.env.menu, t.save));
         const auto hook = t.top().on_event;
         hook(key(SDL_SCANCODE_RETURN));
       },
       true},
      {"create room",
       [=](online_menu_test& t) {
         online(t);
         t.s.online_name = "WWWWWWWWWW";
         t.env.menu.push(create_room_page(t.o, t.s, t.env.menu, t.save));
         t.env.menu.activate();  // CREATE: the room can't be made here, the problem shows
       }},
      {"create room, a rule",
       [=](online_menu_test& t) {
         online(t);
         t.env.menu.push(create_room_page(t.o, t.s, t.env.menu, t.save));
         t.env.menu.select(5);
       }},
      {"room view",
       [=](online_menu_test& t) {
         t.o.rooms_watchable = true;
         online(t);
         // Row 0 is playing but its host has a short name, so the widest is put in.
         Online::RoomRow r = listed_rooms()[0];
         r.names[0] = "WWWWWWWWWW";
         t.env.menu.push(room_view_page(t.o, t.s, t.env.menu, t.save, r));
       }},
      {"room view, Rooms 2 table",
       [=](online_menu_test& t) {
         online(t);
         // Row 1 is waiting for a player, so playing is set here; 9999 and 99 are the highest
         // streak and line the room list may hold.
         Online::RoomRow r = listed_rooms()[1];
         r.v2 = true, r.playing = true, r.streak = 9999, r.line = 99, r.names[0] = "WWWWWWWWWW";
         t.env.menu.push(room_view_page(t.o, t.s, t.env.menu, t.save, r));
         t.env.menu.activate();  // JOIN: the room can't be entered here, the problem shows
       }},
      {"room view, open room",
       [=](online_menu_test& t) {
         online(t);
         // Row 2 is not playing and has the sixteen-letter name.
         t.env.menu.push(room_view_page(t.o, t.s, t.env.menu, t.save, listed_rooms()[2]));
       }},
      {"room view, quick match",
       [=](online_menu_test& t) {
         t.o.rooms_watchable = true;
         online(t);
         // Row 3 is the random room, the one with a watch code.
         t.env.menu.push(room_view_page(t.o, t.s, t.env.menu, t.save, listed_rooms()[3]));
       }},
      {"link",
       [=](online_menu_test& t) {
         // The link gets the way to open the Online page as a callback, so this case doesn't open
         // it beforehand.
         follow_link(t.o, t.s, t.env.menu, t.save, "room", "KXQ4M7", [&t] { t.open_online(); }, {});
       }},
      {"More",
       [=](online_menu_test& t) {
         online(t);
         t.env.menu.push(more_page(t.o, t.s, t.env.menu, t.save));
       }},
      {"Play by address",
       [=](online_menu_test& t) {
         online(t);
         t.env.menu.push(address_page(t.o, t.s, t.env.menu, t.save));
       }},
      {"Settings",
       [=](online_menu_test& t) {
         online(t);
         t.env.menu.push(settings_page(t.o, t.s, t.env.menu, t.save));
       }},
      {"room, entering",
       [=](online_menu_test& t) {
         t.o.set_room2_test("{\"entering\":true,\"room\":{\"name\":\"WWWWWWWWWWWWWWWW\"}}", "KXQ4M7");
         online(t);
       }},
      {"room, at the table",
       [=](online_menu_test& t) {
         // Position 0 with three players in line: this player is at the table and owns the room.
         t.o.set_room2_test(room_json(0, 3, true), "KXQ4M7");
         online(t);
         t.press(tr::get(tr::BUTTON_COPY_CODE));
       }},
      {"room, a long line",
       [=](online_menu_test& t) {
         // Position 30 of 40 puts this player's own place far down the line.
         t.o.set_room2_test(room_json(30, 40, false), "KXQ4M7");
         online(t);
       }},
      {"room, my ready check",
       [=](online_menu_test& t) {
         // The check names position 1, the same place the state gives this player in its line of
         // five.
         t.o.set_room2_test(room_json(1, 5, false, ",\"ready\":{\"you\":true,\"pos\":1,\"deadline_ms\":9000}"),
                            "KXQ4M7");
         online(t);
       }},
      {"room settings",
       [=](online_menu_test& t) {
         t.o.set_room2_test(room_json(0, 0, true), "KXQ4M7");
         online(t);
         t.press(tr::get(tr::BUTTON_ROOM_SETTINGS));
       }},
      {"Leave the match?",
       [=](online_menu_test& t) {
         t.o.mode = 3;
         std::vector<menu_item> rows;
         match_rows(t.o, t.s, t.env.menu, t.save, rows);
         menu_page root;
         root.title = "ROOT";
         root.rows = rows;
         t.env.menu.open(root);
         // The handler is called on the local rows, not on the menu's copy, so it stays whole
         // whatever the menu does with its pages.
         rows[3].activate();
       }},
  };
}

// A screen case opened afresh: the controller idle, default settings with
// the lobby "none", the browser's memory forgotten, the case's input mode.
void open_fresh(online_menu_test& t, const screen_case& c) {
  // The order matters: state and settings are put back before the case changes them, the old page
  // is closed before the input mode changes, and the mode is set before the new page is built. The
  // frame at the end lays the page out, so that boxes and texts can be measured.
  reset(t.o);
  t.s = OnlineSettings();
  t.s.online_lobby = "none", t.s.online_name = "SAM";
  browser_memory() = BrowserMemory();
  t.env.menu.close();
  t.env.menu.pad_mode = c.pad;
  c.open(t);
  t.env.frame();
}

// The renderer's picture as ARGB pixels (none when it can't be read).
struct picture {
  // Rows from the top down with no gap between them: the pixel at x, y is px[y * w + x]. An empty
  // px means the picture could not be read, and callers check for that first.
  std::vector<uint32_t> px;
  int w = 0, h = 0;
};
picture read_picture(SDL_Renderer* renderer) {
  picture p;
  SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
  SDL_Surface* argb = shot ? SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888) : nullptr;
  // The first surface is freed before the early return, so a failed conversion leaves nothing
  // behind.
  if (shot) SDL_DestroySurface(shot);
  if (!argb) return p;
  p.w = argb->w, p.h = argb->h;
  p.px.resize(size_t(p.w) * size_t(p.h));
  // Copied row by row because a surface's pitch may be longer than its width times four.
  for (int y = 0; y < p.h; ++y)
    std::memcpy(&p.px[size_t(y) * size_t(p.w)],
                static_cast<const uint8_t*>(argb->pixels) + size_t(y) * size_t(argb->pitch), size_t(p.w) * 4);
  SDL_DestroySurface(argb);
  return p;
}

// Characters of the shown texts that no face of the fallback order has.
std::vector<std::string> missing_glyphs(Rml::Element* e) {
  std::vector<std::string> out;
  // A hidden element ends the walk for its whole subtree, as none of its texts are drawn.
  if (!e || !e->IsVisible()) return out;
  if (e->is_text_) {
    const std::string t = static_cast<Rml::ElementText*>(e)->GetText();
    for (size_t i = 0; i < t.size();) {
      const uint8_t c = uint8_t(t[i]);
      // The length of a UTF-8 character from its first byte; the mask below keeps that byte's own
      // bits. For é, C3 A9: two bytes, C3 & 1F is 3, and 3 << 6 with the 29 of A9 gives E9.
      const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
      // The check against the size keeps a character cut off at the end from reading past the
      // text.
      for (size_t k = 1; k < n && i + k < t.size(); ++k) cp = (cp << 6) | (uint8_t(t[i + k]) & 0x3F);
      // Control characters, the space and the no-break space draw nothing, so a missing glyph for
      // them is no finding.
      if (cp > 32 && cp != 0xA0 && ui::testing::glyph_family(e, cp).empty())
        out.push_back("no glyph for U+" + std::to_string(uint32_t(cp)) + " in \"" + t.substr(0, 40) + "\"");
      i += n;
    }
    return out;
  }
  for (int i = 0; i < e->GetNumChildren(); ++i)
    for (auto& m : missing_glyphs(e->GetChild(i))) out.push_back(m);
  return out;
}

}  // namespace

// One window size and language per case, so that they run side by side.
struct look_case {
  int w, h;
  tr::lang lang;
};
// GoogleTest finds this by its name and prints a failing case as, say, "800x600 de" instead of its
// raw bytes.
void PrintTo(const look_case& c, std::ostream* os) { *os << c.w << "x" << c.h << " " << tr::code(c.lang); }
struct online_look_test : online_menu_test, ::testing::WithParamInterface<look_case> {};

TEST_P(online_look_test, every_online_screen) {
  const auto [w, h, lang] = GetParam();
  // A frame follows the new size at once, so the pages opened below are laid out for this window.
  SDL_SetWindowSize(env.window, w, h);
  env.frame();
  tr::set(lang);
  env.menu.set_language();
  // Keyed by the finding, with the place as value: the same finding on many rows is reported once,
  // with the first place it was seen.
  std::map<std::string, std::string> problems;
  for (const screen_case& c : cases()) {
    open_fresh(*this, c);
    const int n = int(top().rows.size());
    // The row the page opens on, the first, the last and the middle one; of 20 rows these last are
    // 0, 19 and 10. The list is made before the loop changes the selection. Moving it can scroll
    // the page and change what is drawn.
    for (int r : {env.menu.selected, 0, n - 1, n / 2}) {
      env.menu.select(r);
      env.frame();
      const std::string where = std::string(tr::code(lang)) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
                                c.name + " row " + std::to_string(r);
      std::string found = join(env.menu.overflow()) + join(env.menu.clashes()) + join(env.menu.line_breaks());
      // A screen page and a list page live in two documents; the one not shown must not be
      // searched.
      Rml::ElementDocument* doc = env.menu.is_screen_page() ? env.menu.backend->screen_doc : env.menu.backend->menu_doc;
      found += join(missing_glyphs(doc));
      // Only a list page's rows are checked for standing in line with each other.
      if (!env.menu.is_screen_page()) found += join(env.menu.misaligned());
      found += join(small_text_findings(env.menu));
      // The overlay over the screen: clear of its text and rows; the net
      // panel with the notice or the banner where a match shows them
      // together (a list page, the watching screen).
      const bool together = !env.menu.is_screen_page() || o.mode == 4;
      // Only where the menu took the row asked for; if it settled on another one, the overlay is
      // not tried here.
      if (r == env.menu.selected)
        found += join(overlay_cover_findings(
            env.menu, [&] { env.frame(); }, together));
      // Takes the joined findings apart again, one to a line. Each must end in a newline, as the
      // next one starts right after it.
      for (size_t at = 0; at < found.size();) {
        const size_t nl = found.find('\n', at);
        problems.emplace(found.substr(at, nl - at), where);
        at = nl + 1;
      }
    }
  }
  // The window, the input mode and the controller go back before anything is judged, so that a
  // failure leaves them in order too.
  env.menu.close();
  env.menu.pad_mode = false;
  reset(o);
  SDL_SetWindowSize(env.window, 1280, 720);
  env.frame();
  std::string said;
  for (const auto& [finding, where] : problems) said += where + ": " + finding + "\n";
  // A cut keeps the message readable when one fault shows up on many screens.
  EXPECT_EQ(said.substr(0, 8000), "");
}

std::vector<look_case> look_cases() {
  std::vector<look_case> v;
  // The four windows 384 high run from 4:3 (512) over about 16:10 (614) and 16:9 (683) to an extra
  // wide 2.37:1 (910). Eight windows in 13 languages make 104 cases.
  for (const auto& [w, h] : {std::pair{512, 384}, std::pair{614, 384}, std::pair{683, 384}, std::pair{910, 384},
                             std::pair{1280, 720}, std::pair{1366, 768}, std::pair{800, 600}, std::pair{1920, 1080}})
    for (int l = 0; l < 13; ++l) v.push_back({w, h, tr::lang(l)});
  return v;
}

// GoogleTest takes only letters, digits and underscores in a case's name, so a hyphen in a
// language code is replaced. A case is then called, say, 512x384_en.
INSTANTIATE_TEST_SUITE_P(windows, online_look_test, ::testing::ValuesIn(look_cases()), [](const auto& i) {
  std::string name = std::to_string(i.param.w) + "x" + std::to_string(i.param.h) + "_" + tr::code(i.param.lang);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
});

// On every screen with steps (looking, hosting, a room's code, by address,
// watching, a failure), in every language and in a small and a large
// window, the steps' dots stand in one line and so do their labels, the
// current and done steps' as the pending ones'.
TEST_F(online_menu_test, the_steps_stand_in_one_line) {
  std::string said;
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{800, 600}}) {
    SDL_SetWindowSize(env.window, w, h);
    for (int l = 0; l < 13; ++l) {
      tr::set(tr::lang(l));
      env.menu.set_language();
      for (const screen_case& c : cases()) {
        open_fresh(*this, c);
        std::vector<Rml::Element*> steps;
        // A std::function and not a plain lambda, because it calls itself to go down the tree.
        std::function<void(Rml::Element*)> find = [&](Rml::Element* e) {
          if (e->IsClassSet("st")) steps.push_back(e);
          for (int i = 0; i < e->GetNumChildren(); ++i) find(e->GetChild(i));
        };
        // A list page is not searched, so its steps stay empty and the checks below pass.
        if (env.menu.is_screen_page()) find(env.menu.backend->screen_doc);
        for (const char* part : {"dot", "lbl"}) {
          // The start values are the wrong way round on purpose: with no part found hi - lo is far
          // below zero and nothing is reported.
          float lo = 1e9f, hi = -1e9f;
          for (Rml::Element* st : steps)
            for (int i = 0; i < st->GetNumChildren(); ++i)
              if (st->GetChild(i)->IsClassSet(part)) {
                const float y = st->GetChild(i)->GetAbsoluteOffset(Rml::BoxArea::Border).y;
                lo = std::min(lo, y), hi = std::max(hi, y);
              }
          // Half a pixel is left for rounding in the layout.
          if (hi - lo > 0.5f)
            said += std::string(tr::code(tr::lang(l))) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
                    c.name + ": the ." + part + "s " + std::to_string(hi - lo) + " px apart\n";
        }
      }
    }
  }
  env.menu.close();
  reset(o);
  SDL_SetWindowSize(env.window, 1280, 720);
  env.frame();
  EXPECT_EQ(said.substr(0, 4000), "");
}

// On every online screen and page the selected row (a button, a key of the
// pad keyboard, a filter chip, the name chip) is drawn the brightest of the
// rows in view, so that it never looks like the one that is off.
TEST_F(online_menu_test, the_selection_is_the_brightest) {
  std::string said;
  for (const screen_case& c : cases()) {
    open_fresh(*this, c);
    const int n = int(top().rows.size());
    // A page may have fewer rows than the fixed numbers ask for; those are skipped, and a row that
    // comes up twice is just looked at again.
    for (int r : {env.menu.selected, 0, 1, 5, n / 2, n - 1}) {
      if (r < 0 || r >= n) continue;
      env.menu.select(r);
      env.frame();
      // Read back from the menu, since the row it settled on may not be the one asked for.
      const int sel = env.menu.selected;
      const picture shot = read_picture(env.renderer);
      ASSERT_FALSE(shot.px.empty());
      const uint32_t* px = shot.px.data();
      const int w = shot.w, h = shot.h;
      // The mean brightness of a row's box on the picture; -1 when not in view.
      const auto brightness = [&](int row) {
        game_menu::box b;
        if (!env.menu.row_box(row, b)) return -1.0;
        // The box is cut to the picture, as a row may be scrolled partly out of it. A rest under 4
        // pixels wide or high is too little to judge and counts as not in view.
        const int x0 = std::max(0, int(b.left)), x1 = std::min(w, int(b.right));
        const int y0 = std::max(0, int(b.top)), y1 = std::min(h, int(b.bottom));
        if (x1 - x0 < 4 || y1 - y0 < 4) return -1.0;
        double sum = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
            // The usual Rec. 709 weights, as the eye takes green for far brighter than blue: full
            // green counts about 182, full blue about 18.
            sum += 0.2126 * double(p >> 16 & 255) + 0.7152 * double(p >> 8 & 255) + 0.0722 * double(p & 255);
          }
        return sum / double((x1 - x0) * (y1 - y0));
      };
      const double mine = brightness(sel);
      // A selected row that is not in view has no brightness to compare, so the loop doesn't
      // start.
      for (int i = 0; i < n && mine >= 0; ++i) {
        const double other = i == sel ? -1 : brightness(i);
        // A tie is a failure too: the selected row must be strictly brighter. The -1 of the row
        // itself and of rows out of view is always below it.
        if (other < mine) continue;
        said += std::string(c.name) + ": row " + std::to_string(sel) + " selected (" + std::to_string(int(mine)) +
                ") is no brighter than row " + std::to_string(i) + " (" + std::to_string(int(other)) + ")\n";
        // One row as bright is enough to report this selection.
        break;
      }
    }
  }
  env.menu.close();
  env.menu.pad_mode = false;
  reset(o);
  EXPECT_EQ(said, "");
}

// Pictures of a few screens in English, Japanese and Russian, written into
// the build folder and checked by what they hold: the screen's backdrop
// over the game, the selected button's yellow, text in light pixels.
TEST_F(online_menu_test, screen_pictures) {
  const char* b = std::getenv("ZK_BINARY_DIR");
  // Without the variable the pictures go under the current folder.
  const std::filesystem::path dir = std::filesystem::path(b ? b : ".") / "menu-shots";
  std::filesystem::create_directories(dir);
  const std::vector<screen_case> all = cases();
  for (tr::lang l : {tr::lang::en, tr::lang::ja, tr::lang::ru}) {
    tr::set(l);
    env.menu.set_language();
    for (const char* name :
         {"hosting a room, copied", "browser", "failure, quick match", "code page, pad", "room, a long line"}) {
      const screen_case* c = nullptr;
      for (const auto& x : all)
        if (std::string(x.name) == name) c = &x;
      // A case renamed in the list without its name here stops the test instead of leaving its
      // picture out.
      ASSERT_TRUE(c);
      open_fresh(*this, *c);
      // Red is painted after the page is opened and before the menu is drawn over it, so any place
      // the menu leaves open stays red and can be counted.
      SDL_SetRenderDrawColor(env.renderer, 200, 40, 40, 255);  // the game: red
      SDL_RenderClear(env.renderer);
      env.menu.render(false);
      const picture shot = read_picture(env.renderer);
      ASSERT_FALSE(shot.px.empty());
      std::string file = std::string(name) + "-" + tr::code(l) + ".png";
      // "hosting a room, copied" in English becomes hosting_a_room__copied-en.png.
      for (char& ch : file)
        if (ch == ' ' || ch == ',') ch = '_';
      const uint32_t* px = shot.px.data();
      const int w = shot.w, h = shot.h;
      EXPECT_TRUE(write_png((dir / file).string(), px, w, h, false)) << file;
      size_t yellow = 0, light = 0, red = 0;
      for (int i = 0; i < w * h; ++i) {
        const int r = int(px[i] >> 16 & 255), g = int(px[i] >> 8 & 255), bl = int(px[i] & 255);
        // Limits rather than exact colours, since smoothed edges and blending shift a pixel's
        // value. The red one takes in the 200, 40, 40 painted above even when it is somewhat
        // darkened.
        if (r > 220 && g > 190 && bl < 120) ++yellow;
        if (r > 200 && g > 200 && bl > 200) ++light;
        if (r > 150 && g < 80 && bl < 80) ++red;
      }
      EXPECT_GT(yellow, 500u) << file << ": the selected button";
      EXPECT_GT(light, 500u) << file << ": the texts";
      // At most a twentieth of the picture may show the game: 46080 pixels at 1280x720.
      EXPECT_LT(red, size_t(w * h / 20)) << file << ": the screen covers the game";
      EXPECT_TRUE(std::filesystem::file_size(dir / file) > 1000) << file;
    }
  }
  env.menu.close();
  env.menu.pad_mode = false;
}

// Pictures of a few screens under the overlay (the start-up toast, a notice,
// the net panel) in Japanese, Russian and German, in a large and a small
// window, written into the build folder's menu-shots to be looked at: the
// overlay stands in the strip the screen leaves at the window's foot, its
// texts drawn there, and the screen's backdrop still covers the game.
TEST_F(online_menu_test, pictures_of_screens_under_the_overlay) {
  const char* b = std::getenv("ZK_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(b ? b : ".") / "menu-shots";
  std::filesystem::create_directories(dir);
  // The net panel with its fullest values, so that it takes the most room it can need.
  const game_menu::net_cells cells = fullest_net_cells();
  const std::vector<screen_case> all = cases();
  for (tr::lang l : {tr::lang::ja, tr::lang::ru, tr::lang::de})
    for (auto [w, h] : {std::pair{1366, 768}, std::pair{800, 600}}) {
      SDL_SetWindowSize(env.window, w, h);
      tr::set(l);
      env.menu.set_language();
      for (const char* name : {"hosting a room, a player couldn't join", "browser", "watching", "room, a long line"})
        for (const char* state : {"toast", "notice", "net"}) {
          const screen_case* c = nullptr;
          for (const auto& x : all)
            if (std::string(x.name) == name) c = &x;
          ASSERT_TRUE(c);
          open_fresh(*this, *c);
          const std::string what = std::string(state);
          // A sentence with two more put into it, which makes a long toast.
          if (what == "toast")
            env.menu.toast(tr::line(tr::CPU_NOTICE_CUT, {{"why", tr::line(tr::CPU_WHY_NO_DRIVER)},
                                                         {"todo", tr::line(tr::CPU_TODO_CHOOSE_CPU)}})
                               .str(),
                           12);
          else if (what == "notice")
            env.menu.set_notice(tr::get(tr::NOTICE_STARTING), o.status(), "");
          else
            env.menu.set_net(cells);
          // Each pass starts from red again, so the picture read after the second holds nothing of
          // the first.
          for (int i = 0; i < 2; ++i) {
            SDL_SetRenderDrawColor(env.renderer, 200, 40, 40, 255);  // the game: red
            SDL_RenderClear(env.renderer);
            env.menu.render(false);
          }
          std::string file = std::string(name) + "-" + state + "-" + tr::code(l) + "-" + std::to_string(w) + "x" +
                             std::to_string(h) + ".png";
          for (char& ch : file)
            if (ch == ' ' || ch == ',' || ch == '\'') ch = '_';
          // Some pages show the toast and the notice among their own rows, and then no strip is
          // kept for them. The net panel is not taken in that way, so it needs the strip on those
          // pages too.
          const bool in_page = env.menu.pages.back().notes_in_page && what != "net";
          const std::string found = join(env.menu.covered()) + join(env.menu.clashes());
          EXPECT_EQ(found, "") << file;
          const picture shot = read_picture(env.renderer);
          ASSERT_FALSE(shot.px.empty());
          EXPECT_TRUE(write_png((dir / file).string(), shot.px.data(), shot.w, shot.h, false)) << file;
          size_t light = 0, red = 0;
          // The strip's height in pixels, counted up from the window's foot: with 40 in a window
          // 600 high the rows 560 to 599 are looked at, with 0 none.
          const int strip = int(env.menu.foot_strip);
          for (int y = shot.h - strip; y < shot.h; ++y)
            for (int x = 0; x < shot.w; ++x) {
              const uint32_t p = shot.px[size_t(y) * size_t(shot.w) + size_t(x)];
              const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), bl = int(p & 255);
              // Blue is left out, so yellow text counts as well as white.
              if (r > 200 && g > 190) ++light;
              if (r > 150 && g < 80 && bl < 80) ++red;
            }
          if (in_page) {
            EXPECT_EQ(strip, 0) << file << ": the room page shows the note itself";
          } else {
            EXPECT_GT(strip, 20) << file << ": a strip at the foot";
            EXPECT_GT(light, 100u) << file << ": the overlay's texts drawn in it";
            // Not one red pixel may be left here, unlike the twentieth allowed for a whole screen.
            EXPECT_EQ(red, 0u) << file << ": the backdrop under it";
          }
          // The overlay is emptied by hand, because open_fresh doesn't touch it and the next
          // picture would show two states at once.
          env.menu.toast("", 4);
          env.menu.set_notice("", "", "");
          env.menu.set_net("", 0);
        }
    }
  env.menu.close();
  env.menu.pad_mode = false;
  reset(o);
  SDL_SetWindowSize(env.window, 1280, 720);
  env.frame();
}
// At Match Over each value stands at least as tall as its label, in every
// language and from the smallest window up, as drawn: the rows of ink of the
// value's text against the label's (a CJK label's glyphs fill their size,
// digits do not).
TEST_F(online_menu_test, match_over_values_stand_as_tall_as_their_labels) {
  const std::vector<screen_case> all = cases();
  const screen_case* over = nullptr;
  for (const auto& x : all)
    if (std::string(x.name) == "match over") over = &x;
  // The test measures this one screen, so a renamed case must stop it.
  ASSERT_TRUE(over);
  std::string said;
  for (auto [w, h] : {std::pair{512, 384}, std::pair{800, 600}, std::pair{1280, 720}}) {
    SDL_SetWindowSize(env.window, w, h);
    for (int l = 0; l < 13; ++l) {
      tr::set(tr::lang(l));
      env.menu.set_language();
      open_fresh(*this, *over);
      // Black behind the menu, so that nothing but the menu itself can count as ink.
      SDL_SetRenderDrawColor(env.renderer, 0, 0, 0, 255);
      SDL_RenderClear(env.renderer);
      env.menu.render(false);
      const picture shot = read_picture(env.renderer);
      ASSERT_FALSE(shot.px.empty());
      // The tallest run of ink of a text's lines: the rows, from a size
      // above its baseline to a third of it below, with a pixel of the
      // line lighter than the backdrop (whatever its line height).
      const auto ink = [&](Rml::Element* e) {
        // The cast is only right for a text, which is why both elements are checked for one before
        // this is called.
        auto* t = static_cast<Rml::ElementText*>(e->GetFirstChild());
        const Rml::Vector2f at = t->GetAbsoluteOffset(Rml::BoxArea::Border);
        const float size = float(t->GetComputedValues().font_size());
        int tallest = 0;
        for (const auto& line : t->GetLines()) {
          // A line's position is relative to the text element, with y at the baseline. For size 24
          // and a baseline at 100 the rows 76 to 107 are searched, cut to the picture where they
          // pass its edge.
          const int x0 = std::max(0, int(at.x + line.position.x));
          const int x1 = std::min(shot.w, int(at.x + line.position.x + line.width + 1));
          const int y0 = std::max(0, int(at.y + line.position.y - size));
          const int y1 = std::min(shot.h, int(at.y + line.position.y + size / 3));
          int rows = 0;
          for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
              const uint32_t p = shot.px[size_t(y) * size_t(shot.w) + size_t(x)];
              // The strongest of the three colours decides, so coloured text counts as ink as well
              // as white.
              if (std::max({p >> 16 & 255, p >> 8 & 255, p & 255}) > 90) {
                ++rows;
                // One pixel is enough for a row to count, so the rest of it is skipped; the break
                // leaves only the inner loop.
                break;
              }
            }
          // A text broken over several lines is as tall as its tallest line, not as all of them
          // together.
          tallest = std::max(tallest, rows);
        }
        return tallest;
      };
      Rml::ElementList stats;
      env.menu.backend->screen_doc->GetElementsByClassName(stats, "stat");
      // Another count is reported, but the ones found are still measured.
      if (stats.size() != 3)
        said += std::string(tr::code(tr::lang(l))) + ": " + std::to_string(stats.size()) + " stats\n";
      for (Rml::Element* st : stats) {
        Rml::Element* v = st->QuerySelector(".v");
        Rml::Element* lab = st->QuerySelector(".l");
        // A stat that lacks either part, or whose part doesn't begin with a text, has nothing to
        // measure and is passed over.
        if (!v || !lab || !v->GetFirstChild() || !v->GetFirstChild()->is_text_ || !lab->GetFirstChild() ||
            !lab->GetFirstChild()->is_text_)
          continue;
        const int iv = ink(v), il = ink(lab);
        // Equal heights pass; a value of 17 rows against a label of 18 is reported.
        if (iv < il)
          said += std::string(tr::code(tr::lang(l))) + " " + std::to_string(w) + "x" + std::to_string(h) +
                  ": a value " + std::to_string(iv) + " px tall, its label " + std::to_string(il) + "\n";
      }
    }
  }
  env.menu.close();
  SDL_SetWindowSize(env.window, 1280, 720);
  env.frame();
  // Judged after all windows and languages are done, so one run lists every place that falls
  // short.
  EXPECT_EQ(said, "");
}
