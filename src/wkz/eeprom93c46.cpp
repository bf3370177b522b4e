/*
 * Emulates the EEPROM as a state machine driven by edges on chip select and clock. Writes that
 * repeat a line's level are dropped, and real edges go to handle_event, which collects eight
 * command bits after the start bit and then shifts a word out, gathers sixteen data bits or starts
 * programming. A falling chip select returns it to idle from any state.
 */
#include "wkz/eeprom93c46.h"

namespace wkz {

void eeprom93c46::device_start() {
  // The stored words, line levels and ready_time are left alone, so a restart keeps the data.
  state = idle;
  locked = 1;
  bit_count = 0;
  command_bits = 0;
  command = none;
  address = 0;
  shift = 0;
}

void eeprom93c46::load_default(const std::vector<uint8_t>& image) {
  for (uint16_t& w : words) w = 0xFFFF;
  // An odd last byte is ignored: a 5-byte image sets words 0 and 1 only.
  for (size_t i = 0; i < 64 && 2 * i + 1 < image.size(); ++i)
    words[i] = uint16_t((image[2 * i] << 8) | image[2 * i + 1]);
}

void eeprom93c46::base_cs_write(int level) {
  level &= 1;
  if (level == cs) return;
  cs = level;
  if (level) cs_time = now();
  handle_event(level ? cs_rise : cs_fall);
}

void eeprom93c46::base_clk_write(int level) {
  level &= 1;
  if (level == clk) return;
  clk = level;
  handle_event(level ? clk_rise : clk_fall);
}

int eeprom93c46::base_do_read() const { return state == read_out ? int((shift >> 31) & 1) : do_idle; }

void eeprom93c46::parse_command_and_address() {
  address = command_bits & 0x3F;
  // 0x85 is opcode 2 with address 5, a read. Opcode 0 takes its command from the top two address
  // bits, so 0x30 is unlock.
  switch ((command_bits >> 6) & 3) {
    case 2: command = read_word; break;
    case 1: command = write_word; break;
    case 3: command = erase_word; break;
    default:
      switch ((command_bits >> 4) & 3) {
        case 0: command = lock; break;
        case 3: command = unlock; break;
        case 1: command = write_all_cmd; break;
        default: command = erase_all_cmd; break;
      }
      address = 0;
      break;
  }
}

void eeprom93c46::handle_event(event_t e) {
  switch (state) {
    case idle:
      if (e == cs_rise) state = wait_start;
      break;
    case wait_start:
      // A start bit needs di at 1, programming finished and a clock edge strictly later than the
      // chip-select rise.
      if (e == cs_fall) {
        state = idle;
      } else if (e == clk_rise && di == 1 && ready_time <= now() && cs_time < now()) {
        bit_count = 0;
        command_bits = 0;
        state = command_in;
      }
      break;
    case command_in:
      if (e == cs_fall) {
        state = idle;
      } else if (e == clk_rise) {
        command_bits = (command_bits << 1) | uint32_t(di & 1);
        if (++bit_count == 8) execute_command();
      }
      break;
    case read_out:
      if (e == cs_fall) {
        state = idle;
      } else if (e == clk_rise) {
        // The word, then 1s: the low half starts full of the 1s shifted in.
        if (bit_count++ == 0)
          shift = (uint32_t(words[address & 63]) << 16) | 0xFFFF;
        else
          shift = (shift << 1) | 1;
      }
      break;
    case data_in:
      if (e == cs_fall) {
        state = idle;
      } else if (e == clk_rise) {
        shift = (shift << 1) | uint32_t(di & 1);
        if (++bit_count == 16) execute_write_command();
      }
      break;
    case busy:
      if (e == cs_fall) state = idle;
      break;
  }
}

void eeprom93c46::execute_command() {
  bit_count = 0;
  parse_command_and_address();
  switch (command) {
    case read_word:
      // The output reads 0 until the first clock loads the word and presents its bit 15.
      shift = 0;
      state = read_out;
      break;
    case write_word:
    case write_all_cmd:
      shift = 0;
      state = data_in;
      break;
    case lock:
      locked = 1;
      state = idle;
      break;
    case unlock:
      locked = 0;
      state = idle;
      break;
    case erase_word:
      if (locked) {
        state = idle;
        break;
      }
      words[address & 63] = 0xFFFF;
      ready_time = after_us(1000);
      state = busy;
      break;
    case erase_all_cmd:
      if (locked) {
        state = idle;
        break;
      }
      erase_all();
      state = busy;
      break;
    default: state = idle; break;
  }
}

void eeprom93c46::execute_write_command() {
  // The lock is tested only after all sixteen data bits are in, and a locked part then discards
  // them.
  if (locked) {
    state = idle;
    return;
  }
  if (command == write_word) {
    words[address & 63] = uint16_t(shift);
    ready_time = after_us(1750);
  } else {
    write_all(uint16_t(shift));
  }
  state = busy;
}

void eeprom93c46::write_all(uint16_t value) {
  // This can only clear bits: 0xFF00 written with 0x0FF0 becomes 0x0F00, whereas write_word
  // replaces the word.
  for (uint16_t& w : words) w &= value;
  ready_time = after_us(8000);
}

void eeprom93c46::erase_all() {
  for (uint16_t& w : words) w = 0xFFFF;
  ready_time = after_us(8000);
}

}  // namespace wkz
