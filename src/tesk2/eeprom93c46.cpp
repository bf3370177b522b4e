/*
 * Models the serial EEPROM as a state machine driven by pin edges. The pin writers drop repeated
 * levels and pass real edges to event(), which waits for a select and a start bit, then gathers
 * eight command bits for execute(). Writes gather sixteen more bits for execute_write(), while
 * reads shift a word out through do_r(). Stored words change at once; the time a write takes shows
 * up as a ready_time ahead of the current cycle.
 */
#include "tesk2/eeprom93c46.h"

namespace t2 {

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
  // The stored words survive this, unlike in power_on(). command, shift and select_time may stay
  // stale because each is set again before it is used.
  locked = true;
  bit_count = 0;
  chip_select = 0;
  clock = data_in = 0;
  state = IDLE;
  ready_time = 0;
}

int eeprom93c46::do_r(uint64_t t) const {
  // shift is 0 until the first read clock, so a 0 comes out ahead of the word.
  if (state == READING) return int(shift >> 31);
  // To poll a write, the chip is deselected and selected again: the pin then gives 0 until
  // ready_time and 1 from there on.
  if (state == SELECTED) return t >= ready_time ? 1 : 0;
  return 1;
}

void eeprom93c46::clk_w(int level, uint64_t t) {
  level &= 1;
  if (uint32_t(level) == clock) return;
  clock = uint32_t(level);
  event(level ? CLK_RISE : CLK_FALL, t);
}

void eeprom93c46::cs_w(int level, uint64_t t) {
  level &= 1;
  if (level == chip_select) return;
  chip_select = level;
  if (level) select_time = t;
  event(level ? CS_RISE : CS_FALL, t);
}

void eeprom93c46::event(int kind, uint64_t t) {
  if (kind == CS_FALL) {
    if (state != IDLE) state = IDLE;
    return;
  }
  switch (state) {
    case IDLE:
      if (kind == CS_RISE) state = SELECTED;
      break;
    case SELECTED:
      // no start bit while a write runs, nor in the cycle of the select
      if (kind == CLK_RISE && data_in == 1 && t >= ready_time && t > select_time) {
        bit_count = 0;
        command = 0;
        state = COMMAND;
      }
      break;
    case COMMAND:
      if (kind == CLK_RISE) {
        // Bits arrive highest first: 10000101 becomes 0x85, a read (top two bits 2) of address 5.
        command = command * 2 | data_in;
        if (++bit_count == 8) execute(t);
      }
      break;
    case READING:
      if (kind == CLK_RISE) {
        // The word goes into the top half, so its bit 15 is on the pin after the first clock and
        // bit 0 after the sixteenth.
        if (bit_count == 0)
          shift = uint32_t(data[address & 0x3F]) << 16;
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

void eeprom93c46::execute(uint64_t t) {
  operation = OP_NONE;
  address = command & 0x3F;
  if (command > 255) {
    bit_count = 0;
    return;
  }
  bit_count = 0;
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
        ready_time = t + erase_cycles;
        state = BUSY;
      }
      return;
    default: break;
  }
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
        ready_time = t + all_cycles;
        state = BUSY;
      }
      break;
    case 3:
      operation = OP_EWEN;
      locked = false;
      state = IDLE;
      break;
  }
}

void eeprom93c46::execute_write(uint64_t t) {
  if (locked) {
    state = IDLE;
    return;
  }
  const uint16_t word = uint16_t(shift);
  if (operation == OP_WRAL) {
    // ANDing can clear bits but not set them, so a word has to hold 0xFFFF beforehand to be sure
    // of ending up equal to the data.
    for (auto& w : data) w &= word;
    ready_time = t + all_cycles;
  } else {
    data[address & 0x3F] = word;
    ready_time = t + write_cycles;
  }
  state = BUSY;
}

}  // namespace t2
