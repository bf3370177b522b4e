// Save states: the "ZK2S" blob. A 24-byte header, the board's RAMs at fixed
// offsets (paged regions copied by 4 KB page when they changed), then the
// sections of the CPU cores, the scheduler, the FIFOs, the board registers,
// the EEPROM and the UART.
//
// Loading reads and checks every section into a staging copy first; the
// board is changed only when the whole blob was accepted, so a bad blob
// (truncated, corrupted, from another build) leaves it exactly as it was.
#include <algorithm>
#include <cstring>
#include <memory>

#include "tesk2/tesk2a.h"

namespace {

using t2::StateReader;
using t2::StateWriter;

constexpr char magic[4] = {'Z', 'K', '2', 'S'};
constexpr uint32_t version = 1;
// The header holds the magic, then 32-bit words at 4 for the version, 8 for the board instance, 12
// for the reset count, 16 for the page generation and 20 for a zero.
constexpr size_t header_bytes = 24;
constexpr size_t page = 4096;
// Scheduler times count in units of 1e-18 s.
constexpr u128 second = 1000000000000000000ull;

struct region_ref {
  const char* name;
  uint8_t* base;
  size_t bytes;
  int paged;  // -1 for whole copies
};

template <typename T>
uint8_t* bytes_of(std::vector<T>& v) {
  return reinterpret_cast<uint8_t*>(v.data());
}

// memcpy lets p have any alignment. The bytes are taken in the host's order, as put32 stores them.
uint32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// What a blob's sections hold, read and checked before anything is replaced.
struct staged {
  // load_state first copies the live CPU, DSP, clock and EEPROM objects in here, so members that
  // the blob does not carry keep the board's values when the staged objects are assigned back.
  i960_state i960{};
  mb86233_device dsp;
  std::vector<uint32_t> program_ram, ram_a, ram_b;
  std::array<uint32_t, 8> ext_regs{};
  tesk2a::timer timers[tesk2a::TIMER_COUNT];
  uint64_t timer_seq = 0;
  tesk2a::cpu_sched cpus[4];
  int run_order[4] = {};
  bool suspend_changes = false;
  u128 base_time = 0;
  t2::ring<int> line_queues[tesk2a::LINE_COUNT];
  uint64_t frame_count = 0, vqn_cycle_mark = 0;
  tesk2a::fifo fifos[2];
  uint32_t irq_request = 0, irq_enable = 0;
  uint32_t counters[4] = {}, counter_reload[4] = {};
  bool counter_running[4] = {};
  uint32_t copro_ctl1 = 0, upload_index = 0, list_port_ctl = 0, list_port_skipped = 0, list_pointer = 0, geo_mode = 0,
           frame_low = 0;
  bool geo_ctl[3] = {};
  uint32_t list_address = 0;
  int16_t hsync = 0, vsync = 0;
  uint8_t display_flag = 0;
  uint8_t in0 = 0, player_in[2] = {}, system_in = 0;
  uint8_t io_latch[7] = {};
  uint8_t io_direction = 0, io_port14 = 0, io_port15 = 0;
  bool eeprom_select = false;
  dev::eeprom93c46 eeprom = tesk2a::new_eeprom();
  uint32_t uart_phase = 0;
  uint8_t uart_status = 0, uart_command = 0, uart_mode = 0, uart_data = 0;
  uint32_t uart_divisor = 1;
  bool uart_tx_latched = false;
  uint32_t uart_bit_count = 0;
  uint16_t uart_shift = 0;
  uint32_t uart_divider = 0, uart_clock_phase = 0;
  bool link_mode = false;
  uint64_t link_base_step = 0;
  u128 link_next_time = 0;
  bool link_in_flight = false, link_in_event = false;
  uint8_t link_byte = 0;
  uint8_t comm[2] = {};
  std::unique_ptr<random_fighters::section_image> random;  // when the blob has the section
};

// The order and width of these writes are the format: read_i960 has to take the same values in the
// same order, and a change to either needs a new version number.
void write_i960(StateWriter& w, const i960_state& c) {
  for (uint32_t r : c.regs) w.value(r);
  for (const auto& f : c.frame_cache)
    for (uint32_t r : f) w.value(r);
  for (uint32_t a : c.frame_cache_addr) w.value(a);
  w.value(uint32_t(c.frame_depth));
  for (double d : c.fpr) w.value(d);
  for (uint32_t v : {c.sat, c.prcb, c.pc, c.ac, c.ip, c.pip}) w.value(v);
  w.value(c.icr);
  w.value(uint32_t(c.irq_pending));
  w.value(uint32_t(c.irq_vector));
  w.value(uint32_t(c.irq_priority));
  uint32_t lines = 0;
  for (int i = 0; i < 4; ++i) lines |= uint32_t(uint8_t(c.line_state[i])) << (8 * i);
  w.value(lines);
  w.flag(c.stalled);
  w.value(c.burst_address);
  w.value(c.burst_reg);
  w.value(uint32_t(c.burst_index));
  w.value(uint32_t(c.burst_count));
  w.flag(c.burst_active);
  w.flag(c.burst_store);
  w.value(c.icount);
}

void read_i960(StateReader& r, i960_state& c) {
  // The field name is set before each group of reads so that a failure can be reported by name in
  // load_state's error text.
  r.field = "i960 registers";
  for (uint32_t& x : c.regs) r.value(x);
  r.field = "i960 local-register cache";
  for (auto& f : c.frame_cache)
    for (uint32_t& x : f) r.value(x);
  for (uint32_t& a : c.frame_cache_addr) r.value(a);
  // Positions past the four cached frames count frames spilled to memory;
  // the core reaches the cache only below 4.
  r.field = "i960 local-register cache position";
  uint32_t depth = uint32_t(c.frame_depth);
  r.ranged(depth, 0u, 0x1000000u);
  c.frame_depth = int32_t(depth);
  r.field = "i960 floating-point registers";
  for (double& d : c.fpr) r.value(d);
  r.field = "i960 control registers";
  for (uint32_t* v : {&c.sat, &c.prcb, &c.pc, &c.ac, &c.ip, &c.pip}) r.value(*v);
  r.value(c.icr);
  r.field = "i960 immediate interrupt";
  uint32_t pending = 0, vector = 0, priority = 0;
  r.ranged(pending, 0u, 1u);
  r.ranged(vector, 0u, 255u);
  r.ranged(priority, 0u, 31u);
  c.irq_pending = int32_t(pending);
  c.irq_vector = int32_t(vector);
  c.irq_priority = int32_t(priority);
  r.field = "i960 input lines";
  uint32_t lines = 0;
  if (r.value(lines)) {
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = uint8_t(lines >> (8 * i));
      // The bytes are checked one by one, since a line state other than 0 or 1 would otherwise be
      // cut to its low bit unnoticed.
      if (b > 1) r.fail(r.field);
      c.line_state[i] = int8_t(b & 1);
    }
  }
  r.field = "i960 bus stall";
  r.flag(c.stalled);
  r.field = "i960 pending burst";
  uint32_t first = 0, done = 0, count = 0;
  r.value(c.burst_address);
  r.value(first);
  r.value(done);
  r.ranged(count, 0u, 4u);
  // The burst has to stay within the 32 registers: with a count of 4 the first register can be 28
  // at most. r.ok is tested first because 32 - count is unsigned and makes sense only for a count
  // that passed its range check.
  if (r.ok && (first > 32 - count || done > count)) r.fail(r.field);
  c.burst_reg = first;
  c.burst_index = int32_t(done);
  c.burst_count = int32_t(count);
  r.flag(c.burst_active);
  r.flag(c.burst_store);
  r.field = "i960 cycles left";
  r.ranged(c.icount, -0x1000000, 0x1000000);
}

