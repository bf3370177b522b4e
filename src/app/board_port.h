// What the application frame asks of the first board, in one place: the
// frame runs against this interface so that it can run a null board (the
// benchmark) and so that accessors the board doesn't offer yet have one
// place to change when they arrive.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/nvram.h"
#include "app/scene_sync.h"
#include "base/bitmap.h"
#include "tesk2/video/picture.h"
#include "tesk2/video/tesk2_video.h"

class tesk2a;
namespace tesk2_pic {
struct picture_desc;
}

// What the free camera asks of the board's video; each call first waits
// for the board's asynchronous drawing.
class freecam_view {
 public:
  virtual ~freecam_view() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void fly(float forward, float side, float up, float yaw, float pitch) = 0;
  virtual void reset() = 0;
  virtual float unit() = 0;  // the scene's distance unit
  virtual void find_fighters() = 0;
  virtual void set_pilot(std::function<void(tesk2_video::freecam_pilot_state&)> pilot) = 0;
};

class game_board {
 public:
  virtual ~game_board() = default;

  virtual void run_frame() = 0;
  virtual void render_wait() = 0;
  // Whether the frames run next finish their picture when they end (else
  // it waits until a picture shows it).
  virtual void set_draw(bool draw) = 0;
  // The newest picture into out (allocated to the picture's size); a board
  // without a picture gives a black one of the right size.
  virtual void render(bitmap_rgb32& out) = 0;
  virtual int picture_width() = 0;  // 496 + 2 x the widescreen side
  virtual int picture_height() { return 384; }
  int side() { return (picture_width() - 496) / 2; }

  // The picture path's calls; each first waits for the asynchronous drawing.
  // The board picture: its own bitmap, drawn at full quality or in between
  // the last two frames.
  virtual const bitmap_rgb32& render_picture() = 0;
  virtual const bitmap_rgb32& render_smooth_picture(float fraction) = 0;
  // Into the caller's pixels (pitch in pixels); render_async returns at once
  // and render_wait ends it.
  virtual void render_into(uint32_t* dst, uint64_t pitch) = 0;
  virtual void render_async(uint32_t* dst, uint64_t pitch) = 0;
  virtual void render_smooth(float fraction, uint32_t* dst, uint64_t pitch, bool async) = 0;
  virtual int render_scale() = 0;  // the scale the board draws at, 1..8
  virtual float aspect() = 0;      // the aspect last set
  // Edges smoothed after drawing (the "Low" antialiasing).
  virtual void set_low_antialiasing(bool on) { (void)on; }
  // "native" or "interpreted".
  virtual std::string i960_kind() { return "interpreted"; }

  // Interleaved 16-bit stereo at 44,100 Hz made since the last take.
  virtual std::vector<int16_t>& samples() = 0;
  virtual uint8_t* work_ram() = 0;
  virtual size_t work_ram_size() = 0;
  // The four active-low input ports: system, player 1, player 2, the fourth.
  virtual void set_ports(const uint8_t ports[4]) = 0;
  virtual nvram_image nvram() = 0;
  // A made fighter's cursor on the select screen hides the game picture.
  virtual bool select_hidden() { return false; }
  virtual scene_view& scene() = 0;
  // Motion smoothing and the free camera (a board without them has none).
  virtual void set_smooth(bool on) { (void)on; }
  // Deferred drawing: a frame's 3D waits until a picture shows it.
  virtual void set_deferred(bool on) { (void)on; }
  virtual freecam_view* freecam() { return nullptr; }
  // The description of the last picture drawn (none without the smoothing),
  // and that picture drawn again into the board picture (the newest one
  // when there is no description).
  using picture_desc_ptr = std::shared_ptr<tesk2_pic::picture_desc>;
  // The time of the last picture's 3D: its recorded frame, less what it
  // was blended back towards the one before; -2 without one.
  virtual double picture_moment() { return -2.0; }
  virtual picture_desc_ptr last_picture() { return nullptr; }
  virtual const bitmap_rgb32& redraw_picture(const picture_desc_ptr& kept) {
    (void)kept;
    return render_picture();
  }
  virtual uint64_t video_frame() { return 0; }
  // The changes of 3D RAM counted since the last take, taking them or not.
  virtual uint64_t take_3d_ram_changes() { return 0; }
  virtual uint64_t peek_3d_ram_changes() { return 0; }
  // The drawing of deferred pictures forced by RAM changes: total time, ms,
  // and count.
  struct deferred_drawing_total {
    double ms = 0;
    uint64_t n = 0;
  };
  virtual deferred_drawing_total deferred_drawing() { return {}; }
  // The total time spent waiting for the asynchronous drawing, ms.
  virtual double render_wait_ms() { return 0; }
  virtual void set_render_scale(int scale) { (void)scale; }
  // While *online_board is set (an online match's board) a new aspect
  // leaves the scenery culling at the match's, so that both sides run the
  // same program.
  virtual void set_aspect(float aspect) { (void)aspect; }
  const bool* online_board = nullptr;
  // Game assignment 0..6 of the settings block; -1 when it can't be read.
  virtual int assignment(int index) {
    (void)index;
    return -1;
  }
  virtual bool set_ring_width(int width) {
    (void)width;
    return false;
  }
  // Power-on: the board's memories as at switch-on (backup RAM included).
  virtual void power_on() {}
  // Puts a copy of the backup RAM (its size must match) and the 128 EEPROM bytes back.
  virtual void set_nvram(const std::vector<uint8_t>& backup, const uint8_t eeprom[128]) { (void)backup, (void)eeprom; }
  virtual void fight_cheats(int infinite_energy, bool one_hit_ko, bool no_time_limit, int ring_cheat, int brevan_bird) {
    (void)infinite_energy, (void)one_hit_ko, (void)no_time_limit, (void)ring_cheat, (void)brevan_bird;
  }

  // The GPU paths' calls; a board without a 3D unit declines them.
  // The picture taken apart: the 2D layers into parts, the 3D into dst or
  // drawn by the hook (tesk2_picture::render_parts).
  virtual bool render_parts(float fraction, uint32_t* dst, uint64_t pitch, bool async, tesk2_pic::picture_parts& parts,
                            const tesk2_pic::hook_fn* hook, bool sides_decline, bool cpu_copy) {
    (void)fraction, (void)dst, (void)pitch, (void)async, (void)parts, (void)hook, (void)sides_decline, (void)cpu_copy;
    return false;
  }
  // The board's 3D unit: the lists, memories and bench scenes for the GPU.
  virtual tesk2_video* video3d() { return nullptr; }
  // The 3D of the last picture as the CPU drew it (an in-between picture's
  // own), or none.
  virtual const bitmap_rgb32* picture_3d() { return video3d() ? video3d()->layer() : nullptr; }
};

// The first board itself.
std::unique_ptr<game_board> tesk2_board(tesk2a& board);
// A board that does nothing (for measuring the frame's own cost).
std::unique_ptr<game_board> null_board();
