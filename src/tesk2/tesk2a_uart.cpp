// The USART that carries the game's sound commands to the sound chip: bit by
// bit on a 1 us clock (bit mode), or whole bytes at computed times (link
// mode); and the feed of a sound-only board.
#include <cstdio>
#include <cstdlib>

#include "tesk2/tesk2a.h"

namespace {

// Turns control and data writes into serial frames for the sound device. Two timer paths share the
// same registers: uart_clock_tick shifts the frame out bit by bit, while link_event hands over
// link_byte whole at times picked by link_schedule. In both, uart_start_tx loads the frame and
// sets the ready bit again, and uart_tx_ready_changed turns that into an interrupt request. For a
// sound-only board, sound_bytes fills a queue that snd_link_byte drains on the same timer.
constexpr u128 us = 1000000000000ull;  // attoseconds in a microsecond
constexpr size_t sent_kept = 4096;

}  // namespace

void tesk2a::uart_tx_ready_changed() {
  if ((uart_command & 1) && (uart_status & 1) && (irq_enable & 0x400)) {
    irq_request |= 0x400;
    irq_update();
  }
}

void tesk2a::sound_ready() { uart_tx_ready_changed(); }

void tesk2a::uart_txd(int bit) {
  if (uart_line_tap) uart_line_tap(bit & 1);
  if (zavo) zavo->rx_w(bit & 1);
}

void tesk2a::uart_write(int port, uint8_t v) {
  static const bool log = std::getenv("ZK2_UART_LOG") != nullptr;
  if (log)
    std::fprintf(stderr, "uart %s %02x at frame %llu\n", port == 1 ? "ctl" : "data", unsigned(v),
                 (unsigned long long)frame_count);
  if (port == 1) {
    switch (uart_phase) {
      case 0:
        uart_mode = v;
        uart_divisor = 1;
        uart_phase = 3;
        // With the low two bits nonzero, the next control write is taken as a command. With them
        // zero, one further write is swallowed first if bit 7 is set, two if it is clear.
        if (v & 3)
          uart_divisor = (v & 3) == 2 ? 16 : (v & 3) == 3 ? 64 : 1;
        else
          uart_phase = (v & 0x80) ? 2 : 1;
        // Restarting the count keeps it below the new divisor; the equality test in
        // uart_transmit_clock would miss a smaller divisor that the count had already passed.
        uart_divider = 0;
        link_base_step = link_mode ? uint64_t(link_edges(time())) : 0;
        break;
      case 1: uart_phase = 2; break;
      case 2: uart_phase = 3; break;
      default:
        uart_command = v;
        if (v & 0x40) uart_phase = 0;
        if ((v & 1) && uart_bit_count == 0 && !(uart_status & 1)) uart_start_tx();
        uart_tx_ready_changed();
        break;
    }
  } else {
    uart_data = v;
    uart_status &= uint8_t(~1u);
    // Remembers that the byte came in while sending was enabled, so it still goes out if the
    // enable bit is cleared before the shifter is free.
    uart_tx_latched = (uart_command & 1) != 0;
    if (uart_command & 1) {
      if (uart_bit_count == 0) uart_start_tx();
      uart_tx_ready_changed();
    }
  }
  if (link_mode) link_schedule();
}

void tesk2a::uart_start_tx() {
  uart_bit_count = 10;
  uart_shift = uint16_t(uart_data * 2 + 512);  // start bit 0, eight data bits, stop bit 1
  uart_status = uint8_t((uart_status & 0xFA) | 1);
  uart_bytes_sent += 1;
  if (link_mode) {
    link_byte = uart_data;
    link_in_flight = false;
    // A start from link_event already falls on a bit edge and takes the current time; one caused
    // by a register write waits for the next edge.
    link_next_time = link_in_event ? time() : link_next_step(time());
  }
  if (uart_sent.size() < sent_kept) uart_sent.push_back(uart_data);
  if (uart_tap) uart_tap(uart_data);
}