void write_vqn_core(StateWriter& w, const mb86233_device& d) {
  w.value(uint32_t(d.icount_given));
  w.value(uint32_t(d.icount));
  for (uint32_t v : {d.st, d.a, d.b, d.d, d.p, d.alu_mask, d.alu_set, d.alu_r1}) w.value(v);
  uint32_t r2;
  // The bit pattern is copied, not the numeric value, so the register comes back exactly, whatever
  // it holds.
  std::memcpy(&r2, &d.alu_r2, 4);
  w.value(r2);
  w.value(d.ppc);
  w.value(d.pc);
  w.value(uint16_t(d.reg8));
  for (uint16_t v : {d.b0, d.b1, d.x0, d.x1, uint16_t(d.i0), uint16_t(d.i1), uint16_t(d.mask)}) w.value(v);
  uint64_t pcs = 0;
  // Four 16-bit entries share one 64-bit word with entry 0 in the low bits; read_vqn_core shifts
  // them out the same way.
  for (int i = 0; i < 4; ++i) pcs |= uint64_t(d.pcs[i]) << (16 * i);
  w.value(pcs);
  w.value(uint16_t(d.reg60));
  w.value(d.mode);
  for (uint8_t v : {d.repeat, d.reg52, d.c0, d.c1, d.shift, d.mask_exp}) w.value(v);
  for (uint8_t c : d.cond_in) w.flag(c != 0);
  w.flag(d.stall);
}

// Mirrors write_vqn_core value for value. The core's bus pointer and hook are not part of the
// section; load_state puts the live ones back.
void read_vqn_core(StateReader& r, mb86233_device& d) {
  r.field = "vqn core";
  uint32_t given = 0, left = 0;
  r.value(given);
  r.value(left);
  d.icount_given = int(given);
  d.icount = int(left);
  for (uint32_t* v : {&d.st, &d.a, &d.b, &d.d, &d.p, &d.alu_mask, &d.alu_set, &d.alu_r1}) r.value(*v);
  uint32_t r2 = 0;
  if (r.value(r2)) std::memcpy(&d.alu_r2, &r2, 4);
  r.value(d.ppc);
  r.value(d.pc);
  r.value(d.reg8);
  r.value(d.b0);
  r.value(d.b1);
  r.value(d.x0);
  r.value(d.x1);
  r.value(d.i0);
  r.value(d.i1);
  r.value(d.mask);
  uint64_t pcs = 0;
  if (r.value(pcs))
    for (int i = 0; i < 4; ++i) d.pcs[i] = uint16_t(pcs >> (16 * i));
  r.value(d.reg60);
  r.value(d.mode);
  r.value(d.repeat);
  r.value(d.reg52);
  r.value(d.c0);
  r.value(d.c1);
  r.value(d.shift);
  r.field = "vqn mask exponent";
  // Unlike the plain registers before it, this value is limited to 0 to 7, and a larger one
  // rejects the blob.
  r.ranged(d.mask_exp, 0, 7);
  r.field = "vqn condition inputs";
  for (uint8_t& c : d.cond_in) {
    bool b = false;
    r.flag(b);
    c = b ? 1 : 0;
  }
  r.field = "vqn stall";
  r.flag(d.stall);
}

void write_fifo(StateWriter& w, const tesk2a::fifo& f) {
  w.deque32(f.main);
  w.deque32(f.overflow);
  w.flag(f.empty_blocked);
  w.flag(f.full_blocked);
}

// Takes any contents the reader accepts; the limits of 8 main and 1024 overflow entries are
// enforced later by staged_insane.
void read_fifo(StateReader& r, tesk2a::fifo& f) {
  r.field = "fifo";
  r.deque32(f.main);
  r.deque32(f.overflow);
  r.flag(f.empty_blocked);
  r.flag(f.full_blocked);
}

}  // namespace

// ---------------------------------------------------------------- regions

