#include "boardload/boardload.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "asm/i960_asm.h"
#include "asm/dsp_asm.h"
#include "asm/i960_boot.h"
#include "synthset/synthset.h"

namespace boardload {

namespace {

using namespace i960_regs;
using A = i960_asm;

constexpr uint32_t SAT = 0x100, PRCB = 0x200, SYSPROC = 0x400, FAULTS = 0x500, CODE = 0x1000;
constexpr uint32_t INTTAB = 0x204000, ISTACK = 0x208000;  // in the board's RAM at 0x200000
constexpr uint32_t ICR_WORD = 0x500F00;
constexpr uint32_t VECTOR = 0xF8;  // priority 31: taken whatever the processor's priority

void poke32(std::vector<uint8_t>& r, uint32_t at, uint32_t v) {
  if (at + 4 <= r.size()) std::memcpy(r.data() + at, &v, 4);
}

// The DSP's program: each word in comes back doubled.
const std::vector<uint32_t>& dsp_program() {
  using namespace dsp_asm;
  static const std::vector<uint32_t> p = {mov(D, IO | 1), mov(dsp_asm::A, D), alu(26), mov(IO | 2, D), jmp(0)};
  return p;
}

void upload_dsp(A& a) {
  a.ldconst(0x80000000, g0);
  a.abs("st", g0, 0x980000);
  for (uint32_t w : dsp_program()) {
    a.ldconst(w, g1);
    a.abs("st", g1, 0x884000);
  }
  a.ldconst(0, g0);
  a.abs("st", g0, 0x980000);
}

void dsp_words(A& a, int n) {
  for (int i = 0; i < n; ++i) a.abs("st", g5, 0x884000);
  for (int i = 0; i < n; ++i) a.abs("ld", g7, 0x884000);
}

std::vector<uint32_t> idle_program() {
  A a(CODE);
  a.label("loop");
  a.reg("addo", A::lit(1), g5, g5);
  a.abs("st", g5, passes_word);
  a.ctrl("b", "loop");
  return a.finish();
}

std::vector<uint32_t> dsp_program_i960(int words) {
  A a(CODE);
  upload_dsp(a);
  a.label("loop");
  a.reg("addo", A::lit(1), g5, g5);
  a.abs("st", g5, passes_word);
  dsp_words(a, words);
  a.ctrl("b", "loop");
  return a.finish();
}

// Built twice: the first time to learn where the handler lands.
std::vector<uint32_t> busy_program(uint32_t handler_at, uint32_t* handler_found) {
  A a(CODE);
  upload_dsp(a);
  // The frame-start interrupt: its handler in the table, line 0 to the vector.
  a.ldconst(handler_at, g0);
  a.abs("st", g0, INTTAB + 4 + 4 * VECTOR);
  a.ldconst(VECTOR, g0);
  a.abs("st", g0, ICR_WORD);
  a.ldconst(0xFF000004, g0);
  a.ldconst(ICR_WORD, g1);
  a.reg("synmov", g0, g1, 0);
  // The UART: x16 clock, 8 bits, transmitter on.
  a.ldconst(0x4E, g0);
  a.abs("stob", g0, 0x1C80002);
  a.ldconst(0x05, g0);
  a.abs("stob", g0, 0x1C80002);
  a.ldconst(1, g0);
  a.abs("st", g0, 0xE80004);
  a.ldconst(0x3F, g14);

  a.label("loop");
  a.reg("addo", A::lit(1), g5, g5);
  a.abs("st", g5, passes_word);
  dsp_words(a, 8);
  // Arithmetic the native code hands to its handlers.
  a.reg("divo", A::lit(3), g5, g1);
  a.reg("remi", A::lit(7), g5, g2);
  a.reg("ediv", A::lit(9), g6, g2);
  a.reg("cvtir", g5, 0, g3);
  a.reg("mulr", g3, g3, g3);
  a.reg("cvtri", g3, 0, g4);
  a.reg("modac", A::lit(0), A::lit(0), g4);
  // Four sound commands for each new frame, one byte whenever the UART is ready.
  a.abs("ld", g10, frames_word);
  a.cobr("cmpobe", g10, g9, "queued");
  a.reg("mov", g10, 0, g9);
  a.reg("addo", A::lit(4), g11, g11);
  a.label("queued");
  a.cobr("cmpobe", A::lit(0), g11, "loop");
  a.abs("ldob", g12, 0x1C80002);
  a.cobr("bbc", A::lit(0), g12, "loop");
  a.reg("mulo", A::lit(7), g8, g13);
  a.reg("and", g14, g13, g13);
  a.abs("stob", g13, 0x1C80000);
  a.reg("addo", A::lit(1), g8, g8);
  a.reg("subo", A::lit(1), g11, g11);
  a.ctrl("b", "loop");

  // Frame start: count it, restart down-counter 0, write the interrupt
  // enable again, acknowledge.
  a.label("handler");
  a.abs("ld", r4, frames_word);
  a.reg("addo", A::lit(1), r4, r4);
  a.abs("st", r4, frames_word);
  a.ldconst(37, r5);
  a.reg("mulo", r4, r5, r5);
  a.ldconst(0xFFF, r6);
  a.reg("and", r6, r5, r5);
  a.abs("st", r5, 0xF00000);
  a.ldconst(1, r5);
  a.abs("st", r5, 0xE80004);
  a.ldconst(0xFFFFFFFE, r4);
  a.abs("st", r4, 0xE80000);
  a.ctrl0("ret");
  std::vector<uint32_t> words = a.finish();
  if (handler_found) *handler_found = a.address_of("handler");
  return words;
}

std::vector<uint32_t> busy_program() {
  uint32_t handler = 0;
  busy_program(0, &handler);
  return busy_program(handler, nullptr);
}

void be16(std::vector<uint8_t>& r, uint32_t at, uint16_t v) {
  r[at] = uint8_t(v >> 8);
  r[at + 1] = uint8_t(v);
}

// The 68000's program (at 0x600100): copies a waveform into sound RAM and an
// effects program into the chip, sets up 32 looping voices, then keys voice
// (c & 31) on, or off when c has bit 5, for each byte c the chip receives.
void sound_side(std::vector<uint8_t>& audio, std::vector<uint8_t>& samples) {
  static const uint16_t code[] = {
      0x41F9, 0x0080, 0x0000,          // lea 0x800000, a0
      0x43F9, 0x0001, 0x0000,          // lea 0x10000, a1
      0x303C, 0x07FF,                  // move.w #2047, d0
      0x32D8,                          // move.w (a0)+, (a1)+
      0x51C8, 0xFFFC,                  // dbra d0, *-2
      0x33FC, 0x000F, 0x0010, 0x0400,  // move.w #15, 0x100400 (master volume)
      0x41F9, 0x0060, 0x1000,          // lea 0x601000, a0
      0x43F9, 0x0010, 0x0800,          // lea 0x100800, a1
      0x303C, 0x01FF,                  // move.w #511, d0
      0x32D8,                          // move.w (a0)+, (a1)+
      0x51C8, 0xFFFC,                  // dbra d0, *-2 (the effects program; it starts at 0xBF0)
      0x41F9, 0x0060, 0x1400,          // lea 0x601400, a0
      0x43F9, 0x0010, 0x0700,          // lea 0x100700, a1
      0x303C, 0x005F,                  // move.w #95, d0
      0x32D8,                          // move.w (a0)+, (a1)+
      0x51C8, 0xFFFC,                  // dbra d0, *-2 (coefficients and addresses)
      0x45F9, 0x0010, 0x0000,          // lea 0x100000, a2
      0x721F,                          // moveq #31, d1
      0x34BC, 0x0021,                  // slot: move.w #0x0021, (a2): forward loop from 0x10000
      0x357C, 0x0000, 0x0002,          // move.w #0, 2(a2)
      0x357C, 0x0064, 0x0004,          // move.w #100, 4(a2): loop start
      0x357C, 0x07D0, 0x0006,          // move.w #2000, 6(a2): loop end
      0x357C, 0x001F, 0x0008,          // move.w #0x1F, 8(a2): attack 31
      0x357C, 0x3C08, 0x000A,          // move.w #0x3C08, 10(a2): release 8
      0x357C, 0x0060, 0x000C,          // move.w #0x60, 12(a2): level
      0x3401,                          // move.w d1, d2
      0xE94A,                          // lsl.w #4, d2
      0x3542, 0x0010,                  // move.w d2, 16(a2): pitch by slot
      0x357C, 0x8050, 0x0016,          // move.w #0x8050, 22(a2): direct and effect sends
      0x357C, 0x0002, 0x0014,          // move.w #2, 20(a2): into the effects mix
      0xD4FC, 0x0020,                  // adda.w #0x20, a2
      0x51C9, 0xFFBE,                  // dbra d1, slot
      0x3039, 0x0010, 0x0420,          // loop: move.w 0x100420, d0
      0x0800, 0x0003,                  // btst #3, d0 (a MIDI byte waits)
      0x67F4,                          // beq.s loop
      0x3039, 0x0010, 0x0404,          // move.w 0x100404, d0
      0x3200,                          // move.w d0, d1
      0x0240, 0x001F,                  // andi.w #0x1F, d0
      0xEB48,                          // lsl.w #5, d0
      0x247C, 0x0010, 0x0000,          // movea.l #0x100000, a2
      0xD4C0,                          // adda.w d0, a2
      0x343C, 0x1821,                  // move.w #0x1821, d2: key on
      0x0801, 0x0005,                  // btst #5, d1
      0x6704,                          // beq.s on
      0x343C, 0x1021,                  // move.w #0x1021, d2: key off
      0x3482,                          // on: move.w d2, (a2)
      0x60CC,                          // bra.s loop
  };
  audio.assign(romset::region_size(5), 0);
  be16(audio, 0, 0x0007);  // supervisor stack 0x7F000
  be16(audio, 2, 0xF000);
  be16(audio, 4, 0x0060);  // start 0x600100
  be16(audio, 6, 0x0100);
  for (size_t i = 0; i < sizeof code / sizeof code[0]; ++i) be16(audio, uint32_t(0x100 + 2 * i), code[i]);
  // 128 effects steps that read an input, multiply and touch the delay ring.
  for (uint32_t s = 0; s < 128; ++s) {
    const uint32_t at = 0x1000 + 8 * s;
    be16(audio, at + 0, uint16_t(((s & 127) << 8) | 0x80 | ((s * 3) & 127)));
    be16(audio, at + 2, uint16_t(0x8000 | (1 << 13) | ((32 + (s & 15)) << 6)));
    be16(audio, at + 4, uint16_t((s & 1 ? 0x6000 : 0) | 0x1000 | ((s & 15) << 8) | 0x01));
    be16(audio, at + 6, uint16_t(((s & 63) << 9) | ((s & 31) << 2)));
  }
  for (uint32_t i = 0; i < 64; ++i) be16(audio, 0x1400 + 2 * i, uint16_t(0x1000 + i * 64));
  for (uint32_t i = 0; i < 32; ++i) be16(audio, 0x1480 + 2 * i, uint16_t(i * 200));
  // A saw wave, 16-bit big-endian samples.
  samples.assign(romset::region_size(6), 0);
  for (uint32_t i = 0; i < 4096; ++i) be16(samples, 2 * i, uint16_t((i * 331) & 0xFFFF));
}

}  // namespace

const std::vector<std::string>& names() {
  static const std::vector<std::string> n = {"idle", "dsp1", "dsp8", "dsp12", "busy", "scene"};
  return n;
}

romset::result make_set(const std::string& name) {
  if (name == "scene") return synthset::scene_set(synthset::benchmark_options());
  romset::result s;
  s.complete = true;
  s.regions.resize(romset::region_count);
  s.regions[0].assign(romset::region_size(0), 0);
  s.regions[7].assign(romset::region_size(7), 0);
  auto& rom = s.regions[0];
  i960_boot{SAT, PRCB, SYSPROC, FAULTS, INTTAB, ISTACK, CODE}.write(rom);
  for (int i = 0; i < 16; ++i) s.id_table[i] = uint8_t(0xA0 + i);
  std::vector<uint32_t> code;
  if (name == "idle") code = idle_program();
  if (name == "dsp1") code = dsp_program_i960(1);
  if (name == "dsp8") code = dsp_program_i960(8);
  if (name == "dsp12") code = dsp_program_i960(12);
  if (name == "busy") {
    code = busy_program();
    sound_side(s.regions[5], s.regions[6]);
  }
  for (size_t i = 0; i < code.size(); ++i) poke32(rom, CODE + uint32_t(4 * i), code[i]);
  if (code.empty()) s.complete = false;
  return s;
}

std::unique_ptr<tesk2a> make_board(const std::string& name, const options& o) {
  romset::result s = make_set(name);
  if (!s.complete) return nullptr;
  auto b = std::make_unique<tesk2a>(std::move(s), false);
  if (o.native && !b->use_native("", nullptr)) return nullptr;
  b->sound_on = o.sound;
  b->link_mode_request = o.link_mode;
  b->video3d->defer_drawing(true);  // as the program runs it: 3D drawn when a picture asks
  b->power_on();
  return b;
}

const std::vector<golden_case>& golden_cases() {
  static const std::vector<golden_case> c = {
      {"idle", false, false}, {"idle", true, false}, {"dsp8", false, false}, {"dsp8", true, false},
      {"busy", false, true},  {"busy", true, true},  {"scene", false, true}, {"scene", true, false},
  };
  return c;
}

std::vector<checkpoint> run_golden(const golden_case& c, bool native) {
  options o;
  o.native = native;
  o.link_mode = c.link_mode;
  o.sound = c.sound;
  auto b = make_board(c.workload, o);
  if (!b) return {};
  std::vector<checkpoint> out;
  uint64_t sound = 0;
  for (int f = 1; f <= golden_frames; ++f) {
    b->run_frame();
    sound = hash_bytes(b->samples.data(), b->samples.size() * sizeof(int16_t), sound);
    b->samples.clear();
    if (f % golden_every == 0) out.push_back({f, state_hash(*b), sound});
  }
  return out;
}

std::vector<std::vector<std::string>> hash_file(const std::string& name) {
  const char* src = std::getenv("ZK_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/tests/tesk2/golden/" + name);
  std::vector<std::vector<std::string>> out;
  std::string line, word;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    out.emplace_back();
    while (s >> word) out.back().push_back(word);
  }
  return out;
}

std::string hex64(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%016" PRIx64, v);
  return b;
}

uint64_t hash_bytes(const void* data, size_t size, uint64_t seed) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t h = seed ^ 0x9e3779b97f4a7c15ull ^ (uint64_t(size) * 0xff51afd7ed558ccdull);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

uint64_t state_hash(tesk2a& b) {
  std::vector<uint8_t> blob;
  b.save_state(blob);
  if (blob.size() >= 12) std::memset(blob.data() + 8, 0, 4);  // the instance id is random
  return hash_bytes(blob.data(), blob.size());
}

}  // namespace boardload
