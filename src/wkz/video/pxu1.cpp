/*
 * Register writes and a once-per-frame step swap two cell buffers between display and drawing. A
 * write to plot_trigger, or a swap in video_update, starts process_list, which walks the commands
 * in VRAM, keeps the clip and local origin up to date and stores them with each drawing command.
 * While recording is set, config, erase, swap and draw steps are appended to events in the order
 * they happen. start() has to run before a walk can arm the timer that sets the draw-end bit.
 */
#include "wkz/video/pxu1.h"

#include <algorithm>

namespace wkz {

namespace {

// The walk's count starts at 1 and stops here, so a list that jumps in a circle ends after 16383
// commands.
constexpr int max_walk = 16384;

}  // namespace

pxu1::pxu1(scheduler_link& scheduler) : vram(vram_bytes, 0), scheduler_(scheduler) {
  framebuffers[0].assign(fb_entries, 0);
  framebuffers[1].assign(fb_entries, 0);
}

void pxu1::start() {
  fb_mode = -1;
  double_interlace = -1;
  display_fb = 0;
  draw_fb = 1;
  swap_requested = false;
  erase_pending = false;
  // double_interlace is still -1 here, which makes the row factor 0: no cell is written, and a
  // recorded erase carries 0xFF, which pxu1_draw::erase skips.
  clear_framebuffer(1);
  sys_clip_right = sys_clip_bottom = 0;
  user_clip_left = user_clip_top = 0;
  user_clip_right = 512;
  user_clip_bottom = 256;
  local_x = local_y = 0;
  scheduler_.timer_alloc([this](int) { registers[end_status] |= 2; }, "pxu1 draw end");
  timer_made_ = true;
}

void pxu1::note(const std::string& text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
}

uint16_t pxu1::regs_r(uint32_t offset) const {
  const int r = int(offset & 15);
  switch (r) {
    case fb_control: return 0;
    case last_command_reg: return last_command;
    case current_command_reg: return current_command;
    case mode_status:
      // Bit 1 of plot_trigger goes to bit 8, bits 1-4 of fb_control to bits 4-7 and the low four
      // bits of tv_mode stay in place: 2, 0x10 and 1 read as 0x1181.
      return uint16_t(0x1000 | (registers[plot_trigger] & 2) << 7 | (registers[fb_control] & 0x1E) << 3 |
                      (registers[tv_mode] & 15));
    default: return registers[r];
  }
}

void pxu1::regs_w(uint32_t offset, uint16_t data, uint16_t mask) {
  const int r = int(offset & 15);
  registers[r] = uint16_t((registers[r] & ~mask) | (data & mask));
  switch (r) {
    case tv_mode: set_framebuffer_config(); break;
    case fb_control:
      set_framebuffer_config();
      swap_requested = true;
      break;
    case plot_trigger:
      if (registers[r] == 1) process_list();
      break;
    case erase_colour_reg: erase_colour = registers[r]; break;
    default: break;
  }
}

uint32_t pxu1::fb_r(uint32_t word, uint32_t mask) const {
  const std::vector<uint16_t>& fb = framebuffers[draw_fb & 1];
  const uint32_t i = uint32_t(word * 2u) % uint32_t(fb.size());
  const uint32_t hi = fb[i], lo = fb[i + 1];
  // With bit 0 of tv_mode set, a mask bit selects its whole byte, otherwise its whole 16-bit cell.
  // A mask of 0xFF thus returns one byte here and two below.
  if (registers[tv_mode] & 1) {
    uint32_t lanes = 0;
    for (int b = 0; b < 4; ++b)
      if (mask & (0xFFu << (8 * b))) lanes |= 0xFFu << (8 * b);
    return (hi << 16 | lo) & lanes;
  }
  return (mask & 0xFFFF0000u ? hi << 16 : 0) | (mask & 0xFFFFu ? lo : 0);
}

void pxu1::fb_w(uint32_t word, uint32_t data, uint32_t mask) {
  std::vector<uint16_t>& fb = framebuffers[draw_fb & 1];
  const uint32_t i = uint32_t(word * 2u) % uint32_t(fb.size());
  if (registers[tv_mode] & 1) {
    uint32_t lanes = 0;
    for (int b = 0; b < 4; ++b)
      if (mask & (0xFFu << (8 * b))) lanes |= 0xFFu << (8 * b);
    const uint32_t old = uint32_t(fb[i]) << 16 | fb[i + 1];
    const uint32_t v = (old & ~lanes) | (data & lanes);
    fb[i] = uint16_t(v >> 16);
    fb[i + 1] = uint16_t(v);
    return;
  }
  if (mask & 0xFFFF0000u) fb[i] = uint16_t(data >> 16);
  if (mask & 0xFFFFu) fb[i + 1] = uint16_t(data);
}

// The returned reference points into events and may dangle after the next push_back, so
// process_list keeps an index instead.
pxu1_event& pxu1::record(uint8_t kind, int framebuffer) {
  pxu1_event e;
  e.kind = kind;
  e.framebuffer = uint8_t(framebuffer);
  e.tv_mode = registers[tv_mode];
  e.fb_control = registers[fb_control];
  e.plot_trigger = registers[plot_trigger];
  e.erase_colour = erase_colour;
  e.erase_top_left = registers[erase_top_left];
  e.erase_bottom_right = registers[erase_bottom_right];
  e.fb_mode = uint8_t(fb_mode);
  e.double_interlace = uint8_t(double_interlace);
  events.push_back(std::move(e));
  return events.back();
}

void pxu1::set_framebuffer_config() {
  const int mode = registers[tv_mode] & 7;
  const int dbl = (registers[fb_control] >> 3) & 1;
  // Writing the same mode again must not reset the buffer roles, or each fb_control write that
  // requests a swap would undo earlier swaps.
  if (mode == fb_mode && dbl == double_interlace) return;
  fb_mode = mode;
  double_interlace = dbl;
  display_fb = 1;
  draw_fb = 0;
  if (recording) record(pxu1_event::config, 1);
}

void pxu1::clear_framebuffer(int fb) {
  if (recording) record(pxu1_event::erase, fb);
  const bool wide = registers[tv_mode] & 1;
  const int shift = wide ? 4 : 3;
  const uint32_t tl = registers[erase_top_left], br = registers[erase_bottom_right];
  // The right edge is exclusive and counts 8 or 16 cells a unit; the bottom line is inclusive.
  // With erase_bottom_right 0x50DF and the narrow shift, x1 is 40 * 8 = 320 and, at row factor 1,
  // y1 is 223 + 1 = 224.
  const uint32_t x0 = ((tl >> 9) & 0x3F) << shift, x1 = ((br >> 9) & 0x7F) << shift;
  const uint32_t k = uint32_t(double_interlace + 1);
  const uint32_t y0 = k * (tl & 0x1FF), y1 = k * ((br & 0x1FF) + 1);
  std::vector<uint16_t>& buf = framebuffers[fb & 1];
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      // The masks wrap columns at 1024 or 512 and rows at 512, which keeps i below fb_entries.
      const uint32_t i = wide ? (x & 0x3FF) | ((y << 10) & 0x7FC00) : (x & 0x1FF) | ((y << 9) & 0x3FE00);
      buf[i] = erase_colour;
    }
}

