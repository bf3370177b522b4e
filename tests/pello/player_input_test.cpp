// The second game's keys and pads turned into input bytes, presses and
// menu actions, pass after pass.
#include "pello/player_input.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using namespace pello;

// One player setup carried from pass to pass. memory is what makes a press differ from a held
// button, so each call of pass() counts as the next step in time and tests must call it between
// changes.
struct rig {
  bool keys[512] = {};
  player_bindings players[2] = {default_bindings(0), default_bindings(1)};
  pad_reading pads[2];
  input_memory memory;
  bool auto_coin = true;

  pass_input pass() { return read_input(keys, players, pads, auto_coin, memory); }
  // Letting buttons go (down = false) leaves the pad present, and so does an empty list: the pad
  // stays plugged in with nothing held.
  void press(std::initializer_list<int> buttons, bool down = true) {
    pads[0].present = true;
    for (int b : buttons) pads[0].button[b] = down;
  }
};

}  // namespace

TEST(PelloInput, KeysGiveBitsAndOnePressPerPush) {
  rig r;
  r.keys[SDL_SCANCODE_Z] = r.keys[SDL_SCANCODE_UP] = true;  // player 1's guard and up
  r.keys[SDL_SCANCODE_M] = true;                            // player 2's kick
  r.keys[SDL_SCANCODE_1] = true;                            // player 1's Start
  pass_input in = r.pass();
  // Held controls are bits, here guard 0x04 and up 0x20, and stay set on every pass; Start is
  // counted as a press only on the pass where it goes down.
  EXPECT_EQ(in.player[0], 0x04 | 0x20);
  EXPECT_EQ(in.player[1], 0x02);
  EXPECT_EQ(in.start_presses[0], 1);
  EXPECT_EQ(r.pass().start_presses[0], 0) << "held: no new press";
  r.keys[SDL_SCANCODE_1] = false;
  // The release needs a pass of its own: without it the memory would still have the key as held,
  // and the next push would give no press.
  r.pass();
  r.keys[SDL_SCANCODE_1] = true;
  EXPECT_EQ(r.pass().start_presses[0], 1);

  // A second key works as the first; a combination sets its buttons.
  r.players[0].key2[act_punch_kick] = SDL_SCANCODE_Q;
  r.keys[SDL_SCANCODE_Q] = true;
  // Masked to punch (0x01) and kick (0x02), since Z and Up are still held from above and set their
  // own bits.
  EXPECT_EQ(r.pass().player[0] & 0x03, 0x03);
}

TEST(PelloInput, CabinetKeysAndThePlayStyle) {
  rig r;
  r.keys[SDL_SCANCODE_5] = r.keys[SDL_SCANCODE_6] = r.keys[SDL_SCANCODE_F2] = r.keys[SDL_SCANCODE_9] = true;
  // F2 and 9 give 0x04 and 0x08 between them in both styles. The coin keys 5 and 6 add 0x01 and
  // 0x02 only when auto_coin is off, which makes 0x0F.
  EXPECT_EQ(r.pass().cabinet, 0x04 | 0x08) << "PC style: 5 and 6 give no coin";
  r.auto_coin = false;
  EXPECT_EQ(r.pass().cabinet, 0x0F);
  // A bound coin key counts in either style.
  r.auto_coin = true;
  r.players[1].key[act_coin] = SDL_SCANCODE_C;
  // 0 is SDL's unknown scancode, so player 1's kick has no first key here.
  r.players[0].key[act_kick] = 0;
  r.keys[SDL_SCANCODE_C] = true;
  EXPECT_EQ(r.pass().coin_presses[1], 1);
}

TEST(PelloInput, PadButtonsSticksAndTheBackCombinations) {
  struct {
    const char* name;
    std::initializer_list<int> first, then;  // held in two passes
    int action;                              // of the second pass
    uint8_t bits;                            // player 1's byte in the second pass
    int starts, coins;
  } cases[] = {
      {"face buttons", {}, {SDL_GAMEPAD_BUTTON_WEST, SDL_GAMEPAD_BUTTON_SOUTH}, ask_none, 0x05, 0, 0},
      {"Back held: no face buttons, the d-pad still moves",
       {SDL_GAMEPAD_BUTTON_BACK},
       {SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_DPAD_LEFT},
       ask_none,
       0x80,
       0,
       0},
      {"Back with Start: the menu",
       {SDL_GAMEPAD_BUTTON_BACK},
       {SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_START},
       ask_menu,
       0,
       0,
       0},
      {"Back with the left shoulder: the render scale",
       {SDL_GAMEPAD_BUTTON_BACK},
       {SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER},
       ask_render_scale,
       0,
       0,
       0},
      {"Back with the right shoulder: the shape",
       {SDL_GAMEPAD_BUTTON_BACK},
       {SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER},
       ask_picture_shape,
       0,
       0,
       0},
      {"Back let go alone: the menu (bound to Back)", {SDL_GAMEPAD_BUTTON_BACK}, {}, ask_menu, 0, 0, 0},
      {"both stick buttons", {}, {SDL_GAMEPAD_BUTTON_LEFT_STICK, SDL_GAMEPAD_BUTTON_RIGHT_STICK}, ask_menu, 0, 0, 0},
      {"the touchpad", {}, {SDL_GAMEPAD_BUTTON_TOUCHPAD}, ask_menu, 0, 0, 0},
      {"Start", {}, {SDL_GAMEPAD_BUTTON_START}, ask_none, 0, 1, 0},
      {"Start held from before: no press", {SDL_GAMEPAD_BUTTON_START}, {SDL_GAMEPAD_BUTTON_START}, ask_none, 0, 0, 0},
  };
  // Back acts late because it may begin a combination: with a shoulder or Start it asks for
  // something at once and Start gives no press, while alone it does its own job only when let go.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig r;
    r.press(c.first);
    r.pass();
    // The first buttons go up before the second list goes down, with no pass between. A button in
    // both lists therefore stays held without a gap; the other order would lift it.
    r.press(c.first, false);
    r.press(c.then);
    const pass_input in = r.pass();
    EXPECT_EQ(in.action, c.action);
    EXPECT_EQ(in.player[0], c.bits);
    EXPECT_EQ(in.start_presses[0], c.starts);
    EXPECT_EQ(in.coin_presses[0], c.coins);
  }
}