uint8_t* tesk2a::paged_base(int n) {
  // The region number ties several tables together: paged_bytes, paged_names and page_gens use the
  // same order, and load_memories tests for single numbers. The order is also that of the blob, so
  // a region cannot move without a format change. Numbers below 0 select region 0 and those above
  // 7 the luma RAM.
  switch (n < 0 ? 0 : n) {
    case 0: return bytes_of(tile_ram);
    case 1: return bytes_of(char_ram);
    case 2: return bytes_of(palette);
    case 3: return bytes_of(colour_tables);
    case 4: return bytes_of(framebuffer_a);
    case 5: return bytes_of(framebuffer_b);
    case 6: return bytes_of(texture_ram0);
    case 7: return bytes_of(texture_ram1);
    default: return bytes_of(luma_ram);
  }
}

size_t tesk2a::paged_bytes(int n) const {
  // Sizes are in bytes, so the element counts are multiplied by 2 for the 16-bit memories and by 4
  // for the 32-bit textures; the luma RAM is already bytes.
  switch (n < 0 ? 0 : n) {
    case 0: return tile_ram.size() * 2;
    case 1: return char_ram.size() * 2;
    case 2: return palette.size() * 2;
    case 3: return colour_tables.size() * 2;
    case 4: return framebuffer_a.size() * 2;
    case 5: return framebuffer_b.size() * 2;
    case 6: return texture_ram0.size() * 4;
    case 7: return texture_ram1.size() * 4;
    default: return luma_ram.size();
  }
}

size_t tesk2a::fixed_state_size() const {
  // This sum has to name the same memories that save_memories and load_memories copy. The sections
  // start at this offset, so a region left out here would be overwritten by them or read as one.
  size_t n = header_bytes + ram.size() + work_ram.size() + buffer_ram.size() * 4 + cpu_ctl.size() + comm_ram.size() +
             backup_ram.size();
  for (int i = 0; i < 9; ++i) n += paged_bytes(i);
  return n;
}

void tesk2a::note_gpu_ram(int kind) {
  // Kinds 0 to 3 are the colour tables, texture RAM 0, texture RAM 1 and luma RAM. Two counters
  // move for each change, one in video and one in video3d; other kinds are ignored.
  if (kind < 0 || kind >= 4) return;
  video.ram_changes[kind] += 1;
  int32_t* counts[4] = {&video3d->xlat_changes, &video3d->tex0_changes, &video3d->tex1_changes, &video3d->luma_changes};
  *counts[kind] += 1;
}

// Detaches the picture code's kept 2D frame from the live RAMs.
void tesk2a::keep_2d() {
  // Waits for the renderer first when the picture code rolls its log. load_state calls this before
  // it overwrites the RAMs, since afterwards the old contents would be gone.
  if (pic->rolls_log()) render_wait();
  pic->keep_2d(char_changes);
}

// ---------------------------------------------------------------- saving

// The header and the memories into the blob's fixed part: all of them, or
// into a blob of this board's last save only the pages changed since.
void tesk2a::save_memories(std::vector<uint8_t>& blob, std::vector<t2::StateSection>* sections) {
  const size_t fixed = fixed_state_size();
  if (blob.capacity() < fixed + 32768) blob.reserve(fixed + 32768);  // the sections fit without a move
  bool incremental = false;
  uint32_t blob_gen = 0;
  // A blob too short for the fixed part cannot hold an earlier save, so it is grown and filled
  // completely.
  if (blob.size() < fixed) {
    blob.resize(fixed);
  } else {
    // Old pages in the blob may be kept only if they came from this board instance since the same
    // reset and in this format; if one of the four differs, every page is copied.
    incremental = std::memcmp(blob.data(), magic, 4) == 0 && le32(blob.data() + 4) == version &&
                  le32(blob.data() + 8) == instance_id && le32(blob.data() + 12) == uint32_t(reset_count);
    // The old generation is read here because the new header overwrites it below.
    blob_gen = le32(blob.data() + 16);
    // Cuts off the sections of the earlier save, so that the new ones follow directly after the
    // fixed part.
    if (blob.size() > fixed) blob.resize(fixed);
  }
  uint8_t* out = blob.data();
  std::memcpy(out, magic, 4);
  put32(out + 4, version);
  put32(out + 8, instance_id);
  put32(out + 12, uint32_t(reset_count));
  put32(out + 16, uint32_t(page_generation));
  put32(out + 20, 0);

  const region_ref whole[] = {
      {"ram 200000", ram.data(), ram.size(), -1},
      {"work ram", work_ram.data(), work_ram.size(), -1},
      {"buffer ram", bytes_of(buffer_ram), buffer_ram.size() * 4, -1},
      {"cpu control", cpu_ctl.data(), cpu_ctl.size(), -1},
      {"t2comm", comm_ram.data(), comm_ram.size(), -1},
      {"backup ram", backup_ram.data(), backup_ram.size(), -1},
  };
  static const char* const paged_names[9] = {"tile ram",      "char ram",      "palette",
                                             "colour tables", "framebuffer a", "framebuffer b",
                                             "texture ram 0", "texture ram 1", "luma ram"};
  size_t at = header_bytes;
  // These memories have no page stamps and are copied in full on each save, incremental or not.
  for (const auto& r : whole) {
    if (sections) sections->push_back({r.name, at});
    std::memcpy(out + at, r.base, r.bytes);
    at += r.bytes;
  }
  for (int n = 0; n < 9; ++n) {
    if (sections) sections->push_back({paged_names[n], at});
    const uint8_t* base = paged_base(n);
    const size_t bytes = paged_bytes(n);
    if (!incremental) {
      std::memcpy(out + at, base, bytes);
    } else {
      const auto& gens = page_gens[n];
      for (size_t p = 0; p * page < bytes; ++p) {
        // A page stamped no later than the blob's generation is already in it. With a blob of
        // generation 5, a page stamped 5 is skipped and one stamped 6 is copied. A page without a
        // stamp is always copied.
        if (p < gens.size() && gens[p] <= blob_gen) continue;
        // The last page is shortened when the region is not a multiple of 4096 bytes.
        const size_t len = std::min(page, bytes - p * page);
        std::memcpy(out + at + p * page, base + p * page, len);
      }
    }
    at += bytes;
  }
}

