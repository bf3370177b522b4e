/*
 * Puts a tesk2a board behind the game_board interface, and supplies a second implementation that
 * has no machine and shows black. The port forwards calls to the board and lends out two small
 * views, one for scene timing and one for the free camera, which hold the same board reference.
 * Many calls run render_wait() before they touch the 3D unit or the picture, because drawing can
 * be started asynchronously through render_async(). Pictures, memories and samples are mostly
 * handed out as references or pointers into the board, so later calls can change what they show.
 */
#include "app/board_port.h"

#include <algorithm>
#include <cstring>

#include "tesk2/tesk2a.h"

namespace {

// The scene sync over the board's 3D unit.
class tesk2_scene : public scene_view {
 public:
  explicit tesk2_scene(tesk2a& b) : b_(b) {}
  // Reads as 0 until tile_ram has more than 0x5002 entries, so the scene can be polled before the
  // memory has been sized. word_b() and work_byte() guard their reads the same way.
  uint16_t word_a() override { return b_.tile_ram.size() > 0x5002 ? b_.tile_ram[0x5002] : 0; }
  uint16_t word_b() override { return b_.tile_ram.size() > 0x5006 ? b_.tile_ram[0x5006] : 0; }
  uint8_t work_byte(uint32_t offset) override { return offset < b_.work_ram.size() ? b_.work_ram[offset] : 0; }
  bool smoothing() override {
    b_.render_wait();
    return b_.video3d && b_.video3d->smooth_on != 0;
  }
  // Without a 3D unit this gives the last value passed to set_delay(), or 0 if there was none.
  int delay() override { return b_.video3d ? int(b_.video3d->delay) : delay_; }
  float fraction() override { return b_.video3d ? b_.video3d->delay_fraction : 0.0f; }
  void set_fraction(float f) override {
    b_.render_wait();
    if (b_.video3d) b_.video3d->delay_fraction = f;
  }
  void set_delay(int d, bool hard) override {
    b_.render_wait();
    // Kept even when there is a 3D unit, so delay() still has an answer if the unit is absent
    // later.
    delay_ = d;
    if (b_.video3d) b_.video3d->set_delay(d, hard);
  }
  int polygons_shown() override {
    b_.render_wait();
    return b_.video3d ? b_.video3d->polygons_shown() : 0;
  }
  int polygons_drawn() override {
    b_.render_wait();
    return b_.video3d ? b_.video3d->polygons_drawn(1) : 0;
  }
  bool newest_cut() override {
    b_.render_wait();
    // The unit is asked about a cut only while smoothing is on; with smoothing off the answer is
    // false.
    return b_.video3d && b_.video3d->smooth_on && b_.video3d->newest_cut();
  }
  void smooth_cut() override {
    b_.render_wait();
    if (b_.video3d) b_.video3d->smooth_cut();
  }

 private:
  tesk2a& b_;
  int delay_ = 0;
};

// Unlike tesk2_scene, this view uses video3d without testing it, so the board must have its 3D
// unit before the view is used.
class tesk2_freecam : public freecam_view {
 public:
  explicit tesk2_freecam(tesk2a& b) : b_(b) {}
  void start() override {
    b_.render_wait();
    b_.video3d->freecam_start();
  }
  void stop() override {
    b_.render_wait();
    b_.video3d->freecam_stop();
  }
  void fly(float forward, float side, float up, float yaw, float pitch) override {
    b_.render_wait();
    b_.video3d->freecam_fly(forward, side, up, yaw, pitch);
  }
  void reset() override {
    b_.render_wait();
    b_.video3d->freecam_reset();
  }
  float unit() override { return b_.video3d->freecam_unit; }
  void find_fighters() override { b_.freecam_fighters(); }
  // The function is moved into the 3D unit and stays there until replaced, so whatever it captures
  // must live that long. Passing an empty function leaves no pilot set.
  void set_pilot(std::function<void(tesk2_video::freecam_pilot_state&)> pilot) override {
    b_.render_wait();
    b_.video3d->freecam_pilot = std::move(pilot);
  }

 private:
  tesk2a& b_;
};

class tesk2_port : public game_board {
 public:
  // Both views are bound to the same board as the port and live inside it, so references from
  // scene() and freecam() end with the port.
  explicit tesk2_port(tesk2a& b) : b_(b), scene_(b), freecam_(b) {}

