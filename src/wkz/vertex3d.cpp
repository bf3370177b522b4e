/*
 * Copies corner positions, with the fractions the games drop, out of the running SH-2 code and
 * attaches them to the PXU1 commands that draw the same corners. Hooks on both CPUs lead to
 * dispatch, which fills pending_ from registers and work RAM. frame_end moves pending_ into
 * latest_ and indexes it by packed corners, and annotate searches that index when a PXU1 event
 * arrives. A recomputed corner is accepted only if it agrees with the integers held in work RAM.
 * The hooks keep a pointer to the capture, so it must be detached while the board still exists.
 */
#include "wkz/vertex3d.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "wkz/board.h"

namespace wkz {

namespace {

// These lists must stay in step with the addresses compared in dispatch: an address missing here
// gets no entry in pc_hook_table. Within a list no two may share a table slot.
constexpr uint32_t pello_pcs[6] = {0x0602A96C, 0x0602A84E, 0x0602AAE0, 0x0602E5C6, 0x0602E798, 0x06051428};
constexpr uint32_t zuvel_pcs[6] = {0x060249C0, 0x06024E70, 0x06025232, 0x060255A6, 0x06027582, 0x0602760C};

bool debug_on() {
  // Read once, on the first call; changing the environment later has no effect.
  static const bool on = std::getenv("VERTEX3D_DEBUG") != nullptr;
  return on;
}

// Ignores the top five address bits, so 0x2602A96C passes just as 0x0602A96C does.
bool in_wram_h(uint32_t a) { return (a & 0x07F00000) == 0x06000000; }

// One captured quad. corners holds x in the high half and y in the low half of each word, the form
// annotate builds from a command. ok means all four positions were confirmed, flat that a corner
// with z of 0 or below was met, and serial is the frame_end pass that published it.
struct record {
  std::array<uint32_t, 4> corners{};
  float x[4] = {}, y[4] = {}, w[4] = {};
  uint32_t id = 0;
  uint8_t ok = 0, q = 0, flat = 0;
  uint64_t serial = 0;
};

// A projected point remembered until a polygon uses it; packed is the integer form later checked
// against work RAM.
struct vertex {
  float x = 0, y = 0, w = 0;
  uint32_t packed = 0;
  uint8_t ok = 0;
};

struct corners_hash {
  size_t operator()(const std::array<uint32_t, 4>& c) const {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t v : c) {
      h ^= v;
      h *= 0x100000001B3ull;
    }
    return size_t(h);
  }
};

// Hashes the drawing place and its repeat count. The count restarts each frame, so a quad drawn
// from the same slot in the same order keeps its id from frame to frame. Zero is avoided because a
// geometry_record without a match has id 0.
uint32_t record_id(uint32_t tag, uint32_t slot, uint32_t count) {
  uint64_t h = 0x14650FB0739D0383ull ^ tag;
  h *= 0x100000001B3ull;
  h ^= slot;
  h *= 0x100000001B3ull;
  h ^= count;
  h *= 0x100000001B3ull;
  const uint32_t id = uint32_t(h >> 32) ^ uint32_t(h);
  return id ? id : 1;
}

class impl final : public vertex3d {
 public:
  impl(board& b, int g) : b_(b), game_(g) {}
  ~impl() override { detach(); }

  const statistics& stats() const override { return stats_; }

  void install() {
    const uint32_t* pcs = game_ == 1 ? pello_pcs : zuvel_pcs;
    sh2::cpu* cpus[2] = {&b_.cpu(0), &b_.cpu(1)};
    // The address table is used only if neither CPU already has a pc_hook.
    bool table_ok = !cpus[0]->pc_hook && !cpus[1]->pc_hook;
    if (table_ok) {
      for (sh2::cpu* c : cpus)
        for (int i = 0; i < 6 && table_ok; ++i) {
          // Bits 1 to 6 of the address pick the slot: 0x0602A96C goes to slot 54. The value 1
          // marks a free slot, as instructions sit at even addresses and can't equal it.
          uint32_t& slot = c->pc_hook_table[(pcs[i] >> 1) & 63];
          if (slot != 1 && slot != pcs[i]) {
            table_ok = false;
            break;
          }
          slot = pcs[i];
          c->pc_hooks_on = true;
        }
    }
    if (table_ok) {
      for (sh2::cpu* c : cpus) {
        c->pc_hook = &impl::breakpoint;
        c->pc_hook_user = this;
      }
      hook_mode_ = false;
    } else {
      for (int n = 0; n < 2; ++n) {
        sh2::cpu* c = cpus[n];
        // The loop above may have stopped halfway, so the tables are emptied before falling back
        // to watching each instruction through step_hook.
        for (uint32_t& s : c->pc_hook_table) s = 1;
        c->pc_hooks_on = false;
        saved_hook_[n] = c->step_hook;
        saved_user_[n] = c->step_hook_user;
        c->step_hook = &impl::instruction;
        c->step_hook_user = this;
      }
      hook_mode_ = true;
    }
    attached_ = true;
    // The previous sink is kept and called at the end of annotate, so it still receives the
    // events.
    saved_sink_ = std::move(b_.v1.geometry_hook);
    b_.v1.geometry_hook = [this](pxu1_event& e) { annotate(e); };
  }

