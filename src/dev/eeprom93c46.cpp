/*
 * Models the chip as a state machine fed by pin edges: cs_w and clk_w turn level changes into
 * events, event shifts command and data bits in, and execute and execute_write act on them once
 * complete. Data in is sampled on a rising clock, so di_w has to come before the clk_w that raises
 * it. Programming changes the words at once and only sets ready_time, which do_r and the start bit
 * test compare with the caller's time.
 */
#include "dev/eeprom93c46.h"

namespace dev {

namespace {

// The 128-bit product keeps the multiplication from overflowing before the division, which rounds
// down: 1750 us at 4000000 ticks a second gives 7000.
eeprom93c46::ticks after_us(uint64_t ticks_per_second, uint64_t us) {
  return eeprom93c46::ticks(ticks_per_second) * us / 1000000;
}

}  // namespace

eeprom93c46::eeprom93c46(uint64_t ticks_per_second, uint16_t read_tail)
    : write_ticks_(after_us(ticks_per_second, 1750)),
      erase_ticks_(after_us(ticks_per_second, 1000)),
      all_ticks_(after_us(ticks_per_second, 8000)),
      read_tail_(read_tail) {
  power_on();
}

void eeprom93c46::power_on() {
  for (auto& w : data) w = 0xFFFF;
  chip_select = 0;
  clock = data_in = 0;
  state = IDLE;
  locked = true;
  bit_count = 0;
  command = shift = address = operation = 0;
  ready_time = select_time = 0;
}

void eeprom93c46::reset() {
  locked = true;
  bit_count = 0;
  chip_select = 0;
  clock = data_in = 0;
  state = IDLE;
  ready_time = 0;
}

void eeprom93c46::load_default(const std::vector<uint8_t>& image) {
  for (auto& w : data) w = 0xFFFF;
  for (size_t i = 0; i < 64 && 2 * i + 1 < image.size(); ++i) data[i] = uint16_t(image[2 * i] << 8 | image[2 * i + 1]);
}

// A READ shows 0 until its first clock, since execute clears the shift register. BUSY reads 1, so
// polling for the end of programming takes a fall and a new rise of chip select.
int eeprom93c46::do_r(ticks t) const {
  if (state == READING) return int(shift >> 31);
  if (state == SELECTED) return t >= ready_time ? 1 : 0;
  return 1;
}

void eeprom93c46::clk_w(int level, ticks t) {
  level &= 1;
  if (uint32_t(level) == clock) return;
  clock = uint32_t(level);
  event(level ? CLK_RISE : CLK_FALL, t);
}

void eeprom93c46::cs_w(int level, ticks t) {
  level &= 1;
  if (level == chip_select) return;
  chip_select = level;
  if (level) select_time = t;
  event(level ? CS_RISE : CS_FALL, t);
}

void eeprom93c46::event(int kind, ticks t) {
  // Deselecting drops a half-sent command or word, but ready_time stays, so programming already
  // begun still holds off the next start bit.
  if (kind == CS_FALL) {
    state = IDLE;
    return;
  }
  switch (state) {
    case IDLE:
      if (kind == CS_RISE) state = SELECTED;
      break;
    case SELECTED:
      // no start bit while programming runs, nor at the instant of the select
      if (kind == CLK_RISE && data_in == 1 && t >= ready_time && t > select_time) {
        bit_count = 0;
        command = 0;
        state = COMMAND;
      }
      break;
    case COMMAND:
      if (kind == CLK_RISE) {
        // Highest bit first: 10 000101 makes 0x85, a READ of word 5.
        command = command * 2 | data_in;
        if (++bit_count == 8) execute(t);
      }
      break;
    case READING:
      if (kind == CLK_RISE) {
        // The first clock puts bit 15 on the pin, the sixteenth bit 0, and the seventeenth starts
        // the tail.
        if (bit_count == 0)
          shift = uint32_t(data[address & 0x3F]) << 16 | read_tail_;
        else
          shift = shift * 2 + 1;
        ++bit_count;
      }
      break;
    case WRITING:
      if (kind == CLK_RISE) {
        shift = shift * 2 | data_in;
        if (++bit_count == 16) execute_write(t);
      }
      break;
    default: break;
  }
}

void eeprom93c46::execute(ticks t) {
  operation = OP_NONE;
  address = command & 0x3F;
  bit_count = 0;
  if (command > 255) return;  // only from a loaded state
  switch (command >> 6) {
    case 1:
      operation = OP_WRITE;
      shift = 0;
      state = WRITING;
      return;
    case 2:
      operation = OP_READ;
      shift = 0;
      state = READING;
      return;
    case 3:
      operation = OP_ERASE;
      if (locked) {
        state = IDLE;
      } else {
        data[address] = 0xFFFF;
        ready_time = t + erase_ticks_;
        state = BUSY;
      }
      return;
    default: break;
  }
  // Opcode 0 takes its operation from the next two bits and ignores the last four: 0x30 unlocks.
  address = 0;
  switch ((command >> 4) & 3) {
    case 0:
      operation = OP_EWDS;
      locked = true;
      state = IDLE;
      break;
    case 1:
      operation = OP_WRAL;
      shift = 0;
      state = WRITING;
      break;
    case 2:
      operation = OP_ERAL;
      if (locked) {
        state = IDLE;
      } else {
        for (auto& w : data) w = 0xFFFF;
        ready_time = t + all_ticks_;
        state = BUSY;
      }
      break;
    default:
      operation = OP_EWEN;
      locked = false;
      state = IDLE;
      break;
  }
}

void eeprom93c46::execute_write(ticks t) {
  // The lock is tested only here for writes, after all the data bits are in.
  if (locked) {
    state = IDLE;
    return;
  }
  const uint16_t word = uint16_t(shift);
  if (operation == OP_WRAL) {
    // WRAL can only clear bits: 0x00FF written with 0x0F0F becomes 0x000F, while WRITE replaces
    // the word.
    for (auto& w : data) w &= word;
    ready_time = t + all_ticks_;
  } else {
    data[address & 0x3F] = word;
    ready_time = t + write_ticks_;
  }
  state = BUSY;
}

}  // namespace dev
