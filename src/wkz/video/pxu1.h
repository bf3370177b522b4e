// The board's model of the PXU1 sprite processor: its VRAM, registers and two
// framebuffers, the swap and erase at vertical blank, and the command-list
// walk that records what would be drawn. It draws nothing itself: the
// renderers draw the recorded events from the frame packets.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wkz/video/frame_packet.h"

namespace wkz {

class pxu1 {
 public:
  // What the device needs of the board's scheduler: one timer, allocated at
  // start and armed after every list walk with the walk's cost in master SH-2
  // cycles. The board implements it over its scheduler (a clock of 0 means
  // the timer never fires).
  class scheduler_link {
   public:
    virtual ~scheduler_link() = default;
    // Allocates a timer named `name`, not armed, whose expiry calls `fire`
    // with the parameter it was armed with.
    virtual void timer_alloc(std::function<void(int)> fire, const char* name) = 0;
    // Arms (or moves) that timer to fire `cycles` master cycles from now,
    // with parameter 0 and no period.
    virtual void adjust_after_cycles(uint64_t cycles) = 0;
  };

  static constexpr uint32_t vram_bytes = pxu1_vram_bytes;
  static constexpr uint32_t fb_entries = 0x80000;

  enum reg : int {
    tv_mode = 0,
    fb_control = 1,
    plot_trigger = 2,
    erase_colour_reg = 3,
    erase_top_left = 4,
    erase_bottom_right = 5,
    end_status = 8,
    last_command_reg = 9,
    current_command_reg = 10,
    mode_status = 11,
  };

  explicit pxu1(scheduler_link& scheduler);
  // Over a board scheduler with timer_alloc(callback(int), name) giving a
  // timer (pointer or reference) with adjust(delay, param, period), and a
  // function from master cycles to the scheduler's time type (which has a
  // `never`).
  template <class Scheduler, class CyclesToTime>
  pxu1(Scheduler& scheduler, CyclesToTime cycles_to_time);

  void start();

  uint16_t regs_r(uint32_t offset) const;
  void regs_w(uint32_t offset, uint16_t data, uint16_t mask);
  uint32_t fb_r(uint32_t word, uint32_t mask) const;
  void fb_w(uint32_t word, uint32_t data, uint32_t mask);

  // The step at the vertical-blank line of every frame.
  void video_update();

  // Adds a text to `notes` unless it is there already.
  void note(const std::string& text);

  std::vector<uint8_t> vram;  // byte n = the CPU's byte at VRAM offset n
  uint16_t registers[16] = {};
  std::vector<uint16_t> framebuffers[2];
  bool recording = false;
  std::vector<pxu1_event> events;  // taken by the board's capture
  // Called with each draw event when its walk ends (the 3D-model capture).
  std::function<void(pxu1_event&)> geometry_hook;
  std::vector<std::string> notes;

  int32_t fb_mode = -1;
  int32_t double_interlace = -1;
  int32_t display_fb = 0;
  int32_t draw_fb = 1;
  bool swap_requested = false;
  bool erase_pending = false;  // the board sets it after the last visible line
  uint16_t erase_colour = 0;
  uint16_t last_command = 0;
  uint16_t current_command = 0;
  int32_t sys_clip_right = 0, sys_clip_bottom = 0;
  int32_t user_clip_left = 0, user_clip_top = 0, user_clip_right = 512, user_clip_bottom = 256;
  int32_t local_x = 0, local_y = 0;

  void set_framebuffer_config();
  void clear_framebuffer(int fb);
  void change_framebuffers();
  void process_list();

 private:
  pxu1_event& record(uint8_t kind, int framebuffer);

  template <class Scheduler, class CyclesToTime>
  class link_for;

  std::unique_ptr<scheduler_link> own_link_;
  scheduler_link& scheduler_;
  bool timer_made_ = false;
};

template <class Scheduler, class CyclesToTime>
class pxu1::link_for final : public pxu1::scheduler_link {
  template <class T>
  static T* address(T* p) {
    return p;
  }
  template <class T>
  static T* address(T& r) {
    return &r;
  }
  using timer_ptr = decltype(address(std::declval<Scheduler&>().timer_alloc(std::function<void(int)>(), "")));
  using time = decltype(std::declval<CyclesToTime&>()(uint64_t(0)));

 public:
  link_for(Scheduler& s, CyclesToTime f) : s_(s), f_(std::move(f)) {}
  void timer_alloc(std::function<void(int)> fire, const char* name) override {
    timer_ = address(s_.timer_alloc(std::move(fire), name));
  }
  void adjust_after_cycles(uint64_t cycles) override {
    if (timer_) timer_->adjust(f_(cycles), 0, time::never);
  }

 private:
  Scheduler& s_;
  CyclesToTime f_;
  timer_ptr timer_ = nullptr;
};

template <class Scheduler, class CyclesToTime>
pxu1::pxu1(Scheduler& scheduler, CyclesToTime cycles_to_time)
    : vram(vram_bytes, 0),
      own_link_(std::make_unique<link_for<Scheduler, CyclesToTime>>(scheduler, std::move(cycles_to_time))),
      scheduler_(*own_link_) {
  framebuffers[0].assign(fb_entries, 0);
  framebuffers[1].assign(fb_entries, 0);
}

}  // namespace wkz