  void run_frame() override { b_.run_frame(); }
  void render_wait() override { b_.render_wait(); }
  void set_draw(bool draw) override { b_.draw_flag = draw ? 1 : 0; }
  void render(bitmap_rgb32& out) override {
    // The board keeps its own picture and the caller gets a copy, which later drawing does not
    // alter. The copy is reallocated only when the size differs, so a steady picture size costs no
    // allocation.
    const bitmap_rgb32& p = b_.render(true);
    if (!p.pixels || p.width <= 0 || p.height <= 0) {
      // Nothing drawn: black at the picture's size.
      const int w = picture_width(), h = picture_height();
      if (out.width != w || out.height != h) out.allocate(w, h);
      for (int y = 0; y < h; ++y) std::fill(out.row(y), out.row(y) + w, 0xFF000000u);
      return;
    }
    if (out.width != p.width || out.height != p.height) out.allocate(p.width, p.height);
    // Rows are copied one at a time, 4 bytes a pixel, because the two bitmaps may have different
    // pitches.
    for (int y = 0; y < p.height; ++y) std::memcpy(out.row(y), p.row(y), size_t(p.width) * 4);
  }
  // ext() counts twice: a value of 67 gives 496 + 134 = 630. The render scale is not part of this
  // width.
  int picture_width() override { return b_.pic ? 496 + 2 * b_.pic->ext() : 496; }
  const bitmap_rgb32& render_picture() override { return b_.render(true); }
  const bitmap_rgb32& render_smooth_picture(float fraction) override {
    // The wait comes first because the target is the board's own picture, which an earlier draw
    // may still be filling. The last argument asks for a synchronous draw, and the returned
    // reference shows whatever is drawn there next.
    b_.render_wait();
    bitmap_rgb32& p = b_.pic->picture;
    b_.render_smooth(fraction, p.pixels, uint64_t(p.pitch), false);
    return p;
  }
  void render_into(uint32_t* dst, uint64_t pitch) override { b_.render_into(dst, pitch, true); }
  void render_async(uint32_t* dst, uint64_t pitch) override { b_.render_async(dst, pitch); }
  void render_smooth(float fraction, uint32_t* dst, uint64_t pitch, bool async) override {
    b_.render_smooth(fraction, dst, pitch, async);
  }
  int render_scale() override { return b_.pic ? b_.pic->render_scale() : 1; }
  float aspect() override { return aspect_; }
  void set_low_antialiasing(bool on) override {
    b_.render_wait();
    // With no pic the setting is dropped, not remembered for later.
    if (b_.pic) b_.pic->edge_smoothing = on ? 1 : 0;
  }
  // After a rebuild that failed the runtime has no code: the interpreter runs.
  std::string i960_kind() override { return b_.has_native() ? "native" : "interpreted"; }
  std::vector<int16_t>& samples() override { return b_.samples; }
  uint8_t* work_ram() override { return b_.work_ram.data(); }
  size_t work_ram_size() override { return b_.work_ram.size(); }
  // The order is fixed: system, player 1, player 2, then in0.
  void set_ports(const uint8_t ports[4]) override {
    b_.system_in = ports[0];
    b_.player_in[0] = ports[1];
    b_.player_in[1] = ports[2];
    b_.in0 = ports[3];
  }
  nvram_image nvram() override {
    nvram_image n;
    // The backup pointer leads to the board's live memory, while the EEPROM is a snapshot held in
    // eeprom_ that the next nvram() call overwrites. ranking_text captures this port, so it must
    // not be called after the port is gone.
    n.backup = b_.backup_ram.data();
    n.backup_size = b_.backup_ram.size();
    std::memcpy(eeprom_, b_.eeprom.data, sizeof eeprom_);
    n.eeprom = eeprom_;
    n.ranking_counter = b_.rank_changes;
    n.ranking_text = [this] { return b_.ranking_names(); };
    return n;
  }
  bool select_hidden() override { return b_.random_select_hidden(); }
  scene_view& scene() override { return scene_; }
  void set_smooth(bool on) override {
    b_.render_wait();
    b_.video3d->set_smooth(on);
  }
  void set_deferred(bool on) override {
    b_.render_wait();
    b_.video3d->defer_drawing(on);
  }
  freecam_view* freecam() override { return &freecam_; }
  picture_desc_ptr last_picture() override {
    b_.render_wait();
    return b_.pic->last_desc;
  }
  double picture_moment() override {
    b_.render_wait();
    const auto& d = b_.pic->last_desc;
    // -2 means there is no moment to report. It stays apart from real results, since even frame 0
    // with fraction 0 gives -1.
    if (!d || !d->moment.to) return -2.0;
    // The result lies between the frame before the target and the target itself: frame 100 with
    // fraction 0.25 gives 99.25. Without a from side the fraction counts as 1, which gives exactly
    // 100.
    const double f = d->moment.from ? double(d->moment.fraction) : 1.0;
    return double(d->moment.to->frame) - 1 + f;
  }
  const bitmap_rgb32& redraw_picture(const picture_desc_ptr& kept) override {
    // With no kept description this falls back to an ordinary render. Otherwise the kept one is
    // drawn over the board's current picture, so earlier references to that bitmap see the redrawn
    // image.
    if (!kept) return b_.render(true);
    b_.render_wait();
    bitmap_rgb32& p = b_.pic->picture;
    b_.redraw_into(*kept, p.pixels, uint64_t(p.pitch));
    return p;
  }
  uint64_t video_frame() override { return b_.frame_count; }
  uint64_t take_3d_ram_changes() override {
    // Taking the count also clears it, so each change is reported to one taker;
    // peek_3d_ram_changes() reads it without that effect.
    const uint64_t n = b_.ram_change_count;
    b_.ram_change_count = 0;
    return n;
  }
  uint64_t peek_3d_ram_changes() override { return b_.ram_change_count; }
  deferred_drawing_total deferred_drawing() override { return {b_.deferred_ms, b_.deferred_draws}; }
  double render_wait_ms() override { return b_.render_wait_ms; }
  int assignment(int index) override {
    // Only 0 to 6 reach the cast to game_assignment; other values give -1.
    if (index < 0 || index > 6) return -1;
    return b_.assignment(tesk2a::game_assignment(index));
  }
  bool set_ring_width(int width) override { return b_.set_ring_width(width); }
  void power_on() override { b_.power_on(); }
  void set_nvram(const std::vector<uint8_t>& backup, const uint8_t eeprom[128]) override {
    b_.render_wait();
    // A backup of another size is ignored, but the EEPROM is still replaced. The array parameter
    // is really a pointer, so the caller must supply all the bytes.
    if (backup.size() == b_.backup_ram.size()) std::copy(backup.begin(), backup.end(), b_.backup_ram.begin());
    std::memcpy(b_.eeprom.data, eeprom, sizeof b_.eeprom.data);
  }
  void set_render_scale(int scale) override { b_.set_render_scale(scale); }
  void set_aspect(float aspect) override {
    // online_board may be null. The second argument is 2 only when it is set and what it points to
    // is true, and -1 otherwise.
    b_.set_aspect(aspect, online_board && *online_board ? 2 : -1);
    // aspect() returns this stored request; nothing is read back from the board.
    aspect_ = aspect;
  }
  void fight_cheats(int infinite_energy, bool one_hit_ko, bool no_time_limit, int ring_cheat,
                    int brevan_bird) override {
    b_.fight_cheats(infinite_energy, one_hit_ko, no_time_limit, ring_cheat, brevan_bird);
  }
  bool render_parts(float fraction, uint32_t* dst, uint64_t pitch, bool async, tesk2_pic::picture_parts& parts,
                    const tesk2_pic::hook_fn* hook, bool sides_decline, bool cpu_copy) override {
    return b_.render_parts(fraction, dst, pitch, async, parts, hook, sides_decline, cpu_copy);
  }
  tesk2_video* video3d() override { return b_.video3d.get(); }
  const bitmap_rgb32* picture_3d() override {
    b_.render_wait();
    // The picture's last layer is preferred, with the 3D unit's own layer used when there is none.
    // The board keeps ownership of either.
    return b_.pic->last_layer ? b_.pic->last_layer : b_.video3d->layer();
  }

