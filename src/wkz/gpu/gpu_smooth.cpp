// Smooth composition: a picture between two emulated frames, the 3D-captured
// corners moved part of the way between two history entries and composed
// with the planes scrolled between two packets.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "wkz/gpu/gpu_state.h"

namespace wkz {

namespace {

// Builds a picture for a time between frames by pulling the newer history entry's quads back
// towards the older one. compose_smooth picks the two entries and the plane packets, has
// move_geometry fill `between`, then builds, uploads and draws those lists into framebuffer 2 and
// composes the result. Quads move in three passes that depend on each other: those with a partner
// of the same id, those sharing a corner with them, then the rest by group. Corners are matched by
// the exact bits of x and y, so lookups must use positions from before any move.
uint64_t vertex_key(float x, float y) {
  uint32_t a, b;
  std::memcpy(&a, &x, 4);
  std::memcpy(&b, &y, 4);
  return uint64_t(a) << 32 | b;
}

// A corner's place and depth before it moved, the offset that was added, and the factor its w was
// multiplied by. The offset is relative to the newer entry, so it points back towards the older
// one.
struct shift {
  float x, y, w, dx, dy, ratio;
};

using corner_map = std::unordered_map<uint64_t, std::vector<uint32_t>>;

bool identified(const geometry_record& g) { return g.match != 0 && g.id != 0; }

// Whether a part keeps at least one common neighbour at every corner it
// shared with other parts in both entries.
bool neighbours_agree(const corner_map& older, const corner_map& newer, const geometry_record& P,
                      const geometry_record& R) {
  for (int k = 0; k < 4; ++k) {
    auto lp = older.find(vertex_key(P.x[k], P.y[k]));
    auto lr = newer.find(vertex_key(R.x[k], R.y[k]));
    // A corner unknown to either entry has no say.
    if (lp == older.end() || lr == newer.end()) continue;
    bool other_p = false, other_r = false, shared = false;
    for (uint32_t id : lp->second) other_p = other_p || id != R.id;
    for (uint32_t id : lr->second) {
      if (id == R.id) continue;
      other_r = true;
      if (std::find(lp->second.begin(), lp->second.end(), id) != lp->second.end()) shared = true;
    }
    // Fails only when both entries have other parts here and none in common. For part 5, ids {5,
    // 7} against {5, 8} fail, while {5, 7} against {5} pass.
    if (other_p && other_r && !shared) return false;
  }
  return true;
}

// The older record that a newer one moves from: the one record of its id in
// the older entry, while the newer entry has that id once too.
struct partners {
  std::unordered_map<uint32_t, const geometry_record*> older_ids;  // null: ambiguous
  std::unordered_map<uint32_t, uint32_t> newer_count;

