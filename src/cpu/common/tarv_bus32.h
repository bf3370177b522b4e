// The 32-bit bus a CPU core reads and writes through. The board implements
// it; none of the operations report failure, and any of them may stall the
// core that called it (the board sets the core's stall flag from inside the
// call).
#pragma once
#include <cstdint>

class tarv_bus32 {
 public:
  virtual ~tarv_bus32() = default;
  virtual uint8_t read_byte(uint32_t address) = 0;
  virtual uint16_t read_word(uint32_t address) = 0;
  virtual uint32_t read_dword(uint32_t address) = 0;
  virtual void write_byte(uint32_t address, uint8_t value) = 0;
  virtual void write_word(uint32_t address, uint16_t value) = 0;
  virtual void write_dword(uint32_t address, uint32_t value) = 0;
  // Bit 0 set: plain memory, reads have no side effect and successive words
  // are at successive addresses. Clear: a device port.
  virtual uint16_t flags(uint32_t address) = 0;
};
