// The PXU1 device: registers, list walks, swaps and erases at vertical blank,
// framebuffer access.
#include "wkz/video/pxu1.h"

#include <gtest/gtest.h>

namespace {

using namespace wkz;

// Drives the device through its registers and checks what it records. The rig puts big-endian
// command words into dev.vram, and writing 1 to register 2 walks the list within that call,
// appends a draw event and arms the scheduler with the cycle cost. The fake scheduler keeps the
// callback and the delays but runs nothing, so bit 1 of register 8 stays clear until a test calls
// the callback itself. Swaps, erases and automatic walks are tested through video_update, and the
// last tests check the framebuffers' contents directly.
struct fake_scheduler : pxu1::scheduler_link {
  std::string name;
  std::function<void(int)> fire;
  std::vector<uint64_t> armed;
  void timer_alloc(std::function<void(int)> f, const char* n) override {
    fire = std::move(f);
    name = n;
  }
  void adjust_after_cycles(uint64_t cycles) override { armed.push_back(cycles); }
};

struct rig {
  fake_scheduler sched;
  pxu1 dev{sched};
  rig() {
    dev.recording = true;
    dev.start();
    // start() records an erase event of its own (see start_state). Dropping it lets the tests
    // count events from index 0.
    dev.events.clear();
  }
  void put16(uint32_t a, uint16_t v) {
    dev.vram[a] = uint8_t(v >> 8);
    dev.vram[a + 1] = uint8_t(v);
  }
  // Command `i`: control word, link (a command index) and colour mode.
  void command(int i, uint16_t control, uint16_t link = 0, int colour_mode = 0) {
    // A command takes 32 bytes. The link is stored as index * 4, a count of 8-byte units: link 3
    // is stored as 12, and 12 * 8 = 96 = 3 * 32.
    put16(uint32_t(i * 32), control);
    put16(uint32_t(i * 32 + 2), uint16_t(link << 2));
    put16(uint32_t(i * 32 + 4), uint16_t(colour_mode << 3));
  }
  std::vector<uint32_t> walked() const {
    std::vector<uint32_t> v;
    // Reads the newest event, so at least one must have been recorded. Byte addresses become
    // command indices again, such as 96 / 32 = 3.
    for (const command_record& c : dev.events.back().commands) v.push_back(c.address / 32);
    return v;
  }
};

// A scheduler in the board's shape: timers by callback and name, armed
// with a time, a parameter and a period.
struct fake_time {
  double seconds = 0;
  static const fake_time never;
};
// A very long time stands for no repeat; the device passes it as the period of its one-shot timer.
const fake_time fake_time::never{1e9};
struct fake_timer {
  std::function<void(int)> callback;
  std::string name;
  double at = -1, period = 0;
  int param = -1;
  void adjust(fake_time delay, int p, fake_time per) {
    at = delay.seconds;
    param = p;
    period = per.seconds;
  }
};
struct board_scheduler {
  // Held by pointer, so the fake_timer* given to the device stays valid when the vector grows.
  std::vector<std::unique_ptr<fake_timer>> timers;
  fake_timer* timer_alloc(std::function<void(int)> cb, const char* name) {
    timers.push_back(std::make_unique<fake_timer>());
    timers.back()->callback = std::move(cb);
    timers.back()->name = name;
    return timers.back().get();
  }
};

TEST(pxu1_device, built_over_a_board_scheduler) {
  board_scheduler sched;
  pxu1 dev(sched, [](uint64_t cycles) { return fake_time{double(cycles) / 28636360.0}; });
  dev.start();
  ASSERT_EQ(sched.timers.size(), 1u);
  EXPECT_EQ(sched.timers[0]->name, "pxu1 draw end");
  dev.vram[0] = 0x80;  // an empty list
  dev.regs_w(2, 1, 0xFFFF);
  // The end command is itself charged 16 cycles, so even an empty list arms the timer with a delay
  // above zero.
  EXPECT_DOUBLE_EQ(sched.timers[0]->at, 16 / 28636360.0);
  EXPECT_EQ(sched.timers[0]->param, 0);
  EXPECT_EQ(sched.timers[0]->period, 1e9);
  // Draw end is signalled only by this callback, which sets bit 1 of register 8.
  sched.timers[0]->callback(0);
  EXPECT_EQ(dev.regs_r(8) & 2, 2);
}

TEST(pxu1_device, start_state) {
  fake_scheduler s;
  pxu1 dev(s);
  dev.recording = true;
  dev.start();
  EXPECT_EQ(s.name, "pxu1 draw end");
  EXPECT_EQ(dev.fb_mode, -1);
  EXPECT_EQ(dev.double_interlace, -1);
  EXPECT_EQ(dev.display_fb, 0);
  EXPECT_EQ(dev.draw_fb, 1);
  ASSERT_EQ(dev.events.size(), 1u);
  EXPECT_EQ(dev.events[0].kind, pxu1_event::erase);
  EXPECT_EQ(dev.events[0].framebuffer, 1);
  // No mode has been configured yet: the device's -1 appears in the event as 0xFF, its low eight
  // bits.
  EXPECT_EQ(dev.events[0].fb_mode, 0xFF);
  EXPECT_EQ(dev.events[0].double_interlace, 0xFF);
  // The callback's parameter has no effect: 7 sets the same bit as the 0 used with the board
  // scheduler.
  s.fire(7);
  EXPECT_EQ(dev.regs_r(8), 2);
}

TEST(pxu1_device, register_reads_and_writes) {
  rig r;
  r.dev.regs_w(4, 0x1234, 0xFFFF);
  // The mask picks the bits to replace: 0x1234 keeps 0x12 and takes 0x56. The next write goes to
  // offset 20, which is 20 & 15 = 4, and replaces the high byte only.
  r.dev.regs_w(4, 0xAB56, 0x00FF);
  EXPECT_EQ(r.dev.regs_r(4), 0x1256) << "a low-byte write keeps the high byte";
  r.dev.regs_w(4 + 16, 0xCD00, 0xFF00);
  EXPECT_EQ(r.dev.regs_r(4), 0xCD56) << "offsets wrap at 16";
  r.dev.regs_w(1, 0x001E, 0xFFFF);
  EXPECT_EQ(r.dev.regs_r(1), 0) << "register 1 always reads 0";
  r.dev.regs_w(0, 0x000B, 0xFFFF);
  r.dev.regs_w(2, 0x0002, 0xFFFF);
  // Register 11 gathers the mode registers: 0x1E from register 1 shifted by 3 gives 0xF0, 2 from
  // register 2 shifted by 7 gives 0x100, and register 0 supplies 0xB. This is how the value of
  // register 1 can be seen although it reads 0.
  EXPECT_EQ(r.dev.regs_r(11), 0x1000 | 0x100 | 0xF0 | 0xB);
  r.dev.regs_w(3, 0x7777, 0xFFFF);
  EXPECT_EQ(r.dev.erase_colour, 0x7777);
}

TEST(pxu1_device, configuration_events) {
  rig r;
  // The mode goes from -1 to 1, which records one config event and also exchanges the display and
  // draw buffers. Tests that write register 0 or 1 first must allow for both effects.
  r.dev.regs_w(0, 0x0001, 0xFFFF);
  ASSERT_EQ(r.dev.events.size(), 1u);
  EXPECT_EQ(r.dev.events[0].kind, pxu1_event::config);
  EXPECT_EQ(r.dev.events[0].framebuffer, 1);
  EXPECT_EQ(r.dev.events[0].fb_mode, 1);
  EXPECT_EQ(r.dev.events[0].double_interlace, 0);
  EXPECT_EQ(r.dev.display_fb, 1);
  EXPECT_EQ(r.dev.draw_fb, 0);
  // Cleared so that the next write can be seen to set it: a write to register 1 requests a swap
  // even when it changes no mode and records no event.
  r.dev.swap_requested = false;
  r.dev.regs_w(1, 0x0003, 0xFFFF);  // the same mode and double-height bit
  EXPECT_EQ(r.dev.events.size(), 1u);
  EXPECT_TRUE(r.dev.swap_requested);
  r.dev.regs_w(1, 0x0008, 0xFFFF);
  ASSERT_EQ(r.dev.events.size(), 2u);
  EXPECT_EQ(r.dev.events[1].double_interlace, 1);
}

TEST(pxu1_device, list_walks) {
  struct list_case {
    const char* what;
    std::vector<std::array<uint16_t, 2>> list;  // control, link
    std::vector<uint32_t> walked;
    // Register 10 after the walk: the index where it stopped times 4, so 8 means index 2.
    uint16_t current;
    // 16 for each command visited, counting skipped ones and the one that ends the list.
    uint64_t cycles;
  };
  const uint16_t end = 0x8000;
  // The top digit of the control word picks the step: 0 next, 1 assign, 2 call, 3 return; 4 to 7
  // step likewise without drawing. In "call and return", 0 calls 3 and holds 1, 3 goes on to 4, 4
  // returns to 1, and 2 ends: five visits, 80 cycles. In "skips" the visits are 0, 1, 3, 5, 4, 5.
  // The second return at 5 has no call to go back to and stops at index 6, so six visits cost 96
  // cycles.
  const list_case cases[] = {
      {"empty", {{end, 0}}, {}, 0, 16},
      {"next", {{0x0000, 0}, {0x0001, 0}, {end, 0}}, {0, 1}, 8, 48},
      {"assign", {{0x1000, 3}, {0x0000, 0}, {end, 0}, {0x0002, 0}, {end, 0}}, {0, 3}, 16, 48},
      {"call and return", {{0x2000, 3}, {0x0004, 0}, {end, 0}, {0x0000, 0}, {0x3000, 0}}, {0, 3, 4, 1}, 8, 80},
      {"a call while one is held does not jump",
       {{0x2000, 2}, {end, 0}, {0x2000, 4}, {0x3000, 0}, {0x3000, 0}},
       {0, 2, 3},
       4,
       64},
      {"return without a call ends at the next index", {{0x0000, 0}, {0x3000, 0}}, {0}, 8, 32},
      {"skips", {{0x4000, 0}, {0x5000, 3}, {end, 0}, {0x6000, 5}, {0x0002, 0}, {0x7003, 0}, {end, 0}}, {4}, 24, 96},
      {"skip call then return", {{0x6000, 2}, {end, 0}, {0x0001, 0}, {0x3000, 0}, {end, 0}}, {2, 3}, 4, 64},
      {"code 12 ends the list", {{0x0000, 0}, {0x000C, 0}, {0x0000, 0}}, {0}, 8, 32},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.what);
    rig r;
    for (size_t i = 0; i < c.list.size(); ++i) r.command(int(i), c.list[i][0], c.list[i][1]);
    r.dev.regs_w(2, 1, 0xFFFF);
    ASSERT_EQ(r.dev.events.size(), 1u);
    EXPECT_EQ(r.dev.events[0].kind, pxu1_event::draw);
    EXPECT_EQ(r.dev.events[0].framebuffer, 1);
    ASSERT_TRUE(r.dev.events[0].vram);
    EXPECT_EQ(r.dev.events[0].vram->size(), pxu1::vram_bytes);
    EXPECT_EQ(r.walked(), c.walked);
    EXPECT_EQ(r.dev.regs_r(10), c.current);
    ASSERT_EQ(r.sched.armed.size(), 1u);
    EXPECT_EQ(r.sched.armed[0], c.cycles);
    // The timer is armed but has not fired, so the draw is not yet reported as ended.
    EXPECT_EQ(r.dev.regs_r(8) & 2, 0);
  }
}

