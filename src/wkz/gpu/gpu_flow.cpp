// The GPU renderer's frame flow: a packet's PXU1 events drawn and its
// picture composed in one command buffer, the picture read back, the
// picture history of smooth composition and the floor angle of a packet.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "wkz/gpu/gpu_state.h"
#include "wkz/video/clock.h"
#include "wkz/video/snap.h"

namespace wkz {

namespace {

void out_of_buffers() { std::fputs("gpu renderer: out of buffers\n", stderr); }

// What a frame may change before its command buffer is submitted, kept to
// put back when it is not.
struct checkpoint {
  uint32_t stamp[3];
  uint8_t first_frame, cover_clear, fb2_new;
  std::vector<vram_copy> uploaded;
  explicit checkpoint(const gpu_renderer::state& s)
      : stamp{s.stamp[0], s.stamp[1], s.stamp[2]},
        first_frame(s.first_frame),
        cover_clear(s.cover_clear),
        fb2_new(s.fb2_new) {
    // The copies are stored in one row, list_bufs first and smooth_bufs after, and restore must
    // walk them in the same order.
    for (const gpu::list_buffers& b : s.list_bufs) uploaded.push_back(b.uploaded);
    for (const gpu::list_buffers& b : s.smooth_bufs) uploaded.push_back(b.uploaded);
  }
  void restore(gpu_renderer::state& s) const {
    for (int i = 0; i < 3; ++i) s.stamp[i] = stamp[i];
    s.first_frame = first_frame;
    s.cover_clear = cover_clear;
    s.fb2_new = fb2_new;
    size_t k = 0;
    // A buffer without a saved entry gets null, which makes prepare_list upload its video memory
    // again.
    for (gpu::list_buffers& b : s.list_bufs) b.uploaded = k < uploaded.size() ? uploaded[k++] : nullptr;
    for (gpu::list_buffers& b : s.smooth_bufs) b.uploaded = k < uploaded.size() ? uploaded[k++] : nullptr;
  }
};

// Reads a signed value with 16 fraction bits, of which the low six are dropped. Bytes 01 80 00
// after the first give 0x18000, or 1.5, and 0F 00 00 gives 0xF0000, which the sign step turns into
// -1.0. The address mask keeps the read aligned and inside the 524288 bytes of video memory.
double coefficient(const frame_packet& p, uint32_t table, uint32_t k) {
  const uint32_t a = (table + k) & 0x7FFFC;
  const uint8_t* v = p.pxu2_vram.data();
  int32_t x = int32_t((uint32_t(v[a + 1] & 0x0F) << 16) | uint32_t(v[a + 2]) << 8 | (v[a + 3] & 0xC0));
  if (x & 0x80000) x -= 0x100000;
  return double(x) / 65536.0;
}

}  // namespace

// Finds the floor's angle from six matrix coefficients, but only when they form a plain rotation
// with one scale: a equals ff, c equals -d, and b and e are zero. Otherwise it returns before
// setting known, with just the stage filled in.
floor_angle floor_angle_of(const frame_packet& p) {
  floor_angle f;
  f.stage = int16_t(p.game_state);
  // The size tests must come first, since the register and coefficient reads below do no bounds
  // checks of their own.
  if (p.pxu2_regs.size() < 256 || p.pxu2_vram.size() < 524288 || !(p.pxu2_regs[0x20 / 2] & 0x10)) return f;
  const uint32_t table = (uint32_t(p.pxu2_regs[0xBC / 2]) << 17) + (uint32_t(p.pxu2_regs[0xBE / 2]) & 0xFFBF) * 2;
  const double a = coefficient(p, table, 0x1C), b = coefficient(p, table, 0x20), c = coefficient(p, table, 0x24),
               d = coefficient(p, table, 0x28), e = coefficient(p, table, 0x2C), ff = coefficient(p, table, 0x30);
  const double r = std::hypot(a, c);
  if (!(r > 0.015625)) return f;
  // The tolerance is one percent of the scale, so a matrix scaled by 2 may be off by 0.02.
  const double tol = 0.01 * r;
  if (std::fabs(b) > tol || std::fabs(e) > tol || std::fabs(a - ff) > tol || std::fabs(c + d) > tol) return f;
  f.known = true;
  f.angle = std::atan2(c, a);
  return f;
}

bool same_floor_angle(const frame_packet& a, const frame_packet& b) {
  const floor_angle fa = floor_angle_of(a), fb = floor_angle_of(b);
  // An angle that cannot be determined counts as unchanged.
  if (!fa.known || !fb.known) return true;
  // The remainder compares across the wrap: 3.12 and -3.12 differ by 6.24, which becomes about
  // -0.043 and passes. The limit is about four degrees.
  return std::fabs(std::remainder(fa.angle - fb.angle, 2 * M_PI)) <= 0.06981317007977318;
}

// Makes room for one list's data and queues the uploads. The queued entries hold raw pointers into
// the list's vectors, so the list must not be rebuilt before the uploads have run.
bool gpu_renderer::state::prepare_list(const gpu_pxu1::list& l, gpu::list_buffers& b, const pxu1_event& e) {
  timing.work_items += l.work;
  // Video memory is uploaded only when the buffer is missing or holds another copy than the
  // event's, so lists that keep the same copy skip the 524288 bytes.
  if (!b.vram.b || b.uploaded != e.vram) {
    if (!(b.vram.b && b.vram.capacity > 524287)) {
      release(b.vram);
      if (!ensure_buffer(b.vram, 524288, false)) return false;
    }
    uploads.push_back(gpu::upload{b.vram.b, e.vram->data(), 524288, e.vram});
    b.uploaded = e.vram;
  }
  // An empty vector succeeds without a buffer; draw_list binds dummy_ro in place of missing spans,
  // shades or polys.
  auto vec = [&](gpu::buffer& buf, const void* data, size_t bytes) {
    if (bytes == 0) return true;
    if (!ensure_buffer(buf, bytes, false)) return false;
    uploads.push_back(gpu::upload{buf.b, data, uint32_t(bytes)});
    return true;
  };
  if (!vec(b.commands, l.commands.data(), l.commands.size() * sizeof(gpu::v1command)) ||
      !vec(b.spans, l.spans.data(), l.spans.size() * sizeof(gpu::v1span)) ||
      !vec(b.shades, l.shades.data(), l.shades.size() * sizeof(gpu::v1shade)) ||
      !vec(b.polys, l.polys.data(), l.polys.size() * sizeof(gpu::v1poly)))
    return false;
  // At least one line and one cut row are allocated, so there is a buffer to bind even when the
  // list uses neither.
  return ensure_buffer(b.hwlines, uint64_t(std::max(l.hwlines, 1u)) * gpu::v1hwline_bytes, true) &&
         ensure_buffer(b.cuts, uint64_t(std::max(l.cut_rows, 1u)) * 4, true);
}

void gpu_renderer::state::draw_list(SDL_GPUCommandBuffer* cmd, const gpu_pxu1::list& l, gpu::list_buffers& b, int F) {
  SDL_GPUBuffer* comp = companion(F);
  const uint32_t n = uint32_t(l.commands.size());
  gpu::v1params p = l.params;
  // Edges and cuts are computed before the batches because the drawing passes read both buffers.
  if (l.hw && l.hw_commands) {
    p.first = 0;
    p.last = n;
    dispatch_linear(cmd, gpu::p_hwedges, {b.vram.b, b.commands.b}, {b.hwlines.b}, &p, sizeof p, n);
    ++timing.dispatches;
  }
  if (l.cut_rows) {
    p = l.params;
    p.first = 0;
    p.last = n;
    p.count = l.cut_rows;
    dispatch_linear(cmd, gpu::p_cuts, {b.vram.b, b.commands.b}, {b.cuts.b}, &p, sizeof p, l.cut_rows);
    ++timing.dispatches;
  }
  SDL_GPUBuffer* spans = l.spans.empty() ? dummy_ro.b : b.spans.b;
  SDL_GPUBuffer* shades = l.shades.empty() ? dummy_ro.b : b.shades.b;
  SDL_GPUBuffer* polys = l.polys.empty() ? dummy_ro.b : b.polys.b;
  for (const gpu::v1batch& bt : l.batches) {
    // A batch uses up bt.count consecutive stamps, and these may not go past 65535. At stamp 65000
    // a batch of 600 would reach 65600, so a clear is dispatched first and counting restarts at 2
    // with a cover buffer or at 1 without.
    if (stamp[F] + bt.count > 65535) {
      const bool with_cover = comp != dummy_rw.b;
      clear(cmd, framebuf[F].b, comp, with_cover ? 3 : 1, cells, cover_cells);
      ++timing.dispatches;
      stamp[F] = with_cover ? 2 : 1;
    }
    p = l.params;
    p.first = bt.first;
    p.last = bt.end;
    p.batch_aux = bt.aux;
    p.batch_from = bt.from;
    p.count = bt.count;
    p.stamp = stamp[F];
    p.mode = l.shaded_lines ? 2 : bt.single;
    p.hw_count = bt.hw_count;
    // The hardware-line pass writes the framebuffer and its companion, the other one the
    // framebuffer and v1_state; count is the number of invocations.
    auto pass = [&](const gpu::v1params& q, uint32_t count) {
      if (l.hw)
        dispatch_linear(cmd, gpu::p_hwlines, {b.vram.b, b.commands.b, b.hwlines.b, polys, b.cuts.b},
                        {framebuf[F].b, comp}, &q, sizeof q, count);
      else
        dispatch_linear(cmd, gpu::p_tarv, {b.vram.b, b.commands.b, spans, shades, polys, b.cuts.b},
                        {framebuf[F].b, v1_state.b}, &q, sizeof q, count);
    };
    // Work one invocation does in order (a pass per row, or a command drawn
    // item by item) is cut into passes of bounded length: software drivers
    // stop an invocation's loops after 65,535 turns.
    if (l.shaded_lines) {
      // Packs neighbouring commands into one pass while their summed cost fits the budget. With a
      // budget of 100, costs of 60, 50 and 30 would give two passes, 60 and then 50 + 30. The c1
      // == c0 test accepts a first command of any cost, without which an expensive one would stall
      // the loop.
      uint32_t c0 = bt.first;
      while (c0 < bt.end) {
        uint32_t c1 = c0;
        uint64_t cost = 0;
        while (c1 < bt.end && (c1 == c0 || cost + gpu::line_cost(l, l.commands[c1]) <= gpu::pass_budget))
          cost += gpu::line_cost(l, l.commands[c1++]);
        gpu::v1params q = p;
        q.first = c0;
        q.last = c1;
        // One invocation per row, each walking commands c0 to c1 in order.
        pass(q, uint32_t(l.params.row_limit));
        c0 = c1;
      }
    } else if (bt.single) {
      const uint32_t items = l.hw ? bt.hw_count : bt.count;
      // A cost of zero is raised to 1 to keep the division below valid.
      const uint64_t each = std::max<uint64_t>(gpu::item_cost(l, l.commands[bt.first]), 1);
      // A chunk is at least one item so that the loop advances. With a budget of 100 and items
      // costing 30, ten items go in chunks of 3, 3, 3 and 1.
      const uint32_t chunk = uint32_t(std::clamp<uint64_t>(gpu::pass_budget / each, 1, std::max(items, 1u)));
      for (uint32_t k = 0; k < items; k += chunk) {
        gpu::v1params q = p;
        // Each pass starts k items further into the batch, and its single invocation draws the
        // chunk in order.
        q.batch_from = bt.from + k;
        q.hw_count = q.count = std::min(chunk, items - k);
        if (!l.hw) q.count = q.hw_count;
        pass(q, 1);
      }
    } else {
      pass(p, l.hw ? bt.hw_count : bt.count);
    }
    ++timing.dispatches;
    // All passes of a batch share the stamp set in p, so it moves on once, after the last of them.
    stamp[F] += bt.count;
  }
}

// Prepares the frame data and output textures for composition. It returns false for a picture
// without width or height, which makes apply draw the events without composing.
bool gpu_renderer::state::setup(const frame_packet& packet) {
  if (!p2.setup(packet, p1.scale, quirks, fd)) return false;
  fd.head.cover_base = 0;
  fd.head.cover_cells = cover_cells;
  fd.head.render_flags = sharp ? 1 : 0;
  // Bit 2 asks for the post pass and is set only if its buffer could be had, so a failed
  // allocation costs the pass and not the frame. The height is clamped because its sign is checked
  // only further down.
  if (fd.head.per_pixel && cover_cells != 0 && (sharp || edge_aa) &&
      ensure_buffer(post_buf, uint64_t(fd.picture_width) * uint64_t(std::max(fd.picture_height, 0)) * 4, true))
    fd.head.render_flags |= 2;
  if (const char* d = std::getenv("WKZ_GPU_DEBUG")) fd.head.debug = std::atoi(d);
  if (fd.picture_width <= 0 || fd.picture_height <= 0) return false;
  return make_textures(fd.picture_width, fd.picture_height);
}

// Queues what composition reads. Like prepare_list it stores pointers, here into fd, so fd must
// stay unchanged until the uploads have run.
bool gpu_renderer::state::pxu2_uploads() {
  const gpu::frame_head& h = fd.head;
  if (h.wing_plane_count != 0) {
    const size_t bytes = fd.wing_noise ? (fd.wing_noise->size() * sizeof(float)) & ~size_t(3) : 0;
    const uint32_t before = wing_noise_buf.capacity;
    const bool had = wing_noise_buf.b != nullptr;
    if (!ensure_buffer(wing_noise_buf, bytes, false)) return false;
    // The noise stays in its buffer between frames and is sent again only for a new buffer, a
    // changed capacity or new noise.
    if ((!had || wing_noise_buf.capacity != before || fd.wing_noise_new) && bytes)
      uploads.push_back(gpu::upload{wing_noise_buf.b, fd.wing_noise->data(), uint32_t(bytes)});
    const uint64_t H = uint64_t(fd.picture_height);
    if (!ensure_buffer(wing_a, H * 96, true) || !ensure_buffer(wing_b, uint64_t(h.wing_span) * H * 8, true) ||
        !ensure_buffer(wing_c, H * 8 * uint64_t(std::max(h.wing_max, 1)), true))
      return false;
  }
  if (!(fd_head.b && fd_head.capacity >= 2088)) {
    release(fd_head);
    if (!ensure_buffer(fd_head, 2088, false)) return false;
  }
  uploads.push_back(gpu::upload{fd_head.b, &fd.head, 2088});
  const size_t vi = fd.vram_image.size() * 4, ct = fd.colour_table.size() * 4;
  if (!ensure_buffer(vram_image_buf, vi, false) || !ensure_buffer(colour_table_buf, ct, false)) return false;
  if (vi) uploads.push_back(gpu::upload{vram_image_buf.b, fd.vram_image.data(), uint32_t(vi)});
  if (ct) uploads.push_back(gpu::upload{colour_table_buf.b, fd.colour_table.data(), uint32_t(ct)});
  // An empty row table still gets four bytes, because composition always binds this buffer.
  const size_t rt = fd.row_table.empty() ? 4 : (fd.row_table.size() * 4) & ~size_t(3);
  if (!ensure_buffer(row_table_buf, rt, false)) return false;
  if (!fd.row_table.empty()) uploads.push_back(gpu::upload{row_table_buf.b, fd.row_table.data(), uint32_t(rt)});
  return true;
}

// Records the passes that turn planes and framebuffer S into a picture, then submits. The command
// buffer is used up on failure too, by the cancel below or by submit, so callers must not touch it
// afterwards.
bool gpu_renderer::state::composition(SDL_GPUCommandBuffer* cmd, int S, SDL_GPUBuffer* cover_buf) {
  const uint64_t want = uint64_t(std::max(fd.line_buf_words, 16u)) * 4;
  if (!line_buf.b || line_buf.capacity < uint64_t(fd.line_buf_words) * 4) {
    gpu::buffer grown;
    if (!ensure_buffer(grown, want, true)) {
      SDL_CancelGPUCommandBuffer(cmd);
      return false;
    }
    // The old lines are copied over before the buffer is replaced, so growing it does not lose
    // what earlier passes wrote.
    if (line_buf.b) {
      SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cmd);
      SDL_GPUBufferLocation from{line_buf.b, 0};
      SDL_GPUBufferLocation to{grown.b, 0};
      SDL_CopyGPUBufferToBuffer(pass, &from, &to, line_buf.capacity, false);
      SDL_EndGPUCopyPass(pass);
      release(line_buf);
    }
    line_buf = grown;
  }
  std::vector<SDL_GPUBuffer*> ro = {fd_head.b, vram_image_buf.b, colour_table_buf.b, row_table_buf.b};
  // Group counts round up to blocks of 32 by 4 pixels: a plane of 353 by 225 takes 12 by 57
  // groups.
  for (const gpu::plane_job& j : fd.plane_jobs)
    dispatch(cmd, gpu::p_plane, nullptr, ro, {line_buf.b}, &j, sizeof j, (uint32_t(j.w) + 31) / 32,
             (uint32_t(j.h) + 3) / 4, 1);
  const int slot = next_slot;
  // The slot's texture may still be in use by the frame that last drew into it, so that frame's
  // fence is waited for. Clearing the entry prevents a second wait on a released fence.
  if (fences[size_t(slot)]) {
    SDL_WaitForGPUFences(device, true, &fences[size_t(slot)], 1);
    SDL_ReleaseGPUFence(device, fences[size_t(slot)]);
    fences[size_t(slot)] = nullptr;
  }
  SDL_GPUTexture* target = out_tex[size_t(slot)];
  const uint32_t W = uint32_t(fd.picture_width), H = uint32_t(fd.picture_height);
  ro.push_back(line_buf.b);
  ro.push_back(framebuf[S].b);
  // The mix and post passes have a fixed place for the cover, so a dummy fills it when there is
  // none.
  SDL_GPUBuffer* cover_ro = cover_buf ? cover_buf : dummy_ro.b;
  const bool post = fd.head.render_flags & 2;
  if (fd.head.per_pixel) {
    std::vector<SDL_GPUBuffer*> mro = ro;
    mro.push_back(cover_ro);
    dispatch(cmd, gpu::p_mix, target, mro, {post ? post_buf.b : dummy_rw.b}, nullptr, 0, (W + 31) / 32, (H + 3) / 4, 1);
  } else {
    dispatch(cmd, gpu::p_compose, target, ro, {}, nullptr, 0, (W + 31) / 32, (H + 3) / 4, 1);
  }
  // Reads what the mix pass left in post_buf, so it has to follow it.
  if (post) {
    std::vector<SDL_GPUBuffer*> pro = {fd_head.b,     vram_image_buf.b, colour_table_buf.b, row_table_buf.b, post_buf.b,
                                       framebuf[S].b, cover_ro};
    dispatch(cmd, gpu::p_post, target, pro, {}, nullptr, 0, (W + 31) / 32, (H + 3) / 4, 1);
  }
  // The wing passes draw onto the composed picture and hand data on through three shared scratch
  // buffers, so they come last and in this order.
  if (fd.head.wing_plane_count != 0) {
    std::vector<SDL_GPUBuffer*> wro = ro;
    wro.push_back(wing_noise_buf.b);
    const std::vector<SDL_GPUBuffer*> wrw = {wing_a.b, wing_b.b, wing_c.b};
    // The added 31 makes the later shift by 5 round up: a right edge of 352 at scale 2 gives 735,
    // and so 22 groups of 32.
    const uint32_t o = uint32_t(std::max(fd.head.right, fd.head.left) * fd.head.scale + 31);
    // Both cover 2 * H rows, in groups of 128 and of 4: a height of 480 gives m = 8 and t = 240.
    const uint32_t m = (2 * H + 127) >> 7, t = (2 * H + 3) >> 2;
    dispatch(cmd, gpu::p_wplan, target, wro, wrw, nullptr, 0, m, 1, 1);
    dispatch(cmd, gpu::p_wdots, target, wro, wrw, nullptr, 0, (uint32_t(fd.head.wing_span) + o) >> 5, t, 1);
    dispatch(cmd, gpu::p_wshape, target, wro, wrw, nullptr, 0, m, 1, 1);
    dispatch(cmd, gpu::p_wborrow, target, wro, wrw, nullptr, 0, m, 1, 1);
    dispatch(cmd, gpu::p_wfill, target, wro, wrw, nullptr, 0, o >> 5, t, 1);
  }
  // The picture's size and slot change only after a successful submit, so picture() goes on
  // serving the previous one after a failure.
  if (!submit(cmd, true, slot)) return false;
  pic_w = fd.picture_width;
  pic_h = fd.picture_height;
  current_slot = slot;
  next_slot = (slot + 1) % int(out_tex.size());
  // Makes the next picture() call read back from the GPU.
  picture_valid = 0;
  return true;
}

