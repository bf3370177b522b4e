// The adapter's drawing side: frame packets into pictures on the GPU
// renderer or the software one, smooth in-between pictures on the display's
// clock, the background hold, the GPU check and give-up, and map matching.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "wkz/host_board.h"

namespace host {

namespace {

bool env_set(const char* name) { return std::getenv(name) != nullptr; }
// The variable is looked up once, on the first call; setting it later in the run has no effect.
bool gpu_times() {
  static const bool on = env_set("WKZ_GPU_TIMES");
  return on;
}

// Callers compare a packet's sizes with these two before indexing, so a short packet is skipped,
// not read past its end.
constexpr size_t reg_words = 256;
constexpr size_t vram_bytes = 0x80000;
// The PXU2 register words the hold keeps (scrolls and zooms of the planes).
constexpr size_t held_first = 56, held_count = 24;

// Sign-extends the low 11 bits, so that differences wrap at 2048: a scroll going from 2 to 2046
// gives 2044, which becomes -4, a small step back and not a huge jump.
int32_t sext11(int32_t v) { return int32_t(uint32_t(v) << 21) >> 21; }

// Reads a big-endian long. The mask wraps the offset at 512 KB and aligns it to 4, so v must hold
// at least vram_bytes; cut_values checks that first.
uint32_t vram32(const std::vector<uint8_t>& v, uint32_t o) {
  o &= 0x7FFFC;
  return (uint32_t(v[o]) << 24) | (uint32_t(v[o + 1]) << 16) | (uint32_t(v[o + 2]) << 8) | v[o + 3];
}

// Works on a copy, so the packet itself keeps its real registers. Only words 56 to 79 are
// replaced; if either register set is too short for them, the copy comes back unchanged.
wkz::frame_packet with_held(const wkz::frame_packet& p, const std::vector<uint16_t>& held) {
  wkz::frame_packet copy = p;
  if (copy.pxu2_regs.size() >= held_first + held_count && held.size() >= held_first + held_count)
    for (size_t i = 0; i < held_count; ++i) copy.pxu2_regs[held_first + i] = held[held_first + i];
  return copy;
}

}  // namespace

// FNV-1a's constants and order (xor, then multiply), but fed one 16-bit cell at a time. Another
// order or cell size would change every hash and break the constants in match_maps.
uint32_t wkz_board::map_hash(const std::vector<uint8_t>& vram, uint32_t offset) {
  uint32_t h = 0x811C9DC5u;
  for (uint32_t row = 0; row < 28; ++row)
    for (uint32_t cell = 0; cell < 44; ++cell) {
      // A row is 128 bytes, or 64 cells, of which the first 44 are hashed. The mask wraps within
      // 512 KB, so the vector must be at least that long.
      const uint32_t o = (offset + row * 128 + cell * 2) & 0x7FFFE;
      h ^= uint32_t((vram[o] << 8) | vram[o + 1]);
      h *= 16777619u;
    }
  return h;
}

void wkz_board::match_maps(const wkz::frame_packet& p) {
  if (p.pxu2_regs.size() < reg_words || p.pxu2_vram.size() < vram_bytes) {
    map_match_a_ = map_match_b_ = false;
    return;
  }
  const uint16_t planes = p.pxu2_regs[16];
  // The low six bits of the register pick one of 64 pages of 8192 bytes, which together span the
  // 512 KB: a value of 3 gives offset 24576.
  auto page = [&](size_t word) { return map_hash(p.pxu2_vram, uint32_t(p.pxu2_regs[word] & 0x3F) * 8192); };
  map_match_a_ = (planes & 4) && page(34) == 0x00405713u;
  map_match_b_ = (planes & 1) && page(32) == 0x83A5903Fu;
  static const bool log = env_set("ZK2_PELLO_MAPHASH");
  if (log)
    std::fprintf(stderr, "maphash %llu %08x %08x %08x %08x\n", (unsigned long long)p.frame,
                 (planes & 1) ? page(32) : 0u, (planes & 2) ? page(34) : 0u, (planes & 4) ? page(36) : 0u,
                 (planes & 8) ? page(38) : 0u);
}

void wkz_board::reset_picture_state() {
  if (gpu_) gpu_->reset();
  clock_frame_ = 0;
  clock_time_ = 0;
  clock_period_ = 1.0 / 60.0;
  // Makes the next update_clock jump straight to its packet's frame number instead of easing
  // towards it from the old count.
  clock_synced_ = false;
  last_g_ = -1;
  lag_ = 1.25;
  newest_frame_ = 0;
  last_drawn_g_ = -1;
  history_.clear();
  smooth_active_ = false;
  check_packets_.clear();
}

// Follows the packets' arrival times with a smoothed clock: between calls it predicts the frame
// number from the elapsed time and the period, then corrects itself a little towards the real one.
// Jitter in arrival therefore hardly moves the pictures.
void wkz_board::update_clock(uint64_t frame, double t) {
  const double c = double(frame);
  const double predicted = (t - clock_time_) / clock_period_ + clock_frame_;
  // More than 3 frames off is taken as a break and not as jitter: position and time are set anew,
  // while the learned period stays.
  if (!clock_synced_ || std::fabs(c - predicted) > 3) {
    clock_frame_ = c;
    clock_time_ = t;
    clock_synced_ = true;
  } else {
    // A packet one frame ahead of the prediction moves the clock by 0.03 frame and shortens the
    // period by 0.06%, so the clock also runs slightly faster from then on. The clamp keeps it
    // between 45 and 75 frames a second.
    clock_frame_ = predicted + 0.03 * (c - predicted);
    clock_time_ = t;
    clock_period_ *= 1 - 0.0006 * (c - predicted);
    clock_period_ = std::min(std::max(clock_period_, 1.0 / 75.0), 1.0 / 45.0);
  }
  newest_frame_ = frame;
}

// Measures how far this packet moved from the values stored by earlier ones, then stores its own.
// It must see each packet once and in order, since the comparison and the update happen in the
// same call.
void wkz_board::cut_values(const wkz::frame_packet& p, double& d2, double& dn, double& d1, bool& d1_valid) {
  d2 = dn = d1 = 0;
  d1_valid = false;
  // dn: the planes' scrolls and zooms.
  double dn_now = 0;
  // Compared only while word 16, the plane enables, is unchanged; otherwise dn stays 0.
  if (p.pxu2_regs.size() >= reg_words && cut_regs_.size() >= reg_words && p.pxu2_regs[16] == cut_regs_[16]) {
    for (size_t w : {56u, 58u, 64u, 66u, 72u, 73u, 74u, 75u}) {
      const int32_t delta = sext11(int32_t(p.pxu2_regs[w]) - int32_t(cut_regs_[w]));
      // The largest single change counts, not the sum. A step of 96 gives exactly 2, so
      // update_hold's test for more than 2 needs at least 97.
      dn_now = std::max(dn_now, std::fabs(double(delta)) / 48.0);
    }
  }
  // d2: the rotation parameter table's first values.
  bool rotation = false;
  std::vector<uint8_t> table;
  double d2_now = 0;
  if (p.pxu2_vram.size() >= vram_bytes && p.pxu2_regs.size() >= reg_words && (p.pxu2_regs[16] & 0x10)) {
    rotation = true;
    const uint32_t base = (uint32_t(p.pxu2_regs[94] & 7) << 17) + uint32_t(p.pxu2_regs[95] & 0xFFBF) * 2;
    table.resize(32);
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t w = vram32(p.pxu2_vram, base + 4 * i);
      for (int k = 0; k < 4; ++k) table[4 * i + uint32_t(k)] = uint8_t(w >> (24 - 8 * k));
    }
    if (cut_rotation_.size() == table.size())
      for (uint32_t i = 0; i < 8; ++i) {
        // Reads entry k as signed 16.16 fixed point, high byte first: 00 01 80 00 is 1.5.
        auto value = [](const std::vector<uint8_t>& t, uint32_t k) {
          const int32_t v = int32_t((uint32_t(t[4 * k]) << 24) | (uint32_t(t[4 * k + 1]) << 16) |
                                    (uint32_t(t[4 * k + 2]) << 8) | t[4 * k + 3]);
          return double(v) / 65536.0;
        };
        const double delta = std::fabs(value(table, i) - value(cut_rotation_, i));
        // The first three entries weigh far less than the other five: a change of 64 in the former
        // or of 0.25 in the latter each adds 1.
        d2_now += i < 3 ? delta / 64.0 : delta * 4.0;
      }
  }
  // d1: the PXU1 layer's corners, from the newest event with a VRAM copy.
  const wkz::pxu1_event* newest = nullptr;
  // Later events overwrite earlier ones, so the last event with a copy wins.
  for (const wkz::pxu1_event& e : p.events)
    if (e.vram) newest = &e;
  double mean_x = 0, mean_y = 0, spread = 0;
  bool d1_now_valid = false;
  if (newest) {
    const std::vector<uint8_t>& v = *newest->vram;
    std::vector<std::pair<int, int>> points;
    for (const wkz::command_record& c : newest->commands) {
      const uint32_t at = c.address & 0x7FFFC;
      // The low four bits of the command's second byte. A record beyond the copy gets type 0 and
      // is skipped like the other types.
      const int type = v.size() > at + 1 ? v[at + 1] & 15 : 0;
      if (type != 2 && type != 4) continue;
      for (uint32_t k = 0; k < 4; ++k) {
        // Four corners follow from byte 12 of the command, each a signed 16-bit x and then y.
        const uint32_t f = (c.address + 12 + 4 * k) & 0x7FFFC;
        if (f + 3 >= v.size()) continue;
        points.emplace_back(int16_t((v[f] << 8) | v[f + 1]), int16_t((v[f + 2] << 8) | v[f + 3]));
      }
    }
    // Forty points are ten complete commands. With fewer, the mean and spread aren't used and d1
    // is not valid.
    if (points.size() >= 40) {
      const double n = double(points.size());
      for (const auto& [x, y] : points) {
        mean_x += x;
        mean_y += y;
      }
      mean_x /= n;
      mean_y /= n;
      // Spread is the mean distance from the centre, horizontal plus vertical, so it changes when
      // the layer grows or shrinks even if its centre stays put.
      for (const auto& [x, y] : points) spread += std::fabs(x - mean_x) + std::fabs(y - mean_y);
      spread /= n;
      d1_now_valid = true;
    }
  }
  double d1_now = 0;
  // A centre moved by 12 in both x and y gives 1, and so does a spread changed by 8.
  if (d1_now_valid && cut_d1_known_)
    d1_now = (std::fabs(mean_x - cut_mean_x_) + std::fabs(mean_y - cut_mean_y_)) / 24.0 +
             std::fabs(spread - cut_spread_) / 8.0;
  const bool d1_now_usable = d1_now_valid && cut_d1_known_;
  // The flag is set below, after this test, so the packet that first sets it still reports zeros.
  if (have_cut_values_) {
    dn = dn_now;
    d2 = d2_now;
    d1 = d1_now;
    d1_valid = d1_now_usable;
  }
  if (rotation && d1_now_valid) have_cut_values_ = true;
  if (p.pxu2_regs.size() >= reg_words) cut_regs_ = p.pxu2_regs;
  if (rotation) cut_rotation_ = table;
  // A packet without enough points leaves the old values, so the next usable one is compared
  // across the gap.
  if (d1_now_valid) {
    cut_mean_x_ = mean_x;
    cut_mean_y_ = mean_y;
    cut_spread_ = spread;
    cut_d1_known_ = true;
  }
}

