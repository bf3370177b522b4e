// Motion smoothing: the recordings of the last six frames, camera cuts, and
// the replay of a recorded list with blended poses that makes an in-between
// picture (and draws a kept picture or a slot again).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tesk2/video/tesk2_video.h"

// Records the display list, the geometry and raster state and the object matrices of recent
// frames, then runs a recorded list again with poses blended between two frames.
// smooth_record_start opens a recording, the smooth_note calls add to it while the list is parsed,
// and smooth_record_end closes it. smooth_layer turns the wanted time into a pair of recordings
// and a fraction, and replay_into makes the polygon list from them in slot 3. The notes are
// matched by their order, so a replay has to meet the objects in the order they were recorded.
void tesk2_video::set_smooth(bool on) {
  if (on == (smooth_on != 0)) return;
  smooth_on = on ? 1 : 0;
  records.clear();
  recording = nullptr;
  paired_from = paired_to = nullptr;
  if (!on) return;
  if (!replay_raster) {
    replay_geo = std::make_unique<geo_state>();
    replay_raster = std::make_unique<raster_state>();
    replay_raster->ext = ext;
  }
  replay_raster->texture_rom = raster->texture_rom;
  replay_raster->texture_rom_mask = raster->texture_rom_mask;
}

void tesk2_video::smooth_record_start() {
  // Records of this frame or later belong to a timeline that a loaded state
  // (a rollback) left: they go.
  for (size_t i = records.size(); i-- > 0;)
    if (records[i]->frame >= geo_frame) {
      if (records[i].get() == paired_from || records[i].get() == paired_to) paired_from = paired_to = nullptr;
      records.erase(records.begin() + ptrdiff_t(i));
    }
  std::shared_ptr<smooth_rec> rec;
  if (records.size() >= 6) {
    rec = std::move(records.front());
    records.erase(records.begin());
    // The pair cache compares addresses. This object is about to be filled with another frame at
    // the same address, so a stale pair would look valid.
    if (rec.get() == paired_from || rec.get() == paired_to) paired_from = paired_to = nullptr;
    // Still held by a kept picture or the free camera: theirs to keep.
    if (rec.use_count() > 1) rec.reset();
  }
  if (!rec) rec = std::make_shared<smooth_rec>();
  smooth_rec& r = *rec;
  r.frame = geo_frame;
  r.list_start = list_start;
  if (buffer_ram)
    r.buffer.assign(buffer_ram, buffer_ram + t2v::buffer_words);
  else
    r.buffer.assign(t2v::buffer_words, 0);
  r.geo = *geo;
  // The copy must not point at the live raster; replay_into sets the pointer to the replay's own.
  r.geo.raster = nullptr;
  r.raster = *raster;
  r.point_ram = raster->point_ram;
  r.log_ram = raster->log_ram;
  r.objects.clear();
  r.lights.clear();
  r.focals.clear();
  r.camera_known = false;
  // Read before the move below, which empties `rec`. The list owns the record and `recording` just
  // points at it.
  recording = rec.get();
  records.push_back(std::move(rec));
}

void tesk2_video::smooth_record_end() { recording = nullptr; }

// The position in `objects` is the object's number for the matching and the replay, so notes must
// arrive in parse order. Outside a recording the call does nothing.
void tesk2_video::smooth_note_object(uint32_t key, const float matrix[12]) {
  if (!recording) return;
  smooth_object o;
  o.key = key;
  std::memcpy(o.matrix, matrix, sizeof o.matrix);
  recording->objects.push_back(o);
}

void tesk2_video::smooth_note_focal(float a, float b) {
  if (recording) recording->focals.push_back({a, b});
}

void tesk2_video::smooth_note_light(float x, float y, float z) {
  if (recording) recording->lights.push_back({x, y, z});
}

std::shared_ptr<tesk2_video::smooth_rec> tesk2_video::record_of(uint64_t frame) const {
  for (const auto& r : records)
    if (r->frame == frame) return r;
  return nullptr;
}

// Blending may not reach back past the shown frame. With cut_frame 100, frame 100 is shown whole,
// since 99 lies before the cut, and frame 101 may blend from 100 again.
void tesk2_video::smooth_cut() {
  const int s = history[2 - std::clamp(delay, 0, 2)];
  if (s >= 0 && s <= 2)
    cut_frame = slot_frame[s];
  else
    cut_frame = records.empty() ? 0 : records.back()->frame;
}

void tesk2_video::pair_cached(const smooth_rec& older, const smooth_rec& newer) {
  if (paired_from != &older || paired_to != &newer) smooth_pair(older, newer);
}

// A missing frame between the two newest recordings counts as no cut, because the comparison holds
// for neighbours alone.
bool tesk2_video::newest_cut() {
  if (records.size() < 2) return false;
  const smooth_rec& n = *records.back();
  const smooth_rec& o = *records[records.size() - 2];
  if (n.frame != o.frame + 1) return false;
  pair_cached(o, n);
  return pair_jump;
}