// Sets the light for the lists built next, which is why apply calls it before its build loop. With
// lighting off each field gets a fixed value, so nothing lingers from an earlier lit frame.
void gpu_renderer::state::lights_for(const floor_angle& fa, double t) {
  if (lighting > 0) {
    const light_sample ls = gpu::sample_light(lights, fa, t);
    p1.lighting = lighting;
    p1.light_x = ls.x, p1.light_y = ls.y, p1.light_z = ls.z, p1.strength_a = ls.a, p1.strength_b = ls.b;
    p1.light_max = lights.params[0], p1.centre_x = lights.params[1], p1.centre_y = lights.params[2];
    p1.x_factor = lights.params[3], p1.focal = lights.params[4];
  } else {
    p1.lighting = 0;
    p1.light_x = p1.light_y = p1.light_z = 0;
    p1.strength_a = p1.strength_b = 0;
    p1.light_max = 0, p1.centre_x = 351, p1.centre_y = 27, p1.x_factor = 0.5f, p1.focal = 849.4911f;
  }
}

namespace {

// A history entry and a state drawn with the same 3D models at the same
// corners.
bool history_matches(const gpu::history_entry& e, const gpu::fb_history& s) {
  // Maps the entry's models by id; records with a zero match or id are left out on both sides.
  std::unordered_map<uint32_t, const geometry_record*> keyed;
  for (const pxu1_event& d : e.state.draws)
    for (const geometry_record& g : d.geometry)
      if (g.match != 0 && g.id != 0) keyed[g.id] = &g;
  size_t found = 0;
  for (const pxu1_event& d : s.draws)
    for (const geometry_record& g : d.geometry) {
      if (g.match == 0 || g.id == 0) continue;
      auto it = keyed.find(g.id);
      if (it == keyed.end() || std::memcmp(it->second, &g, 48) != 0) return false;
      ++found;
    }
  // The counts must agree too: an entry with models 1, 2 and 3 does not match a state with only 1
  // and 2. Two states without models never match.
  return found > 0 && found == keyed.size();
}

}  // namespace