  void detach() override {
    // Makes a second call harmless; the destructor calls this again after an explicit detach.
    if (!attached_) return;
    attached_ = false;
    for (int n = 0; n < 2; ++n) {
      sh2::cpu& c = b_.cpu(n);
      if (hook_mode_) {
        c.step_hook = saved_hook_[n];
        c.step_hook_user = saved_user_[n];
      } else {
        for (uint32_t& s : c.pc_hook_table) s = 1;
        c.pc_hooks_on = false;
        c.pc_hook = nullptr;
        c.pc_hook_user = nullptr;
      }
    }
    b_.v1.geometry_hook = saved_sink_;
  }

 private:
  static void breakpoint(void* user, sh2::cpu& c, uint32_t pc, uint16_t op) {
    impl& self = *static_cast<impl*>(user);
    self.dispatch(&c == &self.b_.cpu(0) ? 0 : 1, c, pc, op);
  }
  // Fallback path: it sees each instruction, passes on those in work RAM, then calls the step hook
  // that was there before with its own user pointer.
  static void instruction(void* user, sh2::cpu& c, uint32_t pc, uint16_t op) {
    impl& self = *static_cast<impl*>(user);
    const int s = &c == &self.b_.cpu(0) ? 0 : 1;
    if (pc >= 0x06000000 && pc <= 0x060FFFFF) self.dispatch(s, c, pc, op);
    if (self.saved_hook_[s]) self.saved_hook_[s](self.saved_user_[s], c, pc, op);
  }

  // Reads a big-endian word; the address is rounded down to a multiple of 4 and wrapped to the
  // megabyte of work RAM.
  uint32_t ram32(uint32_t a) const {
    const uint32_t o = a & 0xFFFFC;
    const auto& m = b_.wram_h;
    return (uint32_t(m[o]) << 24) | (uint32_t(m[o + 1]) << 16) | (uint32_t(m[o + 2]) << 8) | m[o + 3];
  }
  uint8_t ram8(uint32_t a) const { return b_.wram_h[a & 0xFFFFF]; }

  // The opcode is compared along with the address, so different code loaded at the same place
  // isn't taken for the expected routine. Some points count on one CPU only.
  void dispatch(int s, sh2::cpu& c, uint32_t pc, uint16_t op) {
    if (game_ == 1) {
      if (pc == 0x0602A96C && op == 0x5300) {
        vertex_hook(c);
      } else if ((pc == 0x0602A84E || pc == 0x0602AAE0 || pc == 0x0602E5C6 || pc == 0x0602E798) && op == 0x5550) {
        polygon_hook(s, c, pc);
      } else if (s == 0 && pc == 0x06051428 && op == 0xD01C) {
        frame_end();
      }
    } else {
      if (s == 0 && pc == 0x060249C0 && op == 0xD008)
        zuvel_capture(s, c, 0x060EE000, 0);
      else if (s == 1 && pc == 0x06024E70 && op == 0xD008)
        zuvel_capture(s, c, 0x060EF000, 0);
      else if (s == 1 && pc == 0x06025232 && op == 0xD00C)
        zuvel_capture(s, c, 0x060EE000, 1);
      else if (pc == 0x060255A6 && op == 0xD00A)
        zuvel_capture(s, c, 0x060EE000, 1);
      else if (s == 0 && ((pc == 0x06027582 && op == 0xD513) || (pc == 0x0602760C && op == 0xD512)))
        frame_end();
    }
  }

