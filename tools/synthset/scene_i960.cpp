// The i960 program of the scene set. It boots at priority 0 on its start
// stack, with two interrupts: the frame start (line 0, priority 31) counts
// frames; the UART's transmitter ready (line 3, priority 10) sends the next
// queued sound command, or switches itself off when none is left. Each
// frame the main loop writes the counter, reads the first player's input,
// turns the torus, queues the sound commands that are due (MIDI program
// changes) and builds the display list through the DSP.
#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "asm/i960_asm.h"
#include "synthset/scene.h"
#include "tesk2/video/culling.h"

namespace synthset::scene {

namespace {

using namespace i960_regs;
using op = i960_asm::operand;

constexpr uint32_t INTTAB = 0x204000;
constexpr uint32_t ICR_WORD = 0x500F00;
constexpr uint32_t FRAME_VECTOR = 0xF8, UART_VECTOR = 0x52;
constexpr uint32_t IRQ_REQUEST = 0xE80000, IRQ_ENABLE = 0xE80004;
constexpr uint32_t UART_DATA = 0x1C80000, UART_CONTROL = 0x1C80002;
constexpr uint32_t PLAYER1 = 0x1C00004;  // port 2
constexpr uint32_t SYSTEM = 0x1C0000C;   // port 6: Start 1 bit 4, Start 2 bit 5 (active low)
constexpr uint32_t TILE = 0x1000000;
constexpr uint32_t V_QHEAD = 0x500120, V_QTAIL = 0x500124, V_QBUF = 0x500140;

op lit(uint32_t v) { return i960_asm::lit(v); }

// The loads and stores of 1 to 4 words.
const char* const loads[] = {"", "ld", "ldl", "ldt", "ldq"};
const char* const stores[] = {"", "st", "stl", "stt", "stq"};

// The program being written, part by part, in the order it lies in memory:
// the assembler, the set's layout, and the interrupt table's words that get
// the handlers' addresses at the end.
struct writer {
  const layout& at;
  i960_asm a{code_origin};
  std::vector<std::pair<size_t, std::string>> handler_words;

  explicit writer(const layout& l) : at(l) {}

  void st_const(uint32_t value, uint32_t address, uint32_t reg = g0) {
    a.ldconst(value, reg);
    a.abs("st", reg, address);
  }
  void increment(uint32_t address, uint32_t reg) {
    a.abs("ld", reg, address);
    a.reg("addo", lit(1), reg, reg);
    a.abs("st", reg, address);
  }
  void mark_booted() {
    a.abs("ldob", g12, booted_byte);
    a.reg("or", lit(1), g12, g12);
    a.abs("stob", g12, booted_byte);
  }
  // n words (at most 12) through r4-r15 to a port: from base + offset, or
  // from another port (the multi-word loads and stores of the FIFOs' and
  // the list port's address ranges).
  void memory_to_port(uint32_t base, uint32_t offset, int n, uint32_t port) {
    for (int k = 0; k < n; k += 4) {
      const int w = std::min(4, n - k);
      const uint32_t reg = r4 + uint32_t(k);
      if (offset + 4 * uint32_t(k) == 0)
        a.memb(loads[w], reg, 4, base);
      else
        a.mema(loads[w], reg, offset + 4 * uint32_t(k), base);
      a.abs(stores[w], reg, port);
    }
  }
  void port_to_port(uint32_t from, int n, uint32_t port) {
    for (int k = 0; k < n; k += 4) {
      const int w = std::min(4, n - k);
      a.abs(loads[w], r4 + uint32_t(k), from);
      a.abs(stores[w], r4 + uint32_t(k), port);
    }
  }
  // Interrupts: no pending ones left from before a reset, the handlers
  // (their addresses patched in at the end), the lines' vectors.
  void install_interrupts(bool uart) {
    a.ldconst(0, g0);
    for (uint32_t i = 0; i < 9; ++i) a.abs("st", g0, INTTAB + 4 * i);
    for (const auto& [vector, handler] : {std::pair{FRAME_VECTOR, "frame_irq"}, std::pair{UART_VECTOR, "uart_irq"}}) {
      if (vector == UART_VECTOR && !uart) continue;
      a.ldconst(0, g0);
      handler_words.push_back({(a.here() - code_origin) / 4 - 1, handler});
      a.abs("st", g0, INTTAB + 4 + 4 * vector);
    }
    st_const(uart ? (UART_VECTOR << 24 | FRAME_VECTOR) : FRAME_VECTOR, ICR_WORD);
    a.ldconst(0xFF000004, g1);
    a.ldconst(ICR_WORD, g2);
    a.reg("synmov", g1, g2, 0);
  }
  // Four words at `from` and at `to` compared: to `differ` at the first
  // that differs.
  void compare_4_words(uint32_t from, uint32_t to, const std::string& differ) {
    a.ldconst(from, g1);
    a.ldconst(to, g2);
    a.ldconst(4, g3);
    a.label(differ + "_loop");
    a.memb("ld", g4, 4, g1);
    a.memb("ld", g5, 4, g2);
    a.cobr("cmpobne", g4, g5, differ);
    a.reg("addo", lit(4), g1, g1);
    a.reg("addo", lit(4), g2, g2);
    a.reg("subo", lit(1), g3, g3);
    a.cobr("cmpobne", lit(0), g3, differ + "_loop");
  }
  // A fresh round: full energy, no KO, the round fought.
  void fresh_round() {
    for (int p = 0; p < 2; ++p) {
      st_const(0, ko_words[p]);
      a.ldconst(full_energy, g0);
      a.abs("stos", g0, energy_shorts[p]);
    }
    a.ldconst(9, g0);
    for (uint32_t b : fight_bytes) a.abs("stob", g0, b);
  }