// Decides whether the planes keep their earlier scrolls and zooms. A hold starts when the planes
// jump while the PXU1 layer has hardly moved, and ends when that layer jumps too or the count runs
// out.
void wkz_board::update_hold(double dn, double d1, bool d1_valid) {
  static const bool no_hold = env_set("ZK2_PELLO_NO_HOLD");
  if (!gpu_ || options_.scale < 2 || !options_.models_3d || no_hold) {
    hold_ = 0;
    return;
  }
  if (hold_ == 0) {
    if (dn > 2 && d1_valid && d1 <= 1 && latest_regs_) {
      // latest_regs_ still belongs to the packet before this one, because picture() updates it
      // only after this call.
      held_regs_ = latest_regs_;
      // Covers at most four packets: the one that starts it, at 4, and the next three, at 3, 2 and
      // 1.
      hold_ = 4;
    }
  } else if (d1_valid && d1 > 1) {
    hold_ = 0;
  } else {
    --hold_;
  }
}

// The software renderer is given a scale of 2 at most, whatever the options ask for.
void wkz_board::set_cpu_options() {
  renderer_.set_scale(std::min(options_.scale, 2));
  renderer_.set_tarv_quirks(wkz::tarv_quirks::all(!options_.tarv_quirks_off));
  if (std::fabs(renderer_.aspect() - options_.aspect) > 1e-6) renderer_.set_aspect(options_.aspect);
  renderer_.set_hud_layers(-1);
}

