/*
 * Checks the controls pages: binding keys and pad buttons through a capture, choosing and swapping
 * pads, and resetting a player. Most capture tests feed made-up events straight to the capture;
 * two go through the menu's own handle_event, one of them with events from SDL's virtual pad.
 * Binding an input takes it from its earlier owner, and several tests check both sides of such a
 * move. The tests fill the pads array themselves, because the fixture records a request to open
 * pads and does no more.
 */
#include "input/pads.h"
#include "pages_fixture.h"

namespace {

// A virtual gamepad SDL knows as one.
struct virtual_pad {
  SDL_JoystickID id = 0;
  SDL_Gamepad* pad = nullptr;
  // SDL_INIT_INTERFACE clears the description and sets its version, so it comes before the other
  // fields. The update after attaching lets SDL take in the device before it is opened. The pad is
  // null if opening fails, which the tests check.
  explicit virtual_pad(Uint16 product) {
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.vendor_id = 0x045e;
    // SDL puts vendor and product into the GUID, so different products give pads that guid() can
    // tell apart.
    d.product_id = product;
    d.naxes = 6;
    d.nbuttons = 15;
    d.name = "Test Pad";
    id = SDL_AttachVirtualJoystick(&d);
    SDL_UpdateJoysticks();
    pad = SDL_OpenGamepad(id);
  }
  // The pad is closed before its device goes, and the last update makes SDL drop the device from
  // its list, so a later test does not find it.
  ~virtual_pad() {
    if (pad) SDL_CloseGamepad(pad);
    SDL_DetachVirtualJoystick(id);
    SDL_UpdateJoysticks();
  }
  std::string guid() const { return pads::guid_text(SDL_GetJoystickGUIDForID(id)); }
};

using controls_test = pages_fixture;

}  // namespace

TEST_F(controls_test, key_capture_moves_a_key_between_players_and_sets) {
  settings.controls[1].key[act_guard] = 0;
  menu.push(keys_page(c, 1, 0, false));
  EXPECT_EQ(labels(top()), (std::vector<std::string>{"Up", "Down", "Left", "Right", "Guard", "Punch", "Kick",
                                                     "Button combinations", "Start", "Coin", "Menu", "Back"}));
  EXPECT_EQ(find(top(), "Button combinations").help,
            "A key for two or three buttons at once: Guard + Punch, Punch + Kick, Guard + Kick, All three.");
  activate(top(), "Guard");
  EXPECT_EQ(menu.capture_prompt, "Press a key for Guard (player 2). Backspace or Delete clears it, Esc keeps it.");
  // Keys the frame keeps (F4: the first game's free camera) and key-ups
  // change nothing; the capture goes on.
  for (auto sc : {SDL_SCANCODE_F11, SDL_SCANCODE_5, SDL_SCANCODE_TAB, SDL_SCANCODE_F4})
    EXPECT_FALSE(feed_capture(menu, key_down(sc)));
  // A release of the very key that is bound next shows that the event's type is refused, not the
  // key.
  SDL_Event up = key_down(SDL_SCANCODE_Z);
  up.type = SDL_EVENT_KEY_UP;
  EXPECT_FALSE(feed_capture(menu, up));
  EXPECT_FALSE(dirty);
  // Z was player 1's Guard. The move reaches across players, so he is left with 0, which means no
  // key.
  EXPECT_TRUE(feed_capture(menu, key_down(SDL_SCANCODE_Z)));
  EXPECT_EQ(value(top(), "Guard"), "Z");
  EXPECT_EQ(settings.controls[0].key[act_guard], 0);
  EXPECT_TRUE(dirty);

  // The same key in the other set moves across.
  menu.push(keys_page(c, 1, 1, false));
  activate(top(), "Guard");
  EXPECT_TRUE(feed_capture(menu, key_down(SDL_SCANCODE_Z)));
  EXPECT_EQ(settings.controls[1].key2[act_guard], SDL_SCANCODE_Z);
  EXPECT_EQ(settings.controls[1].key[act_guard], 0);
  activate(top(), "Guard");
  EXPECT_TRUE(feed_capture(menu, key_down(SDL_SCANCODE_BACKSPACE)));
  EXPECT_EQ(value(top(), "Guard"), "-");
  // 300 has no name in SDL, so the number is shown instead.
  EXPECT_EQ(scancode_text(300), "Key 300");
}