TEST(pxu1_device, clip_state_and_registers_9_and_10) {
  rig r;
  r.command(0, 0x0008);  // user clip
  r.put16(12, 10);
  r.put16(14, 20);
  r.put16(20, 300);
  r.put16(22, 200);
  r.command(1, 0x0009);  // system clip
  r.put16(32 + 20, 319);
  r.put16(32 + 22, 223);
  r.command(2, 0x000A);  // local coordinates
  // Coordinates are signed 16-bit values, so 0xFFF0 is -16.
  r.put16(64 + 12, 0xFFF0);
  r.put16(64 + 14, 5);
  r.command(3, 0x0004);
  r.command(4, 0x000C);
  r.dev.regs_w(2, 1, 0xFFFF);
  const auto& cmds = r.dev.events[0].commands;
  // The clip and coordinate commands only change state and are not listed. The one drawn command
  // carries the values in force when the walk reached it.
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].address, 96u);
  EXPECT_EQ(cmds[0].sys_clip_x2, 319);
  EXPECT_EQ(cmds[0].sys_clip_y2, 223);
  EXPECT_EQ(cmds[0].user_clip_x1, 10);
  EXPECT_EQ(cmds[0].user_clip_y1, 20);
  EXPECT_EQ(cmds[0].user_clip_x2, 300);
  EXPECT_EQ(cmds[0].user_clip_y2, 200);
  EXPECT_EQ(cmds[0].local_x, -16);
  EXPECT_EQ(cmds[0].local_y, 5);
  EXPECT_EQ(r.dev.regs_r(9), 20);
  // Code 12 at index 4 stops the walk with the index already moved on: 5 * 4 = 20.
  EXPECT_EQ(r.dev.regs_r(10), 20);
}