void tesk2a::save_state(std::vector<uint8_t>& blob, std::vector<t2::StateSection>* sections) {
  // Drawing in progress has to finish before the memories and the video's values are collected.
  render_wait();
  if (sections) sections->clear();
  save_memories(blob, sections);
  // The writer is made after save_memories, when the blob ends exactly at the fixed part. The
  // sections below follow the order in which read_sections takes them; they carry no tag that
  // would let the loader find one out of place.
  StateWriter w{blob, sections};
  w.section("i960");
  write_i960(w, cpu);
  w.section("vqn");
  write_vqn_core(w, vqn_bus_->dsp);
  w.bytes(vqn_bus_->program_ram.data(), vqn_bus_->program_ram.size() * 4);
  w.bytes(vqn_bus_->ram_a.data(), vqn_bus_->ram_a.size() * 4);
  w.bytes(vqn_bus_->ram_b.data(), vqn_bus_->ram_b.size() * 4);
  for (uint32_t e : vqn_bus_->ext_regs) w.value(e);

  w.section("scheduler");
  // The number of timers is not stored, so adding or removing one shifts all that follows and
  // makes older blobs unreadable. The same holds for the line queues below.
  for (const auto& t : timers) {
    w.time(t.expire);
    w.time(t.start);
    w.time(t.period);
    w.value(t.seq);
    w.flag(t.enabled);
    w.value(t.param);
  }
  w.value(timer_seq);
  for (const auto& c : cpus) {
    // A clock's period is not written; the loader checks the cycles against the live board's
    // period instead.
    w.time(c.local_time);
    w.value(c.cycles);
    w.value(c.suspend);
    w.value(c.next_suspend);
    w.flag(c.eat);
    w.flag(c.next_eat);
  }
  for (int p : run_order) w.value(uint32_t(p));
  w.flag(suspend_changes);
  w.time(base_time);
  for (const auto& q : line_queues) w.deque32(q);
  w.value(frame_count);
  w.value(vqn_cycle_mark);

  w.section("fifos");
  write_fifo(w, fifos[0]);
  write_fifo(w, fifos[1]);

  w.section("board");
  w.value(irq_request);
  w.value(irq_enable);
  for (uint32_t c : counters) w.value(c);
  for (uint32_t c : counter_reload) w.value(c);
  uint32_t running = 0;
  // One byte for each counter, counter 0 lowest: counters 1 and 3 running give 0x01000100.
  for (int i = 0; i < 4; ++i) running |= uint32_t(counter_running[i] ? 1 : 0) << (8 * i);
  w.value(running);
  for (uint32_t v : {copro_ctl1, upload_index, list_port_ctl, list_port_skipped, list_pointer, geo_mode, frame_low})
    w.value(v);
  for (uint8_t g : geo_ctl) w.flag(g != 0);
  // The video's registers.
  {
    int16_t h = 0, v = 0;
    uint8_t flag = 0;
    // The registers are saved in the form video3d holds them; load_state works the raw values back
    // out of these.
    video3d->get_regs(h, v, flag);
    w.value(video3d->list_start);
    w.value(h);
    w.value(v);
    w.value(flag);
  }
  w.value(in0);
  w.value(player_in[0]);
  w.value(player_in[1]);
  w.value(system_in);
  w.bytes(io_latch, 7);
  w.value(io_direction);
  w.value(io_port14);
  w.value(io_port15);
  w.flag((eeprom_select & 1) != 0);

  w.section("eeprom");
  w.bytes(eeprom.data, sizeof eeprom.data);
  w.value(uint32_t(eeprom.chip_select));
  w.value(eeprom.clock);
  w.value(eeprom.data_in);
  w.value(eeprom.state);
  w.flag(eeprom.locked);
  w.value(uint32_t(eeprom.bit_count));
  w.value(eeprom.command);
  w.value(eeprom.shift);
  w.value(eeprom.address);
  w.value(eeprom.operation);
  w.value(uint64_t(eeprom.ready_time));
  w.value(uint64_t(eeprom.select_time));

  w.section("uart");
  w.value(uint32_t(uart_phase));
  w.value(uart_status);
  w.value(uart_command);
  w.value(uart_mode);
  w.value(uart_data);
  w.value(uint32_t(uart_divisor));
  w.flag(uart_tx_latched);
  w.value(uint32_t(uart_bit_count));
  w.value(uart_shift);
  w.value(uint32_t(uart_divider));
  w.value(uint32_t(uart_clock_phase));
  w.flag(link_mode);
  w.value(link_base_step);
  w.time(link_next_time);
  w.flag(link_in_flight);
  w.flag(link_in_event);
  w.value(link_byte);
  // The two low bits of comm_ctl go out as separate bytes, so the loader can check each for 0 or
  // 1.
  w.value(uint8_t(comm_ctl & 1));
  w.value(uint8_t((comm_ctl >> 1) & 1));

  // Optional, and therefore last: the loader recognises it by its first four bytes once the UART
  // section is done.
  if (random_fighters_on()) {
    w.section("random fighters");
    random_state(w);
  }
  w.section("end");

  // The kept geometry is filed under the reset count in the high half and the generation in the
  // low half, the same generation the header carries. Reset 2 and generation 7 give
  // 0x0000000200000007, which after_load builds again from the blob.
  if (frame_end_on || video3d->smooth_on)
    video3d->keep_geo((uint64_t(uint32_t(reset_count)) << 32) | uint32_t(page_generation));
  // Raised only after the blob and the geometry key have used the old number, so that pages
  // stamped from now on count as newer than this blob.
  page_generation += 1;
}

// ---------------------------------------------------------------- loading

