// The sound side: the 68000 on its sound bus (sound RAM and the chip with a
// wait cycle each, the interrupt acknowledge on the E clock), the chip's
// callbacks into the scheduler, and the hand-over of the samples.
#include <cmath>
#include <cstdlib>

#include "tesk2/tesk2a.h"

namespace {

// A power of two, so masking a word index with sound_ram_words - 1 keeps it inside the RAM;
// 0x40000 words are the 0x80000 bytes decoded below address 0x080000.
constexpr uint32_t sound_ram_words = 0x40000;
constexpr u128 sound_update_period = 20000000000000000ull;  // 0.02 s
constexpr uint32_t voice_start_pc = 0x600A96;

// NaN and both ends of the range are settled before the rounding, since an out-of-range float has
// no defined integer conversion.
int16_t to_i16(float x) {
  if (!(x == x)) return 0;  // NaN
  if (x >= 32767.0f) return 32767;
  if (x <= -32768.0f) return -32768;
  return int16_t(std::lround(x));
}

uint16_t rom_word_be(const std::vector<uint8_t>& rom, uint32_t offset) {
  if (uint64_t(offset) + 2 > rom.size()) return 0;
  return uint16_t((rom[offset] << 8) | rom[offset + 1]);
}

}  // namespace

zavo_device::host tesk2a::sound_host() {
  zavo_device::host h;
  h.interrupt = [this](int n, int state) { set_input_line(7 + (n & 7), state ? 1 : 0); };
  h.serial_tx = [this](int level) {
    if (level == 0) serial_zero_levels += 1;
  };
  // A zero delay stops the timer instead of arming it for now. Times are in units of 1e-18 s.
  h.timer = [this](int n, u128 delay, u128 period) {
    if (n < 0 || n > 4) return;
    if (delay == 0)
      timer_disable(T_SOUND0 + n);
    else
      timer_adjust(T_SOUND0 + n, delay, 0, period);
  };
  // The product is formed in 128 bits before the division, which rounds down: 0.02 s is 2e16 units
  // and gives 882 samples.
  h.sample_count = [this]() -> uint64_t { return uint64_t(time() * 44100u / u128(1000000000000000000ull)); };
  h.at_time_zero = [this]() { return time() == 0; };
  return h;
}

void tesk2a::sound_reset() {
  sound_ram.resize(sound_ram_words, 0);
  const auto& rom = set.regions[5];
  // The 68000 takes its stack pointer and start address from address 0 at reset, and address 0 is
  // RAM here, so the first 16 ROM bytes must be in place before device_reset.
  for (uint32_t i = 0; i < 8; ++i) sound_ram[i] = rom_word_be(rom, 2 * i);

  zavo.reset();  // the old chip goes before the new one takes the RAM
  zavo = std::make_unique<zavo_device>(zavo_device::CLOCK, sound_ram.data(), uint32_t(sound_ram.size() * 2) & ~1u,
                                       sound_host());
  zavo->set_group_gain(0, group_gains[0]);
  zavo->set_group_gain(1, group_gains[1]);
  samples.clear();
  zavo->rx_w(1);
  timer_adjust(T_SOUND_UPDATE, sound_update_period, 0, sound_update_period);

  // The core holds a reference to the bus, so it is destroyed before snd_bus_ is replaced;
  // m68k_core only borrows what m68k owns and is cleared with it.
  m68k.reset();
  m68k_core = nullptr;
  snd_bus_ = std::make_unique<snd_bus>(*this);
  auto core = std::make_unique<m68000_device>(*snd_bus_, 11289600);
  m68k_core = core.get();
  m68k = std::move(core);
  m68k_core->device_start();
  m68k_core->device_reset();
  sound_cpu_changed();
}

void tesk2a::set_volumes(float music, float effects) {
  group_gains[0] = music;
  group_gains[1] = effects;
  if (zavo) {
    zavo->set_group_gain(0, music);
    zavo->set_group_gain(1, effects);
  }
}

void tesk2a::sound_update_tick() {
  // The chip is brought up to date first, so that take_audio collects the samples made up to this
  // tick.
  if (zavo) zavo->update();
  take_audio();
}

void tesk2a::take_audio() {
  if (!zavo) return;
  auto& in = zavo->sample_buffer();
  if (in.empty()) return;
  if (sound_on) {
    const float level = zavo->master_level();
    if (master_volume == 1.0f) {
      samples.reserve(samples.size() + in.size());
      for (float f : in) samples.push_back(to_i16(f * level * 32768.0f));
    } else {
      const float scale = level * master_volume;
      for (size_t i = 0; i + 1 < in.size(); i += 2) {
        const float l = in[i] * scale, r = in[i + 1] * scale;
        const float p = std::fmax(std::fabs(l), std::fabs(r));
        // The louder side sets one gain for both, which keeps the stereo balance. A peak of 1.782
        // gives a target of 0.5. The gain drops to a lower target at once and climbs back by about
        // 1/4410 of the gap per stereo frame.
        const float target = p > 0.891f ? 0.891f / p : 1.0f;
        if (target < limiter_gain)
          limiter_gain = target;
        else
          limiter_gain += (target - limiter_gain) * 0.00022675737f;
        samples.push_back(to_i16(limiter_gain * l * 32768.0f));
        samples.push_back(to_i16(limiter_gain * r * 32768.0f));
      }
    }
  }
  if (raw_samples_on) raw_samples.insert(raw_samples.end(), in.begin(), in.end());
  // The buffer is emptied even with the sound off, otherwise it would grow with each update.
  in.clear();
}