// Replays the packet's events on the per-framebuffer histories, then records the displayed
// framebuffer. It needs the draws that apply built from this same packet.
void gpu_renderer::state::record_history(const frame_packet& packet) {
  floor_angle fa = floor_angle_of(packet);
  size_t erase_at = 0;
  // apply adds one record per erase event in packet order, so the nth erase here belongs to the
  // nth erase event.
  std::vector<const gpu::draw_record*> erases;
  for (const gpu::draw_record& d : draws)
    if (d.erase) erases.push_back(&d);
  for (const pxu1_event& e : packet.events) {
    if (e.kind == pxu1_event::draw && e.vram) {
      gpu::fb_history& st = fb_state[e.framebuffer & 1];
      st.draws.push_back(e);
      st.sequence = ++sequence;
      st.frame = packet.frame;
      st.floor = fa;
    } else if (e.kind == pxu1_event::erase) {
      gpu::fb_history& st = fb_state[e.framebuffer & 1];
      // An erase forgets all earlier draws to this framebuffer; stage -1 stands until a draw
      // supplies the floor.
      st = gpu::fb_history{};
      st.floor.stage = -1;
      st.erased = 1;
      if (erase_at < erases.size()) st.erase = erases[erase_at++]->record;
      st.left = side_left;
      st.right = side_right;
      st.last = side_last;
      st.sequence = ++sequence;
    }
  }
  const gpu::fb_history& s = fb_state[packet.display_fb & 1];
  // Every draw and erase raises the sequence, so an equal number means the displayed framebuffer
  // has not changed since it was last recorded.
  if (s.sequence == last_recorded) return;
  last_recorded = s.sequence;
  // With the same models in the same place the newest entry is refreshed but keeps its own frame
  // number; otherwise a new entry is added and only the four newest remain.
  if (!history.empty() && history_matches(history.back(), s)) {
    history.back().state = s;
    return;
  }
  history.push_back(gpu::history_entry{packet.frame, s});
  while (history.size() >= 5) history.erase(history.begin());
}