  // Keeps pointers into O's records, so O must stay unchanged while this is in use. A second
  // record with the same id turns the pointer null, and it stays null for further ones.
  partners(const gpu::history_entry& O, const gpu::history_entry& N) {
    for (const pxu1_event& e : O.state.draws)
      for (const geometry_record& g : e.geometry) {
        if (!identified(g)) continue;
        auto [it, fresh] = older_ids.emplace(g.id, &g);
        if (!fresh) it->second = nullptr;
      }
    for (const pxu1_event& e : N.state.draws)
      for (const geometry_record& g : e.geometry)
        if (identified(g)) ++newer_count[g.id];
  }
  const geometry_record* of(const geometry_record& g) const {
    if (g.id == 0) return nullptr;
    auto it = older_ids.find(g.id);
    if (it == older_ids.end() || !it->second) return nullptr;
    auto nc = newer_count.find(g.id);
    if (nc == newer_count.end() || nc->second != 1) return nullptr;
    return it->second;
  }
  // An id the older entry does not know (or no ids there at all).
  bool new_id(uint32_t id) const { return older_ids.empty() || older_ids.find(id) == older_ids.end(); }
};

// A jump of more than 64 on either axis at one corner is enough to refuse, as it is more likely a
// different placement than a movement.
bool within_reach(const geometry_record& a, const geometry_record& b) {
  for (int k = 0; k < 4; ++k)
    if (std::fabs(a.x[k] - b.x[k]) > 64 || std::fabs(a.y[k] - b.y[k]) > 64) return false;
  return true;
}

corner_map corners_of(const gpu::history_entry& h) {
  corner_map corners;
  for (const pxu1_event& e : h.state.draws)
    for (const geometry_record& g : e.geometry)
      if (identified(g))
        for (int k = 0; k < 4; ++k) corners[vertex_key(g.x[k], g.y[k])].push_back(g.id);
  return corners;
}

// Records with a partner near them whose neighbours agree move part of the
// way from it; each corner's shift is kept. Returns how many moved.
uint32_t move_partnered(const std::vector<geometry_record*>& records, const partners& pairs,
                        const gpu::history_entry& O, const gpu::history_entry& N, float tf,
                        std::vector<shift>& identity, std::vector<uint8_t>& moved) {
  if (pairs.older_ids.empty()) return 0;
  // The maps come from the untouched entries, not from `records`, whose corners change as the loop
  // runs.
  const corner_map older_corners = corners_of(O), newer_corners = corners_of(N);
  uint32_t blended = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    geometry_record& g = *records[i];
    if (!identified(g)) continue;
    const geometry_record* P = pairs.of(g);
    if (!P || !within_reach(g, *P) || !neighbours_agree(older_corners, newer_corners, *P, g)) continue;
    for (int k = 0; k < 4; ++k) {
      // With 100 in the older entry, 110 in the newer and tf 0.25, x becomes 102.5 and the shift's
      // dx is -7.5. The shift must be stored before g is overwritten, as it is looked up by the
      // old position.
      const float x = (g.x[k] - P->x[k]) * tf + P->x[k];
      const float y = (g.y[k] - P->y[k]) * tf + P->y[k];
      const float w = (g.w[k] - P->w[k]) * tf + P->w[k];
      identity.push_back(shift{g.x[k], g.y[k], g.w[k], x - g.x[k], y - g.y[k], g.w[k] > 0 ? w / g.w[k] : 1.0f});
      g.x[k] = x;
      g.y[k] = y;
      g.w[k] = w;
    }
    moved[i] = 1;
    ++blended;
  }
  return blended;
}

// Whether a quad has no area: both its triangles thinner than a quarter pixel.
bool thin_quad(const geometry_record& g) {
  auto thin = [&](int a, int b, int c) {
    const float l = std::max({std::hypot(g.x[b] - g.x[a], g.y[b] - g.y[a]),
                              std::hypot(g.x[c] - g.x[b], g.y[c] - g.y[b]),
                              std::hypot(g.x[a] - g.x[c], g.y[a] - g.y[c])});
    if (l <= 0) return true;
    // Twice the area over the longest side is the triangle's smallest height. Corners (0,0),
    // (10,0) and (10,0.2) give about 0.2, which is thin.
    const float h = std::fabs((g.x[b] - g.x[a]) * (g.y[c] - g.y[a]) - (g.y[b] - g.y[a]) * (g.x[c] - g.x[a])) / l;
    return h < 0.25f;
  };
  return thin(0, 1, 2) && thin(0, 2, 3);
}

// Records that share a corner with a moved one take its shift there, and the
// mean shift at their other corners; those that touch none are returned.
std::vector<geometry_record*> move_by_neighbours(const std::vector<geometry_record*>& records,
                                                 const std::vector<uint8_t>& moved, const partners& pairs,
                                                 const std::vector<shift>& identity, std::vector<shift>& neighbour) {
  std::unordered_map<uint64_t, size_t> shift_at;
  // Where moved records meet at one corner, the first one's shift is used.
  for (size_t i = 0; i < identity.size(); ++i) shift_at.emplace(vertex_key(identity[i].x, identity[i].y), i);
  std::vector<geometry_record*> unmatched;
  for (size_t i = 0; i < records.size(); ++i) {
    geometry_record& g = *records[i];
    // Records whose match is not 1 are neither moved here nor returned as unmatched.
    if (g.match != 1 || moved[i]) continue;
    const shift* found[4] = {};
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      auto it = shift_at.find(vertex_key(g.x[k], g.y[k]));
      if (it != shift_at.end()) found[k] = &identity[it->second], ++n;
    }
    if (n == 0) {
      unmatched.push_back(&g);
      continue;
    }
    // A part that is new in this entry and has no area yet is marked before the move, while its
    // corners are still those of the newer entry.
    if (g.id != 0 && pairs.new_id(g.id) && thin_quad(g)) g.collapsed = 1;
    float adx = 0, ady = 0, ar = 0;
    for (int k = 0; k < 4; ++k)
      if (found[k]) adx += found[k]->dx, ady += found[k]->dy, ar += found[k]->ratio;
    // n is at least 1 here. Two known corners with dx -4 and -6 give the other two -5.
    adx /= float(n), ady /= float(n), ar /= float(n);
    for (int k = 0; k < 4; ++k) {
      const float dx = found[k] ? found[k]->dx : adx, dy = found[k] ? found[k]->dy : ady;
      const float r = found[k] ? found[k]->ratio : ar;
      neighbour.push_back(shift{g.x[k], g.y[k], g.w[k], dx, dy, r});
      g.x[k] += dx;
      g.y[k] += dy;
      g.w[k] *= r;
    }
  }
  return unmatched;
}