void tesk2a::uart_clock_tick() {
  uart_clock_phase ^= 1;
  if (in_timer && firing_timer == T_UART && running_cpu < 0 && !sched_logging_) {
    // timer_adjust (T_UART, 1 us) from inside its own firing, without its
    // search for the earliest timer (no processor runs to be stopped): the
    // clock ticks a million times a second.
    arm_timer(T_UART, fire_time, us, 0, 0);
  } else {
    timer_adjust(T_UART, us, 0, 0);
  }
  if (uart_clock_phase == 0) uart_transmit_clock();
}

void tesk2a::uart_transmit_clock() {
  if (++uart_divider != uart_divisor) return;
  uart_divider = 0;
  if (uart_bit_count == 0) {
    if ((uart_status & 1) || (!(uart_command & 1) && !uart_tx_latched)) {
      uart_status |= 4;
      uart_txd((uart_command & 8) ? 0 : 1);
    } else {
      uart_start_tx();
    }
    uart_tx_ready_changed();
  }
  // Not an else: a byte started just above sends its start bit in this same clock, so a waiting
  // byte follows the last stop bit without a gap.
  if (uart_bit_count > 0) {
    uart_txd((uart_shift >> (10 - uart_bit_count)) & 1);
    uart_bit_count -= 1;
  }
}

u128 tesk2a::link_next_step(u128 t) const {
  const u128 b = link_base_step, d = u128(uart_divisor > 0 ? uart_divisor : 1);
  const u128 e = link_edges(t);
  if (e < b) return link_step * b;
  // The result lies strictly after e: b = 100, d = 16 and e = 132 give edge 148.
  return link_step * (b + d * ((e - b) / d + 1));
}

void tesk2a::link_schedule() {
  u128 at;
  const u128 now_t = time();
  if (uart_bit_count > 0) {
    // At divisor 16 a bit lasts 32 us. The byte is handed over 304 us after the start, in the
    // middle of the stop bit, and the frame ends at 320 us.
    at = link_in_flight ? link_next_time + u128(uart_divisor) * 20 * us : link_next_time + 304 * us;
  } else {
    const bool needed = !(uart_status & 4) || (!(uart_status & 1) && ((uart_command & 1) || uart_tx_latched)) ||
                        ((uart_status & 1) && (uart_command & 1) && (irq_enable & 0x400) && !(irq_request & 0x400));
    if (!needed) {
      timer_disable(T_UART);
      return;
    }
    at = link_next_step(now_t);
  }
  if (timers[T_UART].enabled && timers[T_UART].expire == at) return;
  timer_adjust(T_UART, at > now_t ? at - now_t : 0, 0, 0);
}

void tesk2a::link_event() {
  if (uart_bit_count > 0 && !link_in_flight) {
    link_in_flight = true;
    if (zavo) zavo->midi_in_byte(link_byte);
  } else {
    uart_bit_count = 0;
    link_in_event = true;
    if ((uart_status & 1) || (!(uart_command & 1) && !uart_tx_latched))
      uart_status |= 4;
    else
      uart_start_tx();
    uart_tx_ready_changed();
    link_in_event = false;
  }
  link_schedule();
}

void tesk2a::sound_bytes(const uint8_t* data, size_t n) {
  if (n == 0 || !data) return;
  const bool was_empty = link_queue.empty();
  link_queue.insert(link_queue.end(), data, data + n);
  if (was_empty && sound_only && !timers[T_UART].enabled) {
    const u128 now_t = time();
    // A byte queued 100 us after the last one was delivered waits the other 220 us, so the spacing
    // survives an empty queue.
    timer_adjust(T_UART, next_link_time > now_t ? next_link_time - now_t : 0, 0, 0);
  }
}

void tesk2a::snd_link_byte() {
  if (!link_queue.empty()) {
    const uint8_t b = link_queue.front();
    link_queue.pop_front();
    if (zavo) zavo->midi_in_byte(b);
    next_link_time = time() + 320 * us;
    if (!link_queue.empty()) {
      timer_adjust(T_UART, 320 * us, 0, 0);
      return;
    }
  }
  timer_disable(T_UART);
}