// Draws a packet's events and, if asked, composes its picture. Lists are built and buffers sized
// first, then uploads run, then passes are recorded in event order.
void gpu_renderer::apply(const frame_packet& in, bool compose) {
  state& s = *s_;
  if (!s.device || !s.usable) return;
  const frame_packet* pk = &in;
  if (s.p2.floor_plane && s.p1.use_3d && s.requested_scale >= 2 && snap_ring_edges(in, s.quirks, s.spare))
    pk = &s.spare;
  const frame_packet& packet = *pk;
  const double t0 = now_ms();
  s.timing = gpu_timing{};
  // A new scale waits for a packet with an erase, so it does not take effect between draws that
  // build on an existing picture.
  if (s.requested_scale != s.p1.scale)
    for (const pxu1_event& e : packet.events)
      if (e.kind == pxu1_event::erase) {
        if (!s.resize(s.requested_scale)) return;
        break;
      }
  // Splits the extra width of a wider aspect between the two sides. For a base of 352 at 16:9 the
  // total is 469 and the extra 117, giving 58 on the left and 59 on the right. With hi set, the
  // sides are halved to framebuffer pixels: 704 gives 59 and 59, and a last column of 351.
  if (s.p1.margin > 0 && packet.pxu2_regs.size() >= 256) {
    static const int32_t widths[4] = {320, 352, 640, 704};
    const uint16_t r0 = packet.pxu2_regs[0];
    const int32_t base = widths[r0 & 3];
    const int32_t total = int32_t(std::lround(base * s.p2.aspect * 3 * 0.25));
    const int32_t extra = total - base;
    const int32_t hi = (r0 & 2) && packet.fb_mode == 0 ? 1 : 0;
    const int32_t half = extra / 2;
    s.side_left = (half + hi) / (hi + 1);
    s.side_right = (extra + hi - half) / (hi + 1);
    s.side_last = base / (hi + 1) - 1;
    s.p1.ext_left = std::min(s.p1.margin, s.side_left);
    s.p1.ext_right = s.side_right;
    s.p1.ext_from = s.side_last;
  }
  floor_angle fa = floor_angle_of(packet);
  s.lights_for(fa, double(packet.frame));

  s.draws.clear();
  size_t n = 0;
  for (const pxu1_event& e : packet.events) {
    if (e.kind == pxu1_event::draw) {
      if (s.lists.size() <= n) s.lists.resize(n + 1);
      if (s.list_events.size() <= n) s.list_events.resize(n + 1, nullptr);
      // When build returns false, n stays put and the next draw event reuses the slot. The event
      // pointer kept beside a built list is valid only as long as the packet.
      if (s.p1.build(e, s.quirks, s.lists[n])) {
        s.list_events[n] = &e;
        s.draws.push_back(gpu::draw_record{false, int(s.lists[n].fb), {}, n});
        ++n;
      }
    } else if (e.kind == pxu1_event::erase) {
      gpu::draw_record d;
      d.erase = true;
      d.fb = e.framebuffer & 1;
      s.p1.erase(e, s.quirks, d.record);
      s.draws.push_back(d);
    }
  }
  if (s.list_bufs.size() < n) s.list_bufs.resize(n);
  uint64_t need = 0;
  for (size_t i = 0; i < n; ++i)
    need = std::max<uint64_t>(need, uint64_t(s.lists[i].params.fb_width) * uint64_t(s.lists[i].params.fb_height));
  if ((s.sharp || s.edge_aa) && s.cover_cells < need) {
    for (gpu::buffer& c : s.cover) s.release(c);
    bool ok = true;
    for (gpu::buffer& c : s.cover) ok = ok && s.ensure_buffer(c, need * 4, true);
    if (!ok) {
      // Zero cells make a later frame try the allocation again.
      s.cover_cells = 0;
      out_of_buffers();
      return;
    }
    s.cover_cells = uint32_t(need);
    s.cover_clear = 1;
  }
  bool composing = compose && s.setup(packet);
  // Taken after list_bufs has its final size, so that entries line up, and after cover_clear is
  // set, so that a restored state still clears new cover buffers.
  const checkpoint saved(s);
  for (size_t i = 0; i < n; ++i)
    if (!s.list_events[i] || !s.prepare_list(s.lists[i], s.list_bufs[i], *s.list_events[i])) {
      saved.restore(s);
      // The queued entries point into this frame's data and must not survive into the next frame.
      s.uploads.clear();
      out_of_buffers();
      return;
    }
  if (composing && !s.pxu2_uploads()) {
    saved.restore(s);
    s.uploads.clear();
    out_of_buffers();
    return;
  }
  SDL_GPUCommandBuffer* cmd = nullptr;
  if (!s.run_uploads(cmd)) {
    saved.restore(s);
    return;
  }
  const bool covered = (s.sharp || s.edge_aa) && s.cover_cells != 0;
  // Newly made buffers have undefined contents, so the framebuffers and v1_state are cleared
  // before any pass reads them.
  if (s.first_frame) {
    for (int f = 0; f < 2; ++f) s.clear(cmd, s.framebuf[f].b, s.companion(f), 2, s.cells, s.cover_cells);
    s.cover_clear = covered ? 1 : 0;
    s.clear(cmd, s.v1_state.b, s.dummy_rw.b, 2, s.v1_state.capacity / 4, 0);
    s.first_frame = 0;
  }
  if (s.cover_clear && s.cover_cells) {
    for (gpu::buffer& c : s.cover)
      if (c.b) s.clear(cmd, c.b, s.dummy_rw.b, 2, s.cover_cells, s.cover_cells);
    s.cover_clear = 0;
  }
  // Draws and erases run in packet order, since either may change what the next one finds in the
  // framebuffer.
  for (const gpu::draw_record& d : s.draws) {
    if (d.erase) {
      const gpu::v1erase& e = d.record;
      // x1 and y1 are exclusive, so an empty rectangle dispatches nothing. Groups are 64 cells
      // wide and one row high: a width of 100 takes two.
      if (e.x1 > e.x0 && e.y1 > e.y0)
        s.dispatch(cmd, gpu::p_erase, nullptr, {}, {s.framebuf[d.fb].b, s.companion(d.fb)}, &e, sizeof e,
                   uint32_t(e.x1 - e.x0 + 63) / 64, uint32_t(e.y1 - e.y0), 1);
      ++s.timing.dispatches;
    } else {
      s.draw_list(cmd, s.lists[d.list], s.list_bufs[d.list], d.fb);
    }
  }
  // Submits the drawing by itself and waits for it, so its GPU time is measured apart from
  // composition, which continues in a new command buffer.
  if (composing && s.wait_gpu && s.wait_pxu1) {
    s.timing.record_ms = now_ms() - t0;
    SDL_GPUFence* f = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (!f) {
      std::fprintf(stderr, "gpu renderer: submit: %s\n", SDL_GetError());
      saved.restore(s);
      return;
    }
    const double w0 = now_ms();
    SDL_WaitForGPUFences(s.device, true, &f, 1);
    SDL_ReleaseGPUFence(s.device, f);
    s.timing.pxu1_wait_ms = now_ms() - w0;
    cmd = SDL_AcquireGPUCommandBuffer(s.device);
    // The drawing has already been submitted here, so the saved state is not put back.
    if (!cmd) {
      std::fprintf(stderr, "gpu renderer: command buffer: %s\n", SDL_GetError());
      return;
    }
  }
  bool ok;
  if (composing) {
    const int S = s.fd.head.sprite.display_fb & 1;
    ok = s.composition(cmd, S, covered ? s.cover[S].b : nullptr);
    if (!s.wait_gpu) s.timing.record_ms = now_ms() - t0;
  } else {
    s.timing.record_ms = now_ms() - t0;
    ok = s.submit(cmd, false, 0);
  }
  if (!ok) {
    saved.restore(s);
    return;
  }
  // Reached only after a successful submit, so the history holds no frame that failed.
  if (s.smooth) s.record_history(packet);
}