// Takes all waiting packets and applies each in order, so the renderer's state misses none, but
// draws only the last, and only if compose is set. Returns whether one was drawn.
bool wkz_board::picture(bool compose) {
  std::deque<wkz::frame_packet> taken;
  std::deque<double> times;
  bool was_reset;
  {
    std::lock_guard<std::mutex> lock(packet_mutex_);
    // Swapping keeps the lock short: the emulation thread can queue packets while this one draws.
    taken.swap(packets_);
    times.swap(packet_times_);
    was_reset = reset_seen_;
    reset_seen_ = false;
  }
  if (was_reset) reset_picture_state();
  if (options_dirty_) {
    options_dirty_ = false;
    const wkz::tarv_quirks q = wkz::tarv_quirks::all(!options_.tarv_quirks_off);
    if (gpu_) {
      gpu_->set_scale(options_.scale);
      gpu_->set_tarv_quirks(q);
      if (std::fabs(gpu_->aspect() - options_.aspect) > 1e-6) gpu_->set_aspect(options_.aspect);
      gpu_->set_hud_layers(-1);
      gpu_->set_wait(gpu_times(), true);
      gpu_->set_3d(options_.models_3d);
      gpu_->set_sharp(options_.sharp_texels);
      gpu_->set_edge_aa(options_.edge_aa);
      gpu_->set_backdrop_filter(options_.backdrop_filter);
      gpu_->set_smooth_shadows(!options_.arcade_shadows);
      gpu_->set_hide_thrown(options_.models_3d);
      gpu_->set_floor_with_3d(options_.models_3d);
      gpu_->set_floor_plane(options_.models_3d);
      // Switching smooth pictures on or off starts with an empty history, and plain drawing
      // resumes until smooth_picture takes over again.
      if (gpu_->smooth() != options_.smooth) {
        gpu_->set_smooth(options_.smooth);
        history_.clear();
        smooth_active_ = false;
      }
      // Lets smooth_picture draw again even if its position hasn't moved, so that new options
      // show.
      last_drawn_g_ = -1;
    } else {
      set_cpu_options();
    }
  }
  if (check_armed_) {
    // Copies, because the packets themselves may be moved into the history below.
    for (const wkz::frame_packet& p : taken) check_packets_.push_back(p);
    while (check_packets_.size() > 5) check_packets_.pop_front();
  }
  const bool smooth_on = gpu_ && gpu_->smooth();
  static const bool cut_log = env_set("ZK2_PELLO_CUTLOG");
  bool drew = false;
  for (size_t i = 0; i < taken.size(); ++i) {
    wkz::frame_packet& p = taken[i];
    // While smooth pictures are active, smooth_picture composes them and this loop only applies
    // packets.
    const bool draw = compose && !smooth_active_ && i + 1 == taken.size();
    if (smooth_on) update_clock(p.frame, times[i]);
    double d2, dn, d1;
    bool d1_valid;
    cut_values(p, d2, dn, d1, d1_valid);
    update_hold(dn, d1, d1_valid);
    if (cut_log)
      std::fprintf(stderr, "cut %llu d2 %.2f dn %.2f d1 %.2f hold %d\n", (unsigned long long)p.frame, d2, dn,
                   d1_valid ? d1 : 0.0, hold_);
    latest_regs_ = std::make_shared<std::vector<uint16_t>>(p.pxu2_regs);
    // Keeps held registers for the last 16 frames, more than the 8 packets of history that
    // smooth_picture looks up: at frame 100, entries before 84 go.
    for (auto it = held_by_frame_.begin(); it != held_by_frame_.end();)
      it = it->first + 16 < p.frame ? held_by_frame_.erase(it) : std::next(it);
    if (hold_ > 0 && held_regs_) held_by_frame_[p.frame] = held_regs_;
    if (gpu_ && hold_ > 0 && draw && held_regs_) {
      // The real packet is applied without drawing; the held registers go only into the copy that
      // is composed.
      gpu_->apply(p, false);
      gpu_->compose(with_held(p, *held_regs_));
    } else if (gpu_) {
      gpu_->apply(p, draw);
    } else {
      renderer_.apply(p, draw);
    }
    if (draw) {
      match_maps(p);
      drew = true;
    }
  }
  if (gpu_ && !gpu_->usable()) {
    // A picture beyond what the GPU can hold: the CPU draws from now on,
    // this frame's packets included.
    gpu_give_up();
    // gpu_give_up has just marked the options dirty; they are applied here at once, before the
    // packets are drawn again.
    options_dirty_ = false;
    set_cpu_options();
    for (size_t i = 0; i < taken.size(); ++i) renderer_.apply(taken[i], compose && i + 1 == taken.size());
    return drew;
  }
  if (smooth_on && !taken.empty()) {
    // Must stay after the fallback above, which still needs the packets that are moved away here.
    for (wkz::frame_packet& p : taken) history_.push_back(std::move(p));
    while (history_.size() > 8) history_.pop_front();
    fresh_packets_ = true;
  }
  return drew;
}