  void boot();
  void main_loop();
  void match_step();
  void subroutines();
  void build_list();
  void interrupt_handlers();
  std::vector<uint32_t> finish();
};

// The boot: the identification table checked, the interrupts, the
// variables, the settings block, the runs, the DSP's program, the UART.
void writer::boot() {
  a.ldconst(0, g0);
  a.ldconst(0x1F0000, g1);
  a.reg("modpc", lit(0), g1, g0);  // priority 0; the start stack stays ours

  // The identification table first: a board that answers another one
  // shows a red screen and nothing else.
  compare_4_words(at.expected_id, id_words, "id_fail");
  st_const(1, id_status);

  install_interrupts(true);

  // Variables (work RAM outlives a reset).
  for (uint32_t v : {frames_counted, lists_built, overruns, yaw_word, uart_bytes_queued, V_QHEAD, V_QTAIL})
    st_const(0, v);
  if (at.culling_probe) st_const(0, culling_sum);
  if (at.matches) {
    a.ldconst(2, g0);
    a.abs("stob", g0, players_byte);
    fresh_round();
  }
  st_const(backup_mark, backup_ram);
  // The settings block is kept while backup RAM holds its title; a board
  // with another title (or none) gets the defaults.
  compare_4_words(at.settings_title, backup_ram + settings_block_at + 8, "new_settings");
  a.ctrl("b", "settings_kept");
  a.label("new_settings");
  a.ldconst(at.settings_run, g0);
  a.ctrl("call", "copy_runs");
  a.label("settings_kept");

  // Colours, textures, tiles, the boot and floor lists.
  a.ldconst(at.boot_runs, g0);
  a.ctrl("call", "copy_runs");
  // The 3D unit's display offsets 0 (they are the sync registers' values
  // + 84 and + 130), no near rejection.
  st_const(0xFFAC, 0x1040000);
  st_const(0xFF7E, 0x1060000);
  st_const(0xFF, 0x181C000);

  // The DSP's program: upload mode, the words, and out again (which boots it).
  st_const(0x80000000, dsp_control);
  a.ldconst(at.dsp_run, g0);
  a.ctrl("call", "copy_runs");
  st_const(0, dsp_control);

  // The UART: three zeros and an internal reset bring any state to the
  // mode byte; then x16 with 8 bits, and the transmitter on.
  for (uint32_t v : {0x00u, 0x00u, 0x00u, 0x40u, 0x4Eu, 0x05u}) {
    a.ldconst(v, g0);
    a.abs("stob", g0, UART_CONTROL);
  }

  st_const(boot_list_word * 4, list_address);
  st_const(1, IRQ_ENABLE);  // frame start
}

// The main loop: each frame the counter, the input and the turn, the sound
// commands due, the program's own marks, and the display list.
void writer::main_loop() {
  a.abs("ld", g8, frames_counted);
  a.label("wait");
  a.abs("ld", g9, frames_counted);
  a.cobr("cmpobe", g9, g8, "wait");
  a.reg("mov", g9, g8);
  st_const(frame_list_word * 4, list_address);

  // The counter: five digits of the frame number in tilemap 0, row 1.
  a.reg("mov", g9, g10);
  a.ldconst(TILE + 2 * (64 * 1 + counter_digits), g11);
  a.ldconst(counter_digits, g12);
  a.label("digit");
  a.ldconst(10, g13);
  a.reg("remo", g13, g10, g14);
  a.reg("divo", g13, g10, g10);
  a.ldconst(0x8010, g13);  // the digit's character, in front of the 3D
  a.reg("addo", g13, g14, g14);
  a.memb("stos", g14, 4, g11);
  a.reg("subo", lit(2), g11, g11);
  a.reg("subo", lit(1), g12, g12);
  a.cobr("cmpobne", lit(0), g12, "digit");

  // Input (active low) and the turn.
  a.abs("ldob", g10, PLAYER1);
  a.abs("ld", g11, yaw_word);
  a.ldconst(yaw_auto, g12);
  a.reg("addo", g12, g11, g11);
  a.ldconst(yaw_turn, g12);
  a.cobr("bbs", lit(6), g10, "no_right");
  a.reg("addo", g12, g11, g11);
  a.label("no_right");
  a.cobr("bbs", lit(7), g10, "no_left");
  a.reg("subo", g12, g11, g11);
  a.label("no_left");
  a.ldconst(0xFFFF, g12);
  a.reg("and", g12, g11, g11);
  a.abs("st", g11, yaw_word);
  // The tune and the blip at their frames: MIDI program changes on channel 0.
  std::vector<std::tuple<int, int, const char*>> commands = {{tune_frame, sound_tune, "no_tune"},
                                                             {blip_frame, sound_blip, "no_blip"}};
  if (at.all_voices) commands.push_back({tune_frame, sound_chord, "no_chord"});
  for (const auto& [frame, program, label] : commands) {
    a.ldconst(uint32_t(frame), g12);
    a.cobr("cmpobne", g12, g9, label);
    a.ldconst(0xC0, g0);
    a.ctrl("call", "send_byte");
    a.ldconst(uint32_t(program), g0);
    a.ctrl("call", "send_byte");
    a.label(label);
  }

  if (at.late_start > 1) {
    a.ldconst(at.late_start, g12);
    a.cobr("cmpobg", g12, g9, "not_started");
  }
  mark_booted();
  a.label("not_started");
  if (at.matches) match_step();
  if (at.culling_probe) {
    a.abs("ldob", g12, t2_culling::flag_arrays[0]);
    a.abs("ld", g13, culling_sum);
    a.reg("addo", g12, g13, g13);
    a.abs("st", g13, culling_sum);
  }
  if (at.texture_churn) {
    a.ldconst(uint32_t(texture_churn_frame), g12);
    a.cobr("cmpobne", g12, g9, "no_churn");
    a.ldconst(4, g14);  // g14 + 1 the value written in this round
    a.label("churn_round");
    a.ldconst(0x12400000, g12);
    a.ldconst(0x40000, g13);
    a.label("churn");
    a.memb("st", g14, 4, g12);
    a.reg("addo", lit(8), g12, g12);
    a.reg("subo", lit(1), g13, g13);
    a.cobr("cmpobne", lit(0), g13, "churn");
    a.reg("subo", lit(1), g14, g14);
    a.cobr("cmpobne", lit(0), g14, "churn_round");
    a.label("no_churn");
  }
  a.ctrl("call", "build_list");
  a.abs("st", g9, lists_built);
  a.abs("ld", g12, frames_counted);
  a.cobr("cmpobe", g12, g9, "wait");
  increment(overruns, g12);
  a.ctrl("b", "wait");
}

// With matches, each frame the round: a knocked-out fighter gives the
// other a round, and the pause after it; the pause's end begins the next
// round, and after the match's last one the next match.
void writer::match_step() {
  if (at.rematch) {
    // The loser out (the players byte 0: player 1 alone in, 1: player
    // 2 alone) until their Start: then both in, at 0-0.
    a.abs("ldob", g12, players_byte);
    a.cobr("cmpobe", lit(2), g12, "m_both_in");
    a.abs("ldob", g13, SYSTEM);
    a.cobr("cmpobe", lit(0), g12, "m_out_2");
    a.cobr("bbs", lit(4), g13, "m_done");
    a.ctrl("b", "m_back_in");
    a.label("m_out_2");
    a.cobr("bbs", lit(5), g13, "m_done");
    a.label("m_back_in");
    a.ldconst(2, g0);
    a.abs("stob", g0, players_byte);
    a.ldconst(0, g0);
    for (uint32_t b : rounds_bytes) a.abs("stob", g0, b);
    fresh_round();
    a.ctrl("b", "m_done");
    a.label("m_both_in");
  }
  a.abs("ldob", g12, fight_bytes[1]);
  a.cobr("cmpobne", lit(9), g12, "m_pause");
  for (int p = 0; p < 2; ++p) {
    a.abs("ld", g12, ko_words[p]);
    a.cobr("bbs", lit(5), g12, p == 0 ? "m_won_2" : "m_won_1");
  }
  a.ctrl("b", "m_done");
  for (int p = 0; p < 2; ++p) {
    a.label(p == 0 ? "m_won_1" : "m_won_2");
    a.abs("ldob", g12, rounds_bytes[p]);
    a.reg("addo", lit(1), g12, g12);
    a.abs("stob", g12, rounds_bytes[p]);
    a.ctrl("b", "m_round_over");
  }
  a.label("m_round_over");
  a.ldconst(0, g0);
  a.abs("stob", g0, fight_bytes[1]);
  a.ldconst(round_pause, g13);
  for (int p = 0; p < 2; ++p) {
    a.abs("ldob", g12, rounds_bytes[p]);
    a.cobr("cmpobg", lit(rounds_to_win), g12, p == 0 ? "m_not_1" : "m_not_2");
    a.ldconst(match_pause, g13);
    a.label(p == 0 ? "m_not_1" : "m_not_2");
  }
  a.abs("st", g13, pause_word);
  a.ctrl("b", "m_done");
  a.label("m_pause");
  a.abs("ld", g12, pause_word);
  a.cobr("cmpobe", lit(0), g12, "m_done");
  a.reg("subo", lit(1), g12, g12);
  a.abs("st", g12, pause_word);
  a.cobr("cmpobne", lit(0), g12, "m_done");
  for (int p = 0; p < 2; ++p) {
    a.abs("ldob", g12, rounds_bytes[p]);
    a.cobr("cmpobg", lit(rounds_to_win), g12, p == 0 ? "m_on_1" : "m_on_2");
    if (at.rematch) {
      a.ldconst(uint32_t(p), g0);  // the winner alone in
      a.abs("stob", g0, players_byte);
      a.ctrl("b", "m_done");
    } else {
      a.ldconst(0, g0);
      for (uint32_t b : rounds_bytes) a.abs("stob", g0, b);
    }
    a.label(p == 0 ? "m_on_1" : "m_on_2");
  }
  fresh_round();
  a.label("m_done");
}

// A failed identification's screen and the subroutines the loop calls.
void writer::subroutines() {
  // ---- identification failed: a red background, nothing else
  a.label("id_fail");
  st_const(2, id_status);
  a.ldconst(0x001F, g0);
  a.abs("stos", g0, 0x1800000);
  a.ldconst(0xFF, g0);
  a.abs("stos", g0, 0x1810000 + 2 * (31 * 256 + 64));  // red's table, full red
  a.ldconst(0x8000, g0);
  a.abs("stos", g0, TILE + 2 * 0x5007);  // tilemap 3, the backdrop, off
  mark_booted();
  install_interrupts(false);
  st_const(1, IRQ_ENABLE);
  a.label("idle");
  a.ctrl("b", "idle");

  // ---- copy_runs: g0 = a table of [bus address, data address, words]
  // ending with a 0 count; four words at a time.
  a.label("copy_runs");
  a.memb("ldt", g4, 4, g0);
  a.cobr("cmpobe", lit(0), g6, "copy_done");
  a.label("copy_words");
  a.memb("ldq", r4, 4, g5);
  a.memb("stq", r4, 4, g4);
  a.reg("addo", lit(16), g4, g4);
  a.reg("addo", lit(16), g5, g5);
  a.reg("subo", lit(4), g6, g6);
  a.cobr("cmpobne", lit(0), g6, "copy_words");
  a.reg("addo", lit(12), g0, g0);
  a.ctrl("b", "copy_runs");
  a.label("copy_done");
  a.ctrl0("ret");

  // ---- send_byte: g0 = a sound command, queued for the UART's interrupt.
  a.label("send_byte");
  a.abs("ld", r4, V_QTAIL);
  a.memb("stob", g0, 13, r4, 0, 0, V_QBUF);
  a.reg("addo", lit(1), r4, r4);
  a.ldconst(63, r6);
  a.reg("and", r6, r4, r4);
  a.abs("st", r4, V_QTAIL);
  increment(uart_bytes_queued, r5);
  a.abs("ld", r5, IRQ_ENABLE);
  a.reg("setbit", lit(10), r5, r5);
  a.abs("st", r5, IRQ_ENABLE);
  a.ctrl0("ret");
}

void writer::build_list() {
  // ---- build_list: the frame's display list, through the DSP.
  a.label("build_list");
  st_const(0, list_pointer);
  a.ldconst(at.header_run, g0);
  a.ctrl("call", "copy_runs");
  if (at.box_packets) {
    // The box's packet for this frame: packet g9 % box_period.
    static_assert(box_packet_words == 64 && box_packet_used <= box_packet_words);
    a.ldconst(uint32_t(box_period - 1), g3);
    a.reg("and", g3, g9, g3);
    a.reg("shlo", lit(8), g3, g3);
    a.ldconst(at.box_packets, g2);
    a.reg("addo", g3, g2, g2);
    for (int k = 0; k < box_packet_used; k += 12)
      memory_to_port(g2, uint32_t(4 * k), std::min(12, box_packet_used - k), list_port);
  }
  // The pose: command, turn, then the 15 values.
  st_const(dsp_pose, dsp_port, g1);
  a.abs("ld", g1, yaw_word);
  a.abs("st", g1, dsp_port);
  a.ldconst(at.pose, g2);
  memory_to_port(g2, 0, 12, dsp_port);
  memory_to_port(g2, 48, pose_words - 2 - 12, dsp_port);
  // The strips.
  a.ldconst(at.strips, g2);
  a.ldconst(uint32_t(at.strip_count), g3);
  a.label("strip");
  a.ldconst(0, g0);
  a.abs("st", g0, command_window + (2 << 4));  // direct polygon data
  a.ldconst(at.strip_textures, g1);
  a.memb("ldl", r4, 4, g1);
  a.abs("stl", r4, list_port);
  memory_to_port(g2, 0, strip_header_words, dsp_port);  // 2, n, A, B
  a.reg("mov", r5, g4);
  a.reg("addo", lit(16), g2, g2);
  a.reg("addo", lit(16), g2, g2);
  port_to_port(dsp_port, 6, list_port);  // A', B'
  // The first record; then each quad sends the next before it takes its own.
  memory_to_port(g2, 0, record_words - 2, dsp_port);
  a.label("quad");
  a.mema("ld", g5, 4 * (record_words - 2), g2);
  a.reg("subo", lit(1), g4, g4);
  a.cobr("cmpobe", lit(0), g4, "last_quad");
  memory_to_port(g2, 4 * record_words, record_words - 2, dsp_port);
  a.label("last_quad");
  a.abs("st", g5, list_port);
  port_to_port(dsp_port, result_words, list_port);  // luma, lod, P', Q'
  a.ldconst(record_words * 4, g6);
  a.reg("addo", g6, g2, g2);
  a.cobr("cmpobne", lit(0), g4, "quad");
  a.ldconst(0, g0);
  a.abs("st", g0, list_port);  // the strip's end
  a.reg("subo", lit(1), g3, g3);
  a.cobr("cmpobne", lit(0), g3, "strip");
  st_const(0x80000000u | (floor_list_word * 4), list_port);
  a.ctrl0("ret");
}

void writer::interrupt_handlers() {
  // ---- the frame start: count it, acknowledge.
  a.label("frame_irq");
  increment(frames_counted, r4);
  a.abs("st", r4, backup_ram + 4);
  a.ldconst(0xFFFFFFFE, r4);
  a.abs("st", r4, IRQ_REQUEST);
  a.ctrl0("ret");

  // ---- the UART is ready for a byte: acknowledge first (sending the
  // byte may make it ready again at once), then send or switch off.
  a.label("uart_irq");
  a.abs("ld", r4, V_QHEAD);
  a.abs("ld", r5, V_QTAIL);
  a.cobr("cmpobne", r4, r5, "uart_send");
  a.abs("ld", r6, IRQ_ENABLE);
  a.reg("clrbit", lit(10), r6, r6);
  a.abs("st", r6, IRQ_ENABLE);
  a.ldconst(~0x400u, r6);
  a.abs("st", r6, IRQ_REQUEST);
  a.ctrl0("ret");
  a.label("uart_send");
  a.ldconst(~0x400u, r6);
  a.abs("st", r6, IRQ_REQUEST);
  a.memb("ldob", r7, 13, r4, 0, 0, V_QBUF);
  a.abs("stob", r7, UART_DATA);
  a.reg("addo", lit(1), r4, r4);
  a.ldconst(63, r6);
  a.reg("and", r6, r4, r4);
  a.abs("st", r4, V_QHEAD);
  a.ctrl0("ret");
}

std::vector<uint32_t> writer::finish() {
  std::vector<uint32_t> words = a.finish();
  for (const auto& [word, handler] : handler_words) words[word] = a.address_of(handler);
  return words;
}

}  // namespace

std::vector<uint32_t> i960_program(const layout& at) {
  writer w(at);
  w.boot();
  w.main_loop();
  w.subroutines();
  w.build_list();
  w.interrupt_handlers();
  return w.finish();
}

}  // namespace synthset::scene
