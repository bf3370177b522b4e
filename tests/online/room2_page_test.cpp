// The Rooms 2 room page as a player meets it: a real menu and the frame's
// online handling over the player's controller, against the test lobby on
// 127.0.0.1, with the room's owner another controller in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "lobby/lobby_fixture.h"
#include "net/zknet/steady.h"
#include "online_frame_fixture.h"

namespace {

// SAM (the frame's player, the page shown) and ANN (a room's owner, who
// answers her ready checks at once), moved on together.
struct room_page_rig : online_frame_rig {
  test_lobby lobby;
  online_board ann_board{"ANN"};
  Online& o = *b.online;
  Online& ann = *ann_board.online;

  room_page_rig() {
    c.open_online_page = [this] { return page.open(); };
    s.online.online_lobby = lobby.url();
    o.room2_path = b.tmp.path + "/room2.txt";
    ann.room2_path = ann_board.tmp.path + "/room2.txt";
    ann.room2_ready_test = "now";
  }
  ~room_page_rig() {
    o.stop();
    ann.stop();
  }
  OnlineSettings ann_settings() const {
    OnlineSettings a = s.online;
    a.online_name = "ANN";
    return a;
  }
  bool until(const std::function<bool()>& done, double seconds = 120) {
    const double end = zknet::steady_ms() + seconds * 1000;
    while (!done()) {
      if (zknet::steady_ms() > end) return false;
      ann.poll(zknet::steady_ms());
      if (ann.mode == 3) ann.step(0);
      online_frame(c);
      if (env.menu.shown) env.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // ANN's room, ANN at its table (false and why when it isn't).
  bool anns_room(std::string& why) {
    tr::line refused;
    if (!env.init_ok || lobby.port <= 0)
      why = "no menu or no lobby";
    else if (!ann.room2_create(ann_settings(), refused))
      why = refused.en();
    else if (!until([&] { return ann.room2 && ann.room2->stage == 2 && ann.room2->pos == 0; }))
      why = ann.failure.en();
    else
      return true;
    return false;
  }
  // Enter on the room's page: the player ready and still in the room.
  void enter_is_ready() {
    ASSERT_TRUE(env.menu.handle_event(key(SDL_SCANCODE_RETURN)));
    env.frame();
    ASSERT_TRUE(o.room2) << "Enter left the room";
    EXPECT_TRUE(o.room2->ready_answered);
  }
  const menu_page& top() const { return env.menu.pages.back(); }
  bool has_row(const char* id) const {
    for (const menu_item& r : top().rows)
      if (r.id == id) return true;
    return false;
  }
  // A few passes of the frame.
  void passes(int n) {
    rig_count = 0;
    until([&] { return ++rig_count > n; });
  }
  int rig_count = 0;
  // What the player sees over the game, drawn: the overlay's shown texts.
  std::string seen() {
    env.frame();
    std::string out;
    std::function<void(Rml::Element*)> walk = [&](Rml::Element* e) {
      if (!e || !e->IsVisible()) return;
      if (e->is_text_) out += static_cast<Rml::ElementText*>(e)->GetText() + "\n";
      for (int i = 0; i < e->GetNumChildren(); ++i) walk(e->GetChild(i));
    };
    walk(env.overlay());
    return out;
  }
  std::string selected_id() const {
    const int at = env.menu.selected;
    return at >= 0 && size_t(at) < top().rows.size() ? top().rows[size_t(at)].id : std::string();
  }
};

}  // namespace

// Entering a room by its code with the Online page open: the page has only
// LEAVE ROOM while the room is entered; once this player's ready check
// begins, the selection is on READY NOW, and Enter makes the player ready
// and keeps the place.
TEST(Room2Page, EnterAtTheReadyCheckIsReadyNotLeave) {
  room_page_rig rig;
  std::string failed;
  ASSERT_TRUE(rig.anns_room(failed)) << failed;
  Online& o = rig.o;
  Online& ann = rig.ann;
  tr::line why;
  rig.env.menu.open(rig.c.open_online_page());
  ASSERT_TRUE(o.room2_enter(rig.s.online, ann.room2->code, why, false)) << why.en();
  ASSERT_TRUE(rig.until([&] { return rig.top().rows.size() == 1 && rig.has_row("r2.leave"); }))
      << "the page while the room is entered";
  ASSERT_TRUE(rig.until([&] { return o.room2_ready_left() >= 0 && rig.has_row("r2.notnow"); })) << o.failure.en();
  EXPECT_EQ(rig.selected_id(), "r2.ready");
  ASSERT_NO_FATAL_FAILURE(rig.enter_is_ready());
  ASSERT_TRUE(rig.until([&] { return !o.room2 || o.room2->seated; })) << o.failure.en();
  EXPECT_TRUE(o.room2 && o.room2->seated) << "at the table with ANN";
}

// The player's ready check begins with the menu closed; the player opens
// the menu (the pause menu over the game, as Esc does) and the frame shows
// the room's page on READY NOW, not on LEAVE ROOM: Enter says ready.
TEST(Room2Page, TheMenuOpenedAtTheReadyCheckIsOnReadyNow) {
  room_page_rig rig;
  std::string failed;
  ASSERT_TRUE(rig.anns_room(failed)) << failed;
  tr::line why;
  ASSERT_TRUE(rig.o.room2_enter(rig.s.online, rig.ann.room2->code, why, false)) << why.en();
  Online& o = rig.o;
  ASSERT_TRUE(rig.until([&] { return o.room2_ready_left() >= 0; })) << o.failure.en();
  ASSERT_FALSE(rig.env.menu.shown);
  rig.env.menu.open(sample_root());
  ASSERT_TRUE(rig.until([&] { return rig.has_row("r2.notnow"); })) << "the room's page";
  EXPECT_EQ(rig.selected_id(), "r2.ready");
  rig.enter_is_ready();
}

// SAM waits in ANN's room, AWAY in its line, the menu closed. The waiting
// screen's hint names what Esc opens: the room's page at the stay's first
// opening of the menu, the root page after it. When the lobby stops
// answering, the waiting screen says so with nothing pressed.
TEST(Room2Page, TheWaitingScreenSaysWhatEscOpensAndTheLobbysTrouble) {
  room_page_rig rig;
  std::string failed;
  ASSERT_TRUE(rig.anns_room(failed)) << failed;
  Online& o = rig.o;
  o.room2_ready_test = "away";
  tr::line why;
  ASSERT_TRUE(o.room2_enter(rig.s.online, rig.ann.room2->code, why, false)) << why.en();
  ASSERT_TRUE(rig.until([&] {
    return o.room2 && o.room2->state_seen && o.room2->pos == 1 && !o.room2->shown_ready && o.room2->ops.empty();
  })) << o.failure.en();
  ASSERT_FALSE(rig.env.menu.shown);
  std::string shown = rig.seen();
  EXPECT_TRUE(has(shown, "Waiting for a challenger\n")) << shown;
  EXPECT_TRUE(has(shown, "Esc: the room's page")) << shown;

  rig.env.menu.open(sample_root());  // Esc
  ASSERT_TRUE(rig.until([&] { return rig.env.menu.pages.size() == 2; })) << "the room's page over the root page";
  EXPECT_EQ(rig.top().title, tr::get(tr::P_ONLINE));
  rig.env.menu.close();
  rig.passes(3);
  shown = rig.seen();
  EXPECT_FALSE(has(shown, "Esc: the room's page")) << shown;
  EXPECT_TRUE(has(shown, "Esc: the menu")) << shown;
  rig.env.menu.open(sample_root());  // Esc again: the root page, as the hint says
  rig.passes(3);
  EXPECT_EQ(rig.env.menu.pages.size(), 1u);
  EXPECT_EQ(rig.top().title, sample_root().title);
  rig.env.menu.close();
  rig.passes(3);

  rig.lobby.stop();
  ASSERT_TRUE(rig.until([&] { return o.room2 && o.room2->lobby_trouble; }, 120)) << o.failure.en();
  rig.passes(3);
  ASSERT_FALSE(rig.env.menu.shown);
  shown = rig.seen();
  EXPECT_TRUE(has(shown, tr::get(tr::LOBBY_TROUBLE))) << "seen with the menu closed:\n" << shown;
}

// SAM's ready check begins with the menu closed: the waiting screen says
// that SAM is called to play, and the GET READY banner at its foot lies over
// none of its text.
TEST(Room2Page, TheCalledPlayersScreenAtTheReadyCheck) {
  room_page_rig rig;
  std::string failed;
  ASSERT_TRUE(rig.anns_room(failed)) << failed;
  Online& o = rig.o;
  tr::line why;
  ASSERT_TRUE(o.room2_enter(rig.s.online, rig.ann.room2->code, why, false)) << why.en();
  ASSERT_TRUE(rig.until([&] { return o.room2_ready_left() >= 0; })) << o.failure.en();
  rig.passes(2);
  ASSERT_FALSE(rig.env.menu.shown);
  const std::string shown = rig.seen();
  EXPECT_TRUE(has(shown, "GET READY")) << shown;
  EXPECT_TRUE(has(shown, "\nYOUR TURN\n")) << shown;
  EXPECT_FALSE(has(shown, "Waiting for a challenger")) << shown;
  EXPECT_FALSE(has(shown, "Room code")) << "under the banner:\n" << shown;
  std::string clashes;
  for (const std::string& f : rig.env.menu.clashes()) clashes += f + "\n";
  EXPECT_EQ(clashes, "");
}

// A room the lobby turns away: the failure screen names the code asked for.
TEST(Room2Page, ARefusedEntryNamesTheRoomAskedFor) {
  room_page_rig rig;
  ASSERT_TRUE(rig.env.init_ok);
  ASSERT_GT(rig.lobby.port, 0);
  Online& o = rig.o;
  tr::line why;
  rig.env.menu.open(rig.c.open_online_page());
  ASSERT_TRUE(o.room2_enter(rig.s.online, "kxq-4m7", why, false)) << why.en();
  ASSERT_TRUE(rig.until([&] { return !o.room2 && !o.failure.empty() && rig.top().rows.size() == 2; }));
  const std::string screen = rig.top().screen(rig.env.menu.selected, false);
  EXPECT_NE(screen.find(tr::fill(tr::TO_ROOM, {{"code", "KXQ-4M7"}})), std::string::npos) << screen;
  EXPECT_EQ(o.failure.en(), "There's no room KXQ-4M7. Check the code, and that the host is still on their Host page.");
}