TEST_F(controls_test, combinations_page) {
  menu.push(keys_page(c, 0, 0, false));
  activate(top(), "Button combinations");
  EXPECT_EQ(top().title, "Button combinations");
  EXPECT_EQ(labels(top()),
            (std::vector<std::string>{"Guard + Punch", "Punch + Kick", "Guard + Kick", "All three", "Back"}));
  auto clear = find(top(), "Punch + Kick").clear;
  settings.controls[0].key[act_punch_kick] = 9;
  clear();
  EXPECT_EQ(settings.controls[0].key[act_punch_kick], 0);
}

TEST_F(controls_test, pad_capture_rules) {
  menu.push(pad_buttons_page(c, 0, 0));
  EXPECT_EQ(top().rows.size(), 11u);
  activate(top(), "Guard");
  EXPECT_EQ(menu.capture_prompt, "Press a pad button for Guard (player 1). View or Esc keeps it; Delete clears it.");
  EXPECT_TRUE(feed_capture(menu, pad_down(SDL_GAMEPAD_BUTTON_BACK)));  // View keeps it
  EXPECT_EQ(value(top(), "Guard"), "X");
  // Coin may be put on View, so for this row View is bound instead of cancelling, and the prompt
  // leaves it out.
  activate(top(), "Coin");
  EXPECT_EQ(menu.capture_prompt, "Press a pad button for Coin (player 1). Esc keeps it; Delete clears it.");
  EXPECT_TRUE(feed_capture(menu, pad_down(SDL_GAMEPAD_BUTTON_BACK)));
  EXPECT_EQ(value(top(), "Coin"), "View");
  EXPECT_EQ(value(top(), "Menu"), "-");  // View was Menu's: taken away

  activate(top(), "Kick");
  // A trigger counts as pressed above 16000, out of at most 32767, and the stick does not count
  // even at 32000. The 16001 below is the first value that binds.
  EXPECT_FALSE(feed_capture(menu, pad_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16000)));
  EXPECT_FALSE(feed_capture(menu, pad_axis(SDL_GAMEPAD_AXIS_LEFTX, 32000)));
  EXPECT_TRUE(feed_capture(menu, pad_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16001)));
  EXPECT_EQ(value(top(), "Kick"), "LT");

  // Second page: A on Kick takes it from Punch there and on the first page.
  menu.push(pad_buttons_page(c, 0, 1));
  settings.controls[0].pad2[act_punch] = 0;
  activate(top(), "Kick");
  EXPECT_TRUE(feed_capture(menu, pad_down(SDL_GAMEPAD_BUTTON_SOUTH)));
  EXPECT_EQ(value(top(), "Punch"), "-");
  EXPECT_EQ(settings.controls[0].pad[act_punch], -1);
  EXPECT_EQ(settings.controls[1].pad[act_punch], 0);  // the other player keeps his
  activate(top(), "Menu");
  EXPECT_TRUE(feed_capture(menu, key_down(SDL_SCANCODE_DELETE)));
  EXPECT_EQ(settings.controls[0].pad2[act_menu], -1);
  EXPECT_EQ(value(top(), "Start"), "-");
  settings.controls[0].pad2[act_start] = 20;
  EXPECT_EQ(value(top(), "Start"), "Touchpad click");
}