// Composes again from the framebuffers as the last apply left them, without drawing events or
// recording history.
void gpu_renderer::compose(const frame_packet& packet) {
  state& s = *s_;
  if (!s.device || !s.usable) return;
  const double t0 = now_ms();
  s.timing = gpu_timing{};
  if (!s.setup(packet)) return;
  if (!s.pxu2_uploads()) {
    s.uploads.clear();
    out_of_buffers();
    return;
  }
  SDL_GPUCommandBuffer* cmd = nullptr;
  if (!s.run_uploads(cmd)) return;
  const int S = s.fd.head.sprite.display_fb & 1;
  const bool covered = (s.sharp || s.edge_aa) && s.cover_cells != 0;
  s.composition(cmd, S, covered ? s.cover[S].b : nullptr);
  if (!s.wait_gpu) s.timing.record_ms = now_ms() - t0;
}

// Returns the last composed picture, reading it back once and then serving the cached pixels. The
// reference is to a shared vector that later calls overwrite.
const std::vector<uint32_t>& gpu_renderer::picture() {
  state& s = *s_;
  if (s.picture_valid || s.current_slot < 0 || !s.device) {
    if (s.current_slot < 0) s.pixels.clear();
    return s.pixels;
  }
  const uint32_t W = uint32_t(s.pic_w), H = uint32_t(s.pic_h);
  const uint64_t bytes = std::max<uint64_t>(uint64_t(W) * H * 4, 16);
  // Emptied up front, so each failure below returns no pixels, and with picture_valid still 0 the
  // next call tries again.
  s.pixels.clear();
  if (!s.readback_tb || s.readback_capacity < bytes) {
    if (s.readback_tb) SDL_ReleaseGPUTransferBuffer(s.device, s.readback_tb);
    s.readback_capacity = 0;
    SDL_GPUTransferBufferCreateInfo ci{};
    ci.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
    // A quarter is added so that slightly larger pictures reuse the buffer: 704 by 480 needs
    // 1351680 bytes and gets 1689600.
    ci.size = uint32_t(bytes + bytes / 4);
    s.readback_tb = SDL_CreateGPUTransferBuffer(s.device, &ci);
    if (!s.readback_tb) {
      std::fprintf(stderr, "gpu renderer: a transfer buffer of %u bytes: %s\n", ci.size, SDL_GetError());
      return s.pixels;
    }
    s.readback_capacity = ci.size;
  }
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(s.device);
  if (!cmd) {
    std::fprintf(stderr, "gpu renderer: command buffer: %s\n", SDL_GetError());
    return s.pixels;
  }
  SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureRegion src{};
  src.texture = s.out_tex[size_t(s.current_slot)];
  src.w = W;
  src.h = H;
  src.d = 1;
  SDL_GPUTextureTransferInfo dst{};
  dst.transfer_buffer = s.readback_tb;
  dst.pixels_per_row = W;
  dst.rows_per_layer = H;
  SDL_DownloadFromGPUTexture(pass, &src, &dst);
  SDL_EndGPUCopyPass(pass);
  SDL_GPUFence* f = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  if (!f) {
    std::fprintf(stderr, "gpu renderer: read-back: %s\n", SDL_GetError());
    return s.pixels;
  }
  // The copy must have finished before the buffer is mapped, or the pixels could be stale.
  SDL_WaitForGPUFences(s.device, true, &f, 1);
  SDL_ReleaseGPUFence(s.device, f);
  const auto* p = static_cast<const uint8_t*>(SDL_MapGPUTransferBuffer(s.device, s.readback_tb, false));
  if (!p) {
    std::fprintf(stderr, "gpu renderer: read-back: %s\n", SDL_GetError());
    return s.pixels;
  }
  s.pixels.resize(size_t(W) * H);
  // Bytes 12 34 56 become 0x123456; the fourth byte of each pixel is dropped.
  for (size_t i = 0; i < s.pixels.size(); ++i)
    s.pixels[i] = uint32_t(p[4 * i]) << 16 | uint32_t(p[4 * i + 1]) << 8 | p[4 * i + 2];
  SDL_UnmapGPUTransferBuffer(s.device, s.readback_tb);
  s.picture_valid = 1;
  return s.pixels;
}

}  // namespace wkz
