/*
 * Builds the emulated board, resets it and runs it one frame at a time. The constructor sizes the
 * memories first and then hands raw pointers into them to the picture code and the native code
 * generator, so later code refills them in place. power_on clears them and ends in reset, which
 * empties the schedule and arms its first timers; run_frame then runs timeslices until the frame
 * counter moves and records scroll and camera values for the picture code. Drawing can run
 * alongside the board, so functions that disturb what it reads call render_wait first.
 */
#include "tesk2/tesk2a.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/workers.h"
#include "rec/mb86233/mb86233_native.h"
#include "tesk2/video/culling.h"

namespace {

// Entries times bytes per entry. These must agree with the sizes the constructor gives the
// memories, since setup_pages derives the number of page counters from them.
constexpr uint32_t paged_region_bytes(int region) {
  switch (region) {
    case 0: return 0x8000 * 2;   // tile RAM
    case 1: return 0x40000 * 2;  // char RAM
    case 2: return 8192 * 2;     // palette
    case 3: return 0x6000 * 2;   // colour tables
    case 4:
    case 5: return 0x40000 * 2;  // framebuffers
    case 6:
    case 7: return 0x80000 * 4;  // texture RAMs
    default: return 0x8000;      // luma RAM
  }
}

// Gives 0 when the device can't be opened or read, so a caller can't take the result as unique by
// itself.
uint32_t random_u32() {
  uint32_t v = 0;
  if (FILE* f = std::fopen("/dev/urandom", "rb")) {
    if (std::fread(&v, sizeof v, 1, f) != 1) v = 0;
    std::fclose(f);
  }
  return v;
}

// The copy lets p have any alignment; eight bytes must be readable from it.
inline uint64_t le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // the host is little-endian (x86-64)
}

}  // namespace

// Splits a clock's period, counted in units of 10^-18 second, into a 32-bit divisor and a shift.
// At 25 MHz the period is 40000000000, which five halvings bring to a divisor of 1250000000.
void tesk2a::cpu_sched::set_rate(uint64_t rate) {
  // A zero rate would divide by zero on the next line.
  if (rate == 0) rate = 1;
  period = u128(uint64_t(1000000000000000000ull / rate));
  div_shift = 0;
  u128 value = period;
  // Up to this rate the period is at least 2^31. The loop halves once more after the value drops
  // below 2^32, so the divisor ends below 2^31. Faster clocks already have such a period and keep
  // a shift of 0.
  if (rate <= 465661287ull) {
    u128 before;
    do {
      before = value;
      ++div_shift;
      value >>= 1;
    } while (before >= (u128(1) << 32));
  }
  divisor = uint32_t(period >> div_shift);
  reciprocal = divisor ? ~0ull / divisor : 0;
  period_reciprocal = ~0ull / uint64_t(period);
  // What the shift cuts off the period. It is 0 at 25 MHz, but at 16666667 Hz the period is
  // 59999998800 and 1874999962 * 32 falls 16 short of it.
  shortfall = uint64_t(period) - (uint64_t(divisor) << div_shift);
}

uint64_t tesk2a::hash_regions(const std::vector<std::vector<uint8_t>>& regions) {
  uint64_t total = 0;
  for (const auto& region : regions) {
    const uint8_t* b = region.data();
    const uint64_t len = region.size();
    // The length seeds the hash, so regions that differ just in length start from different
    // values. An empty region adds its own term without its data pointer being read.
    uint64_t h = len ^ 0x9e3779b97f4a7c15ull;
    uint64_t pos = 0;
    if (len < 32) {
      h ^= 0x317a6286fc377653ull;
    } else {
      // Long regions go through four lanes of eight bytes each, with different start values; the
      // odd factors at the merge keep the lanes from being interchangeable.
      uint64_t lane[4] = {h, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull, 0x27d4eb2f165667c5ull};
      for (; pos + 32 <= len; pos += 32)
        for (int k = 0; k < 4; ++k) {
          lane[k] ^= le64(b + pos + 8 * k);
          lane[k] *= 0xff51afd7ed558ccdull;
          lane[k] ^= lane[k] >> 29;
        }
      h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
    }
    // Takes the bytes the blocks left over, or all of a region shorter than 32. A region of 70
    // bytes gives two blocks and then six single bytes.
    for (; pos < len; ++pos) h = (h ^ b[pos]) * 0x100000001b3ull;
    uint64_t m = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ull;
    // The running total is multiplied before the next region is mixed in, so the order of the
    // regions counts.
    total = (total * 0x100000001b3ull) ^ m ^ (m >> 33);
  }
  return total;
}