bool wkz_board::smooth() const { return gpu_ && gpu_->smooth(); }

bool wkz_board::smooth_picture(std::string* log, double now) {
  if (!gpu_ || !gpu_->smooth() || history_.empty()) return false;
  // Shows a moment 1.25 frames behind the clock, so that there is usually a packet on each side: a
  // clock at 100.5 gives 99.25, a quarter of the way from frame 99 to 100.
  double g = std::min(double(newest_frame_) + 0.999, (now - clock_time_) / clock_period_ + clock_frame_ - lag_);
  // A small clock correction must not run the picture backwards, so it waits at the last position.
  // A fall of 8 frames or more is accepted as a real jump.
  if (g < last_g_ && last_g_ - g < 8) g = last_g_;
  last_g_ = g;
  if (g == last_drawn_g_ && !fresh_packets_) return false;
  last_drawn_g_ = g;
  fresh_packets_ = false;
  std::vector<wkz::frame_packet> copies;
  copies.reserve(history_.size());
  std::vector<const wkz::frame_packet*> list;
  for (const wkz::frame_packet& p : history_) {
    auto held = held_by_frame_.find(p.frame);
    if (held != held_by_frame_.end() && held->second) {
      copies.push_back(with_held(p, *held->second));
      list.push_back(nullptr);
    } else {
      list.push_back(&p);
    }
  }
  // The null slots get their addresses only now that copies is complete; both lists follow the
  // history's order, so a running index pairs them.
  for (size_t i = 0, c = 0; i < list.size(); ++i)
    if (!list[i]) list[i] = &copies[c++];
  match_maps(*list.back());
  wkz::gpu_renderer::smooth_info info;
  const char* kind = "none";
  bool made = false;
  if (gpu_->compose_smooth(g, list, &info)) {
    smooth_active_ = true;
    made = true;
    kind = "smooth";
    if (gpu_times()) {
      gpu_ms_total_ += gpu_->last_timing().gpu_wait_ms;
      ++gpu_ms_count_;
    }
  } else if (smooth_active_) {
    smooth_active_ = false;
    gpu_->compose(*list.back());
    made = true;
    kind = "plain";
  }
  if (log) {
    char text[192];
    std::snprintf(text, sizeof text, "g %.3f newest %llu %s %llu-%llu t %.3f pxu2 %llu blended %u/%u", g,
                  (unsigned long long)newest_frame_, kind, (unsigned long long)info.older_frame,
                  (unsigned long long)info.newer_frame, info.t, (unsigned long long)info.pxu2_frame, info.blended,
                  info.total);
    *log = text;
  }
  return made;
}

