/*
 * Converts between emulated time and beam position. configure derives the line, pixel and blanking
 * lengths from the frame period, and positions are then measured from vblank_start_time_, the
 * moment line max_y + 1 began. start must follow set_raw, because it allocates the timers and then
 * configures from the stored raw values. After that vblank_begin and reset_partial_updates re-arm
 * their own timers, and vblank_begin also leads to vblank_end.
 */
#include "wkz/screen.h"

namespace emu {

namespace {
constexpr int64_t ATTO = attotime::per_second;
}

void screen::set_raw(uint32_t pixel_clock, int htotal, int hbend, int hbstart, int vtotal, int vbend, int vbstart) {
  // Dividing first truncates the pixel to whole attoseconds, so the line is an exact multiple of
  // it; a zero clock gives a zero period.
  const int64_t line = pixel_clock ? int64_t(uint64_t(ATTO) / pixel_clock) * htotal : 0;
  raw_frame_period_ = line * vtotal;
  width_ = htotal;
  height_ = vtotal;
  visible_.min_x = hbend;
  visible_.max_x = (hbstart ? hbstart : htotal) - 1;
  visible_.min_y = vbend;
  visible_.max_y = vbstart - 1;
}

void screen::start() {
  vblank_begin_timer_ = scheduler_->timer_alloc([this](int p) { vblank_begin(p); }, "screen vblank_begin");
  vblank_end_timer_ = scheduler_->timer_alloc([this](int p) { vblank_end(p); }, "screen vblank_end");
  scanline0_timer_ = scheduler_->timer_alloc([this](int) { reset_partial_updates(); }, "screen scanline0");
  configure(width_, height_, visible_, raw_frame_period_);
  vblank_start_time_ = attotime::zero;
  vblank_end_time_ = attotime(0, vblank_period_);
}

void screen::configure(int width, int height, const rect& visible, int64_t frame_period) {
  width_ = width;
  height_ = height;
  visible_ = visible;
  frame_period_ = frame_period;
  scan_time_ = height > 0 ? frame_period / height : 0;
  const int32_t cells = int32_t(uint32_t(width) * uint32_t(height));
  pixel_time_ = cells != 0 ? frame_period / cells : 0;
  vblank_period_ = scan_time_ * (height - (visible.max_y + 1) + visible.min_y);
  if (!vblank_begin_timer_) return;  // not started yet

  if (elapsed() >= frame_period_)
    vblank_begin(0);
  else
    vblank_begin_timer_->adjust(time_until_pos(visible_.max_y + 1, 0));
  if (vpos() == 0) scanline0_time_ = scheduler_->time();
  scanline0_timer_->adjust(time_until_pos(0, 0));
}

// Attoseconds since blanking began, negative if that moment lies ahead, and held to one second
// either way so the value fits 64 bits.
int64_t screen::elapsed() const {
  const attotime now = scheduler_->time();
  if (now.is_never()) return ATTO;
  const attotime& v = vblank_start_time_;
  if (now >= v) {
    const attotime d = now - v;
    return d.seconds >= 1 ? ATTO : d.attoseconds;
  }
  const attotime d = v - now;
  return d.seconds >= 1 ? -ATTO : -d.attoseconds;
}

int screen::vpos() const {
  if (scan_time_ <= 0 || height_ <= 0) return 0;
  const int32_t lines = int32_t((elapsed() + pixel_time_ / 2) / scan_time_);
  return int((int64_t(lines) + visible_.max_y + 1) % height_);
}

int screen::hpos() const {
  if (scan_time_ <= 0 || pixel_time_ <= 0) return 0;
  int64_t t = elapsed() + pixel_time_ / 2;
  t -= scan_time_ * int32_t(t / scan_time_);
  return int(t / pixel_time_);
}

attotime screen::time_until_pos(int line, int pixel) const {
  if (height_ <= 0 || frame_period_ <= 0) return attotime::never;
  const int64_t v = ((int64_t(line) - (visible_.max_y + 1) + height_) % height_ + height_) % height_;
  int64_t target = v * scan_time_ + int64_t(pixel) * pixel_time_;
  const int64_t e = elapsed();
  // A position less than half a pixel ahead counts as reached, so a callback re-arming for its own
  // position waits a whole frame instead of firing again at once.
  if (target <= e + pixel_time_ / 2) target += frame_period_;
  if (target <= e) target += ((e - target) / frame_period_ + 1) * frame_period_;
  return attotime::from_attoseconds(target - e);
}

attotime screen::time_until_vblank_end() const {
  if (vblank_end_time_.is_never()) return attotime::never;
  const attotime now = scheduler_->time();
  if (now < vblank_end_time_) return vblank_end_time_ - now;
  const attotime next = vblank_end_time_ + attotime(0, frame_period_);
  if (next.is_never() || next < now) return next.is_never() ? attotime::never : attotime::zero;
  return next - now;
}

void screen::vblank_begin(int) {
  const attotime now = scheduler_->time();
  // Must be set before the re-arm below, which measures from it.
  vblank_start_time_ = now;
  vblank_end_time_ = now + attotime(0, vblank_period_);
  if (vblank_callback) vblank_callback(true);
  vblank_begin_timer_->adjust(time_until_pos(visible_.max_y + 1, 0));
  if (vblank_period_ != 0)
    vblank_end_timer_->adjust(time_until_vblank_end());
  else
    vblank_end(0);
}

void screen::vblank_end(int) {
  if (vblank_callback) vblank_callback(false);
  // Runs before the increment, so the callback still sees the old frame number.
  if (frame_callback) frame_callback();
  frame_number_ += 1;
}

void screen::reset_partial_updates() {
  scanline0_time_ = scheduler_->time();
  scanline0_timer_->adjust(time_until_pos(0, 0));
}

}  // namespace emu