  void vertex_hook(sh2::cpu& c) {
    const uint32_t r0 = c.st.R[0], key = c.st.R[12];
    if (!in_wram_h(r0) || !in_wram_h(key)) return;
    const int64_t X = int32_t(ram32(r0)), Y = int32_t(ram32(r0 + 4));
    const int64_t px = X * int32_t(c.st.R[1]);
    // Both products carry 16 fraction bits: 0x00648000 is 100.5, while the packed word keeps just
    // the 100.
    const int64_t py = Y * int32_t(c.st.R[7] + c.st.R[2]);
    const int32_t r11 = int32_t(c.st.R[11]);
    vertex v;
    v.x = float(double(px) / 65536.0);
    v.y = float(double(py) / 65536.0);
    v.w = float(256.0 / double(r11 > 1 ? r11 : 1));
    v.packed = (uint32_t(uint64_t(px)) & 0xFFFF0000u) | ((uint32_t(uint64_t(py)) >> 16) & 0xFFFF);
    // Products that overflow 32 bits, or a depth of 0 or below, leave the vertex unusable.
    v.ok = (px == int32_t(px) && py == int32_t(py) && r11 > 0) ? 1 : 0;
    // Only a new key needs room, so updating an existing one never empties the map.
    if (vertices_.size() >= max_records && !vertices_.count(key)) vertices_.clear();
    vertices_[key] = v;
  }

  // Builds a record from the vertices remembered under the addresses in R5 to R8. A quad with an
  // unconfirmed corner is still stored, with ok 0, so it replaces the older record under its key.
  void polygon_hook(int s, sh2::cpu& c, uint32_t pc) {
    for (int k = 0; k < 4; ++k)
      if (!in_wram_h(c.st.R[5 + k])) return;
    record r;
    r.ok = 1;
    for (int k = 0; k < 4; ++k) {
      const uint32_t key = c.st.R[5 + k];
      r.corners[k] = ram32(key);
      auto it = vertices_.find(key);
      // Vertices outlive the frame, so one may be stale; it counts only while work RAM still holds
      // the same packed value.
      if (it != vertices_.end() && it->second.ok && it->second.packed == r.corners[k]) {
        r.x[k] = it->second.x;
        r.y[k] = it->second.y;
        r.w[k] = it->second.w;
      } else {
        r.ok = 0;
      }
    }
    // Bit 0 is the CPU and the rest the low half of the address: CPU 1 at 0x0602A84E gives
    // 0x1509D.
    const uint32_t tag = uint32_t(s) + 2 * (pc & 0xFFFF);
    const uint32_t slot = c.st.R[13] & 0xFFFFF;
    r.id = record_id(tag, slot, hits_[(uint64_t(tag) << 32) | slot]++);
    // A later quad with the same key in the same frame overwrites this one.
    pending_[c.st.R[11]] = r;
    ++stats_.captures;
    if (!r.ok) ++stats_.refusals;
  }

