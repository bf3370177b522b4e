// A 1 MB WRAM-H image for the dovivailer's tests: every byte 0xFF (an
// opcode the dovivailer rejects) until something is put there.
#pragma once
#include <cstdint>
#include <vector>

struct image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x100000, 0xFF);

  uint8_t* data() { return bytes.data(); }
  void put(uint32_t offset, const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
      bytes[offset++] = uint8_t(w >> 8);
      bytes[offset++] = uint8_t(w);
    }
  }
  void load(uint32_t offset, const std::vector<uint8_t>& program) {
    for (uint8_t b : program) bytes[offset++] = b;
  }
  void put32(uint32_t offset, uint32_t v) { put(offset, std::vector<uint16_t>{uint16_t(v >> 16), uint16_t(v)}); }
  uint16_t get16(uint32_t offset) const { return uint16_t(bytes[offset] << 8 | bytes[offset + 1]); }
  uint32_t get32(uint32_t offset) const { return uint32_t(get16(offset)) << 16 | get16(offset + 2); }
};
