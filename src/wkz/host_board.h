// The second board's host adapter: owns the board, the renderers, the patch
// sets and the queues between the emulation thread and the drawing thread.
// Only host.cpp, host_picture.cpp and the tests see it; the front end sees
// host::board.
#pragma once
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wkz/arcade.h"
#include "wkz/board.h"
#include "wkz/gpu/gpu_renderer.h"
#include "wkz/host.h"
#include "wkz/patches.h"
#include "wkz/romset.h"
#include "wkz/vertex3d.h"
#include "wkz/video/renderer.h"

namespace host {

class wkz_board final : public board {
 public:
  static constexpr const char* board_name = "WK-Z (Zorvak Pello)";
  // Frame packets waiting for the drawing thread beyond this are dropped,
  // oldest first.
  static constexpr size_t max_queued = 16;

  wkz_board(wkz::romset::result set, std::unique_ptr<wkz::gpu_renderer> gpu, const picture_options& options,
            bool interp);
  ~wkz_board() override;

  const char* name() const override { return board_name; }
  double frame_rate() const override { return frame_rate_; }
  int sample_rate() const override { return 44100; }
  bool start(const std::vector<uint8_t>& nvram) override;
  void reset() override;
  void run_frame(const uint8_t inputs[3]) override;
  uint64_t frame_count() const override { return frames_; }
  void set_game_options(const wkz::game_options& options) override;
  std::vector<uint8_t> nvram() const override;
  bool in_bios() const override { return in_bios_.load(); }
  std::vector<int> arcade_settings() const override;
  void set_arcade_settings(const std::vector<int>& values) override;
  void set_play_style(bool free_play, int64_t coin) override;
  int64_t saved_coin_setting() const override;
  void set_volumes(float music, float effects) override;
  bool picture(bool compose) override;
  bool smooth() const override;
  bool smooth_picture(std::string* log, double now) override;
  void set_fixed_clock(bool on) override { fixed_clock_.store(on); }
  void gpu_check_begin() override;
  int gpu_check(std::string* report) override;
  void gpu_give_up() override;
  void set_picture_options(const picture_options& options) override;
  SDL_GPUTexture* gpu_picture(int* w, int* h, uint64_t* generation) override;
  void gpu_presented(uint64_t generation) override;
  const uint32_t* cpu_picture(int* w, int* h) override;
  std::vector<uint32_t> screenshot(int* w, int* h) override;
  size_t queued_frames() const override;
  bool map_match_a() const override { return map_match_a_; }
  bool map_match_b() const override { return map_match_b_; }

  // For tests and the front end's diagnostics.
  wkz::board* machine() { return board_.get(); }
  // Queues a packet for the drawing side as the frame hook does.
  void queue_for_drawing(wkz::frame_packet packet, double time);
  uint64_t dropped_packets() const { return dropped_; }
  const wkz::cheat_options& cheats() const { return cheats_; }
  const wkz::patch_set& patches(int n) const { return sets_[n]; }
  int hold() const { return hold_; }
  double clock_period() const { return clock_period_; }
  double clock_frame() const { return clock_frame_; }

  // The map-matching hash of one 44 x 28 page at a VRAM offset.
  static uint32_t map_hash(const std::vector<uint8_t>& vram, uint32_t offset);

 private:
  void build_board();
  // The 3D-model capture holds both SH-2s on the hooked interpreter: it is
  // wanted only while the GPU renderer draws the 3D models (set on the
  // drawing thread), and attached or taken off between frames.
  void note_model3d_wanted();
  void keep_model3d();
  void frame_hook();
  void sound_out(int n, const float* left, const float* right);
  void boot_for_settings(std::vector<uint8_t>& nvram);
  void write_settings(std::vector<uint8_t>& nvram);
  // The picture path.
  void update_clock(uint64_t frame, double t);
  void cut_values(const wkz::frame_packet& p, double& d2, double& dn, double& d1, bool& d1_valid);
  void update_hold(double dn, double d1, bool d1_valid);
  void match_maps(const wkz::frame_packet& p);
  void reset_picture_state();
  void set_cpu_options();

  // identity
  wkz::game game_ = wkz::game::zkpello;
  bool interp_;
  wkz::romset::result set_;
  // machine
  std::unique_ptr<wkz::board> board_;
  std::unique_ptr<wkz::vertex3d> model3d_;
  uint64_t frames_ = 0;
  double frame_rate_ = 60.0;
  // pictures
  wkz::renderer renderer_;
  std::unique_ptr<wkz::gpu_renderer> gpu_, gpu_retired_;
  picture_options options_;
  bool options_dirty_ = true;
  bool map_match_a_ = false, map_match_b_ = false;
  // patches
  wkz::patch_set sets_[5];
  wkz::game_options game_options_;
  wkz::cheat_options cheats_;
  // the exchange with the drawing thread
  mutable std::mutex packet_mutex_;
  std::deque<wkz::frame_packet> packets_;
  std::deque<double> packet_times_;
  bool reset_seen_ = false;
  uint64_t dropped_ = 0;
  bool drop_logged_ = false;
  // the exchange of settings
  mutable std::mutex settings_mutex_;
  std::vector<int> settings_now_, settings_pending_;
  bool style_request_ = false, style_free_play_ = false;
  std::optional<std::array<uint8_t, 4>> saved_coin_;
  // atomics
  std::atomic<bool> in_bios_{true}, fixed_clock_{false}, volumes_dirty_{false}, booting_{false}, model3d_wanted_{false};
  std::atomic<uint32_t> volume_[2];
  // the coming frame's inputs
  uint8_t pad1_ = 0, pad2_ = 0, system_ = 0;
  std::vector<float> audio_buffer_;

  // the smooth-picture clock model
  double clock_frame_ = 0, clock_time_ = 0, clock_period_ = 1.0 / 60.0;
  bool clock_synced_ = false;
  double last_g_ = -1, lag_ = 1.25;
  uint64_t newest_frame_ = 0;
  double last_drawn_g_ = -1;
  bool smooth_active_ = false, fresh_packets_ = false;
  std::deque<wkz::frame_packet> history_;
  // the background hold
  int hold_ = 0;
  std::shared_ptr<std::vector<uint16_t>> latest_regs_, held_regs_;
  std::map<uint64_t, std::shared_ptr<std::vector<uint16_t>>> held_by_frame_;
  bool have_cut_values_ = false;
  std::vector<uint16_t> cut_regs_;
  std::vector<uint8_t> cut_rotation_;
  double cut_mean_x_ = 0, cut_mean_y_ = 0, cut_spread_ = 0;
  bool cut_d1_known_ = false;
  // the GPU check and timing
  bool check_armed_ = false;
  std::deque<wkz::frame_packet> check_packets_;
  double gpu_ms_total_ = 0;
  uint64_t gpu_ms_count_ = 0;
};

// The adapter over a loaded set and a GPU renderer (or none).
std::unique_ptr<wkz_board> make_wkz_board(wkz::romset::result set, std::unique_ptr<wkz::gpu_renderer> gpu,
                                          const picture_options& options, bool interp);

}  // namespace host