void wkz_board::gpu_check_begin() {
  check_armed_ = gpu_ != nullptr;
  check_packets_.clear();
}

// Returns -1 while not armed or short of five packets, 1 when the pictures agree and 0 when they
// differ. A finished check disarms itself, so another needs gpu_check_begin again.
int wkz_board::gpu_check(std::string* report) {
  if (!check_armed_ || !gpu_ || check_packets_.size() <= 4) return -1;
  const std::vector<wkz::frame_packet> packets(check_packets_.begin(), check_packets_.end());
  std::string message;
  const auto t0 = std::chrono::steady_clock::now();
  const bool same = wkz::gpu_renderer::self_check(gpu_->device(), 1, wkz::tarv_quirks::all(!options_.tarv_quirks_off),
                                                  packets, &message);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (report) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "the test scene and frames %llu-%llu at 1x, %.0f ms: ", (unsigned long long)packets.front().frame,
                  (unsigned long long)packets.back().frame, ms);
    *report = std::string(text) + (same ? "the same" : message);
  }
  check_armed_ = false;
  check_packets_.clear();
  return same ? 1 : 0;
}

void wkz_board::gpu_give_up() {
  // Moved aside and not destroyed, since the presenter may still hold its textures. With gpu_
  // null, the other methods turn to the software renderer.
  gpu_retired_ = std::move(gpu_);
  note_model3d_wanted();
  history_.clear();
  smooth_active_ = false;
  check_armed_ = false;
  check_packets_.clear();
  options_dirty_ = true;
}