// Records that touch no moved corner: grouped by shared corners, each
// group moved by a neighbour's shift at a shared corner, else by the
// nearest shifted corner of similar depth.
void move_unmatched(const std::vector<geometry_record*>& unmatched, const std::vector<shift>& identity,
                    const std::vector<shift>& neighbour) {
  std::vector<size_t> parent(unmatched.size());
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  // Finds the group's root, then points the whole path at it to keep later lookups short.
  auto root = [&](size_t i) {
    size_t r = i;
    while (parent[r] != r) r = parent[r];
    while (parent[i] != r) {
      const size_t next = parent[i];
      parent[i] = r;
      i = next;
    }
    return r;
  };
  std::unordered_map<uint64_t, size_t> owner;
  for (size_t i = 0; i < unmatched.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      // The first record at a corner owns it; later ones join its group, so groups also form
      // through chains of records.
      auto [it, fresh] = owner.emplace(vertex_key(unmatched[i]->x[k], unmatched[i]->y[k]), i);
      if (!fresh) {
        const size_t rj = root(it->second), ri = root(i);
        if (rj != ri) parent[ri] = rj;
      }
    }
  // `distance` is the squared limit for the search below. -1 marks a group settled by a shared
  // corner, which no distance can beat; 36 lets the search look up to 6 away.
  struct group {
    bool has = false;
    float distance = 0;
    const shift* s = nullptr;
  };
  std::unordered_map<size_t, group> groups;
  std::unordered_map<uint64_t, size_t> group_shift;
  // Only the neighbour shifts are needed, because a record touching an identity corner never ends
  // up in `unmatched`.
  for (size_t i = 0; i < neighbour.size(); ++i) group_shift.emplace(vertex_key(neighbour[i].x, neighbour[i].y), i);
  for (size_t i = 0; i < unmatched.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      auto it = group_shift.find(vertex_key(unmatched[i]->x[k], unmatched[i]->y[k]));
      if (it == group_shift.end()) continue;
      group& gr = groups[root(i)];
      if (!gr.has) gr = group{true, -1, &neighbour[it->second]};
    }
  for (size_t i = 0; i < unmatched.size(); ++i) {
    group& gr = groups[root(i)];
    if (!gr.has) gr = group{true, 36, nullptr};
    const geometry_record& g = *unmatched[i];
    for (int k = 0; k < 4; ++k)
      for (const std::vector<shift>* list : {&identity, &neighbour})
        for (const shift& s : *list) {
          const float ddx = s.x - g.x[k], ddy = s.y - g.y[k];
          const float d2 = ddx * ddx + ddy * ddy;
          // Depths must lie within a tenth: a w of 2.0 accepts 1.8 to 2.2. This keeps a group from
          // following something that merely lies in front of it or behind it.
          if (d2 <= gr.distance && g.w[k] > 0 && s.w > 0 && std::fabs(s.w - g.w[k]) <= 0.1f * g.w[k]) {
            gr.distance = d2;
            gr.s = &s;
          }
        }
  }
  // Moving waits until all groups have chosen, so that the search sees unmoved corners. One shift
  // serves the whole group, which keeps its shared corners joined; a group that found none stays
  // put.
  for (size_t i = 0; i < unmatched.size(); ++i) {
    const group& gr = groups[root(i)];
    if (!gr.s) continue;
    geometry_record& g = *unmatched[i];
    for (int k = 0; k < 4; ++k) {
      g.x[k] += gr.s->dx;
      g.y[k] += gr.s->dy;
      g.w[k] *= gr.s->ratio;
    }
  }
}

}  // namespace