void pxu1::change_framebuffers() {
  std::swap(display_fb, draw_fb);
  registers[end_status] &= uint16_t(~2);
  if (recording) record(pxu1_event::swap, display_fb);
}

void pxu1::video_update() {
  uint16_t& end = registers[end_status];
  // Bit 0 copies bit 1 before a swap clears bit 1, so it tells whether the list had ended by now:
  // 2 becomes 3 here and 1 after the swap.
  end = uint16_t((end & ~1) | ((end >> 1) & 1));
  const int swap_mode = registers[fb_control] & 3;
  if (erase_pending && swap_mode == 3 && swap_requested) {
    clear_framebuffer(display_fb);
    erase_pending = false;
  }
  switch (swap_mode) {
    case 0:
      change_framebuffers();
      clear_framebuffer(draw_fb);
      swap_requested = false;
      if ((registers[plot_trigger] & 3) == 2) process_list();
      break;
    case 1: swap_requested = false; break;
    case 2:
      if (swap_requested) erase_pending = true;
      swap_requested = false;
      break;
    default:
      if (swap_requested) {
        change_framebuffers();
        if (registers[tv_mode] & 8) clear_framebuffer(draw_fb);
        swap_requested = false;
        // The list starts after the swap and erase, so that it is recorded against the new drawing
        // buffer and the erase does not follow it.
        if ((registers[plot_trigger] & 3) == 2) process_list();
      } else {
        swap_requested = false;
      }
      break;
  }
}

