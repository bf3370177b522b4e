/*
 * Builds one sound chip on the caller's scheduler and sound RAM and stands between it and the
 * board. Register accesses and group settings pass down to the chip. Samples, interrupts and
 * key-ons come back through lambdas that look up the port's callback at each signal, so a callback
 * may be set or replaced after construction. Construction does not start the chip; device_start is
 * a separate call.
 */
#include "wkz/zavo_port.h"

#include <cstring>

#include "wkz/zavo.h"

namespace wkz {

namespace {

// The chip as the port builds it.
class zavo_dev final : public wkz_zavo_device {
 public:
  using wkz_zavo_device::wkz_zavo_device;
  ~zavo_dev() override = default;
};

}  // namespace

// The chip holds a reference to this context. Members are destroyed before their base, so the chip
// goes while the context is still whole.
struct zavo_port::state_t : zavo_context {
  std::unique_ptr<zavo_dev> chip;
  uint64_t samples_made = 0;
};

zavo_port::zavo_port(emu::scheduler& scheduler, std::vector<uint8_t>& sound_ram, std::function<uint32_t()> random)
    : state(std::make_unique<state_t>()) {
  // Scheduler and RAM are borrowed and must outlive the port.
  state->scheduler = &scheduler;
  state->sound_ram = &sound_ram;
  state->random = std::move(random);
  state->samples_out = [this](int n, const float* l, const float* r) {
    state->samples_made += uint64_t(n);
    if (sound_out) sound_out(n, l, r);
  };
  // Keeps each distinct text once, so a repeated message does not grow the list.
  state->log = [this](const char* text) {
    for (const std::string& m : messages)
      if (m == text) return;
    messages.emplace_back(text);
  };
  state->chip = std::make_unique<zavo_dev>(*state, ":zavo", nullptr, clock);
  wkz_zavo_device& c = *state->chip;
  c.irq_cb = [this](uint32_t level, uint8_t st) {
    if (irq_out) irq_out(level, st);
  };
  c.main_irq_cb = [this](int st) {
    if (main_irq_out) main_irq_out(st);
  };
  c.key_on_cb = [this](int slot) {
    if (key_on_out) key_on_out(slot);
  };
}

// Defined here because unique_ptr needs the complete state_t to delete it.
zavo_port::~zavo_port() = default;

wkz_zavo_device& zavo_port::chip() { return *state->chip; }
void zavo_port::device_start() { state->chip->device_start(); }
void zavo_port::device_reset() { state->chip->device_reset(); }
uint16_t zavo_port::read(unsigned word) { return state->chip->read(word); }
void zavo_port::write(unsigned word, uint16_t data, uint16_t mask) { state->chip->write(word, data, mask); }
uint64_t zavo_port::samples_made() const { return state->samples_made; }
void zavo_port::update_stream() { state->chip->update_streams(); }
// The slot wraps at 32, so 33 reaches slot 1.
void zavo_port::set_next_group(int slot, int group) { state->chip->mix.next_group[slot & 31] = uint8_t(group); }
int zavo_port::next_group(int slot) const { return state->chip->mix.next_group[slot & 31]; }
int zavo_port::slot_group(int slot) const { return state->chip->mix.group[slot & 31]; }
void zavo_port::set_group_gain(int group, float gain) { state->chip->set_group_gain(group, gain); }

}  // namespace wkz
