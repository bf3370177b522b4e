/*
 * Checks how joysticks get a mapping, how gamepads are shared out between two players, and how
 * scheduled test devices behave, mostly with SDL virtual devices. The layout tests compare plain
 * text; the others attach devices, let the pads functions act on them and read the result back
 * from SDL or from the captured log. In the scheduled tests a step changes the virtual devices,
 * update_joysticks then lets SDL take the change in, and only after that are buttons or slots
 * read. Attached devices and SDL's mappings belong to the whole process, so a device left behind
 * can affect a later test.
 */
#include <gtest/gtest.h>

#include "input/pads.h"
#include "input/test_pads.h"
#include "sdl_env.h"

namespace {

// SDL allocates the text, so it is copied and then freed. A device without a mapping gives an
// empty string, which makes a search in it fail instead of reading a null pointer.
std::string mapping_of(SDL_JoystickID id) {
  char* m = SDL_GetGamepadMappingForID(id);
  std::string s = m ? m : "";
  SDL_free(m);
  return s;
}

std::string guid_of(SDL_JoystickID id) { return pads::guid_text(SDL_GetJoystickGUIDForID(id)); }

// Buttons are handed out in a fixed order, and a hat or centred axes add directions. No button at
// all means no stick. Four buttons without a hat pass only when the axes are centred, three don't
// pass even then, and eight pass with neither. With nine buttons the last becomes Start; with
// twelve, b8 is Back and b9 is Start.
TEST(StickLayout, MadeUpLines) {
  const struct {
    int buttons, hats;
    bool centred;
    const char* entries;  // "" when no stick
  } cases[] = {
      {12, 1, true,
       "a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,back:b8,start:b9,"
       "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,leftx:a0,lefty:a1,"},
      {9, 0, false, "a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,start:b8,"},
      {8, 0, false, "a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,"},
      {4, 0, true, "a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,"},
      {5, 0, true, "a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,leftx:a0,lefty:a1,"},
      {1, 1, false, "a:b0,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,"},
      {4, 0, false, ""},
      {3, 0, true, ""},
      {0, 2, true, ""},
      {0, 0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.buttons << " buttons, " << c.hats << " hats, centred " << c.centred);
    std::string line = pads::stick_line("03000000", "Stick", c.buttons, c.hats, c.centred);
    EXPECT_EQ(line, *c.entries ? std::string("03000000,Stick,") + c.entries : "");
  }
}

TEST(StickLayout, JoystickNamesAreSafeForALine) {
  EXPECT_EQ(pads::joystick_name(nullptr), "Joystick");
  EXPECT_EQ(pads::joystick_name(""), "Joystick");
  // Commas separate the fields of a mapping line. Each one becomes a single space, so a comma
  // followed by a space leaves two.
  EXPECT_EQ(pads::joystick_name("Arcade, Stick,Pro"), "Arcade  Stick Pro");
  // A name must not carry line breaks or other control characters into settings.ini.
  EXPECT_EQ(pads::joystick_name("Evil\nlog = 0\r\x7f\tpad"), "Evil log = 0   pad");
}

TEST(MapUnknown, GivesSticksALayoutOnce) {
  log_capture log;
  // SDL keeps a mapping by GUID, which includes the product number. A number already mapped by
  // another test could make this stick a gamepad before map_unknown has run.
  virtual_stick stick(12, 1, 2, 0x0701, "Arcade,Stick");
  ASSERT_TRUE(stick.joystick) << SDL_GetError();
  EXPECT_FALSE(SDL_IsGamepad(stick.id));
  pads::map_unknown();
  ASSERT_TRUE(SDL_IsGamepad(stick.id));
  const std::string guid = guid_of(stick.id);
  EXPECT_TRUE(pads::stick_layout_guids().count(guid));
  EXPECT_TRUE(log.has("a joystick SDL doesn't know: Arcade Stick (" + guid +
                      "): given a stick's layout; set its buttons in Controls\n"));
  const std::string m = mapping_of(stick.id);
  EXPECT_NE(m.find("a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,"
                   "back:b8,start:b9,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,leftx:a0,lefty:a1"),
            std::string::npos)
      << m;
  // Button 9 is now the gamepad's Start.
  SDL_Gamepad* pad = SDL_OpenGamepad(stick.id);
  ASSERT_TRUE(pad);
  stick.button(9, true);
  EXPECT_TRUE(SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_START));
  SDL_CloseGamepad(pad);
}