// Codes are SDL's button numbers, except for -1, no button, and 100 and 101, the triggers, which
// SDL reports as axes. A button without a text of its own falls back on SDL's mapping name, and a
// number SDL does not know gives a question mark.
TEST(pad_names, fixed_table) {
  struct n {
    int code;
    const char* text;
  } names[] = {{-1, "-"},  {0, "A"},    {4, "View"}, {9, "LB"},
               {10, "RB"}, {100, "LT"}, {101, "RT"}, {20, "Touchpad click"},
               {999, "?"}};
  for (auto t : names) EXPECT_EQ(pad_button_name(t.code), t.text) << t.code;
  EXPECT_EQ(pad_button_name(SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1), "paddle1");
}

TEST_F(controls_test, pad_choice_steps_through_connected_pads) {
  menu_page p = player_page(c, 0);
  EXPECT_EQ(value(p, "Pad"), "Any pad (none connected)");
  step(p, "Pad", 1);
  EXPECT_EQ(value(p, "Pad"), "None");
  step(p, "Pad", 1);
  EXPECT_EQ(value(p, "Pad"), "Any pad (none connected)");

  virtual_pad a(0x1001), b(0x1002);
  ASSERT_TRUE(a.pad && b.pad) << SDL_GetError();
  settings.controls[1].pad_choice = b.guid();
  // The list runs auto, the connected pads, none, and wraps round.
  step(p, "Pad", -1);  // auto -> none
  step(p, "Pad", -1);  // none -> the last pad listed
  EXPECT_EQ(settings.controls[0].pad_choice, b.guid());
  EXPECT_EQ(settings.controls[1].pad_choice, "auto");  // taken from player 2
  // pads[0] is still null, since the fixture's open_pads opens nothing; the choice is kept and the
  // row says so.
  EXPECT_EQ(value(p, "Pad"), "Chosen pad (not connected)");
  pads[0] = b.pad;
  EXPECT_EQ(value(p, "Pad"), SDL_GetGamepadName(b.pad));
  // Two steps before the pads were attached and two after, each asking for the pads to be opened
  // again.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "open pads"), 4);
  settings.controls[0].pad_choice = "0123";  // not in the list: counts as the first entry
  step(p, "Pad", -1);
  EXPECT_EQ(settings.controls[0].pad_choice, "none");
  // b closes its pad at the end of this body, before TearDown, so the pointer must not outlive it.
  pads[0] = nullptr;
}

TEST_F(controls_test, swap_pads) {
  virtual_pad a(0x1003);
  ASSERT_TRUE(a.pad);
  pads[0] = a.pad;
  menu_page p = controls_page(c);
  activate(p, "Swap pads");
  EXPECT_EQ(settings.controls[0].pad_choice, "none");
  EXPECT_EQ(settings.controls[1].pad_choice, a.guid());
  pads = {nullptr, nullptr};
  dirty = false;
  activate(p, "Swap pads");  // no pads: exchanged until the program ends, settings untouched
  EXPECT_TRUE(swapped);
  EXPECT_FALSE(dirty);
  activate(p, "Swap pads");
  EXPECT_FALSE(swapped);
}

TEST_F(controls_test, reset_to_defaults) {
  virtual_pad a(0x1004);
  ASSERT_TRUE(a.pad);
  settings.controls[0].key2[act_up] = SDL_SCANCODE_I;
  settings.controls[0].key[act_kick] = SDL_SCANCODE_M;
  settings.controls[1].key[act_up] = 0;
  // Mappings are matched by the GUID at the front, so the first and the last entry go and the
  // other stays.
  settings.pad_mapping = {a.guid() + ",Test Pad,a:b0", "other,x", a.guid()};
  pads[1] = a.pad;
  menu_page p = player_page(c, 1);
  activate(p, "Reset to defaults");
  EXPECT_EQ(settings.controls[1].key, default_bindings(1).key);
  EXPECT_EQ(settings.controls[0].key2[act_up], 0);
  EXPECT_EQ(settings.controls[0].key[act_kick], 0);
  EXPECT_EQ(settings.pad_mapping, std::vector<std::string>{"other,x"});
  EXPECT_EQ(menu.toast_text, tr::get(tr::CTL_RESET_FORGOTTEN));

  pads[0] = a.pad;  // both on pads of one kind: the mapping stays
  settings.pad_mapping = {a.guid() + ",x"};
  activate(p, "Reset to defaults");
  EXPECT_EQ(settings.pad_mapping.size(), 1u);
  EXPECT_EQ(menu.toast_text, tr::get(tr::CTL_RESET_SAME_KIND));
  pads = {nullptr, nullptr};
  activate(p, "Set up buttons");
  EXPECT_EQ(menu.toast_text, tr::get(tr::SETUP_NO_PAD));
}