void tesk2_video::smooth_reset() {
  records.clear();
  recording = nullptr;
  ram_log_start = 0;
  cut_frame = 0;
  freecam_anchor.reset();
  paired_from = paired_to = nullptr;
  frame_camera_known = false;
  last_moment = moment{};
  for (uint64_t& f : slot_frame) f = 0;
}

std::shared_ptr<tesk2_video::smooth_rec> tesk2_video::shown_list() const {
  const int s = history[2 - std::clamp(delay, 0, 2)];
  if (s < 0 || s > 2) return nullptr;
  return record_of(slot_frame[s]);
}

// Returns 3 with `out` set when slot 3 has a list to draw, or -1 when the ordinary picture should
// be used. last_moment keeps what was chosen.
int tesk2_video::smooth_layer(uint64_t, float fraction, const bitmap_rgb32*& out) {
  out = nullptr;
  last_moment = moment{};
  if (!smooth_on || framebuffer_mode) return -1;
  const int s = history[2 - std::clamp(delay, 0, 2)];
  if (s < 0 || s > 2) return -1;
  uint64_t F = slot_frame[s];
  double f = fraction;
  if (fractional_delay && !records.empty()) {
    // Places the wanted time on the recordings' own time line. With the newest at 100, a delay of
    // 1.5 and fraction 0.25, g is 0.25 + 99 - 1.5 = 97.75, so frame 98 is blended from 97 at 0.75.
    // The 1e-6 keeps a rounding error just above a whole number from choosing the next frame.
    const double g = f + (double(records.back()->frame) - 1) - (double(delay) + double(delay_fraction));
    const double h = std::ceil(g - 1e-6);
    if (h >= 0 && record_of(uint64_t(h))) {
      F = uint64_t(h);
      f = std::clamp(g - (h - 1), 0.0, 1.0);
    }
  }
  std::shared_ptr<smooth_rec> to = record_of(F), from;
  if (!to) return -1;
  if (F < ram_log_start && !freecam_on) return -1;
  // Testing F >= 1 first keeps the unsigned F - 1 from wrapping at frame 0.
  if (F >= 1 && F - 1 >= cut_frame) from = record_of(F - 1);
  if (from && f < 1) {
    pair_cached(*from, *to);
    if (pair_jump) from.reset();
  }
  if (!from) {
    // Nothing to blend with: the shown time catches up with the frame.
    const double lag = double(delay) + double(delay_fraction);
    if (fractional_delay && f < 1 && lag + 1e-6 >= 1 - f) {
      // The frame is shown whole, ahead of the time asked for, so the delay shrinks by that step.
      // A lag of 1.5 at f = 0.75 leaves 1.25: delay 1 and delay_fraction 0.25.
      const double h = std::max(0.0, lag - (1 - f));
      delay = std::min(int(std::floor(h + 1e-4)), 2);
      delay_fraction = float(std::clamp(h - delay, 0.0, 1.0));
    }
    f = 1;
  }
  // The moment shares ownership, so these records outlive their place in the list and
  // smooth_record_start will not overwrite them.
  last_moment.from = std::move(from);
  last_moment.to = std::move(to);
  last_moment.fraction = float(f);
  return replay_layer(last_moment, out);
}

// Fills slot 3's list and sizes its bitmap like the live picture, but draws nothing: the returned
// 3 tells the caller which slot to rasterise.
int tesk2_video::replay_layer(const moment& m, const bitmap_rgb32*& out) {
  out = nullptr;
  if (!m.to || !replay_raster) return -1;
  picture_slot& s3 = slots[3];
  const bitmap_rgb32& live = renderer->own_picture;
  if (s3.bitmap.width != live.width || s3.bitmap.height != live.height)
    s3.bitmap.allocate(std::max(512, picture_width() * scale), std::max(512, 384 * scale));
  replay_into(m, s3.list);
  s3.pending = 0;
  out = &s3.bitmap;
  return 3;
}

