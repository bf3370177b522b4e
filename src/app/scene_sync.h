// Scene sync: how many pictures the 3D is shown behind the 2D, decided frame
// by frame, and whether the newest frame may be shown or must be held back.
#pragma once
#include <cstdint>

// What the scene sync reads and sets on the board and its video.
class scene_view {
 public:
  virtual ~scene_view() = default;
  virtual uint16_t word_a() = 0;                   // tile RAM word at 0x100A004
  virtual uint16_t word_b() = 0;                   // tile RAM word at 0x100A00C
  virtual uint8_t work_byte(uint32_t offset) = 0;  // work RAM
  virtual bool smoothing() = 0;
  virtual int delay() = 0;
  virtual float fraction() = 0;
  virtual void set_fraction(float f) = 0;
  virtual void set_delay(int delay, bool hard) = 0;
  virtual int polygons_shown() = 0;
  virtual int polygons_drawn() = 0;  // of the picture one behind the newest
  virtual bool newest_cut() = 0;
  // No in-between picture blends across the frame now shown.
  virtual void smooth_cut() {}
};

struct scene_sync {
  bool on = true;
  int delay = 0;
  bool blank_wait = false;
  float delay_value = 0;
  int steps = 0;
  int wait_count = 0;
  int shown = 0;
  int shown_before = 0;
  uint16_t word_a = 0;
  uint16_t word_b = 0;

  // True when the newest frame may be shown (and smoothed).
  bool update(scene_view& v);
};