tesk2a::tesk2a(romset::result&& rs, bool native) : set(std::move(rs)), cpu(nullptr, "maincpu", nullptr, 25000000) {
  // The caller's object is put back to an empty result, because a moved-from one has no contents
  // to rely on.
  rs = romset::result{};
  // A set that didn't load has no regions. Growing the list makes each region index valid, but the
  // added ones are empty, which is why the code below tests for emptiness before taking a pointer.
  if (set.regions.size() < size_t(romset::region_count)) set.regions.resize(romset::region_count);

  cpu.bus = this;
  cpu.device_start();
  for (int i = 0; i < 38; ++i) {
    const device_state_entry* e = cpu.state_entry(i);
    // The table holds pointers to 32-bit values, so a state entry of another width, or none at
    // all, is stored as null.
    state_table[i] = (e && e->size == 4) ? static_cast<const uint32_t*>(e->value) : nullptr;
  }

  char_ram.assign(0x40000, 0);
  tile_ram.assign(0x8000, 0);
  all_dirty = true;
  dirty.assign(32768, 0);

  // Taken before set_culling can rewrite the program region; a hash made after that would differ
  // for the same ROM set.
  rom_hash = hash_regions(set.regions);
  constants = read_game_constants(set.description);

  vqn_bus_ = std::make_unique<vqn_bus>(*this);
  vqn_bus_->dsp.bus = vqn_bus_.get();
  const auto& tables = set.regions[7];
  vqn_bus_->tables = tables.empty() ? nullptr : tables.data();
  // Counted in 32-bit words, and 0 when the region is empty and the pointer is null.
  vqn_bus_->table_words = tables.size() / 4;

  ram.assign(0x40000, 0);
  work_ram.assign(0x100000, 0);
  buffer_ram.assign(0x8000, 0);
  backup_ram.assign(0x4000, 0xFF);
  cpu_ctl.assign(56, 0);
  palette.assign(8192, 0);
  colour_tables.assign(0x6000, 0);
  framebuffer_a.assign(0x40000, 0);
  framebuffer_b.assign(0x40000, 0);
  texture_ram0.assign(0x80000, 0);
  texture_ram1.assign(0x80000, 0);
  luma_ram.assign(0x8000, 0);
  comm_ram.assign(0x4000, 0);

  fill_gamma();
  pens.assign(8192, 0xFF000000u);

  resize_screen();
  setup_pages();
  map_pages();
  // Has to follow the assignments above, because it stores the vectors' data pointers. Growing one
  // of them later would leave the picture code with an address that is no longer valid.
  make_video();

  cpu.irq_acknowledge = [this](int line, uint32_t) { irq_counts[line & 3] += 1; };
  // The callback is a plain function without captures, so the board reaches it through
  // slice_over_owner.
  cpu.slice_over = [](void* board) { return static_cast<tesk2a*>(board)->i960_slice_over(); };
  cpu.slice_over_owner = this;

  cpus[CPU_I960].set_rate(25000000);
  cpus[CPU_DSP].set_rate(16666667);
  cpus[CPU_68K].set_rate(11289600);
  cpus[CPU_CLOCK].set_rate(8000000);
  // Notes in a bit mask which clocks have a period that divisor and shift don't reproduce exactly,
  // such as the DSP's with its shortfall of 16.
  for (int p = 0; p < 4; ++p)
    if (cpus[p].shortfall) short_clocks_ |= 1 << p;

  // The variable's presence is what counts: even an empty value keeps the board on the
  // interpreter.
  if (native && !std::getenv("ZK2_INTERP")) {
    // The user's fuller code map when there is one, else the built-in one.
    std::string why;
    // If the user's map fails, code_map_used stays empty and the built-in map is tried. The reason
    // in why survives that second call, which isn't given the string, and ends up in
    // code_map_problem.
    if (!set.code_map.empty() && use_native(set.code_map, nullptr, &why))
      code_map_used = set.code_map;
    else
      use_native("", nullptr);
    if (!set.code_map.empty() && code_map_used.empty()) code_map_problem = set.code_map + " " + why;
  }
}