  // Repeats the projection from the model coordinates. Each index byte before R14 picks a 16-byte
  // entry at base holding X, Y, z and the packed result. The first corner that fails to reproduce
  // ends the work, and the record is stored as refused.
  void zuvel_capture(int s, sh2::cpu& c, uint32_t base, uint8_t q) {
    const uint32_t r8 = c.st.R[8], r14 = c.st.R[14];
    if (!in_wram_h(r8) || !in_wram_h(r14 - 12)) return;
    record r;
    r.q = q;
    r.ok = 1;
    for (int k = 0; k < 4; ++k) r.corners[k] = ram32(r8 + 4 * uint32_t(k));
    const uint32_t tag = uint32_t(s);
    const uint32_t slot = (r14 - 12) & 0xFFFFF;
    r.id = record_id(tag, slot, hits_[(uint64_t(tag) << 32) | slot]++);
    const bool triangle = q == 0 && c.st.R[12] != 0;
    for (int k = 0; k < 4; ++k) {
      // A triangle takes its fourth corner from R14 - 2, the third index again.
      const uint32_t j = ram8(triangle && k == 3 ? r14 - 2 : r14 - 4 + uint32_t(k));
      const uint32_t e = base + 16 * j;
      const int64_t X = int32_t(ram32(e)), Y = int32_t(ram32(e + 4));
      const int32_t z = int32_t(ram32(e + 8));
      const uint32_t stored = ram32(e + 12);
      if (z <= 0) r.flat = 1;
      const int64_t az = z < 0 ? -int64_t(z) : int64_t(z);
      const int64_t d = az + 256;
      // At 1443 d is 1699 and m is 2147461352, just below 2^31, so the products with 32-bit X and
      // Y fit in 64 bits.
      bool refused = az < 1443;
      int64_t hx = 0, hy = 0;
      uint64_t m = 0;
      if (!refused) {
        m = 3648536838144ull / uint64_t(d);
        hx = (X * int64_t(m)) >> 32;
        hy = (Y * int64_t(m)) >> 32;
        // With hx 10 and hy 5 this is x 371 and y 22, packed as 0x01730016. It must equal both the
        // entry's stored word and the quad's corner.
        const uint32_t packed = (uint32_t(int32_t(2 * hx + 351)) << 16) + (uint32_t(int32_t(27 - hy)) & 0xFFFF);
        refused = hx != int16_t(hx) || hy != int16_t(hy) || packed != stored || stored != r.corners[k];
      }
      if (refused) {
        if (debug_on() && stats_.refusals < 20)
          std::fprintf(stderr,
                       "refused: cpu%d base %08x quads %d tri %d corner %d idx %u entry %08x want %08x rec %08x frame "
                       "%llu\n",
                       s, base, q, triangle ? 1 : 0, k, j, r8, r.corners[k], stored,
                       (unsigned long long)b_.frame_count);
        r.ok = 0;
        pending_[r8 - 12] = r;
        ++stats_.captures;
        ++stats_.refusals;
        return;
      }
      // The same formula without the shift's rounding, which keeps the fraction. For z 1792, d is
      // 2048 and w is 32.
      r.x[k] = float(2.0 * double(X) * double(m) / 4294967296.0 + 351.0);
      r.y[k] = float(27.0 - double(Y) * double(m) / 4294967296.0);
      r.w[k] = float(65536.0 / double(d));
    }
    pending_[r8 - 12] = r;
    ++stats_.captures;
  }

  // Publishes the frame's quads. Records whose keys weren't drawn again stay in latest_, so an
  // event can still match a quad from an earlier frame.
  void frame_end() {
    if (pending_.empty()) return;
    ++serial_;
    // Both maps go together, because by_corners_ lists keys of latest_.
    if (latest_.size() + pending_.size() > max_records) {
      latest_.clear();
      by_corners_.clear();
    }
    for (auto& [key, rec] : pending_) {
      rec.serial = serial_;
      auto old = latest_.find(key);
      if (old != latest_.end()) {
        // The key leaves the list of its old corners before the record is replaced; otherwise the
        // old corners would lead to the new quad.
        auto list = by_corners_.find(old->second.corners);
        if (list != by_corners_.end()) {
          std::vector<uint32_t>& keys = list->second;
          keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
          if (keys.empty()) by_corners_.erase(list);
        }
      }
      latest_[key] = rec;
      by_corners_[rec.corners].push_back(key);
    }
    pending_.clear();
    hits_.clear();
  }