void pxu1::process_list() {
  size_t event = events.size();
  if (recording) {
    pxu1_event& e = record(pxu1_event::draw, draw_fb);
    // The event holds its own copy of VRAM, since later writes may change the commands before they
    // are drawn.
    e.vram = std::make_shared<const std::vector<uint8_t>>(vram);
  }
  registers[end_status] &= uint16_t(~2);
  auto word = [this](uint32_t a) -> uint32_t {
    return a + 1 < vram.size() ? uint32_t(vram[a]) << 8 | vram[a + 1] : a < vram.size() ? uint32_t(vram[a]) << 8 : 0;
  };
  int64_t ret = -1;
  uint32_t count = 1, index = 0;
  for (;;) {
    const uint32_t base = index * 32;
    const uint32_t control = word(base);
    // A link counts 8-byte units and a command takes 32 bytes, so link 0x10 is command 4, at byte
    // 128.
    const uint32_t link = word(base + 2) >> 2;
    const uint32_t colour_mode = base + 5 < vram.size() ? (vram[base + 5] >> 3) & 7 : 0;
    if (control == 0x8000) {
      current_command = uint16_t(index * 4);
      break;
    }
    // Jump modes 4-7 are 0-3 without processing the command.
    uint32_t next = index + 1;
    const uint32_t mode = (control >> 12) & 7;
    const bool processed = mode < 4;
    bool ends = false;
    switch (mode & 3) {
      case 0: break;
      case 1: next = link; break;
      case 2:
        // ret holds a single return index: a call inside a call just goes on to the next command,
        // and a return with none pending ends the list.
        if (ret < 0) {
          ret = index + 1;
          next = link;
        }
        break;
      default:
        if (ret >= 0) {
          next = uint32_t(ret);
          ret = -1;
        } else {
          ends = true;
        }
        break;
    }
    if (ends) {
      current_command = uint16_t((index + 1) * 4);
      break;
    }
    if (processed) {
      const uint32_t code = control & 15;
      if (code < 8) {
        if (code < 4 && colour_mode == 6) note("PXU1 sprite in colour mode 6 (random pixels)");
        if (recording) {
          command_record c;
          c.address = base;
          c.sys_clip_x2 = uint16_t(sys_clip_right);
          c.sys_clip_y2 = uint16_t(sys_clip_bottom);
          c.user_clip_x1 = uint16_t(user_clip_left);
          c.user_clip_y1 = uint16_t(user_clip_top);
          c.user_clip_x2 = uint16_t(user_clip_right);
          c.user_clip_y2 = uint16_t(user_clip_bottom);
          c.local_x = int16_t(local_x);
          c.local_y = int16_t(local_y);
          events[event].commands.push_back(c);
        }
      } else if (code == 8) {
        user_clip_left = int32_t(word(base + 12));
        user_clip_top = int32_t(word(base + 14));
        user_clip_right = int32_t(word(base + 20));
        user_clip_bottom = int32_t(word(base + 22));
      } else if (code == 9) {
        sys_clip_right = int32_t(word(base + 20));
        sys_clip_bottom = int32_t(word(base + 22));
      } else if (code == 10) {
        local_x = int16_t(word(base + 12));
        local_y = int16_t(word(base + 14));
      } else {
        last_command = current_command = uint16_t(next * 4);
        break;
      }
    }
    if (++count == max_walk) {
      count = max_walk - 1;
      current_command = uint16_t(next * 4);
      break;
    }
    index = next;
  }
  if (recording && geometry_hook) geometry_hook(events[event]);
  // The count includes the command that ended the walk: two commands and an end marker cost 3 * 16
  // = 48 cycles.
  if (timer_made_) scheduler_.adjust_after_cycles(uint64_t(count) * 16);
}

}  // namespace wkz