TEST(pxu1_device, endless_list_is_cut) {
  rig r;
  r.command(0, 0x1001, 1);  // jumps to itself: drawn every time
  // Commands 0 and 1 link to each other, so the walk never meets an end command and only the limit
  // of 16383 visits stops it.
  r.command(1, 0x1000, 0);
  r.dev.regs_w(2, 1, 0xFFFF);
  EXPECT_EQ(r.dev.events[0].commands.size(), 16383u);
  EXPECT_EQ(r.sched.armed.back(), 16383u * 16);
  r.command(0, 0x5000, 0);  // a skipped command jumping to itself
  r.dev.regs_w(2, 0, 0xFFFF);
  r.dev.regs_w(2, 1, 0xFFFF);
  // The limit counts visits, not drawn commands: a loop of skipped commands is cut at the same
  // cost with nothing listed.
  EXPECT_TRUE(r.dev.events[1].commands.empty());
  EXPECT_EQ(r.sched.armed.back(), 16383u * 16);
}

TEST(pxu1_device, colour_mode_6_sprites_are_noted_once) {
  rig r;
  r.command(0, 0x0000, 0, 6);
  r.command(1, 0x0002, 0, 6);
  r.command(2, 0x0004, 0, 6);  // not a sprite
  r.command(3, 0x8000);
  r.dev.regs_w(2, 1, 0xFFFF);
  // Commands 0 and 1 both qualify, yet the whole list of notes must be this single entry.
  EXPECT_EQ(r.dev.notes, std::vector<std::string>{"PXU1 sprite in colour mode 6 (random pixels)"});
}