namespace {

// Light vectors blend unless one is more than four times as long as the
// other; then the nearer one of the two is taken whole.
std::array<float, 3> blend_light(const std::array<float, 3>& a, const std::array<float, 3>& b, float f) {
  const float aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  const float bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  // The squares of the lengths are compared, so four times as long becomes 16. Two zero vectors
  // pass the test and blend to zero.
  if (16 * bb < aa || 16 * aa < bb) return f < 0.5f ? a : b;
  return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

}  // namespace

// Without an older frame, at a fraction of 1 or across a jump, the recording runs with its own
// poses.
void tesk2_video::replay_into(const moment& m, std::vector<drawn_poly>& out) {
  out.clear();
  if (!m.to || !replay_raster) return;
  smooth_rec& N = *m.to;
  smooth_rec* O = m.from.get();
  const float f = m.fraction;
  const bool camera = freecam_on && freecam_allowed;
  if (camera) {
    freecam_cam(N);
    if (O) freecam_cam(*O);
  }
  replay_matrices.resize(N.objects.size());
  // The resize above may leave matrices of an earlier replay in place, so this flag says which
  // entries were written for this one.
  replay_use.assign(N.objects.size(), 0);
  replay_lights.clear();
  replay_focals.clear();
  bool blends = false;
  if (O && f < 1) {
    pair_cached(*O, N);
    if (!pair_jump) {
      blends = true;
      for (size_t j = 0; j < N.objects.size() && j < match.size(); ++j) {
        const int32_t k = match[j];
        const float* n = N.objects[j].matrix;
        std::array<float, 12>& r = replay_matrices[j];
        if (k >= 0 && size_t(k) < O->objects.size()) {
          const float* o = O->objects[size_t(k)].matrix;
          for (int e = 0; e < 12; ++e) r[size_t(e)] = o[e] + (n[e] - o[e]) * f;
          replay_use[j] = 1;
        } else if (k <= -3 && size_t(-(k + 3)) < O->objects.size()) {
          const float* o = O->objects[size_t(-(k + 3))].matrix;
          for (int e = 0; e < 9; ++e) r[size_t(e)] = n[e];
          for (int e = 9; e < 12; ++e) r[size_t(e)] = o[e] + (n[e] - o[e]) * f;
          replay_use[j] = 1;
        }
      }
      // Lights, like the focals below, are paired by position, which has a meaning only when both
      // frames have the same number. Otherwise the list stays empty.
      if (!N.lights.empty() && N.lights.size() == O->lights.size())
        for (size_t i = 0; i < N.lights.size(); ++i) replay_lights.push_back(blend_light(O->lights[i], N.lights[i], f));
      if (!N.focals.empty() && N.focals.size() == O->focals.size())
        for (size_t i = 0; i < N.focals.size(); ++i) {
          const auto& a = O->focals[i];
          const auto& b = N.focals[i];
          replay_focals.push_back({a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f});
        }
    }
  }
  *replay_geo = N.geo;
  replay_geo->raster = replay_raster.get();
  replay_geo->owner = this;
  // Assigns just the settings part of the raster; the two memories are separate members and follow
  // by hand.
  static_cast<raster_settings&>(*replay_raster) = N.raster;
  replay_raster->point_ram = N.point_ram;
  replay_raster->log_ram = N.log_ram;
  replay_raster->ext = ext;
  replay_raster->near_z = 0;
  view_change_on = false;
  if (camera) replay_freecam(m, blends);
  // What the parts of the random fighters carry from frame to frame is the
  // real frames' own: the replay puts it back.
  struct carried {
    uint64_t parse_frame;
    int32_t tint_player, tint_class, tint_count;
    int64_t tint_age;
    int32_t last_player;
    float player_pos[2][3];
    uint64_t player_seen[2];
    uint32_t player_class[2];
  } kept;
  kept.parse_frame = parse_frame;
  kept.tint_player = tint_player, kept.tint_class = tint_class, kept.tint_count = tint_count;
  kept.tint_age = tint_age;
  kept.last_player = last_player;
  std::memcpy(kept.player_pos, player_pos, sizeof player_pos);
  std::memcpy(kept.player_seen, player_seen, sizeof player_seen);
  std::memcpy(kept.player_class, player_class, sizeof player_class);
  replaying = true;
  // These count through the notes as the list runs and must start at 0 to meet the recorded order.
  replay_object = replay_light = replay_focal = 0;
  // The parse has to see the recorded frame's number, not the live one, which is put back
  // afterwards.
  parse_frame = N.frame;
  if (N.buffer.size() >= size_t(t2v::buffer_words))
    geo_run(N.buffer.data(), N.list_start, replay_geo.get(), replay_raster.get());
  replaying = false;
  parse_frame = kept.parse_frame;
  tint_player = kept.tint_player, tint_class = kept.tint_class, tint_count = kept.tint_count;
  tint_age = kept.tint_age;
  last_player = kept.last_player;
  std::memcpy(player_pos, kept.player_pos, sizeof player_pos);
  std::memcpy(player_seen, kept.player_seen, sizeof player_seen);
  std::memcpy(player_class, kept.player_class, sizeof player_class);
  view_change_on = false;
  build_drawn(replay_raster.get(), out);
}

// Makes a slot's list again from its recording, unblended because `from` stays null. No pixels are
// drawn. Without a recording the list is left empty and the result is false.
bool tesk2_video::rebuild_picture(int slot) {
  if (slot < 0 || slot > 2) return false;
  std::shared_ptr<smooth_rec> rec = record_of(slot_frame[slot]);
  if (rec && replay_raster) {
    moment m;
    m.to = std::move(rec);
    // A waiting flag left set would make drawn_list replace the replayed list with the one from
    // the stored polygons.
    slots[slot].pushed.waiting = false;
    replay_into(m, slots[slot].list);
    slots[slot].pending = 0;
    update_pending_any();
    return true;
  }
  slots[slot].list.clear();
  slots[slot].pushed.waiting = false;
  return false;
}