namespace {

// Reads the sections in the order save_state writes them and fills only the staging copy. Single
// values are checked here against their ranges; rules that join several values are left to
// staged_insane. The result is false if any read or check failed.
bool read_sections(StateReader& r, staged& s) {
  read_i960(r, s.i960);
  read_vqn_core(r, s.dsp);
  r.field = "vqn memories";
  r.bytes(s.program_ram.data(), s.program_ram.size() * 4);
  r.bytes(s.ram_a.data(), s.ram_a.size() * 4);
  r.bytes(s.ram_b.data(), s.ram_b.size() * 4);
  for (uint32_t& e : s.ext_regs) r.value(e);

  r.field = "scheduler timers";
  for (auto& t : s.timers) {
    r.time(t.expire);
    r.time(t.start);
    r.time(t.period);
    r.value(t.seq);
    r.flag(t.enabled);
    r.value(t.param);
  }
  r.value(s.timer_seq);
  r.field = "scheduler clocks";
  for (auto& c : s.cpus) {
    r.time(c.local_time);
    r.value(c.cycles);
    r.value(c.suspend);
    r.value(c.next_suspend);
    r.flag(c.eat);
    r.flag(c.next_eat);
  }
  r.field = "scheduler run order";
  for (int& p : s.run_order) {
    uint32_t v = 0;
    // Only the range is checked here; a CPU named twice is found by staged_insane.
    r.ranged(v, 0u, 3u);
    p = int(v);
  }
  r.field = "scheduler";
  r.flag(s.suspend_changes);
  r.time(s.base_time);
  r.field = "line queues";
  for (auto& q : s.line_queues) r.deque32(q);
  r.field = "scheduler";
  r.value(s.frame_count);
  r.value(s.vqn_cycle_mark);

  read_fifo(r, s.fifos[0]);
  read_fifo(r, s.fifos[1]);

  r.field = "board registers";
  r.value(s.irq_request);
  r.value(s.irq_enable);
  for (uint32_t& c : s.counters) r.value(c);
  for (uint32_t& c : s.counter_reload) r.value(c);
  uint32_t running = 0;
  if (r.value(running)) {
    bool good = true;
    for (int i = 0; i < 4; ++i) good = good && ((running >> (8 * i)) & 0xFF) <= 1;
    if (!good) running = 0;  // a bad byte stops all four
    for (int i = 0; i < 4; ++i) s.counter_running[i] = ((running >> (8 * i)) & 1) != 0;
  }
  for (uint32_t* v : {&s.copro_ctl1, &s.upload_index, &s.list_port_ctl, &s.list_port_skipped, &s.list_pointer,
                      &s.geo_mode, &s.frame_low})
    r.value(*v);
  r.field = "geometrizer control";
  for (bool& g : s.geo_ctl) r.flag(g);
  r.field = "video registers";
  r.value(s.list_address);
  r.value(s.hsync);
  r.value(s.vsync);
  r.value(s.display_flag);
  r.field = "I/O ports";
  r.value(s.in0);
  r.value(s.player_in[0]);
  r.value(s.player_in[1]);
  r.value(s.system_in);
  r.bytes(s.io_latch, 7);
  r.value(s.io_direction);
  r.value(s.io_port14);
  r.value(s.io_port15);
  r.flag(s.eeprom_select);

  r.field = "eeprom";
  auto& e = s.eeprom;
  r.bytes(e.data, sizeof e.data);
  uint32_t cs = 0, bits = 0;
  r.field = "eeprom pins";
  r.ranged(cs, 0u, 1u);
  r.ranged(e.clock, 0u, 1u);
  r.ranged(e.data_in, 0u, 1u);
  e.chip_select = int(cs);
  r.field = "eeprom state";
  r.ranged(e.state, 0u, 5u);
  r.flag(e.locked);
  r.field = "eeprom bit count";
  r.ranged(bits, 0u, 65536u);
  e.bit_count = int(bits);
  r.value(e.command);
  r.value(e.shift);
  r.field = "eeprom address";
  // A 93C46 has 64 words of 16 bits, so a word address ends at 63.
  r.ranged(e.address, 0u, 63u);
  r.field = "eeprom operation";
  r.ranged(e.operation, 0u, 7u);
  r.field = "eeprom times";
  uint64_t ready = 0, select = 0;
  r.value(ready);
  r.value(select);
  e.ready_time = ready;
  e.select_time = select;

  r.field = "uart control phase";
  r.ranged(s.uart_phase, 0u, 3u);
  r.field = "uart registers";
  r.value(s.uart_status);
  r.value(s.uart_command);
  r.value(s.uart_mode);
  r.value(s.uart_data);
  r.field = "uart divisor";
  // The divisor is checked before the divider count below, whose limit depends on it.
  if (r.value(s.uart_divisor) && s.uart_divisor != 1 && s.uart_divisor != 16 && s.uart_divisor != 64) r.fail(r.field);
  r.field = "uart transmitter";
  r.flag(s.uart_tx_latched);
  r.ranged(s.uart_bit_count, 0u, 10u);
  r.value(s.uart_shift);
  r.field = "uart divider count";
  // The count runs from 0 to one less than the divisor, so with a divisor of 16 the value 15
  // passes and 16 is refused.
  if (r.value(s.uart_divider) && s.uart_divider >= s.uart_divisor) r.fail(r.field);
  r.field = "uart clock phase";
  r.ranged(s.uart_clock_phase, 0u, 1u);
  r.field = "uart link";
  r.flag(s.link_mode);
  r.value(s.link_base_step);
  r.time(s.link_next_time);
  r.flag(s.link_in_flight);
  r.flag(s.link_in_event);
  r.value(s.link_byte);
  r.field = "communication control";
  r.ranged(s.comm[0], 0, 1);
  r.ranged(s.comm[1], 0, 1);
  return r.ok;
}

// The consistency rules over the staged values (see tesk2a::state_sane).
const char* staged_insane(const staged& s, const tesk2a::cpu_sched* live_cpus) {
  // Returns the reason for a refusal, or null when all rules hold. state_sane applies the same
  // rules to the live board, so a limit has to be changed in both; otherwise the board could save
  // a state that it then refuses to load.
  bool seen[4] = {};
  for (int p : s.run_order) {
    // Four values from 0 to 3 without a repeat name each CPU exactly once.
    if (p < 0 || p > 3 || seen[p]) return "run order is not a permutation";
    seen[p] = true;
  }
  for (const auto& q : s.line_queues) {
    if (q.size() > 64) return "a line queue is too long";
    for (int v : q)
      if (v != 0 && v != 1) return "a line queue value is not 0 or 1";
  }
  for (const auto& f : s.fifos) {
    if (f.main.size() > 8 || f.overflow.size() > 1024) return "a fifo is too long";
    // The overflow part may hold entries only while the main part has its full 8.
    if (!f.overflow.empty() && f.main.size() != 8) return "a fifo overflows before it is full";
  }
  const u128 limit = u128(1) << 100, eight = 8 * second;
  // Checked before the sums below: with the base time capped at 2^100, adding 8 seconds, about
  // 2^63 units, cannot overflow 128 bits.
  if (s.base_time > limit) return "base time is too late";
  for (const auto& t : s.timers) {
    // A disabled timer's leftover times are not judged.
    if (!t.enabled) continue;
    if (t.expire > s.base_time + eight) return "a timer expires too late";
    // A period is either 0 or between 1 microsecond (1e12 units) and 8 seconds.
    if (t.period != 0 && (t.period < 1000000000000ull || t.period > eight)) return "a timer period is out of range";
  }
  if (!s.timers[tesk2a::T_FRAME_START].enabled) return "the frame-start timer is off";
  // The link's byte boundaries are never ahead of the time line by more than a byte.
  if (s.link_next_time > s.base_time + eight || u128(s.link_base_step) * tesk2a::link_step > s.base_time + eight)
    return "the link's byte time is too late";
  for (int p = 0; p < 4; ++p) {
    const u128 lt = s.cpus[p].local_time;
    // A clock may be at most 8 seconds from base time on either side. The lower side is written as
    // a sum because the unsigned difference would wrap for a clock behind base time.
    if (lt > s.base_time + eight || lt + eight < s.base_time) return "a clock is too far from base time";
    // 64 x 64 bits cannot overflow 128.
    if (u128(s.cpus[p].cycles) * live_cpus[p].period != lt) return "a clock's time does not match its cycles";
  }
  return nullptr;
}

}  // namespace

