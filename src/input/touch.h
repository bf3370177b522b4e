// On-screen touch controls for player 1: a d-pad, G/P/K, Start and Menu.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

struct touch_button {
  float x = 0, y = 0, w = 0, h = 0;  // render coordinates
  int id = 0;                        // 0 up, 1 down, 2 left, 3 right, 4 G, 5 P, 6 K, 7 Start, 8 Menu
  bool circular = false;
  const char* label = nullptr;
};

enum touch_control_id : int {
  tc_up = 0,
  tc_down,
  tc_left,
  tc_right,
  tc_guard,
  tc_punch,
  tc_kick,
  tc_start,
  tc_menu,
  touch_control_count
};

// Whether SDL lists a real touch device (not its mouse and pen pseudo devices).
bool touch_screen_listed();
// Whether a finger event comes from a real touch device.
bool real_touch(SDL_TouchID id);
// Whether the controls are in use: the menu closed and the setting on (2), or
// auto (1) with a touch screen seen and no gamepad for player 1.
bool touch_controls_in_use(bool menu_open, int on_screen_controls, bool touch_seen, bool player1_has_pad);

struct touch_controls {
  struct finger_slot {
    SDL_FingerID finger = 0;
    int control = -1;
    bool active = false;
  };
  finger_slot fingers[10];
  int32_t held[touch_control_count] = {};
  bool start_tapped = false;
  bool menu_tapped = false;

  // Places the nine controls for the renderer's logical size (or output
  // size without a logical presentation); returns 9.
  static int layout(SDL_Renderer* renderer, touch_button out[touch_control_count]);
  // The same for a target of w by h.
  static int layout_for(float w, float h, touch_button out[touch_control_count]);
  // The control under a point, tried from the last to the first; -1 for none.
  static int hit(const touch_button* buttons, int count, float px, float py);

  // Follows one finger event (down: finger down or motion; else up or cancelled).
  void touch(SDL_Renderer* renderer, SDL_Window* window, const SDL_TouchFingerEvent& ev, bool down);
  // The same once the point is known in render coordinates of a w by h target.
  void touch_at(SDL_FingerID finger, bool down, float px, float py, float w, float h);
  void draw(SDL_Renderer* renderer) const;
  void release_all();

 private:
  void lift(finger_slot& slot);
};