 private:
  tesk2a& b_;
  tesk2_scene scene_;
  tesk2_freecam freecam_;
  uint8_t eeprom_[128] = {};
  float aspect_ = 1.3333334f;  // the picture's own at power-on
};

// Gives constant answers and ignores settings, so callers need no test for a missing scene.
class null_scene : public scene_view {
 public:
  uint16_t word_a() override { return 0; }
  uint16_t word_b() override { return 0; }
  uint8_t work_byte(uint32_t) override { return 0; }
  bool smoothing() override { return false; }
  int delay() override { return 0; }
  float fraction() override { return 0; }
  void set_fraction(float) override {}
  void set_delay(int, bool) override {}
  int polygons_shown() override { return 0; }
  int polygons_drawn() override { return 0; }
  bool newest_cut() override { return false; }
};

// Lets the program run without a board: frames are counted, pictures are black, and the memories
// exist so that pointers and sizes from them are usable. samples() stays empty unless the caller
// adds to it.
class null_port : public game_board {
 public:
  void run_frame() override { ++frames_; }
  void render_wait() override {}
  void set_draw(bool) override {}
  void render(bitmap_rgb32& out) override { black(out); }
  int picture_width() override { return 496; }
  const bitmap_rgb32& render_picture() override {
    black(picture_);
    return picture_;
  }
  const bitmap_rgb32& render_smooth_picture(float) override { return render_picture(); }
  void render_into(uint32_t* dst, uint64_t pitch) override { fill(dst, pitch); }
  void render_async(uint32_t* dst, uint64_t pitch) override { fill(dst, pitch); }
  void render_smooth(float, uint32_t* dst, uint64_t pitch, bool) override { fill(dst, pitch); }
  int render_scale() override { return scale_; }
  float aspect() override { return aspect_; }
  // Keeps the scale within 1 to 8: 0 and -3 become 1, 12 becomes 8. The picture sizes below are
  // multiplied by it.
  void set_render_scale(int scale) override { scale_ = scale < 2 ? 1 : std::min(scale, 8); }
  void set_aspect(float aspect) override { aspect_ = aspect; }
  std::vector<int16_t>& samples() override { return samples_; }
  uint8_t* work_ram() override { return ram_.data(); }
  size_t work_ram_size() override { return ram_.size(); }
  void set_ports(const uint8_t*) override {}
  nvram_image nvram() override {
    // Both pointers lead to live memory here, unlike the EEPROM snapshot in tesk2_port. The
    // ranking fields keep their defaults.
    nvram_image n;
    n.backup = backup_.data();
    n.backup_size = backup_.size();
    n.eeprom = eeprom_;
    return n;
  }
  scene_view& scene() override { return scene_; }
  uint64_t video_frame() override { return frames_; }
  // As the board's: the memories cleared, the backup RAM erased.
  void power_on() override {
    // Only the memories are reset; the frame count, scale and aspect carry on. The backup RAM and
    // EEPROM start as zeros when the object is made and hold 0xFF only after this call.
    std::fill(ram_.begin(), ram_.end(), 0);
    std::fill(backup_.begin(), backup_.end(), 0xFF);
    std::fill(std::begin(eeprom_), std::end(eeprom_), 0xFF);
  }
  void set_nvram(const std::vector<uint8_t>& backup, const uint8_t eeprom[128]) override {
    // Requiring the same size keeps backup_size constant for holders of an nvram_image.
    if (backup.size() == backup_.size()) backup_ = backup;
    std::memcpy(eeprom_, eeprom, sizeof eeprom_);
  }