// ---------------------------------------------------------------- sound bus

bool tesk2a::snd_bus::wait_cycle(void* marker) {
  // Charges one cycle for the access. With 1 cycle left the count reaches 0, the marker is stored
  // and false asks for a retry; the repeated access finds its own marker and passes without a
  // second charge. On false the caller must leave without touching RAM or chip.
  cpu_device* c = board.m68k.get();
  if (!c || !c->icount_ref) return true;
  if (c->bus_wait_token == marker) {
    c->bus_wait_token = nullptr;  // the deferred access: its wait was charged
    return true;
  }
  *c->icount_ref -= 1;
  if (*c->icount_ref <= 0) {
    c->bus_wait_token = marker;
    c->bus_retry = 1;
    return false;
  }
  return true;
}

uint16_t tesk2a::snd_bus::read(int space, uint32_t address, uint16_t mem_mask) {
  address &= 0xFFFFFF;
  if (space == 2) {
    cpu_device* c = board.m68k.get();
    if (!c || !c->icount_ref) return uint16_t(24 + ((address >> 1) & 7));
    const uint64_t now = c->cycles_before_slice + uint64_t(int64_t(c->slice_cycles) - int64_t(*c->icount_ref));
    // The edge is the first multiple of 10 at least 4 cycles ahead: now = 23 gives 30, a wait of 7
    // and a charge of 8. An edge still ahead is kept, so a retried acknowledge waits for the same
    // one.
    if (next_edge < now) next_edge = (now + 4 + 9) / 10 * 10;
    const uint64_t wait = next_edge > now ? next_edge - now : 0;
    if (int64_t(*c->icount_ref) > int64_t(wait)) {
      *c->icount_ref -= int32_t(wait + 1);
      // Autovector 24 plus the interrupt level from address bits 1 to 3, so level 4 gives 28.
      return uint16_t(24 + ((address >> 1) & 7));
    }
    *c->icount_ref = 0;
    c->bus_retry = 1;
    return 0;
  }
  if (address < 0x080000) {
    if (!wait_cycle(&ram_marker)) return 0;
    return board.sound_ram[(address >> 1) & (sound_ram_words - 1)];
  }
  if ((address & 0xFFF000) == 0x100000) {
    if (!wait_cycle(&chip_marker)) return 0;
    if (!board.zavo) return 0;
    if (!board.meter) return board.zavo->read((address - 0x100000) >> 1);
    board.meter->enter(board_meter::chip);
    const uint16_t v = board.zavo->read((address - 0x100000) >> 1);
    board.meter->leave();
    return v;
  }
  (void)mem_mask;
  return read_direct(address);
}

uint16_t tesk2a::snd_bus::read_direct(uint32_t address) {
  // Plain decoding without wait cycles and without the chip, whose range reads as 0 here; read
  // uses it for the ROMs and for unmapped addresses.
  address &= 0xFFFFFF;
  if (address < 0x080000) return board.sound_ram[(address >> 1) & (sound_ram_words - 1)];
  if (address >= 0x600000 && address < 0x680000) return rom_word_be(board.set.regions[5], address - 0x600000);
  if (address >= 0x800000) return rom_word_be(board.set.regions[6], address - 0x800000);
  return 0;
}

void tesk2a::snd_bus::write(uint32_t address, uint16_t data, uint16_t mem_mask) {
  address &= 0xFFFFFF;
  if (address < 0x080000) {
    if (!wait_cycle(&ram_marker)) return;
    uint16_t& w = board.sound_ram[(address >> 1) & (sound_ram_words - 1)];
    // Only the byte lanes set in mem_mask change: 0x1234 written with 0xABAB under mask 0xFF00
    // becomes 0xAB34.
    w = uint16_t((data & mem_mask) | (w & ~mem_mask));
    return;
  }
  if ((address & 0xFFF000) != 0x100000) return;
  if (!wait_cycle(&chip_marker)) return;
  if (!board.zavo) return;
  const uint32_t offset = address - 0x100000;
  m68000_device* core = board.m68k_core;
  // Matches the first word of each 32-byte voice block below 0x400, and only when the instruction
  // at voice_start_pc writes it. Offset 0x60 is voice 3.
  if ((offset & 0xC1E) == 0 && core && board.m68k.get() == core && core->curpc == voice_start_pc) {
    // The driver starts a voice for the channel record at A0; effects
    // channels carry the flag bit.
    const uint32_t a0 = core->regs[8] & 0xFFFFFF;
    uint8_t group = 0;
    if (a0 >= 0x4000 && a0 <= 0x41FF) {
      const uint16_t w = board.sound_ram[((a0 & ~1u) >> 1) & (sound_ram_words - 1)];
      const uint8_t d2 = uint8_t(core->regs[2]);
      const bool excluded = (a0 & 0x1F0) == 0xE0 && (d2 == 0x22 || d2 == 0x28 || d2 == 0x29);
      if ((w & 1) && !excluded) group = 1;
    }
    // The group has to be set before the write below reaches the chip, as it applies to the voice
    // which that write starts. Group 0 has the music gain, group 1 the effects gain.
    board.zavo->set_next_group(int((offset >> 5) & 31), group);
  }
  if (board.meter) board.meter->enter(board_meter::chip);
  board.zavo->write(offset >> 1, data, mem_mask);
  if (board.meter) board.meter->leave();
}