TEST(pxu1_device, geometry_hook_sees_the_finished_event) {
  rig r;
  // A count that no list here produces, so an unchanged 99 shows that the hook was not called.
  size_t seen = 99;
  r.dev.geometry_hook = [&](pxu1_event& e) { seen = e.commands.size(); };
  r.command(0, 0x0002);
  r.command(1, 0x0003);
  r.command(2, 0x8000);
  r.dev.regs_w(2, 1, 0xFFFF);
  EXPECT_EQ(seen, 2u);
  r.dev.recording = false;
  seen = 99;
  r.dev.regs_w(2, 0, 0xFFFF);
  r.dev.regs_w(2, 1, 0xFFFF);
  EXPECT_EQ(seen, 99u) << "not called without recording";
}

TEST(pxu1_device, swap_modes_at_vertical_blank) {
  struct swap_case {
    uint16_t fb_control;
    bool request;
    bool swaps;
    bool erases;
  };
  // Mode 0 swaps and erases without a request, modes 1 and 2 do not swap even with one, and mode 3
  // swaps only on request.
  const swap_case cases[] = {
      {0, false, true, true},   {1, true, false, false}, {2, true, false, false},
      {3, false, false, false}, {3, true, true, false},
  };
  for (const swap_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.fb_control << " request " << c.request);
    rig r;
    r.dev.regs_w(1, c.fb_control, 0xFFFF);
    r.dev.events.clear();
    // The write to register 1 has already set the request, so each case puts in its own value
    // after it.
    r.dev.swap_requested = c.request;
    // Read after the register write, because that write can exchange the buffers too.
    const int display = r.dev.display_fb;
    r.dev.registers[8] = 2;
    r.dev.video_update();
    EXPECT_EQ(r.dev.regs_r(8) & 1, 1) << "bit 0 takes the previous bit 1";
    EXPECT_EQ(r.dev.display_fb != display, c.swaps);
    EXPECT_FALSE(r.dev.swap_requested);
    size_t swaps = 0, erases = 0;
    for (const pxu1_event& e : r.dev.events) {
      swaps += e.kind == pxu1_event::swap;
      erases += e.kind == pxu1_event::erase;
      if (e.kind == pxu1_event::swap) {
        // Both checks use the numbers left after the exchange: the swap names the buffer now
        // shown, the erase the one now drawn into.
        EXPECT_EQ(e.framebuffer, r.dev.display_fb);
      }
      if (e.kind == pxu1_event::erase) {
        EXPECT_EQ(e.framebuffer, r.dev.draw_fb);
      }
    }
    EXPECT_EQ(swaps, c.swaps ? 1u : 0u);
    EXPECT_EQ(erases, c.erases ? 1u : 0u);
    if (c.swaps) {
      EXPECT_EQ(r.dev.regs_r(8) & 2, 0);
    }
  }
}