// Fills `between` with the draws for t and points between_source at the entry they came from.
// Falling back to the newer draws unmoved is no failure: it returns true with blended at 0.
bool gpu_renderer::state::move_geometry(const gpu::history_entry& O, const gpu::history_entry& N, double t,
                                        uint32_t& blended, uint32_t& total) {
  blended = total = 0;
  const partners pairs(O, N);
  between = N.state.draws;
  between_source = &N;
  // These pointers reach into `between`, so they are collected after the copy and die if it is
  // assigned again, as happens for t <= 0.
  std::vector<geometry_record*> records;
  for (pxu1_event& e : between)
    for (geometry_record& g : e.geometry) records.push_back(&g);
  uint32_t matched = 0, far = 0;
  for (const geometry_record* g : records) {
    if (g->match != 1) continue;
    ++total;
    const geometry_record* P = pairs.of(*g);
    if (!P) continue;
    ++matched;
    if (!within_reach(*g, *P)) ++far;
  }
  if (t >= 1) return true;
  if (t <= 0) {
    between = O.state.draws;
    between_source = &O;
    blended = matched;
    return true;
  }
  // Moves nothing when under half of the records have a partner, or when more than one partner in
  // eight is out of reach. With 60 matched, 7 far ones pass (56) and 8 do not (64).
  if (2 * matched < total || matched < 8 * far) return true;

  std::vector<shift> identity, neighbour;
  neighbour.reserve(256);
  std::vector<uint8_t> moved(records.size(), 0);
  blended = move_partnered(records, pairs, O, N, float(t), identity, moved);
  if (identity.empty()) return true;
  const std::vector<geometry_record*> unmatched = move_by_neighbours(records, moved, pairs, identity, neighbour);
  move_unmatched(unmatched, identity, neighbour);
  return true;
}

