// i960 disassembler: one instruction (one or two words) to a line of text.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "cpu/common/cpu_device.h"

class i960_disassembler : public util::disasm_interface {
 public:
  // Format kinds of the opcode table.
  enum : uint16_t { NONE = 0, CTRL = 1, COBR = 2, MEM = 3, REG = 4 };

  struct mnemonic_entry {
    const char* text;
    uint16_t kind;
    int8_t operands;
  };
  struct reg_entry {
    const char* text;
    uint16_t key;  // (opcode << 4) | sub-opcode
    int8_t operands;
  };

  static const mnemonic_entry* mnemonic();  // 256 entries by opcode byte
  static const reg_entry mnem_reg[];        // ends with key 0, "ending_code"
  static const char* const regnames[32];
  static const char* const fprnames[32];

  uint32_t opcode_alignment() const override { return 4; }
  uint32_t disassemble(std::ostream& stream, uint32_t pc, const data_buffer& opcodes,
                       const data_buffer& params) override;

  // The text alone, for callers without a stream.
  static std::string text_of(uint32_t pc, uint32_t w0, uint32_t w1, uint32_t* result = nullptr);

  static std::string dis_decode_ctrl(uint32_t w, uint32_t pc, int operands);
  static std::string dis_decode_cobr(uint32_t w, uint32_t pc, int operands);
  static std::string dis_decode_mema(uint32_t w, int operands);
  static std::string dis_decode_memb(uint32_t w, uint32_t pc, uint32_t displacement, int operands, uint32_t& length);
  static std::string dis_decode_reg(uint32_t w);
  static std::string dis_decode_invalid(uint32_t w);
};