TEST(MapUnknown, OffCentreFourButtonsAreLeftAlone) {
  log_capture log;
  virtual_stick off(4, 0, 2, 0x0702, "Pedals");
  // Four buttons and no hat count as a stick only while the axes are centred, so the axis has to
  // be moved before map_unknown looks.
  off.axis(0, 20000);
  // By its buttons, hat and axes this one would get a layout; its type alone keeps it out.
  virtual_stick wheel(12, 1, 2, 0x0703, "Wheel", SDL_JOYSTICK_TYPE_WHEEL);
  pads::map_unknown();
  EXPECT_FALSE(SDL_IsGamepad(off.id));
  EXPECT_FALSE(SDL_IsGamepad(wheel.id));
  EXPECT_TRUE(log.has("a joystick SDL doesn't know: Pedals (" + guid_of(off.id) +
                      "): 4 buttons, 0 hats, 2 axes: not a stick, left alone\n"));
  EXPECT_EQ(log.lines.size(), 1u);  // the wheel is skipped without a word
  // Looked at once per connection.
  pads::map_unknown();
  EXPECT_EQ(log.lines.size(), 1u);
  // The same kind reconnected and centred gets a layout without hats.
  off.detach();
  // A new connection has a new id, so the device is looked at again although its GUID is the same.
  virtual_stick centred(4, 0, 2, 0x0702, "Pedals");
  pads::map_unknown();
  ASSERT_TRUE(SDL_IsGamepad(centred.id));
  EXPECT_NE(mapping_of(centred.id).find("a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1"), std::string::npos);
}

struct assignment : ::testing::Test {
  player_gamepads gp{nullptr, nullptr};
  void TearDown() override {
    for (auto& p : gp)
      if (p) SDL_CloseGamepad(p);
  }
  // SDL gives no device the id 0, so 0 stands for an empty slot.
  SDL_JoystickID id_of(int player) { return gp[player] ? SDL_GetGamepadID(gp[player]) : 0; }
};

// The stick is attached first, so taking devices simply in the order they were attached would give
// it to player 1. The cases show a particular choice served first, then "auto", then a choice that
// isn't connected, which takes what is left.
TEST_F(assignment, ThreePasses) {
  virtual_stick stick(10, 1, 2, 0x0711, "Listed First");  // given a stick's layout
  test_pads tp;
  tp.parse("plug@0,plug@0");
  tp.step(0);
  update_joysticks();
  // The pads are indexed next, so a failed plug has to stop the test here.
  ASSERT_EQ(tp.pads.size(), 2u);
  const SDL_JoystickID pad1 = tp.pads[0].id, pad2 = tp.pads[1].id;

  // Two "auto" players: SDL's own gamepads before a made-up stick.
  pads::open_all(gp, "auto", "auto", false);
  EXPECT_TRUE(SDL_IsGamepad(stick.id));
  EXPECT_EQ(id_of(0), pad1);
  EXPECT_EQ(id_of(1), pad2);

  // A particular choice wins over an "auto" player listed before it.
  pads::open_all(gp, "auto", guid_of(pad1), false);
  EXPECT_EQ(id_of(1), pad1);
  EXPECT_EQ(id_of(0), pad2);

  // A chosen gamepad that is not connected: any free one, in the third pass.
  pads::open_all(gp, "03000000ffffffff0000000000000000", "none", false);
  EXPECT_EQ(id_of(0), pad1);
  EXPECT_EQ(id_of(1), 0u);

  // With the known gamepads taken the stick serves.
  pads::open_all(gp, guid_of(pad2), "auto", false);
  EXPECT_EQ(id_of(0), pad2);
  // The stick is free as well, yet "auto" still takes the remaining known gamepad.
  EXPECT_EQ(id_of(1), pad1);
  pads::open_all(gp, guid_of(pad2), guid_of(stick.id), true);  // swapped afterwards
  // By choice player 1 has pad2 and player 2 the stick; the swap then exchanges the two slots.
  EXPECT_EQ(id_of(0), stick.id);
  EXPECT_EQ(id_of(1), pad2);

  // Pads left attached could be found by open_all in a later test. The fixture closes the gamepads
  // opened on them afterwards.
  for (auto& p : tp.pads) {
    SDL_CloseJoystick(p.joystick);
    SDL_DetachVirtualJoystick(p.id);
  }
}

