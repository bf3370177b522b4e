#include "tesk2/zavo/zavo_dsp.h"

namespace {

// The delay ring in the first board's sound RAM: host-order words, and
// nothing at or beyond the RAM's end.
struct host_order_ram {
  uint16_t* ram;
  uint32_t size;
  bool fetch(uint64_t o, uint16_t& w) const {
    if (o + 2 > size) return false;
    w = ram[o >> 1];
    return true;
  }
  void store(uint64_t o, uint16_t w) {
    if (o + 2 <= size) ram[o >> 1] = w;
  }
};

}  // namespace

void ZAVODSP::Init() {
  uint16_t* r = ram;
  uint32_t n = ram_size;
  *this = ZAVODSP();
  ram = r;
  ram_size = n;
}

void ZAVODSP::Step() {
  host_order_ram mem{ram, ram_size};
  zavo::dsp_run(*this, mem);
}