TEST(pxu1_device, manual_swap_erases_with_tv_mode_bit_3_and_walks_in_plot_mode_2) {
  rig r;
  r.dev.regs_w(0, 0x0008, 0xFFFF);
  r.dev.regs_w(2, 0x0002, 0xFFFF);
  r.dev.regs_w(1, 0x0003, 0xFFFF);
  r.command(0, 0x8000);
  r.dev.events.clear();
  r.dev.video_update();
  // Order matters: the erase clears the new draw buffer, so a walk placed before it would lose its
  // picture. Plot mode 2 starts that walk at the swap, without a write of 1 to register 2.
  ASSERT_EQ(r.dev.events.size(), 3u);
  EXPECT_EQ(r.dev.events[0].kind, pxu1_event::swap);
  EXPECT_EQ(r.dev.events[1].kind, pxu1_event::erase);
  EXPECT_EQ(r.dev.events[2].kind, pxu1_event::draw);
}

TEST(pxu1_device, swap_mode_2_arms_an_erase_for_manual_mode) {
  rig r;
  r.dev.regs_w(1, 0x0002, 0xFFFF);
  r.dev.events.clear();
  r.dev.video_update();  // the request from the write arms the erase
  EXPECT_TRUE(r.dev.erase_pending);
  r.dev.video_update();  // still mode 2: nothing happens
  // Events were last cleared before the first update, so this shows that neither update recorded
  // anything.
  EXPECT_TRUE(r.dev.events.empty());
  r.dev.regs_w(1, 0x0003, 0xFFFF);
  r.dev.events.clear();
  const int display = r.dev.display_fb;
  r.dev.video_update();
  ASSERT_GE(r.dev.events.size(), 2u);
  EXPECT_EQ(r.dev.events[0].kind, pxu1_event::erase);
  // The pending erase comes before the swap and therefore names the buffer still on display, which
  // becomes the draw buffer a moment later.
  EXPECT_EQ(r.dev.events[0].framebuffer, display);
  EXPECT_EQ(r.dev.events[1].kind, pxu1_event::swap);
  EXPECT_FALSE(r.dev.erase_pending);
}