 private:
  void black(bitmap_rgb32& out) {
    const int w = 496 * scale_, h = 384 * scale_;
    // A bitmap that already has the right size is left untouched, so the fill happens only after
    // an allocation, such as the first call or a change of scale.
    if (out.width == w && out.height == h) return;
    out.allocate(w, h);
    for (int y = 0; y < h; ++y) std::fill(out.row(y), out.row(y) + w, 0xFF000000u);
  }
  void fill(uint32_t* dst, uint64_t pitch) {
    // pitch counts pixels, not bytes, since it is added to a uint32_t pointer. At scale 2 this
    // fills 768 rows of 992 pixels, and anything between 992 and the pitch is left alone.
    for (int y = 0; y < 384 * scale_; ++y)
      std::fill(dst + size_t(y) * pitch, dst + size_t(y) * pitch + 496 * scale_, 0xFF000000u);
  }

  uint64_t frames_ = 0;
  int scale_ = 1;
  float aspect_ = 1.3333334f;
  bitmap_rgb32 picture_;
  std::vector<int16_t> samples_;
  std::vector<uint8_t> ram_ = std::vector<uint8_t>(0x100000, 0);
  std::vector<uint8_t> backup_ = std::vector<uint8_t>(0x4000, 0);
  uint8_t eeprom_[128] = {};
  null_scene scene_;
};

}  // namespace

// The port keeps a reference and does not own the board, so the board must outlive the returned
// object.
std::unique_ptr<game_board> tesk2_board(tesk2a& board) { return std::make_unique<tesk2_port>(board); }
std::unique_ptr<game_board> null_board() { return std::make_unique<null_port>(); }