bool tesk2a::state_sane() const {
  // Tests the live board by the rules of staged_insane and adds the EEPROM and UART limits, which
  // for a blob are already checked while read_sections reads it.
  bool seen[4] = {};
  for (int p : run_order) {
    if (p < 0 || p > 3 || seen[p]) return false;
    seen[p] = true;
  }
  for (const auto& q : line_queues) {
    if (q.size() > 64) return false;
    for (int v : q)
      if (v != 0 && v != 1) return false;
  }
  for (const auto& f : fifos)
    if (f.main.size() > 8 || f.overflow.size() > 1024 || (!f.overflow.empty() && f.main.size() != 8)) return false;
  const u128 eight = 8 * second;
  if (base_time > (u128(1) << 100)) return false;
  for (const auto& t : timers)
    if (t.enabled &&
        (t.expire > base_time + eight || (t.period != 0 && (t.period < 1000000000000ull || t.period > eight))))
      return false;
  if (!timers[T_FRAME_START].enabled) return false;
  if (link_next_time > base_time + eight || u128(link_base_step) * link_step > base_time + eight) return false;
  for (const auto& c : cpus) {
    if (c.local_time > base_time + eight || c.local_time + eight < base_time) return false;
    if (u128(c.cycles) * c.period != c.local_time) return false;
  }
  if (eeprom.address >= 64 || eeprom.chip_select > 1 || eeprom.chip_select < 0 || eeprom.clock > 1 ||
      eeprom.data_in > 1 || eeprom.bit_count < 0 || eeprom.bit_count > 65536)
    return false;
  if (uart_divisor != 1 && uart_divisor != 16 && uart_divisor != 64) return false;
  if (uart_divider < 0 || uart_divider >= uart_divisor || uart_bit_count < 0 || uart_bit_count > 10 ||
      uart_clock_phase > 1)
    return false;
  return true;
}

// The blob's header: a save state of this board's version.
bool tesk2a::state_header_ok(const uint8_t* data, size_t size) {
  // The size is tested before any header byte is read. This covers only the fixed part; the
  // sections' length shows when they are read.
  const size_t fixed = fixed_state_size();
  if (!data || size < fixed) {
    load_error_ = "the blob is shorter than the fixed part";
    return false;
  }
  if (std::memcmp(data, magic, 4) != 0) {
    load_error_ = "not a save state of this board (no \"ZK2S\")";
    return false;
  }
  if (le32(data + 4) != version) {
    load_error_ = "a save state of another version";
    return false;
  }
  return true;
}