TEST_F(assignment, NoneIsLoggedPerCall) {
  log_capture log;
  pads::open_all(gp, "none", "none", false);
  pads::open_all(gp, "none", "none", false);
  int n = 0;
  // Searching backwards from position 0 matches only at the start of the line, and the comparison
  // adds 1 or 0.
  for (const auto& l : log.lines) n += l.rfind("pads: none (", 0) == 0;
  EXPECT_EQ(n, 2);
}

TEST_F(assignment, HotPlugAndUnplugOnSchedule) {
  log_capture log;
  test_pads tp;
  tp.parse("plug@0,1:a+lefttrigger@5/4,2:b@6,unplug@30,bogus@3,noat");
  // "noat" has no pass number and is dropped. "bogus@3" has one and is kept, so five of the six
  // items remain.
  ASSERT_EQ(tp.schedule.size(), 5u);
  EXPECT_TRUE(tp.has_start_events());
  tp.step(0);
  update_joysticks();
  pads::open_all(gp, "auto", "auto", false);
  ASSERT_TRUE(gp[0]);
  EXPECT_FALSE(gp[1]);
  EXPECT_STREQ(SDL_GetGamepadName(gp[0]), "Virtual pad 1");
  EXPECT_FALSE(SDL_GetGamepadButton(gp[0], SDL_GAMEPAD_BUTTON_SOUTH));
  // SDL reads a gamepad trigger from 0 to 32767. A raw axis left in its middle would read as about
  // half pulled, so this also checks that the trigger starts fully out.
  EXPECT_LT(SDL_GetGamepadAxis(gp[0], SDL_GAMEPAD_AXIS_LEFT_TRIGGER), 100);
  for (int pass = 1; pass <= 35; pass++) {
    tp.step(pass);
    update_joysticks();
    if (pass == 30) {
      EXPECT_TRUE(tp.pads.empty());
      pads::open_all(gp, "auto", "auto", false);  // as on the gamepad-removed event
      EXPECT_FALSE(gp[0]);
      // The slot is empty from here on, so later passes would have no gamepad to read.
      break;
    }
    // "@5/4" means pressed at pass 5 for four passes: down in 5, 6, 7 and 8, up again at 9.
    const bool down = pass >= 5 && pass < 9;
    EXPECT_EQ(SDL_GetGamepadButton(gp[0], SDL_GAMEPAD_BUTTON_SOUTH), down) << pass;
    EXPECT_EQ(SDL_GetGamepadAxis(gp[0], SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > 16000, down) << pass;
  }
  EXPECT_TRUE(log.has("test: Virtual pad 1 plugged in at pass 0\n"));
  EXPECT_TRUE(log.has("test: a virtual pad unplugged at pass 30\n"));
}

TEST_F(assignment, TestPadNamesAndProductIds) {
  test_pads tp;
  tp.parse("plug@1,plug@1,unplug@2,plug@3");
  for (int pass = 1; pass <= 3; pass++) tp.step(pass);
  // Three plugs less one unplug. The unplug takes the newest pad, so the first keeps its place and
  // its name.
  ASSERT_EQ(tp.pads.size(), 2u);
  EXPECT_STREQ(SDL_GetJoystickNameForID(tp.pads[0].id), "Virtual pad 1");
  // After the unplug the next one is named after the count of plugged pads again.
  EXPECT_STREQ(SDL_GetJoystickNameForID(tp.pads[1].id), "Virtual pad 2");
  // Players choose a pad by GUID, so two test pads with the same one couldn't be told apart.
  EXPECT_NE(guid_of(tp.pads[0].id), guid_of(tp.pads[1].id));
  // The names aren't dropped at an unplug: three were made although two pads remain.
  EXPECT_EQ(tp.names.size(), 3u);
  for (auto& p : tp.pads) {
    SDL_CloseJoystick(p.joystick);
    SDL_DetachVirtualJoystick(p.id);
  }
}

TEST_F(assignment, FailedPlugIsLoggedAsAFailure) {
  log_capture log;
  test_pads tp;
  tp.parse("plug@1,1:a@2");
  // Stands in for SDL's attach call and fails with a known error text, which has to turn up in the
  // log line.
  tp.attach_virtual = [](const SDL_VirtualJoystickDesc*) -> SDL_JoystickID {
    SDL_SetError("no room for it");
    return 0;
  };
  tp.step(1);
  tp.step(2);  // a press for the pad that never came: skipped
  // The failed pad keeps its entry with a null joystick, so later code has to test the joystick
  // before using it.
  ASSERT_EQ(tp.pads.size(), 1u);
  EXPECT_FALSE(tp.pads[0].joystick);
  EXPECT_FALSE(log.has("test: Virtual pad 1 plugged in at pass 1\n"));
  EXPECT_TRUE(log.has("test: Virtual pad 1 couldn't be plugged in at pass 1: no room for it\n"));
}

TEST(TestStick, AttachesAsAPlainJoystick) {
  log_capture log;
  SDL_Joystick* stick = nullptr;
  test_stick::attach(stick);
  ASSERT_TRUE(stick);
  const SDL_JoystickID id = SDL_GetJoystickID(stick);
  EXPECT_STREQ(SDL_GetJoystickName(stick), "ZK2 Test Stick");
  EXPECT_EQ(SDL_GetNumJoystickButtons(stick), 10);
  EXPECT_TRUE(log.has("test: a virtual stick: " + guid_of(id) + ", not a gamepad to SDL\n"));
  // The schedule presses a button at its pass and lets go 8 passes later.
  auto items = test_stick::parse("b3@10,h4@12,x,+1@11,q@99");
  // Only "x", which has no pass number, is dropped; "q@99" counts although nothing here reaches
  // its pass.
  ASSERT_EQ(items.size(), 4u);
  // Each press lasts eight passes: b3 is down from 10 to 17 and the hat from 12 to 19. Running to
  // 20 shows both let go.
  for (long long pass = 10; pass <= 20; pass++) {
    test_stick::drive(stick, items, pass);
    update_joysticks();
    EXPECT_EQ(SDL_GetJoystickButton(stick, 3), pass < 18) << pass;
    EXPECT_EQ(SDL_GetJoystickHat(stick, 0), pass >= 12 && pass < 20 ? 4 : 0) << pass;
  }
  EXPECT_TRUE(log.has("test: the virtual stick: b3 at pass 10\n"));
  SDL_CloseJoystick(stick);
  SDL_DetachVirtualJoystick(id);
}

TEST(StoredMappings, EachIsGivenToSdlAndLogged) {
  log_capture log;
  pads::add_stored_mappings({"03000000424200000109000000000000,Stored Pad,a:b1,b:b0,", "not a mapping"});
  // One line for each entry: the bad one is reported and the good one before it is still added.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "pads: the buttons set up in Controls for Stored Pad (03000000424200000109000000000000)\n");
  // The text in the brackets is the reason, which isn't pinned; only the start and the end of the
  // line are.
  EXPECT_EQ(log.lines[1].rfind("pads: a pad_mapping in settings.ini wasn't taken (", 0), 0u);
  EXPECT_NE(log.lines[1].find("): not a mapping\n"), std::string::npos);
  pads::add_mapping_file("/nonexistent/gamecontrollerdb.txt");  // absent: nothing
  EXPECT_EQ(log.lines.size(), 2u);
}

// The GUID has to equal the whole first field: "abc" goes even without a comma after it, while
// "abcd" stays. The other lines keep their order, and the result tells whether anything was
// removed.
TEST(ForgetPadMapping, RemovesEveryLineOfTheGuid) {
  std::vector<std::string> list = {"abc,Pad,a:b0", "def,Other,a:b1", "abc", "abcd,Near,a:b2", "abc,Again,"};
  EXPECT_TRUE(forget_pad_mapping(list, "abc"));
  EXPECT_EQ(list, (std::vector<std::string>{"def,Other,a:b1", "abcd,Near,a:b2"}));
  EXPECT_FALSE(forget_pad_mapping(list, "abc"));
}

}  // namespace
