// The BLQ DSP as the BLQ and the board see it: its port, a snapshot of its
// whole state, and the function that builds it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cpu/common/exec_core.h"

namespace wkz {

// A full snapshot of one BLQ DSP (registers, DMA state, cycle budget and
// both RAMs).
struct blqdsp_state {
  uint8_t PC = 0, RA = 0;
  uint8_t CT[4] = {0, 0, 0, 0};
  uint8_t DELAY = 0, TOP = 0, update_mul = 0;
  uint16_t LOP = 0;
  uint32_t flags = 0;
  uint32_t RX = 0, RY = 0;
  uint32_t PL = 0, ACL = 0;
  uint32_t RA0 = 0, WA0 = 0;
  uint16_t PH = 0, ACH = 0;
  uint64_t MUL = 0, ALU = 0;
  struct {
    uint32_t src = 0, dst = 0;
    uint16_t add = 0, size = 0, update = 0, ex = 0, dir = 0, count = 0;
  } dma;
  int32_t icount = 0;
  uint32_t program[256] = {};
  uint32_t data[256] = {};

  // The fields that differ, in this order, "PC 3/4, LOP ..." (this one's
  // value first), then the first data word that differs; "" when equal.
  // Program RAM is not compared.
  std::string diff(const blqdsp_state& other) const;
  bool operator==(const blqdsp_state& other) const { return diff(other).empty(); }
};

// The only interface of the BLQ and the board to the DSP.
class blqdsp_port {
 public:
  virtual ~blqdsp_port() = default;

  // Towards the BLQ: the end interrupt, and DMA reads and writes of the
  // board's memory (byte address, 16-bit data, 16-bit lane mask). Empty
  // callbacks are not errors: reads give 0, the others are dropped.
  std::function<void(int state)> end_w;
  std::function<uint16_t(uint32_t address, uint16_t mask)> dma_r;
  std::function<void(uint32_t address, uint16_t data, uint16_t mask)> dma_w;
  // Set by the board when it switches native code on.
  bool report_stats = false;

  // The DSP as an executing device, for the scheduler and its input lines.
  virtual exec_core& device() = 0;
  // Clears the registers (not the RAMs) and readies the DSP to run.
  virtual void start() = 0;
  // The program control port.
  virtual uint32_t program_control_r() = 0;
  virtual void program_control_w(uint32_t value, uint32_t mask) = 0;
  // Program RAM at PC, then PC + 1.
  virtual void program_w(uint32_t word) = 0;
  // The host's data RAM port: RA = the low 8 bits; reads and writes at RA,
  // then RA + 1.
  virtual void ram_address_control_w(uint32_t value) = 0;
  virtual uint32_t ram_address_r() = 0;
  virtual void ram_address_w(uint32_t value) = 0;
  // Instructions executed, by either engine.
  virtual uint64_t instructions() const = 0;
  // Native code on or off (when the native-code library provides it).
  virtual bool set_native(bool on) = 0;
  virtual bool native() const = 0;
  virtual void get_state(blqdsp_state& out) const = 0;
  virtual void set_state(const blqdsp_state& in) = 0;
  // The error that stopped the DSP ("" while it runs). A stopped DSP runs
  // no more until it is started again or a state is loaded.
  virtual const char* error() const = 0;
};

// The name and clock the board registers the DSP with.
inline constexpr const char* blqdsp_tag = ":blq:blqdsp";
inline constexpr uint32_t blqdsp_clock = 14318181;

// A DSP with native code off and empty callbacks.
std::unique_ptr<blqdsp_port> make_blqdsp();

}  // namespace wkz
