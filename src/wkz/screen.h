// The second board's raster clock: how long a frame, a line and a pixel
// last, where the beam is now, and how long until it reaches a position.
// Three scheduler timers keep it in step: the start and end of vertical
// blanking and line 0. It draws nothing.
#pragma once
#include <cstdint>
#include <functional>

#include "wkz/scheduler.h"

namespace emu {

struct rect {
  int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

class screen {
 public:
  explicit screen(scheduler& s) : scheduler_(&s) {}

  void set_raw(uint32_t pixel_clock, int htotal, int hbend, int hbstart, int vtotal, int vbend, int vbstart);
  void start();
  void configure(int width, int height, const rect& visible, int64_t frame_period);

  int vpos() const;
  int hpos() const;
  attotime time_until_pos(int line, int pixel) const;
  attotime time_until_vblank_end() const;
  void vblank_begin(int);
  void vblank_end(int);
  void reset_partial_updates();

  int width() const { return width_; }
  int height() const { return height_; }
  const rect& visible_area() const { return visible_; }
  int64_t frame_period() const { return frame_period_; }
  int64_t scan_time() const { return scan_time_; }
  int64_t pixel_time() const { return pixel_time_; }
  int64_t vblank_period() const { return vblank_period_; }
  attotime vblank_start_time() const { return vblank_start_time_; }
  attotime scanline0_time() const { return scanline0_time_; }
  uint64_t frame_number() const { return frame_number_; }

  // Called at the end of each frame's blanking.
  std::function<void()> frame_callback;
  // Called with true when blanking starts and false when it ends.
  std::function<void(bool)> vblank_callback;

 private:
  int64_t elapsed() const;

  scheduler* scheduler_;
  int width_ = 0, height_ = 0;
  rect visible_;
  int64_t raw_frame_period_ = 0;
  int64_t frame_period_ = 0, scan_time_ = 0, pixel_time_ = 0, vblank_period_ = 0;
  attotime vblank_start_time_ = attotime::zero;
  attotime vblank_end_time_ = attotime::zero;
  attotime scanline0_time_ = attotime::zero;
  uint64_t frame_number_ = 0;
  timer* vblank_begin_timer_ = nullptr;
  timer* vblank_end_timer_ = nullptr;
  timer* scanline0_timer_ = nullptr;
};

}  // namespace emu