bool gpu_renderer::compose_smooth(double g, const std::vector<const frame_packet*>& packets, smooth_info* info) {
  state& s = *s_;
  if (info) *info = smooth_info{};
  if (!s.device || !s.usable || !s.smooth || s.quirks.tarv_model || s.requested_scale != s.p1.scale ||
      s.history.size() < 2)
    return false;
  // Finds the newest entry not later than g that still has one before it; k reaching 0 means there
  // is none.
  size_t k = s.history.size() - 1;
  for (; k >= 1; --k)
    if (double(s.history[k].frame) <= g) break;
  if (k == 0) return false;
  const gpu::history_entry& N = s.history[k];
  const gpu::history_entry& O = s.history[k - 1];
  bool any = false;
  for (const pxu1_event& e : N.state.draws)
    for (const geometry_record& r : e.geometry) any = any || r.match != 0;
  if (!N.state.erased || !any) return false;
  const uint64_t diff = N.frame - O.frame;
  const double E = diff == 0 ? 1.0 : std::min(4.0, double(diff));
  if (packets.empty()) return false;
  // The picture runs one interval behind. With entries at 100 and 102 and g at 103, E is 2 and t
  // is 0.5, which shows moment 101, also the target for the packet below. The 1e-9 there keeps
  // rounding from dropping a whole frame.
  const double t = std::clamp((g - double(N.frame)) / E, 0.0, 1.0);
  const double target = std::floor(g - E + 1e-9);
  const frame_packet* pp = nullptr;
  for (const frame_packet* p : packets)
    if (p && double(p->frame) <= target && (!pp || p->frame > pp->frame)) pp = p;
  // When no packet is old enough, the oldest one given stands in.
  if (!pp)
    for (const frame_packet* p : packets)
      if (p && (!pp || p->frame < pp->frame)) pp = p;
  if (!pp) return false;
  s.timing = gpu_timing{};
  uint32_t blended = 0, total = 0;
  s.move_geometry(O, N, t, blended, total);
  if (info) {
    info->older_frame = O.frame;
    info->newer_frame = N.frame;
    info->pxu2_frame = pp->frame;
    info->t = t;
    info->blended = blended;
    info->total = total;
  }
  auto last_with = [&](uint64_t frame) {
    const frame_packet* r = nullptr;
    for (const frame_packet* p : packets)
      if (p && p->frame == frame) r = p;
    return r;
  };
  const frame_packet *PO = nullptr, *PN = nullptr, *RO = nullptr, *RN = nullptr;
  // Planes are mixed only if at least half of the counted geometry moved, so that they don't glide
  // behind quads that stand still.
  if (total != 0 && 2 * blended >= total) {
    PO = last_with(O.frame);
    PN = last_with(N.frame);
  }
  bool ok;
  if (s.floor_with_3d && s.p1.scale >= 2 && PO && PN && O.state.frame != 0 && N.state.frame != 0) {
    const frame_packet* QO = last_with(O.state.frame);
    const frame_packet* QN = last_with(N.state.frame);
    // Prefers the packet of the frame in which the geometry was recorded, unless its floor angle
    // differs from that of the entry's own packet.
    RO = QO ? (same_floor_angle(*QO, *PO) ? QO : PO) : nullptr;
    RN = QN ? (same_floor_angle(*QN, *PN) ? QN : PN) : nullptr;
    ok = true;
  } else {
    ok = PO && PN;
  }
  if (t > 0 && t < 1 && ok) s.p2.smooth_a = gpu_pxu2::pair{PO, PN, t};
  if (RO && RN && t < 1) s.p2.rot_pair = gpu_pxu2::pair{RO, RN, std::max(1e-9, t)};
  if (ok) {
    s.p2.smooth_b = gpu_pxu2::pair{PO, PN, t};
    s.p2.glide_ptr = &s.glide;
  }
  if (info) info->planes_mixed = t > 0 && t < 1 && ok;

  floor_angle fa = N.state.floor;
  // remainder takes the short way round: from 350 to 10 degrees is +20, so t 0.25 gives -5, the
  // same as 355.
  if (N.state.floor.known && O.state.floor.known && t < 1)
    fa.angle = N.state.floor.angle - (1 - t) * std::remainder(N.state.floor.angle - O.state.floor.angle, 2 * M_PI);
  s.lights_for(fa, g);
  const gpu::history_entry& src = *s.between_source;
  // The side extents are lent to build for the chosen entry and put back to the live values right
  // after the loop.
  s.p1.ext_left = std::min(s.p1.margin, src.state.left);
  s.p1.ext_right = src.state.right;
  s.p1.ext_from = src.state.last;
  if (s.smooth_lists.size() < s.between.size()) s.smooth_lists.resize(s.between.size());
  if (s.smooth_bufs.size() < s.between.size()) s.smooth_bufs.resize(s.between.size());
  std::vector<size_t> kept;
  for (size_t i = 0; i < s.between.size(); ++i)
    if (s.p1.build(s.between[i], s.quirks, s.smooth_lists[i],
                   i < src.state.draws.size() ? &src.state.draws[i] : nullptr))
      kept.push_back(i);
  s.p1.ext_left = std::min(s.p1.margin, s.side_left);
  s.p1.ext_right = s.side_right;
  s.p1.ext_from = s.side_last;
  // setup has to run while the pairs are set. They are cleared even if it fails, because they
  // point at the caller's packets.
  const bool set_up = s.setup(*pp);
  s.p2.smooth_a = s.p2.rot_pair = s.p2.smooth_b = gpu_pxu2::pair{};
  s.p2.glide_ptr = nullptr;
  if (!set_up) return false;
  if (s.framebuf[2].b && s.framebuf[2].capacity < uint64_t(s.cells) * 4) s.release(s.framebuf[2]);
  if (!s.framebuf[2].b) {
    if (!s.ensure_buffer(s.framebuf[2], uint64_t(s.cells) * 4, true)) return false;
    s.fb2_new = 1;
  }
  // Remembers what each buffer is recorded as holding, so that a failed attempt can restore it
  // instead of leaving a record of data that was not sent.
  std::vector<vram_copy> saved;
  for (const gpu::list_buffers& b : s.smooth_bufs) saved.push_back(b.uploaded);
  auto undo = [&] {
    for (size_t i = 0; i < saved.size(); ++i) s.smooth_bufs[i].uploaded = saved[i];
    s.uploads.clear();
  };
  for (size_t i : kept)
    if (!s.prepare_list(s.smooth_lists[i], s.smooth_bufs[i], s.between[i])) {
      undo();
      std::fputs("gpu renderer: out of buffers\n", stderr);
      return false;
    }
  if (!s.pxu2_uploads()) {
    undo();
    std::fputs("gpu renderer: out of buffers\n", stderr);
    return false;
  }
  SDL_GPUCommandBuffer* cmd = nullptr;
  if (!s.run_uploads(cmd)) {
    undo();
    return false;
  }
  // The clears below change these flags while commands are merely being recorded. If composition
  // fails they are restored, so the next attempt clears again.
  const uint32_t stamp_before = s.stamp[2];
  const uint8_t clear_before = s.cover_clear, new_before = s.fb2_new;
  if (s.cover_clear && s.cover_cells) {
    for (gpu::buffer& c : s.cover)
      if (c.b) s.clear(cmd, c.b, s.dummy_rw.b, 2, s.cover_cells, s.cover_cells);
    s.cover_clear = 0;
  }
  if (s.fb2_new) {
    s.clear(cmd, s.framebuf[2].b, s.companion(2), 2, s.cells, s.cover_cells);
    s.stamp[2] = 1;
    s.fb2_new = 0;
  }
  // The older entry may lack an erase area, but N was checked for one above.
  const gpu::v1erase& er = src.state.erased ? src.state.erase : N.state.erase;
  // An empty area is skipped. Each group spans 64 across and one row, rounded up: a width of 100
  // takes two groups.
  if (er.x1 > er.x0 && er.y1 > er.y0)
    s.dispatch(cmd, gpu::p_erase, nullptr, {}, {s.framebuf[2].b, s.companion(2)}, &er, sizeof er,
               uint32_t(er.x1 - er.x0 + 63) / 64, uint32_t(er.y1 - er.y0), 1);
  // Drawn after the erase and in event order, so later quads land on top of the cleared area as
  // recorded.
  for (size_t i : kept) s.draw_list(cmd, s.smooth_lists[i], s.smooth_bufs[i], 2);
  const bool covered = (s.sharp || s.edge_aa) && s.cover_cells != 0;
  if (!s.composition(cmd, 2, covered ? s.cover[2].b : nullptr)) {
    for (size_t i = 0; i < saved.size(); ++i) s.smooth_bufs[i].uploaded = saved[i];
    s.stamp[2] = stamp_before;
    s.cover_clear = clear_before;
    s.fb2_new = new_before;
    return false;
  }
  return true;
}

}  // namespace wkz