// The memories from the blob's fixed part: of a blob of this board's, the
// pages changed since it was saved; of another's, the pages that differ.
void tesk2a::load_memories(const uint8_t* data, bool same_board, uint32_t blob_gen) {
  size_t at = header_bytes;
  const region_ref whole[] = {
      {"", ram.data(), ram.size(), -1},
      {"", work_ram.data(), work_ram.size(), -1},
      {"", bytes_of(buffer_ram), buffer_ram.size() * 4, -1},
      {"", cpu_ctl.data(), cpu_ctl.size(), -1},
      {"", comm_ram.data(), comm_ram.size(), -1},
      {"", backup_ram.data(), backup_ram.size(), -1},
  };
  // Copied without comparing, as no change stamps are kept for these memories.
  for (const auto& w : whole) {
    std::memcpy(w.base, data + at, w.bytes);
    at += w.bytes;
  }
  for (int n = 0; n < 9; ++n) {
    uint8_t* base = paged_base(n);
    const size_t bytes = paged_bytes(n);
    auto& gens = page_gens[n];
    bool any = false;
    for (size_t p = 0; p * page < bytes; ++p) {
      const size_t off = p * page, len = std::min(page, bytes - off);
      const uint8_t* src = data + at + off;
      // For this board's own blob the stamps decide without looking at the data: a blob of
      // generation 5 brings back a page stamped 7 and leaves one stamped 4. Stamps mean nothing
      // against another board's blob, so there the bytes are compared.
      const bool changed = same_board ? (p >= gens.size() || gens[p] > blob_gen)
                                      : std::memcmp(base + off, src, len) != 0;
      if (!changed) continue;
      std::memcpy(base + off, src, len);
      // The restored page counts as changed now, so that a later incremental save into an older
      // blob copies it again.
      if (p < gens.size()) gens[p] = uint32_t(page_generation);
      any = true;
      if (n == 0) {
        // Entries below 0x4000 stand for the first 0x4000 tile words, so only pages 0 to 7 mark
        // any.
        for (size_t word = off / 2; word < (off + len) / 2 && word < 0x4000; ++word) dirty[word] = 1;
        tile_dirty = true;
      } else if (n == 1) {
        // Entries from 0x4000 on stand for characters of 32 bytes. Page 1 starts at byte 4096 and
        // marks characters 128 to 255, which are entries 0x4080 to 0x40FF.
        for (size_t ch = off / 32; ch < (off + len) / 32; ++ch) dirty[0x4000 + (ch & 0x3FFF)] = 1;
        char_dirty = true;
        char_changes += 1;
      }
    }
    at += bytes;
    if (!any) continue;
    if (n == 2 || n == 3) pens_stale = true;
    // From here on the counters for the graphics memories are raised once for each region that
    // changed, not once for each page.
    if (n == 3) note_gpu_ram(0);
    if (n == 6) note_gpu_ram(1);
    if (n == 7) note_gpu_ram(2);
    if (n == 8) note_gpu_ram(3);
  }
  // Done after the loop, when both the palette and the colour tables are in place; a change to
  // either makes the pens stale.
  if (pens_stale) {
    for (int i = 0; i < int(palette.size()); ++i) set_pen(i);
  }
}

// After the sections: what follows from them.
void tesk2a::after_load(bool same_board, uint32_t blob_gen) {
  // Runs when the memories, timers, clocks and frame count are already the loaded ones, because
  // the steps below derive their values from them.
  timers_written();
  // The sound side is not in the state: its chip starts again from the
  // state's time instead of making every sample up to it.
  if (zavo) zavo->skip_to_now();
  // The key matches the one save_state filed the geometry under. Only a blob of this board and
  // reset can have such an entry; for others the numbers could match by chance.
  if (same_board) video3d->restore_geo((uint64_t(uint32_t(reset_count)) << 32) | blob_gen);
  // The 3D pictures of the frames run again go (their guesses were never the game's).
  video3d->drop_pictures_from(frame_count);

  // Frame-stamped picture histories past the restored frame are dropped.
  for (auto& a : ring_a)
    if (a.frame != ~0ull && a.frame >= frame_count) a = scroll_record{};
  for (auto& b : ring_b)
    if (b.frame != ~0ull && b.frame >= frame_count) b = camera_record{};
  // The camera position is not stored in the sections but rebuilt from the restored work RAM, low
  // byte first.
  camera_x = int16_t(work_ram[0x3012] | (work_ram[0x3013] << 8));
  camera_y = uint16_t(work_ram[0x3010] | (work_ram[0x3011] << 8));
  for (auto& a : pic->backdrop_regs)
    if (a.frame != ~0ull && a.frame >= frame_count) a = tesk2_picture::backdrop_registers{};
  for (auto& b : pic->backdrop_pos)
    if (b.frame != ~0ull && b.frame >= frame_count) b = tesk2_picture::backdrop_position{};
  {
    auto& log = pic->ram_log;
    // The log is cut at the first entry of the restored frame or later, and everything behind it
    // goes too, which relies on the entries being in time order.
    auto cut = std::find_if(log.begin(), log.end(), [&](const auto& e) { return e.time >= frame_count; });
    log.erase(cut, log.end());
  }
  pic->frame_counter = frame_count;
  pic->tile.all_changed = 1;
  pic->pens_stale();
}