TEST(pxu1_device, erase_rectangles_wrap_inside_the_buffer) {
  struct erase_case {
    uint16_t tv_mode, fb_control, top_left, bottom_right;
    std::vector<uint32_t> set, clear;  // entry indices
  };
  // x sits above bit 9 in units of 8 entries, with the right edge exclusive; the row is in the low
  // 9 bits, with the last row included. In the wrapping case, 63 * 8 = 504 runs to 127 * 8 - 1 =
  // 1015, which is 512 entries: all of row 0 is set and row 1 stays untouched.
  const erase_case cases[] = {
      // 16-bit: x 8..15 on rows 0..1.
      {0, 0, (1 << 9) | 0, (2 << 9) | 1, {8, 15, 512 + 8, 512 + 15}, {7, 16, 1024 + 8}},
      // Double height doubles the rows: 2..5 for rows 1..2.
      {0, 8, (0 << 9) | 1, (1 << 9) | 2, {2 * 512, 5 * 512 + 7}, {512, 6 * 512}},
      // 8-bit layout: x units of 16 and 1024-entry rows.
      {1, 0, (1 << 9) | 0, (2 << 9) | 0, {16, 31}, {15, 32, 1024 + 16}},
      // Past the right edge x wraps inside the row.
      {0, 0, (63 << 9) | 0, (127 << 9) | 0, {504, 511, 0, 511 - 8 + 1}, {512}},
      // Rows past the bottom wrap to the top.
      {0, 8, (0 << 9) | 511, (1 << 9) | 511, {(1022 & 0x1FF) * 512, (1023 & 0x1FF) * 512}, {}},
  };
  for (const erase_case& c : cases) {
    rig r;
    r.dev.regs_w(0, c.tv_mode, 0xFFFF);
    r.dev.regs_w(1, c.fb_control, 0xFFFF);
    r.dev.regs_w(3, 0xABCD, 0xFFFF);
    r.dev.regs_w(4, c.top_left, 0xFFFF);
    r.dev.regs_w(5, c.bottom_right, 0xFFFF);
    r.dev.clear_framebuffer(0);
    for (uint32_t i : c.set) EXPECT_EQ(r.dev.framebuffers[0][i], 0xABCD) << i;
    for (uint32_t i : c.clear) EXPECT_EQ(r.dev.framebuffers[0][i], 0) << i;
  }
}

TEST(pxu1_device, framebuffer_lanes) {
  rig r;
  r.dev.draw_fb = 0;
  auto& fb = r.dev.framebuffers[0];
  // A 32-bit offset covers two 16-bit entries, upper half first: offset 3 is entries 6 and 7.
  r.dev.fb_w(3, 0x11223344, 0xFFFFFFFF);
  EXPECT_EQ(fb[6], 0x1122);
  EXPECT_EQ(fb[7], 0x3344);
  r.dev.fb_w(3, 0xAAAABBBB, 0x000000FF);  // 16-bit layout: the lower half whole
  EXPECT_EQ(fb[6], 0x1122);
  EXPECT_EQ(fb[7], 0xBBBB);
  EXPECT_EQ(r.dev.fb_r(3, 0xFF000000), 0x11220000u);
  // Entry 0x40003 * 2 = 0x80006 wraps round to entry 6.
  r.dev.fb_w(0x40003, 0x55556666, 0xFFFF0000);  // wraps past the buffer's end
  EXPECT_EQ(fb[6], 0x5555);

  r.dev.regs_w(0, 0x0001, 0xFFFF);  // 8-bit layout, byte-wise
  // The mode change reassigns the buffers, so draw_fb is set back to the one that fb refers to.
  r.dev.draw_fb = 0;
  r.dev.fb_w(3, 0x99887766, 0x000000FF);
  EXPECT_EQ(fb[6], 0x5555);
  EXPECT_EQ(fb[7], 0xBB66) << "mask 0xFF changes only the low byte of entry i + 1";
  r.dev.fb_w(3, 0x99887766, 0x00FF0000);
  EXPECT_EQ(fb[6], 0x5588);
  // Reads are masked by byte here: 0x5588BB66 under 0xFF00FF00. In the 16-bit layout above, a mask
  // of one byte returned its whole half.
  EXPECT_EQ(r.dev.fb_r(3, 0xFF00FF00), 0x5500BB00u);
}

}  // namespace
