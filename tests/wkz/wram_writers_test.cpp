// Every way the board writes WRAM-H reaches the native code as a write
// into compiled words: the SH-2s' stores, the WOLM's system reset, the
// BLQ's DMA, its DSP's DMA, the SH7604's DMA, the guarded patches, the
// games' hooks and the fight cheats. (The dovivailer then switches the code
// there off until it holds its compiled words again.)
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "wkz/arcade.h"
#include "wkz/patches.h"
#include "wkz_test/forge.h"
#include "wkz_test/recording_engine.h"
#include "wkz_test/synthetic_board.h"

namespace {

using namespace wkz_test;

struct writer {
  const char* name;
  uint32_t address;  // a WRAM-H address the writer changes
  std::function<void(wkz::board&)> prepare, write;
};

// Runs the board past the WOLM's longest command (timers and DMA ends
// included).
void settle(wkz::board& b) { run_frames(b, 8); }

// Lands the guarded patches of a set: their guards put in place first.
void landed(wkz::board& b, wkz::patch_set& set) {
  for (const wkz::patch& p : set.patches) {
    if ((p.address & 0x07F00000) != 0x06000000) continue;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(forge_crc(p.length, p.guard, bytes)) << p.text;
    std::memcpy(b.wram_h.data() + (p.address & 0xFFFFF), bytes.data(), bytes.size());
  }
  set.apply(b);
}

TEST(WkzWramWriters, EveryWayIntoWramHIsTold) {
  constexpr uint32_t target = 0x06050000;
  const writer writers[] = {
      {"an SH-2 store", target, {}, [](wkz::board& b) { b.write(0, target, 0x1234, 2); }},
      {"the WOLM's system reset",
       target,
       {},
       [](wkz::board& b) {
         b.write(0, 0x0010001F, 0x0D, 1);
         settle(b);
       }},
      {"the BLQ's DMA",
       target,
       {},
       [](wkz::board& b) {
         b.write(0, 0x00200000, 0xCAFEF00D, 4);
         b.write(0, 0x05FE0000, 0x00200000, 4);  // from WRAM-L
         b.write(0, 0x05FE0004, target, 4);
         b.write(0, 0x05FE0008, 4, 4);
         b.write(0, 0x05FE000C, 0x101, 4);
         b.write(0, 0x05FE0010, 0x101, 4);
         settle(b);
       }},
      {"the BLQ DSP's DMA", target, {}, [](wkz::board& b) { b.blqdsp->dma_w(target, 0x4321, 0xFFFF); }},
      {"the SH7604's DMA",
       target,
       {},
       [](wkz::board& b) {
         b.write(0, 0x00200000, 0xCAFEF00D, 4);
         b.write(0, 0xFFFFFF80, 0x00200000, 4);  // SAR0
         b.write(0, 0xFFFFFF84, target, 4);      // DAR0
         b.write(0, 0xFFFFFF88, 1, 4);           // one long
         b.write(0, 0xFFFFFFB0, 1, 4);           // DMAOR: on
         b.write(0, 0xFFFFFF8C, 0x5801, 4);      // CHCR0: both addresses up, longs, on
         settle(b);
       }},
      {"a guarded patch",
       0x0603C664,
       {},
       [](wkz::board& b) {
         wkz::patch_set set = wkz::free_play_notices(wkz::game::zkpello);
         landed(b, set);
       }},
      {"the Zuvel game's free-play hook",
       0x060EA000,
       {},
       [](wkz::board& b) { wkz::free_play_notices(wkz::game::zkzuvel).apply(b); }},
      {"the parallax hook", 0x060AA70C,
       [](wkz::board& b) {
         wkz::patch_set set = wkz::parallax_patches(wkz::game::zkpello);
         landed(b, set);
         std::memset(b.wram_h.data() + 0xAA70C, 0x5A, 4);  // the game's next yaw term
       },
       [](wkz::board& b) { wkz::parallax_patches(wkz::game::zkpello).apply(b); }},
      {"the ring cheat", 0x060E0070, [](wkz::board& b) { b.write(0, 0x060E0014, 0x01000000, 4); },  // a fight on
       [](wkz::board& b) {
         wkz::cheat_options o;
         o.ring_cheat = 2;
         wkz::fight_cheats(b, o);
       }},
  };
  for (const writer& w : writers) {
    auto b = make_board();
    b->start();
    b->reset();
    run_frames(*b, 10);
    auto e = std::make_unique<recording_engine>(true);
    recording_engine& engine = *e;
    b->rec = std::move(e);
    const uint32_t o = w.address & 0xFFFFF;
    std::memset(b->wram_h.data() + o, 0x5A, 4);
    if (w.prepare) w.prepare(*b);
    engine.written.clear();
    const std::vector<uint8_t> before = b->wram_h;
    w.write(*b);
    EXPECT_NE(std::memcmp(before.data() + o, b->wram_h.data() + o, 4), 0) << w.name << ": nothing written";
    EXPECT_TRUE(engine.told(w.address)) << w.name;
  }
}

}  // namespace
