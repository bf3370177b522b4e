// The second board's 68000 sound CPU as an executing device of the board's
// scheduler: its memory accesses go to the board's sound bus with one wait
// cycle each (an access whose wait would end the slice is carried into the
// next one), and its interrupt acknowledges complete on the bus's 10-cycle
// grid.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "cpu/m68000/m68000.h"
#include "wkz/scheduler.h"

namespace wkz {

class audiocpu : public emu::exec_device {
 public:
  static constexpr uint32_t clock = 11289600;

  // The board's side of the 68000's bus: 24-bit byte addresses, 16-bit
  // words with a byte-lane mask.
  class bus {
   public:
    virtual ~bus() = default;
    virtual uint16_t read(unsigned int address, unsigned short mem_mask) = 0;
    virtual void write(unsigned int address, unsigned short data, unsigned short mem_mask) = 0;
  };

  explicit audiocpu(bus& b);
  ~audiocpu() override;

  void device_start();
  void execute_run() override;
  void execute_set_input(int line, int state) override;
  void execute_reset() override;

  // The core's RESET instruction (1 as it starts, 0 as it ends).
  std::function<void(int)> reset_hook;
  // Before each instruction, with its address; nothing on the board sets it.
  std::function<void(uint32_t)> instruction_hook;
  // After each slice; nothing on the board sets it.
  std::function<void()> end_of_slice;

  uint16_t inst_state() const;
  uint16_t inst_substate() const;
  uint32_t pc() const;
  uint16_t sr() const;
  uint32_t reg(int n) const;
  m68000_device& core();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace wkz