TEST(PelloInput, BackBoundToCoinTriggersAndTheTouchpadRule) {
  rig r;
  // With the menu taken off Back, letting it go gives the coin alone and asks for no menu.
  r.players[0].pad[act_menu] = pad_none;
  r.players[0].pad[act_coin] = SDL_GAMEPAD_BUTTON_BACK;
  r.press({SDL_GAMEPAD_BUTTON_BACK});
  EXPECT_EQ(r.pass().coin_presses[0], 0) << "Back down: nothing yet";
  r.press({SDL_GAMEPAD_BUTTON_BACK}, false);
  const pass_input released = r.pass();
  EXPECT_EQ(released.coin_presses[0], 1);
  EXPECT_EQ(released.action, ask_none);

  // The right trigger (all three) counts beyond 16000 only; the stick beyond 12000.
  r.pads[0].axis[SDL_GAMEPAD_AXIS_RIGHT_TRIGGER] = 16000;
  r.pads[0].axis[SDL_GAMEPAD_AXIS_LEFTX] = 12000;
  // Exactly at the limit nothing counts; one step more gives punch, kick and guard together (0x07)
  // and right (0x40).
  EXPECT_EQ(r.pass().player[0], 0);
  r.pads[0].axis[SDL_GAMEPAD_AXIS_RIGHT_TRIGGER] = 16001;
  r.pads[0].axis[SDL_GAMEPAD_AXIS_LEFTX] = 12001;
  EXPECT_EQ(r.pass().player[0], 0x07 | 0x40);

  // A touchpad bound to a control opens no menu.
  r.players[0].pad2[act_kick] = SDL_GAMEPAD_BUTTON_TOUCHPAD;
  r.press({SDL_GAMEPAD_BUTTON_TOUCHPAD});
  const pass_input touch = r.pass();
  // Unbound, the same button asks for the menu, as in the table above.
  EXPECT_EQ(touch.action, ask_none);
  EXPECT_TRUE(touch.player[0] & 0x02);
}

TEST(PelloInput, NothingHeldAcrossTheMenuCountsAsANewPress) {
  rig r;
  r.keys[SDL_SCANCODE_1] = true;
  r.press({SDL_GAMEPAD_BUTTON_START});
  // Marks everything as already held, as if the menu had just closed. Without it the Start key and
  // the pad's Start, both down here, would count as new presses on the first pass.
  r.memory.hold_all();
  const pass_input in = r.pass();
  EXPECT_EQ(in.start_presses[0], 0);
  r.keys[SDL_SCANCODE_1] = false;
  r.press({SDL_GAMEPAD_BUTTON_START}, false);
  // A pass with both up clears the held state, so the next push counts again.
  r.pass();
  r.keys[SDL_SCANCODE_1] = true;
  EXPECT_EQ(r.pass().start_presses[0], 1);
  // Both players asking in one pass: player 2's request is the one done.
  rig two;
  two.players[0].key[act_menu] = SDL_SCANCODE_A;
  two.keys[SDL_SCANCODE_A] = true;
  two.pads[1].present = true;
  two.pads[1].button[SDL_GAMEPAD_BUTTON_BACK] = true;
  two.pass();
  two.pads[1].button[SDL_GAMEPAD_BUTTON_BACK] = false;
  two.keys[SDL_SCANCODE_A] = false;
  // A pass with nothing held, so that the next one sees fresh pushes: A asks for the menu for
  // player 1, and player 2's Back with the left shoulder, going down together, asks for the render
  // scale.
  two.pass();
  two.keys[SDL_SCANCODE_A] = true;
  two.pads[1].button[SDL_GAMEPAD_BUTTON_BACK] = true;
  two.pads[1].button[SDL_GAMEPAD_BUTTON_LEFT_SHOULDER] = true;
  EXPECT_EQ(two.pass().action, ask_render_scale);
  // Both players' bindings are searched: A is player 1's menu key from above, and F belongs to
  // neither.
  EXPECT_TRUE(key_bound(two.players, SDL_SCANCODE_A));
  EXPECT_FALSE(key_bound(two.players, SDL_SCANCODE_F));
}