// A drawing still running reads the memories through raw pointers, so it has to end before the
// members are destroyed.
tesk2a::~tesk2a() { render_wait(); }

void tesk2a::make_video() {
  auto region = [&](int r) -> const std::vector<uint8_t>& { return set.regions[size_t(r)]; };
  // An empty region becomes a null pointer paired with a size of 0.
  auto base = [&](int r) -> const uint8_t* { return region(r).empty() ? nullptr : region(r).data(); };
  board_view v;
  v.buffer_ram = buffer_ram.data();
  v.texture_ram0 = texture_ram0.data();
  v.texture_ram1 = texture_ram1.data();
  v.luma_ram = luma_ram.data();
  v.palette = palette.data();
  v.colour_tables = colour_tables.data();
  v.gamma = gamma_table;
  v.textures_rom = base(4);
  v.textures_size = region(4).size();
  v.polygons_rom = base(3);
  v.polygons_size = region(3).size();
  v.framebuffer[0] = framebuffer_a.data();
  v.framebuffer[1] = framebuffer_b.data();
  v.framebuffer_words = 0x40000;
  // Comes before pic, which is built with a reference to this object.
  video3d = std::make_unique<tesk2_video>(v);
  board_2d_view w{tile_ram.data(), char_ram.data(), char_ram.size(), palette.data(), colour_tables.data(),
                  nullptr,         work_ram.data(), work_ram.size(), base(0),        region(0).size(),
                  base(1),         region(1).size()};
  pic = std::make_unique<tesk2_picture>(*video3d, w);
}

const bitmap_rgb32& tesk2a::render(bool smooth) { return pic->render(smooth); }
void tesk2a::render_into(uint32_t* dst, uint64_t pitch, bool smooth) { pic->render_into(dst, pitch, smooth); }
void tesk2a::render_async(uint32_t* dst, uint64_t pitch) { pic->render_async(dst, pitch); }
void tesk2a::render_smooth(float fraction, uint32_t* dst, uint64_t pitch, bool async) {
  pic->render_smooth(fraction, dst, pitch, async);
}
bool tesk2a::render_parts(float fraction, uint32_t* dst, uint64_t pitch, bool async, tesk2_pic::picture_parts& parts,
                          const tesk2_pic::hook_fn* hook, bool sides_decline, bool cpu_copy) {
  return pic->render_parts(fraction, dst, pitch, async, parts, hook, sides_decline, cpu_copy);
}
void tesk2a::set_render_scale(int s) { pic->set_render_scale(s); }
void tesk2a::redraw_into(const tesk2_pic::picture_desc& desc, uint32_t* dst, uint64_t pitch) {
  pic->redraw_into(desc, dst, pitch);
}
bool tesk2a::wide_frame() const { return pic->wide_frame(); }
bool tesk2a::freecam_scene() const { return pic->freecam_scene(); }
std::vector<std::string> tesk2a::screen_names() const { return pic->screen_names(); }
bool tesk2a::load_screen(const std::string& name, std::vector<uint32_t> pixels, int width, int height) {
  return pic->load_screen(name, std::move(pixels), width, height);
}

void tesk2a::set_aspect(float aspect, int culling) {
  const int before = pic->ext();
  pic->set_aspect(aspect);
  // A negative culling chooses the level from the picture: 2 when it extends past the normal
  // width, else 0. Zero and above is passed on as given.
  set_culling(culling >= 0 ? culling : pic->ext() > 0 ? 2 : 0);
  // The listed slots, projected for the old width, drawn again for the new.
  if (video3d->smooth_on && pic->ext() != before) {
    // The history can hold numbers outside the three slots or repeat a slot, so each valid one is
    // rebuilt at most once.
    bool seen[3] = {false, false, false};
    for (int h : video3d->history) {
      if (h < 0 || h > 2 || seen[h]) continue;
      seen[h] = true;
      if (!video3d->rebuild_picture(h)) continue;
      const uint64_t t = video3d->slot_frame[h];
      // The flag is kept so that the two ram_log_apply calls stay paired around the drawing: the
      // one with true sets up the memory for that slot's frame and the one with false undoes it.
      const bool back = pic->log_after(t);
      if (back) pic->ram_log_apply(t, true);
      video3d->raster_drawn(h, nullptr, 0, -1);
      if (back) pic->ram_log_apply(t, false);
    }
  }
}