bool tesk2a::load_state(const uint8_t* data, size_t size) {
  // The flow is header, sections into the staging copy, consistency rules, then the copy to the
  // board. Each refusal leaves a text in load_error_ and returns false before the first change to
  // the board's memories or registers.
  if (!state_header_ok(data, size)) return false;
  const size_t fixed = fixed_state_size();

  // Read and check everything before touching the board.
  auto s = std::make_unique<staged>();
  s->i960 = static_cast<const i960_state&>(cpu);
  s->dsp = vqn_bus_->dsp;
  // The DSP memories need their live sizes before the reading starts, because read_sections takes
  // as many bytes as these vectors hold.
  s->program_ram.resize(vqn_bus_->program_ram.size());
  s->ram_a.resize(vqn_bus_->ram_a.size());
  s->ram_b.resize(vqn_bus_->ram_b.size());
  for (int p = 0; p < 4; ++p) s->cpus[p] = cpus[p];
  s->eeprom = eeprom;
  StateReader r(data + fixed, data + size);
  read_sections(r, *s);
  // The random fighters' section is there when the blob says so (its magic).
  if (r.ok && r.left() >= 4 && std::memcmp(r.cur, "ZK2R", 4) == 0) {
    s->random = std::make_unique<random_fighters::section_image>();
    random_fighters::read_section(r, *s->random);
  }
  if (!r.ok) {
    load_error_ = std::string("bad or short field: ") + (r.why && *r.why ? r.why : "?");
    return false;
  }
  // Extra bytes mean that the blob and this reader disagree on the layout, even if each value
  // passed its own check.
  if (r.cur != r.end) {
    load_error_ = "bytes left over after the last section";
    return false;
  }
  if (const char* why = staged_insane(*s, cpus)) {
    load_error_ = std::string("inconsistent state: ") + why;
    return false;
  }
  if (s->random && !random_section_usable(*s->random)) {
    load_error_ = "random fighters: a game pointer of the section is neither the game's nor theirs";
    return false;
  }

  // Accepted: from here on nothing fails.
  render_wait();
  keep_2d();
  // Both the instance and the reset count have to match before the page stamps and the kept
  // geometry may be used for this blob.
  const bool same_board = le32(data + 8) == instance_id && le32(data + 12) == uint32_t(reset_count);
  const uint32_t blob_gen = le32(data + 16);

  load_memories(data, same_board, blob_gen);

  // The sections.
  static_cast<i960_state&>(cpu) = s->i960;
  // Set after the whole register state was replaced, so the CPU does not stay stopped because of
  // what happened before the load.
  cpu.stopped = false;
  {
    auto& d = vqn_bus_->dsp;
    // The whole DSP object is assigned below, so its hook and bus are taken aside and put back;
    // they belong to the live board and not to the saved state.
    auto hook = std::move(d.hook);
    mb86233_bus* bus = d.bus;
    d = s->dsp;
    d.hook = std::move(hook);
    d.bus = bus;
    vqn_bus_->program_ram = s->program_ram;
    // Announced only after the new program words are in program_ram, so the core does not go on
    // with what it knew of the old program.
    d.program_changed();
    vqn_bus_->ram_a = s->ram_a;
    vqn_bus_->ram_b = s->ram_b;
    vqn_bus_->ext_regs = s->ext_regs;
  }
  for (int t = 0; t < TIMER_COUNT; ++t) {
    timers[t] = s->timers[t];
    // A timer due before the state's time fires once, not once for every
    // period it lies behind.
    if (timers[t].enabled && timers[t].expire < s->base_time) timers[t].expire = s->base_time;
  }
  timer_seq = s->timer_seq;
  for (int p = 0; p < 4; ++p) {
    // The fields are copied one by one so that the rest of each live clock entry, such as its
    // period, stays as it is.
    cpus[p].local_time = s->cpus[p].local_time;
    cpus[p].cycles = s->cpus[p].cycles;
    cpus[p].suspend = s->cpus[p].suspend;
    cpus[p].next_suspend = s->cpus[p].next_suspend;
    cpus[p].eat = s->cpus[p].eat;
    cpus[p].next_eat = s->cpus[p].next_eat;
    run_order[p] = s->run_order[p];
  }
  forget_owed();
  suspend_changes = s->suspend_changes;
  sound_cpu_changed();
  base_time = s->base_time;
  for (int l = 0; l < LINE_COUNT; ++l) line_queues[l] = s->line_queues[l];
  frame_count = s->frame_count;
  vqn_cycle_mark = s->vqn_cycle_mark;
  // These describe a slice or a timer callback in progress. They are not in the blob and are
  // cleared, as execution starts afresh from the loaded clocks.
  running_cpu = -1;
  in_timer = false;
  firing_timer = -1;
  firing_rearmed = false;
  fifos[0] = s->fifos[0];
  fifos[1] = s->fifos[1];

  irq_request = s->irq_request;
  irq_enable = s->irq_enable;
  for (int i = 0; i < 4; ++i) {
    counters[i] = s->counters[i];
    counter_reload[i] = s->counter_reload[i];
    counter_running[i] = s->counter_running[i];
  }
  copro_ctl1 = s->copro_ctl1;
  upload_index = s->upload_index;
  list_port_ctl = s->list_port_ctl;
  list_port_skipped = s->list_port_skipped;
  list_pointer = s->list_pointer;
  geo_mode = s->geo_mode;
  frame_low = s->frame_low;
  for (int i = 0; i < 3; ++i) geo_ctl[i] = s->geo_ctl[i] ? 1 : 0;
  // The list address is stored once but kept in two places, and both have to agree after a load.
  video.list_address = s->list_address;
  video3d->list_start = s->list_address;
  video3d->set_regs(s->hsync, s->vsync, s->display_flag);
  // Takes off the offsets that the stored positions include, modulo 65536: a stored 100 gives 16,
  // and a stored 0 gives 65452.
  video.hsync = uint16_t(uint16_t(s->hsync) - 84u);  // the raw register values
  video.vsync = uint16_t(uint16_t(s->vsync) - 130u);
  video.zclip = video.display_flag = s->display_flag;
  in0 = s->in0;
  player_in[0] = s->player_in[0];
  player_in[1] = s->player_in[1];
  system_in = s->system_in;
  std::memcpy(io_latch, s->io_latch, 7);
  io_direction = s->io_direction;
  io_port14 = s->io_port14;
  io_port15 = s->io_port15;
  eeprom_select = s->eeprom_select ? 1 : 0;
  eeprom = s->eeprom;

  uart_phase = int(s->uart_phase);
  uart_status = s->uart_status;
  uart_command = s->uart_command;
  uart_mode = s->uart_mode;
  uart_data = s->uart_data;
  uart_divisor = int(s->uart_divisor);
  uart_tx_latched = s->uart_tx_latched;
  uart_bit_count = int(s->uart_bit_count);
  uart_shift = s->uart_shift;
  uart_divider = int(s->uart_divider);
  uart_clock_phase = uint8_t(s->uart_clock_phase);
  link_mode = s->link_mode;
  link_base_step = s->link_base_step;
  link_next_time = s->link_next_time;
  link_in_flight = s->link_in_flight;
  link_in_event = s->link_in_event;
  link_byte = s->link_byte;
  // Puts the two bits back together, bit 0 from the first byte and bit 1 from the second; two ones
  // give 3, and the other bits become 0.
  comm_ctl = uint8_t(s->comm[0] | (s->comm[1] << 1));

  after_load(same_board, blob_gen);
  random_section_loaded(s->random.get());

  // An empty text is left after a successful load, so an error from an earlier attempt does not
  // linger.
  load_error_.clear();
  return true;
}
