// The same register writes give bit-identical samples, and no register
// value leads the chip out of its tables or its RAM.
#include <gtest/gtest.h>

#include <cstring>

#include "tesk2/zavo/zavo_fixture.h"

namespace {

struct lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1103515245u + 12345u; }
  uint16_t word() { return uint16_t(next() >> 12); }
};

uint64_t fnv(const std::vector<float>& v) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (float f : v) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) {
      h ^= (u >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

// A busy scene: every slot playing with LFOs, modulation and sends, noise
// on some, group gains and the compressor, and a DSP program with a delay.
std::vector<float> scene() {
  chip_fixture f;
  lcg r{12345};
  for (uint32_t i = 0; i < 0x10000; ++i) f.ram[i] = r.word();
  f.chip->set_group_gain(0, 0.8f);
  f.chip->set_group_gain(1, 0.6f);
  f.w(0x402, 0x0081);  // ring of 16K words at 8 KB
  for (int i = 0; i < 64; ++i) f.w(0x700 + 2 * uint32_t(i), uint16_t(r.word() & 0x3FFF));
  for (int i = 0; i < 32; ++i) f.w(0x780 + 2 * uint32_t(i), uint16_t(r.word() & 0x1FFF));
  for (int i = 0; i < 64 * 4; ++i) {
    uint16_t w = r.word();
    if ((i & 3) == 1) w = uint16_t((w & ~0x0FC0) | ((r.next() % 50) << 6));  // valid inputs
    f.w(0x800 + 2 * uint32_t(i), w);
  }
  f.w(0xBF0, 0);
  for (int n = 0; n < 32; ++n) {
    f.chip->set_next_group(n, uint8_t(n & 1));
    f.slot_w(n, 0, uint16_t(0x0020 | ((n % 3) << 7 & 0x80) | (n & 0x10)));
    f.slot_w(n, 1, uint16_t(n * 0x400));
    f.slot_w(n, 2, 16);
    f.slot_w(n, 3, uint16_t(200 + 13 * n));
    f.slot_w(n, 4, uint16_t(r.word() | 0x001F));
    f.slot_w(n, 5, uint16_t(r.word() & 0x7FFF));
    f.slot_w(n, 6, uint16_t(r.word() & 0x00FF));
    f.slot_w(n, 7, n % 4 == 0 ? r.word() : 0);
    f.slot_w(n, 8, uint16_t(r.word() & 0x1BFF));
    f.slot_w(n, 9, r.word());
    f.slot_w(n, 10, uint16_t(r.word() & 0x7F));
    f.slot_w(n, 11, r.word());
  }
  for (int n = 0; n < 32; ++n) f.key(n, f.slot_r(n, 0), true);
  std::vector<float> out = f.run(4000);
  for (int n = 0; n < 32; n += 3) f.key(n, f.slot_r(n, 0), false);
  std::vector<float> more = f.run(4000);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

}  // namespace

TEST(ZavoDeterminism, SameWritesGiveTheSameSamples) {
  std::vector<float> a = scene();
  std::vector<float> b = scene();
  ASSERT_EQ(a.size(), 16000u);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
  bool any = false;
  for (float x : a) any |= x != 0.0f;
  EXPECT_TRUE(any);
  // Pinned so that a change in any table or rounding shows up.
  EXPECT_EQ(fnv(a), 0x5a83ef8afd3f902aull) << std::hex << fnv(a);
}

TEST(ZavoDeterminism, AnyRegisterValuesStayInBounds) {
  // Random values into every register, DMA and timers included, with
  // samples made in between; a small RAM makes many accesses fall outside.
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<uint16_t> ram(0x1000);
    fake_host host;
    host.zero = false;
    zavo_device chip(zavo_device::CLOCK, ram.data(), uint32_t(ram.size() * 2), host.make());
    lcg r{seed};
    for (int i = 0; i < 20000; ++i) {
      uint32_t index = r.next() % 0x800;
      chip.write(index, r.word(), 0xFFFF);
      if (i % 64 == 0) {
        host.count += 16;
        chip.timer_fired(int(r.next() % 5));
        chip.midi_in_byte(r.next());
        chip.rx_w(int(r.next() & 1));
        chip.read(r.next() % 0x800);
        chip.set_next_group(int(r.next() % 32), uint8_t(r.next()));
      }
    }
    host.count += 1000;
    chip.update();
    EXPECT_EQ(chip.samples_made(), host.count + 1);
    for (float x : chip.sample_buffer()) ASSERT_TRUE(x >= -1.0f && x < 1.0f);
  }
}