// Wide pictures need the scenery at the sides: the program copy is rewritten
// when its blocks are the shipped ones.
void tesk2a::set_culling(int level) {
  if (level == culling_level_) return;
  // The picture code holds a pointer into the main data and program regions, so a drawing has to
  // end before program bytes change.
  render_wait();
  int got = culling_level_;
  // On failure culling_level_ keeps its old value, so asking for the same level again makes
  // another attempt and isn't skipped by the test at the top.
  if (!t2_culling::set_scenery_culling(set.regions[0], culling_saved_, level, constants.culling_crcs, &got)) return;
  culling_level_ = got;
  // Code already translated from the old bytes would otherwise go on running.
  code_changed(t2_culling::changed_from, t2_culling::changed_length);
}

void tesk2a::fill_gamma() {
  for (int i = 0; i < 256; ++i) {
    // A straight ramp from 0 at input 64 to 255 at input 255, cut to whole numbers: 128 gives 64 *
    // 255 / 191 = 85.4, stored as 85. Inputs below 64 come out negative and are held at 0.
    double v = std::trunc((i - 64) * 255.0 / 191.0);
    gamma_table[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void tesk2a::resize_screen() {
  const int scale = 1, side = 0;
  const int w = (496 + 2 * side) * scale, h = 384 * scale;
  if (picture.width != w || picture.height != h) picture.allocate(w, h);
  // The first layer's width stands for all of them, since they are allocated together. They have
  // 388 rows against the picture's 384.
  if (layers[0].width != 496 + 2 * side)
    for (auto& l : layers) l.allocate(496 + 2 * side, 388);
}

void tesk2a::setup_pages() {
  // One counter per 4096 bytes, rounded up: the palette's 16384 bytes get four.
  for (int r = 0; r < 9; ++r) page_gens[r].assign((paged_region_bytes(r) + 4095) >> 12, 0);
  // Mixing in the object's address keeps two live boards from sharing an id merely because the
  // random source gave 0 for both.
  instance_id = random_u32() ^ uint32_t(reinterpret_cast<uintptr_t>(this));
  reset_count += 1;
}

// Marks the page that holds the offset with the current generation, so offset 0x1234 marks page 1.
// An offset past the region's last page is ignored.
void tesk2a::stamp(int region, uint64_t byte_offset) {
  auto& g = page_gens[region];
  uint64_t page = byte_offset >> 12;
  if (page < g.size()) g[page] = uint32_t(page_generation);
}

namespace {

// Fetches program words for build_native, with ctx pointing at the program region. Addresses past
// its end read as 0.
uint32_t program_word(const void* ctx, uint32_t a) {
  const auto& rom = *static_cast<const std::vector<uint8_t>*>(ctx);
  // The sum is made in 64 bits: in 32 bits, address 0xFFFFFFFE plus 4 would wrap to 2 and pass the
  // test.
  if (uint64_t(a) + 4 > rom.size()) return 0;
  return uint32_t(rom[a]) | uint32_t(rom[a + 1]) << 8 | uint32_t(rom[a + 2]) << 16 | uint32_t(rom[a + 3]) << 24;
}

}  // namespace

// The same plain memory as the bus's fast paths: the native code then reads
// and writes exactly what the interpreter would.
void tesk2a::map_plain_pages(i960rec::runtime& rt) {
  // Old entries go first, so addresses not mapped below have no direct memory behind them.
  rt.read_pages.fill(nullptr);
  rt.write_pages.fill(nullptr);
  auto& prog = set.regions[0];
  auto& data = set.regions[1];
  // Mapped read-only, and just when the region is large enough, since an empty region has no bytes
  // to point at.
  if (prog.size() >= 0x200000) rt.map_range(0, 0x200000, prog.data(), false);
  rt.map_range(0x200000, 0x40000, ram.data(), true);
  rt.map_range(0x500000, 0x100000, work_ram.data(), true);
  // The 128 KB buffer RAM shows up four times, at 0x900000, 0x920000, 0x940000 and 0x960000, so a
  // write through one address is seen at the others.
  for (uint32_t m = 0x900000; m < 0x980000; m += 0x20000)
    rt.map_range(m, 0x20000, reinterpret_cast<uint8_t*>(buffer_ram.data()), true);
  rt.map_range(0x1A00000, 0x4000, comm_ram.data(), true);
  rt.map_range(0x1A10000, 0x4000, comm_ram.data(), true);
  rt.map_range(0x1D00000, 0x4000, backup_ram.data(), true);
  if (data.size() >= 0x2000000) {
    rt.map_range(0x2000000, 0x2000000, data.data(), false);
    // Shows the second 16 MB of the data region again: 0x6000000 reads the same byte as 0x3000000.
    rt.map_range(0x6000000, 0x1000000, data.data() + 0x1000000, false);
  }
  attach_ports(rt);
}

// An empty path selects the built-in map. On failure the board keeps whatever runtime it had,
// because the new one is installed only after it was built.
bool tesk2a::use_native(const std::string& map_path, i960rec::native_stats* stats, std::string* why) {
  i960rec::hints h;
  if (map_path.empty()) {
    h.parse(i960rec::zk2_map_text);
  } else if (std::string problem; !h.read(map_path, problem)) {
    if (why) *why = problem;
    return false;
  }
  // Stored ahead of the attempt so that the failing return below already has its reason; success
  // clears it.
  if (why) *why = "gave no native code";
  auto rt = std::make_unique<i960rec::runtime>(&cpu);
  map_plain_pages(*rt);
  const auto& rom = set.regions[0];
  i960rec::native_stats st;
  if (!i960rec::build_native(*rt, program_word, &rom, uint32_t(rom.size()), h, &st)) return false;
  if (why) why->clear();
  native_stats_ = st;
  if (stats) *stats = st;
  // The move on the next line destroys the former runtime, so the CPU lets go of it first.
  cpu.runtime = nullptr;
  native = std::move(rt);
  cpu.runtime = native.get();
  // The DSP engine doesn't depend on the map, so a second call with another map keeps the existing
  // one.
  if (!dsp_native) {
    // The bus's FIFO ports: reads of port 1 pop FIFO 0, writes of port 2
    // push FIFO 1 (fifo_pop and fifo_push).
    auto jit = std::make_unique<rec::mb86233_jit>();
    auto port = [](fifo& q, uint32_t n) {
      auto ring = [](t2::ring<uint32_t>& r) {
        // Passes the addresses of the ring's fields and not their values, so when push_back grows
        // the ring, the native code sees the new storage and mask.
        const auto f = r.raw();
        return rec::mb86233_ring{f.data, f.head, f.count, f.cap, f.mask};
      };
      return rec::mb86233_fifo_port{n, ring(q.main), ring(q.overflow), &q.empty_blocked, &q.full_blocked, 8};
    };
    jit->set_fifo_ports(port(fifos[0], 1), port(fifos[1], 2));
    dsp_native = std::move(jit);
  }
  vqn_bus_->dsp.native.engine = dsp_native.get();
  return true;
}

void tesk2a::render_wait() {
  // Can be reached before make_video has created the picture object.
  if (!pic) return;
  pic->render_wait();
  picture_in_flight = false;
  render_wait_ms = pic->waited_ms;
}

// A cold start. It clears memories that a plain reset leaves alone, such as work RAM and the
// palette, and then runs reset for the rest. The fills keep each vector's storage, to which the
// picture and native code hold pointers.
void tesk2a::power_on() {
  render_wait();
  std::fill(ram.begin(), ram.end(), 0);
  std::fill(work_ram.begin(), work_ram.end(), 0);
  std::fill(buffer_ram.begin(), buffer_ram.end(), 0);
  std::fill(backup_ram.begin(), backup_ram.end(), 0xFF);
  std::fill(cpu_ctl.begin(), cpu_ctl.end(), 0);
  std::fill(palette.begin(), palette.end(), 0);
  std::fill(colour_tables.begin(), colour_tables.end(), 0);
  std::fill(framebuffer_a.begin(), framebuffer_a.end(), 0);
  std::fill(framebuffer_b.begin(), framebuffer_b.end(), 0);
  std::fill(texture_ram0.begin(), texture_ram0.end(), 0);
  std::fill(texture_ram1.begin(), texture_ram1.end(), 0);
  std::fill(luma_ram.begin(), luma_ram.end(), 0);
  std::fill(comm_ram.begin(), comm_ram.end(), 0);
  std::fill(tile_ram.begin(), tile_ram.end(), 0);
  std::fill(char_ram.begin(), char_ram.end(), 0);

  // These clears don't pass through the bus, so the change counters and stale flags are raised by
  // hand; otherwise cached characters, colours and textures would still pass for current.
  char_changes += 1;
  all_dirty = true;
  std::fill(pens.begin(), pens.end(), 0xFF000000u);
  pens_stale = true;
  for (auto& c : video.ram_changes) c += 1;
  video3d->power_on();
  video3d->tex0_changes += 1;
  video3d->tex1_changes += 1;
  video3d->luma_changes += 1;
  video3d->xlat_changes += 1;
  pic->tile.all_changed = 1;
  pic->pens_stale();

  cpu.stopped = false;
  cpu.stalled = false;
  cpu.irq_pending = 0;
  cpu.burst_active = false;
  for (auto& f : cpu.frame_cache)
    for (auto& r : f) r = 0;
  for (auto& a : cpu.frame_cache_addr) a = 0;

  auto& v = *vqn_bus_;
  v.dsp.icount_given = v.dsp.icount = 0;
  for (auto& c : v.dsp.cond_in) c = 0;
  v.dsp.reset();
  std::fill(v.program_ram.begin(), v.program_ram.end(), 0);
  // Follows the clearing of program RAM, so that nothing prepared from the old program is kept.
  v.dsp.program_changed();
  std::fill(v.ram_a.begin(), v.ram_a.end(), 0);
  std::fill(v.ram_b.begin(), v.ram_b.end(), 0);
  v.ext_regs.fill(0);

  copro_ctl1 = upload_index = 0;
  list_port_ctl = list_port_skipped = list_pointer = 0;
  geo_mode = 0;
  frame_low = 0;
  geo_ctl[0] = geo_ctl[1] = geo_ctl[2] = 0;
  video = video_regs{};

  eeprom.power_on();
  in0 = player_in[0] = player_in[1] = system_in = 0xFF;
  link_byte = 0;
  ring_is_remembered = false;
  // Comes last because it builds the schedule on the cleared state. It also refills buffer RAM
  // with a nonzero pattern, so the zeros written above don't remain there.
  reset();
}

// Returns time, schedule, processors and ports to their start while work RAM keeps its contents.
// The timers are emptied early and armed near the end, and that order has to stay or the first
// events would be wiped.
void tesk2a::reset() {
  render_wait();
  link_queue.clear();
  next_link_time = 0;
  for (auto& c : video.ram_changes) c += 1;
  // Frame numbers start again at 0, so records from the previous run could be mistaken for new
  // ones.
  for (auto& r : ring_a) r = scroll_record{};
  for (auto& r : ring_b) r = camera_record{};
  for (auto& r : pic->backdrop_regs) r = tesk2_picture::backdrop_registers{};
  for (auto& r : pic->backdrop_pos) r = tesk2_picture::backdrop_position{};
  // The picture history: kept frames and pictures, the smoothing's records
  // and the RAM log.
  pic->current_2d.reset();
  pic->last_desc.reset();
  video3d->smooth_reset();
  pic->ram_log.clear();
  video3d->tex0_changes += 1;
  video3d->tex1_changes += 1;
  video3d->luma_changes += 1;
  video3d->xlat_changes += 1;
  reset_count += 1;

  for (auto& t : timers) t = timer{};
  timers_written();
  cursor_ = sched_cursor{};
  leader_open_ = false;
  forget_owed();
  timer_seq = 0;
  for (auto& q : line_queues) q.clear();
  head_timer = -1;
  firing_timer = -1;
  firing_rearmed = false;

  // The local times go to zero together with base_time below, as all of them are measured on one
  // time line.
  for (auto& c : cpus) {
    c.local_time = 0;
    c.cycles = 0;
    c.suspend = c.next_suspend = 0;
    c.eat = c.next_eat = false;
  }
  for (int i = 0; i < 4; ++i) run_order[i] = i;
  suspend_changes = false;
  sound_cpu_changed();

  // With sound off the 68000's clock only eats cycles.
  if (!sound_on) {
    // Written to the pending fields with suspend_changes raised. It has to come after the loop and
    // the assignment that clear those fields and lower the flag.
    cpus[CPU_68K].next_suspend = 1;
    cpus[CPU_68K].next_eat = true;
    suspend_changes = true;
  }

  base_time = 0;
  running_cpu = -1;
  in_timer = false;
  frame_count = 0;
  pic->frame_counter = 0;
  vqn_cycle_mark = 0;
  irq_request = irq_enable = 0;
  eeprom_select = 0;
  copro_ctl1 = upload_index = 0;
  list_port_ctl = list_port_skipped = 0;
  for (int i = 0; i < 4; ++i) {
    counters[i] = counter_reload[i] = 0x000FFFFF;
    counter_running[i] = false;
  }
  // This repeated word, and not zero, is what buffer RAM holds after a reset.
  std::fill(buffer_ram.begin(), buffer_ram.end(), 0x07800F0Fu);
  list_pointer = 0;
  video.list_address = 0;
  video3d->list_start = 0;
  geo_mode = 0;

  vqn_bus_->ext_regs[0] = 0;
  vqn_bus_->dsp.reset();

  // Assigning a ring empties and refills it in place, so the field addresses given to the DSP's
  // native code stay good.
  fifos[0] = fifo{};
  fifos[1] = fifo{};

  for (auto& l : io_latch) l = 0xFF;
  io_direction = 0xFF;
  io_port14 = 0;
  io_port15 = 0;

  eeprom.reset();
  uart_phase = 0;
  uart_status = 0x05;
  uart_command = uart_mode = uart_data = 0;
  uart_divisor = 1;
  uart_tx_latched = false;
  uart_bit_count = 0;
  uart_shift = 0;
  uart_divider = 0;
  uart_clock_phase = 0;
  comm_ctl = 0;

  sound_reset();

  cpu.device_reset();
  for (int line = 0; line < 4; ++line) cpu.execute_set_input(line, 0);

  // Schedules the first frame start frame_cycles CPU clocks from time zero. Later slices need a
  // timer to run towards: run_frame stops at once when none is armed.
  timer_adjust(T_FRAME_START, u128(frame_cycles) * i960_period(), 0, 0);
  // A requested link mode takes effect here, before the test below that decides whether the UART
  // timer is needed.
  link_mode = link_mode_request;
  link_base_step = 0;
  link_next_time = 0;
  link_in_flight = link_in_event = false;
  link_byte = 0;
  // With 10^18 units to the second, as in set_rate, this is one microsecond.
  if (!link_mode && !sound_only) timer_adjust(T_UART, 1000000000000ull, 0, 0);
  irq_update();
  // The DSP starts out halted, so it doesn't run until the line is released.
  set_input_line(LINE_DSP_HALT, 1);
}

void tesk2a::run_frame() {
  const uint64_t n = frame_count;
  // The random player and the bit14_flag branch change the inputs for this frame; the caller's
  // values are put back after the run.
  const uint8_t saved_players[2] = {player_in[0], player_in[1]};
  const uint8_t saved_system = system_in;

  // The RAM log reaches back 64 frames.
  auto& log = pic->ram_log;
  // Entries are in time order, so the old ones form a prefix: at frame 100 those from before frame
  // 36 are dropped. Testing the front first avoids the search when nothing is old enough.
  if (!log.empty() && log.front().time + 64 < n) {
    // A drawing that works from the log must finish before entries are erased under it.
    if (pic->rolls_log()) render_wait();
    log.erase(log.begin(), std::find_if(log.begin(), log.end(), [&](const auto& e) { return e.time + 64 >= n; }));
  }
  if (random_) random_select_inputs();
  if (bit14_flag) {
    write_dword(0x508000, read_dword(0x508000) | 0x4000u);
    // Inputs rest at 0xFF, so clearing bit 0 makes that input active for this frame.
    system_in &= uint8_t(~1u);
  }
  keep_2d();
  nesting_ = true;
  nest_frame_ = n;
  // The shortcuts would hide single timer events, so they are off while timers are tapped or the
  // schedule is logged.
  lazy_allowed_ = shortcuts && !timer_tap && !sched_logging_;
  {
    // The eaters stand where they belong when the frame is left, however.
    struct settle_at_exit {
      tesk2a& b;
      ~settle_at_exit() {
        b.settle_eaters();
        b.lazy_allowed_ = false;
      }
    } settle{*this};
    // The counter moves from inside a timeslice, so the loop ends after the slice in which the new
    // frame began.
    while (frame_count == n) {
      if (timer_head() < 0) break;  // never reset: nothing is scheduled
      timeslice();
    }
  }
  nesting_ = false;
  player_in[0] = saved_players[0];
  player_in[1] = saved_players[1];
  system_in = saved_system;
  take_audio();

  auto wram8 = [&](uint32_t o) { return work_ram[o]; };
  auto wram16 = [&](uint32_t o) { return uint16_t(work_ram[o] | (work_ram[o + 1] << 8)); };
  // Sixteen frames are kept: frame 20 goes to slot 4 and replaces frame 4. The stored frame number
  // tells a reader which one the slot holds.
  scroll_record& a = ring_a[n & 15];
  a.frame = n;
  a.word_5002 = tile_ram[0x5002];
  a.word_5006 = tile_ram[0x5006];
  camera_record& b = ring_b[n & 15];
  b.frame = n;
  // Still the position read at the end of the previous frame; the new one is fetched below, after
  // the comparison. Moving that fetch up would compare this frame's scroll with the wrong camera.
  b.camera_x = camera_x;
  b.camera_y = camera_y;
  // Sixteenths rounded up and kept to nine bits: 100 gives 115 >> 4 = 7, and -20 gives -1, which
  // wraps to 0x1FF.
  const uint32_t ax = uint32_t((int32_t(camera_x) + 15) >> 4) & 0x1FF;
  bool x_ok;
  // With bit 15 set the scroll comes from a table of 384 entries, and one entry equal to the
  // camera's value is enough for a match.
  if (tile_ram[0x5002] & 0x8000) {
    x_ok = false;
    for (int i = 0; i < 384; ++i)
      if ((tile_ram[0x4400 + i] & 0x1FF) == ax) {
        x_ok = true;
        break;
      }
  } else {
    x_ok = (tile_ram[0x5002] & 0x1FF) == ax;
  }
  // Compared modulo 512 like the horizontal value. A byte of 100 with a camera_y of 1600 gives 800
  // - 100 - 466 = 234.
  const bool y_ok = ((int32_t(wram8(0x303E)) * 8 - int32_t(camera_y) / 16 - 466) & 0x1FF) == (tile_ram[0x5006] & 0x1FF);
  b.match = x_ok && y_ok && wram8(0x3001) != 0;
  // The counter has normally moved on by now, so this is the number of the next frame, while the
  // records around it carry n.
  pic->frame_counter = frame_count;
  pic->backdrop_regs[n & 15] = {n, a.word_5002, a.word_5006};
  pic->backdrop_pos[n & 15] = {n, uint16_t(b.camera_x), int16_t(b.camera_y), uint8_t(b.match ? 1 : 0)};
  // Taken from work RAM low byte first and kept for the next call, which compares it with that
  // frame's scroll.
  camera_x = int16_t(wram16(0x3012));
  camera_y = wram16(0x3010);
  if (random_) random_frame();
  if (random_ || !rank_names.empty()) ranking_frame();
}