TEST_F(controls_test, key_capture_through_the_engine) {
  menu.open(controls_page(c));
  menu.push(keys_page(c, 0, 0, false));
  menu.select(4);  // Guard
  ASSERT_TRUE(menu.handle_event(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN)));
  ASSERT_TRUE(menu.capture_event);
  // A repeat comes from a key already held, such as the Enter that opened the capture, so it must
  // not bind.
  SDL_Event repeat = key_down(SDL_SCANCODE_Q, SDLK_Q);
  repeat.key.repeat = true;
  EXPECT_TRUE(menu.handle_event(repeat));  // swallowed
  EXPECT_EQ(settings.controls[0].key[act_guard], SDL_SCANCODE_Z);
  EXPECT_TRUE(menu.handle_event(key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)));  // Esc keeps it
  EXPECT_FALSE(menu.capture_event);
  EXPECT_EQ(settings.controls[0].key[act_guard], SDL_SCANCODE_Z);
  // Esc ended the capture alone: both pages are still open.
  EXPECT_EQ(menu.pages.size(), 2u);
  menu.handle_event(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN));
  EXPECT_TRUE(menu.handle_event(key_down(SDL_SCANCODE_Q, SDLK_Q)));
  EXPECT_FALSE(menu.capture_event);
  EXPECT_EQ(settings.controls[0].key[act_guard], SDL_SCANCODE_Q);
  EXPECT_TRUE(menu.handle_event(key_down(SDL_SCANCODE_DELETE, SDLK_DELETE)));  // the row's clear
  EXPECT_EQ(settings.controls[0].key[act_guard], 0);
}

TEST_F(controls_test, pad_capture_from_a_virtual_pad) {
  virtual_pad a(0x1005);
  ASSERT_TRUE(a.pad) << SDL_GetError();
  SDL_Joystick* j = SDL_GetJoystickFromID(a.id);
  ASSERT_TRUE(j);
  menu.open(controls_page(c));
  menu.push(pad_buttons_page(c, 1, 0));
  menu.select(2);  // Kick
  ASSERT_TRUE(menu.handle_event(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN)));
  ASSERT_TRUE(menu.capture_event);
  // Press and let go of the right shoulder, then pull the right trigger, and
  // hand SDL's own events to the menu.
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  // A virtual button or axis takes effect at the next SDL_UpdateJoysticks, so each change is
  // followed by a pump. The range holds axis motion, button down and button up; device events are
  // left out.
  auto pump = [&] {
    SDL_UpdateJoysticks();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type >= SDL_EVENT_GAMEPAD_AXIS_MOTION && e.type <= SDL_EVENT_GAMEPAD_BUTTON_UP) menu.handle_event(e);
  };
  SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  pump();
  EXPECT_FALSE(menu.capture_event);
  EXPECT_EQ(settings.controls[1].pad[act_kick], SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
  EXPECT_EQ(settings.controls[1].pad[act_punch_kick], -1);  // RB was Punch + Kick's
  SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, false);
  pump();
  menu.select(3);  // Guard + Punch
  menu.handle_event(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN));
  // A full pull, well past the 16000 a capture asks for. RT was on All three, which loses it.
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  pump();
  EXPECT_FALSE(menu.capture_event);
  EXPECT_EQ(value(top(), "Guard + Punch"), "RT");
  EXPECT_EQ(value(top(), "All three"), "-");
  EXPECT_TRUE(dirty);
}