  // Gives each command a geometry record, left at match 0 unless one captured quad fits its
  // corners. Only command types 2 to 4 are looked up.
  void annotate(pxu1_event& e) {
    const auto t0 = std::chrono::steady_clock::now();
    ++stats_.events;
    e.geometry.assign(e.commands.size(), geometry_record{});
    if (e.vram) {
      const std::vector<uint8_t>& v = *e.vram;
      auto half = [&](uint32_t a) -> uint32_t {
        const uint32_t o = a & 0x7FFFE;
        // Reads past the end of the copy give 0.
        return o + 1 < v.size() ? uint32_t((v[o] << 8) | v[o + 1]) : 0;
      };
      for (size_t i = 0; i < e.commands.size(); ++i) {
        ++stats_.commands;
        const uint32_t a = e.commands[i].address;
        const uint32_t at = a & 0x7FFFC;
        const int type = at + 1 < v.size() ? v[at + 1] & 15 : 0;
        if (type == 2) ++stats_.distorted;
        if (type < 2 || type > 4) continue;
        std::array<uint32_t, 4> corners;
        int16_t cx[4], cy[4];
        for (int k = 0; k < 4; ++k) {
          const uint32_t field = ((a + 0x0C + 4 * uint32_t(k)) & 0x7FFFC);
          cx[k] = int16_t(half(field));
          cy[k] = int16_t(half(field + 2));
          corners[k] = (uint32_t(uint16_t(cx[k])) << 16) | uint16_t(cy[k]);
        }
        auto list = by_corners_.find(corners);
        if (list == by_corners_.end()) continue;
        const record* best = nullptr;
        bool ambiguous = false;
        for (uint32_t key : list->second) {
          auto it = latest_.find(key);
          if (it == latest_.end()) continue;
          const record& r = it->second;
          // The newest frame wins and clears any earlier doubt. Two records of that same frame
          // with different positions can't be told apart, so the command stays unmatched.
          if (!best || r.serial > best->serial) {
            best = &r;
            ambiguous = false;
          } else if (r.serial == best->serial && !same(r, *best)) {
            ambiguous = true;
          }
        }
        if (!best) continue;
        geometry_record& g = e.geometry[i];
        if (ambiguous) {
          if (debug_on() && stats_.ambiguous < 12) {
            std::fprintf(stderr, "ambiguous %08x %08x %08x %08x:", corners[0], corners[1], corners[2], corners[3]);
            for (uint32_t key : list->second) {
              auto it = latest_.find(key);
              if (it == latest_.end()) continue;
              const record& r = it->second;
              std::fprintf(stderr, " [slot %08x id %08x x0 %.3f y0 %.3f w0 %.4f ok %d]", key, r.id, double(r.x[0]),
                           double(r.y[0]), double(r.w[0]), r.ok);
            }
            std::fputc('\n', stderr);
          }
          ++stats_.ambiguous;
          continue;
        }
        // Tested before ok, so a quad refused after a corner with z of 0 or below still gets its
        // integer corners with weight 1.
        if (best->flat) {
          g.match = 2;
          for (int k = 0; k < 4; ++k) {
            g.x[k] = float(cx[k]);
            g.y[k] = float(cy[k]);
            g.w[k] = 1.0f;
          }
          g.tag = best->q;
          ++stats_.flat;
        } else if (best->ok) {
          g.match = 1;
          for (int k = 0; k < 4; ++k) {
            g.x[k] = best->x[k];
            g.y[k] = best->y[k];
            g.w[k] = best->w[k];
            stats_.max_dx = std::max(stats_.max_dx, std::fabs(double(best->x[k]) - cx[k]));
            stats_.max_dy = std::max(stats_.max_dy, std::fabs(double(best->y[k]) - cy[k]));
          }
          g.id = best->id;
          g.tag = best->q;
          if (type == 2) ++stats_.distorted_3d;
        }
      }
    }
    // Taken before the previous sink runs, so its time isn't counted.
    stats_.annotate_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (saved_sink_) saved_sink_(e);
  }

  // Ids are not compared: quads with equal positions and weights are interchangeable for matching.
  static bool same(const record& a, const record& b) {
    if (a.ok != b.ok) return false;
    for (int k = 0; k < 4; ++k)
      if (!(a.x[k] == b.x[k]) || !(a.y[k] == b.y[k]) || !(a.w[k] == b.w[k])) return false;
    return true;
  }

  board& b_;
  int game_;
  bool hook_mode_ = false, attached_ = false;
  sh2::hook_fn saved_hook_[2] = {nullptr, nullptr};
  void* saved_user_[2] = {nullptr, nullptr};
  std::function<void(pxu1_event&)> saved_sink_;
  // Both are keyed by the quad's address; pending_ holds the frame in progress, latest_ the
  // published quads.
  std::unordered_map<uint32_t, record> pending_, latest_;
  std::unordered_map<std::array<uint32_t, 4>, std::vector<uint32_t>, corners_hash> by_corners_;
  // Draws so far this frame, keyed by tag in the high half and slot in the low half.
  std::unordered_map<uint64_t, uint32_t> hits_;
  std::unordered_map<uint32_t, vertex> vertices_;
  uint64_t serial_ = 0;
  statistics stats_;
};

}  // namespace

std::unique_ptr<vertex3d> vertex3d::attach(board& b) {
  int g;
  if (b.game_id == game::zkpello)
    g = 1;
  else if (b.game_id == game::zkzuvel)
    g = 0;
  else
    return nullptr;
  auto v = std::make_unique<impl>(b, g);
  // The hooks store the object's address, which stays valid when the returned pointer is moved.
  v->install();
  return v;
}

}  // namespace wkz