// Only stores the options; the renderers receive them at the next picture().
void wkz_board::set_picture_options(const picture_options& options) {
  options_ = options;
  options_dirty_ = true;
  note_model3d_wanted();
}

// A null texture means that the software renderer draws. The size is filled in either way, and the
// generation is then 0.
SDL_GPUTexture* wkz_board::gpu_picture(int* w, int* h, uint64_t* generation) {
  if (gpu_) {
    if (w) *w = gpu_->width();
    if (h) *h = gpu_->height();
    if (generation) *generation = gpu_->texture_generation();
    return gpu_->texture();
  }
  if (w) *w = renderer_.width();
  if (h) *h = renderer_.height();
  if (generation) *generation = 0;
  return nullptr;
}

void wkz_board::gpu_presented(uint64_t generation) {
  if (gpu_) gpu_->presented(generation);
}

const uint32_t* wkz_board::cpu_picture(int* w, int* h) {
  if (gpu_) return nullptr;
  if (w) *w = renderer_.width();
  if (h) *h = renderer_.height();
  // Never null on the CPU side, so that the caller can tell the sides apart
  // before the first picture too (its size is 0 then).
  static const uint32_t no_picture = 0;
  return renderer_.picture().empty() ? &no_picture : renderer_.picture().data();
}

std::vector<uint32_t> wkz_board::screenshot(int* w, int* h) {
  if (gpu_) {
    if (w) *w = gpu_->width();
    if (h) *h = gpu_->height();
    return gpu_->picture();
  }
  if (w) *w = renderer_.width();
  if (h) *h = renderer_.height();
  return renderer_.picture();
}

}  // namespace host
